// The guard every task handed to the main thread runs inside.
//
// A task that fails is contained at this boundary instead of leaving the main
// loop: the failure is logged at "qev_core", the reactive runtime's transient
// state is reset, and the caller goes on with its next task. The rest of the
// failed task's work is lost.
#pragma once

#include <functional>

namespace qev_core {

// Runs the task once and releases it, also when it fails.
void run_posted_task(std::move_only_function<void()> task) noexcept;

}  // namespace qev_core
