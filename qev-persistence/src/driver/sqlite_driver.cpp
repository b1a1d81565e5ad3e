// The SQLite storage driver: opening a connection with the layer's settings,
// running cached statements with bound values, and the C callbacks (`qev_fold`
// and statement tracing) as guarded trampolines.
#include "qev_persistence/sqlite_driver.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <chrono>
#include <climits>
#include <string>
#include <vector>

#include "qev/log.hpp"
#include "qev/panic.hpp"
#include "qev/utf8.hpp"
#include "qev_persistence/fold.hpp"
#include "qev_persistence/sqlite_handles.hpp"
#include "statement_cache.hpp"

namespace qev_persistence {

using detail::ConnectionHandle;
using detail::StatementHandle;

namespace {
constexpr const char* kLogTarget = "qev_persistence";

using TraceHook = qev::SharedFn<void(std::string_view)>;

std::unexpected<DbError> driver_error(std::string message) {
    return std::unexpected(DbError{std::move(message), DbErrorKind::Driver});
}

// The text belongs to the connection and the next SQLite call may replace it, so it is copied at
// once and must be asked for right after the failing call.
std::string errmsg(sqlite3* db) {
    const char* text = sqlite3_errmsg(db);
    return text != nullptr ? std::string(text) : std::string("unknown SQLite error");
}

// SQLite calls this as a statement starts to run, with the TraceHook registered in open as the
// context. No exception may cross SQLite's C frames, so the hook runs inside guard and its failure
// is only logged; the traced statement goes on.
int trace_callback(unsigned type, void* context, void* statement, void* unexpanded) noexcept {
    if (type != SQLITE_TRACE_STMT || context == nullptr) return 0;
    const auto& hook = *static_cast<const TraceHook*>(context);
    qev::guard(
        [&] {
            // The expanded text has the bound values written into it, so the hook sees real data
            // and not just placeholders. SQLite returns null when memory runs out or the text
            // would exceed its length limit, and the unexpanded text is used then.
            char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
            if (expanded != nullptr) {
                // The text was allocated by SQLite and must go back through sqlite3_free, also
                // when the hook throws.
                std::unique_ptr<char, decltype(&sqlite3_free)> owned(expanded, &sqlite3_free);
                std::string_view text(expanded);
                if (qev::utf8::is_valid(text)) hook(text);
                return;
            }
            if (unexpanded == nullptr) return;
            std::string_view text(static_cast<const char*>(unexpanded));
            if (qev::utf8::is_valid(text)) hook(text);
        },
        [](std::string_view failure) {
            QEV_ERROR(kLogTarget, "statement trace hook failed: {}", failure);
        });
    return 0;
}

// SQL side of fold_text. Anything but text, numbers and blobs included, folds to NULL instead of
// being converted to text first.
void fold_function(sqlite3_context* context, int argc, sqlite3_value** argv) noexcept {
    if (argc != 1 || sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_null(context);
        return;
    }
    // The text is fetched before its length, because sqlite3_value_text may convert the encoding
    // and so change the byte count.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int length = sqlite3_value_bytes(argv[0]);
    // A null pointer with length 0 is taken as empty text; with any other length it means that
    // SQLite could not allocate the text.
    if (bytes == nullptr) {
        if (length == 0) {
            sqlite3_result_text(context, "", 0, SQLITE_STATIC);
        } else {
            sqlite3_result_error_nomem(context);
        }
        return;
    }
    bool ok = qev::guard(
        [&] {
            std::string folded = fold_text(std::string_view(bytes, static_cast<size_t>(length)));
            // SQLITE_TRANSIENT makes SQLite copy the bytes now, since folded is destroyed when the
            // lambda returns.
            sqlite3_result_text64(context, folded.data(), folded.size(), SQLITE_TRANSIENT,
                                  SQLITE_UTF8);
        },
        [](std::string_view failure) { QEV_ERROR(kLogTarget, "qev_fold failed: {}", failure); });
    // After a failed fold the calling statement gets an SQL error, so it cannot go on with a
    // missing or partial result.
    if (!ok) sqlite3_result_error(context, "qev_fold failed", -1);
}

// The rest of a prepared text must hold no further statement (white space
// and comments are fine).
bool holds_another_statement(sqlite3* db, const char* tail, const char* end) {
    // The tail points into the caller's text just past the first statement, so the difference of
    // the two pointers is the length of what is left.
    if (tail == nullptr || tail >= end) return false;
    std::string_view rest(tail, static_cast<size_t>(end - tail));
    if (rest.find_first_not_of(" \t\r\n\f\v;") == std::string_view::npos) return false;
    sqlite3_stmt* raw = nullptr;
    // Only the parser can tell a comment from a statement. After "SELECT 1; -- done" the rest
    // prepares to a null statement and passes; after "SELECT 1; SELECT 2" it yields a second
    // statement. A rest that does not parse counts as another statement too. Preparing runs
    // nothing.
    int rc = sqlite3_prepare_v3(db, rest.data(), static_cast<int>(rest.size()), 0, &raw, nullptr);
    StatementHandle extra(raw);
    return rc != SQLITE_OK || extra != nullptr;
}

// PRAGMA quick_check over the whole file, before anything is written to it.
// A damaged file is refused: nothing is opened for writing, so its bytes stay
// as they are for whoever repairs it.
std::expected<void, DbError> check_integrity(sqlite3* db, const std::string& filename) {
    std::vector<std::string> problems;
    char* message = nullptr;
    // Gets one call for each result row. A sound file gives the single row "ok", which is skipped;
    // of the problem rows the first five are kept so that the message stays short. The callback is
    // called from C, so a failed allocation is turned into the return value 1, which makes
    // sqlite3_exec stop with an error.
    const auto collect = [](void* out, int columns, char** values, char**) noexcept -> int {
        auto& list = *static_cast<std::vector<std::string>*>(out);
        if (columns > 0 && values[0] != nullptr && std::string_view(values[0]) != "ok" &&
            list.size() < 5) {
            try {
                list.emplace_back(values[0]);
            } catch (...) {
                return 1;
            }
        }
        return 0;
    };
    // A check that cannot run counts as damage as well. Its error goes in front of the rows
    // collected so far, so the list can reach six entries.
    if (sqlite3_exec(db, "PRAGMA quick_check;", collect, &problems, &message) != SQLITE_OK) {
        problems.insert(problems.begin(), message != nullptr ? message : errmsg(db));
    }
    // Freed only after the text was copied into problems; sqlite3_free accepts null.
    sqlite3_free(message);
    if (problems.empty()) return {};
    std::string detail;
    for (const std::string& p : problems) {
        if (!detail.empty()) detail += "; ";
        detail += p;
    }
    const std::string text =
        fmt::format("the database file {} is damaged and was left untouched: {}", filename, detail);
    QEV_ERROR(kLogTarget, "{}", text);
    return driver_error(text);
}

// Switching a file to the write-ahead log needs a moment alone with it; another
// connection opening the same file at the same time makes it busy, and the
// busy handler does not always wait for it. Retried until the busy timeout.
std::expected<void, DbError> switch_to_wal(sqlite3* db, int timeout_ms) {
    // The deadline uses the steady clock, so changes to the system time do not move it. It is
    // looked at only after a failed attempt: a timeout of 0 still gives one try, and a try that
    // waits in the busy handler may end past the deadline.
    const auto give_up_at =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        char* message = nullptr;
        const int rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL;", nullptr, nullptr, &message);
        std::string text =
            rc == SQLITE_OK ? std::string() : (message != nullptr ? message : errmsg(db));
        sqlite3_free(message);
        if (rc == SQLITE_OK) return {};
        // The low byte holds the primary code, so extended forms are recognised too: 261 is 256 +
        // 5 and reduces to 5, SQLITE_BUSY.
        const int primary = rc & 0xff;
        if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) ||
            std::chrono::steady_clock::now() >= give_up_at)
            return driver_error(std::move(text));
        sqlite3_sleep(5);
    }
}

