// Container builds.
#include "qev_pieces/containers.hpp"

#include <memory>

#include "qev_core/ambient/window_env.hpp"
#include "qev_core/layout/grid_layout.hpp"
#include "qev_core/layout/scroll_layout.hpp"
#include "qev_core/layout/single_child_layouts.hpp"
#include "qev_core/layout/stack_layout.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/structure.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_reactive/posters.hpp"
#include "qev_reactive/watch.hpp"
#include "qev_spec/piece_props.hpp"

namespace qev_pieces {

namespace tree = qev_core::tree;
namespace layout = qev_core::layout;

namespace {

// Mounts container pieces into the node tree. A build mounts its own node first, with a layout
// picked from the piece's fields, since children can only be built under an existing node, and
// then hands back the outermost node. PageSection is composed from other pieces, and a form
// section opens a scope around the content it builds. Builds move the fields out, so a piece is
// built once.
NodeId mount_container(NodeId parent, qev_core::LayoutHandle l, qev_spec::ContainerProps props = {},
                       qev_core::LayoutAttributes attributes = {}) {
    return tree::mount_piece(parent, qev_spec::PieceKind::Container,
                             qev::AnyValue::of(std::move(props)), std::move(l), attributes,
                             tree::LayoutBoundary::No);
}

NodeId mount_scroll(NodeId parent, Axis axis, qev_core::LayoutAttributes attributes) {
    return tree::mount_piece(parent, qev_spec::PieceKind::Scroll,
                             qev::AnyValue::of(qev_spec::ScrollProps{axis == Axis::Horizontal}),
                             std::make_shared<layout::ScrollLayout>(axis), attributes,
                             tree::LayoutBoundary::Yes);
}

NodeId mount_row(NodeId parent, double spacing, Alignment alignment) {
    return mount_container(
        parent, std::make_shared<layout::StackLayout>(Axis::Horizontal, spacing, alignment));
}

}  // namespace

NodeId Container::build(NodeId parent) && {
    const NodeId node = mount_container(
        parent, std::make_shared<layout::StackLayout>(Axis::Vertical, spacing, alignment));
    build_children(std::move(children), node);
    return node;
}

NodeId Grid::build(NodeId parent) && {
    NodeId node;
    // `node` goes back to the caller and `inner` receives the children. They differ only for
    // ScrollRow, whose row sits inside the scroll node; every mode must set both.
    NodeId inner;
    switch (mode) {
        case GridMode::Inline:
            node = inner = mount_row(parent, column_spacing, alignment);
            break;
        case GridMode::Flow:
        case GridMode::Columns: {
            // The piece's Columns mode selects the layout's Adaptive mode, while the piece's own
            // Adaptive mode below uses no grid layout.
            const auto grid_mode =
                mode == GridMode::Columns ? layout::GridMode::Adaptive : layout::GridMode::Flow;
            node = inner =
                mount_container(parent, std::make_shared<layout::GridLayout>(
                                            grid_mode, column_spacing, row_spacing, alignment));
            break;
        }
        case GridMode::Adaptive: {
            const qev_core::ambient::SizeClass size_class = qev_core::ambient::current_size_class();
            // The threshold itself still stacks: with a threshold of 600, a width of 600 gives a
            // column and 601 a row. An unknown size class gives a row. The column takes
            // `column_spacing` as its vertical gap and ignores `alignment`.
            if (size_class.is_known() && size_class.width <= threshold) {
                node = inner =
                    mount_container(parent, std::make_shared<layout::StackLayout>(
                                                Axis::Vertical, column_spacing, Alignment::Start));
            } else {
                node = inner = mount_row(parent, column_spacing, alignment);
            }
            break;
        }
        case GridMode::ScrollRow:
            node = mount_scroll(parent, Axis::Horizontal,
                                qev_core::LayoutAttributes{}.with_expand_width());
            inner = mount_row(node, column_spacing, alignment);
            break;
    }
    build_children(std::move(children), inner);
    return node;
}

NodeId Scroll::build(NodeId parent) && {
    const NodeId node = mount_scroll(
        parent, axis, qev_core::LayoutAttributes{}.with_expand_width().with_expand_height());
    std::move(content).build(node);
    if (request) {
        const ScrollRequest signal = *request;
        qev_reactive::watch([signal] { return signal.get(); },
                            [signal, node](std::optional<tree::ScrollTarget> target) {
                                // Ends the run that clearing the signal below can cause.
                                if (!target) return;
                                // The target is this handler's own value, so clearing the signal
                                // afterwards does not lose it. The reveal is posted instead of
                                // running inside the handler.
                                qev_reactive::post_to_main([node, target = std::move(*target)] {
                                    tree::reveal(node, target);
                                });
                                signal.set(std::nullopt);
                            },
                            qev_reactive::structural_priority);
    }
    return node;
}

NodeId FullWidth::build(NodeId parent) && {
    qev_spec::ContainerProps card;
    card.corner_radius = 10.0;
    card.clip = true;
    card.card = true;
    const NodeId node = mount_container(parent, std::make_shared<layout::FullWidthLayout>(), card,
                                        qev_core::LayoutAttributes{}.with_expand_width());
    // The padding sits inside the card, so its surface and clip extend 14 points beyond the
    // children.
    std::move(Container(10.0, Alignment::Start, std::move(children))).padding(14.0).build(node);
    return node;
}

NodeId PageSection::build(NodeId parent) && {
    // With no heading the card itself is the returned node. A reactive heading counts as present
    // whatever text it yields.
    if (heading.is_absent()) return FullWidth(std::move(body)).build(parent);
    return Container(6.0, Alignment::Start,
                     {Label(std::move(heading)).style(TextStyle::SectionTitle),
                      FullWidth(std::move(body))})
        .build(parent);
}

NodeId FormRow::build(NodeId parent) && {
    // The lookup uses the owner current during this build, not where the row was created. If no
    // group is found, the layout gets a null one.
    auto group = qev_reactive::Owner::find_value<std::shared_ptr<FormRowGroup>>(
        qev_reactive::current_owner());
    const NodeId node = tree::mount_layout(
        parent, std::make_shared<FormRowLayout>(group ? *group : nullptr),
        qev_core::LayoutAttributes{}.with_expand_width(), tree::LayoutBoundary::No);
    // The layout takes the first child as the label and the second as the field, so the order
    // matters.
    Label(std::move(title)).build(node);
    std::move(value).build(node);
    return node;
}

NodeId FormSection::build(NodeId parent) && {
    // Building the section before this call would leave its rows outside the scope.
    return form_scope([&] { return std::move(section).build(parent); });
}

}  // namespace qev_pieces
