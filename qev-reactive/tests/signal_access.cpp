// Reads and writes of signals and triggers: disposed handles, overlapping
// read and write, flush requests and noted write sites.
#include "support.hpp"

namespace qev_reactive {
namespace {

using testing::node_of;
using testing::on_fresh_runtime;
using testing::panic_text;

// Checks what signal and trigger handles do when they are read or written in awkward states, such
// as after disposal, through the wrong type or during another read. The test bodies run through
// on_fresh_runtime, so queued effects, noted write sites and the flush gate start fresh for each
// one. An effect runs once on creation, and a later write only queues it until flush_effects or
// the end of a batch. Checks on effect results therefore follow one of those. Silent writes are
// detected through changed_at, run counts and disposed_write_sites.
constexpr const char* write_during_read =
    "qev-reactive: wrote to a Signal while a with()/try_with() read of it is still in flight — "
    "the write would be lost. Finish the read closure first (copy the value out with get()) and "
    "write after it returns.";

// Takes the creation site, not the site of the failing read. Tests compare the whole text, so any
// change of wording has to be made here too.
std::string disposed_message(const CallSite& site) {
    return "qev-reactive: read of disposed Signal created at " + format_call_site(site) +
           " (use try_with in closures that can outlive their scope)";
}

TEST(SignalAccess, DisposedReadsFailWithCreationSiteAndTryWithYieldsNothing) {
    on_fresh_runtime([] {
        OwnerKey scope = create_child_owner();
        Signal<std::string> s = with_owner(scope, [] { return Signal<std::string>::create("x"); });
        // A plain value is copied out by `get` without a read borrow.
        Signal<int> number = with_owner(scope, [] { return Signal<int>::create(1); });
        dispose_owner(scope);
        std::string expected = disposed_message(s.created_at());
        // Guards the comparisons below: both sides are built from created_at, so an empty or wrong
        // site would otherwise still match.
        EXPECT_NE(expected.find("signal_access.cpp:"), std::string::npos);
        EXPECT_EQ(panic_text([&] { s.get(); }), expected);
        EXPECT_EQ(panic_text([&] { s.get_untracked(); }), expected);
        EXPECT_EQ(panic_text([&] { number.get(); }), disposed_message(number.created_at()));
        EXPECT_EQ(panic_text([&] { number.get_untracked(); }),
                  disposed_message(number.created_at()));
        EXPECT_EQ(panic_text([&] { s.with([](const std::string&) {}); }), expected);
        EXPECT_FALSE(s.try_with([](const std::string&) {}));
        // The body runs during creation, so the sources can be checked straight away without a
        // flush.
        NodeKey effect = create_effect(
            [=] { EXPECT_EQ(s.try_with([](const std::string& v) { return v; }), std::nullopt); });
        EXPECT_TRUE(testing::sources_of(effect).empty()) << "a disposed read subscribes nothing";
    });
}

TEST(SignalAccess, HandleOfAnotherTypeReadsAsDisposedAndWritesNothing) {
    on_fresh_runtime([] {
        auto text = Signal<std::string>::create("kept");
        int runs = 0;
        create_effect([=, &runs] {
            text.get();
            ++runs;
        });
        // The key is live and only the value type is wrong. Passing on the original creation site
        // lets the expected message be built from text.
        auto wrong = Signal<int>::from_key(text.key(), text.created_at());
        EXPECT_EQ(panic_text([&] { wrong.get(); }), disposed_message(text.created_at()));
        EXPECT_EQ(wrong.try_with([](int v) { return v; }), std::nullopt);
        // An unchanged value alone would not prove that nothing happened, since a write can stamp
        // the node and queue its effect. The stamp and the run count cover that.
        uint64_t stamp = node_of(text.key()).changed_at;
        wrong.set(7);
        wrong.try_set(7);
        flush_effects();
        EXPECT_EQ(text.get_untracked(), "kept");
        EXPECT_EQ(node_of(text.key()).changed_at, stamp);
        EXPECT_EQ(runs, 1);
        // The signal is still live, so a type mismatch must not be noted as a write to a disposed
        // one.
        EXPECT_TRUE(testing::runtime().disposed_write_sites.empty());
    });
}

TEST(SignalAccess, WriteDuringReadOfSameSignalIsRefused) {
    on_fresh_runtime([] {
        auto s = Signal<int>::create(1);
        auto other = Signal<int>::create(1);
        EXPECT_EQ(panic_text([&] { s.with([&](int) { s.set(2); }); }), write_during_read);
        // The lenient read does not soften a strict write inside it: the panic passes out through
        // try_with instead of becoming an empty result.
        EXPECT_EQ(panic_text([&] { s.try_with([&](int) { s.update([](int& v) { ++v; }); }); }),
                  write_during_read);
        // The refusal applies per signal, so writing another one during the read works: 1 + 10
        // gives 11.
        s.with([&](int v) { other.set(v + 10); });
        EXPECT_EQ(other.get(), 11);
        EXPECT_EQ(s.get(), 1) << "the refused writes changed nothing";
        // The lenient write drops its value instead.
        s.with([&](int) { s.try_set(3); });
        EXPECT_EQ(s.get(), 1);
        // Succeeds only if the earlier reads, including the two ended by a panic, no longer count
        // as in flight.
        s.try_set(4);
        EXPECT_EQ(s.get(), 4);
    });
}

// Repeated scalar writes to one signal take a short way; whatever happened
// to the signal or the node table between two writes is seen by the second.
// Each case writes, changes something, and writes again.
TEST(SignalAccess, RepeatedWritesReachTheirSignalAfterTheNodeTableGrows) {
    on_fresh_runtime([] {
        auto s = Signal<int64_t>::create(0);
        int64_t seen = -1;
        create_effect([&, s] { seen = s.get(); });
        s.set(1);
        // The table grows: records move.
        for (int i = 0; i < 300; ++i) Signal<int>::create(i);
        // The effect waits for the batch to close and then runs without flush_effects, so it sees
        // 3 and never the intermediate 2.
        batch([&] {
            s.set(2);
            s.set(3);
        });
        EXPECT_EQ(seen, 3);
    });
}

TEST(SignalAccess, RepeatedWritesAlternatingBetweenSignalsEachReachTheirOwn) {
    on_fresh_runtime([] {
        // Some of the signals are kept in the same place.
        std::vector<Signal<int64_t>> many;
        for (int i = 0; i < 9; ++i) many.push_back(Signal<int64_t>::create(0));
        batch([&] {
            for (int round = 1; round <= 3; ++round) {
                // The value encodes round and index, so signal 4 ends at 304. A write that landed
                // in another signal would show in the last digits.
                for (size_t i = 0; i < many.size(); ++i) many[i].set(round * 100 + int64_t(i));
            }
        });
        for (size_t i = 0; i < many.size(); ++i)
            EXPECT_EQ(many[i].get_untracked(), 300 + int64_t(i));
    });
}

TEST(SignalAccess, ARepeatedWriteThroughAHandleOfAnotherTypeWritesNothing) {
    on_fresh_runtime([] {
        auto s = Signal<int64_t>::create(0);
        int64_t seen = -1;
        create_effect([&, s] { seen = s.get(); });
        s.set(3);
        const uint64_t stamp = node_of(s.key()).changed_at;
        // Follows directly on a write to the same key, so a shortcut that compared keys but not
        // value types would be caught here.
        Signal<int32_t>::from_key(s.key(), s.created_at()).set(7);
        EXPECT_EQ(node_of(s.key()).changed_at, stamp);
        // The signal's own handle still writes.
        s.set(4);
        flush_effects();
        EXPECT_EQ(seen, 4);
    });
}

TEST(SignalAccess, ARepeatedWriteDuringAReadOfTheSignalIsRefused) {
    on_fresh_runtime([] {
        auto s = Signal<int64_t>::create(0);
        s.set(4);
        EXPECT_EQ(panic_text([&] { s.with([&](int64_t) { s.set(5); }); }), write_during_read);
        s.with([&](int64_t) { s.try_set(5); });
        EXPECT_EQ(s.get_untracked(), 4);
        // A read nested in another ends without letting writes through
        // while the outer one lasts; copies inside them see the value.
        s.with([&](int64_t outer) {
            s.with([&](int64_t inner) { EXPECT_EQ(inner, outer); });
            EXPECT_EQ(s.get(), 4);
            EXPECT_EQ(panic_text([&] { s.set(6); }), write_during_read);
        });
        s.set(7);
        EXPECT_EQ(s.get_untracked(), 7);
    });
}

// A disposed signal's slot taken by another of the same type: the old
// handle's writes are dropped and noted.
TEST(SignalAccess, RepeatedWritesOfADisposedSignalMissTheSignalInItsSlot) {
    on_fresh_runtime([] {
        OwnerKey scope = create_child_owner();
        auto gone = with_owner(scope, [] { return Signal<int64_t>::create(0); });
        // Makes the handle the last one written before its signal goes away, so the write after
        // disposal is a repeated one.
        gone.set(1);
        dispose_owner(scope);
        auto fresh = Signal<int64_t>::create(10);
        gone.set(2);
        EXPECT_EQ(fresh.get_untracked(), 10);
        // Only the second write through the old handle is noted; the first reached a live signal.
        EXPECT_EQ(testing::runtime().disposed_write_sites.size(), 1u);
    });
}

TEST(SignalAccess, ReadInsideOwnUpdateIsAProgrammingError) {
    on_fresh_runtime([] {
        auto s = Signal<int>::create(1);
        // Without a panic the text becomes empty, and the search below then fails the test.
        const std::string text =
            panic_text([&] { s.update([&](int& v) { v = s.get_untracked(); }); }).value_or("");
        EXPECT_NE(text.find("already mutably borrowed"), std::string::npos) << text;
        s.set(2);  // the marker was cleared
        EXPECT_EQ(s.get(), 2);
        // The update callable runs with the runtime free: other signals work.
        auto other = Signal<int>::create(0);
        // Reads and writes the other signal while s is being updated: 0 + 2 gives 2.
        s.update([&](int& v) { other.set(other.get_untracked() + v); });
        EXPECT_EQ(other.get(), 2);
    });
}

TEST(SignalAccess, SchedulerIsCalledOncePerFlushCycle) {
    on_fresh_runtime([] {
        int requests = 0;
        // The scheduler only counts requests and never flushes, so the test decides when a cycle
        // ends.
        set_flush_scheduler([&] { ++requests; });
        auto s = Signal<int>::create(1);
        NodeKey effect = create_effect([=] { s.get(); });
        s.set(1);
        uint64_t first = node_of(s.key()).changed_at;
        s.set(1);
        EXPECT_GT(node_of(s.key()).changed_at, first) << "an equal write stamps anew";
        // Two writes before a flush leave the effect queued once, not twice, and make one request.
        EXPECT_EQ(testing::runtime().pending_effects, std::vector<NodeKey>{effect});
        EXPECT_EQ(requests, 1);
        flush_effects();
        s.set(2);
        EXPECT_EQ(requests, 2) << "a flush re-arms the request";
        // Clears flush_scheduled, which the write of 2 had set; otherwise the check inside the
        // batch would see that leftover flag.
        flush_effects();
        batch([&] {
            s.set(3);
            // Closing the inner batch must not request a flush either, because the outer one is
            // still open.
            batch([&] { s.set(4); });
            EXPECT_FALSE(testing::runtime().gate.flush_scheduled);
        });
        EXPECT_EQ(requests, 2) << "writes inside a batch request nothing";
    });
}

// Writes to a signal that nothing reads: nothing runs between them, so the
// marks its first write left still hold; once the flush gate has opened
// again, however it opened, the next write asks for a flush.
TEST(SignalAccess, AWriteAsksForAFlushAgainOnceTheGateOpensWithNothingRun) {
    struct Case {
        const char* opening;
        void (*first_write_and_opening)(Signal<int> s);
    };
    const Case cases[] = {
        {"a flush",
         [](Signal<int> s) {
             s.set(1);
             flush_effects();
         }},
        {"the turn-end callbacks taken",
         [](Signal<int> s) {
             s.set(1);
             take_turn_end_callbacks();
         }},
        {"a reset after a failure",
         [](Signal<int> s) {
             s.set(1);
             reset_after_panic();
         }},
        {"a batch's end", [](Signal<int> s) { batch([&] { s.set(1); }); }},
    };
    for (const Case& c : cases) {
        on_fresh_runtime([&] {
            int requests = 0;
            set_flush_scheduler([&] { ++requests; });
            auto s = Signal<int>::create(0);
            c.first_write_and_opening(s);
            const int before = requests;
            s.set(2);
            EXPECT_EQ(requests, before + 1) << c.opening;
            EXPECT_EQ(s.get_untracked(), 2) << c.opening;
        });
    }
}

TEST(SignalAccess, WritesWithoutSchedulerQueueAndRequestNothingLater) {
    on_fresh_runtime([] {
        auto s = Signal<int>::create(1);
        int runs = 0;
        create_effect([=, &runs] {
            s.get();
            ++runs;
        });
        // Sets flush_scheduled although nobody is there to be told, so a scheduler installed
        // afterwards hears nothing until a flush clears the flag.
        s.set(2);
        int requests = 0;
        set_flush_scheduler([&] { ++requests; });
        s.set(3);
        EXPECT_EQ(requests, 0) << "the first write left flush_scheduled set";
        flush_effects();
        // One run at creation and one for the writes of 2 and 3 together.
        EXPECT_EQ(runs, 2);
    });
}

TEST(SignalAccess, DisposedWritesNoteEachSiteOnce) {
    on_fresh_runtime([] {
        OwnerKey scope = create_child_owner();
        auto s = with_owner(scope, [] { return Signal<int>::create(1); });
        auto t = with_owner(scope, [] { return Trigger::create(); });
        dispose_owner(scope);
        for (int i = 0; i < 2; ++i) s.set(i);  // one site, twice
        s.update([](int& v) { ++v; });         // a second site
        s.try_set(9);                          // the lenient write notes nothing
        t.notify();                            // a third site
        t.track();                             // ignored
        // Sites are counted, not writes: two sets from one line, an update and a notify are four
        // dropped calls but three entries.
        EXPECT_EQ(testing::runtime().disposed_write_sites.size(), 3u);
    });
}

TEST(SignalAccess, UpdateAndTriggerMarkWithoutAnyValueChange) {
    on_fresh_runtime([] {
        auto s = Signal<int>::create(1);
        Trigger t = Trigger::create();
        int runs = 0;
        create_effect([=, &runs] {
            s.get();
            t.track();
            ++runs;
        });
        // The callable leaves the value alone, yet the effect must run again: update marks the
        // signal without comparing.
        s.update([](int&) {});
        flush_effects();
        EXPECT_EQ(runs, 2);
        t.notify();
        flush_effects();
        EXPECT_EQ(runs, 3);
        // Unlike set, this compares first, so storing 1 over 1 queues nothing. The flush before it
        // left the flag clear, which makes the next check meaningful.
        s.set_if_changed(1);
        EXPECT_FALSE(testing::runtime().gate.flush_scheduled);
        flush_effects();
        EXPECT_EQ(runs, 3);
        s.set(1);
        flush_effects();
        EXPECT_EQ(runs, 4) << "set of the stored value re-runs dependants";
    });
}

TEST(SignalAccess, CellOutlivesDisposalDuringRead) {
    on_fresh_runtime([] {
        OwnerKey scope = create_child_owner();
        auto s = with_owner(scope, [] { return Signal<std::string>::create("still here"); });
        // The result is a std::string by value, copied from v after the disposal, so the cell has
        // to stay alive until the closure returns.
        std::string seen = s.with([&](const std::string& v) {
            dispose_owner(scope);
            return v;
        });
        EXPECT_EQ(seen, "still here");
        EXPECT_FALSE(s.try_with([](const std::string&) {}));
        // The same for a value that needs no destructor (its cell is not
        // buried but freed with the node, or with the read that holds it).
        OwnerKey other = create_child_owner();
        auto n = with_owner(other, [] { return Signal<int>::create(7); });
        // Taking the value by reference matters: a by-value parameter would be copied before the
        // disposal and would prove nothing about the cell.
        int read = n.with([&](const int& v) {
            dispose_owner(other);
            return v;
        });
        EXPECT_EQ(read, 7);
        EXPECT_FALSE(n.try_with([](int) {}));
    });
}

}  // namespace
}  // namespace qev_reactive