// Compiles exactly one statement. The error is a bare message without the SQL, which the callers
// add, and success may still hold a null statement that callers must test for before binding or
// stepping.
std::expected<StatementHandle, std::string> prepare(sqlite3* db, std::string_view sql,
                                                    unsigned flags) {
    // SQLite takes the length as an int; a longer text would wrap to a wrong or negative length in
    // the cast below.
    if (sql.size() >= static_cast<size_t>(INT_MAX))
        return std::unexpected("string or blob too big");
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &raw, &tail);
    StatementHandle stmt(raw);
    // The message is read before the tail is examined, because that step prepares again on the
    // same connection and would overwrite it.
    if (rc != SQLITE_OK) return std::unexpected(errmsg(db));
    if (holds_another_statement(db, tail, sql.data() + sql.size())) {
        return std::unexpected("Multiple statements provided");
    }
    return stmt;  // null for a text of white space and comments only
}

// Binds the parameters by position. The count must match exactly, since SQLite treats an unbound
// parameter as NULL without complaint and a forgotten value would go unnoticed.
std::expected<void, std::string> bind_all(sqlite3* db, sqlite3_stmt* stmt, const Params& params) {
    // This is the highest parameter index, not the number of placeholders: a text using only ?3
    // needs three values, and a named parameter used twice needs one.
    const int needed = sqlite3_bind_parameter_count(stmt);
    if (params.size() != static_cast<size_t>(needed)) {
        return std::unexpected(
            fmt::format("Wrong number of parameters passed to query. Got {}, needed {}",
                        params.size(), needed));
    }
    for (size_t i = 0; i < params.size(); ++i) {
        // SQLite numbers parameters from 1, so params[0] goes to index 1.
        const int index = static_cast<int>(i) + 1;
        const Value& value = params[i];
        int rc = SQLITE_OK;
        switch (value.kind()) {
            case ValueKind::Null:
                rc = sqlite3_bind_null(stmt, index);
                break;
            case ValueKind::Int:
                rc = sqlite3_bind_int64(stmt, index, *value.if_int());
                break;
            case ValueKind::Real:
                rc = sqlite3_bind_double(stmt, index, *value.if_real());
                break;
            case ValueKind::Text: {
                const std::string& text = *value.if_text();
                // SQLITE_TRANSIENT has SQLite copy the bytes, so the statement does not depend on
                // the lifetime of params. The data pointer of a std::string is not null even when
                // it is empty, so empty text stays text and does not become NULL.
                rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
                break;
            }
            case ValueKind::Blob: {
                const Bytes& bytes = *value.if_blob();
                // A null data pointer would bind SQL NULL instead of an empty blob.
                rc = bytes.empty() ? sqlite3_bind_zeroblob(stmt, index, 0)
                                   : sqlite3_bind_blob64(stmt, index, bytes.data(), bytes.size(),
                                                         SQLITE_TRANSIENT);
                break;
            }
        }
        if (rc != SQLITE_OK) return std::unexpected(errmsg(db));
    }
    return {};
}

