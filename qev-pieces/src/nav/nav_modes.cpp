// The layout-mode rules of the split navigation.
#include "qev_pieces/nav_modes.hpp"

#include "qev_core/tree/tree_ops.hpp"

namespace qev_pieces {

using qev_core::ambient::HeightClass;
using qev_core::ambient::SizeClass;
using qev_core::ambient::WidthClass;
using qev_core::tree::Capability;
using qev_spec::LayoutMode;

NavCapabilities NavCapabilities::from(Capability (*answer)(uint8_t index)) {
    return NavCapabilities{
        .split = answer(22),
        .tabs = answer(23),
        .narrow_tabs = answer(24),
        .adaptation = answer(25),
        .gating = answer(26),
    };
}

NavCapabilities NavCapabilities::probe() { return from(&qev_core::tree::native_capability); }

namespace {

constexpr bool available(Capability c) noexcept { return c == Capability::Available; }
constexpr bool unavailable(Capability c) noexcept { return c == Capability::Unavailable; }

LayoutMode split_or_stacked(const NavCapabilities& caps) {
    return available(caps.split) ? LayoutMode::Split : LayoutMode::Stacked;
}

LayoutMode automatic_mode(uint8_t preference, const NavCapabilities& caps, SizeClass window) {
    if (preference == 1) return LayoutMode::Tabs;
    if (preference >= 2) {
        if (!available(caps.split)) return LayoutMode::Stacked;
        const bool compact = window.is_known() &&
                             window.height == static_cast<uint8_t>(HeightClass::Compact);
        if (!unavailable(caps.adaptation) && compact) return LayoutMode::Stacked;
        return LayoutMode::Split;
    }
    const LayoutMode narrow = unavailable(caps.narrow_tabs) ? LayoutMode::Stacked : LayoutMode::Tabs;
    if (unavailable(caps.adaptation)) return available(caps.split) ? LayoutMode::Split : narrow;
    if (!available(caps.split)) return narrow;
    if (!window.is_known()) return LayoutMode::Split;
    switch (static_cast<HeightClass>(window.height)) {
        case HeightClass::Compact: return narrow;
        case HeightClass::Medium: return LayoutMode::GatedTabs;
        default: return LayoutMode::Split;
    }
}

}  // namespace

NavModeChoice choose_layout_mode(uint8_t requested, uint8_t preference, const NavCapabilities& caps,
                                 SizeClass window) {
    // Without tabbed layouts the plain automatic preference acts as the
    // side-by-side one.
    if (preference == 0 && unavailable(caps.tabs)) preference = 2;
    const bool automatic = is_automatic_mode(requested);

    LayoutMode mode = LayoutMode::Split;
    switch (requested) {
        case 0: mode = split_or_stacked(caps); break;
        case 1: mode = LayoutMode::Stacked; break;
        case 2:
        case 3:
            mode = unavailable(caps.tabs) ? split_or_stacked(caps) : static_cast<LayoutMode>(requested);
            break;
        default: mode = automatic_mode(preference, caps, window); break;
    }

    NavModeChoice choice{mode, mode, NavAdaptation::Fixed};
    if (caps.adaptation == Capability::DrivenByToolkit) {
        choice.adaptation = NavAdaptation::ToolkitReports;
        if (automatic && !unavailable(caps.tabs) && !unavailable(caps.narrow_tabs) && preference != 2) {
            choice.mode = choice.initial_mode = LayoutMode::Tabs;
        } else if (automatic && available(caps.split)) {
            choice.initial_mode = preference == 1 ? mode : LayoutMode::Split;
        }
    } else if (available(caps.adaptation) && available(caps.split) && automatic) {
        choice.adaptation = NavAdaptation::FollowSizeClass;
    }
    return choice;
}

bool section_stacks_itself(LayoutMode mode, SizeClass window) noexcept {
    if (static_cast<uint8_t>(mode) < static_cast<uint8_t>(LayoutMode::Tabs)) return false;
    return !window.is_known() || window.width == static_cast<uint8_t>(WidthClass::Compact);
}

}  // namespace qev_pieces
