// The file check: the header's form, the schema compared with the one the
// catalog writer makes, the quick check and the probes, on a read-only
// connection of the check's own.
#include "sync/catalog_file_check.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "catalog/catalog_probes.hpp"
#include "qev_part_http/url.hpp"
#include "qev_persistence/sqlite_driver.hpp"
#include "sync/catalog_paths.hpp"
#include "sync/catalog_schema.hpp"

namespace qevapp {

namespace fs = std::filesystem;
namespace http = qev_part_http;

namespace {

// The tables the catalog's queries read.
constexpr std::array<std::string_view, 7> catalog_tables = {
    "stations",        "tags",        "station_tags", "languages", "station_languages",
    "station_streams", "stations_fts"};

// One entry of a schema's table of declarations.
struct SchemaObject {
    std::string type;
    std::string name;
    std::string table;
    std::optional<std::string> sql;  // none for an index a constraint makes
    friend auto operator<=>(const SchemaObject&, const SchemaObject&) = default;
};

std::expected<std::vector<SchemaObject>, DbError> read_schema(
    qev_persistence::StorageDriver& driver, std::string_view schema) {
    std::vector<SchemaObject> objects;
    auto text = [](const qev_persistence::Row& row, size_t i) -> std::optional<std::string> {
        if (auto value = row.get(i)) {
            if (const std::string* t = value->if_text()) return *t;
        }
        return std::nullopt;
    };
    auto listed =
        driver.query(fmt::format("SELECT type, name, tbl_name, sql FROM {}.sqlite_master", schema),
                     {}, [&](const qev_persistence::Row& row) {
                         objects.push_back({text(row, 0).value_or(""), text(row, 1).value_or(""),
                                            text(row, 2).value_or(""), text(row, 3)});
                     });
    if (!listed) return std::unexpected(std::move(listed.error()));
    std::ranges::sort(objects);
    return objects;
}

// The tables that hold a catalog's stored summary: an older writer's catalog
// has none, so they are compared only where a catalog has them.
constexpr std::array<std::string_view, 3> summary_tables = {
    stored_counts_table, search_answers_table, ranked_answers_table};

// The declarations the catalog writer makes, created on an empty database.
std::expected<std::vector<SchemaObject>, DbError> writer_schema(
    qev_persistence::StorageDriver& driver) {
    for (std::string_view sql : {catalog_tables_sql, catalog_indexes_sql, stored_counts_schema,
                                 search_answers_schema, ranked_answers_schema}) {
        if (auto made = driver.execute_batch(sql); !made) return std::unexpected(made.error());
    }
    return read_schema(driver, "main");
}

// The first way in which `found` declares a table the application reads
// (with its indexes, triggers and the full-text table's own tables)
// otherwise than `expected` does; nothing when it declares them alike.
std::optional<std::string> schema_difference(const std::vector<SchemaObject>& expected,
                                             const std::vector<SchemaObject>& found) {
    std::set<std::string_view> tables;
    for (const SchemaObject& object : expected) tables.insert(object.table);
    for (std::string_view table : tables) {
        auto on = [&](const std::vector<SchemaObject>& objects) {
            std::vector<SchemaObject> out;
            for (const SchemaObject& object : objects) {
                if (object.table == table) out.push_back(object);
            }
            return out;
        };
        const std::vector<SchemaObject> wanted = on(expected);
        const std::vector<SchemaObject> present = on(found);
        if (present.empty() && std::ranges::find(summary_tables, table) != summary_tables.end()) {
            continue;
        }
        // The table's own declaration first: it names the cause best.
        for (const bool own : {true, false}) {
            for (const SchemaObject& object : wanted) {
                if ((object.name == table) != own) continue;
                if (!std::ranges::binary_search(present, object)) {
                    return fmt::format("the {} {} is not declared as the catalog's", object.type,
                                       object.name);
                }
            }
        }
        for (const SchemaObject& object : present) {
            if (!std::ranges::binary_search(wanted, object)) {
                return fmt::format("the {} {} on {} is not part of the catalog", object.type,
                                   object.name, table);
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::expected<SummaryCounts, std::string> check_catalog_file(const fs::path& file) {
    // Status texts name the file alone: its directory is the program's own.
    const std::string name = path_text(file.filename());
    {
        // The header's magic, and its read and write versions: 1 for a
        // rollback journal as the writer leaves it; 2 asks for a write-ahead
        // log, whose side files even a read-only open would leave behind.
        constexpr std::string_view magic{"SQLite format 3\0", 16};
        char header[20] = {};
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::unexpected(system_failure(file.filename(), errno));
        ssize_t n = 0;
        do {
            n = ::read(fd, header, sizeof header);
        } while (n < 0 && errno == EINTR);
        ::close(fd);
        if (n != static_cast<ssize_t>(sizeof header) || std::string_view(header, 16) != magic) {
            return std::unexpected(fmt::format("{}: not an SQLite database", name));
        }
        if (header[18] != 1 || header[19] != 1) {
            return std::unexpected(fmt::format(
                "{}: the catalog cannot be read: it is not in the rollback journal form", name));
        }
    }
    // Attached read-only as `catalog` to a connection of its own, so that the
    // application's statements run on it unchanged while the installed copy
    // stays as it is. The path is escaped so that none of its characters
    // reads as a query or an escape of the URI.
    auto open_connection = [] {
        qev_persistence::StoreConfig config;
        config.journal_mode = 0;
        config.foreign_keys = false;
        return qev_persistence::SqliteDriver::open(std::move(config));
    };
    auto opened = open_connection();
    if (!opened) return std::unexpected(fmt::format("{}: {}", name, opened.error().display()));
    qev_persistence::StorageDriver& driver = **opened;
    const std::string uri = fmt::format(
        "file:{}?mode=ro", http::percent_encode(file.native(), http::PercentSet::Component));
    if (auto attached =
            driver.execute("ATTACH DATABASE ? AS catalog", {qev_persistence::Value::text(uri)});
        !attached) {
        return std::unexpected(fmt::format("{}: {}", name, attached.error().display()));
    }
    auto unreadable = [&](std::string_view reason) {
        return std::unexpected(fmt::format("{}: the catalog cannot be read: {}", name, reason));
    };
    auto schema = read_schema(driver, "catalog");
    if (!schema) return unreadable(schema.error().display());
    for (std::string_view table : catalog_tables) {
        if (!std::ranges::any_of(*schema, [&](const SchemaObject& object) {
                return object.type == "table" && object.name == table;
            })) {
            return std::unexpected(fmt::format("{}: the catalog has no table {}", name, table));
        }
    }
    // What the application reads is declared as the writer declares it: a
    // generated or hidden column, another full-text table, or a view,
    // trigger or index of its own on those tables would make reading cost
    // what the publisher chooses. Tables it never reads may be anything.
    {
        auto reference = open_connection();
        if (!reference) return unreadable(reference.error().display());
        auto expected = writer_schema(**reference);
        if (!expected) return unreadable(expected.error().display());
        if (auto differs = schema_difference(*expected, *schema)) return unreadable(*differs);
    }
    // Damaged pages, and rows that break the declared NOT NULL constraints,
    // before any statement reads a row.
    std::vector<std::string> answers;
    auto checked =
        driver.query("PRAGMA catalog.quick_check", {}, [&](const qev_persistence::Row& row) {
            if (auto value = row.get(0)) {
                if (const std::string* text = value->if_text()) {
                    answers.push_back(*text);
                }
            }
        });
    if (!checked) return unreadable(checked.error().display());
    if (answers != std::vector<std::string>{"ok"}) {
        return unreadable(
            fmt::format("quick_check: {}", answers.empty() ? "no answer" : answers.front()));
    }
    // Every kind of statement the application runs must prepare and run.
    const std::vector<CatalogProbe> probes = catalog_probes();
    std::optional<SummaryCounts> counts;
    for (const CatalogProbe& probe : probes) {
        auto ran = driver.query(probe.sql, probe.params, [](const qev_persistence::Row&) {});
        if (!ran) return unreadable(ran.error().display());
        if (!counts) {
            auto read = summary_counts(driver);
            if (!read) return unreadable(read.error().display());
            counts = std::move(*read);
        }
    }
    return std::move(*counts);
}

}  // namespace qevapp
