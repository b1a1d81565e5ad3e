// The pump's order: observer first, nested posts delivered before post_event
// returns, focus gains pulled ahead of losses, service kinds routed by kind,
// and effects flushed when the queue is empty.
#include "pump_fixture.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_test/log_capture.hpp"

namespace pump_test {
namespace {

TEST_F(PumpTest, FocusGainOfAnotherNodeOvertakesTheLoss) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, NodeEvent>> queue;
        std::vector<std::string> delivered;
        std::string focused_after;
    };
    // In the first case B's gain is pulled ahead of A's loss; focus is already on B when the loss
    // arrives, so the loss does not clear it. In the second the gain is A's own and keeps its
    // place, otherwise the late loss would leave nothing focused. In the third B's gain also jumps
    // C's click, while D's stays last in the queue and so ends up focused.
    const std::vector<Case> cases{
        {"moving from A to B",
         {{"A", events::Focus{false}}, {"B", events::Focus{true}}},
         {"B:focus+", "A:focus-"},
         "B"},
        {"A loses and regains",
         {{"A", events::Focus{false}}, {"A", events::Focus{true}}},
         {"A:focus-", "A:focus+"},
         "A"},
        {"only the first other gain is pulled",
         {{"A", events::Focus{false}},
          {"C", events::Clicked{}},
          {"B", events::Focus{true}},
          {"D", events::Focus{true}}},
         {"B:focus+", "A:focus-", "C:click", "D:focus+"},
         "D"},
    };
    std::map<std::string, NodeId> nodes;
    // The nodes and their recorders are shared by the cases; only the recorded lines and the
    // focused node are reset between them.
    for (const char* n : {"A", "B", "C", "D"}) {
        nodes[n] = leaf(n);
        record(nodes[n]);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        // Written directly, without an event, so that each case starts with A focused whatever the
        // last one left behind.
        core_state().focused_node = nodes["A"];
        // Pushing queues the whole sequence before anything is delivered. Posting would deliver
        // each event at once and leave no later gain to pull forward.
        for (const auto& [name, event] : c.queue) push_event(nodes[name].pack(), event);
        drain_events();
        EXPECT_EQ(seen, c.delivered);
        EXPECT_EQ(focused_node(), nodes[c.focused_after]);
    }
}

TEST_F(PumpTest, ALossOfAnUnfocusedNodeLeavesTheFocusedNode) {
    const NodeId a = leaf("A"), b = leaf("B");
    post_event(a.pack(), events::Focus{true});
    // B does not hold the focus, so its loss must not clear the record, which names A. Only the
    // loss of the node on record, two lines further down, sets it to none.
    post_event(b.pack(), events::Focus{false});
    EXPECT_EQ(focused_node(), a);
    post_event(a.pack(), events::Focus{false});
    EXPECT_TRUE(focused_node().is_none());
}

TEST_F(PumpTest, HandlersPostingSeeTheirEventHandledBeforePostReturns) {
    const NodeId a = leaf("A"), b = leaf("B");
    record(b);
    add_node_handler(a, [&](const NodeEvent&) {
        seen.push_back("A:before");
        // Runs a nested pump, so B's handler has finished before this call returns. That is why
        // "B:click" is expected between the two lines recorded here.
        post_event(b.pack(), events::Clicked{});
        seen.push_back("A:after");
    });
    set_event_observer([&](uint64_t target, const NodeEvent& e) {
        seen.push_back("observed " + names[target] + ":" + describe(e));
    });
    const uint64_t drains = drain_count();
    post_event(a.pack(), events::Clicked{});
    EXPECT_EQ(seen, (std::vector<std::string>{"observed A:click", "A:before", "observed B:click",
                                              "B:click", "A:after"}));
    // One run for the post to A and one for the post made inside A's handler.
    EXPECT_EQ(drain_count(), drains + 2) << "the nested run counts";
}

