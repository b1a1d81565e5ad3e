// The model container: one database behind a storage driver, the record
// stores of the types it persists, their relations and bookkeeping.
//
// Terms
// - A schema hook brings one record type's table in line with its
//   declaration and registers the type's store; a follow-up hook runs after
//   all schema hooks. Both run once per open, in registration order.
// - Every part of the container sits behind its own borrow flag (main thread
//   only, no locks); a conflicting borrow is a programming error.
//
// Invariants
// 1. A container exists only after every step of `open` succeeded: the
//    driver, `_qev_schema`, the migrations, then the hooks. At the first
//    error the open returns it and releases everything built so far; hooks
//    not yet run are released unrun.
// 2. Migrations run before any table is reconciled.
// 3. Each driver call borrows the driver exclusively for its own duration.
// 4. On release the change listener is removed first; writes still queued
//    are flushed once (a failure is logged), then the driver goes (closing
//    the connection).
// 5. The change listener and the turn-end hook hold the container weakly
//    and do nothing once the container is gone.
// 6. Reported writes are queued (unless their origin is "database") and
//    written in one transaction by `flush`: at the end of every reactive
//    turn while auto-flush is on, or when asked. A flush never nests: one
//    asked for while a flush runs does nothing, and what is reported
//    meanwhile stays queued for the next.
// 7. A failed flush puts its changes back in front of those queued since and
//    leaves its error in the last-error signal; the turn-end hook retries at
//    most once a second, an explicit flush at once.
// 8. From a failed flush until one succeeds, the write-failure signal holds
//    the latest failure's cause (the driver's text without the statement).
//    The first failure of that run is logged at once with its display text,
//    the retries are not, and the success that ends the run is logged too.
#pragma once

#include <fmt/format.h>

#include <any>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "qev/borrow_cell.hpp"
#include "qev/panic.hpp"
#include "qev_model/change_entry.hpp"
#include "qev_model/field_ref.hpp"
#include "qev_model/model_state.hpp"
#include "qev_model/store.hpp"
#include "qev_persistence/changes/change_set.hpp"
#include "qev_persistence/changes/query_dependency.hpp"
#include "qev_persistence/container/migrations.hpp"
#include "qev_persistence/container/table_entry.hpp"
#include "qev_persistence/container/table_schema.hpp"
#include "qev_persistence/relations/link_relation.hpp"
#include "qev_persistence/relations/membership_relation.hpp"
#include "qev_persistence/storage_driver.hpp"
#include "qev_persistence/store_config.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_reactive/signal.hpp"

namespace qev_persistence {

class ModelContainer;

// A schema or follow-up hook.
class ModelHook {
  public:
    virtual ~ModelHook() = default;
    virtual std::expected<void, DbError> run(ModelContainer& container) = 0;
};

// What the open registers: one schema hook and one follow-up hook per record
// type, in registration order, and the link declarations.
struct ModelSchema {
    std::vector<std::unique_ptr<ModelHook>> schema_hooks;
    std::vector<std::unique_ptr<ModelHook>> follow_up_hooks;
    std::vector<LinkDef> links;

    // Registers one record type; without a follow-up hook it gets one that
    // does nothing and succeeds.
    void add(std::unique_ptr<ModelHook> schema_hook,
             std::unique_ptr<ModelHook> follow_up_hook = nullptr);
};

// A record type with a store and a table name (`RecordTraits<T>::table`).
template <class Record>
concept TableRecord = qev_model::Record<Record> && requires {
    { qev_model::RecordTraits<Record>::table } -> std::convertible_to<std::string_view>;
};

// A record the container holds: its store, its key id and its watch slot;
// the record store's own reference, so it goes straight into field refs.
template <class Record>
using RecordRef = qev_model::RecordRef<Record>;

class ModelContainer {
  public:
    using DriverCell = qev::BorrowCell<std::unique_ptr<StorageDriver>>;

    // Exclusive access to the storage driver until dropped.
    class DriverAccess {
      public:
        StorageDriver& operator*() const noexcept { return **guard_; }
        StorageDriver* operator->() const noexcept { return guard_->get(); }

      private:
        friend class ModelContainer;
        explicit DriverAccess(DriverCell::Guard<std::unique_ptr<StorageDriver>> guard)
            : guard_(std::move(guard)) {}
        DriverCell::Guard<std::unique_ptr<StorageDriver>> guard_;
    };

