// The receiving side of the toolkit's asynchronous image operations.
//
// A decode (native tree operation 54) or an encode (57) takes a request id
// and answers later with an ImageInfo or ImageEncoded event for that id. The
// requester registers the request here first, with a completion: a callback
// called once with the result, or a shared result cell that a waiting task
// reads (it sets `abandoned` when it stops waiting).
//
// The pump hands ImageInfo to `deliver_pixels`, ImageEncoded to
// `deliver_encoded`, and runs `flush_releases` at the start of every run
// (`install_pump_delivery` fills those slots).
//
// Native pixel objects: a decoded image lives in the toolkit under its image
// key until released (operation 59). A success that nobody will use — its
// requester gave up, or its request is not pending — is released at once
// when the tree is free, else queued and released by the next pump run;
// each key exactly once. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "qev/borrow_cell.hpp"
#include "qev/shared_fn.hpp"
#include "qev_core/tree/node_event.hpp"

namespace qev_core::image {

// A success carries the pixels' description with the key they are kept under.
using PixelResult = std::variant<tree::events::ImageDesc, tree::events::ImageFailure>;
using EncodeResult = std::variant<std::vector<uint8_t>, tree::events::ImageFailure>;

// What a waiting task shares with the delivery.
template <class Result>
struct ResultCell {
    qev::BorrowCell<std::optional<Result>> result{"an image result"};
    std::optional<qev::SharedFn<void()>> waker;
    bool abandoned = false;
};

template <class Result>
using Completion = std::variant<qev::SharedFn<void(Result)>, std::shared_ptr<ResultCell<Result>>>;

// The pending requests and the keys waiting for release, kept in the core
// state (`CoreState::image_requests`), each in its own borrow cell.
struct ImageRequests {
    struct PendingPixels {
        uint64_t image_key = 0;
        Completion<PixelResult> completion;
    };
    qev::BorrowCell<std::unordered_map<uint64_t, PendingPixels>> pixels{"the pixel requests"};
    qev::BorrowCell<std::unordered_map<uint64_t, Completion<EncodeResult>>> encodes{
        "the encode requests"};
    qev::BorrowCell<std::vector<uint64_t>> releases{"the image release queue"};
};

// Registers a pending request (replacing one under the same id).
void expect_pixels(uint64_t request, uint64_t image_key, Completion<PixelResult> completion);
void expect_encoded(uint64_t request, Completion<EncodeResult> completion);

void deliver_pixels(uint64_t request, PixelResult result);
void deliver_encoded(uint64_t request, EncodeResult result);
void flush_releases();

// Fills the pump's image slots on this thread.
void install_pump_delivery();

// How many image keys wait for release (for checks).
std::size_t pending_release_count();

}  // namespace qev_core::image
