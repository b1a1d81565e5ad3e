// Drill-down navigation: a root page plus a stack of pushed pages, each
// described by a small page value. The application owns the stack as a
// signal holding the list of page values (pushing is appending, going back
// is removing the last); the piece keeps the tree and the toolkit's native
// pages in step with that list.
//
// Built inside another navigation's page, the stack embeds itself: its pages
// go into the enclosing navigation node, on top of the enclosing page.
//
// The stack registers a navigator with the router: its part of the route is
// the pages' keys joined by "/", the empty route empties it, and back goes
// through its back hook. With a persistence key the route is saved in the
// navigation-state store on each change and restored at build, unless a
// launch deep link is pending (the link decides what is shown).
//
// Invariants:
// 1. The page entries are the list's values in order: each sync pops the
//    entries beyond the common prefix of old and new lists (last first), then
//    builds the new values in order.
// 2. A page the toolkit already popped itself (the back event's flag) is
//    counted in `skip` and gets no Pop command when its entry goes.
// 3. Each pushed page adds one back handler to the navigation's list and
//    takes it away when it goes.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qev/shared_fn.hpp"
#include "qev_core/layout/nav_layout.hpp"
#include "qev_core/layout/single_child_layouts.hpp"
#include "qev_core/nav/deep_link.hpp"
#include "qev_core/nav/nav_store.hpp"
#include "qev_core/nav/route.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/node_handlers.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_pieces/nav.hpp"
#include "qev_pieces/toolbar_items.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/observer.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/prop_updates.hpp"

namespace qev_pieces {

// What a page value offers: its route segment, the reverse, and its title.
template <class P>
concept StackPage = std::equality_comparable<P> && std::copy_constructible<P> &&
    requires(const P& page, const std::string& key) {
    { page.to_key() } -> std::convertible_to<std::string>;
    { P::from_key(key) } -> std::same_as<std::optional<P>>;
    { page.title() } -> std::convertible_to<std::string>;
};

template <StackPage P>
class PageStack {
  public:
    using Pages = qev_reactive::Signal<std::vector<P>>;
    using Builder = qev::SharedFn<Piece(const P&)>;
    using PopAction = qev::SharedFn<void()>;
    using BackHook = qev::SharedFn<bool(const PopAction&)>;

    PageStack(Pages pages, Piece root) : pages_(pages), root_(std::move(root)) {}

    PageStack page_builder(Builder builder) && {
        builder_ = std::move(builder);
        return std::move(*this);
    }
    // Consulted by going back; answering true means it handled the back itself.
    PageStack back_hook(BackHook hook) && {
        back_hook_ = std::move(hook);
        return std::move(*this);
    }
    PageStack root_title(std::string title) && {
        root_title_ = std::move(title);
        return std::move(*this);
    }
    // Toolbar items of the root page (of the enclosing page when embedded).
    PageStack toolbar(ToolbarItems items) && {
        toolbar_ = std::move(items);
        return std::move(*this);
    }
    // Saves the stack's route under the key and restores it at build (unless
    // a launch deep link is pending).
    PageStack persist_key(std::string key) && {
        persist_key_ = std::move(key);
        return std::move(*this);
    }

    // The navigation node when standalone, the root content's node when embedded.
    NodeId build(NodeId parent) &&;

  private:
    struct Entry {
        P page;
        qev_reactive::OwnerKey owner;
        NodeId node;
        std::unique_ptr<NodeId> handle;  // the page id the size recorder reads
    };
    struct Run {
        Pages pages;
        Builder builder;
        std::optional<BackHook> back_hook;
        NavContext context;
        qev_reactive::OwnerKey owner;
        std::vector<Entry> entries;
        uint64_t skip = 0;
        bool back_flag = false;
        std::optional<std::vector<P>> previous;
        BackHandler handler;  // copied into the navigation's list per page
    };

