// The per-thread core state: created on first use, torn down at thread exit.
#include "qev_core/tree/core_state.hpp"

#include "qev/panic.hpp"

namespace qev_core {
namespace {

enum class SlotState : uint8_t { NotCreated, Alive, TornDown };

struct Slot {
    SlotState state = SlotState::NotCreated;
    std::unique_ptr<CoreState> core;
    ~Slot() {
        state = SlotState::TornDown;
        core.reset();
    }
};

thread_local Slot slot;

}  // namespace

CoreState::CoreState() = default;

CoreState::~CoreState() {
    // The tree block, in its fixed order: the native tree with its widgets,
    // then the queued events, then the observers.
    tree.reset();
    event_queue.unguarded().clear();
    event_observers.unguarded().clear();
}

CoreState& core_state() {
    if (slot.state == SlotState::TornDown) {
        qev::panic("qev: the core state of this thread was already torn down");
    }
    if (!slot.core) {
        slot.core = std::make_unique<CoreState>();
        slot.state = SlotState::Alive;
    }
    return *slot.core;
}

namespace tree {
std::optional<AnimationSetting> current_animation() {
    return core_state().animation;
}
}  // namespace tree

void set_held_modifiers(std::optional<HeldModifiers> modifiers) {
    core_state().held_modifiers = modifiers;
}

std::optional<HeldModifiers> held_modifiers() {
    return core_state().held_modifiers;
}

}  // namespace qev_core
