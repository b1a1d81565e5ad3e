// The progress piece: a bar at a fraction, or a spinner without a value.
#include <cmath>
#include <utility>

#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/watch.hpp"

namespace qev_pieces {

namespace tree = qev_core::tree;

NodeId Progress::build(NodeId parent) && {
    if (!value) {
        return tree::mount_leaf(parent, qev_spec::PieceKind::Progress,
                                qev::AnyValue::of(qev_spec::ProgressProps{}), {});
    }
    const double first = get_unit(*value);
    // A bar takes the width it is offered; a spinner keeps its own size.
    const NodeId node = tree::mount_leaf(parent, qev_spec::PieceKind::Progress,
                                         qev::AnyValue::of(qev_spec::ProgressProps{first}),
                                         qev_core::LayoutAttributes{}.with_expand_width());
    if (const NumberSource::Closure* closure = value->closure()) {
        qev_reactive::watch_changes(
            [f = *closure] { return clamp_unit(f()); }, first,
            [node](const double& f) {
                tree::set_native_prop(
                    node, qev_spec::ProgressUpdate(qev_spec::progress_update::Value{f}));
            },
            qev_reactive::binding_priority);
    }
    return node;
}

}  // namespace qev_pieces
