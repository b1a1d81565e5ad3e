// The order of an open: hooks in registration order, the first error ending
// it, the plain CREATE when STRICT is refused, and the store map's checks.
#include <gtest/gtest.h>

#include "container_fixture.hpp"
#include "qev_model/app_records/records.hpp"
#include "qev_persistence/container/record_store_binding.hpp"

using namespace container_test;

namespace {
// Forwards to a real driver but refuses every STRICT table, as an SQLite
// without STRICT support does.
class NoStrictDriver final : public StorageDriver {
  public:
    // Takes ownership of the real driver, which then lives as long as this wrapper.
    explicit NoStrictDriver(std::unique_ptr<StorageDriver> inner) : inner_(std::move(inner)) {}
    std::expected<uint64_t, DbError> execute(std::string_view sql, const Params& p) override {
        // Looks only at the end of the statement, so a CREATE ending in ") STRICT" is refused
        // while the same text without the suffix passes. Statements sent through execute_batch are
        // not checked.
        if (sql.ends_with(" STRICT")) {
            return std::unexpected(DbError{"near \"STRICT\": syntax error", DbErrorKind::Driver});
        }
        return inner_->execute(sql, p);
    }
    std::expected<void, DbError> query(std::string_view sql, const Params& p,
                                       const RowCallback& f) override {
        return inner_->query(sql, p, f);
    }
    std::expected<void, DbError> begin() override { return inner_->begin(); }
    std::expected<void, DbError> commit() override { return inner_->commit(); }
    std::expected<void, DbError> rollback() override { return inner_->rollback(); }
    std::expected<void, DbError> execute_batch(std::string_view sql) override {
        return inner_->execute_batch(sql);
    }
    std::expected<void, DbError> query_uncached(std::string_view sql, const Params& p,
                                                const NamedRowCallback& f) override {
        return inner_->query_uncached(sql, p, f);
    }

  private:
    std::unique_ptr<StorageDriver> inner_;
};

// Writes its name to a log it does not own, then succeeds or fails as told. The log must outlive
// the schema and any container that runs the hook.
class RecordingHook final : public ModelHook {
  public:
    RecordingHook(std::string name, std::vector<std::string>* log, bool fail = false)
        : name_(std::move(name)), log_(log), fail_(fail) {}
    std::expected<void, DbError> run(ModelContainer&) override {
        // Logged before the failure check, so the failing hook is itself the last entry.
        log_->push_back(name_);
        if (fail_) return std::unexpected(DbError{name_ + " failed", DbErrorKind::Schema});
        return {};
    }

  private:
    std::string name_;
    std::vector<std::string>* log_;
    bool fail_;
};

}  // namespace

using ContainerOpen = TempDb;

TEST_F(ContainerOpen, RefusedStrictCreateFallsBackToPlainCreate) {
    auto container = ModelContainer::open_with_driver(
        std::make_unique<NoStrictDriver>(raw_driver()), listener_schema(), {});
    ASSERT_TRUE(container) << container.error().display();
    auto d = raw_driver();
    // The columns and constraints are those of the declared table; only the STRICT suffix is gone.
    EXPECT_EQ(texts_of(*d, "SELECT sql FROM sqlite_master WHERE name = 'notes'"),
              std::vector<std::string>{"CREATE TABLE notes (id INTEGER PRIMARY KEY, station BLOB "
                                       "NOT NULL, text TEXT NOT NULL)"});
    // A fingerprint row exists for each of the four tables, so the fallback worked for all of them
    // and not just for notes. "Int(4)" is how texts_of renders an integer.
    EXPECT_EQ(texts_of(*d, "SELECT count(*) FROM _qev_schema").at(0), "Int(4)");
}

TEST_F(ContainerOpen, FirstFailingHookEndsTheOpen) {
    std::vector<std::string> log;
    ModelSchema schema;
    // The first argument is the schema hook, the second its follow-up. They are given as pairs but
    // do not run as pairs, as the logs below show.
    schema.add(std::make_unique<RecordingHook>("schema 1", &log),
               std::make_unique<RecordingHook>("follow-up 1", &log));
    schema.add(std::make_unique<RecordingHook>("schema 2", &log, true),
               std::make_unique<RecordingHook>("follow-up 2", &log));
    schema.add(std::make_unique<RecordingHook>("schema 3", &log),
               std::make_unique<RecordingHook>("follow-up 3", &log));
    auto container = ModelContainer::open(config(), std::move(schema), {});
    ASSERT_FALSE(container);
    EXPECT_EQ(container.error(), (DbError{"schema 2 failed", DbErrorKind::Schema}));
    // Nothing after the failing hook ran: not schema 3, and not follow-up 1 either, although its
    // own schema hook had succeeded.
    EXPECT_EQ(log, (std::vector<std::string>{"schema 1", "schema 2"}));

    log.clear();
    ModelSchema ok;
    ok.add(std::make_unique<RecordingHook>("schema 1", &log),
           std::make_unique<RecordingHook>("follow-up 1", &log));
    // A schema hook may be added without a follow-up.
    ok.add(std::make_unique<RecordingHook>("schema 2", &log));
    ASSERT_TRUE(ModelContainer::open(config(), std::move(ok), {}));
    // Follow-ups wait until every schema hook has run; otherwise follow-up 1 would stand before
    // schema 2.
    EXPECT_EQ(log, (std::vector<std::string>{"schema 1", "schema 2", "follow-up 1"}));
}

