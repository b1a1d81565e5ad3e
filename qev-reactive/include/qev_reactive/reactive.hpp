// The reactive runtime: per-thread signals, effects and owner scopes.
//
// Terms. A node is a signal (a typed value; a trigger is a signal of a
// counter), a memo or an effect, kept in the thread's runtime under a
// generational `NodeKey`. An owner is a scope under an `OwnerKey`; every node
// belongs to the owner current at its creation. The observer stack holds the
// node running now; reads subscribe it to what it reads.
//
// Invariants.
// 1. A stale key never resolves, also after its slot is reused.
// 2. A key is in A's sources exactly when A is in that node's subscribers.
// 3. An effect's `queued` mark is set exactly while its key waits to be
//    drained; marking never lowers a node's state (Clean < Check < Dirty).
// 4. No caller code (closures, bodies, cleanups, hooks, value destructors)
//    runs while the runtime is held; re-entering a held runtime is a
//    programming error.
//
// Where state moves. Writes (`Signal::set` and kin, `Trigger::notify`) stamp
// and mark; `flush_effects` drains the queue in (priority, depth, creation)
// order and runs the turn-end callbacks after each round; `batch` defers the
// drain to its outermost end; `dispose_owner` frees a subtree;
// `reset_after_panic` puts the transient state back after a contained failure.
#pragma once

#include "qev_reactive/effect.hpp"
#include "qev_reactive/hooks.hpp"
#include "qev_reactive/keys.hpp"
#include "qev_reactive/observer.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_reactive/posters.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_reactive/trigger.hpp"
#include "qev_reactive/watch.hpp"
