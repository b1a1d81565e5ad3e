// Owner trees: disposal order and cleanups, surviving dependants, scoped
// owners and context values.
#include "support.hpp"

namespace qev_reactive {
namespace {

using testing::node_of;
using testing::on_fresh_runtime;

TEST(OwnerDisposal, SubtreeDepthFirstThenNodeThenOwnerCleanups) {
    on_fresh_runtime([] {
        std::vector<std::string> log;
        // The cleanups run long after this helper has returned, so each holds its own copy of
        // name, while log is captured by reference and outlives them.
        auto cleanup_as = [&](OwnerKey o, std::string name) {
            on_cleanup(o, [&log, name] { log.push_back(name); });
        };
        OwnerKey owner = create_child_owner();
        OwnerKey first = create_child_owner_of(owner);
        OwnerKey grandchild = create_child_owner_of(first);
        OwnerKey second = create_child_owner_of(owner);
        cleanup_as(owner, "owner");
        cleanup_as(first, "first child");
        cleanup_as(grandchild, "grandchild");
        cleanup_as(second, "second child");
        auto s = with_owner(owner, [&] {
            auto sig = Signal<int>::create(0);
            // Created under owner, so the effect is one of owner's nodes. Its cleanup is
            // registered by the run at creation and is called here by the disposal, not by a
            // re-run.
            create_effect([&, sig] {
                sig.get();
                on_observer_cleanup([&] { log.push_back("effect node"); });
            });
            return sig;
        });
        // Children go first, in creation order and each after its own subtree: grandchild, first
        // child, second child. Then come owner's nodes, and last the cleanups registered on owner
        // itself, which therefore run when its nodes are already gone.
        dispose_owner(owner);
        EXPECT_EQ(log, (std::vector<std::string>{"grandchild", "first child", "second child",
                                                 "effect node", "owner"}));
        for (OwnerKey o : {owner, first, grandchild, second}) EXPECT_FALSE(owner_is_alive(o));
        EXPECT_FALSE(s.try_with([](int) {}));
        log.clear();
        dispose_owner(owner);  // a dead key is ignored
        // Registering on a dead owner drops the callback. It is neither stored nor called at once,
        // so log stays empty.
        on_cleanup(owner, [&] { log.push_back("late"); });
        EXPECT_TRUE(log.empty());
    });
}

TEST(OwnerDisposal, ChildRemovalMovesTheLastChildIntoItsPlace) {
    on_fresh_runtime([] {
        std::vector<std::string> log;
        OwnerKey parent = create_child_owner();
        std::vector<OwnerKey> children;
        for (int i = 0; i < 5; ++i) {
            children.push_back(create_child_owner_of(parent));
            on_cleanup(children.back(), [&log, i] { log.push_back("c" + std::to_string(i)); });
        }
        dispose_owner(children[1]);  // c4 takes its place
        dispose_owner(children[4]);  // then c3 takes c4's
        // The child list starts as c0 c1 c2 c3 c4. Removing c1 gives c0 c4 c2 c3, and removing c4
        // gives c0 c3 c2, which is the order the parent then disposes them in. Disposal order
        // matches creation order just as long as no child was removed on its own.
        dispose_owner(parent);
        EXPECT_EQ(log, (std::vector<std::string>{"c1", "c4", "c0", "c3", "c2"}));
    });
}

TEST(OwnerDisposal, SignalDisposedBeforeOrAfterItsSubscribers) {
    enum class First { Signal, Effects, Together };
    for (First first : {First::Signal, First::Effects, First::Together}) {
        SCOPED_TRACE(static_cast<int>(first));
        on_fresh_runtime([first] {
            OwnerKey signal_scope = create_child_owner();
            // With Together both names stand for one owner, so the signal and its subscribers go
            // in a single disposal.
            OwnerKey effect_scope = first == First::Together ? signal_scope : create_child_owner();
            auto kept = Signal<int>::create(0);
            auto s = with_owner(signal_scope, [] { return Signal<int>::create(1); });
            int runs = 0;
            std::vector<NodeKey> effects;
            with_owner(effect_scope, [&] {
                for (int i = 0; i < 3; ++i) {
                    effects.push_back(create_effect([&, s, kept] {
                        // try_with copes with a dead signal, so the effects can run again after s
                        // is gone. In such a run no edge to s is made.
                        s.try_with([](int) {});
                        kept.get();
                        ++runs;
                    }));
                }
            });
            dispose_owner(first == First::Effects ? effect_scope : signal_scope);
            if (first == First::Signal) {
                for (NodeKey e : effects) {
                    EXPECT_EQ(testing::sources_of(e), std::vector<NodeKey>{kept.key()});
                }
                EXPECT_EQ(testing::subscribers_of(kept.key()), effects);
                kept.set(1);
                flush_effects();
                // Three runs at creation and three for the write to kept. The effects lost s but
                // kept their other source.
                EXPECT_EQ(runs, 6);
            }
            if (first == First::Effects) {
                EXPECT_TRUE(testing::subscribers_of(s.key()).empty());
                s.set(2);
                flush_effects();
                EXPECT_EQ(runs, 3);
            }
            // At least one of these two keys is already dead, and disposing it again is ignored.
            // After both calls the effects are gone in all three cases, so kept has no subscribers
            // left.
            dispose_owner(effect_scope);
            dispose_owner(signal_scope);
            EXPECT_TRUE(testing::subscribers_of(kept.key()).empty());
            kept.set(3);
            flush_effects();
            EXPECT_TRUE(testing::runtime().pending_effects.empty());
        });
    }
}

TEST(OwnerDisposal, ObserverCleanupRunsBeforeEachRerun) {
    on_fresh_runtime([] {
        auto s = Signal<int>::create(0);
        std::vector<std::string> log;
        create_effect([&, s] {
            // The cleanup captures this copy, so it logs the value of the run that registered it:
            // "clean 0" appears although s already holds 1. The cleanup of run 1 is still waiting
            // when the log is compared.
            int v = s.get();
            log.push_back("run " + std::to_string(v));
            EXPECT_TRUE(
                on_observer_cleanup([&log, v] { log.push_back("clean " + std::to_string(v)); }));
        });
        s.set(1);
        flush_effects();
        EXPECT_EQ(log, (std::vector<std::string>{"run 0", "clean 0", "run 1"}));
        EXPECT_FALSE(on_observer_cleanup([] { ADD_FAILURE() << "no observer: never called"; }));
        // The untracked marker sits on the observer stack but cannot own a cleanup, so the result
        // is false. current_observer does return the marker, which tells this case apart from an
        // empty stack.
        EXPECT_FALSE(untracked([] { return on_observer_cleanup([] {}); }));
        EXPECT_EQ(current_observer(), std::nullopt);
        untracked([] { EXPECT_TRUE(current_observer()->is_untracked_marker()); });
    });
}

TEST(OwnerDisposal, SurvivingEffectDropsDisposedSourceWithoutRerun) {
    on_fresh_runtime([] {
        OwnerKey scope = create_child_owner();
        auto doomed = with_owner(scope, [] { return Signal<int>::create(1); });
        auto kept = Signal<int>::create(2);
        int runs = 0;
        NodeKey effect = create_effect([&, doomed, kept] {
            doomed.try_with([](int) {});
            kept.get();
            ++runs;
        });
        // Disposing a source is not a write. The edge is removed from the effect's list, but
        // nothing is queued.
        dispose_owner(scope);
        EXPECT_EQ(testing::sources_of(effect), std::vector<NodeKey>{kept.key()});
        EXPECT_TRUE(testing::runtime().pending_effects.empty());
        EXPECT_EQ(runs, 1);
    });
}

TEST(OwnerDisposal, DisposedEffectStopsAndStaleQueuedKeyIsSkipped) {
    on_fresh_runtime([] {
        auto s = Signal<int>::create(0);
        OwnerKey scope = create_child_owner();
        int runs = 0;
        with_owner(scope, [&] {
            create_effect([&, s] {
                s.get();
                ++runs;
            });
        });
        s.set(1);  // queues the effect
        // The effect's key is still in the queue when the effect goes. The flush has to notice
        // that the key is dead and pass over it, so runs stays at the one run made at creation.
        dispose_owner(scope);
        flush_effects();
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(testing::subscribers_of(s.key()).empty());
    });
}

TEST(OwnerDisposal, ValueDestructorMayUseSignals) {
    struct WritesOnDrop {
        Signal<int> target;
        // This calls back into the runtime, so disposal must not hold its borrow while it drops
        // values. A panic raised here could not be caught outside either, because destructors are
        // noexcept by default.
        ~WritesOnDrop() { target.set(42); }
    };
    on_fresh_runtime([] {
        auto target = Signal<int>::create(0);
        OwnerKey scope = create_child_owner();
        with_owner(scope, [&] {
            Signal<std::shared_ptr<WritesOnDrop>>::create(
                std::make_shared<WritesOnDrop>(WritesOnDrop{target}));
            Owner::insert_value(scope, std::make_shared<WritesOnDrop>(WritesOnDrop{target}));
        });
        // The temporaries passed to make_shared above were destroyed at once and already wrote 42.
        // Resetting the target makes sure that the 42 read below comes from the disposal.
        target.set(0);
        dispose_owner(scope);
        EXPECT_EQ(target.get(), 42);
    });
}

// Dropping an owner's values leaves the owner working and its children's
// values in place; a dropped value's destructor may use the runtime.
TEST(OwnerDisposal, DroppedValuesGoWhileTheOwnerStays) {
    struct WritesOnDrop {
        Signal<int> target;
        ~WritesOnDrop() { target.set(target.get_untracked() + 1); }
    };
    on_fresh_runtime([] {
        auto target = Signal<int>::create(0);
        OwnerKey child = create_child_owner_of(root_owner());
        Owner::insert_value(root_owner(), std::make_shared<WritesOnDrop>(WritesOnDrop{target}));
        Owner::insert_value(root_owner(), std::string("root"));
        Owner::insert_value(child, 7);
        // The temporary used for the insertion has already added 1. From 0, a final value of 1
        // shows that the stored object was destroyed exactly once.
        target.set(0);
        Owner::drop_values(root_owner());
        EXPECT_EQ(target.get_untracked(), 1);
        EXPECT_EQ(Owner::find_value<std::string>(child), std::nullopt);
        EXPECT_EQ(Owner::find_value<int>(child), 7);
        Owner::insert_value(root_owner(), std::string("again"));
        EXPECT_EQ(Owner::find_value<std::string>(child), "again");
        Owner::drop_values(OwnerKey::null());  // ignored
    });
}

// An effect that disposes its own owner while it runs, at its creation or in
// a drain, finishes with its captures intact; its closure goes once the run
// has ended, and its destructor may use signals.
TEST(OwnerDisposal, EffectDisposingItsOwnerWhileItRunsFinishesItsBody) {
    struct NotesDrop {
        Signal<int> drops;
        ~NotesDrop() {
            // A moved-from object holds a default Signal, whose key has version 0, and must not
            // count as a drop. The body of the effect uses the same test to see whether its
            // capture is still intact.
            if (drops.key().version != 0) drops.set(drops.get_untracked() + 1);
        }
        NotesDrop(Signal<int> d) : drops(d) {}
        NotesDrop(NotesDrop&& other) noexcept : drops(std::exchange(other.drops, {})) {}
    };
    enum class When { AtCreation, InDrain };
    for (When when : {When::AtCreation, When::InDrain}) {
        SCOPED_TRACE(when == When::AtCreation ? "at creation" : "in a drain");
        on_fresh_runtime([when] {
            auto trigger = Signal<int>::create(0);
            auto drops = Signal<int>::create(0);
            // The run at creation reads 0 and the one in the drain reads 1, so this picks which of
            // them disposes the scope.
            const int dispose_at = when == When::AtCreation ? 0 : 1;
            OwnerKey scope = create_child_owner();
            // Shared with the closure, so the results can still be read here after the closure has
            // been destroyed.
            auto finished = std::make_shared<std::vector<int>>();
            with_owner(scope, [&] {
                create_effect([trigger, scope, dispose_at, finished,
                               note = std::make_shared<NotesDrop>(drops)] {
                    const int v = trigger.get();
                    // Disposes the effect that is running. The closure has to outlive this call:
                    // the line after it reads v, finished and note, and adds 10 if note still
                    // holds its signal, giving 10 for v = 0 and 11 for v = 1.
                    if (v == dispose_at) dispose_owner(scope);
                    // Captures read after the disposal.
                    finished->push_back(v + (note->drops.key().version != 0 ? 10 : 0));
                });
            });
            if (when == When::InDrain) {
                trigger.set(1);
                flush_effects();
            }
            EXPECT_FALSE(owner_is_alive(scope));
            EXPECT_EQ(*finished,
                      when == When::AtCreation ? std::vector<int>{10} : std::vector<int>({10, 11}));
            EXPECT_EQ(drops.get_untracked(), 1);
            EXPECT_TRUE(testing::subscribers_of(trigger.key()).empty());
        });
    }
}

// A small closure that needs no destructor is kept in its effect's record:
// its run still sees its captures when the run creates enough nodes to move
// the records, and when it disposes its own owner.
TEST(OwnerDisposal, EffectKeptByValueRunsOnIntactCapturesWhileRecordsMoveOrGo) {
    on_fresh_runtime([] {
        auto trigger = Signal<int>::create(0);
        OwnerKey scope = create_child_owner();
        std::vector<int> seen;
        // seen is captured as a plain pointer because the closure must need no destructor to be
        // kept by value. The static_assert below fails if a changed capture moves it to the other
        // way of storing, which this test is not about.
        auto body = [trigger, scope, seen = &seen] {
            const int v = trigger.get();
            // Created under the root owner, so these nodes are not part of scope and stay when it
            // is disposed.
            for (int i = 0; i < 5000; ++i) Signal<int>::create_under(root_owner(), i);
            if (v == 1) dispose_owner(scope);
            // The first run has v = 0 and a live scope, which gives 0 * 10 + 1 = 1. The second
            // disposes the scope and gives 1 * 10 + 0 = 10. Wrong captures would show up as other
            // numbers.
            seen->push_back(v * 10 + (owner_is_alive(scope) ? 1 : 0));
        };
        static_assert(detail::KeptByValue<decltype(body)>);
        with_owner(scope, [&] { create_effect(body); });
        trigger.set(1);
        flush_effects();
        EXPECT_EQ(seen, std::vector<int>({1, 10}));
        EXPECT_TRUE(testing::subscribers_of(trigger.key()).empty());
    });
}

TEST(OwnerDisposal, WithOwnerRestoresAlsoWhenTheCallableFails) {
    on_fresh_runtime([] {
        OwnerKey before = current_owner();
        OwnerKey scope = create_child_owner();
        EXPECT_THROW(with_owner(scope,
                                [&] {
                                    EXPECT_EQ(current_owner(), scope);
                                    throw qev::Panic("fails inside");
                                }),
                     qev::Panic);
        // The exception passes through with_owner, which has to put the previous owner back on
        // that path too. Otherwise nodes created later would end up under scope.
        EXPECT_EQ(current_owner(), before);
    });
}

TEST(OwnerDisposal, DepthsAndDetachedOwners) {
    on_fresh_runtime([] {
        OwnerKey child = create_child_owner();
        OwnerKey grandchild = create_child_owner_of(child);
        OwnerKey detached = create_root_owner();
        EXPECT_EQ(owner_depth(root_owner()), 0u);
        EXPECT_EQ(owner_depth(grandchild), 2u);
        EXPECT_EQ(owner_depth(detached), 0u);
        dispose_owner(child);
        // A dead parent is accepted. The new owner gets depth 1, not the 2 that a child of the
        // live owner would have had, and a signal created under the dead key below is usable with
        // depth 0.
        OwnerKey orphan = create_child_owner_of(child);
        EXPECT_EQ(owner_depth(orphan), 1u);
        EXPECT_TRUE(owner_is_alive(detached));
        NodeKey under_dead = with_owner(child, [] { return Signal<int>::create(1).key(); });
        EXPECT_EQ(node_of(under_dead).depth(), 0u);
        EXPECT_FALSE(OwnerKey::null() == root_owner());
        EXPECT_FALSE(owner_is_alive(OwnerKey::null()));
    });
}

TEST(OwnerDisposal, ContextValuesShadowAndEndTheWalk) {
    on_fresh_runtime([] {
        OwnerKey a = create_child_owner();
        OwnerKey b = create_child_owner_of(a);
        OwnerKey c = create_child_owner_of(b);
        OwnerKey sibling = create_child_owner_of(a);
        Owner::insert_value(root_owner(), std::string("root"));
        Owner::insert_value(b, std::string("b"));
        // Values are looked up by type, so this int sits beside the string on b and does not
        // replace it. From c both are found on b; sibling hangs off a, so b is not on its way up
        // and it sees the root's string and no int.
        Owner::insert_value(b, 7);
        struct Case {
            OwnerKey from;
            std::optional<std::string> text;
        };
        for (Case k : {Case{root_owner(), "root"}, Case{a, "root"}, Case{b, "b"}, Case{c, "b"},
                       Case{sibling, "root"}}) {
            EXPECT_EQ(Owner::find_value<std::string>(k.from), k.text);
        }
        EXPECT_EQ(Owner::find_value<int>(c), 7);
        EXPECT_EQ(Owner::find_value<int>(sibling), std::nullopt);
        EXPECT_EQ(Owner::find_value<double>(c), std::nullopt);
        Owner::insert_value(b, std::string("b2"));  // replaces
        EXPECT_EQ(Owner::find_value<std::string>(c), "b2");
        // Takes c with it, as c is below b. A lookup from c then ends at once and does not go on
        // to the root, which still holds a string.
        dispose_owner(b);
        EXPECT_EQ(Owner::find_value<std::string>(c), std::nullopt) << "a dead owner ends the walk";
        Owner::insert_value(b, 1);  // dropped
        // The double is wrapped and has to be looked up as std::shared_ptr<double>. It can be
        // found while the callable runs and is gone from the current owner's view afterwards.
        int found = scoped(2.5, [] {
            return Owner::find_value<std::shared_ptr<double>>(current_owner()) ? 1 : 0;
        });
        EXPECT_EQ(found, 1);
        EXPECT_EQ(Owner::find_value<std::shared_ptr<double>>(current_owner()), std::nullopt);
    });
}

TEST(OwnerDisposal, CurrentWindowScopeRestoresTheSlot) {
    on_fresh_runtime([] {
        uint64_t slot = 5;
        // The runtime reaches the slot through this pair of a getter and a setter. The 5 must be
        // read before 9 is written, and be written back while the exception unwinds.
        set_current_window_slot({[&] { return slot; }, [&](uint64_t v) { slot = v; }});
        EXPECT_THROW(with_current_window(9,
                                         [&] {
                                             EXPECT_EQ(slot, 9u);
                                             throw qev::Panic("build failed");
                                         }),
                     qev::Panic);
        EXPECT_EQ(slot, 5u);
    });
}

}  // namespace
}  // namespace qev_reactive
