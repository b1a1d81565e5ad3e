// Catalog synchronisation: keeps the installed station catalog in step with
// the publisher. At start the installed copy is attached, then the publisher
// is checked: a manifest naming another SHA-256 (or a missing database file)
// has the artifact streamed into "stations.sqlite.part" while it is hashed,
// verified, shown to be declared as the catalog writer declares it, sound,
// and to answer every statement the application runs on a catalog, put in
// place of "stations.sqlite", attached read-only as `catalog`, and its
// manifest kept beside it.
//
// Invariants:
// 1. Nothing installed is touched before the download proved itself: a
//    failed check leaves the previous copy attached, its manifest as it was
//    and no partial file behind.
// 2. The old copy is kept as "stations.sqlite.old" until the new one is
//    attached and its manifest written beside the kept one, and put back when
//    it is not (at once, or at the next start when the process ended in
//    between). Removing it commits the install; the new manifest then takes
//    the kept one's name, at once or at the next start. So at every point the
//    manifest a start reads names the copy it attaches. The old copy's
//    journal and WAL files go first, so none is ever applied to the new one.
// 3. A copy that stores no summary counts has the ones counted for it kept
//    in "counts.json", naming its digest; a start attaches with them when
//    they name the kept manifest's digest, and counts otherwise. An install
//    replaces them (or, for a copy that stores its own, removes them) before
//    the old copy goes, so that they name the kept manifest's catalog only
//    when they are its own.
// 4. At most one check runs (`busy`); a second `check` is ignored.
// 5. Signals are written on the main thread only; the download worker
//    shares nothing with the check but its `DownloadState`.
// 6. What costs time in proportion to the catalog, or waits for the disk,
//    runs on a worker thread, never in a poll of the check: the download,
//    the file check of the new copy with its summary counts, and the write
//    of its kept counts, the removal of the old copy and the write of the
//    new manifest. The main thread keeps the renames and the attachment
//    (with the counts the worker read). A worker that cannot start fails
//    the check like any other failure of its step. A start that had to
//    count keeps the counts itself before its check begins: one small file,
//    once per catalog.
//
// Logs under `qevapp::sync`.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/catalog.hpp"
#include "qev_core/present/executor.hpp"
#include "qev_reactive/signal.hpp"
#include "sync/download.hpp"
#include "sync/manifest.hpp"

namespace qevapp {

inline constexpr std::string_view sync_log_target = "qevapp::sync";

// The built-in publisher base, used when neither `LIRRA_CATALOG_URL` nor the
// setting "catalog.base" names one.
inline constexpr std::string_view default_catalog_base = "https://catalog.lirra.quorvane.dev/data/";

// The largest manifest a publisher may serve.
inline constexpr uint64_t manifest_max_bytes = uint64_t{1} << 20;

struct CatalogStatus {
    enum class Kind : uint8_t { Idle, Checking, Downloading, Verifying, UpToDate, Failed };
    Kind kind = Kind::Idle;
    uint64_t received = 0;  // Downloading: bytes so far
    uint64_t total = 0;     // Downloading: expected bytes, 0 when unknown
    std::string reason;     // Failed

