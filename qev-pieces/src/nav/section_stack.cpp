/*
 * Keeps one native page in step with a section's detail_open flag. Back presses and navigator
 * calls only write that flag; a single effect notices the change and pushes or removes the page,
 * so all the page work stays in open_page and close_page. Both work on one shared StackRun, which
 * the effect and the cleanup keep alive while the other callbacks hold it weakly. The cleanup
 * takes down a page that is still open when the surrounding owner goes.
 */
#include <memory>
#include <utility>

#include "qev_core/ambient/window_env.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_core/toolbar/toolbar.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_pieces/nav_modes.hpp"
#include "qev_pieces/nav_section_stack.hpp"
#include "qev_pieces/structure.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/observer.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_spec/prop_updates.hpp"

namespace qev_pieces {

namespace tree = qev_core::tree;

// The alternate title wins only while the detail is open, then the title source, then the fixed
// text. Reads are tracked, so a binding follows both the flag and the chosen source.
std::string SectionRecord::entry_title() const {
    if (alternate_title && detail_open.get()) return alternate_title->get_tracked();
    if (title_source) return title_source->get_tracked();
    return title;
}

namespace {

// The pushed page while the detail is open.
struct Pushed {
    qev_reactive::OwnerKey owner;
    NodeId node;
    // On the heap so that its address survives moving Pushed into the run; the recorder keeps the
    // raw pointer.
    std::unique_ptr<NodeId> handle;  // the page id the size recorder reads
};

struct StackRun {
    SectionRecord record;
    NavContext nav;
    qev_reactive::OwnerKey owner;
    std::optional<Pushed> content;
    // Raised by a native back and used up by close_page, one per page.
    uint64_t skip = 0;  // pages the toolkit popped itself
    // Empty until the effect's first run, so that run is never taken for a repeat.
    std::optional<bool> last_open;
    BackHandler back;
};

void open_page(StackRun& run) {
    const SectionRecord& r = run.record;
    const std::string title = r.title_source ? r.title_source->get() : r.title;
    Pushed pushed{qev_reactive::create_child_owner_of(run.owner), NodeId{},
                  std::make_unique<NodeId>()};
    // The recorder gets the address before the page id exists, so the id is filled in right after
    // the build.
    qev_reactive::with_owner(pushed.owner, [&] {
        pushed.node =
            NavPage::build(run.nav.nav, {title, 2},
                           detail::page_size_recorder(run.nav.pages, pushed.handle.get()));
        *pushed.handle = pushed.node;
    });
    // One entry per pushed page; close_page takes it off again.
    run.nav.handles->borrow_mut()->push_back(run.back);
    qev_reactive::with_owner(pushed.owner,
                             [&] { with_nav_context(run.nav, pushed.node, r.page()); });
    tree::set_native_prop(run.nav.nav,
                          qev_spec::NavCommand{qev_spec::nav_command::PageTitle{title, r.flagged}});
    run.content = std::move(pushed);
}

// Needs run.content to be set; callers check this. The content is moved out first, so cleanups run
// by the disposal already find the run without a page.
void close_page(StackRun& run) {
    Pushed pushed = std::move(*run.content);
    run.content.reset();
    qev_reactive::dispose_owner(pushed.owner);
    // A second pop would remove a page too many when the toolkit has already popped this one. A
    // native back takes skip from 0 to 1, and this step takes it back to 0 without sending Pop.
    if (run.skip > 0) {
        --run.skip;
    } else {
        tree::set_native_prop(run.nav.nav, qev_spec::NavCommand{qev_spec::nav_command::Pop{}});
    }
    {
        auto handles = run.nav.handles->borrow_mut();
        if (!handles->empty()) handles->pop_back();
    }
    // The local Pushed owns the handle until return, so the recorder's pointer stays valid through
    // the detach and the relayout.
    run.nav.pages->borrow_mut()->erase(pushed.node);
    *pushed.handle = NodeId{};
    tree::detach_native(pushed.node);
    tree::relayout_now();
}

// Closes the detail; answers whether it was open.
bool close_detail(const std::weak_ptr<StackRun>& weak) {
    const std::shared_ptr<StackRun> run = weak.lock();
    if (!run || !run->record.detail_open.get_untracked()) return false;
    run->record.detail_open.set(false);
    return true;
}

}  // namespace

// Call it with an owner current: the pushed page's owner becomes a child of it, and the cleanup at
// the end hangs on it.
void attach_section_stack(const SectionRecord& record, const NavContext& entry) {
    auto run = std::make_shared<StackRun>();
    run->record = record;
    run->nav = entry;
    run->owner = qev_reactive::current_owner();
    // The back handler is stored inside the run itself, so a strong pointer there would form a
    // cycle and the run would never be freed.
    const std::weak_ptr<StackRun> weak = run;
    run->back = BackHandler([weak](bool native_pop) {
        const std::shared_ptr<StackRun> r = weak.lock();
        if (!r) return;
        // Counted before the flag is written, because the write may lead straight to close_page,
        // which reads the count.
        if (native_pop) ++r->skip;
        r->record.detail_open.set(false);
    });

    qev_reactive::create_effect(qev::SharedFn<void()>([run] {
        const bool open = run->record.detail_open.get();
        if (run->last_open == open) return;
        run->last_open = open;
        // Untracked, so titles and content read while building a page do not become dependencies
        // of this effect.
        qev_reactive::untracked([&] {
            if (open && !run->content) open_page(*run);
            if (!open && run->content) close_page(*run);
        });
    }));

    const std::string first = qev_reactive::untracked([&] { return record.entry_title(); });
    bind_nav_title(entry.nav, qev::SharedFn<std::string()>([weak] {
                       const std::shared_ptr<StackRun> r = weak.lock();
                       return r ? r->record.entry_title() : std::string();
                   }),
                   first);

    const VisibilitySnapshot visible = nav_visibility_snapshot();
    qev_core::nav::Navigator n;
    // Only an empty segment is accepted, and it succeeds only if there was an open detail to
    // close.
    n.open = [weak](const std::string& segment) { return segment.empty() && close_detail(weak); };
    n.pop = [weak] { return close_detail(weak); };
    n.name = [] { return std::string(); };
    n.accept = [](const std::string&) { return false; };
    n.route = [] { return std::vector<std::string>(); };
    n.is_active = [visible] { return nav_is_active(visible); };
    n.depth = nav_context_depth();
    const uint64_t id = qev_core::nav::register_navigator(std::move(n));

    qev_reactive::on_cleanup([run, id] {
        qev_core::nav::unregister_navigator(id);
        // With the navigation node still live the page is closed in full. Otherwise only its owner
        // is disposed, since there is no stack left to send commands to.
        if (!run->content) return;
        if (tree::is_live(run->nav.nav)) {
            close_page(*run);
        } else {
            qev_reactive::dispose_owner(run->content->owner);
            run->content.reset();
        }
    });
}

// Mounts a new navigation and answers its node, not the root page. Root content goes in before the
// stack behaviour is attached.
NodeId NavStack::build(NodeId parent) && {
    StackNavigation stack = mount_stack_navigation(parent, record.title);
    with_nav_context(stack.context, stack.root_page, record.root_content());
    if (record.toolbar)
        toolbar_register(qev_core::toolbar::ToolbarTarget{true, stack.root_page}, *record.toolbar);
    attach_section_stack(record, stack.context);
    return stack.context.nav;
}

// Mounts no navigation of its own: details are pushed onto the one in record.context, and the
// answer is the content's node.
NodeId NavStack::build_in_place(NodeId parent) && {
    if (!record.context) qev::panic("a section page needs the navigation it goes into");
    const NodeId node = with_nav_context_in_place(*record.context, parent, record.root_content());
    attach_section_stack(record, *record.context);
    return node;
}

Piece section_host(SectionRecord record, qev_reactive::Signal<qev_spec::LayoutMode> mode,
                   NodeId window_root) {
    // Either branch can be built again each time the condition flips, so both copy from one shared
    // record instead of consuming it.
    auto shared = std::make_shared<const SectionRecord>(std::move(record));
    return Show(
               [mode, window_root] {
                   return section_stacks_itself(mode.get(),
                                                qev_core::ambient::size_class_at(window_root));
               },
               [shared] { return NavStack{*shared}; })
        .otherwise_show([shared] { return SectionPage{*shared}; });
}

}  // namespace qev_pieces