TEST_F(PumpTest, AnEventTheObserverPostsIsAheadOfTheObservedOne) {
    const NodeId a = leaf("A"), b = leaf("B");
    record(a);
    record(b);
    bool once = true;
    set_event_observer([&](uint64_t target, const NodeEvent&) {
        // The target is tested first, so B's own click, which the observer also sees, does not
        // touch the flag. The flag limits the observer to a single post.
        if (target == a.pack() && std::exchange(once, false))
            post_event(b.pack(), events::Clicked{});
    });
    post_event(a.pack(), events::Clicked{});
    // The observer is called before A's handler, and its post delivers B's click completely before
    // returning, so B is recorded first although A's event was posted first.
    EXPECT_EQ(seen, (std::vector<std::string>{"B:click", "A:click"}));
}

TEST_F(PumpTest, SeveralObserversWatchInTheOrderAddedAndOneCanLeaveDuringItsCall) {
    const NodeId a = leaf("A");
    record(a);
    // Declared ahead of the call because the observer captures it by reference to remove itself;
    // the key is assigned before any event is posted.
    uint64_t first = 0;
    first = add_event_observer([&](uint64_t, const NodeEvent&) {
        seen.push_back("first");
        // Leaves while the observers are being called for this event. The second one must still
        // get its turn in the same round.
        remove_event_observer(first);
    });
    const uint64_t second =
        add_event_observer([&](uint64_t, const NodeEvent&) { seen.push_back("second"); });
    post_event(a.pack(), events::Clicked{});
    post_event(a.pack(), events::Clicked{});
    // The first post reaches both observers and then the handler; the second finds only the
    // remaining observer.
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "A:click", "second", "A:click"}));

    seen.clear();
    remove_event_observer(second);
    remove_event_observer(second);  // a key already gone does nothing
    post_event(a.pack(), events::Clicked{});
    EXPECT_EQ(seen, (std::vector<std::string>{"A:click"}));
}

TEST_F(PumpTest, ServiceKindsGoToTheirServicesNeverToHandlers) {
    std::vector<std::string> services;
    // The functions set here refer to locals of this test, so the fixture's TearDown replaces the
    // whole record before another test can call them.
    PumpServices& s = pump_services();
    // The recorded number is the index of the response alternative; a chosen button gives 0, hence
    // "modal 4 0" for request 4.
    s.complete_modal = [&](uint64_t request, PresentResponse r) {
        services.push_back("modal " + std::to_string(request) + " " + std::to_string(r.index()));
    };
    // Either a description or an error code arrives. Recording the index shows which one it was: 0
    // for the description posted below.
    s.deliver_image_info = [&](uint64_t request, std::variant<events::ImageDesc, uint8_t> o) {
        services.push_back("info " + std::to_string(request) + " " + std::to_string(o.index()));
    };
    s.deliver_encoded = [&](uint64_t request, std::variant<std::vector<uint8_t>, uint8_t> o) {
        services.push_back("encoded " + std::to_string(request) + " " +
                           std::to_string(std::get<0>(o).size()));
    };
    // The result tells the pump whether the id was known. For 6 it is false, which produces the
    // warning checked at the end.
    s.run_menu_action = [&](uint64_t id) {
        services.push_back("menu " + std::to_string(id));
        return id == 5;
    };
    // Looks the handler up and returns it; the pump then makes the call. An empty optional means
    // that the item has no handler.
    s.toolbar_action =
        [&](uint64_t item) -> std::optional<qev::SharedFn<void(const ToolbarValue&)>> {
        if (item != 9) return std::nullopt;
        return qev::SharedFn<void(const ToolbarValue&)>([&](const ToolbarValue& v) {
            services.push_back("toolbar " + std::get<std::string>(v));
        });
    };
    s.deliver_lifecycle = [&](qev_core::lifecycle::LifecyclePhase phase) {
        services.push_back("phase " + std::to_string(static_cast<int>(phase)));
    };
    names[root.pack()] = "root";
    // The root is where these events are addressed, so a service kind that leaked to node handlers
    // would show up in the recorded lines.
    record(root);
    qev_test::LogCapture log;

    constexpr uint64_t all = NodeId::first_root_target;
    post_event(all, events::ModalResponse{ChosenButton{1}, 4});
    post_event(all, events::ImageInfo{7, events::ImageDesc{2, 3, 1, 0, true}});
    post_event(all, events::ImageEncoded{std::vector<uint8_t>{1, 2, 3}, 8});
    post_event(all, events::MenuAction{5});
    post_event(all, events::MenuAction{6});
    post_event(all, events::ToolbarAction{std::string("query"), 9});
    // Item 10 has no handler, so nothing is recorded. Had one been called, reading the bool as a
    // string would have thrown.
    post_event(all, events::ToolbarAction{true, 10});
    post_event(all, events::Lifecycle{2});
    post_event(all, events::Clicked{});
    EXPECT_EQ(services, (std::vector<std::string>{"modal 4 0", "info 7 0", "encoded 8 3", "menu 5",
                                                  "menu 6", "toolbar query", "phase 2"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"root:click"})) << "all ones names the first root";
    EXPECT_EQ(log.messages("qev_core::menu"),
              (std::vector<std::string>{
                  "menu action 6 has no handler — the build that registered it was disposed and "
                  "whatever is still wired to it (an app menu, a context menu, a nav-bar action) "
                  "was not updated. The native side needs the NEW id."}));
}

