// The split navigation: the window's sidebar of sections, an optional
// content column, and the page of the selected section.
//
// The layout mode is chosen at build from the toolkit's answers and the
// window's size class (nav_modes.hpp). In Split and Stacked one section page
// is shown at a time; in Tabs and GatedTabs every section page is kept.
// A gated navigation (a content column constructor, the toolkit gates, not
// in Tabs) shows the content column for the sections its gate accepts; in
// Stacked, with the toolkit driving the gating, such a section's page is
// pushed over the list only while `detail_open` is true.
//
// The navigation registers a navigator (its route part is the selected
// section's key), restores and stores the selection under its persistence
// key, and follows changes of its entries, its mode and `detail_open`.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qev/any_value.hpp"
#include "qev/borrow_cell.hpp"
#include "qev/shared_fn.hpp"
#include "qev_core/ambient/window_env.hpp"
#include "qev_core/layout/nav_layout.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_core/toolbar/toolbar.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/node_handlers.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_pieces/containers.hpp"
#include "qev_pieces/nav.hpp"
#include "qev_pieces/nav_menu.hpp"
#include "qev_pieces/nav_modes.hpp"
#include "qev_pieces/nav_section_stack.hpp"
#include "qev_pieces/nav_search.hpp"
#include "qev_pieces/nav_sections.hpp"
#include "qev_pieces/piece.hpp"
#include "qev_pieces/toolbar_items.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/observer.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/piece_props.hpp"
#include "qev_spec/prop_updates.hpp"

namespace qev_pieces {

template <NavSection S>
class NavSplit : public Decoratable<NavSplit<S>> {
  public:
    using Gate = qev::SharedFn<bool(const S&)>;
    using Fallback = qev::SharedFn<BoxedPiece(const S&)>;
    using Header = qev::SharedFn<BoxedPiece()>;

    explicit NavSplit(qev_reactive::Signal<S> selection) : selection_(selection) {}

    // A section row; it takes the pending header.
    NavSplit entry(S section, TextSource label, std::string icon, PageConstructor page) && {
        NavSectionEntry<S> e{.label = std::move(label), .icon = std::move(icon), .page = std::move(page),
                             .section = std::move(section)};
        e.header = std::exchange(pending_header_, std::nullopt);
        entries_.emplace_back(std::move(e));
        return std::move(*this);
    }
    // The tint of the last entry (nothing when it is a provider).
    NavSplit tint(Rgba colour) && {
        if (!entries_.empty())
            if (auto* last = std::get_if<NavSectionEntry<S>>(&entries_.back())) last->tint = colour;
        return std::move(*this);
    }
    // Entries computed with the rows; a pending header heads the first of them.
    NavSplit provider(NavProvider<S> provider) && {
        if (std::optional<TextSource> header = std::exchange(pending_header_, std::nullopt)) {
            provider = NavProvider<S>([inner = std::move(provider), header = std::move(*header)] {
                std::vector<NavSectionEntry<S>> list = inner();
                if (!list.empty() && !list.front().header) list.front().header = header;
                return list;
            });
        }
        entries_.emplace_back(std::move(provider));
        return std::move(*this);
    }
    // A header for the next entry or provider added.
    NavSplit header(TextSource text) && {
        pending_header_ = std::move(text);
        return std::move(*this);
    }
    NavSplit fallback_page(Fallback page) && {
        fallback_ = std::move(page);
        return std::move(*this);
    }
    NavSplit content_page(PageConstructor page) && {
        content_page_ = std::move(page);
        return std::move(*this);
    }
    NavSplit content_title(TextSource title) && {
        content_title_ = std::move(title);
        return std::move(*this);
    }
    NavSplit gate(Gate gate) && {
        gate_ = std::move(gate);
        return std::move(*this);
    }
    NavSplit content_width(double width) && {
        content_width_ = width;
        return std::move(*this);
    }
    NavSplit persist_key(std::string key) && {
        persist_key_ = std::move(key);
        return std::move(*this);
    }
    NavSplit toolbar(std::vector<ToolbarItem> items) && {
        toolbar_ = std::move(items);
        return std::move(*this);
    }
    NavSplit sidebar_title(TextSource title) && {
        sidebar_title_ = std::move(title);
        return std::move(*this);
    }
    // Called once at build; its piece goes above the section list.
    NavSplit sidebar_header(Header header) && {
        sidebar_header_ = std::move(header);
        return std::move(*this);
    }
    NavSplit detail_open(qev_reactive::Signal<bool> open) && {
        detail_open_ = open;
        return std::move(*this);
    }
    // The navigation's search field; what the user types is written to `text`.
    NavSplit search(NavSearch search, qev_reactive::Signal<std::string> text) && {
        search_ = std::move(search);
        search_text_ = text;
        return std::move(*this);
    }
    // Off: neither a navigator nor the sidebar part is registered.
    NavSplit register_navigator(bool on) && {
        register_ = on;
        return std::move(*this);
    }
    NavSplit sidebar_toggle(bool on) && {
        sidebar_toggle_ = on;
        return std::move(*this);
    }
    // The automatic mode's preference: 0, 1 (tabs) or 2 (side by side).
    NavSplit mode_preference(uint8_t preference) && {
        preference_ = preference;
        return std::move(*this);
    }
    // 0–3 a `LayoutMode`; anything else automatic.
    NavSplit requested_mode(uint8_t mode) && {
        requested_ = mode;
        return std::move(*this);
    }

