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
// Where it is written: the paths and file operations in catalog_paths, the
// check of a downloaded file in catalog_file_check (its probe statements
// beside the catalog's queries, catalog/catalog_probes), the installed
// copy's attachment and kept counts in installed_copy, the check's stage
// machine in catalog_check.cpp, the download worker in download.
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
#include "sync/catalog_file_check.hpp"
#include "sync/catalog_paths.hpp"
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

// A plain record of handles: copies share the signals. Checks run as tasks
// on the main-thread executor, sleep on its `Delay` and await their workers'
// `WorkerResult`s; bundled files come from the asset roots.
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
