// The split navigation's state machine, over section keys: the mode and its
// changes, the content column's gate, the section pages shown, the navigator
// and the rows followed. What depends on the section type is asked of the
// navigation's `SplitSections`.
#include "qev_pieces/nav_split.hpp"

#include "qev/any_value.hpp"
#include "qev_core/ambient/window_env.hpp"
#include "qev_core/layout/nav_layout.hpp"
#include "qev_core/nav/deep_link.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_core/toolbar/toolbar.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/node_handlers.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_pieces/containers.hpp"
#include "qev_pieces/nav.hpp"
#include "qev_pieces/nav_section_stack.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/piece_props.hpp"
#include "qev_spec/prop_updates.hpp"

namespace qev_pieces::detail {
namespace {

// The shared state of one built split navigation.
struct SplitRun {
    using LayoutMode = qev_spec::LayoutMode;

    std::shared_ptr<SplitSections> sections;
    NavCapabilities caps;
    uint8_t requested = kAutomaticMode;
    uint8_t preference = 0;
    NodeId window;
    qev_reactive::OwnerKey owner;
    NavContext context;  // its flag is the split cell
    qev_core::layout::NavState nav_state;
    // Carries the same mode as the cell in `nav_state`, for code that has to rerun when the mode
    // changes; `apply_layout_mode` writes both.
    std::optional<qev_reactive::Signal<LayoutMode>> mode_signal;
    // Holds no node until the section list is built, so its readers check for that before sending
    // anything.
    std::shared_ptr<qev::BorrowCell<NodeId>> menu_node =
        std::make_shared<qev::BorrowCell<NodeId>>("a split navigation's section list");
    // `has_gate` says that the settings came with a gate, `gated` that this navigation really has
    // a content column. A gate without a column leaves `gated` false, and `content_visibility`
    // then does nothing.
    bool has_gate = false;
    bool gated = false;
    std::optional<qev_reactive::Signal<bool>> detail_open;
    std::optional<qev_reactive::Signal<bool>> content_flag;
    std::optional<TextSource> content_title;
    std::vector<ToolbarItem> toolbar;
    bool has_content_page = false;
    std::optional<PageConstructor> content_page;
    std::unique_ptr<SectionSwitch> switcher;

    LayoutMode mode() const { return *nav_state.mode->borrow(); }
    std::string selected_key() const { return sections->selected_key(); }

    // Marks the row of `key`, or clears the list's selected row.
    void select_row(const std::optional<std::string>& key) {
        const NodeId menu = *menu_node->borrow();
        if (menu.is_none()) return;
        // A key without a row is treated like no key: the selection is cleared.
        const std::optional<std::size_t> row = key ? sections->row_of(*key) : std::nullopt;
        if (row) {
            qev_core::tree::set_native_prop(
                menu, qev_spec::NavMenuUpdate{
                          qev_spec::nav_menu_update::Select{static_cast<int64_t>(*row)}});
            qev_core::tree::set_selected_index(menu, static_cast<int64_t>(*row));
        } else {
            // Clearing changes the tree's selected index and sends no update to the list.
            qev_core::tree::set_selected_index(menu, std::nullopt);
        }
    }

    // The content column follows the gate of each section shown.
    void content_visibility(const std::string& key) {
        if (!gated) return;
        // Without a gate the column stays visible for every section.
        const bool visible = !has_gate || sections->accepts_key(key);
        {
            // The block ends the borrow before the signal is set, since whatever the signal reruns
            // may read this cell.
            auto cell = nav_state.content_visible->borrow_mut();
            if (*cell == visible) return;
            *cell = visible;
        }
        if (content_flag) content_flag->set(visible);
        qev_core::tree::set_native_prop(
            context.nav, qev_spec::NavCommand{qev_spec::nav_command::ContentVisible{visible}});
    }

    // The content column's toolbar shows while the column does.
    bool content_visible() const {
        // Both reads are tracked, so the toolbar scope can follow them. Outside Split an open
        // detail hides the column's toolbar: Stacked with the detail open gives false, Split with
        // the same signal gives true.
        if (content_flag && !content_flag->get()) return false;
        if (detail_open && mode_signal->get() != LayoutMode::Split) return !detail_open->get();
        return true;
    }

