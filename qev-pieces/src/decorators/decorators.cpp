// The wrapper builds of the decorator catalogue.
#include "qev_pieces/decorators.hpp"

#include <memory>
#include <utility>

#include "decorators/wrapper.hpp"
#include "qev/log.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/node_handlers.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/watch.hpp"
#include "qev_spec/piece_props.hpp"
#include "toolbar/registrar.hpp"

namespace qev_pieces {

namespace tree = qev_core::tree;
namespace layout = qev_core::layout;
using detail::wrapper;

namespace {

// Turns each decorator into a piece whose work runs only when that piece is built. Layout,
// container and background decorators mount a node of their own, build the inner piece under it
// and return the new node. The id, handler and toolbar decorators add no node: they build the
// inner piece first, then attach to the node it returned. Toolbar items pass through a registrar
// kept per thread and looked up at build time.
Piece layout_wrapper(Piece inner, qev_core::LayoutHandle layout, tree::LayoutBoundary boundary,
                     qev_core::LayoutAttributes attributes = {}) {
    return wrapper([inner = std::move(inner), layout = std::move(layout), boundary,
                    attributes](NodeId parent) mutable {
        const NodeId node = tree::mount_layout(parent, std::move(layout), attributes, boundary);
        std::move(inner).build(node);
        return node;
    });
}

NodeId mount_container(NodeId parent, qev_spec::ContainerProps props) {
    return tree::mount_piece(
        parent, qev_spec::PieceKind::Container, qev::AnyValue::of(std::move(props)),
        std::make_shared<layout::PassThroughLayout>(), {}, tree::LayoutBoundary::No);
}

// The toolbar service's registration until a thread installs another.
ToolbarRegistrar& toolbar_registrar() {
    // Initialised on the thread's first call only, so a registrar replaced by an empty one stays
    // empty. The reference returned lets the setter assign in place.
    thread_local ToolbarRegistrar registrar = detail::toolbar_service_registrar();
    return registrar;
}

}  // namespace

Piece PaddingDecorator::wrap(Piece inner) && {
    return layout_wrapper(std::move(inner), std::make_shared<layout::PaddingLayout>(insets),
                          tree::LayoutBoundary::No);
}

Piece ExpandDecorator::wrap(Piece inner) && {
    auto expand = std::make_shared<layout::ExpandLayout>(fill);
    // The flags also mark the node as flexible, so that a row or a column
    // gives it the space its other children leave.
    qev_core::LayoutAttributes attributes;
    // Read before `expand` is moved into the call below, which leaves the pointer null. A layout
    // filling only the width gives 1 and 0.
    attributes.expand_width = expand->fill_width() ? 1 : 0;
    attributes.expand_height = expand->fill_height() ? 1 : 0;
    return layout_wrapper(std::move(inner), std::move(expand), tree::LayoutBoundary::No,
                          attributes);
}

Piece MaxWidthDecorator::wrap(Piece inner) && {
    return layout_wrapper(std::move(inner), std::make_shared<layout::MaxWidthLayout>(maximum),
                          tree::LayoutBoundary::No);
}

Piece FrameDecorator::wrap(Piece inner) && {
    // `fixed_size` alone decides the boundary; the width and height values do not.
    return layout_wrapper(std::move(inner), std::make_shared<layout::FrameLayout>(width, height),
                          fixed_size ? tree::LayoutBoundary::Yes : tree::LayoutBoundary::No);
}

Piece ContainerDecorator::wrap(Piece inner) && {
    // The radius is copied into the closure because the build runs after `wrap` has returned and
    // must not reach back into the decorator.
    return wrapper([inner = std::move(inner), radius = radius](NodeId parent) mutable {
        qev_spec::ContainerProps props;
        props.corner_radius = radius;
        props.clip = true;
        const NodeId node = mount_container(parent, props);
        std::move(inner).build(node);
        return node;
    });
}

Piece BackgroundDecorator::wrap(Piece inner) && {
    return wrapper([inner = std::move(inner), colour = std::move(colour)](NodeId parent) mutable {
        qev_spec::ContainerProps props;
        // An untracked read for the first colour; an absent source gives a default `Rgba`.
        props.surface = colour.get();
        const NodeId node = mount_container(parent, props);
        std::move(inner).build(node);
        // Only a reactive source has a closure, so a fixed colour creates no binding. The binding
        // keeps its own copy of the closure and calls it directly, which makes its reads tracked.
        if (const ColourSource::Closure* closure = colour.closure()) {
            // Starts with no last colour, so the first run applies it again.
            qev_reactive::bind_value(
                [f = *closure] { return f(); },
                [node](const Rgba& c) { tree::set_native_prop(node, std::optional<Rgba>(c)); },
                qev_reactive::binding_priority);
        }
        return node;
    });
}

Piece IdDecorator::wrap(Piece inner) && {
    return wrapper([inner = std::move(inner), id = std::move(element_id)](NodeId parent) mutable {
        const NodeId node = std::move(inner).build(parent);
        // The id lands on the outermost node of the inner piece: for a padded label, that is the
        // padding's node. Of two nested ids, the outer is set last.
        tree::set_accessibility(node, std::move(id));
        return node;
    });
}

Piece HandlerDecorator::wrap(Piece inner) && {
    return wrapper([inner = std::move(inner), handler = std::move(handler)](NodeId parent) mutable {
        const NodeId node = std::move(inner).build(parent);
        tree::enable_gesture(node, tree::GestureKind::Tap);
        // Events are passed on unfiltered, so a handler that wants only taps must test for them,
        // as `tap_handler` does.
        tree::on_node_event(node, [handler](const tree::NodeEvent& e) { handler(e); });
        return node;
    });
}

NodeEventHandler tap_handler(qev::SharedFn<void()> action) {
    return NodeEventHandler([action = std::move(action)](const tree::NodeEvent& event) {
        if (std::holds_alternative<tree::events::Tap>(event)) action();
    });
}

Piece ToolbarDecorator::wrap(Piece inner) && {
    return wrapper([inner = std::move(inner), items = std::move(items)](NodeId parent) mutable {
        const NodeId node = std::move(inner).build(parent);
        // The inner piece is already built here, so toolbar decorators built within it register
        // before this one. The local copy keeps the registrar alive even if the call replaces it.
        if (ToolbarRegistrar registrar = toolbar_registrar()) {
            registrar(node, std::move(items));
        } else {
            static thread_local bool warned = false;
            // `exchange` returns the old flag while setting it, so only the first drop on each
            // thread warns.
            if (!std::exchange(warned, true)) {
                QEV_WARN("qev_pieces::decorators",
                         "toolbar items dropped: no toolbar service is installed on this thread");
            }
        }
        return node;
    });
}

// Affects the calling thread only, and pieces already wrapped but not yet built use the new
// registrar. An empty one makes later toolbar builds drop their items.
void set_toolbar_registrar(ToolbarRegistrar registrar) {
    toolbar_registrar() = std::move(registrar);
}

}  // namespace qev_pieces
