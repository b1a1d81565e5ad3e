// Live queries: the ordered key ids of the records one query matches, kept
// current as records change, with a version signal that reactive readers
// track and the row edits that turn the previous result into the current.
//
// Terms
// - Dirty: a reported write may have changed the result. A dirty query runs
//   again when it is next read, at the next flush, or when the attached
//   databases change; never on its own schedule.
// - Pending edits: nothing, the row edits gathered since the last
//   `take_edits`, or a reset (the reader rebuilds from the ids).
//
// Invariants
// 1. The version only grows, and grows exactly when the ids or the pending
//    edits change.
// 2. A run never fails: errors go to the container's last-error signal and
//    the run yields an empty (or partial) list.
// 3. The query holds its container; the container holds its queries weakly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qev/borrow_cell.hpp"
#include "qev_persistence/changes/query_dependency.hpp"
#include "qev_persistence/container/model_container.hpp"
#include "qev_persistence/query.hpp"
#include "qev_persistence/query/row_diff.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/observer.hpp"
#include "qev_reactive/signal.hpp"

namespace qev_persistence {

// A query written as SQL: its text, bind values and the tables it reads.
struct QueryText {
    std::string sql;
    Params binds;
    std::vector<std::string> tables;
};

// One edit as a list applies it: kind 0 insert at `index`, 1 remove at
// `index`, 2 move from `index` to `to`.
struct ListEdit {
    uint8_t kind = 0;
    uint64_t index = 0;
    uint64_t to = 0;
    friend bool operator==(const ListEdit&, const ListEdit&) = default;
};

class LiveQuery final : public QueryDependent, public std::enable_shared_from_this<LiveQuery> {
  public:
    struct Reset {
        friend bool operator==(Reset, Reset) = default;
    };
    using PendingEdits = std::variant<std::monostate, std::vector<RowEdit>, Reset>;

    // Creates the query over `table` (the store `store_id`), enters it in
    // the container, flushes queued writes when auto-flush is on, and runs it
    // once: the first result is the starting point (version 0, no edits).
    static std::shared_ptr<LiveQuery> create(std::shared_ptr<ModelContainer> container,
                                             std::string table, uint64_t store_id, Query query,
                                             std::optional<QueryText> text = std::nullopt);
    ~LiveQuery() override;
    LiveQuery(const LiveQuery&) = delete;
    LiveQuery& operator=(const LiveQuery&) = delete;

    // Readers: each first brings a dirty query up to date.
    std::vector<uint64_t> ids();  // tracks the version
    std::vector<uint64_t> ids_untracked();
    size_t len();                 // tracks the version
    bool contains(uint64_t key);  // tracks the version
    // The edits since the last call, as list edits; nothing after a reset
    // or when none are pending. Does not track.
    std::optional<std::vector<ListEdit>> take_edits();
    // A copy of what is pending, for inspection.
    PendingEdits pending_edits() const;

    qev_reactive::Signal<uint64_t> version_signal() const noexcept { return version_; }
    uint64_t version() const { return version_.get_untracked(); }
    const std::string& table() const noexcept { return table_; }
    ModelContainer& container() const noexcept { return *container_; }
    Query query() const;

    // Replaces the query; an equal query changes nothing. A different one
    // runs at once and leaves a reset pending.
    void set_query(Query query);
    // Runs the query now and publishes a change.
    void refresh();
    // Loads the records of ids[start, end) that are not in memory.
    void load_rows(size_t start, size_t end);

    // QueryDependent
    QueryReads reads() const override;
    bool is_dirty() const override { return dirty_ != 0; }
    void mark_dirty() override { dirty_ = 1; }
    void refresh_after_flush(const std::vector<Statement>& written) override;
    void refresh_now() override;

  private:
    LiveQuery(std::shared_ptr<ModelContainer> container, std::string table, uint64_t store_id,
              Query query, std::optional<QueryText> text);
    void ensure_fresh();
    std::vector<uint64_t> run();
    void track_dependencies(const Query& query);
    void bump_version();

    std::shared_ptr<ModelContainer> container_;
    std::optional<QueryText> text_;
    std::string table_;
    qev_reactive::OwnerKey version_owner_;
    qev_reactive::Signal<uint64_t> version_;
    uint64_t store_id_;
    mutable qev::BorrowCell<std::vector<RelationHop>> hops_{"a live query's relation hops"};
    mutable qev::BorrowCell<std::vector<std::string>> joined_{"a live query's joined columns"};
    mutable qev::BorrowCell<QueryPlan> state_;
    mutable qev::BorrowCell<PendingEdits> edits_{"a live query's pending edits"};
    uint8_t dirty_ = 0;
    // Set while `set_query` runs its new query: the rows replace the old ones
    // whole, so the run that reads them compares them with nothing.
    bool replacing_ = false;
};

// The table a statement writes: the name after "INSERT INTO ", "INSERT OR
// REPLACE INTO ", "UPDATE " or "DELETE FROM ", up to a space or "(".
std::optional<std::string_view> written_table(std::string_view sql);

// A live query over the table of `Record`.
template <TableRecord Record>
std::shared_ptr<LiveQuery> live_query(const std::shared_ptr<ModelContainer>& container, Query query,
                                      std::optional<QueryText> text = std::nullopt) {
    return LiveQuery::create(container, std::string(qev_model::RecordTraits<Record>::table),
                             container->store<Record>().store_id(), std::move(query),
                             std::move(text));
}

// A live query whose query `build` makes from what it reads: an effect under
// the current owner (priority 0) rebuilds it and hands it to `set_query`
// untracked, so that only the build's reads make it run again.
template <TableRecord Record>
std::shared_ptr<LiveQuery> watch_query(const std::shared_ptr<ModelContainer>& container,
                                       qev::SharedFn<Query()> build) {
    auto live = live_query<Record>(container, build());
    qev_reactive::create_effect(
        [live, build] {
            Query next = build();
            qev_reactive::untracked([&] { live->set_query(std::move(next)); });
        },
        qev_reactive::binding_priority);
    return live;
}

}  // namespace qev_persistence
