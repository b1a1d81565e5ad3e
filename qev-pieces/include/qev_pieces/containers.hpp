// Containers: the column, the many-mode grid, the scroll area with its
// reveal requests, the full-width card, the titled page section, the
// two-column form row and the form section that lines up its rows. Each
// mounts one node whose layout arranges the children, then builds the
// children under it in listed order.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "qev_core/layout/axis.hpp"
#include "qev_core/tree/native_types.hpp"
#include "qev_pieces/piece.hpp"
#include "qev_pieces/source.hpp"
#include "qev_pieces/tr.hpp"
#include "qev_reactive/signal.hpp"

namespace qev_pieces {

using qev_core::layout::Alignment;
using qev_core::layout::Axis;

// A column.
class Container : public Decoratable<Container> {
  public:
    Container(double s, Alignment a, Children c)
        : spacing(s), alignment(a), children(std::move(c)) {}
    static Container column(double spacing, Children children) {
        return Container(spacing, Alignment::Start, std::move(children));
    }
    NodeId build(NodeId parent) &&;

    double spacing = 0.0;
    Alignment alignment = Alignment::Start;
    Children children;
};

enum class GridMode : uint8_t { Inline = 0, Flow = 1, Columns = 2, Adaptive = 3, ScrollRow = 4 };

class Grid : public Decoratable<Grid> {
  public:
    Grid(GridMode m, Children c) : mode(m), children(std::move(c)) {}
    static Grid row(double spacing, Children children) {
        Grid g(GridMode::Inline, std::move(children));
        g.column_spacing = spacing;
        return g;
    }
    // Wraps the children at their natural widths, `row_spacing` between the
    // rows and `column_spacing` between neighbours in a row.
    static Grid flow(double row_spacing, double column_spacing, Children c) {
        return Grid(GridMode::Flow, std::move(c)).spacing(row_spacing, column_spacing);
    }
    // A column while the window's width bucket is at most `threshold`, else
    // a row; decided at build.
    static Grid adaptive(uint8_t threshold, double spacing, Children children) {
        Grid g(GridMode::Adaptive, std::move(children));
        g.threshold = threshold;
        g.column_spacing = spacing;
        return g;
    }
    // The gaps between rows and between neighbours in a row; a mode that
    // lays out one line reads only the column spacing.
    Grid spacing(double row, double column) && {
        row_spacing = row;
        column_spacing = column;
        return std::move(*this);
    }
    NodeId build(NodeId parent) &&;

    GridMode mode = GridMode::Inline;
    Children children;
    uint8_t threshold = 0;
    double column_spacing = 0.0;
    double row_spacing = 0.0;
    Alignment alignment = Alignment::Start;
};

// A target to reveal inside a scroll area; the area clears the request once
// it has posted the reveal, so the same target can be asked for again.
using ScrollRequest = qev_reactive::Signal<std::optional<qev_core::tree::ScrollTarget>>;

class Scroll : public Decoratable<Scroll> {
  public:
    explicit Scroll(Piece piece, Axis a = Axis::Vertical) : content(std::move(piece)), axis(a) {}
    Scroll with_request(ScrollRequest r) && {
        request = r;
        return std::move(*this);
    }
    NodeId build(NodeId parent) &&;

    Piece content;
    std::optional<ScrollRequest> request;
    Axis axis = Axis::Vertical;
};

// A card that takes the whole offered width; its children form a padded
// column.
class FullWidth : public Decoratable<FullWidth> {
  public:
    explicit FullWidth(Children c) : children(std::move(c)) {}
    NodeId build(NodeId parent) &&;

    Children children;
};

class PageSection : public Decoratable<PageSection> {
  public:
    explicit PageSection(Children b) : body(std::move(b)) {}
    // A `tr(...)` title follows the current locale.
    PageSection title(TextSource text) && {
        heading = std::move(text);
        return std::move(*this);
    }
    NodeId build(NodeId parent) &&;

    TextSource heading;
    Children body;
};

// A label and a field; inside `form_scope` (or a `FormSection`) the labels of
// all rows line up.
class FormRow : public Decoratable<FormRow> {
  public:
    FormRow(TextSource t, Piece field) : title(std::move(t)), value(std::move(field)) {}
    NodeId build(NodeId parent) &&;

    TextSource title;
    Piece value;
};

// A page section of form rows whose labels share one column: the rows are
// built inside their own `form_scope`, as the body of a `PageSection` (a
// titled one when given a title).
class FormSection : public Decoratable<FormSection> {
  public:
    explicit FormSection(Children rows) : section(std::move(rows)) {}
    // A `tr(...)` title follows the current locale.
    FormSection title(TextSource text) && {
        section = std::move(section).title(std::move(text));
        return std::move(*this);
    }
    NodeId build(NodeId parent) &&;

    PageSection section;
};

}  // namespace qev_pieces