    // The stored route as pages; none unless every segment names one.
    static std::optional<std::vector<P>> stored_pages(const std::string& key) {
        const std::optional<std::string> stored = qev_core::nav::nav_store_get(key);
        if (!stored) return std::nullopt;
        std::vector<P> list;
        for (const std::string& segment : qev_core::nav::parse_route(*stored).segments) {
            std::optional<P> page = P::from_key(segment);
            if (!page) return std::nullopt;
            list.push_back(std::move(*page));
        }
        return list;
    }
    static std::vector<std::string> keys(const std::vector<P>& list) {
        std::vector<std::string> out;
        out.reserve(list.size());
        for (const P& page : list) out.push_back(page.to_key());
        return out;
    }
    static bool empty(const Run& run) {
        return run.pages.with_untracked([](const std::vector<P>& l) { return l.empty(); });
    }
    static qev_core::nav::Navigator navigator(const std::shared_ptr<Run>& shared) {
        const std::weak_ptr<Run> weak = shared;
        const VisibilitySnapshot visible = nav_visibility_snapshot();
        qev_core::nav::Navigator n;
        n.open = [weak](const std::string& segment) {
            auto r = weak.lock();
            if (!r || !segment.empty() || empty(*r)) return false;
            r->pages.set(std::vector<P>{});
            return true;
        };
        n.pop = [weak] {
            auto r = weak.lock();
            if (!r || empty(*r)) return false;
            back(*r, r);
            return true;
        };
        n.name = [weak] {
            auto r = weak.lock();
            if (!r) return std::string();
            return r->pages.with_untracked([](const std::vector<P>& l) {
                return l.empty() ? std::string() : std::string(l.back().to_key());
            });
        };
        n.accept = [weak](const std::string& segment) {
            auto r = weak.lock();
            if (!r) return false;
            std::optional<P> page = P::from_key(segment);
            if (!page) return false;
            r->pages.update([&](std::vector<P>& l) { l.push_back(std::move(*page)); });
            return true;
        };
        n.route = [weak] {
            auto r = weak.lock();
            if (!r) return std::vector<std::string>();
            return r->pages.with_untracked([](const std::vector<P>& l) { return keys(l); });
        };
        n.is_active = [visible] { return nav_is_active(visible); };
        n.depth = nav_context_depth();
        return n;
    }

    static void pop(Run& run) {
        if (empty(run)) return;
        run.pages.update([](std::vector<P>& l) { l.pop_back(); });
    }
    static void back(Run& run, const std::shared_ptr<Run>& shared) {
        if (empty(run)) return;
        if (run.back_hook && (*run.back_hook)(PopAction([weak = std::weak_ptr<Run>(shared)] {
                if (auto r = weak.lock()) pop(*r);
            })))
            return;
        pop(run);
    }
    static void remove_last(Run& run) {
        Entry entry = std::move(run.entries.back());
        run.entries.pop_back();
        if (run.skip > 0) {
            --run.skip;
        } else {
            qev_core::tree::set_native_prop(run.context.nav,
                                            qev_spec::NavCommand{qev_spec::nav_command::Pop{}});
        }
        qev_reactive::dispose_owner(entry.owner);
        run.context.pages->borrow_mut()->erase(entry.node);
        *entry.handle = NodeId{};
        qev_core::tree::detach_native(entry.node);
        auto handles = run.context.handles->borrow_mut();
        if (!handles->empty()) handles->pop_back();
    }
    static void push(Run& run, const P& value) {
        const std::string title = value.title();
        Entry entry{value, qev_reactive::create_child_owner_of(run.owner), NodeId{},
                    std::make_unique<NodeId>()};
        qev_reactive::with_owner(entry.owner, [&] {
            entry.node =
                NavPage::build(run.context.nav, {title, 2},
                               detail::page_size_recorder(run.context.pages, entry.handle.get()));
            *entry.handle = entry.node;
            with_nav_context(run.context, entry.node, run.builder(value));
        });
        qev_core::tree::set_native_prop(
            run.context.nav, qev_spec::NavCommand{qev_spec::nav_command::PageTitle{title, false}});
        run.context.handles->borrow_mut()->push_back(run.handler);
        run.entries.push_back(std::move(entry));
    }
    static void sync(Run& run) {
        std::vector<P> list = run.pages.get();  // tracked
        if (run.previous && *run.previous == list) return;
        qev_reactive::untracked([&] {
            std::size_t prefix = 0;
            while (prefix < run.entries.size() && prefix < list.size() &&
                   run.entries[prefix].page == list[prefix])
                ++prefix;
            while (run.entries.size() > prefix) remove_last(run);
            for (std::size_t i = prefix; i < list.size(); ++i) push(run, list[i]);
            if (run.back_hook) {
                const bool any = !run.entries.empty();
                if (any != run.back_flag) {
                    run.back_flag = any;
                    nav_back_demand(run.context.back_demand, any);
                }
            }
            qev_core::tree::relayout_now();
        });
        run.previous = std::move(list);
    }