// Copies the current row out of the statement. SQLite's text and blob pointers last only until the
// next step, reset or conversion, whereas the returned values own their data.
std::vector<Value> read_row(sqlite3_stmt* stmt) {
    const int count = sqlite3_column_count(stmt);
    std::vector<Value> values;
    values.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The type is asked for before any value is read, because reading a column in another form
        // may convert it and leave its type undefined.
        switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_INTEGER:
                values.push_back(Value::integer(sqlite3_column_int64(stmt, i)));
                break;
            case SQLITE_FLOAT:
                values.push_back(Value::real(sqlite3_column_double(stmt, i)));
                break;
            case SQLITE_TEXT: {
                // The pointer is fetched before the byte count, so that the count belongs to the
                // UTF-8 form. Passing the length explicitly keeps NUL bytes inside the text.
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                const auto n = static_cast<size_t>(sqlite3_column_bytes(stmt, i));
                values.push_back(Value::text(p != nullptr ? std::string(p, n) : std::string()));
                break;
            }
            case SQLITE_BLOB: {
                const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, i));
                const auto n = static_cast<size_t>(sqlite3_column_bytes(stmt, i));
                // SQLite returns a null pointer for a blob of length zero; it is kept as an empty
                // blob, distinct from SQL NULL.
                values.push_back(p != nullptr ? Value::blob(std::span<const uint8_t>(p, n))
                                              : Value::blob(Bytes{}));
                break;
            }
            default:
                values.push_back(Value::null());
        }
    }
    return values;
}
}  // namespace

