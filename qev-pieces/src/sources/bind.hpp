// Binding a reactive text source to one node: an effect that re-reads the
// closure tracked and hands each text that differs from the last one sent to
// the node. The last-sent value starts as the text read at bind time, so the
// first run sends nothing. Also the one way a leaf sends a change to what it
// shows that can change its size.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "qev/any_value.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_pieces/source.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/watch.hpp"

namespace qev_pieces::detail {

// Hands `update` to the node and marks the node and the nodes that hold it for
// measuring again: for a new text, label or content whose natural size may
// differ from the one the node was laid out with.
template <class Update>
void send_resizing(NodeId node, Update update) {
    qev_core::tree::set_native_prop(node, qev::AnyValue::of(std::move(update)),
                                    qev_core::tree::Relayout::Yes);
}

// `apply(node, text)` pushes the text; answers the effect's key, or none for
// a fixed or absent source (already in the mounted props).
template <class Apply>
std::optional<qev_reactive::NodeKey> bind_text(const TextSource& source, NodeId node, Apply apply,
                                               qev_reactive::CallSite at) {
    const TextSource::Closure* closure = source.closure();
    if (closure == nullptr) return std::nullopt;
    std::string seed = source.get();
    return qev_reactive::watch_changes(
        [f = *closure] { return f(); }, std::move(seed),
        [node, apply = std::move(apply)](const std::string& text) { apply(node, text); },
        qev_reactive::binding_priority, at);
}

}  // namespace qev_pieces::detail
