// Drag sources and drop targets of nodes.
//
// Inside the system a drag carries its `TransferPayload` as one byte string
// of "application/vnd.qev.transfer"; other applications also see the first
// item's representations under their own MIME types, and a drop from another
// application arrives as a one-item payload in one of the types the target
// names. Only the copy action is used.
//
// Contract
// 1. A drag source asks its provider at "prepare"; a provider that gives
//    none, or a payload that does not encode, starts no drag.
// 2. A drop target's accept answer counts only when it is among the drop's
//    offered actions, else it is none. Motion answers copy or nothing; a drop
//    whose action is not copy is refused at once.
// 3. An accepted drop is read in 64 KiB chunks, at most 64 MiB, within 30
//    seconds; a read that fails, is too large, does not decode or times out
//    finishes the drop with no action without calling the drop callback.
//    Otherwise the action is chosen again and the drop callback's answer
//    finishes the drop.
// 4. The callbacks live as long as the controllers' handlers; nothing is
//    kept per widget outside the controllers. Every handler runs guarded.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qev/any_value.hpp"
#include "qev_core/transfer/transfer.hpp"

namespace qev_gtk {

inline constexpr size_t kDropReadChunk = 65'536;
inline constexpr size_t kDropReadLimit = 67'108'864;
inline constexpr unsigned kDropReadTimeoutMs = 30'000;

// Makes `widget` a drag source; `payload_provider` must hold a
// `qev_core::transfer::PayloadProvider`, anything else (or no widget) does
// nothing.
void add_drag_source(GtkWidget* widget, const qev::AnyValue& payload_provider);
void add_drag_source(GtkWidget* widget, qev_core::transfer::PayloadProvider provider);

// The "prepare" answer of a drag source at press point (x, y): the union of
// the encoded payload as the transfer type and the first item's
// representations, in order; none when no drag should start. Sets the drag
// icon to a picture of the source's widget with the hot spot at (x, y).
GdkContentProvider* offer_drag(GtkDragSource* source,
                               const qev_core::transfer::PayloadProvider& provider, double x,
                               double y);

// Makes `widget` a drop target; `drop_settings` must hold a
// `qev_core::transfer::DropTargetSpec`, anything else (or no widget) does
// nothing.
void add_drop_target(GtkWidget* widget, const qev::AnyValue& drop_settings);

// Adds the drop target controller for `spec` to `widget` and answers it
// (owned by the widget; none without a widget). Its formats are the target's
// types, then the transfer type.
GtkDropTargetAsync* drop_target(GtkWidget* widget, qev_core::transfer::DropTargetSpec spec);

// What a drop target learns of `drop` at (x, y).
qev_core::transfer::DropInfo drop_info(GdkDrop* drop, double x, double y);

// The accept callback's answer when it is among the offered actions, else
// none.
uint8_t choose_drop_action(const qev_core::transfer::DropTargetSpec& spec,
                           const qev_core::transfer::DropInfo& info);

// The types a drop is read in: the transfer type, then the target's types.
std::vector<std::string> drop_read_mime_types(const qev_core::transfer::DropTargetSpec& spec);

// The payload of bytes read as `mime`: decoded for the transfer type, else
// one item with one representation.
std::optional<qev_core::transfer::TransferPayload> payload_from_drop(std::string_view mime,
                                                                     std::vector<uint8_t> bytes);

// The action a drop is finished with once its payload is known (none when
// there is no payload): chooses the action again and, when it is copy,
// answers the drop callback's answer.
uint8_t deliver_drop(const qev_core::transfer::DropTargetSpec& spec,
                     const qev_core::transfer::DropInfo& info,
                     const std::optional<qev_core::transfer::TransferPayload>& payload);

// Reads `stream` to its end on the default main context, in chunks of
// kDropReadChunk, racing a timeout; `done` gets the bytes, or none after a
// read error, more than `limit` bytes, or the timeout (which cancels the
// pending read). `done` runs once, guarded.
using StreamReadDone = std::function<void(std::optional<std::vector<uint8_t>> bytes)>;
void read_stream_async(GInputStream* stream, size_t limit, unsigned timeout_ms,
                       StreamReadDone done);

// The task of an accepted drop: reads it in `drop_read_mime_types` order,
// delivers the payload and finishes the drop.
void read_drop(GdkDrop* drop, qev_core::transfer::DropTargetSpec spec,
               qev_core::transfer::DropInfo info);

}  // namespace qev_gtk