    // Opens the database with `SqliteDriver::open`, runs the migrations, then
    // the hooks. All three arguments are consumed.
    static std::expected<std::shared_ptr<ModelContainer>, DbError> open(
        StoreConfig config, ModelSchema schema, std::vector<MigrationStage> migrations);
    // The same on a driver that is already open.
    static std::expected<std::shared_ptr<ModelContainer>, DbError> open_with_driver(
        std::unique_ptr<StorageDriver> driver, ModelSchema schema,
        std::vector<MigrationStage> migrations);

    ~ModelContainer();
    ModelContainer(const ModelContainer&) = delete;
    ModelContainer& operator=(const ModelContainer&) = delete;

    // Taking it while it is borrowed is a programming error.
    DriverAccess driver(std::source_location at = std::source_location::current());

    // The store of `Record`, registered by its schema hook. A type without a
    // store is a programming error.
    template <TableRecord Record>
    qev_model::Store<Record> store() const;
    template <TableRecord Record>
    bool has_store() const;
    // Registers (or replaces) the store of `Record`.
    template <TableRecord Record>
    void insert_store(qev_model::Store<Record> store);

    using TableMap = qev_persistence::TableMap;
    // Registers (or replaces) the table entry of the store with this id.
    void insert_table_entry(uint64_t store_id, TableEntry entry);
    std::optional<TableEntry> table_entry(uint64_t store_id) const;
    // Shared access to every table entry, keyed by store id, until dropped.
    qev::BorrowCell<TableMap>::Guard<const TableMap> table_map(
        std::source_location at = std::source_location::current()) const;

    // The record with key id `key`, loading its row when the store does not
    // hold it; nothing when there is no such row. A failure of the load goes
    // to the last-error signal and gives nothing.
    template <TableRecord Record>
    std::optional<RecordRef<Record>> get(uint64_t key);

    // Loads the rows of the keys that the store neither holds nor has a
    // pending delete for, in chunks of `key_chunk` keys, without recording
    // changes; then trims the store to the record cap, sparing these keys.
    // Keys without a row are not loaded and not reported. A failing chunk
    // ends the fetch; the chunks before it stay loaded.
    std::expected<void, DbError> fetch_missing(uint64_t store_id, std::span<const uint64_t> keys);
    // Evicts unobserved records of the store down to the record cap once it
    // holds more than cap + slack; spares `fetched`, records with a pending
    // write and stores queued to be written whole. Quiet: no entries, no SQL.
    void trim_store(uint64_t store_id, std::span<const uint64_t> fetched);
    void set_record_cap(uint64_t cap) noexcept { record_cap_ = cap; }

    // Runs a query and collects column 0 of each row as record key ids (rows
    // whose value is no key are skipped). A failure goes to the last-error
    // signal; the keys gathered so far are returned.
    std::vector<uint64_t> query_keys_reported(std::string_view sql, const Params& params);
    // Column 0 of the last row as a number (Int or Real; anything else gives
    // nothing). A failure goes to the last-error signal and gives nothing.
    std::optional<double> query_number_reported(std::string_view sql, const Params& params);

    // The id under which the container listens to record changes (set at open).
    std::optional<uint64_t> listener_id() const noexcept { return listener_id_; }

    // The link declarations given at open; never changed afterwards.
    std::vector<LinkDef> links() const;
    // Wired relations in the order the hooks appended them.
    std::vector<NamedRelation> relations() const;
    void append_relations(std::span<const NamedRelation> relations);
    std::optional<NamedRelation> find_relation(std::string_view table,
                                               std::string_view relation) const;

    // The display text of the last failure no caller could receive, as a
    // signal the user interface can read; it lives as long as the container.
    qev_reactive::Signal<std::optional<std::string>> last_error_signal() const noexcept {
        return last_error_;
    }
    // Why the queued writes cannot be stored, while flushes fail (see
    // invariant 8): a signal the user interface can read, which lives as long
    // as the container.
    qev_reactive::Signal<std::optional<std::string>> write_failure_signal() const noexcept {
        return write_failure_;
    }
    // Untracked read of the last error.
    std::optional<std::string> last_error() const;
    void set_last_error(std::optional<std::string> text);
    // Writes `error`'s display text ("{kind}: {message}") to the last error.
    void report_error(const DbError& error);

    // Writes every queued change in one transaction (see invariants 6, 7).
    std::expected<void, DbError> flush();
    // As `flush`, returning the statements it ran (none when nothing was
    // queued or a flush is already running).
    std::expected<std::vector<Statement>, DbError> flush_changes();
    // Whether writes are queued for the database.
    bool has_queued_changes() const;
    // A copy of the queue, for inspection.
    ChangeSet queued_changes() const;
    // Marks dirty every live query the entry may affect; forgets the live
    // queries that are gone.
    void mark_queries_dirty(const qev_model::ChangeEntry& entry);
    // Enters a live query; the container holds it weakly.
    void add_live_query(std::weak_ptr<QueryDependent> query);
    // The live queries still alive, in the order they were added.
    std::vector<std::shared_ptr<QueryDependent>> live_queries() const;
    // Runs every live query again now.
    void refresh_live_queries();

