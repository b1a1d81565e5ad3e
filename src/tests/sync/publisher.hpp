// A publisher for sync tests: a small catalog written by the catalog writer,
// its manifest as a record, and the bytes a server or directory serves.
#pragma once

#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/fixture.hpp"
#include "qev/digest.hpp"
#include "qev_persistence/sqlite_driver.hpp"
#include "qev_test/file_bytes.hpp"
#include "sync/manifest.hpp"

namespace lirra_test {

using qev_test::file_bytes;

inline std::string sha256_hex(std::string_view bytes) {
    return qev::digest_hex(qev::DigestAlgorithm::sha256, bytes);
}

struct Publication {
    fs::path dir;
    std::string database;  // the artifact's bytes
    qevapp::Manifest manifest;

    std::string manifest_json() const { return qevapp::manifest_text(manifest); }
};

// Writes `stations` as a catalog in `dir`.
inline Publication publish(const fs::path& dir, const std::vector<CatalogStation>& stations,
                           const qevapp::catalog_writer::WriteOptions& options) {
    auto written = qevapp::catalog_writer::write_catalog(dir, stations, options);
    if (!written) throw std::runtime_error(written.error());
    Publication out{dir, file_bytes(dir / "stations.sqlite"), {}};
    auto manifest = qevapp::parse_manifest(file_bytes(dir / "manifest.json"));
    if (!manifest) throw std::runtime_error(manifest.error());
    out.manifest = std::move(*manifest);
    return out;
}

// Writes `stations` as a catalog generated at `generated_at` in `dir`.
inline Publication publish(const fs::path& dir, const std::vector<CatalogStation>& stations,
                           const std::string& generated_at = "2026-01-01T00:00:00Z") {
    return publish(dir, stations, qevapp::catalog_writer::WriteOptions{generated_at});
}

// Writes `count` stations (numbered from `first`) as a catalog in `dir`.
inline Publication publish(const fs::path& dir, uint8_t count, uint8_t first = 1) {
    std::vector<CatalogStation> stations;
    for (uint8_t n = first; n < first + count; ++n) {
        stations.push_back(station(n, "Station " + std::to_string(n), "DE", {"rock"}));
    }
    return publish(dir, stations);
}

// The publication in `dir` with `sql` run on its database afterwards (the
// manifest names the changed bytes): a hostile publisher's catalog that
// passes the digest check.
// The connection runs without SQLite's defensive mode, so that `sql` may
// rewrite the declarations themselves (`PRAGMA writable_schema`); `damage`,
// when given, then changes the file's bytes.
inline Publication publish_altered(const fs::path& dir, const std::string& sql, uint8_t count = 2,
                                   const std::function<void(const fs::path&)>& damage = {}) {
    Publication out = publish(dir, count);
    const fs::path file = dir / "stations.sqlite";
    if (!sql.empty()) {
        qev_persistence::StoreConfig config;
        config.path = file.string();
        config.journal_mode = 0;
        config.on_open = qev::SharedFn<void(sqlite3*)>(
            [](sqlite3* db) { sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr); });
        auto db = qev_persistence::SqliteDriver::open(config);
        if (!db) throw std::runtime_error(db.error().display());
        if (auto r = (*db)->execute_batch(sql); !r) throw std::runtime_error(r.error().display());
    }
    if (damage) damage(file);
    out.database = file_bytes(file);
    out.manifest.artifacts.sqlite.sha256 = sha256_hex(out.database);
    out.manifest.artifacts.sqlite.size = out.database.size();
    return out;
}

// Tables with the catalog's names whose columns are not the catalog's.
inline constexpr const char* wrong_station_columns =
    "ALTER TABLE stations RENAME COLUMN uuid TO station_id; "
    "ALTER TABLE stations RENAME COLUMN name TO title;";

}  // namespace lirra_test
