// Values exchanged by drag and drop between pieces, and the records through
// which a node becomes a drag source or a drop target.
//
// A `TransferPayload` is an ordered list of items, each offered in one or
// more representations (a MIME type and its bytes). Data blocks are
// immutable and shared, so copying a payload never copies its bytes.
// Toolkits receive the provider and the drop target spec type-erased and
// accept only these types.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qev/shared_fn.hpp"

namespace qev_core::transfer {

using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

inline Bytes make_bytes(std::vector<uint8_t> data) {
    return std::make_shared<const std::vector<uint8_t>>(std::move(data));
}

struct Representation {
    std::string mime;
    Bytes data;  // empty handle reads as no bytes

    // Compares the bytes, not the handles.
    friend bool operator==(const Representation& a, const Representation& b) {
        if (a.mime != b.mime) return false;
        const size_t an = a.data ? a.data->size() : 0;
        const size_t bn = b.data ? b.data->size() : 0;
        return an == bn && (an == 0 || *a.data == *b.data);
    }
};

struct TransferItem {
    std::vector<Representation> representations;
    friend bool operator==(const TransferItem&, const TransferItem&) = default;
};

struct TransferPayload {
    std::vector<TransferItem> items;
    friend bool operator==(const TransferPayload&, const TransferPayload&) = default;
};

// Action codes of drag and drop.
inline constexpr uint8_t kActionNone = 0;
inline constexpr uint8_t kActionCopy = 1;

// A drag source's payload: asked with the press point (x, y) in the source
// widget's coordinates when a drag starts; none starts no drag.
using PayloadProvider = qev::SharedFn<std::optional<TransferPayload>(double x, double y)>;

// What a drop target learns about a drag over it or dropped on it.
struct DropInfo {
    std::vector<std::string> offered_mime_types;  // in the toolkit's order
    std::vector<uint8_t> offered_actions;         // holds kActionCopy when copy is allowed
    double x = 0;
    double y = 0;
    bool from_this_application = false;
};

// Answers the action a drag would get (kActionCopy or kActionNone).
using DropAcceptFn = qev::SharedFn<uint8_t(const DropInfo& info)>;
// Takes a dropped payload; answers the action the drop is finished with.
using DropFn = qev::SharedFn<uint8_t(const TransferPayload& payload, double x, double y,
                                     bool from_this_application, uint8_t action)>;

struct DropTargetSpec {
    std::vector<std::string> accepted_mime_types;  // in order of preference
    DropAcceptFn accept;
    DropFn drop;
};

}  // namespace qev_core::transfer