struct SqliteDriver::State {
    // Declared first so that it is destroyed last: the cache's statements
    // are finalised before the connection closes.
    ConnectionHandle db;
    // Kept at a fixed address for as long as the connection: SQLite's trace
    // callback gets it as its context.
    std::unique_ptr<TraceHook> trace_hook;
    // Holds idle statements only; one in use has been taken out and belongs to its Lease.
    detail::StatementCache cache{kStatementCacheSize};

    // A destructor body runs before the members are destroyed, so the cached statements are
    // finalised while the hook and the connection still exist.
    ~State() { cache.clear(); }

    // A statement borrowed from the cache for one call; reset, cleared of
    // its bindings and returned to the cache however the call ends.
    class Lease {
      public:
        Lease(State& state, std::string_view sql, StatementHandle stmt)
            : state_(state), sql_(sql), stmt_(std::move(stmt)) {}
        ~Lease() {
            if (!stmt_) return;
            // The result is ignored because reset repeats the error of the last step, which the
            // call has already reported. Resetting also ends the statement's hold on its read or
            // write, so an idle cached statement keeps no lock.
            sqlite3_reset(stmt_.get());
            // A reset keeps the bindings. Clearing them releases the copied texts and blobs while
            // the statement sits in the cache.
            sqlite3_clear_bindings(stmt_.get());
            state_.cache.put(sql_, std::move(stmt_));
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        sqlite3_stmt* get() const { return stmt_.get(); }

      private:
        State& state_;
        // A view of the caller's text, not a copy: the text must outlive the lease, as the
        // argument of execute or query does.
        std::string_view sql_;
        StatementHandle stmt_;
    };

    // Hands out a statement that is not in the cache, whether it was taken from there or newly
    // prepared; the Lease puts it in afterwards. A second use of the same text while the first
    // still runs therefore gets its own statement.
    std::expected<StatementHandle, std::string> cached(std::string_view sql) {
        if (StatementHandle stmt = cache.take(sql)) return stmt;
        // The flag tells SQLite that the statement will be kept for a long time, so that it does
        // not use up the connection's small lookaside memory.
        return prepare(db.get(), sql, SQLITE_PREPARE_PERSISTENT);
    }
};

SqliteDriver::SqliteDriver(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because destroying the unique_ptr needs the complete State type.
SqliteDriver::~SqliteDriver() = default;

// The driver keeps ownership: the pointer is valid only as long as the driver and must not be
// closed by the caller.
sqlite3* SqliteDriver::connection() const noexcept {
    return state_->db.get();
}
size_t SqliteDriver::cached_statement_count() const noexcept {
    return state_->cache.size();
}

// The order of the steps matters: the protective settings come before any SQL runs, the busy
// timeout before the first file access that may have to wait, and the integrity check before the
// switch to the write-ahead log, which writes to the file. Each early return destroys state and so
// closes the connection. Without a path the database lives in memory.
std::expected<std::unique_ptr<SqliteDriver>, DbError> SqliteDriver::open(StoreConfig config) {
    const std::string filename = config.path.value_or(":memory:");
    // The C interface stops at the first NUL, so "a.db" followed by a NUL and more text would open
    // a.db instead of being refused.
    if (filename.find('\0') != std::string::npos) {
        return driver_error("database path holds a NUL byte");
    }
    sqlite3* raw = nullptr;
    // NOMUTEX leaves out SQLite's own lock on the connection, so two threads must not use one
    // driver at the same time. With URI, a path starting with "file:" is read as a URI with
    // options.
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(filename.c_str(), &raw, flags, nullptr);
    auto state = std::make_unique<State>();
    // Ownership is taken before rc is checked, because a failed open usually still returns a
    // handle that has to be closed. The handle is null only when SQLite could not allocate it.
    state->db.reset(raw);
    if (rc != SQLITE_OK) {
        return driver_error(raw != nullptr ? errmsg(raw) : std::string(sqlite3_errstr(rc)));
    }
    sqlite3* db = raw;
    if (config.key) {
        return std::unexpected(DbError{"this build has no encryption — enable the `cipher` feature",
                                       DbErrorKind::Unsupported});
    }
    // Attached catalog files come from outside: their schema may not run
    // functions or virtual tables with side effects, nor corrupt the file
    // through writable-schema tricks.
    if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, static_cast<int*>(nullptr)) !=
            SQLITE_OK ||
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, static_cast<int*>(nullptr)) !=
            SQLITE_OK) {
        return driver_error(errmsg(db));
    }
    if (config.trace) {
        state->trace_hook = std::make_unique<TraceHook>(std::move(config.trace));
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &trace_callback, state->trace_hook.get());
    }
    // DETERMINISTIC promises the same output for the same input and lets SQLite reuse results. The
    // function is not marked SQLITE_INNOCUOUS, so with trusted schema off, queries may call it but
    // views, triggers and index expressions stored in the file may not.
    if (sqlite3_create_function_v2(db, "qev_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   &fold_function, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return driver_error(fmt::format("registering qev_fold: {}", errmsg(db)));
    }
    // 5000 stays 5000, while 3000000000 becomes 2147483647. A plain cast would make it negative,
    // and SQLite turns off waiting for a timeout of zero or less.
    const int timeout = config.busy_timeout_ms > static_cast<uint32_t>(INT_MAX)
                            ? INT_MAX
                            : static_cast<int>(config.busy_timeout_ms);
    if (sqlite3_busy_timeout(db, timeout) != SQLITE_OK) return driver_error(errmsg(db));
    auto run_pragma = [&](const char* sql) -> std::expected<void, DbError> {
        char* message = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message != nullptr ? message : errmsg(db);
            sqlite3_free(message);
            return driver_error(std::move(text));
        }
        return {};
    };
    // SQLite keeps this setting per connection and not in the file, so each open has to make it
    // again. It has no effect inside a transaction.
    if (config.foreign_keys) {
        if (auto r = run_pragma("PRAGMA foreign_keys = ON;"); !r) return std::unexpected(r.error());
    }
    if (config.path) {
        if (auto r = check_integrity(db, filename); !r) return std::unexpected(r.error());
    }
    // An in-memory database cannot use a write-ahead log, so the switch is made only for a path.
    if (config.journal_mode == kJournalModeWal && config.path) {
        if (auto r = switch_to_wal(db, timeout); !r) return std::unexpected(r.error());
    }
    std::unique_ptr<SqliteDriver> driver(new SqliteDriver(std::move(state)));
    // Runs last, on a fully configured connection; it borrows the handle.
    if (config.on_open) config.on_open(db);
    return driver;
}