    Pages pages_;
    Piece root_;
    Builder builder_{[](const P&) { return detail::EmptyPage{}; }};
    std::optional<BackHook> back_hook_;
    std::string root_title_;
    std::optional<std::string> persist_key_;
    std::optional<ToolbarItems> toolbar_;
};

template <StackPage P>
NodeId PageStack<P>::build(NodeId parent) && {
    namespace tree = qev_core::tree;
    if (persist_key_ && !qev_core::nav::has_launch_deep_link())
        if (std::optional<std::vector<P>> restored = stored_pages(*persist_key_))
            pages_.set(std::move(*restored));
    auto run = std::make_shared<Run>();
    run->pages = pages_;
    run->builder = builder_;
    run->back_hook = back_hook_;
    run->owner = qev_reactive::current_owner();
    run->handler = BackHandler([weak = std::weak_ptr<Run>(run)](bool native_pop) {
        auto r = weak.lock();
        if (!r) return;
        if (native_pop) {
            ++r->skip;
            pop(*r);
        } else {
            back(*r, r);
        }
    });

    const std::optional<NavContext> enclosing = current_nav_context();
    const bool embedded = enclosing && !*enclosing->flag->borrow();
    const qev_core::nav::Navigator registered = navigator(run);
    NodeId answer;
    if (!embedded) {
        StackNavigation stack = mount_stack_navigation(parent, root_title_);
        run->context = std::move(stack.context);
        // Pages find it while they build, the restored ones included.
        *run->context.navigator->borrow_mut() = registered;
        const NodeId root_page = stack.root_page;
        const NodeId nav = run->context.nav;
        with_nav_context(run->context, root_page, std::move(root_));
        if (toolbar_)
            toolbar_register(qev_core::toolbar::ToolbarTarget{true, root_page},
                             std::move(*toolbar_));
        answer = nav;
    } else {
        // The enclosing navigation is the current context already.
        run->context = *enclosing;
        answer = std::move(root_).build(parent);
        if (toolbar_) toolbar_register(qev_core::toolbar::current_scope(), std::move(*toolbar_));
    }

    qev_reactive::create_effect(qev::SharedFn<void()>([run] { sync(*run); }));
    if (persist_key_) {
        auto saved = std::make_shared<std::optional<std::string>>();
        qev_reactive::create_effect(
            qev::SharedFn<void()>([pages = pages_, key = *persist_key_, saved] {
                const std::string text = pages.with(
                    [](const std::vector<P>& l) { return qev_core::nav::format_route(keys(l)); });
                if (*saved == text) return;
                qev_reactive::untracked([&] { qev_core::nav::nav_store_set(key, text); });
                *saved = text;
            }));
    }

    if (embedded) {
        qev_reactive::on_cleanup([run] {
            if (!tree::is_live(run->context.nav)) {
                for (Entry& e : run->entries) qev_reactive::dispose_owner(e.owner);
                return;
            }
            if (run->back_flag) nav_back_demand(run->context.back_demand, false);
            while (!run->entries.empty()) remove_last(*run);
            tree::relayout_now();
        });
    }

    const uint64_t id = qev_core::nav::register_navigator(registered);
    qev_reactive::on_cleanup([id] { qev_core::nav::unregister_navigator(id); });
    return answer;
}

}  // namespace qev_pieces
