// The runtime itself as a world of the program interpreter: every operation
// goes through the public entry points (memos through the module's own
// constructor, which no public operation offers).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "lib/runtime.hpp"
#include "program.hpp"
#include "qev_reactive/reactive.hpp"

namespace qev_reactive::model {

// Carries out the interpreter's operations on the current thread's runtime, translating small
// program indices into the keys and handles that the runtime works with. An index is the position
// at which an entry was pushed, so things must be created in the order in which the interpreter
// counts them. Entries stay in place after a disposal, which keeps later indices right and lets a
// program go on using a dead owner or readable. After the run, the source queries translate back,
// from the runtime's keys to readable indices.
class RuntimeWorld final : public World {
  public:
    // On the thread's runtime, which should be fresh (no scheduler, no
    // turn-end callbacks).
    RuntimeWorld() {
        // Pushed before anything else, because index 0 means the root to the interpreter.
        owners_.push_back(root_owner());
        // `log_line` is looked up at each call, so the function that the interpreter installs
        // after this constructor is the one used.
        set_flush_scheduler(qev::SharedFn<void()>([this] { log_line("flush requested"); }));
    }
    // The scheduler captures `this`, so it has to be replaced before the object goes away.
    ~RuntimeWorld() override { set_flush_scheduler({}); }

    uint32_t new_owner(std::optional<uint32_t> parent) override {
        owners_.push_back(parent ? create_child_owner_of(owners_[*parent]) : create_root_owner());
        return static_cast<uint32_t>(owners_.size() - 1);
    }
    void new_signal(uint32_t owner, int64_t initial) override {
        readables_.push_back(Signal<int64_t>::create_under(owners_[owner], initial));
    }
    void new_memo(uint32_t owner, std::function<int64_t()> compute) override {
        // `insert_memo` takes no owner argument; the owner is made current around the call
        // instead.
        const NodeKey key = with_owner(owners_[owner], [&] {
            return qev_reactive::detail::insert_memo(
                qev::SharedFn<qev::AnyValue()>([compute] { return qev::AnyValue::of(compute()); }),
                [](const qev::AnyValue& old_value, const qev::AnyValue& new_value) {
                    // A missing value or one of another type compares as different, so only two
                    // equal integers count as unchanged.
                    const int64_t* a = old_value.get_if<int64_t>();
                    const int64_t* b = new_value.get_if<int64_t>();
                    return a != nullptr && b != nullptr && *a == *b;
                });
        });
        // Wrapping the memo's key as a signal lets memos and signals share one index space and one
        // read path.
        readables_.push_back(Signal<int64_t>::from_key(key, CallSite::current()));
    }
    void new_effect(uint32_t owner, std::function<void()> body, uint8_t priority) override {
        // The key is known once the first run has begun (a nested effect's
        // creation returns before its creator's).
        const size_t id = effects_.size();
        // The slot is taken before the effect is created, so effects nested in its first run get
        // higher ids. The default key marks it as not yet known.
        effects_.emplace_back();
        auto run = [this, id, body = std::move(body)] {
            // Looked up by id at each run, since nested effects can grow the vector and move its
            // elements. It comes before the body, while the effect itself is the current observer.
            if (effects_[id].is_untracked_marker()) effects_[id] = *current_observer();
            body();
        };
        with_owner(owners_[owner],
                   [&] { create_effect(qev::SharedFn<void()>(std::move(run)), priority); });
    }
    std::optional<int64_t> read(uint32_t readable, bool through_copy) override {
        const Signal<int64_t> s = readables_[readable];
        if (through_copy) {
            // `get()` returns a plain value with no room for "gone", so a dead node is answered
            // here first.
            if (!qev_reactive::detail::node_is_alive(s.key())) return std::nullopt;
            return s.get();
        }
        return s.try_with([](const int64_t& v) { return v; });
    }
    std::optional<int64_t> read_untracked(uint32_t readable) override {
        return qev_reactive::untracked([&] { return read(readable, false); });
    }
    void write(uint32_t readable, int64_t value, bool if_changed) override {
        if (if_changed) {
            readables_[readable].set_if_changed(value);
        } else {
            readables_[readable].set(value);
        }
    }
    void flush() override { flush_effects(); }
    void batch(const std::function<void()>& inner) override { qev_reactive::batch(inner); }
    void untracked(const std::function<void()>& inner) override { qev_reactive::untracked(inner); }
    void dispose(uint32_t owner) override { dispose_owner(owners_[owner]); }
    void insert_context(uint32_t owner, int64_t value) override {
        Owner::insert_value(owners_[owner], value);
    }
    std::optional<int64_t> find_context(uint32_t owner) override {
        return Owner::find_value<int64_t>(owners_[owner]);
    }
    void on_owner_cleanup(uint32_t owner, std::function<void()> cleanup) override {
        on_cleanup(owners_[owner], std::move(cleanup));
    }
    bool on_node_cleanup(std::function<void()> cleanup) override {
        return on_observer_cleanup(std::move(cleanup));
    }
    void on_turn_end(std::function<void()> callback) override {
        qev_reactive::on_turn_end(qev::SharedFn<void()>(std::move(callback)));
    }
    bool owner_alive(uint32_t owner) override { return owner_is_alive(owners_[owner]); }
    std::optional<std::vector<uint32_t>> memo_sources(uint32_t readable) override {
        return sources_of(readables_[readable].key());
    }
    std::optional<std::vector<uint32_t>> effect_sources(uint32_t effect) override {
        return sources_of(effects_[effect]);
    }
    bool observer_alive() override {
        // With no observer, or inside an untracked scope, a read has nothing to subscribe, so both
        // count as alive.
        const std::optional<NodeKey> top = current_observer();
        return !top || top->is_untracked_marker() || qev_reactive::detail::node_is_alive(*top);
    }

  private:
    std::optional<std::vector<uint32_t>> sources_of(NodeKey key) {
        detail::Runtime& rt = detail::Runtime::current();
        const detail::Node* node = rt.find_node(key);
        if (node == nullptr) return std::nullopt;
        std::vector<uint32_t> out;
        for (NodeKey source : rt.source_keys(*node)) {
            // Linear search from key back to index. A source that is not among the readables
            // yields their count, such as 4 when there are 0 to 3, and so shows up in the log as
            // an index no readable has.
            uint32_t r = 0;
            while (r < readables_.size() && readables_[r].key() != source) ++r;
            out.push_back(r);
        }
        return out;
    }

    std::vector<OwnerKey> owners_;
    std::vector<NodeKey> effects_;
    std::vector<Signal<int64_t>> readables_;
};

}  // namespace qev_reactive::model