TEST_F(PumpTest, EveryRunReportsRoutesTwiceAndFlushesEffectsEvenWhenEmpty) {
    int reports = 0;
    pump_services().report_route_change = [&] { ++reports; };
    auto value = qev_reactive::Signal<int>::create(0);
    int runs = 0;
    // The effect runs once on creation, and reading the signal subscribes it. The count is
    // therefore already 1 before the signal is set.
    qev_reactive::create_effect([&] {
        value.get();
        ++runs;
    });
    value.set(1);  // no flush scheduler here: the effect waits for the pump
    EXPECT_EQ(runs, 1);
    // Nothing is queued, yet the run still flushes the waiting effect, raising the count to 2, and
    // reports the route twice.
    drain_events();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(reports, 2);

    const NodeId gone = leaf("G");
    record(gone);
    // The id stays usable as a value after the node is gone, so the post below must be dropped and
    // not reach the old handler.
    with_tree([&](NativeTree& t) { t.detach(gone); });
    post_event(gone.pack(), events::Clicked{});
    EXPECT_TRUE(seen.empty()) << "an event for a removed node is dropped";
}

TEST_F(PumpTest, EventsCompareByKindAndFieldsWithNaNNeverEqual) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(event_eq(events::Tap{1, 2}, events::Tap{1, 2}));
    EXPECT_FALSE(event_eq(events::Tap{1, 2}, events::Tap{1, 3}));
    // Fields are compared as doubles, and NaN is unequal to itself, so an event holding one does
    // not even equal an identical event.
    EXPECT_FALSE(event_eq(events::ValueChanging{nan}, events::ValueChanging{nan}));
    // Both carry the same bool; the differing kind alone makes them unequal.
    EXPECT_FALSE(event_eq(events::Toggled{true}, events::Focus{true}));
    EXPECT_TRUE(
        event_eq(events::Reserved46{std::nullopt, 3, 4}, events::Reserved46{std::nullopt, 3, 4}));
    // Fixes the position of some alternatives in the variant. The fallback names such as "kind2"
    // are built from that index, so inserting an alternative earlier would shift them.
    EXPECT_EQ(NodeEvent(events::Selected{-1}).index(), 6u);
    EXPECT_EQ(NodeEvent(events::Custom{"", "media:state", 1}).index(), 31u);
    EXPECT_EQ(NodeEvent(events::SelectionChanged{}).index(), 47u);
}

}  // namespace
}  // namespace pump_test
