// Random reactive programs, read from a byte string, and their interpreter.
//
// A program is a list of steps (create owners, signals, memos and effects,
// write, batch, flush, dispose, context values and cleanups); the bodies of
// memos and effects are lists of operations (tracked and untracked reads,
// writes, nested effects under a child owner, disposal, cleanups, batches).
// The interpreter runs one program against a world (the runtime itself, or
// the plain model) and keeps a log of what ran, in which order, with which
// values; two worlds agree when their logs are equal.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qev_reactive::model {

// The choices a program is made of, drawn from bytes (zeros past the end).
class Choices {
  public:
    Choices(const uint8_t* data, size_t size) noexcept : data_(data), size_(size) {}
    bool exhausted() const noexcept { return at_ >= size_; }
    uint32_t below(uint32_t count) noexcept {
        const uint8_t byte = at_ < size_ ? data_[at_] : 0;
        ++at_;
        return count == 0 ? 0 : byte % count;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

enum class Op : uint8_t {
    Read,            // tracked read of readable `a` (`b` 1 or 3: through a copy; 2 or 3:
                     // only while the sum plus the node's run count is odd, so that
                     // runs read in other orders)
    ReadUntracked,   // read of readable `a` with nothing subscribing
    Write,           // signal `a` := (the body's sum + k) mod 4
    WriteIfChanged,  // signal `a` := k, marking only on a change
    Nested,          // an effect of body `a` under a child owner of the body's owner,
                     // disposed before the next run
    Dispose,         // dispose owner `a`
    FindContext,     // log the context value seen from owner `a`
    Cleanup,         // a cleanup on the running node (writes signal `a` when `b`)
    Untracked,       // the inner operations in an untracked scope
    Batch,           // the inner operations in a batch
};

// One operation of a body (`Kind` is `Op`) or one step of a program
// (`StepKind`); what `a`, `b` and `k` mean is the kind's.
template <class Kind>
struct Instruction {
    Kind kind{};
    uint32_t a = 0;
    uint32_t b = 0;
    int64_t k = 0;
    std::vector<Instruction> inner;
};
using BodyOp = Instruction<Op>;

struct Body {
    std::vector<BodyOp> ops;
    int64_t k = 0;
};

enum class StepKind : uint8_t {
    NewOwner,   // `a`: parent owner; `b` 1: detached
    NewSignal,  // under owner `a`, initial value k
    NewMemo,    // under owner `a`, body `b`
    NewEffect,  // under owner `a`, body `b`, priority k
    Write,      // signal `a` := k
    WriteIfChanged,
    Batch,  // the inner steps in a batch
    Flush,
    Dispose,        // owner `a`
    InsertContext,  // owner `a`, value k
    FindContext,    // owner `a`
    OwnerCleanup,   // a cleanup on owner `a` (writes signal `b` when k is 1)
    ReadUntracked,  // readable `a`
};

using Step = Instruction<StepKind>;

// Readables are signals and memos in creation order; `signals` lists the
// readables that are signals. Owner references in a program count from 0 for
// the root, then the owners of `NewOwner` steps in order.
struct Program {
    std::vector<Body> bodies;
    std::vector<Step> steps;
    uint32_t readable_count = 0;
    std::vector<uint32_t> signals;
    uint32_t owner_count = 1;
    // Rounds in which the turn-end callback writes `turn_end_signal`
    // (none when there are no signals).
    uint32_t turn_end_writes = 0;
    uint32_t turn_end_signal = 0;
};

// Where a world's operations go. Readables, signals and owners are named by
// their index in the program; effects by the order of their creation.
class World {
  public:
    virtual ~World() = default;
    // Adds a line to the log (set by the interpreter).
    std::function<void(std::string)> log_line = [](std::string) {};

    // Owners are numbered by the world in creation order (0 is the root);
    // `parent` is one of them, detached owners have none.
    virtual uint32_t new_owner(std::optional<uint32_t> parent) = 0;
    virtual void new_signal(uint32_t owner, int64_t initial) = 0;
    virtual void new_memo(uint32_t owner, std::function<int64_t()> compute) = 0;
    // Effects are numbered in the order of their creation calls, from 0.
    virtual void new_effect(uint32_t owner, std::function<void()> body, uint8_t priority) = 0;
    virtual std::optional<int64_t> read(uint32_t readable, bool through_copy) = 0;
    virtual std::optional<int64_t> read_untracked(uint32_t readable) = 0;
    virtual void write(uint32_t readable, int64_t value, bool if_changed) = 0;
    virtual void flush() = 0;
    virtual void batch(const std::function<void()>& inner) = 0;
    virtual void untracked(const std::function<void()>& inner) = 0;
    virtual void dispose(uint32_t owner) = 0;
    virtual void insert_context(uint32_t owner, int64_t value) = 0;
    virtual std::optional<int64_t> find_context(uint32_t owner) = 0;
    virtual void on_owner_cleanup(uint32_t owner, std::function<void()> cleanup) = 0;
    // False when no live node is running (the cleanup is dropped).
    virtual bool on_node_cleanup(std::function<void()> cleanup) = 0;
    virtual void on_turn_end(std::function<void()> callback) = 0;
    virtual bool owner_alive(uint32_t owner) = 0;
    // False when the node on top of the observer stack was disposed (a
    // tracked read then is a programming error).
    virtual bool observer_alive() = 0;
    // What the live memo (a readable) or effect read in its last run, as
    // readable indices in reading order; nothing when it was disposed.
    virtual std::optional<std::vector<uint32_t>> memo_sources(uint32_t readable) = 0;
    virtual std::optional<std::vector<uint32_t>> effect_sources(uint32_t effect) = 0;
};

namespace generation {

constexpr uint32_t max_steps = 48;
constexpr uint32_t max_ops = 6;
constexpr uint32_t max_nesting = 2;

inline std::vector<BodyOp> read_ops(Choices& c, const Program& p, uint32_t readables, bool for_memo,
                                    uint32_t nesting) {
    std::vector<BodyOp> ops;
    const uint32_t count = 1 + c.below(max_ops);
    for (uint32_t i = 0; i < count && !c.exhausted(); ++i) {
        BodyOp op;
        // A memo only reads (memos run while the drain looks at its sources).
        // Writes are rarer than reads: an effect that writes what it read
        // runs up to the re-run cap.
        static constexpr Op weighted[] = {
            Op::Read,    Op::Read,           Op::Read,           Op::Read,    Op::ReadUntracked,
            Op::Read,    Op::ReadUntracked,  Op::Read,           Op::Read,    Op::Read,
            Op::Write,   Op::WriteIfChanged, Op::WriteIfChanged, Op::Nested,  Op::Nested,
            Op::Dispose, Op::FindContext,    Op::Cleanup,        Op::Cleanup, Op::Untracked,
            Op::Batch,   Op::Dispose,        Op::Read,           Op::Nested,
        };
        op.kind = for_memo ? (c.below(4) == 0 ? Op::ReadUntracked : Op::Read)
                           : weighted[c.below(std::size(weighted))];
        op.k = c.below(4);
        switch (op.kind) {
            case Op::Read:
            case Op::ReadUntracked:
                if (readables == 0) continue;
                // Half the reads go to the last few readables, so that a body
                // often reads one twice.
                op.a = c.below(2) == 0 ? c.below(readables)
                                       : readables - 1 - c.below(std::min(readables, 3u));
                op.b = c.below(4);
                break;
            case Op::Write:
            case Op::WriteIfChanged:
                if (p.signals.empty()) continue;
                op.a = p.signals[c.below(static_cast<uint32_t>(p.signals.size()))];
                break;
            case Op::Nested:
                if (nesting >= max_nesting) continue;
                op.a = static_cast<uint32_t>(p.bodies.size());  // filled in below
                break;
            case Op::Dispose:
            case Op::FindContext:
                op.a = c.below(p.owner_count);
                break;
            case Op::Cleanup:
                op.b = p.signals.empty() ? 0 : c.below(2);
                if (op.b != 0) op.a = p.signals[c.below(static_cast<uint32_t>(p.signals.size()))];
                break;
            case Op::Untracked:
            case Op::Batch:
                if (nesting >= max_nesting) continue;
                op.inner = read_ops(c, p, readables, false, nesting + 1);
                break;
        }
        ops.push_back(std::move(op));
    }
    return ops;
}

// Adds a body (and the bodies of its nested effects) to the program.
inline uint32_t read_body(Choices& c, Program& p, uint32_t readables, bool for_memo,
                          uint32_t nesting) {
    Body body;
    body.k = c.below(4);
    body.ops = read_ops(c, p, readables, for_memo, nesting);
    const uint32_t index = static_cast<uint32_t>(p.bodies.size());
    p.bodies.push_back(Body{});
    std::function<void(std::vector<BodyOp>&)> fill = [&](std::vector<BodyOp>& ops) {
        for (BodyOp& op : ops) {
            if (op.kind == Op::Nested) op.a = read_body(c, p, readables, false, nesting + 1);
            fill(op.inner);
        }
    };
    fill(body.ops);
    p.bodies[index] = std::move(body);
    return index;
}

inline Step read_step(Choices& c, Program& p, bool in_batch) {
    Step step;
    step.kind = static_cast<StepKind>(c.below(13));
    switch (step.kind) {
        case StepKind::NewOwner:
            step.a = c.below(p.owner_count);
            step.b = c.below(4) == 0 ? 1 : 0;
            p.owner_count += 1;
            break;
        case StepKind::NewSignal:
            step.a = c.below(p.owner_count);
            step.k = c.below(4);
            p.signals.push_back(p.readable_count++);
            break;
        case StepKind::NewMemo:
            step.a = c.below(p.owner_count);
            if (p.readable_count == 0) return read_step(c, p, in_batch);
            step.b = read_body(c, p, p.readable_count, true, 0);
            p.readable_count += 1;
            break;
        case StepKind::NewEffect:
            step.a = c.below(p.owner_count);
            step.b = read_body(c, p, p.readable_count, false, 0);
            step.k = c.below(3) == 0 ? 0 : 1;
            break;
        case StepKind::Write:
        case StepKind::WriteIfChanged:
            if (p.signals.empty()) return Step{StepKind::Flush};
            step.a = p.signals[c.below(static_cast<uint32_t>(p.signals.size()))];
            step.k = c.below(4);
            break;
        case StepKind::Batch:
            if (in_batch) return Step{StepKind::Flush};
            for (uint32_t n = 1 + c.below(4); n > 0 && !c.exhausted(); --n) {
                step.inner.push_back(read_step(c, p, true));
            }
            break;
        case StepKind::Flush:
            break;
        case StepKind::Dispose:
        case StepKind::FindContext:
            step.a = c.below(p.owner_count);
            break;
        case StepKind::InsertContext:
            step.a = c.below(p.owner_count);
            step.k = c.below(4);
            break;
        case StepKind::OwnerCleanup:
            step.a = c.below(p.owner_count);
            step.k = p.signals.empty() ? 0 : c.below(2);
            if (step.k != 0) step.b = p.signals[c.below(static_cast<uint32_t>(p.signals.size()))];
            break;
        case StepKind::ReadUntracked:
            if (p.readable_count == 0) return Step{StepKind::Flush};
            step.a = c.below(p.readable_count);
            break;
    }
    return step;
}

}  // namespace generation

inline Program read_program(Choices& c) {
    Program p;
    p.turn_end_writes = c.below(4) == 0 ? c.below(12) : 0;
    for (uint32_t i = 0; i < generation::max_steps && !c.exhausted(); ++i) {
        p.steps.push_back(generation::read_step(c, p, false));
    }
    if (p.signals.empty()) p.turn_end_writes = 0;
    if (p.turn_end_writes != 0) p.turn_end_signal = p.signals[c.below(p.signals.size())];
    return p;
}

// Runs a program on a world and keeps its log.
class Interpreter {
  public:
    Interpreter(const Program& program, World& world) : program_(program), world_(world) {
        world_.log_line = [this](std::string line) { note(std::move(line)); };
    }

    // Runs the program (with a flush at the end) and returns the log, closed
    // by the final values and which owners are alive.
    std::vector<std::string> run() {
        auto self = this;
        if (program_.turn_end_writes != 0) {
            world_.on_turn_end([self] {
                self->note("turn end");
                if (self->turn_end_runs_ < self->program_.turn_end_writes &&
                    self->program_.turn_end_signal < self->readables_) {
                    self->turn_end_runs_ += 1;
                    self->world_.write(self->program_.turn_end_signal,
                                       static_cast<int64_t>(self->turn_end_runs_ % 4), false);
                }
            });
        }
        owners_.push_back(0);
        for (const Step& step : program_.steps) run_step(step);
        world_.flush();
        for (uint32_t r = 0; r < readables_; ++r) {
            const std::optional<int64_t> value = world_.read_untracked(r);
            note("final r" + std::to_string(r) + " " + text(value));
        }
        auto sources_text = [](const std::optional<std::vector<uint32_t>>& sources) {
            if (!sources) return std::string(" gone");
            std::string out;
            for (uint32_t r : *sources) out += " r" + std::to_string(r);
            return out;
        };
        for (uint32_t r = 0; r < readables_; ++r) {
            note("final r" + std::to_string(r) + " reads" + sources_text(world_.memo_sources(r)));
        }
        for (uint32_t e = 0; e < effects_; ++e) {
            note("final e" + std::to_string(e) + " reads" + sources_text(world_.effect_sources(e)));
        }
        for (size_t o = 0; o < owners_.size(); ++o) {
            note("final o" + std::to_string(o) +
                 (world_.owner_alive(owners_[o]) ? " alive" : " gone"));
        }
        return std::move(log_);
    }

  private:
    static std::string text(std::optional<int64_t> value) {
        return value ? std::to_string(*value) : std::string("gone");
    }
    void note(std::string line) { log_.push_back(std::move(line)); }

    void run_step(const Step& s) {
        switch (s.kind) {
            case StepKind::NewOwner: {
                std::optional<uint32_t> parent;
                if (s.b == 0) parent = owners_[s.a];
                owners_.push_back(world_.new_owner(parent));
                break;
            }
            case StepKind::NewSignal:
                world_.new_signal(owners_[s.a], s.k);
                readables_ += 1;
                break;
            case StepKind::NewMemo: {
                const uint32_t memo = readables_++;
                const uint32_t body = s.b;
                world_.new_memo(owners_[s.a], [this, memo, body] { return run_memo(memo, body); });
                break;
            }
            case StepKind::NewEffect:
                new_effect(owners_[s.a], s.b, static_cast<uint8_t>(s.k));
                break;
            case StepKind::Write:
            case StepKind::WriteIfChanged:
                note("write r" + std::to_string(s.a) + " " + std::to_string(s.k));
                world_.write(s.a, s.k, s.kind == StepKind::WriteIfChanged);
                break;
            case StepKind::Batch:
                note("batch");
                world_.batch([&] {
                    for (const Step& inner : s.inner) run_step(inner);
                });
                note("batch end");
                break;
            case StepKind::Flush:
                note("flush");
                world_.flush();
                break;
            case StepKind::Dispose:
                note("dispose o" + std::to_string(s.a));
                world_.dispose(owners_[s.a]);
                break;
            case StepKind::InsertContext:
                world_.insert_context(owners_[s.a], s.k);
                break;
            case StepKind::FindContext:
                note("context o" + std::to_string(s.a) + " " +
                     text(world_.find_context(owners_[s.a])));
                break;
            case StepKind::OwnerCleanup: {
                const uint32_t id = cleanups_++;
                const bool writes = s.k != 0;
                const uint32_t target = s.b;
                world_.on_owner_cleanup(owners_[s.a], [this, id, writes, target] {
                    note("owner cleanup c" + std::to_string(id));
                    if (writes) world_.write(target, id % 4, false);
                });
                break;
            }
            case StepKind::ReadUntracked:
                note("peek r" + std::to_string(s.a) + " " + text(world_.read_untracked(s.a)));
                break;
        }
    }

    void new_effect(uint32_t owner, uint32_t body, uint8_t priority) {
        const uint32_t effect = effects_++;
        world_.new_effect(
            owner, [this, effect, body, owner] { run_effect(effect, body, owner); }, priority);
    }

    int64_t run_memo(uint32_t memo, uint32_t body) {
        const std::string name = "m" + std::to_string(memo);
        note(name + " compute");
        int64_t sum = program_.bodies[body].k;
        const uint32_t run = run_counts_[name]++;
        run_ops(name, program_.bodies[body].ops, sum, 0, run);
        note(name + " = " + std::to_string(sum % 8));
        return sum % 8;
    }

    void run_effect(uint32_t effect, uint32_t body, uint32_t owner) {
        const std::string name = "e" + std::to_string(effect);
        note(name + " run");
        // Past the budget bodies do nothing more, so that a program whose
        // effects keep waking each other ends soon.
        if (++runs_ > run_budget) return;
        int64_t sum = program_.bodies[body].k;
        const uint32_t run = run_counts_[name]++;
        run_ops(name, program_.bodies[body].ops, sum, owner, run);
    }

    void run_ops(const std::string& name, const std::vector<BodyOp>& ops, int64_t& sum,
                 uint32_t owner, uint32_t run) {
        for (const BodyOp& op : ops) {
            switch (op.kind) {
                case Op::Read:
                    if ((op.b & 2) != 0 && (sum + run) % 2 == 0) break;
                    if (!world_.observer_alive()) {
                        note(name + " read r" + std::to_string(op.a) + " skipped");
                        break;
                    }
                    [[fallthrough]];
                case Op::ReadUntracked: {
                    const std::optional<int64_t> value = op.kind == Op::Read
                                                             ? world_.read(op.a, (op.b & 1) != 0)
                                                             : world_.read_untracked(op.a);
                    note(name + (op.kind == Op::Read ? " read r" : " peek r") +
                         std::to_string(op.a) + " " + text(value));
                    sum += value.value_or(5);
                    break;
                }
                case Op::Write:
                case Op::WriteIfChanged: {
                    // A write that may not change the value writes a constant,
                    // so that effects that write what others read settle.
                    const int64_t value = op.kind == Op::Write ? (sum + op.k) % 4 : op.k;
                    note(name + " write r" + std::to_string(op.a) + " " + std::to_string(value));
                    world_.write(op.a, value, op.kind == Op::WriteIfChanged);
                    break;
                }
                case Op::Nested: {
                    const uint32_t child = world_.new_owner(owner);
                    const bool kept =
                        world_.on_node_cleanup([this, child] { world_.dispose(child); });
                    note(name + " nests" + (kept ? "" : " (left)"));
                    new_effect(child, op.a, 1);
                    break;
                }
                case Op::Dispose:
                    note(name + " dispose o" + std::to_string(op.a));
                    world_.dispose(owners_[op.a]);
                    break;
                case Op::FindContext:
                    note(name + " context o" + std::to_string(op.a) + " " +
                         text(world_.find_context(owners_[op.a])));
                    break;
                case Op::Cleanup: {
                    const uint32_t id = cleanups_++;
                    const bool writes = op.b != 0;
                    const uint32_t target = op.a;
                    const bool kept = world_.on_node_cleanup([this, id, writes, target] {
                        note("node cleanup c" + std::to_string(id));
                        if (writes) world_.write(target, id % 4, false);
                    });
                    note(name + " cleanup c" + std::to_string(id) + (kept ? "" : " dropped"));
                    break;
                }
                case Op::Untracked:
                    note(name + " untracked");
                    world_.untracked([&] { run_ops(name, op.inner, sum, owner, run); });
                    note(name + " untracked end");
                    break;
                case Op::Batch:
                    note(name + " batch");
                    world_.batch([&] { run_ops(name, op.inner, sum, owner, run); });
                    note(name + " batch end");
                    break;
            }
        }
    }

    const Program& program_;
    World& world_;
    std::vector<std::string> log_;
    // World owner ids of the program's owners (0: the root).
    std::vector<uint32_t> owners_;
    uint32_t readables_ = 0;
    uint32_t effects_ = 0;
    uint32_t cleanups_ = 0;
    uint32_t turn_end_runs_ = 0;
    static constexpr uint32_t run_budget = 3000;
    uint32_t runs_ = 0;
    // Runs of each memo and effect so far, by name.
    std::map<std::string, uint32_t> run_counts_;
};

inline std::vector<std::string> run_program(const Program& program, World& world) {
    return Interpreter(program, world).run();
}

// The first difference of two logs, with the lines before it; empty when
// they are equal.
inline std::string first_difference(const std::vector<std::string>& expected,
                                    const std::vector<std::string>& actual) {
    size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    if (at == expected.size() && at == actual.size()) return {};
    std::string out = "logs differ at line " + std::to_string(at) + "\n";
    for (size_t i = at > 8 ? at - 8 : 0; i < at; ++i) out += "    " + expected[i] + "\n";
    out += "  model:   " + (at < expected.size() ? expected[at] : std::string("(end)")) + "\n";
    out += "  runtime: " + (at < actual.size() ? actual[at] : std::string("(end)")) + "\n";
    return out;
}

}  // namespace qev_reactive::model
