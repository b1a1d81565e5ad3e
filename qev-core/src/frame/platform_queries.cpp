// The capability table of the desktop backend.
#include "qev_core/frame/platform_queries.hpp"

#include <array>

namespace qev_core::frame {

namespace {

// The answers by index: 0 available, 1 driven by the toolkit, 2 unavailable.
constexpr std::array<uint8_t, 47> capability_table{
    0, 0, 0, 0, 0, 0, 2, 2, 2, 2,  //  0 -  9
    2, 0, 2, 2, 0, 2, 0, 0, 0, 2,  // 10 - 19
    2, 0, 0, 0, 2, 2, 0, 2, 0, 0,  // 20 - 29
    0, 0, 2, 1, 0, 2, 2, 0, 2, 2,  // 30 - 39
    2, 0, 0, 0, 0, 0, 0,           // 40 - 46
};

}  // namespace

Capability capability(uint8_t index) noexcept {
    return index < capability_table.size() ? static_cast<Capability>(capability_table[index])
                                           : Capability::Unavailable;
}

bool lifecycle_supported(uint8_t phase) noexcept {
    return phase < 4 || phase > 6;
}

}  // namespace qev_core::frame
