// Opening a model container and its bookkeeping parts.
#include "qev_persistence/container/model_container.hpp"

#include "qev/log.hpp"
#include "qev_model/key_values.hpp"
#include "qev_persistence/container/collections.hpp"
#include "qev_persistence/sqlite_driver.hpp"
#include "qev_reactive/effect.hpp"

namespace qev_persistence {

namespace {
class NoOpHook final : public ModelHook {
  public:
    std::expected<void, DbError> run(ModelContainer&) override { return {}; }
};

// Brings one table into a container in three steps: reconcile it if asked to, add its relations,
// register its store.
class TableSchemaHook final : public ModelHook {
  public:
    TableSchemaHook(const TableDecl& decl, std::shared_ptr<StoreBinding> binding, TableDdl ddl)
        : decl_(decl), binding_(std::move(binding)), ddl_(ddl) {}

    std::expected<void, DbError> run(ModelContainer& container) override {
        // Attaching a schema again meets stores registered the first time; going on would append
        // their relations twice.
        if (binding_ && binding_->is_registered(container)) return {};
        if (ddl_ == TableDdl::Reconcile) {
            const std::vector<LinkDef> links = container.links();
            // The access ends with this block, before register_store is handed the container.
            auto driver = container.driver();
            if (auto r = reconcile_table(*driver, decl_, links); !r) return r;
        }
        // Comes after the reconcile, so a table that fails there leaves neither relations nor a
        // store behind.
        container.append_relations(decl_.relations);
        if (binding_) binding_->register_store(container, decl_);
        return {};
    }

  private:
    // Held by reference: the declaration has to outlive the hook, as the static ones of the table
    // functions do.
    const TableDecl& decl_;
    std::shared_ptr<StoreBinding> binding_;
    TableDdl ddl_;
};

// How long the turn-end hook waits before it retries a failed flush.
constexpr auto flush_retry_interval = std::chrono::seconds(1);

// Each thread has its own list, so open_containers sees just the containers opened on the calling
// thread. The pointers are weak, so being listed does not keep a container open.
std::vector<std::weak_ptr<ModelContainer>>& container_registry() {
    thread_local std::vector<std::weak_ptr<ModelContainer>> registry;
    return registry;
}

void enter_registry(const std::shared_ptr<ModelContainer>& container) {
    auto& registry = container_registry();
    // Closed containers are swept out whenever a new one enters, which keeps the list from growing
    // with each open and close.
    std::erase_if(registry, [](const auto& weak) { return weak.expired(); });
    registry.push_back(container);
}

// Clears the flushing flag however the flush ends.
class FlushingScope {
  public:
    // The flag is set, not counted, so scopes must not nest: the inner one would clear it too
    // early. flush_changes sees to that by returning when it is already set.
    explicit FlushingScope(uint8_t& flag) : flag_(flag) { flag_ = 1; }
    ~FlushingScope() { flag_ = 0; }
    FlushingScope(const FlushingScope&) = delete;
    FlushingScope& operator=(const FlushingScope&) = delete;