    NodeId build(NodeId parent) &&;

  private:
    struct Run;

    std::vector<NavEntry<S>> entries_;
    std::vector<ToolbarItem> toolbar_;
    TextSource sidebar_title_{std::string()};
    std::optional<std::string> persist_key_;
    std::optional<NavSearch> search_;
    std::optional<qev_reactive::Signal<std::string>> search_text_;
    std::optional<TextSource> pending_header_;
    std::optional<TextSource> content_title_;
    qev_reactive::Signal<S> selection_;
    std::optional<Header> sidebar_header_;
    std::optional<Fallback> fallback_;
    std::optional<PageConstructor> content_page_;
    double content_width_ = 300.0;
    std::optional<Gate> gate_;
    std::optional<qev_reactive::Signal<bool>> detail_open_;
    bool register_ = true;
    bool sidebar_toggle_ = true;
    uint8_t preference_ = 0;
    uint8_t requested_ = kAutomaticMode;
};

// The shared state of one built split navigation.
template <NavSection S>
struct NavSplit<S>::Run {
    using LayoutMode = qev_spec::LayoutMode;

    qev_reactive::Signal<S> selection;
    std::vector<NavEntry<S>> items;
    NavPages<S> pages;
    NavCapabilities caps;
    uint8_t requested = kAutomaticMode;
    uint8_t preference = 0;
    NodeId window;
    qev_reactive::OwnerKey owner;
    NavContext context;  // its flag is the split cell
    qev_core::layout::NavState nav_state;
    std::optional<qev_reactive::Signal<LayoutMode>> mode_signal;
    std::shared_ptr<qev::BorrowCell<std::vector<S>>> sections =
        std::make_shared<qev::BorrowCell<std::vector<S>>>("a split navigation's sections");
    std::shared_ptr<qev::BorrowCell<std::vector<std::optional<std::string>>>> labels =
        std::make_shared<qev::BorrowCell<std::vector<std::optional<std::string>>>>("a split navigation's labels");
    std::shared_ptr<qev::BorrowCell<NodeId>> menu_node =
        std::make_shared<qev::BorrowCell<NodeId>>("a split navigation's section list");
    std::optional<NavRows<S>> last_rows;
    std::optional<Gate> gate;
    bool gated = false;
    std::optional<qev_reactive::Signal<bool>> detail_open;
    std::optional<qev_reactive::Signal<bool>> content_flag;
    std::optional<TextSource> content_title;
    std::vector<ToolbarItem> toolbar;
    bool has_content_page = false;
    std::optional<PageConstructor> content_page;
    std::unique_ptr<SectionSwitch> switcher;

    LayoutMode mode() const { return *nav_state.mode->borrow(); }
    std::string selected_key() const {
        return selection.with_untracked([](const S& s) { return std::string(s.key()); });
    }
    std::optional<S> section_of(const std::string& key) const {
        if (std::optional<S> found = find_section(*sections->borrow(), key)) return found;
        return S::from_key(key);
    }
    bool accepts(const S& section) const { return !gate || (*gate)(section); }
    bool accepts_key(const std::string& key) const {
        const std::optional<S> section = section_of(key);
        return section && accepts(*section);
    }
    std::optional<std::size_t> row_of(const std::string& key) const {
        auto list = sections->borrow();
        for (std::size_t i = 0; i < list->size(); ++i)
            if ((*list)[i].key() == key) return i;
        return std::nullopt;
    }