// Runs one statement that returns no rows and gives the number of rows it changed. Errors carry
// the SQL, as in "no such table: t in `DELETE FROM t`".
std::expected<uint64_t, DbError> SqliteDriver::execute(std::string_view sql, const Params& params) {
    auto in_sql = [&](std::string text) {
        return driver_error(fmt::format("{} in `{}`", text, sql));
    };
    auto stmt = state_->cached(sql);
    if (!stmt) return in_sql(std::move(stmt.error()));
    // Blank or comment-only text has nothing to run and changes 0 rows, but passing values with it
    // is still an error, as in bind_all.
    if (!*stmt) {
        if (!params.empty()) {
            return in_sql(fmt::format(
                "Wrong number of parameters passed to query. Got {}, needed 0", params.size()));
        }
        return 0;
    }
    // The lease is taken before binding, so a statement whose binding fails also returns to the
    // cache in a clean state.
    State::Lease lease(*state_, sql, std::move(*stmt));
    sqlite3* db = state_->db.get();
    if (auto bound = bind_all(db, lease.get(), params); !bound)
        return in_sql(std::move(bound.error()));
    const int rc = sqlite3_step(lease.get());
    if (rc == SQLITE_DONE) {
        // Reset here as well as in the lease, so that an error it returns reaches the caller.
        if (sqlite3_reset(lease.get()) != SQLITE_OK) return in_sql(errmsg(db));
        // SQLite counts the latest INSERT, UPDATE or DELETE on the connection, so after a
        // statement such as BEGIN this is the number left by an earlier write.
        return static_cast<uint64_t>(sqlite3_changes64(db));
    }
    if (rc == SQLITE_ROW) return in_sql("Execute returned results - did you mean to call query?");
    return in_sql(errmsg(db));
}

