// A container on a temporary file whose driver records every executed
// statement with its bind count and can be told to fail chosen statements.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../container/container_fixture.hpp"
#include "qev_model/app_records/records.hpp"
#include "qev_model/field_ref.hpp"
#include "qev_persistence/container/listener_tables.hpp"

namespace changes_test {

using namespace container_test;
using qev_model::ChangeKind;
using qev_model::Note;
using qev_model::Recent;

// Puts a recording driver between a container and its database file, so tests can compare the
// exact statements a flush or fetch ran. A test writes through the store handle, triggers work on
// the container, and then reads the log that ScriptedDriver filled. The log and the failure hooks
// live in one DriverScript that the test and the driver share, so a test can change them after the
// container has taken the driver. Helpers that set up data clear the log afterwards, and row
// counts go through a second driver that leaves no trace in it.
struct Executed {
    std::string sql;
    size_t binds = 0;
    friend bool operator==(const Executed&, const Executed&) = default;
};

// An empty function means no hook: the driver tests each one before calling it.
struct DriverScript {
    // Executed and queried statements, in order.
    std::vector<Executed> executed;
    // Returns true to make the statement fail instead of running.
    std::function<bool(std::string_view sql)> fail_when;
    // Runs before each execute (after recording it).
    std::function<void(std::string_view sql)> on_execute;
};

class ScriptedDriver final : public StorageDriver {
  public:
    ScriptedDriver(std::unique_ptr<StorageDriver> inner, std::shared_ptr<DriverScript> script)
        : inner_(std::move(inner)), script_(std::move(script)) {}

    std::expected<uint64_t, DbError> execute(std::string_view sql, const Params& params) override {
        // Recorded before the hooks run, so a statement that is made to fail still shows up in the
        // log.
        script_->executed.push_back({std::string(sql), params.size()});
        if (script_->on_execute) script_->on_execute(sql);
        if (script_->fail_when && script_->fail_when(sql)) {
            return std::unexpected(
                DbError{"scripted failure in `" + std::string(sql) + "`", DbErrorKind::Driver});
        }
        // Reached only when no failure was scripted; a failed statement never touches the real
        // database.
        return inner_->execute(sql, params);
    }
    std::expected<void, DbError> query(std::string_view sql, const Params& params,
                                       const RowCallback& on_row) override {
        // Queries share the log and the failure hook with execute, but on_execute is not called
        // for them.
        script_->executed.push_back({std::string(sql), params.size()});
        if (script_->fail_when && script_->fail_when(sql)) {
            return std::unexpected(DbError{"scripted failure", DbErrorKind::Driver});
        }
        return inner_->query(sql, params, on_row);
    }
    // Transaction control goes through execute as plain SQL, which puts BEGIN, COMMIT and ROLLBACK
    // in the log and lets fail_when match them like other statements.
    std::expected<void, DbError> begin() override { return run("BEGIN"); }
    std::expected<void, DbError> commit() override { return run("COMMIT"); }
    std::expected<void, DbError> rollback() override { return run("ROLLBACK"); }
    std::expected<void, DbError> execute_batch(std::string_view sql) override {
        return inner_->execute_batch(sql);
    }
    std::expected<void, DbError> query_uncached(std::string_view sql, const Params& params,
                                                const NamedRowCallback& on_row) override {
        return inner_->query_uncached(sql, params, on_row);
    }

  private:
    std::expected<void, DbError> run(std::string_view sql) {
        // Drops the row count that execute returns, since callers only need success or the error.
        auto r = execute(sql, {});
        if (!r) return std::unexpected(std::move(r.error()));
        return {};
    }
    std::unique_ptr<StorageDriver> inner_;
    std::shared_ptr<DriverScript> script_;
};

class ChangesTest : public TempDb {
  public:
    void SetUp() override {
        auto opened = ModelContainer::open_with_driver(
            std::make_unique<ScriptedDriver>(raw_driver(), script_), listener_schema(), {});
        ASSERT_TRUE(opened) << opened.error().display();
        container_ = std::move(*opened);
        // Opening may run statements of its own; tests start from an empty log.
        script_->executed.clear();
        notes_ = container_->store<Note>();
    }

    void reopen_on_fresh_file() {
        // The container must go first: releasing it writes what is still queued, and that has to
        // land in the old file, not the new one. The script is kept, hooks included.
        container_.reset();
        std::filesystem::remove(db_);
        SetUp();
    }

    void insert_note(uint64_t id, std::string text = "note") {
        notes_.insert("create", ChangeKind::Insert, id, Note{id, {0x01, 0x02}, std::move(text)});
    }
    void remove_note(uint64_t id) { notes_.remove("delete", ChangeKind::Remove, id); }
    void set_field(uint64_t id, std::string_view name, std::string value) {
        using TextRef = qev_model::FieldRef<Note, std::string>;
        // The member written is Note::text whatever the name says; the name is only what gets
        // reported. Passing "draft" therefore changes the text but reports a field that has no
        // column.
        TextRef::member<&Note::text>(qev_model::RecordRef<Note>::make(notes_, id), name)
            .set(std::move(value));
    }
    void set_station(uint64_t id, qev_model::Bytes value) {
        using BytesRef = qev_model::FieldRef<Note, qev_model::Bytes>;
        BytesRef::member<&Note::station>(qev_model::RecordRef<Note>::make(notes_, id), "station")
            .set(std::move(value));
    }
    // Puts records in the store and the file, then forgets the statements.
    void stored_notes(uint64_t count) {
        for (uint64_t id = 1; id <= count; ++id) insert_note(id);
        // Flushing here makes later writes to ids 1..count changes to rows that already exist in
        // the file.
        ASSERT_TRUE(container_->flush());
        script_->executed.clear();
    }
    // The statements between BEGIN and COMMIT of the only transaction.
    std::vector<Executed> transaction() const {
        const auto& all = script_->executed;
        // The size check comes first because front() and back() need a non-empty log, and the
        // trimmed range below needs two entries.
        if (all.size() < 2 || all.front().sql != "BEGIN" || all.back().sql != "COMMIT") {
            ADD_FAILURE() << "not one transaction: " << all.size() << " statements";
            return {};
        }
        return {all.begin() + 1, all.end() - 1};
    }
    std::vector<std::string> sqls() const {
        std::vector<std::string> out;
        for (const auto& e : script_->executed) out.push_back(e.sql);
        return out;
    }
    int64_t count_rows(std::string_view table) {
        auto d = raw_driver();
        // The argument is pasted after FROM, so it may carry a condition, as in "notes WHERE text
        // = 'same'".
        auto rows = rows_of(*d, "SELECT count(*) FROM " + std::string(table));
        return *rows.at(0).at(0).if_int();
    }

    std::shared_ptr<DriverScript> script_ = std::make_shared<DriverScript>();
    std::shared_ptr<ModelContainer> container_;
    qev_model::Store<Note> notes_;
};

inline std::string in_list(size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += i == 0 ? "?" : ", ?";
    return out;
}

}  // namespace changes_test
