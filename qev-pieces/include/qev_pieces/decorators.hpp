// The decorator catalogue: each decorator carries a small value and wraps a
// piece in a wrapper piece of its own kind. Node-inserting decorators
// (padding, expand, maximum width, frame, container, background) mount one
// node and build the inner piece under it; node-less ones (id, handler,
// toolbar) build the inner piece under the parent and act on the id it
// answered.
#pragma once

#include <optional>
#include <string>

#include "qev/any_value.hpp"
#include "qev/shared_fn.hpp"
#include "qev_core/layout/single_child_layouts.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_pieces/piece_core.hpp"
#include "qev_pieces/source.hpp"

namespace qev_pieces {

using NodeEventHandler = qev::SharedFn<void(const qev_core::tree::NodeEvent&)>;

struct PaddingDecorator final : Decorator {
    qev_core::layout::Insets insets;  // top, leading, bottom, trailing
    explicit PaddingDecorator(qev_core::layout::Insets i) : insets(i) {}
    Piece wrap(Piece inner) && override;
};

// The axes an expanded piece fills (`.expand(Expand::Width)`).
using Expand = qev_core::layout::Fill;

struct ExpandDecorator final : Decorator {
    Expand fill = Expand::None;
    explicit ExpandDecorator(Expand f) : fill(f) {}
    Piece wrap(Piece inner) && override;
};

struct MaxWidthDecorator final : Decorator {
    double maximum = 0.0;
    explicit MaxWidthDecorator(double m) : maximum(m) {}
    Piece wrap(Piece inner) && override;
};

// A fixed width and/or height; with both given the node is a re-measure
// boundary.
struct FrameDecorator final : Decorator {
    std::optional<double> width;
    std::optional<double> height;
    bool fixed_size = false;
    FrameDecorator(std::optional<double> w, std::optional<double> h)
        : width(w), height(h), fixed_size(w.has_value() && h.has_value()) {}
    Piece wrap(Piece inner) && override;
};

// A container node (`PieceKind::Container`) that rounds its corners to the
// radius and clips to them.
struct ContainerDecorator final : Decorator {
    double radius = 0.0;
    explicit ContainerDecorator(double r) : radius(r) {}
    Piece wrap(Piece inner) && override;
};

// A container node (`PieceKind::Container`) with a surface colour; a computed
// colour follows its closure through an effect.
struct BackgroundDecorator final : Decorator {
    ColourSource colour;
    explicit BackgroundDecorator(ColourSource c) : colour(std::move(c)) {}
    Piece wrap(Piece inner) && override;
};

// Names the node the inner build answered (what automation finds it by).
struct IdDecorator final : Decorator {
    std::string element_id;
    explicit IdDecorator(std::string id) : element_id(std::move(id)) {}
    Piece wrap(Piece inner) && override;
};

// Turns on the tap gesture of the inner node and registers the closure as a
// handler there, under the owner current at build.
struct HandlerDecorator final : Decorator {
    NodeEventHandler handler;
    explicit HandlerDecorator(NodeEventHandler h) : handler(std::move(h)) {}
    Piece wrap(Piece inner) && override;
};

// The handler of `.on_tap`: runs the action on a tap, ignores other events.
NodeEventHandler tap_handler(qev::SharedFn<void()> action);

// Toolbar items registered for the enclosing toolbar scope once the inner
// piece is built. The items (a fixed list or a closure producing them) stay
// opaque here: the toolbar service registers them through the hook below.
struct ToolbarDecorator final : Decorator {
    qev::AnyValue items;
    explicit ToolbarDecorator(qev::AnyValue i) : items(std::move(i)) {}
    Piece wrap(Piece inner) && override;
};

// The registration of a decorated piece's items, given the node the inner
// build answered: the toolbar service's (`toolbar_items.hpp`) unless a thread
// installs another. With an empty one the items are dropped with one warning.
using ToolbarRegistrar = qev::SharedFn<void(NodeId built, qev::AnyValue items)>;
void set_toolbar_registrar(ToolbarRegistrar registrar);

}  // namespace qev_pieces