    // Marks the row of `key`, or clears the list's selected row.
    void select_row(const std::optional<std::string>& key) {
        const NodeId menu = *menu_node->borrow();
        if (menu.is_none()) return;
        const std::optional<std::size_t> row = key ? row_of(*key) : std::nullopt;
        if (row) {
            qev_core::tree::set_native_prop(
                menu, qev_spec::NavMenuUpdate{qev_spec::nav_menu_update::Select{static_cast<int64_t>(*row)}});
            qev_core::tree::set_selected_index(menu, static_cast<int64_t>(*row));
        } else {
            qev_core::tree::set_selected_index(menu, std::nullopt);
        }
    }

    // The content column follows the gate of each section shown.
    void content_visibility(const std::string& key) {
        if (!gated) return;
        const bool visible = !gate || accepts_key(key);
        {
            auto cell = nav_state.content_visible->borrow_mut();
            if (*cell == visible) return;
            *cell = visible;
        }
        if (content_flag) content_flag->set(visible);
        qev_core::tree::set_native_prop(context.nav, qev_spec::NavCommand{qev_spec::nav_command::ContentVisible{visible}});
    }

    // The content column's toolbar shows while the column does.
    bool content_visible() const {
        if (content_flag && !content_flag->get()) return false;
        if (detail_open && mode_signal->get() != LayoutMode::Split) return !detail_open->get();
        return true;
    }

    void select_first_if_empty() {
        if (!selected_key().empty()) return;
        std::optional<S> first;
        {
            auto list = sections->borrow();
            if (!list->empty()) first = list->front();
        }
        if (first) selection.set(*first);
    }

    // What a section's page is: the section's own page for a section the
    // gate rejects (or without a detail signal), else its section stack.
    BoxedPiece section_page(const std::string& key) {
        const std::optional<S> section = section_of(key);
        if (!section) return box(detail::EmptyPage{});
        if (!detail_open || !accepts(*section)) return pages.page_for(*section);
        SectionRecord record;
        const std::optional<TextSource> label = label_source(items, key);
        if (label) {
            record.title = label->get();
        } else if (const std::optional<std::size_t> row = row_of(key); row && (*labels->borrow())[*row]) {
            record.title = *(*labels->borrow())[*row];
        } else {
            record.title = key;
        }
        if (!toolbar.empty()) record.toolbar = ToolbarItems(toolbar);
        record.title_source = content_title;
        record.detail_open = *detail_open;
        // The content column under the section's page pushed over it; the
        // section's page itself when there is no content column.
        record.page = PageConstructor([p = pages, s = *section] { return p.page_for(s); });
        record.root_content = content_page ? *content_page : record.page;
        record.flagged = has_flagged_entry(items, key);
        record.context = context;
        record.key = key;
        return section_host(std::move(record), *mode_signal, window);
    }

    void apply_layout_mode(LayoutMode m) {
        const LayoutMode old = mode();
        auto tabbed = [](LayoutMode x) { return x == LayoutMode::Tabs || x == LayoutMode::GatedTabs; };
        *nav_state.mode->borrow_mut() = m;
        *context.flag->borrow_mut() = m == LayoutMode::Split;
        mode_signal->set(m);
        if (tabbed(old) && !tabbed(m)) switcher->keep_only_current();
        if (!(m == LayoutMode::Stacked && !gated)) select_first_if_empty();
        if (caps.gating != qev_core::tree::Capability::DrivenByToolkit || !detail_open) return;
        if (m == LayoutMode::Split) {
            switcher->set_pushed_cell(false);
            if (switcher->kept_pages() > 0) {
                switcher->reset_back_actions();
            } else {
                switcher->reshow();
            }
        } else if (m == LayoutMode::Stacked && switcher->current_key()) {
            const std::string key = *switcher->current_key();
            content_visibility(key);
            if (accepts_key(key)) {
                if (!switcher->pushed()) {
                    switcher->set_pushed_cell(true);
                    qev_core::tree::set_native_prop(context.nav,
                                                    qev_spec::NavCommand{qev_spec::nav_command::Pushed{true}});
                }
                switcher->reset_back_actions();
            }
            if (!detail_open->get_untracked()) switcher->take_shown();
        }
    }