  private:
    uint8_t& flag_;
};

// Runs each hook once, releasing it after it ran; at the first error the
// hooks not yet run are released unrun.
std::expected<void, DbError> run_hooks(ModelContainer& container,
                                       std::vector<std::unique_ptr<ModelHook>> hooks) {
    for (auto& hook : hooks) {
        // Moving the hook into a local is what releases it at the end of this round.
        auto owned = std::move(hook);
        if (!owned) continue;
        if (auto r = owned->run(container); !r) return r;
    }
    return {};
}
}  // namespace

// A no-op takes the place of an absent follow-up hook, which keeps both lists the same length,
// with a table's two hooks at the same position.
void ModelSchema::add(std::unique_ptr<ModelHook> schema_hook,
                      std::unique_ptr<ModelHook> follow_up_hook) {
    schema_hooks.push_back(std::move(schema_hook));
    follow_up_hooks.push_back(follow_up_hook ? std::move(follow_up_hook)
                                             : std::make_unique<NoOpHook>());
}

std::unique_ptr<ModelHook> table_schema_hook(const TableDecl& decl,
                                             std::shared_ptr<StoreBinding> binding, TableDdl ddl) {
    return std::make_unique<TableSchemaHook>(decl, std::move(binding), ddl);
}

// The signals belong to a root owner of the container's own, so their life does not hang on the
// scope that opens it. They are created under error_owner_, which must therefore be declared
// before them in the class.
ModelContainer::ModelContainer(std::unique_ptr<StorageDriver> driver)
    : driver_("the container's storage driver", std::move(driver)),
      error_owner_(qev_reactive::create_root_owner()),
      last_error_(qev_reactive::Signal<std::optional<std::string>>::create_under(error_owner_,
                                                                                 std::nullopt)),
      write_failure_(qev_reactive::Signal<std::optional<std::string>>::create_under(
          error_owner_, std::nullopt)) {}

// Returns shared pointers, so a container in the list stays open for as long as the caller keeps
// it.
std::vector<std::shared_ptr<ModelContainer>> open_containers() {
    return live_queries(container_registry());
}

ModelContainer::~ModelContainer() {
    // The id is empty if opening failed before listen_to_changes.
    if (listener_id_) qev_model::remove_change_listener(*std::exchange(listener_id_, std::nullopt));
    // The last turn's writes would be lost otherwise.
    const auto report = [](std::string_view cause) {
        QEV_ERROR("qev_persistence", "could not write the queued changes on close: {}", cause);
    };
    // Silences the line in flush_changes that promises another attempt, since there will be none.
    closing_ = true;
    // An exception leaving a destructor would end the program, hence the guard.
    qev::guard(
        [&] {
            // Asks neither auto_flush_ nor the retry wait, as this is the last chance to write.
            if (has_queued_changes() && flushing_ == 0) {
                if (auto r = flush_changes(); !r) report(r.error().display());
            }
        },
        report);
    // The driver goes next: it closes the connection before the stores and
    // lists that describe it are released.
    driver_.unguarded().reset();
    // Comes last because the flush above still reads and sets the signals.
    qev_reactive::dispose_owner(error_owner_);
}

// The listener and the turn-end hook hold weak pointers: they do not keep the container alive and
// do nothing once it is gone. This needs a shared pointer to the container, so it cannot be done
// in the constructor.
void ModelContainer::listen_to_changes(const std::shared_ptr<ModelContainer>& container) {
    const uint64_t id = qev_model::take_change_listener_id();
    std::weak_ptr<ModelContainer> weak = container;
    qev_model::add_change_listener(id, [weak](const qev_model::ChangeEntry& entry) {
        if (auto alive = weak.lock()) alive->on_model_change(entry);
    });
    container->listener_id_ = id;
    // add_link_relation and add_membership_relation hand self_ to the relations they create, so
    // they depend on this line having run.
    container->self_ = container;
    qev_reactive::on_turn_end([weak] {
        if (auto alive = weak.lock()) alive->on_turn_end();
    });
    enter_registry(container);
}

// Each reported change passes through here. One that came from the database is not queued, or
// loading a row would write it straight back, but it still reaches the queries and relations.
void ModelContainer::on_model_change(const qev_model::ChangeEntry& entry) {
    if (entry.origin != qev_model::DATABASE_ORIGIN) {
        // Both borrows end with this block, since marking queries and waking relation readers may
        // lead back into the container.
        auto tables = tables_.borrow();
        auto changes = changes_.borrow_mut();
        queue_change(*changes, entry, *tables);
    }
    mark_queries_dirty(entry);
    relation_upkeep(entry);
}

// The result can be dropped because flush_changes has already put a failure into the error
// signals. The wait is checked only when a turn ends, so a retry comes at the first turn end after
// it has passed, not by a timer.
void ModelContainer::on_turn_end() {
    if (!auto_flush_) return;
    if (!changes_.borrow()->has_changes()) return;
    if (retry_not_before_ && std::chrono::steady_clock::now() < *retry_not_before_) return;
    (void)flush_changes();
}

// Tries at once, even with auto_flush_ off or during the retry wait. Success can also mean that a
// flush was already under way and this call did nothing.
std::expected<void, DbError> ModelContainer::flush() {
    auto r = flush_changes();
    if (!r) return std::unexpected(std::move(r.error()));
    return {};
}

bool ModelContainer::has_queued_changes() const {
    return changes_.borrow()->has_changes();
}

ChangeSet ModelContainer::queued_changes() const {
    return *changes_.borrow();
}

namespace {
// The cause of a failure as a listener may read it: the driver's text
// without the statement it stopped ("database or disk is full").
std::string failure_cause(const DbError& error) {
    const std::string& message = error.message;
    // The text is cut only if it also ends in a backtick: "disk I/O error in `COMMIT`" becomes
    // "disk I/O error", while a message that goes on after the statement is kept whole.
    const size_t statement = message.rfind(" in `");
    if (statement == std::string::npos || !message.ends_with('`')) return message;
    return message.substr(0, statement);
}
}  // namespace

// Takes the queue, turns it into statements and runs them in one transaction; then it either puts
// the queue back or lets the live queries refresh. Returns the statements written, which is an
// empty list if nothing was queued, nothing came of the queue, or a flush was already running.
std::expected<std::vector<Statement>, DbError> ModelContainer::flush_changes() {
    // The running flush has already taken its writes; whatever was queued since waits for the next
    // one.
    if (flushing_ != 0) return std::vector<Statement>{};
    ChangeSet taken;
    {
        auto changes = changes_.borrow_mut();
        // Taken as a whole, so changes reported while the statements run gather in a fresh set and
        // are not cleared along with this one.
        if (changes->has_changes()) taken = std::exchange(*changes, ChangeSet{});
    }
    if (!taken.has_changes()) {
        // A query can be dirty with nothing queued, for example after a change that came from the
        // database, so it gets its refresh here too.
        refresh_after_flush({});
        return std::vector<Statement>{};
    }
    std::expected<void, DbError> result;
    std::vector<Statement> statements;
    {
        FlushingScope flushing(flushing_);
        {
            auto tables = tables_.borrow();
            statements = build_flush_statements(taken, *tables);
        }
        // A queue can come to no statements; result then keeps its default, which is success, and
        // no transaction is opened.
        if (!statements.empty()) {
            auto access = driver();
            result = run_in_transaction(*access, statements);
        }
    }
    if (!result) {
        // Keep the writes: they go again at the next attempt, before what
        // was reported since.
        requeue_in_front(*changes_.borrow_mut(), std::move(taken));
        // Counted from the end of the failed attempt. Only on_turn_end heeds it.
        retry_not_before_ = std::chrono::steady_clock::now() + flush_retry_interval;
        std::string display = result.error().display();
        // On close the release's own line says that they are lost.
        if (!write_failure_.get_untracked() && !closing_)
            QEV_ERROR("qev_persistence",
                      "could not write the queued changes, which stay queued and are tried "
                      "again: {}",
                      display);
        // Set after the log line, which reads the old value so that a run of failures is logged
        // once. Setting it only on a change spares its readers a wake-up at each retry with the
        // same cause.
        write_failure_.set_if_changed(failure_cause(result.error()));
        // This signal gets the full text, statement included, whereas write_failure_ holds the
        // short cause.
        set_last_error(std::move(display));
        return std::unexpected(std::move(result.error()));
    }
    retry_not_before_.reset();
    // Set only by an earlier failure, so the recovery is logged once and not after each good
    // flush.
    if (write_failure_.get_untracked()) {
        QEV_INFO("qev_persistence", "the queued changes are written again");
        write_failure_.set(std::nullopt);
    }
    // This also clears an error that a failed read left through report_error.
    last_error_.set_if_changed(std::nullopt);
    // By now the flushing flag is cleared and the driver access has ended, so a refresh can read
    // from the database.
    refresh_after_flush(statements);
    return statements;
}

// For changes that no flush wrote, such as an attached database: the queries refresh without a
// list of statements to judge by.
void ModelContainer::refresh_live_queries() {
    for (const auto& query : live_queries()) query->refresh_now();
}

// The queries get the statements just written and decide by them what to do; an empty list means
// that nothing was written.
void ModelContainer::refresh_after_flush(const std::vector<Statement>& written) {
    for (const auto& query : live_queries()) query->refresh_after_flush(written);
}

void ModelContainer::mark_queries_dirty(const qev_model::ChangeEntry& entry) {
    if (entry.touched.empty()) return;
    std::vector<std::shared_ptr<QueryDependent>> queries;
    {
        auto list = live_queries_.borrow_mut();
        std::erase_if(*list, [](const auto& weak) { return weak.expired(); });
        // Strong pointers are taken while the list is borrowed. The queries then stay alive
        // through the loop, and the list is free if marking one adds another.
        queries = qev_persistence::live_queries(*list);
    }
    if (queries.empty()) return;
    // change_affects would turn this entry down for each query in turn, so the loop is spared.
    if (entry.touched.size() > 1 && entry.touched[1] == qev_model::ALL_RECORDS) return;
    for (const auto& query : queries) {
        // A dirty query is due for a refresh already; matching further changes against its reads
        // would add nothing.
        if (query->is_dirty()) continue;
        bool affected = false;
        {
            // The table map is released before mark_dirty, which may lead back into the container.
            auto tables = tables_.borrow();
            affected = change_affects(query->reads(), entry, *tables);
        }
        if (affected) query->mark_dirty();
    }
}

// Held weakly: a query leaves by being released, and mark_queries_dirty sweeps out what is left of
// it.
void ModelContainer::add_live_query(std::weak_ptr<QueryDependent> query) {
    live_queries_.borrow_mut()->push_back(std::move(query));
}

std::vector<std::shared_ptr<QueryDependent>> ModelContainer::live_queries() const {
    return qev_persistence::live_queries(*live_queries_.borrow());
}

std::expected<std::shared_ptr<ModelContainer>, DbError> ModelContainer::open(
    StoreConfig config, ModelSchema schema, std::vector<MigrationStage> migrations) {
    auto driver = SqliteDriver::open(std::move(config));
    if (!driver) return std::unexpected(std::move(driver.error()));
    return open_with_driver(std::move(*driver), std::move(schema), std::move(migrations));
}

// The order matters: the version table must exist before the migrations read it, and the
// migrations run before the hooks, so that a reconcile meets tables in their migrated form. On an
// error the container is released, and its destructor closes the connection.
std::expected<std::shared_ptr<ModelContainer>, DbError> ModelContainer::open_with_driver(
    std::unique_ptr<StorageDriver> driver, ModelSchema schema,
    std::vector<MigrationStage> migrations) {
    // A missing driver is a mistake in the calling code, not a database failure, so it is not
    // returned as an error.
    if (!driver) qev::panic("ModelContainer::open_with_driver needs a driver");
    std::shared_ptr<ModelContainer> container(new ModelContainer(std::move(driver)));
    {
        // The access ends with this block because TableSchemaHook takes the driver itself.
        auto access = container->driver();
        if (auto r = ensure_schema_table(*access); !r) return std::unexpected(std::move(r.error()));
        if (auto r = run_migrations(*access, std::move(migrations)); !r) {
            return std::unexpected(std::move(r.error()));
        }
    }
    *container->links_.borrow_mut() = std::move(schema.links);
    // Runs after the links are stored, since TableSchemaHook reads them for its reconcile.
    if (auto r = run_hooks(*container, std::move(schema.schema_hooks)); !r) {
        return std::unexpected(std::move(r.error()));
    }
    if (auto r = run_hooks(*container, std::move(schema.follow_up_hooks)); !r) {
        return std::unexpected(std::move(r.error()));
    }
    // Comes last, so changes reported while opening are not queued, and a failed open leaves no
    // listener behind.
    listen_to_changes(container);
    return container;
}

// The borrow is a mutable one and lasts as long as the returned access. A second call in that time
// would conflict with it, which is why callers keep the access in a small block.
ModelContainer::DriverAccess ModelContainer::driver(std::source_location at) {
    return DriverAccess(driver_.borrow_mut(at));
}

void ModelContainer::missing_store(std::string_view table) {
    qev::panic(fmt::format("model `{}` is not in this container's schema!", table));
}

void ModelContainer::insert_table_entry(uint64_t store_id, TableEntry entry) {
    // Declared outside the block so that the replaced entry is destroyed after the borrow has
    // ended; what it releases may use the table map.
    TableEntry previous;
    {
        auto map = tables_.borrow_mut();
        auto& slot = (*map)[store_id];
        previous = std::exchange(slot, std::move(entry));
    }
}

// Returns a copy, which stays usable when the map changes later; an unknown store gives an empty
// optional.
std::optional<TableEntry> ModelContainer::table_entry(uint64_t store_id) const {
    auto map = tables_.borrow();
    auto it = map->find(store_id);
    if (it == map->end()) return std::nullopt;
    return it->second;
}

// Returns a guard, not a copy: the map stays borrowed until the guard is gone, so take what is
// needed and let go before calling anything that adds a table.
qev::BorrowCell<ModelContainer::TableMap>::Guard<const ModelContainer::TableMap>
ModelContainer::table_map(std::source_location at) const {
    return tables_.borrow(at);
}

std::vector<LinkDef> ModelContainer::links() const {
    return *links_.borrow();
}

std::vector<NamedRelation> ModelContainer::relations() const {
    return *relations_.borrow();
}

void ModelContainer::append_relations(std::span<const NamedRelation> relations) {
    auto list = relations_.borrow_mut();
    list->insert(list->end(), relations.begin(), relations.end());
}

// Both names must match exactly, with the schema included in the table, as in catalog.stations. If
// two relations match, the one appended first is returned.
std::optional<NamedRelation> ModelContainer::find_relation(std::string_view table,
                                                           std::string_view relation) const {
    auto list = relations_.borrow();
    for (const auto& r : *list) {
        if (r.table == table && r.relation == relation) return r;
    }
    return std::nullopt;
}

// An untracked read, so calling this does not subscribe the caller to later errors.
std::optional<std::string> ModelContainer::last_error() const {
    return last_error_.get_untracked();
}

void ModelContainer::set_last_error(std::optional<std::string> text) {
    last_error_.set(std::move(text));
}

void ModelContainer::report_error(const DbError& error) {
    set_last_error(error.display());
}

// A failure goes to last_error_ and the keys read up to then are still returned, so an empty list
// alone does not tell an error from no rows.
std::vector<uint64_t> ModelContainer::query_keys_reported(std::string_view sql,
                                                          const Params& params) {
    std::vector<uint64_t> keys;
    std::expected<void, DbError> result;
    {
        auto access = driver();
        result = access->query(sql, params, [&](const Row& row) {
            auto value = row.get(0);
            if (!value) return;
            // Rows whose first column is missing or does not convert to a key are left out, so
            // there can be fewer keys than rows.
            if (auto key = qev_model::value_to_record_key(*value)) keys.push_back(*key);
        });
    }
    // Reported after the access has ended, since setting the signal may wake readers that query
    // the database.
    if (!result) report_error(result.error());
    return keys;
}

// If there are several rows, the last one counts. No row, a null or a text gives an empty
// optional. Unlike query_keys_reported, it drops what was read before an error.
std::optional<double> ModelContainer::query_number_reported(std::string_view sql,
                                                            const Params& params) {
    std::optional<double> number;
    std::expected<void, DbError> result;
    {
        auto access = driver();
        result = access->query(sql, params, [&](const Row& row) {
            auto value = row.get(0);
            if (value && value->if_int()) {
                // Integers become doubles, which are exact up to 2 to the power of 53.
                number = static_cast<double>(*value->if_int());
            } else if (value && value->if_real()) {
                number = *value->if_real();
            } else {
                number = std::nullopt;
            }
        });
    }
    if (!result) {
        report_error(result.error());
        return std::nullopt;
    }
    return number;
}

}  // namespace qev_persistence