    static CatalogStatus of(Kind kind) { return CatalogStatus{kind, 0, 0, {}}; }
    static CatalogStatus downloading(uint64_t received, uint64_t total) {
        return CatalogStatus{Kind::Downloading, received, total, {}};
    }
    static CatalogStatus failed(std::string reason) {
        return CatalogStatus{Kind::Failed, 0, 0, std::move(reason)};
    }
    friend bool operator==(const CatalogStatus&, const CatalogStatus&) = default;
};

// The kind of publisher a check talks to.
struct CatalogSource {
    enum class Kind : uint8_t { Http, File, Asset };
    Kind kind = Kind::Http;
    // Http: the base URL ending in "/"; File: a directory; Asset: an asset
    // directory name without leading or trailing "/".
    std::string location;
    friend bool operator==(const CatalogSource&, const CatalogSource&) = default;
};

// The source of a base text: "asset:" and "file://" prefixes name local
// publishers; anything else is an HTTP base (white space trimmed, "/"
// appended when missing).
CatalogSource catalog_source(std::string_view base);

// The file the artifact is fetched as: the last segment of its path, or
// "stations.sqlite" when that is empty or not a plain file name (".", "..",
// a backslash, NUL or another control character).
std::string artifact_file_name(std::string_view path);

struct CatalogPaths {
    std::filesystem::path dir;       // "lirra-catalog" in the data directory
    std::filesystem::path database;  // dir/"stations.sqlite"
    std::filesystem::path manifest;  // dir/"manifest.json"
    std::filesystem::path partial;   // dir/"stations.sqlite.part"
    // The installed copy while a new one replaces it; present at start only
    // when a replacement was cut short, and then put back.
    std::filesystem::path previous;  // dir/"stations.sqlite.old"
    // The counts of an installed copy that stores none, naming its digest.
    std::filesystem::path counts;  // dir/"counts.json"
    // The new copy's manifest while it replaces the installed one; present at
    // start without `previous` only when an install was cut short after its
    // commit, and then put in place of `manifest`.
    std::filesystem::path new_manifest;  // dir/"manifest.json.new"
};

// The paths, with the directory created (mode 0700) when missing.
std::expected<CatalogPaths, std::string> catalog_paths();

// Whether a file is a catalog the application may attach: an SQLite
// database in the rollback journal form that declares the tables, indexes
// and full-text table the application reads exactly as the catalog writer
// does (tables it never reads may be anything), that SQLite's quick check
// finds sound, and on which every statement the application runs on a
// catalog prepares and runs (opened read-only on a connection of its own).
// Gives its summary counts, read or counted on the way, or an error that
// names the file by its file name and what is wrong ("{file}: the catalog
// cannot be read: {reason}" for a declaration, damage or a failing
// statement). Touches nothing but the file, so it runs on any thread; its
// cost grows with the file, so it runs on the install's worker, once per
// download, never at start on the installed copy.
std::expected<SummaryCounts, std::string> check_catalog_file(const std::filesystem::path& file);

// A plain record of handles: copies share the signals. Checks run as tasks
// on the main-thread executor and sleep on its `Delay`; bundled files come
// from the asset roots.
struct CatalogSync {
    qev_reactive::Signal<CatalogStatus> status;
    qev_reactive::Signal<std::optional<Manifest>> installed;
    qev_reactive::Signal<std::string> base_url;
    qev_reactive::Signal<bool> busy;
    // How a check starts its download and install workers (detached threads).
    WorkerStart start_worker = start_detached_thread;

    // The signals under the current owner; the base from `LIRRA_CATALOG_URL`,
    // else the setting "catalog.base", else the built-in base.
    static CatalogSync create(WorkerStart start_worker = start_detached_thread);

    // Spawns a check on the main-thread executor unless one is running.
    void check(const Catalog& catalog) const;
    // Stores the trimmed text as "catalog.base" (even when empty) and uses
    // it, or the built-in base when it is empty, from the next check on.
    // False, with nothing changed, when the setting could not be stored.
    bool set_base_url(std::string_view text) const;
};

// Attaches the installed copy, when there is one, with its kept manifest
// and the counts kept for it.
void attach_installed_catalog(const CatalogSync& sync, const Catalog& catalog);

// The start task: after 1 ms, attaches the installed copy and checks.
qev_core::present::Task catalog_start_task(CatalogSync sync, Catalog catalog);

using SyncOutcome = std::expected<void, std::string>;

// One check as a task; `outcome` receives its end once.
qev_core::present::Task sync_catalog(CatalogSource source, CatalogSync sync, Catalog catalog,
                                     std::move_only_function<void(SyncOutcome)> outcome);

}  // namespace qevapp