    // A selection that is already set is left alone, even if its row is gone; an empty list leaves
    // the selection empty.
    void select_first_if_empty() {
        if (!selected_key().empty()) return;
        const std::vector<std::string> keys = sections->row_keys();
        if (!keys.empty()) sections->select(keys.front());
    }

    // What a section's page is: the section's own page for a section the
    // gate rejects (or without a detail signal), else its section stack.
    Piece section_page(const std::string& key) {
        const std::optional<PageConstructor> page = sections->page_of(key);
        if (!page) return detail::EmptyPage{};
        // The section's own page is built directly here; past this line a detail signal exists and
        // the gate accepts the key.
        if (!detail_open || !sections->accepts_key(key)) return (*page)();
        SectionRecord record;
        const std::optional<TextSource> label = sections->label_source(key);
        std::optional<std::string> row_label;
        if (!label)
            if (const std::optional<std::size_t> row = sections->row_of(key))
                row_label = sections->row_label(*row);
        // The title comes from the label source, then from the row's label, then from the key
        // itself, so a section without any label is still titled.
        if (label) {
            record.title = label->get();
        } else if (row_label) {
            record.title = *row_label;
        } else {
            record.title = key;
        }
        if (!toolbar.empty()) record.toolbar = ToolbarItems(toolbar);
        record.title_source = content_title;
        record.detail_open = *detail_open;
        // The content column under the section's page pushed over it; the
        // section's page itself when there is no content column.
        record.page = *page;
        record.root_content = content_page ? *content_page : record.page;
        record.flagged = sections->flagged(key);
        record.context = context;
        record.key = key;
        return section_host(std::move(record), *mode_signal, window);
    }

    // Moves a built navigation to mode `m`. The cells are written before the signal is set, so
    // code the signal reruns finds them in agreement. Telling the toolkit is left to the caller:
    // the size-class effect sends SetMode first, while the event handler answers a change the
    // toolkit made itself.
    void apply_layout_mode(LayoutMode m) {
        const LayoutMode old = mode();
        auto tabbed = [](LayoutMode x) {
            return x == LayoutMode::Tabs || x == LayoutMode::GatedTabs;
        };
        *nav_state.mode->borrow_mut() = m;
        *context.flag->borrow_mut() = m == LayoutMode::Split;
        mode_signal->set(m);
        // Split and Stacked show one page at a time, so the other tabs' pages are dropped on
        // leaving the tabbed modes.
        if (tabbed(old) && !tabbed(m)) switcher->keep_only_current();
        // An ungated Stacked navigation may go on with nothing selected; in the other cases the
        // first row is selected.
        if (!(m == LayoutMode::Stacked && !gated)) select_first_if_empty();
        if (caps.gating != qev_core::tree::Capability::DrivenByToolkit || !detail_open) return;
        if (m == LayoutMode::Split) {
            switcher->set_pushed_cell(false);
            // No kept page means that the detail was closed in Stacked and the page was put off or
            // taken down. Split shows it beside the column, so `reshow` builds it now.
            if (switcher->kept_pages() > 0) {
                switcher->reset_back_actions();
            } else {
                switcher->reshow();
            }
        } else if (m == LayoutMode::Stacked && switcher->current_key()) {
            const std::string key = *switcher->current_key();
            content_visibility(key);
            if (sections->accepts_key(key)) {
                // The command is sent just on the change to pushed, so a page that is pushed
                // already is not pushed twice.
                if (!switcher->pushed()) {
                    switcher->set_pushed_cell(true);
                    qev_core::tree::set_native_prop(
                        context.nav, qev_spec::NavCommand{qev_spec::nav_command::Pushed{true}});
                }
                switcher->reset_back_actions();
            }
            // A closed detail leaves the content column on top, so the section's page is taken
            // down. Its key stays current, and the page is built again when the detail opens.
            if (!detail_open->get_untracked()) switcher->take_shown();
        }
    }