    // The navigator: the route part is the selected section's key.
    qev_core::nav::Navigator navigator(const std::shared_ptr<Run>& self) {
        const std::weak_ptr<Run> weak = self;
        const VisibilitySnapshot visible = nav_visibility_snapshot();
        auto select = [weak](const std::string& segment) {
            const std::shared_ptr<Run> r = weak.lock();
            if (!r) return false;
            const std::optional<S> section = find_section(*r->sections->borrow(), segment);
            if (!section) return false;
            r->selection.set(*section);
            return true;
        };
        qev_core::nav::Navigator n;
        n.open = [select](const std::string& segment) { return !segment.empty() && select(segment); };
        n.pop = [weak] {
            const std::shared_ptr<Run> r = weak.lock();
            if (!r) return false;
            const std::string key = r->selected_key();
            if (key.empty() || !r->detail_open || !r->detail_open->get_untracked() || !r->has_content_page ||
                !r->accepts_key(key))
                return false;
            const LayoutMode m = r->mode();
            const bool stacked_pushed =
                m == LayoutMode::Stacked && r->switcher->gating().stacked_gating && r->switcher->pushed();
            if (m != LayoutMode::Split && !stacked_pushed) return false;
            r->detail_open->set(false);
            return true;
        };
        n.name = [weak] {
            const std::shared_ptr<Run> r = weak.lock();
            return r ? r->selected_key() : std::string();
        };
        n.accept = select;
        n.route = [weak] {
            const std::shared_ptr<Run> r = weak.lock();
            std::vector<std::string> route;
            if (r) {
                std::string key = r->selected_key();
                if (!key.empty()) route.push_back(std::move(key));
            }
            return route;
        };
        n.is_active = [visible] { return nav_is_active(visible); };
        n.depth = nav_context_depth();
        return n;
    }

    void store_rows(const NavRows<S>& rows) {
        *sections->borrow_mut() = rows.sections;
        std::vector<std::optional<std::string>> titles(rows.labels.begin(), rows.labels.end());
        *labels->borrow_mut() = std::move(titles);
    }