namespace qev_persistence {

std::vector<ModelContainer::PendingRecord> ModelContainer::pending_records(
    uint64_t store_id) const {
    std::vector<PendingRecord> out;
    auto changes = changes_.borrow();
    for (const RecordPair& pair : changes->touch_order) {
        if (pair.store_id != store_id) continue;
        // Each pair in touch_order needs its entry in pending; at would throw if the two fell out
        // of step.
        const bool is_delete =
            std::holds_alternative<PendingChange::Delete>(changes->pending.at(pair).state);
        out.push_back(PendingRecord{pair.key, is_delete});
    }
    return out;
}

// The container keeps a shared pointer too, so the relation is still kept up to date after the
// caller has dropped its own.
std::shared_ptr<LinkRelation> ModelContainer::add_link_relation(LinkRelationDecl decl) {
    auto relation = std::make_shared<LinkRelation>(self_, std::move(decl));
    link_relations_.borrow_mut()->push_back(relation);
    return relation;
}

std::shared_ptr<MembershipRelation> ModelContainer::add_membership_relation(
    MembershipRelationDecl decl) {
    auto relation = std::make_shared<MembershipRelation>(self_, std::move(decl));
    memberships_.borrow_mut()->push_back(relation);
    return relation;
}

// Returns a copy, so a relation added while relation_upkeep is waking readers does not disturb its
// loop.
std::vector<std::shared_ptr<LinkRelation>> ModelContainer::link_relations() const {
    return *link_relations_.borrow();
}

std::vector<std::shared_ptr<MembershipRelation>> ModelContainer::membership_relations() const {
    return *memberships_.borrow();
}

// Keeps cached relation lists in line with record changes. The length of the path tells the cases
// apart: two ids mean that the record itself changed, three or more that a field was written.
void ModelContainer::relation_upkeep(const qev_model::ChangeEntry& entry) {
    using qev_model::ChangeKind;
    const auto& touched = entry.touched;
    // A change of a whole store, or the store-level echo of a record write,
    // names no record.
    if (touched.size() < 2 || touched[1] == qev_model::ALL_RECORDS) return;
    const uint64_t store_id = touched[0];
    const uint64_t key = touched[1];
    for (const auto& link : link_relations()) {
        const LinkRelationDecl& d = link->decl();
        if (touched.size() == 2) {
            if (d.member_store == store_id) {
                if (entry.kind == ChangeKind::Insert) {
                    // A relation without owner_of, or a new member without an owner, has no list
                    // to bring up to date.
                    if (auto owner = d.owner_of ? d.owner_of(key) : std::nullopt) {
                        // The cached list goes before the wake-up, or the woken readers would get
                        // the old one again.
                        link->forget_owner(*owner);
                        link->wake(*owner);
                    }
                } else if (entry.kind == ChangeKind::Remove) {
                    link->member_removed(key);
                }
            }
            // A separate test and not an else: in a tree the same store is both owner and member,
            // and a removed record has to be handled in both roles.
            if (d.owner_store == store_id && entry.kind == ChangeKind::Remove) {
                link->owner_removed(*this, key);
            }
        } else if (d.member_store == store_id) {
            // A write to the link field can take the member from one owner to another, so the
            // relation is told the member and not a single owner.
            if (entry.label == d.member_link_field) {
                link->member_relinked(key);
            } else if (d.position_field && entry.label == *d.position_field) {
                // The owner stays the same but the order of its members may change. The relation
                // itself is asked for the owner here, not the owner_of function of its
                // declaration.
                if (auto owner = link->owner_of(key)) {
                    link->forget_owner(*owner);
                    link->wake(*owner);
                }
            }
        }
    }
    for (const auto& membership : membership_relations()) {
        const MembershipRelationDecl& d = membership->decl();
        const bool record_level = touched.size() == 2;
        if (d.link_store == store_id) {
            // The field is recognised by the name position; writes to other fields of a link row
            // leave the memberships as they are.
            const bool repositioned = entry.kind == ChangeKind::Update && touched.size() >= 3 &&
                                      entry.label == "position";
            const bool created_or_removed = record_level && (entry.kind == ChangeKind::Insert ||
                                                             entry.kind == ChangeKind::Remove);
            if (repositioned || created_or_removed) membership->link_changed(key);
        } else if (record_level && entry.kind == ChangeKind::Remove) {
            // The first argument of unlink_all says which side the removed record is on: true for
            // side 0, false for side 1.
            if (d.side0_store == store_id) {
                membership->unlink_all(true, key);
            } else if (d.side1_store == store_id) {
                membership->unlink_all(false, key);
            }
        }
    }
}

void ModelContainer::clear_relation_caches() {
    for (const auto& link : link_relations()) link->clear_caches();
    for (const auto& membership : membership_relations()) membership->clear_caches();
}

// Only answers whether the record may go and changes nothing. It has to be asked before the
// removal, because relation_upkeep acts on a removal that has already happened. The first relation
// that objects supplies the error.
std::expected<void, DbError> ModelContainer::check_deletable(uint64_t store_id,
                                                             std::string_view table, uint64_t key) {
    for (const auto& link : link_relations()) {
        const LinkRelationDecl& d = link->decl();
        // A relation with another policy does not object here; its owner_removed is called once
        // the removal is reported.
        if (d.owner_store != store_id || d.policy != LinkPolicy::Deny) continue;
        const size_t children = link->members(key).size();
        if (children > 0) {
            return std::unexpected(DbError{
                fmt::format("`{}` row still referenced by {} `{}` row(s) through `{}` — delete or "
                            "reparent them first",
                            table, children, d.member_link_field, d.name),
                DbErrorKind::Deny});
        }
    }
    // A membership hangs on both of its records, so either side can object, each by its own
    // policy.
    for (const auto& membership : membership_relations()) {
        const MembershipRelationDecl& d = membership->decl();
        const bool side0 = d.side0_store == store_id;
        const bool checked =
            (side0 && d.side0_policy == MembershipPolicy::Deny) ||
            (d.side1_store == store_id && d.side1_policy == MembershipPolicy::Deny);
        if (!checked) continue;
        const size_t rows = membership->members(key, side0).size();
        if (rows > 0) {
            return std::unexpected(DbError{
                fmt::format(
                    "`{}` row still holds {} membership(s) through `{}` — unlink them first", table,
                    rows, membership->side_name(side0)),
                DbErrorKind::Deny});
        }
    }
    return {};
}

}  // namespace qev_persistence
