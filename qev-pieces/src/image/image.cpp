// The image piece.
#include "qev_pieces/image.hpp"

#include <fmt/format.h>

#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/watch.hpp"

namespace qev_pieces {

namespace tree = qev_core::tree;

// Weight 0 and weight 2 each add a suffix, and other values leave the name as it is: "star" with
// weight 2 becomes "star__bold", with weight 1 it stays "star".
std::string weighted_image_name(std::string_view name, uint8_t weight) {
    if (weight == 0) return fmt::format("{}__light", name);
    if (weight == 2) return fmt::format("{}__bold", name);
    return std::string(name);
}

NodeId Image::build(NodeId parent) && {
    qev_spec::ImageProps props;
    // Only a source given as a name takes the weight suffix; any other kind is moved into the
    // props unchanged.
    if (const auto* name = std::get_if<std::string>(&source)) {
        props.source = weighted_image_name(*name, symbol_weight);
    } else {
        props.source = std::move(source);
    }
    if (!tint.is_absent()) props.tint = tint.get();
    props.reserved = reserved;
    // Copied before props is moved into the mount, so the watch below starts from the very colour
    // that was mounted.
    const std::optional<Rgba> first = props.tint;
    const NodeId node = tree::mount_leaf(parent, qev_spec::PieceKind::Image,
                                         qev::AnyValue::of(std::move(props)), {});
    if (const ColourSource::Closure* closure = tint.closure()) {
        qev_reactive::watch_changes(
            [f = *closure] { return f(); }, *first,
            [node](const Rgba& c) { tree::set_native_prop(node, qev_spec::ImageTintUpdate{c}); },
            qev_reactive::binding_priority);
    }
    return node;
}

}  // namespace qev_pieces