    // The navigator: the route part is the selected section's key.
    static qev_core::nav::Navigator navigator(const std::shared_ptr<SplitRun>& self) {
        // The navigator's functions hold the run weakly; once it is gone they report failure, an
        // empty name or an empty route and do not keep the state alive.
        const std::weak_ptr<SplitRun> weak = self;
        const VisibilitySnapshot visible = nav_visibility_snapshot();
        auto select = [weak](const std::string& segment) {
            const std::shared_ptr<SplitRun> r = weak.lock();
            return r && r->sections->select(segment);
        };
        qev_core::nav::Navigator n;
        // `open` refuses an empty segment, while `accept` below passes it on to the sections,
        // which decide what it does.
        n.open = [select](const std::string& segment) {
            return !segment.empty() && select(segment);
        };
        // Going back closes the detail and reports true just when that would show: a section is
        // selected and accepted, the detail is open, a content page exists, and the mode is Split
        // or a pushed Stacked page. In every other case it returns false and changes nothing.
        n.pop = [weak] {
            const std::shared_ptr<SplitRun> r = weak.lock();
            if (!r) return false;
            const std::string key = r->selected_key();
            if (key.empty() || !r->detail_open || !r->detail_open->get_untracked() ||
                !r->has_content_page || !r->sections->accepts_key(key))
                return false;
            const LayoutMode m = r->mode();
            const bool stacked_pushed = m == LayoutMode::Stacked &&
                                        r->switcher->gating().stacked_gating &&
                                        r->switcher->pushed();
            if (m != LayoutMode::Split && !stacked_pushed) return false;
            r->detail_open->set(false);
            return true;
        };
        n.name = [weak] {
            const std::shared_ptr<SplitRun> r = weak.lock();
            return r ? r->selected_key() : std::string();
        };
        n.accept = select;
        n.route = [weak] {
            const std::shared_ptr<SplitRun> r = weak.lock();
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

    // Follows the entries: new rows go to the section list, vanished pages go.
    void sync_sections() {
        sections->sync_rows(
            [this](const std::vector<std::string>& keys, const SplitSections::SendRows& send) {
                // Vanished pages go before a new first row can be selected, and the rows are sent
                // before `show`, so the row it marks is already in the list.
                switcher->drop_vanished(keys);
                if (mode() != LayoutMode::Stacked || gated) select_first_if_empty();
                const NodeId menu = *menu_node->borrow();
                if (!menu.is_none()) send(menu, selected_key());
                switcher->show(selected_key());
            });
    }
};

}  // namespace

// Builds the navigation in an order its parts depend on: the mode and the rows are settled first,
// then the node is mounted with them, then the pages are built under it, and the switcher and the
// effects come last because they use all of these. Returns the mounted node.
NodeId build_split(NodeId parent, std::shared_ptr<SplitSections> sections, SplitSettings settings) {
    namespace tree = qev_core::tree;
    using qev_core::tree::Capability;
    using qev_spec::LayoutMode;
    auto run = std::make_shared<SplitRun>();
    run->sections = std::move(sections);
    run->owner = qev_reactive::current_owner();
    run->window = qev_core::toolbar::default_window();
    run->requested = settings.requested;
    run->preference = settings.preference;

    // The mode, from the toolkit's answers and the window being built.
    run->caps = NavCapabilities::probe();
    const qev_core::ambient::SizeClass window_class =
        qev_core::ambient::try_size_class_at(run->window);
    const NavModeChoice choice =
        choose_layout_mode(settings.requested, settings.preference, run->caps, window_class);
    const qev_core::layout::NavPageMap map = qev_core::layout::new_nav_page_map();
    run->nav_state = qev_core::layout::new_nav_state(map);
    *run->nav_state.mode->borrow_mut() = choice.mode;
    run->mode_signal = qev_reactive::Signal<LayoutMode>::create(choice.mode);

    const std::string sidebar_title = settings.sidebar_title.get();
    // Preference 1 drops the sidebar toggle even when the settings ask for it.
    const bool toggle = settings.sidebar_toggle && settings.preference != 1;
    run->content_title = settings.content_title;
    run->toolbar = settings.toolbar;

    run->sections->collect_first_rows();
    // A deep link given at launch wins over the stored selection.
    if (settings.persist_key && !qev_core::nav::has_launch_deep_link())
        run->sections->restore_selection(*settings.persist_key);

    run->has_gate = settings.has_gate;
    run->detail_open = settings.detail_open;
    run->has_content_page = settings.content_page.has_value();
    run->content_page = settings.content_page;
    // The content column needs a content page, a toolkit with gating, and a start in a mode other
    // than Tabs. The test uses `initial_mode`, and the result stays fixed when the mode changes
    // later.
    run->gated = run->caps.gating != Capability::Unavailable && settings.content_page &&
                 choice.initial_mode != LayoutMode::Tabs;
    bool content_visible = true;
    if (settings.has_gate && run->gated) {
        // With nothing selected the first row stands in, since that is the one to be selected
        // next. If it is "a" and the gate rejects "a", the column starts hidden; with no rows, or
        // a key that has no section, it starts visible.
        std::optional<std::string> shown = run->selected_key();
        if (shown->empty()) {
            const std::vector<std::string> keys = run->sections->row_keys();
            shown = keys.empty() ? std::nullopt : std::optional<std::string>(keys.front());
        }
        content_visible =
            !shown || !run->sections->has_section(*shown) || run->sections->accepts_key(*shown);
    }
    *run->nav_state.content_visible->borrow_mut() = content_visible;
    run->nav_state.content_width = settings.content_width;

    qev_spec::NavNodeProps props;
    if (run->gated) props.content_width = settings.content_width;
    props.sidebar_title = sidebar_title;
    const bool has_search = settings.search.has_value();
    std::optional<NavSearchSettings> search;
    if (has_search) {
        search = nav_search_settings(*settings.search);
        props.search = qev::AnyValue::of(*search);
    }
    props.automatic = is_automatic_mode(settings.requested) ? 1 : 0;
    props.sidebar_toggle = toggle ? 1 : 0;
    props.content_visible = content_visible ? 1 : 0;
    props.initial_mode = choice.initial_mode;
    const NodeId nav =
        tree::mount_piece(parent, qev_spec::PieceKind::Nav, qev::AnyValue::of(std::move(props)),
                          std::make_shared<qev_core::layout::NavLayout>(run->nav_state), {},
                          tree::LayoutBoundary::Yes);
    run->context = new_nav_context(nav, map);
    *run->context.flag->borrow_mut() = choice.mode == LayoutMode::Split;

    // The sidebar: its page, toolbar, and the section list.
    const NodeId sidebar = build_sized_page(nav, {sidebar_title, 0}, map);
    *run->nav_state.sidebar_page->borrow_mut() = sidebar;
    if (has_search) install_nav_search(*search, nav, *settings.search_text, {});
    {
        std::vector<ToolbarItem> items;
        // The toggle is left out where the toolkit has no header-bar toolbars; the settings' own
        // items are registered either way.
        if (toggle && tree::native_capability(tree::NativeCapability::HeaderBarToolbars) !=
                          Capability::Unavailable)
            items.push_back(sidebar_toggle_item(nav));
        items.insert(items.end(), settings.toolbar.begin(), settings.toolbar.end());
        if (!items.empty())
            toolbar_register(qev_core::toolbar::ToolbarTarget{true, sidebar}, std::move(items));
    }
    {
        Children column;
        if (settings.sidebar_header) column.push_back((*settings.sidebar_header)());
        // The section list takes the sidebar's height below the header.
        column.push_back(Piece(run->sections->section_list(run->menu_node)).expand(Expand::Height));
        with_nav_context(run->context, sidebar,
                         Container(4.0, Alignment::Start, std::move(column)));
    }

    // The content column, for a gated navigation.
    if (settings.content_page && run->gated) {
        const NodeId content = build_sized_page(nav, {sidebar_title, 1}, map);
        *run->nav_state.content_page->borrow_mut() = content;
        // Starts with the value mounted in the node's props, so `content_visibility` sends a
        // command only when a later section differs from it.
        run->content_flag = qev_reactive::Signal<bool>::create(content_visible);
        const std::weak_ptr<SplitRun> weak = run;
        qev_core::toolbar::with_scope(
            content, run->window, qev_core::toolbar::scope_placement(),
            qev_core::toolbar::ScopePredicate([weak] {
                const std::shared_ptr<SplitRun> r = weak.lock();
                return r && r->content_visible();
            }),
            [&] { with_nav_context_in_place(run->context, content, (*settings.content_page)()); });
    }

    // Showing sections.
    const bool stacked_gating = run->gated && run->caps.gating == Capability::DrivenByToolkit;
    {
        // The switcher belongs to the run, so its callbacks hold the run weakly; a strong pointer
        // would make a cycle that is never freed.
        const std::weak_ptr<SplitRun> weak = run;
        run->switcher = std::make_unique<SectionSwitch>(
            run->context, run->owner, run->nav_state.mode,
            SectionSwitch::Lookup([weak](const std::string& key) -> std::optional<SectionHeading> {
                const std::shared_ptr<SplitRun> r = weak.lock();
                // No row, or a run that is gone, makes the key unknown to `show`, which then
                // clears the marked row.
                if (!r) return std::nullopt;
                const std::optional<std::size_t> row = r->sections->row_of(key);
                if (!row) return std::nullopt;
                SectionHeading heading;
                heading.title = r->sections->row_label(*row).value_or(std::string());
                heading.flagged = r->sections->flagged(key);
                heading.label = r->sections->label_source(key);
                return heading;
            }),
            SectionSwitch::PageFor([weak](const std::string& key) {
                const std::shared_ptr<SplitRun> r = weak.lock();
                return r ? r->section_page(key) : Piece(detail::EmptyPage{});
            }),
            SectionSwitch::SelectedKey(
                [sections = run->sections] { return sections->tracked_selected_key(); }));
        SectionGating gating;
        gating.gated = run->gated;
        gating.stacked_gating = stacked_gating;
        // The gate is set just when the settings have one; otherwise the gating keeps its default.
        if (settings.has_gate)
            gating.gate = SectionGating::Gate([weak](const std::string& key) {
                const std::shared_ptr<SplitRun> r = weak.lock();
                return r && r->sections->accepts_key(key);
            });
        gating.detail_open = settings.detail_open;
        gating.content_title = settings.content_title;
        run->switcher->set_gating(std::move(gating));
        run->switcher->set_select_row(
            SectionSwitch::SelectRow([weak](const std::optional<std::string>& key) {
                if (const std::shared_ptr<SplitRun> r = weak.lock()) r->select_row(key);
            }));
        run->switcher->set_content_visibility(
            SectionSwitch::ContentVisibility([weak](const std::string& key) {
                if (const std::shared_ptr<SplitRun> r = weak.lock()) r->content_visibility(key);
            }));
    }
    if (choice.mode == LayoutMode::Tabs || choice.mode == LayoutMode::GatedTabs) {
        // In the tabbed modes each row's page is built up front, in row order, and the last `show`
        // goes back to the selected section. With rows "a", "b", "c" and "a" selected, three pages
        // are built and then "a" is shown again from the kept ones.
        const std::vector<std::string> every = run->sections->row_keys();
        for (const std::string& key : every) run->switcher->show(key);
        run->switcher->show(run->selected_key());
    }

    // Showing the selected section.
    qev_reactive::create_effect(
        qev::SharedFn<void()>([run, last = std::make_shared<std::optional<std::string>>()] {
            std::string key = run->sections->tracked_selected_key();
            if (*last == key) return;
            qev_reactive::untracked([&] { run->switcher->show(key); });
            *last = std::move(key);
        }));

    if (settings.detail_open) {
        // A gated page pushed in Stacked follows the detail signal.
        qev_reactive::create_effect(
            qev::SharedFn<void()>([run, last = std::make_shared<std::optional<bool>>()] {
                const bool open = run->detail_open->get();
                const std::optional<bool> previous = std::exchange(*last, open);
                // The first run just records the signal's value; the page shown at the start has
                // been settled by `show`.
                if (!previous || *previous == open) return;
                qev_reactive::untracked([&] {
                    // Only a pushed page in toolkit-driven Stacked is handled here; in the other
                    // modes the section's page stays as it is.
                    if (run->caps.gating != Capability::DrivenByToolkit ||
                        run->mode() != LayoutMode::Stacked || !run->switcher->pushed())
                        return;
                    if (!open) {
                        run->switcher->take_shown();
                    } else if (run->switcher->kept_pages() == 0) {
                        // Opening builds the page that `show` put off or that closing took away. A
                        // page that is still kept is left alone, so it is not built twice.
                        run->switcher->reshow();
                    }
                });
            }));
        if (settings.content_page && !run->gated) {
            // Going back closes the detail of the selected section.
            qev_reactive::create_effect(qev::SharedFn<void()>([run, last = std::make_shared<bool>(
                                                                        false)] {
                const std::string key = run->sections->tracked_selected_key();
                // The signals are read tracked and the gate is asked untracked, so a change in
                // what the gate reads does not rerun this by itself. `&&` stops at the first false
                // operand, and a signal after it is not followed in that run.
                const bool back =
                    run->detail_open->get() && run->mode_signal->get() == LayoutMode::Split &&
                    !key.empty() &&
                    qev_reactive::untracked([&] { return run->sections->accepts_key(key); });
                if (back == *last) return;
                *last = back;
                qev_reactive::untracked([&] { nav_back_demand(run->context.back_demand, back); });
            }));
        }
    }

    if (choice.adaptation == NavAdaptation::FollowSizeClass) {
        qev_reactive::create_effect(qev::SharedFn<void()>([run, last = std::make_shared<LayoutMode>(
                                                                    choice.mode)] {
            // The rules run again in full with the window's present size class, and a result equal
            // to the last one is dropped. A change of size that stays within the same mode
            // therefore does nothing.
            const LayoutMode m = choose_layout_mode(run->requested, run->preference, run->caps,
                                                    qev_core::ambient::size_class_at(run->window))
                                     .mode;
            if (m == *last) return;
            *last = m;
            qev_reactive::untracked([&] {
                tree::set_native_prop(
                    run->context.nav,
                    qev_spec::NavCommand{qev_spec::nav_command::SetMode{static_cast<uint8_t>(m)}});
                run->apply_layout_mode(m);
            });
        }));
    } else if (choice.adaptation == NavAdaptation::ToolkitReports) {
        // The toolkit has already changed its layout when it reports, so no SetMode goes back. A
        // flag above 3 is ignored, because the cast below needs a value of `LayoutMode`.
        const std::weak_ptr<SplitRun> weak = run;
        tree::on_node_event(nav, [weak](const tree::NodeEvent& event) {
            const auto* reported = std::get_if<tree::events::NavFlag>(&event);
            const std::shared_ptr<SplitRun> r = weak.lock();
            if (reported == nullptr || !r || reported->flag > 3) return;
            r->apply_layout_mode(static_cast<LayoutMode>(reported->flag));
            tree::relayout_now();
        });
    }

    // Comes after the switcher is in place, since syncing drops and shows pages through it.
    qev_reactive::create_effect(qev::SharedFn<void()>([run] { run->sync_sections(); }));
    route_navigation_events(nav, run->context.handles);

    if (settings.register_navigator) {
        claim_sidebar();
        const uint64_t id = qev_core::nav::register_navigator(SplitRun::navigator(run));
        // The registration ends with the current owner, so the router does not keep asking a
        // navigation that has been taken down.
        qev_reactive::on_cleanup([id] { qev_core::nav::unregister_navigator(id); });
    }
    // Set up at the end, after the stored selection has been read back and the first section
    // chosen.
    if (settings.persist_key) run->sections->persist_selection(*settings.persist_key);
    return nav;
}

}  // namespace qev_pieces::detail