namespace {
// Delivers each row as soon as it is read, so when a later step fails the caller has already seen
// the rows before it. Each row is a temporary that lives for one call of deliver.
template <class Deliver>
std::expected<void, DbError> step_rows(sqlite3* db, sqlite3_stmt* stmt, Deliver&& deliver) {
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) return {};
        if (rc != SQLITE_ROW) return driver_error(errmsg(db));
        deliver(ValuesRow(read_row(stmt)));
    }
}
}  // namespace

// Streams the rows through a cached statement. The lease spans all callbacks, so the statement is
// reset even when on_row throws, and on_row may run the same SQL again because that text is then
// out of the cache.
std::expected<void, DbError> SqliteDriver::query(std::string_view sql, const Params& params,
                                                 const RowCallback& on_row) {
    auto in_sql = [&](std::string text) {
        return driver_error(fmt::format("{} in `{}`", text, sql));
    };
    auto stmt = state_->cached(sql);
    if (!stmt) return in_sql(std::move(stmt.error()));
    if (!*stmt) {
        if (!params.empty()) {
            return in_sql(fmt::format(
                "Wrong number of parameters passed to query. Got {}, needed 0", params.size()));
        }
        return {};
    }
    State::Lease lease(*state_, sql, std::move(*stmt));
    sqlite3* db = state_->db.get();
    if (auto bound = bind_all(db, lease.get(), params); !bound)
        return in_sql(std::move(bound.error()));
    return step_rows(db, lease.get(), [&](const ValuesRow& row) { on_row(row); });
}

// Works like query, but the statement is finalised on return and takes no place in the cache,
// which suits text that is run once. Each row comes with the column names.
std::expected<void, DbError> SqliteDriver::query_uncached(std::string_view sql,
                                                          const Params& params,
                                                          const NamedRowCallback& on_row) {
    auto in_sql = [&](std::string text) {
        return driver_error(fmt::format("{} in `{}`", text, sql));
    };
    sqlite3* db = state_->db.get();
    auto stmt = prepare(db, sql, 0);
    if (!stmt) return in_sql(std::move(stmt.error()));
    if (!*stmt) {
        if (!params.empty()) {
            return in_sql(fmt::format(
                "Wrong number of parameters passed to query. Got {}, needed 0", params.size()));
        }
        return {};
    }
    if (auto bound = bind_all(db, stmt->get(), params); !bound)
        return in_sql(std::move(bound.error()));
    // The names are copied once before stepping and passed by reference with each row, so the
    // callback must copy those it wants to keep.
    std::vector<std::string> columns;
    const int count = sqlite3_column_count(stmt->get());
    columns.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(stmt->get(), i);
        // SQLite returns a null name only when memory runs out; an empty string keeps the
        // positions aligned.
        columns.emplace_back(name != nullptr ? name : "");
    }
    return step_rows(db, stmt->get(), [&](const ValuesRow& row) { on_row(columns, row); });
}

// A plain BEGIN is deferred: locks are taken by the first read or write, which may then fail as
// busy. Transactions do not nest, so a second BEGIN is an error.
std::expected<void, DbError> SqliteDriver::begin() {
    if (auto r = execute("BEGIN", {}); !r) return std::unexpected(r.error());
    return {};
}

// When COMMIT fails as busy the transaction stays open, and the caller can retry it or roll back.
std::expected<void, DbError> SqliteDriver::commit() {
    if (auto r = execute("COMMIT", {}); !r) return std::unexpected(r.error());
    return {};
}

// Fails when no transaction is active, for instance after SQLite has already rolled back on a
// severe error.
std::expected<void, DbError> SqliteDriver::rollback() {
    if (auto r = execute("ROLLBACK", {}); !r) return std::unexpected(r.error());
    return {};
}

// Runs several statements in order, without parameters or the cache, and discards any rows. It
// stops at the first error; what earlier statements did stays unless the caller wrapped the batch
// in a transaction.
std::expected<void, DbError> SqliteDriver::execute_batch(std::string_view sql) {
    const std::string text(sql);  // sqlite3_exec reads up to a NUL
    char* message = nullptr;
    if (sqlite3_exec(state_->db.get(), text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string error = message != nullptr ? message : errmsg(state_->db.get());
        sqlite3_free(message);
        return driver_error(fmt::format("{} in batch", error));
    }
    return {};
}

}  // namespace qev_persistence