TEST_F(ContainerOpen, MigrationFailureStopsBeforeAnyHook) {
    std::vector<std::string> log;
    ModelSchema schema;
    schema.add(std::make_unique<RecordingHook>("schema 1", &log));
    // The link names tables for which this schema has no hooks. The open must still report the
    // migration's error.
    schema.links.push_back(LinkDef{"notes", "station", "other", "id", OnDelete::Cascade});
    std::vector<MigrationStage> stages;
    // Starting at 0 fits a new file, so the stage is really run and fails by itself instead of
    // being refused as a gap.
    stages.push_back(
        MigrationStage{[](StorageDriver&) -> std::expected<void, DbError> {
                           return std::unexpected(DbError{"step broke", DbErrorKind::Driver});
                       },
                       0, 1});
    auto container = ModelContainer::open(config(), std::move(schema), std::move(stages));
    ASSERT_FALSE(container);
    EXPECT_EQ(container.error().message, "step broke");
    // Migrations come before the schema hooks, so hooks never see a database that is only partly
    // migrated.
    EXPECT_TRUE(log.empty());
}

TEST_F(ContainerOpen, StoreMapChecksTheRecordType) {
    ModelSchema only_favorites;
    // The binding ties the table declaration to a C++ record type; running the hook puts the store
    // for that type into the container's map.
    only_favorites.add(table_schema_hook(
        favorites_table(), std::make_shared<RecordStoreBinding<qev_model::Favorite>>()));
    auto container = ModelContainer::open(config(), std::move(only_favorites), {});
    ASSERT_TRUE(container);
    auto& c = **container;
    EXPECT_TRUE(c.has_store<qev_model::Favorite>());
    EXPECT_FALSE(c.has_store<qev_model::Note>());
    try {
        (void)c.store<qev_model::Note>();
        // FAIL returns from the test and does not throw, so the handler below sees only what
        // store() raised.
        FAIL() << "expected a panic";
    } catch (const qev::Panic& p) {
        // The message names the model by its table, not by its C++ type.
        EXPECT_STREQ(p.what(), "model `notes` is not in this container's schema!");
    }
    auto replacement = qev_model::Store<qev_model::Note>::create({qev_model::Note{7, {}, "x"}});
    // A store can be put in for a type the schema never registered; from then on store() returns
    // it and no longer panics.
    c.insert_store<qev_model::Note>(replacement);
    EXPECT_EQ(c.store<qev_model::Note>(), replacement);
}

TEST_F(ContainerOpen, ChangeListenerLivesAsLongAsTheContainer) {
    // Listeners are counted outside any container, so this holds only if no earlier container in
    // the same process is still alive.
    ASSERT_FALSE(qev_model::has_change_listeners());
    {
        std::vector<std::string> log;
        ModelSchema failing;
        failing.add(std::make_unique<RecordingHook>("schema 1", &log, true));
        // The hook fails, so the open returns an error and there is no container left to own a
        // listener.
        ASSERT_FALSE(ModelContainer::open(config(), std::move(failing), {}));
        EXPECT_FALSE(qev_model::has_change_listeners());  // a failed open adds none
    }
    auto container = ModelContainer::open(config(), listener_schema(), {});
    ASSERT_TRUE(container);
    EXPECT_TRUE((*container)->listener_id());
    EXPECT_TRUE(qev_model::has_change_listeners());
    // The arrow on the expected reaches the smart pointer, so reset() destroys the container
    // itself, and its listener goes with it.
    container->reset();
    EXPECT_FALSE(qev_model::has_change_listeners());
}

TEST_F(ContainerOpen, DriverBorrowIsExclusive) {
    auto container = ModelContainer::open(config(), listener_schema(), {});
    ASSERT_TRUE(container);
    // The returned handle is the borrow. It has to stay in a named variable, since a temporary
    // would give the driver back before the next line.
    auto held = (*container)->driver();
    EXPECT_THROW((void)(*container)->driver(), qev::Panic);
    // Works while the driver is held, so this call does not borrow it.
    EXPECT_FALSE((*container)->capture_old_values());
}

// A registered type's hook keeps its store and runs no SQL.
TEST_F(ContainerOpen, HookOfARegisteredTypeKeepsItsStore) {
    struct Binding final : StoreBinding {
        bool registered = false;
        int registrations = 0;
        bool is_registered(const ModelContainer&) const override { return registered; }
        void register_store(ModelContainer&, const TableDecl& decl) override {
            EXPECT_EQ(decl.table, "notes");
            ++registrations;
            registered = true;
        }
    };
    // Shared between the schema's hook and the one made later, so the second hook sees the flag
    // set by the first.
    auto binding = std::make_shared<Binding>();
    ModelSchema schema;
    schema.add(table_schema_hook(notes_table(), binding));
    auto container = ModelContainer::open(config(), std::move(schema), {});
    ASSERT_TRUE(container);
    EXPECT_EQ(binding->registrations, 1);

    auto hook = table_schema_hook(notes_table(), binding);
    // Runs a second hook for the same table on the open container. It succeeds without calling
    // register_store, so the count stays at 1.
    ASSERT_TRUE(hook->run(**container));
    EXPECT_EQ(binding->registrations, 1);
    // notes has a single relation, its link; a second entry would mean the hook had gone past the
    // registration check.
    EXPECT_EQ((*container)->relations().size(), 1u);  // nothing appended again
}
