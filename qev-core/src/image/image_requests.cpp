// Pending image requests, their completion, and the release of native
// pixel objects nobody will use.
#include "qev_core/image/image_requests.hpp"

#include <utility>

#include "qev_core/tree/core_state.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_reactive/posters.hpp"

namespace qev_core::image {

namespace {

ImageRequests& requests() {
    return core_state().image_requests;
}

// Only a result cell can be marked abandoned. A callback completion is never given up, so it
// receives its result in each case.
template <class Result>
bool given_up(const Completion<Result>& completion) {
    const auto* cell = std::get_if<std::shared_ptr<ResultCell<Result>>>(&completion);
    return cell != nullptr && *cell != nullptr && (*cell)->abandoned;
}

// Hands the result to whichever form the completion has: a callback is called directly, while a
// cell stores the result and then wakes its waiter. The order matters, since a waker that runs at
// once must find the result in place.
template <class Result>
void complete(Completion<Result> completion, Result result) {
    if (auto* callback = std::get_if<qev::SharedFn<void(Result)>>(&completion)) {
        if (*callback) (*callback)(std::move(result));
        return;
    }
    const auto& cell = std::get<std::shared_ptr<ResultCell<Result>>>(completion);
    if (cell == nullptr) return;
    *cell->result.borrow_mut() = std::move(result);
    // The waker is taken out of the cell before it runs, so it fires once at most and a new waker
    // set during the call is not overwritten.
    std::optional<qev::SharedFn<void()>> waker = std::exchange(cell->waker, std::nullopt);
    if (waker && *waker) (*waker)();
}

// Releases the key now when the tree is free, else queues it for the next
// pump run.
void release(uint64_t image_key) {
    const bool released =
        tree::try_with_tree([&](tree::NativeTree& t) { t.forget_widget(image_key); });
    if (released) return;
    requests().releases.borrow_mut()->push_back(image_key);
    core_state().redrain = true;  // the releaser of the busy tree runs the pump
}

}  // namespace

// The image key is kept with the completion so the pixels can be released if the waiter gives up.
// Reusing a request number replaces the earlier entry, whose completion is then never called.
void expect_pixels(uint64_t request, uint64_t image_key, Completion<PixelResult> completion) {
    requests().pixels.borrow_mut()->insert_or_assign(
        request, ImageRequests::PendingPixels{image_key, std::move(completion)});
}

void expect_encoded(uint64_t request, Completion<EncodeResult> completion) {
    requests().encodes.borrow_mut()->insert_or_assign(request, std::move(completion));
}

// Takes the pending entry out of the table and completes it. If there is none, or its waiter has
// given up, a successful result is released instead.
void deliver_pixels(uint64_t request, PixelResult result) {
    std::optional<ImageRequests::PendingPixels> pending;
    {
        // The table is borrowed in this block only. A completion may start another request, which
        // borrows the same table.
        auto table = requests().pixels.borrow_mut();
        if (auto it = table->find(request); it != table->end()) {
            pending.emplace(std::move(it->second));
            table->erase(it);
        }
    }
    if (pending && !given_up(pending->completion)) {
        complete(std::move(pending->completion), std::move(result));
        return;
    }
    // Nobody will use these pixels: a failure is dropped, a success released.
    const auto* desc = std::get_if<tree::events::ImageDesc>(&result);
    if (desc == nullptr) return;
    // The key stored with the request comes first; a result for an unknown request falls back on
    // the key that the result itself carries.
    release(pending ? pending->image_key : desc->image_key);
}

// Encoded bytes are an ordinary vector that frees itself, so this path needs no release step and
// does not ask whether the waiter has given up.
void deliver_encoded(uint64_t request, EncodeResult result) {
    std::optional<Completion<EncodeResult>> pending;
    {
        auto table = requests().encodes.borrow_mut();
        if (auto it = table->find(request); it != table->end()) {
            pending.emplace(std::move(it->second));
            table->erase(it);
        }
    }
    if (pending) complete(std::move(*pending), std::move(result));
}

// Retries the queued releases. The queue is swapped for an empty one first, so it is not borrowed
// while the tree forgets widgets and keys queued meanwhile are not lost.
void flush_releases() {
    std::vector<uint64_t> keys = std::exchange(*requests().releases.borrow_mut(), {});
    std::vector<uint64_t> kept;
    for (uint64_t key : keys) {
        const bool released =
            tree::try_with_tree([&](tree::NativeTree& t) { t.forget_widget(key); });
        if (!released) kept.push_back(key);
    }
    if (kept.empty()) return;
    auto queue = requests().releases.borrow_mut();
    // Keys that still could not be released go back to the front, ahead of newer ones: kept 3 and
    // 5 with a queue of 9 gives 3, 5, 9.
    queue->insert(queue->begin(), kept.begin(), kept.end());
}

// Connects the event pump to this module; before this call the pump's three image services do not
// lead here.
void install_pump_delivery() {
    tree::PumpServices& services = tree::pump_services();
    services.deliver_image_info =
        [](uint64_t request,
           std::variant<tree::events::ImageDesc, tree::events::ImageFailure> outcome) {
            deliver_pixels(request, std::move(outcome));
        };
    services.deliver_encoded =
        [](uint64_t request,
           std::variant<std::vector<uint8_t>, tree::events::ImageFailure> outcome) {
            deliver_encoded(request, std::move(outcome));
        };
    services.flush_image_deferred = [] { flush_releases(); };
}

std::size_t pending_release_count() {
    return requests().releases.borrow()->size();
}

}  // namespace qev_core::image
