// The layout-mode rules of the split navigation.
#include "qev_pieces/nav_modes.hpp"

#include <algorithm>
#include <utility>

#include "qev/panic.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_pieces/page_stack.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/observer.hpp"
#include "qev_spec/prop_updates.hpp"

namespace qev_pieces {

using qev_core::ambient::HeightClass;
using qev_core::ambient::SizeClass;
using qev_core::ambient::WidthClass;
using qev_core::tree::Capability;
using qev_spec::LayoutMode;

NavCapabilities NavCapabilities::from(Capability (*answer)(uint8_t index)) {
    using qev_core::tree::NativeCapability;
    const auto ask = [answer](NativeCapability c) { return answer(std::to_underlying(c)); };
    return NavCapabilities{
        .split = ask(NativeCapability::SplitNavigation),
        .tabs = ask(NativeCapability::TabNavigation),
        .narrow_tabs = ask(NativeCapability::NarrowTabs),
        .adaptation = ask(NativeCapability::LayoutAdaptation),
        .gating = ask(NativeCapability::NavigationGating),
    };
}

NavCapabilities NavCapabilities::probe() {
    return from(&qev_core::tree::native_capability);
}

namespace {

// `DrivenByToolkit` passes neither this test nor `unavailable`, so `!unavailable(c)` accepts more
// than `available(c)`. Swapping one for the other in the rules below changes the result for
// toolkit-driven capabilities.
constexpr bool available(Capability c) noexcept {
    return c == Capability::Available;
}
constexpr bool unavailable(Capability c) noexcept {
    return c == Capability::Unavailable;
}

LayoutMode split_or_stacked(const NavCapabilities& caps) {
    return available(caps.split) ? LayoutMode::Split : LayoutMode::Stacked;
}

// Picks the mode for an automatic request. Preference 1 gives Tabs without looking at the window,
// 2 and above choose between Split and Stacked, and 0 goes by the height class. With split and
// adaptation available and a Medium height, preference 0 gives GatedTabs and preference 2 gives
// Split.
LayoutMode automatic_mode(uint8_t preference, const NavCapabilities& caps, SizeClass window) {
    if (preference == 1) return LayoutMode::Tabs;
    if (preference >= 2) {
        if (!available(caps.split)) return LayoutMode::Stacked;
        // An unknown size class does not count as compact, so it leads to Split.
        const bool compact =
            window.is_known() && window.height == static_cast<uint8_t>(HeightClass::Compact);
        if (!unavailable(caps.adaptation) && compact) return LayoutMode::Stacked;
        return LayoutMode::Split;
    }
    const LayoutMode narrow =
        unavailable(caps.narrow_tabs) ? LayoutMode::Stacked : LayoutMode::Tabs;
    // Where the layout cannot adapt, the window's height is left out of the choice.
    if (unavailable(caps.adaptation)) return available(caps.split) ? LayoutMode::Split : narrow;
    if (!available(caps.split)) return narrow;
    if (!window.is_known()) return LayoutMode::Split;
    switch (static_cast<HeightClass>(window.height)) {
        case HeightClass::Compact:
            return narrow;
        case HeightClass::Medium:
            return LayoutMode::GatedTabs;
        default:
            return LayoutMode::Split;
    }
}

}  // namespace

// Returns the mode by the rules, the mode to mount the node with, and how later changes arrive.
// The two modes differ only when the toolkit drives the adaptation.
NavModeChoice choose_layout_mode(uint8_t requested, uint8_t preference, const NavCapabilities& caps,
                                 SizeClass window) {
    // Without tabbed layouts the plain automatic preference acts as the
    // side-by-side one.
    if (preference == 0 && unavailable(caps.tabs)) preference = 2;
    const bool automatic = is_automatic_mode(requested);

    LayoutMode mode = LayoutMode::Split;
    switch (requested) {
        case 0:
            mode = split_or_stacked(caps);
            break;
        case 1:
            mode = LayoutMode::Stacked;
            break;
        case 2:
        case 3:
            // The cast works because requests 2 and 3 are used as the enumerator values
            // themselves. Without tabs they fall back the same way as request 0.
            mode = unavailable(caps.tabs) ? split_or_stacked(caps)
                                          : static_cast<LayoutMode>(requested);
            break;
        default:
            mode = automatic_mode(preference, caps, window);
            break;
    }

    NavModeChoice choice{mode, mode, NavAdaptation::Fixed};
    if (caps.adaptation == Capability::DrivenByToolkit) {
        choice.adaptation = NavAdaptation::ToolkitReports;
        // A toolkit that drives the adaptation starts an automatic navigation in Tabs when neither
        // tab capability is missing, whatever `automatic_mode` made of the window's height.
        if (automatic && !unavailable(caps.tabs) && !unavailable(caps.narrow_tabs) &&
            preference != 2) {
            choice.mode = choice.initial_mode = LayoutMode::Tabs;
        } else if (automatic && available(caps.split)) {
            // For preference 2 in a window of Compact height, with split available, `mode` is
            // Stacked here while `initial_mode` becomes Split.
            choice.initial_mode = preference == 1 ? mode : LayoutMode::Split;
        }
    } else if (available(caps.adaptation) && available(caps.split) && automatic) {
        choice.adaptation = NavAdaptation::FollowSizeClass;
    }
    return choice;
}

// Relies on the tabbed modes being numbered from Tabs upwards. An unknown window counts as Compact
// width here, unlike in `automatic_mode`, where an unknown height leads to Split if that is
// available.
bool section_stacks_itself(LayoutMode mode, SizeClass window) noexcept {
    if (static_cast<uint8_t>(mode) < static_cast<uint8_t>(LayoutMode::Tabs)) return false;
    return !window.is_known() || window.width == static_cast<uint8_t>(WidthClass::Compact);
}

// `sent` is the title the node was last given, so the effect's first run sends nothing when the
// text is still the same. The title is read outside `untracked`, which is what makes the effect
// follow it.
void bind_nav_title(NodeId nav, qev::SharedFn<std::string()> title, std::string sent) {
    auto last = std::make_shared<std::string>(std::move(sent));
    qev_reactive::create_effect(qev::SharedFn<void()>([nav, title = std::move(title), last] {
        std::string text = title();
        if (text == *last) return;
        *last = text;
        qev_reactive::untracked([&] {
            qev_core::tree::set_native_prop(
                nav, qev_spec::NavCommand{qev_spec::nav_command::Title{std::move(text)}});
        });
    }));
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

// Takes one page out: its owner is disposed before its node leaves the page map and is detached.
// Pass `disposed` as true when the caller has disposed the owner already, or it would be disposed
// twice. Pages after `index` move down by one.
void SectionSwitch::remove_kept(std::size_t index, bool disposed) {
    Kept page = std::move(kept_[index]);
    kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(index));
    if (!disposed) qev_reactive::dispose_owner(page.owner);
    context_.pages->borrow_mut()->erase(page.node);
    *page.handle = NodeId{};
    qev_core::tree::detach_native(page.node);
}

void SectionSwitch::take_last() {
    namespace tree = qev_core::tree;
    // `kept_` must not be empty, which `take_shown` checks. The page's owner goes before the Pop
    // is sent, and one back handler is dropped for the one `show` pushed with the page. `current_`
    // stays set, so `reshow` can build the same page again.
    qev_reactive::dispose_owner(kept_.back().owner);
    tree::set_native_prop(context_.nav, qev_spec::NavCommand{qev_spec::nav_command::Pop{}});
    {
        auto handles = context_.handles->borrow_mut();
        if (!handles->empty()) handles->pop_back();
    }
    remove_kept(kept_.size() - 1, true);
    tree::relayout_now();
}

void SectionSwitch::take_shown() {
    if (one_page() && !kept_.empty()) take_last();
}

void SectionSwitch::reshow() {
    if (!current_) return;
    // `show` returns at once for a key equal to `current_`, so `current_` is emptied first and the
    // key kept in a local.
    const std::string key = std::exchange(current_, std::nullopt).value();
    show(key);
}

bool SectionSwitch::drop_vanished(const std::vector<std::string>& keys) {
    bool any = false;
    // Going from the back keeps the indexes still to be visited valid while pages are erased.
    for (std::size_t i = kept_.size(); i-- > 0;) {
        if (std::find(keys.begin(), keys.end(), kept_[i].key) != keys.end()) continue;
        if (current_ == kept_[i].key) current_.reset();
        remove_kept(i);
        any = true;
    }
    if (any) qev_core::tree::relayout_now();
    return any;
}

void SectionSwitch::keep_only_current() {
    // An empty `current_` differs from every key, so in that case no page is kept.
    for (std::size_t i = kept_.size(); i-- > 0;)
        if (kept_[i].key != current_) remove_kept(i);
    reset_back_actions();
    qev_core::tree::relayout_now();
}

void SectionSwitch::reset_back_actions() {
    auto handles = context_.handles->borrow_mut();
    // Leaves one handler per kept page, each doing nothing; a handler that closed the detail is
    // gone afterwards.
    handles->assign(kept_.size(), BackHandler([](bool) {}));
}

BackHandler SectionSwitch::back_action(bool closes_detail) const {
    if (closes_detail && gating_.detail_open)
        return BackHandler([detail = *gating_.detail_open](bool) { detail.set(false); });
    return BackHandler([](bool) {});
}

void SectionSwitch::set_pushed(bool pushed) {
    // The early return also guards the handler list: a repeated `set_pushed(true)` would otherwise
    // add a second handler for the same push.
    if (pushed_ == pushed) return;
    pushed_ = pushed;
    qev_core::tree::set_native_prop(context_.nav,
                                    qev_spec::NavCommand{qev_spec::nav_command::Pushed{pushed}});
    auto handles = context_.handles->borrow_mut();
    if (pushed) {
        handles->push_back(back_action(true));
    } else if (!handles->empty()) {
        handles->pop_back();
    }
}

// Makes `key` the shown section. In Split and Stacked the old page is taken down and a new one
// built; in the tabbed modes pages stay in `kept_`, and showing a key again switches to its page.
// An empty or unknown key leaves `current_` empty.
void SectionSwitch::show(const std::string& key) {
    namespace tree = qev_core::tree;
    namespace command = qev_spec::nav_command;
    if (current_ == key) return;
    // One page at a time: the shown page goes first, also when it is the
    // page of `key` itself.
    take_shown();
    current_.reset();
    auto mark_row = [this](const std::optional<std::string>& row) {
        if (select_row_) (*select_row_)(row);
    };
    if (key.empty()) {
        set_pushed(false);
        mark_row(std::nullopt);
        return;
    }
    const std::optional<SectionHeading> heading = lookup_(key);
    if (!heading) {
        mark_row(std::nullopt);
        return;
    }
    if (content_visibility_) (*content_visibility_)(key);

    for (std::size_t i = 0; i < kept_.size(); ++i) {
        if (kept_[i].key != key) continue;
        tree::set_native_prop(context_.nav, qev_spec::NavCommand{command::ShowPage{i}});
        current_ = key;
        mark_row(key);
        return;
    }

    std::string title = heading->title;
    bool accepted = true;
    bool push = false;
    if (gating_.gated) {
        accepted = gating_.accepts(key);
        const bool stacked_gating = mode() == LayoutMode::Stacked && gating_.stacked_gating;
        // Stacked gating reads the detail signal below, so an accepted section cannot go on
        // without one.
        if (accepted && stacked_gating && !gating_.detail_open) qev::panic("gated implies Some");
        push = accepted && stacked_gating;
        if (push) {
            set_pushed(true);
        } else if (!accepted && stacked_gating) {
            set_pushed(false);
        }
        if (push && !gating_.detail_open->get_untracked()) {
            // The content list stays shown; the page is built once the detail opens.
            current_ = key;
            mark_row(key);
            return;
        }
    }
    std::optional<TextSource> title_source = heading->label;
    // An accepted section of a gated navigation takes the content title if there is one; a
    // rejected section keeps its own heading.
    if (gating_.gated && accepted && gating_.content_title) {
        title = gating_.content_title->get();
        title_source = gating_.content_title;
    }

    // The node id has its own allocation because the size recorder is given a plain pointer to it,
    // while the `Kept` around it moves into `kept_` and moves again when that vector grows. A
    // child owner per page lets one page be disposed without the others.
    Kept page{key, NodeId{}, qev_reactive::create_child_owner_of(owner_),
              std::make_unique<NodeId>()};
    const bool single = one_page();
    qev_reactive::with_owner(page.owner, [&] {
        page.node = NavPage::build(context_.nav, {title, 2},
                                   detail::page_size_recorder(context_.pages, page.handle.get()));
        *page.handle = page.node;
    });
    if (single) {
        context_.handles->borrow_mut()->push_back(back_action(push));
        tree::set_native_prop(context_.nav,
                              qev_spec::NavCommand{command::PageTitle{title, heading->flagged}});
    }
    qev_reactive::with_owner(page.owner, [&] {
        if (single) {
            with_nav_context(context_, page.node, page_for_(key));
        } else {
            // Several pages can be alive at once here, so each one's visibility follows the
            // selected key.
            with_nav_visibility(
                VisibilityPredicate([selected = selected_, key] { return selected() == key; }),
                page.node, page_for_(key));
        }
    });
    // Read before `page` is moved away. The title effect runs under this owner, so it ends with
    // the page and cannot retitle the navigation for a section that is gone.
    const qev_reactive::OwnerKey page_owner = page.owner;
    kept_.push_back(std::move(page));
    if (!single)
        tree::set_native_prop(context_.nav,
                              qev_spec::NavCommand{command::ShowPage{kept_.size() - 1}});
    tree::relayout_now();
    if (title_source && title_source->is_reactive()) {
        qev_reactive::with_owner(page_owner, [&] {
            bind_nav_title(context_.nav, qev::SharedFn<std::string()>([s = *title_source] {
                               return s.get_tracked();
                           }),
                           title);
        });
    }
    current_ = key;
    mark_row(key);
}

}  // namespace qev_pieces
