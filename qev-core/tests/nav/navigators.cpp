// Route requests reach the right navigators in the right order, queued
// segments wait for navigators built later, and the observer hears changes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qev_core/hooks/window_root.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_test/fake_toolkit.hpp"
#include "qev_test/log_capture.hpp"

namespace nav = qev_core::nav;

namespace {

// A stack of pages behind a navigator; every call is logged as "name:call".
struct FakeStack {
    // Answered by the navigator's name callback and put before each log entry, so a stack with an
    // empty name logs ":open(library)".
    std::string name;
    // The segments above the root, outermost first. An empty vector means the stack is at its
    // root.
    std::vector<std::string> pages;
    bool active = true;
    bool accepts = true;
    // Not owned. The fixture's stack() points it at the fixture's log, and it must be set before
    // open or accept runs, since both write through it.
    std::vector<std::string>* log = nullptr;
    // Run when `open` takes a segment (a page being built).
    std::function<void(const std::string&)> on_open;
    // Asked when `accepts` holds: whether this segment is taken.
    std::function<bool(const std::string&)> on_accept;

    // The callbacks capture this, not a copy, so the stack must stay at its address while they can
    // be called. In return, a test can change pages, active or accepts after registering and the
    // navigator follows.
    nav::Navigator navigator(uint64_t depth = 0) {
        nav::Navigator n;
        n.open = [this](const std::string& segment) {
            log->push_back(name + ":open(" + segment + ")");
            if (segment.empty()) {
                // Read before the clear, because the answer tells whether there was a page to
                // leave. A stack already at its root answers false, which is how a request for the
                // root fails once no stack has pages.
                const bool popped = !pages.empty();
                pages.clear();
                return popped;
            }
            // Opening replaces the whole stack, while accept pushes on top of it. The page is in
            // place before on_open runs, so navigators registered from there already find their
            // parent's segment in the route.
            pages = {segment};
            if (on_open) on_open(segment);
            return true;
        };
        n.pop = [this] {
            if (pages.empty()) return false;
            pages.pop_back();
            return true;
        };
        n.name = [this] { return name; };
        n.accept = [this](const std::string& segment) {
            // Logged before the decision, so refused offers show up in the expected logs too.
            log->push_back(name + ":accept(" + segment + ")");
            if (!accepts || (on_accept && !on_accept(segment))) return false;
            pages.push_back(segment);
            return true;
        };
        n.route = [this] { return pages; };
        n.is_active = [this] { return active; };
        // Larger numbers lie deeper; 0 is the outermost level.
        n.depth = depth;
        return n;
    }
};

// Gives each test stacks that share one log. Navigators, queued segments and the observer live
// outside the fixture, so TearDown clears them to keep one test from reaching into the next.
class Navigators : public ::testing::Test {
  protected:
    void TearDown() override {
        nav::reset();
        nav::set_route_observer(std::nullopt);
    }
    // Returns the stack without a navigator. A test calls navigator() on its own named variable,
    // so the captured address is the final one.
    FakeStack stack(std::string name) {
        FakeStack s;
        s.name = std::move(name);
        s.log = &log;
        return s;
    }
    std::vector<std::string> log;
};

// Traces "library/tag-jazz/x". The unnamed stack opens "library" and the other two segments are
// queued. While that page is being built, the refusing navigator registers, is offered "tag-jazz"
// and turns it down; then inner registers and takes both.
TEST_F(Navigators, ANestedRouteWhoseFirstSegmentNamesNoNavigatorWaitsForOneBuiltLater) {
    FakeStack split = stack("");
    FakeStack refusing = stack("refusing");
    refusing.accepts = false;
    FakeStack inner = stack("inner");
    split.on_open = [&](const std::string&) {
        // The section's page is being built: its navigators register now.
        nav::register_navigator(refusing.navigator(1));
        // A refusal must leave the queue whole and in order, or inner would miss "tag-jazz".
        EXPECT_EQ(nav::pending_segments(), (std::vector<std::string>{"tag-jazz", "x"}));
        nav::register_navigator(inner.navigator(1));
    };
    nav::register_navigator(split.navigator());

    EXPECT_TRUE(nav::try_navigate("library/tag-jazz/x"));
    EXPECT_EQ(nav::pending_segments(), std::vector<std::string>{});
    EXPECT_EQ(log, (std::vector<std::string>{":open(library)", "refusing:accept(tag-jazz)",
                                             "inner:accept(tag-jazz)", "inner:accept(x)"}));
    // The route joins the pages by depth: "library" from level 0, then "tag-jazz" and "x" from
    // inner. The refusing stack has no pages and adds nothing.
    EXPECT_EQ(nav::current_route(), "library/tag-jazz/x");
}

TEST_F(Navigators, ANamedNavigatorsInnerPagesGoBackInnermostFirstThenTakeTheRest) {
    FakeStack outer = stack("browse");
    FakeStack middle = stack("middle");
    FakeStack innermost = stack("innermost");
    middle.pages = {"old"};
    middle.accepts = false;
    nav::register_navigator(outer.navigator(0));
    // Registered before the shallower middle, so the order in the log can only come from depth,
    // not from registration.
    nav::register_navigator(innermost.navigator(2));
    nav::register_navigator(middle.navigator(1));

    // "browse" names the outer navigator, so it is used up without an open call. The levels below
    // go back to their roots, depth 2 before depth 1, and the rest is then offered from the
    // outside in: middle refuses "a", innermost takes "a" and then "b".
    EXPECT_TRUE(nav::try_navigate("browse/a/b"));
    EXPECT_EQ(log,
              (std::vector<std::string>{"innermost:open()", "middle:open()", "middle:accept(a)",
                                        "innermost:accept(a)", "innermost:accept(b)"}));
    EXPECT_EQ(nav::current_route(), "a/b");
}

// A navigation started from inside an accept callback must not disturb the one being carried out.
// If the second request ran at once, it would replace the queue that still holds "q".
TEST_F(Navigators, ARequestMadeWhileASegmentIsAcceptedRunsAfterTheCurrentOne) {
    FakeStack outer = stack("browse");
    FakeStack inner = stack("inner");
    bool navigated = false;
    bool nested_answer = false;
    // Taking "p" starts a navigation of its own, whose segments wait for a
    // navigator built later.
    inner.on_accept = [&](const std::string& segment) {
        // The exchange sets the flag as it reads it, so only the first "p" starts the second
        // navigation.
        if (segment == "p" && !std::exchange(navigated, true))
            nested_answer = nav::try_navigate("browse/m/n");
        return segment != "m" && segment != "n";
    };
    nav::register_navigator(outer.navigator(0));
    nav::register_navigator(inner.navigator(1));

    EXPECT_TRUE(nav::try_navigate("browse/p/q"));
    // The inner call answers true although its segments have not been offered yet: it is a promise
    // to run the request, not its outcome.
    EXPECT_TRUE(nested_answer);
    EXPECT_EQ(log, (std::vector<std::string>{"inner:open()", "inner:accept(p)", "inner:accept(q)",
                                             "inner:open()", "inner:accept(m)"}));
    EXPECT_EQ(nav::pending_segments(), (std::vector<std::string>{"m", "n"}))
        << "the later request keeps all of its queue";

    // The same holds for the queue offered to a navigator as it registers.
    log.clear();
    FakeStack late = stack("late");
    late.on_accept = [&](const std::string& segment) {
        // Asked for while "n" is still queued, so "browse/x/y" has to wait until late has taken
        // "n" as well.
        if (segment == "m") nav::try_navigate("browse/x/y");
        return true;
    };
    // Registering offers the waiting "m" and "n" to late. The request made meanwhile then sends
    // late and inner back to their roots, and "x" goes to inner first because depth 1 comes before
    // depth 2.
    nav::register_navigator(late.navigator(2));
    EXPECT_EQ(log,
              (std::vector<std::string>{"late:accept(m)", "late:accept(n)", "late:open()",
                                        "inner:open()", "inner:accept(x)", "inner:accept(y)"}));
    EXPECT_EQ(nav::pending_segments(), std::vector<std::string>{});
}

TEST_F(Navigators, SingleSegmentsGoDeepestFirstAndBackPopsTheDeepest) {
    FakeStack outer = stack("outer");
    FakeStack inner = stack("inner");
    outer.pages = {"o"};
    inner.pages = {"i"};
    nav::register_navigator(outer.navigator(0));
    nav::register_navigator(inner.navigator(1));

    // Empty text asks for the root. The deepest stack with pages answers it, so inner is cleared
    // and outer keeps "o".
    EXPECT_TRUE(nav::try_navigate(""));
    EXPECT_EQ(inner.pages, std::vector<std::string>{});
    EXPECT_EQ(outer.pages, std::vector<std::string>{"o"});
    // Inner is at its root by now, so its pop answers false and outer loses "o". The second call
    // finds nothing to pop anywhere.
    EXPECT_TRUE(nav::nav_back());
    EXPECT_FALSE(nav::nav_back());
    EXPECT_FALSE(nav::try_navigate(""));  // every stack at its root
    EXPECT_EQ(nav::current_route(), "");
    inner.active = outer.active = false;
    EXPECT_EQ(nav::current_route(), "") << "registered but none active";
    nav::reset();
    // No registered navigator gives nullopt, while navigators at their root or inactive give an
    // empty route. Callers can tell the two apart.
    EXPECT_EQ(nav::current_route(), std::nullopt);
}

TEST_F(Navigators, UnmatchedRoutesWarnAndTheCurrentRouteIsNotRequestedAgain) {
    qev_test::LogCapture capture;
    nav::navigate("x");
    EXPECT_EQ(capture.messages("qev_core::nav"),
              std::vector<std::string>{"requested route x did not match"});

    FakeStack s = stack("s");
    s.pages = {"a"};
    nav::register_navigator(s.navigator());
    // The stack already shows "a", so navigate returns without calling open. The request for "b"
    // differs and goes through.
    nav::navigate("a");
    EXPECT_EQ(log, std::vector<std::string>{});
    nav::navigate("b");
    EXPECT_EQ(log, std::vector<std::string>{"s:open(b)"});
    // Still the one warning from "x": neither the skipped request nor the matched one adds
    // another.
    EXPECT_EQ(capture.messages("qev_core::nav").size(), 1u);
}

TEST_F(Navigators, TheObserverHearsOnlyChangesAfterItIsInstalled) {
    FakeStack s = stack("s");
    s.pages = {"start"};
    nav::register_navigator(s.navigator());
    std::vector<std::string> heard;
    // Installing takes the current route, "start", as the one last heard, so the observer is not
    // called for it.
    nav::set_route_observer([&](const std::string& route, const std::optional<std::string>& label) {
        heard.push_back(route + (label ? "|" + *label : ""));
    });
    nav::report_route_change();  // unchanged: "start"
    nav::try_navigate("b");
    // Reports a route the stack does not hold. The stack still has "b", so the next nav_back
    // empties it and the observer hears "".
    nav::report_route("search", std::string("Search"));
    nav::nav_back();
    nav::nav_back();  // nothing to pop, route unchanged
    EXPECT_EQ(heard, (std::vector<std::string>{"b", "search|Search", ""}));
}

TEST_F(Navigators, IdsRestartAfterAResetAndUnknownIdsAreIgnored) {
    FakeStack a = stack("a"), b = stack("b");
    EXPECT_EQ(nav::register_navigator(a.navigator()), 1u);
    EXPECT_EQ(nav::register_navigator(b.navigator()), 2u);
    nav::unregister_navigator(7);
    EXPECT_TRUE(nav::try_navigate("a/x"));
    // With a gone, no name matches "a", so b opens it as an ordinary segment and "x" stays queued.
    nav::unregister_navigator(1);
    EXPECT_TRUE(nav::try_navigate("a/x")) << "no navigator is named a: b opens it";
    EXPECT_EQ(b.pages, std::vector<std::string>{"a"});
    EXPECT_EQ(nav::pending_segments(), std::vector<std::string>{"x"});
    // Numbering starts over, so an id kept from before a reset can name a different navigator
    // afterwards.
    nav::reset();
    EXPECT_EQ(nav::register_navigator(a.navigator()), 1u);
}

TEST_F(Navigators, TheFirstRootsRouteRequestsNavigate) {
    qev_test::FakeToolkit::install_tree();
    // The slots and the root handler must be in place before the event is posted. The warning then
    // proves that the route travelled from the event through the handler to navigate.
    nav::install_pump_slots();
    qev_core::tree::register_root_handler([](const std::string& route) { nav::navigate(route); });
    qev_test::LogCapture capture;
    qev_core::tree::post_event(qev_core::NodeId::first_root_target,
                               qev_core::tree::events::OpenRoute{"nowhere"});
    EXPECT_EQ(capture.messages("qev_core::nav"),
              std::vector<std::string>{"requested route nowhere did not match"});
    // TearDown resets only the navigation state, so the tree and the pump's services are put back
    // here.
    qev_core::tree::install_tree(nullptr);
    qev_core::tree::pump_services() = qev_core::tree::PumpServices{};
}
}  // namespace
