// The stack navigation: keeping pages in step with the list, back and pops.
#include "qev_pieces/page_stack.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "qev_core/menu/actions.hpp"
#include "qev_core/nav/deep_link.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_core/toolbar/toolbar.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces_test/memory_nav_store.hpp"
#include "qev_pieces_test/piece_fixture.hpp"
#include "qev_test/shell_state.hpp"

namespace pieces_test {
namespace {

using namespace qev_pieces;
using qev_reactive::Signal;

// Runs stack navigation against a recording toolkit and an in-memory store, so each test can
// compare the exact order of builds and commands. A test sets the shared page list and flushes
// effects; the stack then builds or pops pages, and both kinds of step land in one log. Back
// events travel the other way, changing the list first and sending commands afterwards. The
// router, the store and the launch link live outside the fixture, which therefore sets them up and
// clears them around each test. Pages are plain keys, joined by slashes into routes such as "A/B".
struct TestPage {
    std::string key;
    std::string to_key() const { return key; }
    // Refuses the empty key and "bad", which gives the restore test a segment that cannot become a
    // page.
    static std::optional<TestPage> from_key(const std::string& k) {
        if (k.empty() || k == "bad") return std::nullopt;
        return TestPage{k};
    }
    std::string title() const { return "T" + key; }
    // Page lists are compared by key, both in the expectations and wherever an equal list must
    // count as no change.
    friend bool operator==(const TestPage&, const TestPage&) = default;
};

// Keeps the given order: the first key is the bottom of the stack and the last one is the page on
// top.
std::vector<TestPage> pages_of(std::initializer_list<const char*> keys) {
    std::vector<TestPage> out;
    for (const char* k : keys) out.push_back(TestPage{k});
    return out;
}

// Turns a navigation command into a line of the log, so a title command with text "TA" and flag
// false reads "title=TA,false". Returns false for an update of another type and leaves `out`
// untouched.
bool read_nav_command(qev::AnyRef u, std::string& out) {
    namespace c = qev_spec::nav_command;
    const auto* command = u.get_if<qev_spec::NavCommand>();
    if (command == nullptr) return false;
    if (std::holds_alternative<c::Pop>(*command)) out = "pop";
    if (const auto* x = std::get_if<c::PageTitle>(command))
        out = fmt::format("title={},{}", x->text, x->flag);
    if (const auto* x = std::get_if<c::CanPop>(command)) out = fmt::format("can-pop={}", x->flag);
    // A command of a kind not listed above still counts as read, with `out` left as it was.
    return true;
}

class PageStackTest : public PieceTest {
  protected:
    PageStackTest() {
        update_readers.push_back(&read_nav_command);
        qev_core::nav::reset();
        qev_core::nav::set_nav_store(store);
    }
    // This body runs before the members are destroyed, so the router lets go of the store while
    // the fixture still holds it. The link is cleared too, since the restore test sets one that
    // would otherwise carry over into later tests.
    ~PageStackTest() override {
        qev_core::nav::set_nav_store(nullptr);
        qev_core::nav::set_launch_link(std::nullopt);
        qev_core::nav::reset();
    }

    // The builder writes "build=" lines into `sent`, the same vector that holds the toolkit
    // commands, which is what lets a test check a build against the title or pop around it.
    PageStack<TestPage> stack(std::optional<PageStack<TestPage>::BackHook> hook = std::nullopt) {
        auto stack = PageStack<TestPage>(pages, Piece(EmptyPiece{}))
                         .page_builder(PageStack<TestPage>::Builder([this](const TestPage& p) {
                             sent.push_back(Sent{"builder", "build=" + p.key});
                             return EmptyPiece{};
                         }));
        if (hook) stack = std::move(stack).back_hook(*hook);
        return stack;
    }
    NodeId build_stack(std::optional<PageStack<TestPage>::BackHook> hook = std::nullopt) {
        return build(stack(std::move(hook)));
    }
    // Returns the builds and navigation commands since the last call. It empties all of `sent`,
    // other kinds included, so each expectation covers just its own step.
    std::vector<std::string> log() {
        std::vector<std::string> out;
        for (const Sent& s : sent)
            if (s.kind == "builder" || s.kind == "qev.nav") out.push_back(s.what);
        sent.clear();
        return out;
    }
    // Plays a back event to its end. Draining delivers the event, which changes the page list, and
    // flushing then lets the effects answer that change. `native` says that the toolkit has
    // already removed the page itself.
    void back_event(NodeId nav, bool native) {
        post(nav, qev_core::tree::events::Popped{static_cast<uint8_t>(native ? 1 : 0)});
        qev_core::tree::drain_events();
        qev_reactive::flush_effects();
    }

    struct EmptyPiece {
        NodeId build(NodeId parent) && { return qev_pieces::detail::EmptyPage{}.build(parent); }
    };