    // Follows the entries: new rows go to the section list, vanished pages go.
    void sync_sections() {
        NavRows<S> rows = collect_entries(items);  // tracked
        if (last_rows && same_rows(*last_rows, rows)) return;
        qev_reactive::untracked([&] {
            store_rows(rows);
            std::vector<std::string> keys;
            for (const S& s : rows.sections) keys.push_back(s.key());
            switcher->drop_vanished(keys);
            if (mode() != LayoutMode::Stacked || gated) select_first_if_empty();
            const NodeId menu = *menu_node->borrow();
            if (!menu.is_none()) update_nav_menu_rows(menu, rows, selected_key());
            switcher->show(selected_key());
        });
        last_rows = std::move(rows);
    }
};

template <NavSection S>
NodeId NavSplit<S>::build(NodeId parent) && {
    namespace tree = qev_core::tree;
    using qev_spec::LayoutMode;
    using qev_core::tree::Capability;
    auto run = std::make_shared<Run>();
    run->selection = selection_;
    run->owner = qev_reactive::current_owner();
    run->window = qev_core::toolbar::default_window();
    run->requested = requested_;
    run->preference = preference_;

    // The mode, from the toolkit's answers and the window being built.
    run->caps = NavCapabilities::probe();
    const qev_core::ambient::SizeClass window_class = qev_core::ambient::try_size_class_at(run->window);
    const NavModeChoice choice = choose_layout_mode(requested_, preference_, run->caps, window_class);
    const qev_core::layout::NavPageMap map = qev_core::layout::new_nav_page_map();
    run->nav_state = qev_core::layout::new_nav_state(map);
    *run->nav_state.mode->borrow_mut() = choice.mode;
    run->mode_signal = qev_reactive::Signal<LayoutMode>::create(choice.mode);

    const std::string sidebar_title = sidebar_title_.get();
    const bool toggle = sidebar_toggle_ && preference_ != 1;
    run->content_title = content_title_;
    run->toolbar = toolbar_;
    run->items = entries_;
    run->pages = NavPages<S>::from_entries(entries_);
    run->pages.fallback = fallback_;

    {
        NavRows<S> rows = qev_reactive::untracked([&] { return collect_entries(run->items); });
        run->store_rows(rows);
        run->last_rows = std::move(rows);
    }
    if (persist_key_ && !qev_core::nav::has_launch_deep_link())
        restore_selection(*persist_key_, *run->sections->borrow(), selection_);

    run->gate = gate_;
    run->detail_open = detail_open_;
    run->has_content_page = content_page_.has_value();
    run->content_page = content_page_;
    run->gated = run->caps.gating != Capability::Unavailable && content_page_ && choice.initial_mode != LayoutMode::Tabs;
    bool content_visible = true;
    if (gate_ && run->gated) {
        std::optional<S> shown = run->section_of(run->selected_key());
        if (run->selected_key().empty()) {
            auto list = run->sections->borrow();
            shown = list->empty() ? std::nullopt : std::optional<S>(list->front());
        }
        content_visible = !shown || (*gate_)(*shown);
    }
    *run->nav_state.content_visible->borrow_mut() = content_visible;
    run->nav_state.content_width = content_width_;

    qev_spec::NavNodeProps props;
    if (run->gated) props.content_width = content_width_;
    props.sidebar_title = sidebar_title;
    const bool has_search = search_.has_value();
    std::optional<NavSearchSettings> search;
    if (has_search) {
        search = nav_search_settings(*search_);
        props.search = qev::AnyValue::of(*search);
    }
    props.automatic = is_automatic_mode(requested_) ? 1 : 0;
    props.sidebar_toggle = toggle ? 1 : 0;
    props.content_visible = content_visible ? 1 : 0;
    props.initial_mode = choice.initial_mode;
    const NodeId nav = tree::mount_piece(parent, qev_spec::PieceKind::Nav, qev::AnyValue::of(std::move(props)),
                                         std::make_shared<qev_core::layout::NavLayout>(run->nav_state), {},
                                         tree::LayoutBoundary::Yes);
    run->context = new_nav_context(nav, map);
    *run->context.flag->borrow_mut() = choice.mode == LayoutMode::Split;

    // The sidebar: its page, toolbar, and the section list.
    const NodeId sidebar = build_sized_page(nav, {sidebar_title, 0}, map);
    *run->nav_state.sidebar_page->borrow_mut() = sidebar;
    if (has_search) install_nav_search(*search, nav, *search_text_, {});
    {
        std::vector<ToolbarItem> items;
        if (toggle && tree::native_capability(41) != Capability::Unavailable) items.push_back(sidebar_toggle_item(nav));
        items.insert(items.end(), toolbar_.begin(), toolbar_.end());
        if (!items.empty()) toolbar_register(qev_core::toolbar::ToolbarTarget{true, sidebar}, std::move(items));
    }
    {
        Children column;
        if (sidebar_header_) column.push_back((*sidebar_header_)());
        column.push_back(box(NavMenu<S>{*run->last_rows, run->menu_node, run->sections, run->labels, selection_}));
        with_nav_context(run->context, sidebar, box(Container(4.0, Alignment::Start, std::move(column))));
    }

    // The content column, for a gated navigation.
    if (content_page_ && run->gated) {
        const NodeId content = build_sized_page(nav, {sidebar_title, 1}, map);
        *run->nav_state.content_page->borrow_mut() = content;
        run->content_flag = qev_reactive::Signal<bool>::create(content_visible);
        const std::weak_ptr<Run> weak = run;
        qev_core::toolbar::with_scope(content, run->window, qev_core::toolbar::scope_placement(),
                                      qev_core::toolbar::ScopePredicate([weak] {
                                          const std::shared_ptr<Run> r = weak.lock();
                                          return r && r->content_visible();
                                      }),
                                      [&] { with_nav_context_in_place(run->context, content, (*content_page_)()); });
    }

    // Showing sections.
    const bool stacked_gating = run->gated && run->caps.gating == Capability::DrivenByToolkit;
    {
        const std::weak_ptr<Run> weak = run;
        run->switcher = std::make_unique<SectionSwitch>(
            run->context, run->owner, run->nav_state.mode,
            SectionSwitch::Lookup([weak](const std::string& key) -> std::optional<SectionHeading> {
                const std::shared_ptr<Run> r = weak.lock();
                if (!r) return std::nullopt;
                const std::optional<std::size_t> row = r->row_of(key);
                if (!row) return std::nullopt;
                SectionHeading heading;
                heading.title = (*r->labels->borrow())[*row].value_or(std::string());
                heading.flagged = has_flagged_entry(r->items, key);
                heading.label = label_source(r->items, key);
                return heading;
            }),
            SectionSwitch::PageFor([weak](const std::string& key) {
                const std::shared_ptr<Run> r = weak.lock();
                return r ? r->section_page(key) : box(detail::EmptyPage{});
            }),
            SectionSwitch::SelectedKey([selection = selection_] {
                return selection.with([](const S& s) { return std::string(s.key()); });
            }));
        SectionGating gating;
        gating.gated = run->gated;
        gating.stacked_gating = stacked_gating;
        if (gate_)
            gating.gate = SectionGating::Gate([weak](const std::string& key) {
                const std::shared_ptr<Run> r = weak.lock();
                return r && r->accepts_key(key);
            });
        gating.detail_open = detail_open_;
        gating.content_title = content_title_;
        run->switcher->set_gating(std::move(gating));
        run->switcher->set_select_row(SectionSwitch::SelectRow([weak](const std::optional<std::string>& key) {
            if (const std::shared_ptr<Run> r = weak.lock()) r->select_row(key);
        }));
        run->switcher->set_content_visibility(SectionSwitch::ContentVisibility([weak](const std::string& key) {
            if (const std::shared_ptr<Run> r = weak.lock()) r->content_visibility(key);
        }));
    }
    if (choice.mode == LayoutMode::Tabs || choice.mode == LayoutMode::GatedTabs) {
        std::vector<S> every = *run->sections->borrow();
        for (const S& s : every) run->switcher->show(s.key());
        run->switcher->show(run->selected_key());
    }

    // Showing the selected section.
    qev_reactive::create_effect(qev::SharedFn<void()>([run, last = std::make_shared<std::optional<std::string>>()] {
        std::string key = run->selection.with([](const S& s) { return std::string(s.key()); });
        if (*last == key) return;
        qev_reactive::untracked([&] { run->switcher->show(key); });
        *last = std::move(key);
    }));

    if (detail_open_) {
        // A gated page pushed in Stacked follows the detail signal.
        qev_reactive::create_effect(qev::SharedFn<void()>([run, last = std::make_shared<std::optional<bool>>()] {
            const bool open = run->detail_open->get();
            const std::optional<bool> previous = std::exchange(*last, open);
            if (!previous || *previous == open) return;
            qev_reactive::untracked([&] {
                if (run->caps.gating != Capability::DrivenByToolkit || run->mode() != LayoutMode::Stacked ||
                    !run->switcher->pushed())
                    return;
                if (!open) {
                    run->switcher->take_shown();
                } else if (run->switcher->kept_pages() == 0) {
                    run->switcher->reshow();
                }
            });
        }));
        if (content_page_ && !run->gated) {
            // Going back closes the detail of the selected section.
            qev_reactive::create_effect(qev::SharedFn<void()>([run, last = std::make_shared<bool>(false)] {
                const std::string key = run->selection.with([](const S& s) { return std::string(s.key()); });
                const bool back = run->detail_open->get() && run->mode_signal->get() == LayoutMode::Split &&
                                  !key.empty() && qev_reactive::untracked([&] { return run->accepts_key(key); });
                if (back == *last) return;
                *last = back;
                qev_reactive::untracked([&] { nav_back_demand(run->context.back_demand, back); });
            }));
        }
    }

    if (choice.adaptation == NavAdaptation::FollowSizeClass) {
        qev_reactive::create_effect(qev::SharedFn<void()>([run, last = std::make_shared<LayoutMode>(choice.mode)] {
            const LayoutMode m =
                choose_layout_mode(run->requested, run->preference, run->caps,
                                   qev_core::ambient::size_class_at(run->window))
                    .mode;
            if (m == *last) return;
            *last = m;
            qev_reactive::untracked([&] {
                tree::set_native_prop(run->context.nav,
                                      qev_spec::NavCommand{qev_spec::nav_command::SetMode{static_cast<uint8_t>(m)}});
                run->apply_layout_mode(m);
            });
        }));
    } else if (choice.adaptation == NavAdaptation::ToolkitReports) {
        const std::weak_ptr<Run> weak = run;
        tree::on_node_event(nav, [weak](const tree::NodeEvent& event) {
            const auto* reported = std::get_if<tree::events::NavFlag>(&event);
            const std::shared_ptr<Run> r = weak.lock();
            if (reported == nullptr || !r || reported->flag > 3) return;
            r->apply_layout_mode(static_cast<LayoutMode>(reported->flag));
            tree::relayout_now();
        });
    }

    qev_reactive::create_effect(qev::SharedFn<void()>([run] { run->sync_sections(); }));
    route_navigation_events(nav, run->context.handles);

    if (register_) {
        claim_sidebar();
        const uint64_t id = qev_core::nav::register_navigator(run->navigator(run));
        qev_reactive::on_cleanup([id] { qev_core::nav::unregister_navigator(id); });
    }
    if (persist_key_) persist_selection(*persist_key_, selection_);
    return nav;
}

}  // namespace qev_pieces