    // A record with a queued write: its key and whether the write deletes it.
    struct PendingRecord {
        uint64_t key = 0;
        bool is_delete = false;
    };
    // The store's records with queued writes, in first-touch order.
    std::vector<PendingRecord> pending_records(uint64_t store_id) const;

    // Link and membership relations, wired by whoever declares them (the
    // application declares none); kept in the order added.
    std::shared_ptr<LinkRelation> add_link_relation(LinkRelationDecl decl);
    std::shared_ptr<MembershipRelation> add_membership_relation(MembershipRelationDecl decl);
    std::vector<std::shared_ptr<LinkRelation>> link_relations() const;
    std::vector<std::shared_ptr<MembershipRelation>> membership_relations() const;
    // Keeps relation caches, watchers and policies in line with one change.
    void relation_upkeep(const qev_model::ChangeEntry& entry);
    // Empties every relation cache (after the attached databases changed).
    void clear_relation_caches();

    // Removes the record (label "delete", kind Remove) unless a deny link or
    // a denying membership still references it (kind `Deny`, nothing
    // removed). The checks run whether or not the store holds the key.
    template <TableRecord Record>
    std::expected<void, DbError> delete_record(uint64_t key);

    // Attaches the database file at `path` (or the SQLite URI `path`)
    // read-only under the schema `name` (ASCII letters, digits and "_"),
    // detaching an earlier one of that name first and writing queued changes
    // before; then runs the schema's hooks and refreshes from the database.
    std::expected<void, DbError> attach_database(std::string_view name, std::string_view path,
                                                 ModelSchema schema);
    // Detaches `name` (nothing to do when it is not attached): writes queued
    // changes, drops the unobserved records of its tables, then refreshes.
    std::expected<void, DbError> detach_database(std::string_view name);
    std::vector<std::string> attached_schemas() const;
    // Writes queued changes, re-reads every held record, empties the
    // relation caches and runs every live query again.
    std::expected<void, DbError> refresh_from_database();
    // Re-reads every record held in memory (in chunks of `key_chunk` keys)
    // and merges the rows under the origin "database"; tables of schemas no
    // longer attached are skipped.
    std::expected<void, DbError> reload_stores();

    // Records kept in memory per type after fetches; all ones means no cap.
    uint64_t record_cap() const noexcept { return record_cap_; }
    bool auto_flush() const noexcept { return auto_flush_; }
    // Whether the driver offers `qev_fold`.
    bool has_fold() const noexcept { return has_fold_; }
    // Old values of changed records are not captured in this system.
    bool capture_old_values() const noexcept { return false; }

  private:
    ModelContainer(std::unique_ptr<StorageDriver> driver);
    [[noreturn]] static void missing_store(std::string_view table);
    // The deny checks of `delete_record`.
    std::expected<void, DbError> check_deletable(uint64_t store_id, std::string_view table,
                                                 uint64_t key);
    // Adds the change listener, holding the container weakly.
    static void listen_to_changes(const std::shared_ptr<ModelContainer>& container);
    // Every record change of the thread, while the container lives.
    void on_model_change(const qev_model::ChangeEntry& entry);
    // The end of a reactive turn: flushes when auto-flush is on and writes
    // are queued, unless a failed flush is waiting for its retry time.
    void on_turn_end();
    // After a successful flush: every live query is told what was written.
    void refresh_after_flush(const std::vector<Statement>& written);

