// The platform questions the core asks the toolkit backend: which numbered
// capabilities it has, and which lifecycle phases it delivers.
#pragma once

#include <cstdint>

namespace qev_core::frame {

// Capability answers: 0 available, 1 available and driven by the toolkit,
// 2 not available. Callers treat every answer but 2 as supported.
inline constexpr uint8_t capability_available = 0;
inline constexpr uint8_t capability_driven_by_toolkit = 1;
inline constexpr uint8_t capability_unavailable = 2;

// The backend's fixed answer for a capability index; indexes above 46 answer 2.
uint8_t capability(uint8_t index) noexcept;

// Whether the backend delivers a lifecycle phase: all but 4, 5 and 6
// (entering the foreground, entering the background, memory warnings).
bool lifecycle_supported(uint8_t phase) noexcept;

}  // namespace qev_core::frame
