// The platform questions the core asks the toolkit backend: which numbered
// capabilities it has, and which lifecycle phases it delivers.
#pragma once

#include <cstdint>

#include "qev_core/tree/native_types.hpp"

namespace qev_core::frame {

using tree::Capability;

// The backend's fixed answer for a capability index; indexes above 46 answer
// unavailable.
Capability capability(uint8_t index) noexcept;

// Whether the backend delivers a lifecycle phase: all but 4, 5 and 6
// (entering the foreground, entering the background, memory warnings).
bool lifecycle_supported(uint8_t phase) noexcept;

}  // namespace qev_core::frame
