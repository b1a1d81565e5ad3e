// Opening a model container and its bookkeeping parts.
#include "qev_persistence/container/model_container.hpp"

#include "qev_model/key_values.hpp"
#include "qev_persistence/sqlite_driver.hpp"

namespace qev_persistence {

namespace {
class NoOpHook final : public ModelHook {
  public:
    std::expected<void, DbError> run(ModelContainer&) override { return {}; }
};

class TableSchemaHook final : public ModelHook {
  public:
    TableSchemaHook(const TableDecl& decl, std::shared_ptr<StoreBinding> binding, TableDdl ddl)
        : decl_(decl), binding_(std::move(binding)), ddl_(ddl) {}

    std::expected<void, DbError> run(ModelContainer& container) override {
        if (binding_ && binding_->is_registered(container)) {
            binding_->empty_store(container);
            return {};
        }
        if (ddl_ == TableDdl::Reconcile) {
            const std::vector<LinkDef> links = container.links();
            auto driver = container.driver();
            if (auto r = reconcile_table(*driver, decl_, links); !r) return r;
        }
        container.append_relations(decl_.relations);
        if (binding_) binding_->register_store(container, decl_);
        return {};
    }

  private:
    const TableDecl& decl_;
    std::shared_ptr<StoreBinding> binding_;
    TableDdl ddl_;
};

// Runs each hook once, releasing it after it ran; at the first error the
// hooks not yet run are released unrun.
std::expected<void, DbError> run_hooks(ModelContainer& container,
                                       std::vector<std::unique_ptr<ModelHook>> hooks) {
    for (auto& hook : hooks) {
        auto owned = std::move(hook);
        if (!owned) continue;
        if (auto r = owned->run(container); !r) return r;
    }
    return {};
}
}  // namespace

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

ModelContainer::ModelContainer(std::unique_ptr<StorageDriver> driver)
    : driver_("the container's storage driver", std::move(driver)),
      error_owner_(qev_reactive::create_root_owner()),
      last_error_(qev_reactive::Signal<std::optional<std::string>>::create_under(error_owner_,
                                                                                 std::nullopt)) {}

ModelContainer::~ModelContainer() {
    if (listener_id_) qev_model::remove_change_listener(*std::exchange(listener_id_, std::nullopt));
    // The driver goes next: it closes the connection before the stores and
    // lists that describe it are released.
    driver_.unguarded().reset();
    qev_reactive::dispose_owner(error_owner_);
}

void ModelContainer::listen_to_changes(const std::shared_ptr<ModelContainer>& container) {
    const uint64_t id = qev_model::take_change_listener_id();
    std::weak_ptr<ModelContainer> weak = container;
    qev_model::add_change_listener(id, [weak](const qev_model::ChangeEntry& entry) {
        if (auto alive = weak.lock()) alive->on_model_change(entry);
    });
    container->listener_id_ = id;
}

void ModelContainer::on_model_change(const qev_model::ChangeEntry&) {
    // Queueing writes for the database, marking live queries dirty and
    // relation upkeep hang off this listener; none is wired in this build.
}

std::expected<std::shared_ptr<ModelContainer>, DbError> ModelContainer::open(
    StoreConfig config, ModelSchema schema, std::vector<MigrationStage> migrations) {
    auto driver = SqliteDriver::open(std::move(config));
    if (!driver) return std::unexpected(std::move(driver.error()));
    return open_with_driver(std::move(*driver), std::move(schema), std::move(migrations));
}

std::expected<std::shared_ptr<ModelContainer>, DbError> ModelContainer::open_with_driver(
    std::unique_ptr<StorageDriver> driver, ModelSchema schema,
    std::vector<MigrationStage> migrations) {
    if (!driver) qev::panic("ModelContainer::open_with_driver needs a driver");
    std::shared_ptr<ModelContainer> container(new ModelContainer(std::move(driver)));
    {
        auto access = container->driver();
        if (auto r = ensure_schema_table(*access); !r) return std::unexpected(std::move(r.error()));
        if (auto r = run_migrations(*access, std::move(migrations)); !r) {
            return std::unexpected(std::move(r.error()));
        }
    }
    *container->links_.borrow_mut() = std::move(schema.links);
    if (auto r = run_hooks(*container, std::move(schema.schema_hooks)); !r) {
        return std::unexpected(std::move(r.error()));
    }
    if (auto r = run_hooks(*container, std::move(schema.follow_up_hooks)); !r) {
        return std::unexpected(std::move(r.error()));
    }
    listen_to_changes(container);
    return container;
}

ModelContainer::DriverAccess ModelContainer::driver(std::source_location at) {
    return DriverAccess(driver_.borrow_mut(at));
}

void ModelContainer::missing_store(std::string_view table) {
    qev::panic(fmt::format("model `{}` is not in this container's schema!", table));
}

void ModelContainer::insert_table_entry(uint64_t store_id, TableEntry entry) {
    TableEntry previous;
    {
        auto map = tables_.borrow_mut();
        auto& slot = (*map)[store_id];
        previous = std::exchange(slot, std::move(entry));
    }
}

std::optional<TableEntry> ModelContainer::table_entry(uint64_t store_id) const {
    auto map = tables_.borrow();
    auto it = map->find(store_id);
    if (it == map->end()) return std::nullopt;
    return it->second;
}

qev::BorrowCell<ModelContainer::TableMap>::Guard<const ModelContainer::TableMap>
ModelContainer::table_map(std::source_location at) const {
    return tables_.borrow(at);
}

std::vector<LinkDef> ModelContainer::links() const {
    return *links_.borrow();
}

std::vector<WiredRelation> ModelContainer::relations() const {
    return *relations_.borrow();
}

void ModelContainer::append_relations(std::span<const WiredRelation> relations) {
    auto list = relations_.borrow_mut();
    list->insert(list->end(), relations.begin(), relations.end());
}

std::optional<WiredRelation> ModelContainer::find_relation(std::string_view table,
                                                           std::string_view relation) const {
    auto list = relations_.borrow();
    for (const auto& r : *list) {
        if (r.table == table && r.relation == relation) return r;
    }
    return std::nullopt;
}

std::optional<std::string> ModelContainer::last_error() const {
    return last_error_.get_untracked();
}

void ModelContainer::set_last_error(std::optional<std::string> text) {
    last_error_.set(std::move(text));
}

void ModelContainer::report_error(const DbError& error) {
    set_last_error(error.display());
}

std::vector<uint64_t> ModelContainer::query_keys_reported(std::string_view sql,
                                                          const Params& params) {
    std::vector<uint64_t> keys;
    std::expected<void, DbError> result;
    {
        auto access = driver();
        result = access->query(sql, params, [&](const Row& row) {
            auto value = row.get(0);
            if (!value) return;
            if (auto key = qev_model::value_to_record_key(*value)) keys.push_back(*key);
        });
    }
    if (!result) report_error(result.error());
    return keys;
}

std::optional<double> ModelContainer::query_number_reported(std::string_view sql,
                                                            const Params& params) {
    std::optional<double> number;
    std::expected<void, DbError> result;
    {
        auto access = driver();
        result = access->query(sql, params, [&](const Row& row) {
            auto value = row.get(0);
            if (value && value->if_int()) {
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