    Signal<std::vector<TestPage>> pages = Signal<std::vector<TestPage>>::create({});
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
};

// A piece that runs a probe while it builds.
struct Probe {
    std::function<void()> run;
    NodeId build(NodeId parent) && {
        // Runs before the node is made, while the context of the page being built is still
        // current.
        run();
        return qev_pieces::detail::EmptyPage{}.build(parent);
    }
};

TEST_F(PageStackTest, FollowsTheListPoppingBeyondTheCommonPrefixFirst) {
    const NodeId nav = build_stack();
    EXPECT_EQ(kind_of(nav), "qev.nav");
    ASSERT_EQ(children_of(nav).size(), 1u);  // the root page
    pages.set(pages_of({"A", "B", "C"}));
    qev_reactive::flush_effects();
    // Each page is built and titled before the next one starts.
    EXPECT_EQ(log(), (std::vector<std::string>{"build=A", "title=TA,false", "build=B",
                                               "title=TB,false", "build=C", "title=TC,false"}));
    EXPECT_EQ(children_of(nav).size(), 4u);
    // From A, B, C to A, D the common prefix is one page, so 3 - 1 = 2 pops come first and then D
    // is built. The root page and two pages leave three children.
    pages.set(pages_of({"A", "D"}));
    qev_reactive::flush_effects();
    EXPECT_EQ(log(), (std::vector<std::string>{"pop", "pop", "build=D", "title=TD,false"}));
    EXPECT_EQ(children_of(nav).size(), 3u);
    pages.set(pages_of({"A", "D"}));  // an equal list changes nothing
    qev_reactive::flush_effects();
    EXPECT_TRUE(log().empty());
}

TEST_F(PageStackTest, BackEventsPopTheListAndANativePopSendsNoPop) {
    const NodeId nav = build_stack();
    pages.set(pages_of({"A", "B"}));
    qev_reactive::flush_effects();
    // Drops the lines from building A and B, so the next check sees the back event alone.
    log();
    back_event(nav, true);  // the toolkit popped B itself
    EXPECT_EQ(pages.get_untracked(), pages_of({"A"}));
    EXPECT_TRUE(log().empty());
    back_event(nav, false);  // the back action: the piece pops A
    EXPECT_TRUE(pages.get_untracked().empty());
    EXPECT_EQ(log(), (std::vector<std::string>{"pop"}));
    back_event(nav, false);  // nothing left: nothing happens
    EXPECT_TRUE(log().empty());
}

TEST_F(PageStackTest, ABackHookThatHandlesTheBackKeepsTheStackAndHoldsTheBackLock) {
    bool handle = true;
    int consulted = 0;
    // The hook holds `handle` and `consulted` by reference, so the test can change its answer
    // after the stack is built. Returning true means the hook dealt with the back itself.
    const NodeId nav = build_stack(PageStack<TestPage>::BackHook(
        [&](const PageStack<TestPage>::PopAction&) { return ++consulted, handle; }));
    pages.set(pages_of({"A"}));
    qev_reactive::flush_effects();
    EXPECT_EQ(log(), (std::vector<std::string>{"build=A", "title=TA,false", "can-pop=true"}));
    back_event(nav, false);
    EXPECT_EQ(consulted, 1);
    EXPECT_EQ(pages.get_untracked(), pages_of({"A"}));
    handle = false;
    back_event(nav, false);
    EXPECT_TRUE(pages.get_untracked().empty());
    // Covers both back events: the handled one sent no command, and the second popped A and then
    // released the lock because the stack became empty.
    EXPECT_EQ(log(), (std::vector<std::string>{"pop", "can-pop=false"}));
}

TEST_F(PageStackTest, TheNavigatorRoutesByKeysAndTheEmptyRouteEmptiesTheStack) {
    const NodeId nav = build_stack();
    pages.set(pages_of({"A", "B"}));
    qev_reactive::flush_effects();
    EXPECT_EQ(qev_core::nav::current_route(), "A/B");
    EXPECT_TRUE(qev_core::nav::nav_back());
    qev_reactive::flush_effects();
    EXPECT_EQ(pages.get_untracked(), pages_of({"A"}));
    // The list is empty straight after the call, with no flush in between.
    EXPECT_TRUE(qev_core::nav::try_navigate(""));
    EXPECT_TRUE(pages.get_untracked().empty());
    EXPECT_FALSE(qev_core::nav::try_navigate(""));   // nothing left to empty
    EXPECT_FALSE(qev_core::nav::try_navigate("C"));  // a lone segment is not a page of the stack
    // A route request from the toolkit goes to the router.
    pages.set(pages_of({"C"}));
    qev_reactive::flush_effects();
    post(nav, qev_core::tree::events::OpenRoute{""});
    qev_core::tree::drain_events();
    qev_reactive::flush_effects();
    EXPECT_TRUE(pages.get_untracked().empty());
    EXPECT_EQ(qev_core::nav::current_route(), "");
}

TEST_F(PageStackTest, AStackInAHiddenPageIsInactiveAndOutsidePagesAlwaysActive) {
    std::optional<qev_core::nav::Navigator> outer_seen;
    const auto inner_pages = Signal<std::vector<TestPage>>::create(pages_of({"X"}));
    bool shown = false;
    const NavContext hidden = new_nav_context(NodeId{1, 50});
    *hidden.flag->borrow_mut() = true;  // the inner stack gets its own node
    auto outer = stack();
    // Replaces the logging builder with one that stores the navigator seen from inside a page
    // build.
    outer = std::move(outer).page_builder(PageStack<TestPage>::Builder(
        [&](const TestPage&) { return Probe{[&] { outer_seen = current_navigator(); }}; }));
    build(std::move(outer));
    EXPECT_FALSE(current_navigator());  // outside page builds
    qev_reactive::with_owner(page, [&] {
        const NodeId in_page =
            NavPage::build(root, {"Page", 2}, qev_core::tree::NodeHandler([](auto&) {}));
        // `shown` is captured by reference and read again when a route is asked for. Setting it to
        // true below turns "A" into "A/X" without rebuilding either stack.
        with_nav_registry([&shown] { return shown; }, hidden, in_page,
                          Piece(PageStack<TestPage>(inner_pages, Piece(EmptyPiece{}))));
    });
    pages.set(pages_of({"A"}));
    qev_reactive::flush_effects();
    ASSERT_TRUE(outer_seen);
    EXPECT_EQ(outer_seen->depth, 0u);
    EXPECT_TRUE(outer_seen->is_active());
    EXPECT_EQ(qev_core::nav::current_route(), "A");
    shown = true;
    EXPECT_EQ(qev_core::nav::current_route(), "A/X");
}

TEST_F(PageStackTest, TheStackIsRestoredUnlessADeepLinkIsPendingAndSavedOnEachChange) {
    struct Case {
        std::optional<std::string> stored;
        bool deep_link;
        std::vector<TestPage> expected;
    } cases[] = {
        {"A/B", false, pages_of({"A", "B"})},
        {"A/bad", false, {}},  // one unknown segment restores nothing
        {std::nullopt, false, {}},
        {"A/B", true, {}},
    };
    for (const Case& c : cases) {
        const std::string name = c.stored.value_or("none") + (c.deep_link ? " with a link" : "");
        store->values.clear();
        store->writes.clear();
        if (c.stored) store->values["stack"] = *c.stored;
        qev_core::nav::set_launch_link(c.deep_link ? std::optional<std::string>("A")
                                                   : std::nullopt);
        // Clears what the previous case restored, so pages found after the build can only come
        // from the store.
        pages.set({});
        // Each case gets its own owner. The stacks share `pages`, so one left alive would react to
        // the next case's changes and add writes of its own.
        const OwnerKey owner = qev_reactive::create_child_owner_of(page);
        qev_reactive::with_owner(owner,
                                 [&] { std::move(stack()).persist_key("stack").build(root); });
        // Read without a flush, as restoring happens during the build.
        EXPECT_EQ(pages.get_untracked(), c.expected) << name;
        // The current stack is written at once, even when nothing was restored.
        const std::string route = c.expected.empty() ? "" : "A/B";
        EXPECT_EQ(store->writes, std::vector<std::string>{route}) << name;
        qev_reactive::dispose_owner(owner);
    }
    const OwnerKey owner = qev_reactive::create_child_owner_of(page);
    qev_core::nav::set_launch_link(std::nullopt);
    store->values["stack"] = "A/B";
    store->writes.clear();
    qev_reactive::with_owner(owner, [&] { std::move(stack()).persist_key("stack").build(root); });
    pages.set(pages_of({"A", "D"}));
    qev_reactive::flush_effects();
    pages.set(pages_of({"A", "D"}));  // an equal list saves nothing
    qev_reactive::flush_effects();
    // The first write comes from the build that restored "A/B", the second from the change to A,
    // D.
    EXPECT_EQ(store->writes, (std::vector<std::string>{"A/B", "A/D"}));
    qev_reactive::dispose_owner(owner);
}

TEST_F(PageStackTest, TheRootPagesToolbarItemsShowWithTheStackAndGoWithIt) {
    qev_test::reset_menus_and_toolbars();
    qev_pieces::install_toolbar_registrar();
    const OwnerKey owner = qev_reactive::create_child_owner_of(page);
    qev_reactive::with_owner(owner, [&] {
        std::move(stack())
            .toolbar(std::vector<ToolbarItem>{ToolbarItem::button("play", "Play").on_press([] {})})
            .build(root);
    });
    // A window without a toolbar entry gives an empty list instead of failing.
    auto shown = [this] {
        std::vector<std::string> ids;
        if (auto found = fake.toolbars.find("w1"); found != fake.toolbars.end())
            for (const auto& item : found->second) ids.push_back(item.id);
        return ids;
    };
    EXPECT_EQ(shown(), std::vector<std::string>{"play"});
    // The action's number is copied while the toolbar exists, so it can still be looked up after
    // the owner is disposed.
    const uint64_t play = fake.toolbars.at("w1").at(0).action;
    EXPECT_TRUE(qev_core::menu::has_action(play));
    qev_reactive::dispose_owner(owner);
    EXPECT_FALSE(qev_core::menu::has_action(play)) << "the registration goes with the stack";
    qev_test::reset_menus_and_toolbars();
}

}  // namespace
}  // namespace pieces_test