    DriverCell driver_;
    mutable qev::BorrowCell<TableMap> tables_{"the container's table map"};
    mutable qev::BorrowCell<std::unordered_map<std::type_index, std::any>> stores_{
        "the container's store map"};
    mutable qev::BorrowCell<std::vector<LinkDef>> links_{"the container's link declarations"};
    mutable qev::BorrowCell<std::vector<NamedRelation>> relations_{
        "the container's wired relations"};
    mutable qev::BorrowCell<std::vector<std::string>> attached_{"the container's attached schemas"};
    // Under a detached owner of its own, so that no page's disposal takes it.
    qev_reactive::OwnerKey error_owner_;
    qev_reactive::Signal<std::optional<std::string>> last_error_;
    qev_reactive::Signal<std::optional<std::string>> write_failure_;
    mutable qev::BorrowCell<ChangeSet> changes_{"the container's change set"};
    mutable qev::BorrowCell<std::vector<std::weak_ptr<QueryDependent>>> live_queries_{
        "the container's live-query list"};
    mutable qev::BorrowCell<std::vector<std::shared_ptr<LinkRelation>>> link_relations_{
        "the container's link relations"};
    mutable qev::BorrowCell<std::vector<std::shared_ptr<MembershipRelation>>> memberships_{
        "the container's membership relations"};
    std::weak_ptr<ModelContainer> self_;
    uint8_t flushing_ = 0;
    bool closing_ = false;
    // After a failed flush, the turn-end hook waits until then to retry.
    std::optional<std::chrono::steady_clock::time_point> retry_not_before_;
    std::optional<uint64_t> listener_id_;
    uint64_t record_cap_ = 8192;
    bool auto_flush_ = true;
    bool has_fold_ = true;
};

template <TableRecord Record>
qev_model::Store<Record> ModelContainer::store() const {
    auto map = stores_.borrow();
    auto it = map->find(std::type_index(typeid(Record)));
    if (it == map->end()) missing_store(qev_model::RecordTraits<Record>::table);
    const auto* handle = std::any_cast<qev_model::Store<Record>>(&it->second);
    if (handle == nullptr) qev::panic("store map holds the exact type it was keyed by");
    return *handle;
}

template <TableRecord Record>
std::optional<RecordRef<Record>> ModelContainer::get(uint64_t key) {
    auto store = this->store<Record>();
    if (!store.contains(key)) {
        const uint64_t keys[] = {key};
        if (auto r = fetch_missing(store.store_id(), keys); !r) {
            report_error(r.error());
            return std::nullopt;
        }
        if (!store.contains(key)) return std::nullopt;
    }
    return RecordRef<Record>::make(store, key);
}

template <TableRecord Record>
std::expected<void, DbError> ModelContainer::delete_record(uint64_t key) {
    auto store = this->store<Record>();
    if (auto r = check_deletable(store.store_id(), qev_model::RecordTraits<Record>::table, key);
        !r) {
        return r;
    }
    store.remove("delete", qev_model::ChangeKind::Remove, key);
    return {};
}

template <TableRecord Record>
bool ModelContainer::has_store() const {
    auto map = stores_.borrow();
    return map->contains(std::type_index(typeid(Record)));
}

template <TableRecord Record>
void ModelContainer::insert_store(qev_model::Store<Record> store) {
    std::any previous;
    {
        auto map = stores_.borrow_mut();
        auto& slot = (*map)[std::type_index(typeid(Record))];
        previous = std::exchange(slot, std::any(std::move(store)));
    }
}

// The most keys one statement of a fetch or a reload binds.
inline constexpr size_t key_chunk = 450;

// The condition selecting the rows of `keys`: "{key} IN (?, ...)" for a table
// with one key column, else the per-key conditions in parentheses joined by
// " OR "; values in key order.
qev_model::KeyCondition keys_condition(const TableEntry& entry, std::span<const uint64_t> keys);

// The text bound to ATTACH for `path`: a path beginning "file:" or holding
// "://" unchanged; otherwise "file:{}?mode=ro" with "%", "?" and "#"
// percent-encoded, since SQLite decodes "%HH" and cuts at "?" and "#".
std::string attach_uri(std::string_view path);
// One or more ASCII letters, digits and "_".
bool is_plain_schema_name(std::string_view name);

// The containers of this thread that are still open, in the order they
// opened.
std::vector<std::shared_ptr<ModelContainer>> open_containers();

// Brings a record type's store into the container once its table is in
// line; supplied by the record type's binding.
class StoreBinding {
  public:
    virtual ~StoreBinding() = default;
    virtual bool is_registered(const ModelContainer& container) const = 0;
    // Creates the empty store and its table entry and registers both.
    virtual void register_store(ModelContainer& container, const TableDecl& decl) = 0;
};

// Whether a schema hook creates and reconciles its table, or registers a
// table of an attached database that is never created or altered.
enum class TableDdl : uint8_t { Reconcile, None };

// The schema hook of one declared table: when the type is registered already
// (a database attached again), keeps its store and issues no SQL — the
// reload that follows the attachment merges the new file's rows into it, so
// its watchers see the change; otherwise reconciles the table (unless
// `ddl` is None), appends its wired relations and registers its store
// through `binding` (none: the table alone).
std::unique_ptr<ModelHook> table_schema_hook(const TableDecl& decl,
                                             std::shared_ptr<StoreBinding> binding = nullptr,
                                             TableDdl ddl = TableDdl::Reconcile);

}  // namespace qev_persistence
