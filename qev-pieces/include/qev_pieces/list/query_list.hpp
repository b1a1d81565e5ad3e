// The list piece over a live query: its rows are the query's row ids, its
// key values the row ids, and its local edits and the query's recorded edits
// reach the toolkit as row edits. A target of its own (qev_pieces_query_list),
// so that only the users of query lists link the persistence layer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "qev_persistence/live/query_row_source.hpp"
#include "qev_pieces/list/list.hpp"

namespace qev_pieces {

namespace detail {

// Rows over a live query: the rows are the query's row ids.
template <qev_persistence::TableRecord Record>
class QueryRows final : public ListRows<uint64_t> {
  public:
    using Builder = qev::SharedFn<Piece(qev_persistence::KeyedRow<Record>)>;
    QueryRows(std::shared_ptr<qev_persistence::LiveQuery> live, Builder row, NodeId node,
              std::shared_ptr<ShownKeys> marker)
        : live_(live),
          source_(std::make_shared<qev_persistence::QueryRowSource<Record>>(std::move(live),
                                                                            row_event_sink())),
          row_(std::move(row)),
          node_(node),
          marker_(std::move(marker)) {}

    size_t count() override { return source_->row_count(); }
    std::optional<uint64_t> key_at(size_t index) override { return source_->key_at(index); }
    std::optional<uint64_t> key_value(size_t index) override { return source_->key_at(index); }
    qev::SharedFn<void(uint64_t)> build_row(size_t index, NodeId cell) override {
        std::optional<qev_persistence::KeyedRow<Record>> keyed = source_->row_signal(index);
        if (!keyed) return [](uint64_t) {};
        row_(*keyed).build(cell);
        return [source = source_, row = *keyed](uint64_t now) { source->rebind_row(row, now); };
    }
    void remove_row(size_t index) override { source_->remove_row(*marker_, node_.pack(), index); }
    void move_row(size_t from, size_t to) override {
        source_->move_row(*marker_, node_.pack(), from, to);
    }
    std::vector<uint64_t> read_keys() override { return source_->collect_rows(); }
    bool unchanged(const std::optional<std::vector<uint64_t>>& marker,
                   const std::vector<uint64_t>& keys, const std::vector<uint64_t>& last) override {
        return (marker && *marker == keys) || keys == last;
    }
    void drop_pending() override { (void)live_->take_edits(); }
    void push_changed(NodeId list) override;

  private:
    static qev_persistence::ListEventSink row_event_sink();
    std::shared_ptr<qev_persistence::LiveQuery> live_;
    std::shared_ptr<qev_persistence::QueryRowSource<Record>> source_;
    Builder row_;
    NodeId node_;
    std::shared_ptr<ShownKeys> marker_;
};

void push_query_edits(qev_persistence::LiveQuery& live, NodeId list);
qev_persistence::ListEventSink list_event_sink();

template <qev_persistence::TableRecord Record>
void QueryRows<Record>::push_changed(NodeId list) {
    push_query_edits(*live_, list);
}
template <qev_persistence::TableRecord Record>
qev_persistence::ListEventSink QueryRows<Record>::row_event_sink() {
    return list_event_sink();
}

}  // namespace detail

// A list over a live query's rows; its key values are the row ids.
template <qev_persistence::TableRecord Record>
class QueryList : public ListOptions<uint64_t>, public Decoratable<QueryList<Record>> {
  public:
    using Row = qev::SharedFn<Piece(qev_persistence::KeyedRow<Record>)>;

    QueryList(RowHeight row_height, std::shared_ptr<qev_persistence::LiveQuery> live,
              Row row_builder)
        : row(std::move(row_builder)), source(std::move(live)) {
        this->row_height = row_height;
    }

    NodeId build(NodeId parent) && {
        std::shared_ptr<qev_persistence::LiveQuery> taken = std::exchange(source, nullptr);
        Row builder = row;
        return detail::build_list<uint64_t>(
            parent, taken != nullptr, *this,
            [&](NodeId node, std::shared_ptr<detail::ShownKeys> marker)
                -> std::shared_ptr<detail::ListRows<uint64_t>> {
                return std::make_shared<detail::QueryRows<Record>>(taken, builder, node,
                                                                   std::move(marker));
            });
    }

    Row row;
    std::shared_ptr<qev_persistence::LiveQuery> source;
};

}  // namespace qev_pieces
