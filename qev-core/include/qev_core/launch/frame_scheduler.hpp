// The frame scheduler: the toolkit's hook that runs a callback once, a frame
// later, on the main thread. The toolkit run installs it during start-up,
// after the main and delayed posters and before WillLaunch is delivered; it
// stays until the thread ends. Main thread only.
#pragma once

#include <functional>

#include "qev/shared_fn.hpp"

namespace qev_core::frame {

using FrameTask = std::move_only_function<void()>;
// Takes the task over and arranges for it to run once, later, on the main thread.
using FrameHook = qev::SharedFn<void(FrameTask)>;

// Stores the hook, replacing any earlier one. The earlier hook is released
// without being called, after the scheduler's cell has been let go (its
// release may run code of its own). A call while the cell is borrowed is a
// programming error ("already borrowed").
void set_frame_scheduler(FrameHook hook);

// Hands the task to the installed hook and answers true; without a hook the
// task is released unrun and the answer is false. The hook runs outside the
// cell's borrow, so it may replace itself.
bool schedule_frame(FrameTask task);

}  // namespace qev_core::frame
