// The per-thread frame scheduler cell.
#include "qev_core/launch/frame_scheduler.hpp"

#include <utility>

#include "qev/borrow_cell.hpp"
#include "qev/panic.hpp"

namespace qev_core::frame {
namespace {

struct FrameCell {
    qev::BorrowFlag borrow;
    FrameHook hook;
};

// Each thread has its own cell, so a hook installed on one thread is not seen by schedule_frame on
// another.
FrameCell& frame_cell() {
    thread_local FrameCell cell;
    return cell;
}

}  // namespace

void set_frame_scheduler(FrameHook hook) {
    FrameCell& cell = frame_cell();
    if (cell.borrow.is_borrowed()) qev::panic("already borrowed");
    // Declared outside the block so that the replaced hook is destroyed after the borrow ends; its
    // captures may run code that comes back to this cell.
    FrameHook earlier;
    {
        auto exclusive = cell.borrow.borrow_mut("the frame scheduler");
        earlier = std::exchange(cell.hook, std::move(hook));
    }
}

// False means no hook is installed and the task was discarded without running.
bool schedule_frame(FrameTask task) {
    FrameCell& cell = frame_cell();
    FrameHook hook;
    {
        auto shared = cell.borrow.borrow("the frame scheduler");
        // Copied so that the hook runs without a borrow and can itself install another scheduler.
        hook = cell.hook;
    }
    if (!hook) return false;
    hook(std::move(task));
    return true;
}

}  // namespace qev_core::frame
