// Running live queries, publishing their changes, and what they depend on.
#include "qev_persistence/live/live_query.hpp"

#include <algorithm>

#include "qev_persistence/container/query_expressions.hpp"
#include "qev_persistence/query/render.hpp"
#include "qev_reactive/owner.hpp"

namespace qev_persistence {

namespace {
void add_once(std::vector<std::string>& list, std::string_view item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.emplace_back(item);
}

// The map is keyed by store id, so finding a table means a scan. The returned map is held in a
// local so that it lives through the loop.
std::optional<uint64_t> store_of_table(const ModelContainer& container, std::string_view table) {
    auto map = container.table_map();
    for (const auto& [store_id, entry] : *map) {
        if (entry.table == table) return store_id;
    }
    return std::nullopt;
}

// An unknown store gives an empty name, which no step with a real table name equals.
std::string table_of_store(const ModelContainer& container, uint64_t store_id) {
    auto map = container.table_map();
    auto it = map->find(store_id);
    return it == map->end() ? std::string() : it->second.table;
}
}  // namespace

std::optional<std::string_view> written_table(std::string_view sql) {
    for (std::string_view prefix :
         {"INSERT INTO ", "INSERT OR REPLACE INTO ", "UPDATE ", "DELETE FROM "}) {
        if (!sql.starts_with(prefix)) continue;
        std::string_view rest = sql.substr(prefix.size());
        return rest.substr(0, rest.find_first_of(" ("));
    }
    return std::nullopt;
}

// Members initialise in declaration order, so `version_owner_` has to be declared before
// `version_`, which is created under it.
LiveQuery::LiveQuery(std::shared_ptr<ModelContainer> container, std::string table,
                     uint64_t store_id, Query query, std::optional<QueryText> text)
    : container_(std::move(container)),
      text_(std::move(text)),
      table_(std::move(table)),
      version_owner_(qev_reactive::create_root_owner()),
      version_(qev_reactive::Signal<uint64_t>::create_under(version_owner_, 0)),
      store_id_(store_id),
      state_("a live query's state", QueryPlan::make(std::move(query))) {}

LiveQuery::~LiveQuery() {
    qev_reactive::dispose_owner(version_owner_);
}

// The query is registered before it first runs. Its first ids are stored without a version bump or
// recorded edits, as there was no earlier list to differ from.
std::shared_ptr<LiveQuery> LiveQuery::create(std::shared_ptr<ModelContainer> container,
                                             std::string table, uint64_t store_id, Query query,
                                             std::optional<QueryText> text) {
    Query copy = query;
    std::shared_ptr<LiveQuery> live(
        new LiveQuery(container, std::move(table), store_id, std::move(query), std::move(text)));
    live->track_dependencies(copy);
    container->add_live_query(live);
    // Queued changes are written first so that the first run can read them; the result of the
    // flush is ignored and the query runs either way.
    if (container->auto_flush() && container->has_queued_changes()) (void)container->flush();
    // `run` borrows `state_` through `query()`, so it has to finish before the mutable borrow
    // below begins.
    auto ids = live->run();
    live->state_.borrow_mut()->set_ids(std::move(ids));
    return live;
}

Query LiveQuery::query() const {
    return state_.borrow()->query;
}

// If the dirty mark survives the flush, the exchange clears it and the query reruns here. Without
// auto flush the query reads the database as it stands, and queued changes stay queued.
void LiveQuery::ensure_fresh() {
    if (dirty_ == 0) return;
    if (container_->auto_flush()) {
        // The flush refreshes dirty queries itself.
        (void)container_->flush();
        if (std::exchange(dirty_, 0) != 0) refresh();
        return;
    }
    dirty_ = 0;
    refresh();
}

// The tracked read of `version_` comes after the refresh, so the caller subscribes to the version
// its ids belong to and the refresh's own bump precedes the subscription.
std::vector<uint64_t> LiveQuery::ids() {
    ensure_fresh();
    (void)version_.get();
    return state_.borrow()->ids;
}

std::vector<uint64_t> LiveQuery::ids_untracked() {
    ensure_fresh();
    return state_.borrow()->ids;
}

size_t LiveQuery::len() {
    ensure_fresh();
    (void)version_.get();
    return state_.borrow()->ids.size();
}

bool LiveQuery::contains(uint64_t key) {
    ensure_fresh();
    (void)version_.get();
    const auto& ids = state_.borrow()->ids;
    return std::find(ids.begin(), ids.end(), key) != ids.end();
}

// Empties the pending edits and flattens them into codes: 0 inserts, 1 removes, 2 moves, so
// removing index 3 becomes `{1, 3, 0}`. A pending `Reset`, or nothing pending, gives nullopt.
std::optional<std::vector<ListEdit>> LiveQuery::take_edits() {
    ensure_fresh();
    PendingEdits taken = std::exchange(*edits_.borrow_mut(), PendingEdits{});
    auto* list = std::get_if<std::vector<RowEdit>>(&taken);
    if (list == nullptr) return std::nullopt;
    std::vector<ListEdit> out;
    out.reserve(list->size());
    for (const RowEdit& e : *list) {
        if (const auto* insert = std::get_if<RowEdit::Insert>(&e.edit)) {
            out.push_back(ListEdit{0, insert->index, 0});
        } else if (const auto* remove = std::get_if<RowEdit::Remove>(&e.edit)) {
            out.push_back(ListEdit{1, remove->index, 0});
        } else {
            const auto& move = std::get<RowEdit::Move>(e.edit);
            out.push_back(ListEdit{2, move.from, move.to});
        }
    }
    return out;
}

LiveQuery::PendingEdits LiveQuery::pending_edits() const {
    return *edits_.borrow();
}

// The untracked read keeps a computation that triggers a refresh from subscribing to the version
// by doing so.
void LiveQuery::bump_version() {
    version_.set(version_.get_untracked() + 1);
}

void LiveQuery::refresh() {
    std::vector<uint64_t> ids = run();
    if (replacing_) {
        // `set_query` publishes the reset itself: edits from the empty list
        // would be dropped unread.
        state_.borrow_mut()->ids = std::move(ids);
        return;
    }
    DiffResult diff;
    {
        auto state = state_.borrow_mut();
        diff = diff_ids(*state, std::move(ids));
    }
    // An identical id list leaves the version alone, so readers are not woken for nothing.
    if (diff.kind == DiffResult::Kind::Unchanged) return;
    {
        auto edits = edits_.borrow_mut();
        // A reset replaces any edits gathered so far. Once one is pending, later edits match
        // neither branch below and are dropped, since the reader has to reload the whole list
        // anyway.
        if (diff.kind == DiffResult::Kind::Reset) {
            *edits = Reset{};
        } else if (std::holds_alternative<std::monostate>(*edits)) {
            *edits = std::move(diff.edits);
        } else if (auto* list = std::get_if<std::vector<RowEdit>>(&*edits)) {
            list->insert(list->end(), diff.edits.begin(), diff.edits.end());
        }
    }
    bump_version();
}

// Picks one of three routes: the given SQL text, the fully rendered query, or a wider SQL query
// whose rows are checked in memory. A failure is recorded on the container and yields an empty
// list.
std::vector<uint64_t> LiveQuery::run() {
    if (text_) return container_->query_keys_reported(text_->sql, text_->binds);
    const Query query = this->query();
    auto source = record_source(*container_);
    auto rendered = render_row_query(table_, query, *source);
    if (rendered) return container_->query_keys_reported(rendered->sql, rendered->binds);
    // A missing fold function is the one failure the in-memory route can make up for.
    if (rendered.error().kind != RenderError::Kind::NeedsFold) {
        container_->set_last_error(rendered.error().message());
        return {};
    }
    auto fallback = render_fallback_query(table_, query, *source);
    if (!fallback) {
        container_->set_last_error(fallback.error().message());
        return {};
    }
    std::vector<uint64_t> keys;
    std::expected<void, DbError> result;
    {
        auto driver = container_->driver();
        result = driver->query(fallback->sql, fallback->binds,
                               residual_keys_reader(query.predicate, fallback->columns, keys));
    }
    if (!result) {
        container_->report_error(result.error());
        return {};
    }
    // The fallback SQL carries no LIMIT because its rows are still candidates. With a limit of 2
    // and three of five rows passing the check, the cut to two has to happen here.
    if (query.limit && keys.size() > *query.limit) keys.resize(*query.limit);
    return keys;
}

// Swaps in a new plan and reports it as a single reset with one version bump; an equal query
// changes nothing. Dependencies are replaced first, so a flush inside `ensure_fresh` already meets
// the new ones.
void LiveQuery::set_query(Query query) {
    if (state_.borrow()->query == query) return;
    track_dependencies(query);
    *state_.borrow_mut() = QueryPlan::make(std::move(query));
    dirty_ = 1;
    replacing_ = true;
    // Clears the flag on scope exit, so an exception in the refresh cannot leave later refreshes
    // silent.
    struct Replaced {
        bool& replacing;
        ~Replaced() { replacing = false; }
    } replaced{replacing_};
    ensure_fresh();
    *edits_.borrow_mut() = Reset{};
    bump_version();
}

void LiveQuery::load_rows(size_t start, size_t end) {
    std::vector<uint64_t> slice;
    {
        auto state = state_.borrow();
        // Clamping the end first and the start to it keeps the range valid: with 10 ids, 8 to 20
        // loads two, while 15 to 20 or a reversed range loads none.
        const size_t e = std::min(end, state->ids.size());
        const size_t s = std::min(start, e);
        slice.assign(state->ids.begin() + static_cast<std::ptrdiff_t>(s),
                     state->ids.begin() + static_cast<std::ptrdiff_t>(e));
    }
    if (slice.empty()) return;
    if (auto r = container_->fetch_missing(store_id_, slice); !r)
        container_->report_error(r.error());
}

// Resolves each relation the query crosses to the stores behind it, trying link, named and
// membership relations in turn and stopping at the first match. `hops_` describes the other
// stores; `joined_` names columns of the query's own table that hold a link.
void LiveQuery::track_dependencies(const Query& query) {
    const QueryDeps deps = QueryDeps::of(query);
    std::vector<RelationHop> hops;
    std::vector<std::string> joined;
    const auto links = container_->link_relations();
    const auto named = container_->relations();
    const auto memberships = container_->membership_relations();
    for (const RelationUse& step : deps.relations) {
        const std::vector<std::string> columns(step.columns.begin(), step.columns.end());
        bool matched = false;
        for (const auto& link : links) {
            const LinkRelationDecl& d = link->decl();
            const std::string parent_table = table_of_store(*container_, d.owner_store);
            if (step.table == parent_table && step.field == d.name) {
                // Seen from the owner, rows join or leave the relation through the member's link
                // field, and a position field counts as well, so both are recorded with the
                // condition's columns.
                RelationHop hop{std::nullopt, d.member_store, {d.member_link_field}, columns};
                if (d.position_field) hop.field_names.push_back(*d.position_field);
                hops.push_back(std::move(hop));
                matched = true;
            } else if (step.table == d.member_table && step.field == d.member_link_field) {
                // Seen from the member, the link sits on the row itself. It becomes a joined
                // column when that row belongs to the queried table.
                hops.push_back(RelationHop{std::nullopt, d.owner_store, {}, columns});
                if (step.table == table_) add_once(joined, d.member_link_column);
                matched = true;
            }
            if (matched) break;
        }
        if (matched) continue;
        for (const auto& relation : named) {
            if (step.table != relation.table || step.field != relation.relation) continue;
            matched = true;
            if (relation.table == table_) add_once(joined, relation.column);
            auto target = store_of_table(*container_, relation.target_table);
            // A target table without a store still counts as matched but adds no hop.
            if (target) {
                RelationHop hop{std::nullopt, *target, {}, columns};
                add_once(hop.column_names, relation.target_column);
                hops.push_back(std::move(hop));
            }
            break;
        }
        if (matched) continue;
        for (const auto& membership : memberships) {
            const MembershipRelationDecl& d = membership->decl();
            // Either side may start the step; the hop carries the link store and leads to the
            // opposite side.
            if (step.table == table_of_store(*container_, d.side0_store) &&
                step.field == d.side0_name) {
                hops.push_back(RelationHop{d.link_store, d.side1_store, {}, columns});
                break;
            }
            if (d.side1_name && step.table == table_of_store(*container_, d.side1_store) &&
                step.field == *d.side1_name) {
                hops.push_back(RelationHop{d.link_store, d.side0_store, {}, columns});
                break;
            }
        }
    }
    *hops_.borrow_mut() = std::move(hops);
    *joined_.borrow_mut() = std::move(joined);
}

QueryReads LiveQuery::reads() const {
    if (text_) return QueryReads{QueryReads::Text{text_->tables}};
    QueryReads::Typed typed;
    typed.store_id = store_id_;
    for (std::string_view column : state_.borrow()->deps.columns) {
        typed.read_columns.emplace_back(column);
    }
    typed.joined_columns = *joined_.borrow();
    typed.hops = *hops_.borrow();
    return QueryReads{std::move(typed)};
}

// A typed query reruns here only if it was marked dirty. A text query also reruns when a written
// statement names one of its tables, and one such statement is enough.
void LiveQuery::refresh_after_flush(const std::vector<Statement>& written) {
    const bool was_dirty = std::exchange(dirty_, 0) != 0;
    bool run_again = was_dirty;
    if (!run_again && text_) {
        for (const Statement& s : written) {
            auto table = written_table(s.sql);
            if (table && std::find(text_->tables.begin(), text_->tables.end(), *table) !=
                             text_->tables.end()) {
                run_again = true;
                break;
            }
        }
    }
    if (run_again) refresh();
}

// Reruns whether or not the query is dirty, and without flushing first.
void LiveQuery::refresh_now() {
    dirty_ = 0;
    refresh();
}

}  // namespace qev_persistence
