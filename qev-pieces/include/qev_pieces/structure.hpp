// Structure pieces: `Show` (one of two branches, swapped when its condition
// changes), `Keyed` (a piece rebuilt when its key changes), `Nothing` (an
// empty place), `Spacer` (stretchable space in a stack), and the form-row
// layout that lines up the labels of every row of one form.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "qev/shared_fn.hpp"
#include "qev_core/layout/layout.hpp"
#include "qev_pieces/list/keyed_switch.hpp"
#include "qev_pieces/piece.hpp"
#include "qev_reactive/observer.hpp"
#include "qev_reactive/owner.hpp"

namespace qev_pieces {

// Builds `then` while the condition holds, else `otherwise` (or nothing).
// A swap disposes the old branch's owner, detaches its nodes and builds the
// new branch under a fresh child of the owner current at build.
class Show : public Decoratable<Show> {
  public:
    template <class C, class T>
    Show(C condition, T then_piece)
        : condition(qev::SharedFn<bool()>(std::move(condition))),
          then(qev::SharedFn<Piece()>(std::move(then_piece))) {}

    template <class E>
    Show otherwise_show(E else_piece) && {
        otherwise = qev::SharedFn<Piece()>(std::move(else_piece));
        return std::move(*this);
    }

    NodeId build(NodeId parent) &&;

    qev::SharedFn<bool()> condition;
    qev::SharedFn<Piece()> then;
    qev::SharedFn<Piece()> otherwise;
};

namespace detail {
template <class R>
struct KeyOf {
    using type = R;
};
template <class K>
struct KeyOf<std::optional<K>> {
    using type = K;
};
}  // namespace detail

// Builds `build(key)` for the key that `key()` answers, and builds it again
// only when the key changes: an equal key (the same row key) keeps the built
// piece, its node and what it set up. A key closure answering an empty
// `std::optional` shows nothing. The key closure is read tracked (its reads
// decide when the key is asked again); the build is not, and each build lives
// under an owner of its own, disposed with its piece.
//
//   Keyed([scene] { return scene.selected_station.get(); },
//         [](const int64_t& station) { return station_page(station); });
template <RowKeyValue K>
class Keyed : public Decoratable<Keyed<K>> {
  public:
    template <class KeyFn, class BuildFn>
    Keyed(KeyFn key, BuildFn build)
        : switch_(
              [key = std::move(key)]() -> std::vector<K> {
                  std::optional<K> current = key();
                  if (!current) return {};
                  return {std::move(*current)};
              },
              [](const K& key) { return key; },
              [build = std::move(build)](RowSignals<K, K> row) -> Piece {
                  return qev_reactive::untracked([&] { return build(row.key.get_untracked()); });
              }) {}

    NodeId build(NodeId parent) && { return std::move(switch_).build(parent); }

  private:
    Stack<K, K> switch_;
};

template <class KeyFn, class BuildFn>
Keyed(KeyFn, BuildFn) -> Keyed<typename detail::KeyOf<std::invoke_result_t<KeyFn&>>::type>;

// Nothing to show, where a piece is expected: an empty node that takes no
// space (a section without content, a page whose record is gone).
class Nothing : public Decoratable<Nothing> {
  public:
    NodeId build(NodeId parent) &&;
};

class Spacer : public Decoratable<Spacer> {
  public:
    NodeId build(NodeId parent) &&;
};

// The label column shared by the rows of one form: the widest label measured
// so far (it only grows).
struct FormRowGroup {
    double label_column = 0.0;
};

// Builds the form under a child owner that holds a fresh group, so its rows
// share one label column.
template <class F>
decltype(auto) form_scope(F&& build) {
    return qev_reactive::scoped(FormRowGroup{}, std::forward<F>(build));
}

// Label (first child) and field (second child) side by side, 12 points
// apart, the label ending at the group's column; the field goes below the
// label, 6 points down, when it does not fit beside it.
class FormRowLayout final : public qev_core::Layout {
  public:
    explicit FormRowLayout(std::shared_ptr<FormRowGroup> group) : group_(std::move(group)) {}
    const std::shared_ptr<FormRowGroup>& group() const noexcept { return group_; }

    qev_core::Size measure(qev_core::LayoutChildren& children, std::span<const NodeId> ids,
                           qev_core::ProposedSize proposal) const override;
    void place(qev_core::LayoutChildren& children, std::span<const NodeId> ids,
               qev_core::Rect bounds) const override;
    std::optional<double> baseline(qev_core::LayoutChildren& children, std::span<const NodeId> ids,
                                   double width, double height) const override;

  private:
    double column_after(double label_width) const;
    std::shared_ptr<FormRowGroup> group_;
};

}  // namespace qev_pieces
