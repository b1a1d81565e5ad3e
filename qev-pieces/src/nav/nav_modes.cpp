// The layout-mode rules of the split navigation.
#include "qev_pieces/nav_modes.hpp"

#include "qev_core/tree/tree_ops.hpp"
#include "qev_pieces/page_stack.hpp"
#include "qev_spec/prop_updates.hpp"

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

SectionSwitch::SectionSwitch(NavContext context, qev_reactive::OwnerKey owner, ModeCell mode,
                             Lookup lookup, PageFor page_for, SelectedKey selected)
    : context_(std::move(context)),
      owner_(owner),
      mode_(std::move(mode)),
      lookup_(std::move(lookup)),
      page_for_(std::move(page_for)),
      selected_(std::move(selected)) {}

bool SectionSwitch::one_page() const {
    const LayoutMode mode = *mode_->borrow();
    return mode == LayoutMode::Split || mode == LayoutMode::Stacked;
}

void SectionSwitch::take_last() {
    namespace tree = qev_core::tree;
    Kept page = std::move(kept_.back());
    kept_.pop_back();
    qev_reactive::dispose_owner(page.owner);
    tree::set_native_prop(context_.nav, qev_spec::NavCommand{qev_spec::nav_command::Pop{}});
    {
        auto handles = context_.handles->borrow_mut();
        if (!handles->empty()) handles->pop_back();
    }
    context_.pages->borrow_mut()->erase(page.node);
    *page.handle = NodeId{};
    tree::detach_native(page.node);
    tree::relayout_now();
}

void SectionSwitch::show(const std::string& key) {
    namespace tree = qev_core::tree;
    namespace command = qev_spec::nav_command;
    if (current_ == key) return;
    // One page at a time: the shown page goes first, also when it is the
    // page of `key` itself.
    if (one_page() && !kept_.empty()) take_last();
    current_.reset();
    if (key.empty()) return;
    const std::optional<SectionHeading> heading = lookup_(key);
    if (!heading) return;

    for (std::size_t i = 0; i < kept_.size(); ++i) {
        if (kept_[i].key != key) continue;
        tree::set_native_prop(context_.nav, qev_spec::NavCommand{command::ShowPage{i}});
        current_ = key;
        return;
    }

    Kept page{key, NodeId{}, qev_reactive::create_child_owner_of(owner_), std::make_unique<NodeId>()};
    const bool single = one_page();
    qev_reactive::with_owner(page.owner, [&] {
        page.node = NavPage::build(context_.nav, {heading->title, 2},
                                   detail::page_size_recorder(context_.pages, page.handle.get()));
        *page.handle = page.node;
    });
    if (single) {
        context_.handles->borrow_mut()->push_back(BackHandler([](bool) {}));
        tree::set_native_prop(context_.nav,
                              qev_spec::NavCommand{command::PageTitle{heading->title, heading->flagged}});
    }
    qev_reactive::with_owner(page.owner, [&] {
        if (single) {
            with_nav_context(context_, page.node, page_for_(key));
        } else {
            with_nav_visibility(VisibilityPredicate([selected = selected_, key] { return selected() == key; }),
                                page.node, page_for_(key));
        }
    });
    kept_.push_back(std::move(page));
    if (!single)
        tree::set_native_prop(context_.nav, qev_spec::NavCommand{command::ShowPage{kept_.size() - 1}});
    tree::relayout_now();
    current_ = key;
}

}  // namespace qev_pieces
