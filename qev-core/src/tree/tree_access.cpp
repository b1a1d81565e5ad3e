// Tree installation and the release step shared by the accessors.
#include "qev_core/tree/tree_access.hpp"

#include "tree/deferred_disposal.hpp"

namespace qev_core::tree {

void install_tree(std::unique_ptr<NativeTree> tree) {
    if (auto& reset = pump_services().reset_navigation) {
        const auto call = reset;
        call();  // on failure the new tree is destroyed with the argument
    }
    CoreState& state = core_state();
    std::unique_ptr<NativeTree> previous;
    {
        auto borrow = state.tree_borrow.borrow_mut(kTreeBorrowName);
        previous = std::exchange(state.tree, std::move(tree));
    }
    previous.reset();
}

bool tree_installed() {
    CoreState& state = core_state();
    auto borrow = state.tree_borrow.borrow(kTreeBorrowName);
    return state.tree != nullptr;
}

void request_redrain() {
    core_state().redrain = true;
}

namespace detail {
void after_release(CoreState& state) {
    dispose_deferred_owners();
    if (std::exchange(state.redrain, false)) drain_events();
}
}  // namespace detail

}  // namespace qev_core::tree
