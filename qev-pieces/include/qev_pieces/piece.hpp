// Pieces with decorators: the builder methods every piece answers, `Piece`
// (any piece, held by value) and the fold that builds a decorated piece.
//
// Shape. A piece is a plain value; builder methods take it by value (they are
// `&&`-qualified) and answer it by value, so calls chain. The first decorator
// method on a bare piece makes a `Decorated` with a one-element list; each
// further one appends (never merges or replaces). At build the list folds in
// order, so the first decorator added is the innermost node and the last
// added the outermost; the build answers the outermost node's id.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "qev_pieces/decorators.hpp"
#include "qev_pieces/piece_core.hpp"

namespace qev_pieces {

template <class P>
class Decorated;

namespace detail {
template <class S>
struct DecoratedOf {
    using type = Decorated<S>;
};
template <class P>
struct DecoratedOf<Decorated<P>> {
    using type = Decorated<P>;
};
}  // namespace detail

template <class Self>
using decorated_t = typename detail::DecoratedOf<Self>::type;

// The decorator builder methods, mixed into every piece type.
template <class Self>
class Decoratable {
  public:
    decorated_t<Self> expand(Expand axes) && {
        return add(std::make_unique<ExpandDecorator>(axes));
    }
    // `.padding({.top = 0, .leading = 14, .bottom = 4, .trailing = 14})`
    decorated_t<Self> padding(qev_core::layout::Insets sides) && {
        return add(std::make_unique<PaddingDecorator>(sides));
    }
    decorated_t<Self> padding(double all) && {
        return add(std::make_unique<PaddingDecorator>(qev_core::layout::Insets::all(all)));
    }
    decorated_t<Self> padding(double vertical, double horizontal) && {
        return add(std::make_unique<PaddingDecorator>(qev_core::layout::Insets{
            .top = vertical, .leading = horizontal, .bottom = vertical, .trailing = horizontal}));
    }
    decorated_t<Self> max_width(double maximum) && {
        return add(std::make_unique<MaxWidthDecorator>(maximum));
    }
    decorated_t<Self> frame(std::optional<double> width, std::optional<double> height) && {
        return add(std::make_unique<FrameDecorator>(width, height));
    }
    decorated_t<Self> container(double corner_radius) && {
        return add(std::make_unique<ContainerDecorator>(corner_radius));
    }
    decorated_t<Self> background(ColourSource colour) && {
        return add(std::make_unique<BackgroundDecorator>(std::move(colour)));
    }
    decorated_t<Self> id(std::string element_id) && {
        return add(std::make_unique<IdDecorator>(std::move(element_id)));
    }
    decorated_t<Self> on_event(NodeEventHandler handler) && {
        return add(std::make_unique<HandlerDecorator>(std::move(handler)));
    }
    // Runs the action on each tap of the piece's node.
    decorated_t<Self> on_tap(qev::SharedFn<void()> action) && {
        return add(std::make_unique<HandlerDecorator>(tap_handler(std::move(action))));
    }
    decorated_t<Self> toolbar(qev::AnyValue items) && {
        return add(std::make_unique<ToolbarDecorator>(std::move(items)));
    }

  private:
    decorated_t<Self> add(BoxedDecorator decorator) {
        Self& self = static_cast<Self&>(*this);
        if constexpr (std::is_same_v<decorated_t<Self>, Self>) {
            self.decorators.push_back(std::move(decorator));
            return std::move(self);
        } else {
            decorated_t<Self> out(std::move(self));
            out.decorators.push_back(std::move(decorator));
            return out;
        }
    }
};

// Any piece, held by value.
//
// 1. Every piece type converts to `Piece` implicitly, as a callable does to
//    `std::function`: a function answering `Piece` returns a `Label` or a
//    `Scroll` directly, and `Children` is written `{a, b, c}`.
// 2. Copies share one body, so a list takes its pieces through an
//    initializer list (whose elements are copied).
// 3. Building consumes the body: the held piece is moved out and released
//    when its build returns or fails, whatever copies remain. Building a body
//    a second time (through any copy), or building a moved-from `Piece`, is a
//    programming error (`qev::Panic`).
// 4. The build answers what the held piece's build answers.
class Piece : public Decoratable<Piece> {
  public:
    template <class P>
    requires(!std::same_as<P, Piece> && PieceType<P>)
        Piece(P piece)  // NOLINT: implicit from any piece
        : body_(std::make_shared<Held<P>>(std::move(piece))) {}

    NodeId build(NodeId parent) &&;

  private:
    struct Body {
        virtual ~Body() = default;
        // Moves the held piece out and builds it; called once.
        virtual NodeId build(NodeId parent) = 0;
        bool built = false;
    };
    template <class P>
    struct Held final : Body {
        explicit Held(P p) : piece(std::move(p)) {}
        NodeId build(NodeId parent) override {
            P owned = std::move(*piece);
            piece.reset();
            return std::move(owned).build(parent);
        }
        std::optional<P> piece;
    };

    std::shared_ptr<Body> body_;
};

template <class P>
class Decorated : public Decoratable<Decorated<P>> {
  public:
    explicit Decorated(P inner) : piece(std::move(inner)) {}

    // The fold: hold the piece, wrap it by each decorator in list order
    // (releasing each decorator once applied), build the outermost.
    NodeId build(NodeId parent) && {
        Piece current(std::move(piece));
        std::vector<BoxedDecorator> list = std::move(decorators);
        for (BoxedDecorator& decorator : list) {
            current = std::move(*decorator).wrap(std::move(current));
            decorator.reset();
        }
        list.clear();
        return std::move(current).build(parent);
    }

    P piece;
    std::vector<BoxedDecorator> decorators;
};

}  // namespace qev_pieces
