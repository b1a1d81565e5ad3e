#include "sync/catalog_sync.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "qev/ascii.hpp"
#include "qev/atomic_file.hpp"
#include "qev/log.hpp"
#include "qev/numbers.hpp"
#include "qev/panic.hpp"
#include "qev/utf8.hpp"
#include "qev_core/present/delay.hpp"
#include "qev_part_http/client.hpp"
#include "qev_part_http/url.hpp"
#include "qev_part_prefs/prefs.hpp"
#include "qev_persistence/app_data.hpp"
#include "qev_persistence/container/listener_tables.hpp"
#include "qev_persistence/sqlite_driver.hpp"
#include "qev_spec/assets.hpp"
#include "sync/catalog_schema.hpp"
#include "sync/kept_counts.hpp"

namespace qevapp {

namespace fs = std::filesystem;
namespace http = qev_part_http;
namespace present = qev_core::present;

namespace {

constexpr std::string_view fallback_artifact = "stations.sqlite";

std::string path_text(const fs::path& path) {
    return qev::utf8::decode_lossy(path.native());
}

std::string system_failure(const fs::path& path, int err) {
    return fmt::format("{}: {}", path_text(path), qev::error_text(err));
}

// The whole file, or the path and the system's reason; a file of more than
// `max_bytes` fails with EFBIG.
std::expected<std::string, std::string> read_whole_file(const fs::path& path,
                                                        uint64_t max_bytes = UINT64_MAX) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(system_failure(path, errno));
    std::string bytes;
    std::array<char, 1 << 16> buffer;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return std::unexpected(system_failure(path, err));
        }
        if (n == 0) break;
        if (static_cast<uint64_t>(n) > max_bytes - bytes.size()) {
            ::close(fd);
            return std::unexpected(system_failure(path, EFBIG));
        }
        bytes.append(buffer.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// Removes the files SQLite keeps beside a database, so that none of the old
// copy's is taken for the new one's.
void remove_side_files(const fs::path& database) {
    for (std::string_view suffix : {"-wal", "-shm", "-journal"}) {
        std::error_code ignored;
        fs::remove(fs::path(database.native() + std::string(suffix)), ignored);
    }
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Keeps the counts of the catalog with this (lower-case) digest beside it,
// or, with none, removes what was kept: a catalog that stores its counts
// needs no file. A counts file that cannot be written goes, so that no
// other catalog's stays.
void keep_counts(const fs::path& file, std::string_view sha256,
                 const std::optional<CatalogCounts>& counts) {
    if (!counts) {
        remove_quietly(file);
        return;
    }
    if (auto kept = qev::write_file_atomically(file, kept_counts_text(sha256, *counts)); !kept) {
        QEV_WARN(sync_log_target, "the catalog's counts could not be kept: {}",
                 kept.error().message);
        remove_quietly(file);
    }
}

// The counts kept for the installed manifest's catalog; nothing without a
// manifest, or when none are kept for it.
std::optional<CatalogCounts> kept_counts_for(const CatalogPaths& paths,
                                             const std::optional<Manifest>& manifest) {
    if (!manifest) return std::nullopt;
    auto bytes = read_whole_file(paths.counts, kept_counts_max_bytes);
    if (!bytes) return std::nullopt;
    return parse_kept_counts(*bytes, qev::ascii::lower(manifest->artifacts.sqlite.sha256));
}

// Attaches the installed copy with the counts kept for its manifest's
// catalog, else with the ones it stores or counts. Gives the counted ones
// when a manifest names the catalog they are for, so that the caller may
// keep them.
std::expected<std::optional<CatalogCounts>, DbError> attach_installed_copy(
    const Catalog& catalog, const CatalogPaths& paths, const std::optional<Manifest>& manifest) {
    if (auto kept = kept_counts_for(paths, manifest)) {
        auto attached = attach_catalog(catalog, paths.database, std::move(*kept));
        if (!attached) return std::unexpected(std::move(attached.error()));
        return std::nullopt;
    }
    auto attached = attach_catalog(catalog, paths.database);
    if (!attached) return std::unexpected(std::move(attached.error()));
    if (attached->origin != CountsOrigin::Counted || !manifest) return std::nullopt;
    return std::move(attached->counts);
}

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

struct CatalogProbe {
    std::string sql;
    qev_persistence::Params params;
};

// One of each statement the application runs on the attached catalog, with
// stand-in values, but for the summary counts (which `catalog_counts` reads
// right after the first): the record reads of `Station`, a station's tags
// and streams, the rowid lookup, the search's full-text join and the
// language route's subquery.
std::vector<CatalogProbe> catalog_probes() {
    namespace sql = qev_model::catalog_sql;
    using qev_persistence::Value;
    const qev_persistence::TableDecl& stations = qev_persistence::catalog_stations_table();
    std::string columns;
    for (const auto& column : stations.columns) {
        if (!columns.empty()) columns += ", ";
        columns += column.column;
    }
    const Value uuid = Value::blob(std::vector<uint8_t>(16, 0));
    return {
        {fmt::format("SELECT {} FROM {} WHERE rowid = ?", columns, stations.table),
         {Value::integer(1)}},
        {std::string(sql::STATION_TAGS), {uuid}},
        {std::string(sql::STATION_STREAMS), {uuid}},
        {sql::station_uuids_by_rowid(1), {Value::integer(1)}},
        {"SELECT catalog.stations.rowid, qev_rank.rank FROM catalog.stations JOIN "
         "catalog.stations_fts AS qev_rank ON qev_rank.rowid = catalog.stations.rowid AND "
         "qev_rank.stations_fts MATCH ? LIMIT 1",
         {Value::text(search_match_text("probe").value_or("probe"))}},
        {"SELECT sl.station_uuid FROM catalog.station_languages sl JOIN catalog.languages l ON "
         "l.id = sl.language_id WHERE l.slug = ? LIMIT 1",
         {Value::text("probe")}},
    };
}

// A job on a worker thread whose result a check polls for. The worker
// stores the result and wakes the check's latest waker; the block is shared
// by the two and freed by whichever lets go last, so a check that is dropped
// early leaves the worker nothing to touch but the block.
template <class T>
class WorkerResult {
  public:
    // Starts `job` through `start`. When no worker can start, or the job
    // fails, the result is `failed` of the text that says why.
    WorkerResult(const WorkerStart& start, std::function<T()> job,
                 std::function<T(std::string)> failed)
        : block_(std::make_shared<Block>()) {
        auto run = [block = block_, job = std::move(job), failed]() mutable {
            // Nothing may leave a thread's body.
            std::optional<T> result;
            qev::guard([&] { result.emplace(job()); },
                       [&](std::string_view text) { result.emplace(failed(std::string(text))); });
            deliver(*block, std::move(*result));
        };
        try {
            start(std::move(run));
        } catch (const std::system_error& error) {
            deliver(*block_, failed(fmt::format("failed to spawn thread: {}", error.what())));
        }
    }

    // The result once the job ended; nothing, with `waker` kept to be woken,
    // while it runs.
    std::optional<T> poll(const qev_async::Waker& waker) {
        std::lock_guard lock(block_->mutex);
        if (block_->result) return std::move(block_->result);
        block_->waker = waker;
        return std::nullopt;
    }

  private:
    struct Block {
        std::mutex mutex;
        std::optional<T> result;
        std::optional<qev_async::Waker> waker;
    };

    static void deliver(Block& block, T result) {
        std::optional<qev_async::Waker> waker;
        {
            std::lock_guard lock(block.mutex);
            block.result.emplace(std::move(result));
            waker = block.waker;
        }
        if (waker) waker->wake();
    }

    std::shared_ptr<Block> block_;
};

// What the workers of an install give back: the new copy's counts once it
// proved itself, and the end of keeping its manifest.
using CheckedFile = std::expected<SummaryCounts, std::string>;
using KeptManifest = std::expected<void, std::string>;

// One check, from the manifest to the installed copy: the steps run at once
// until one has to wait (the manifest request, a progress pause).
class CatalogCheck {
  public:
    CatalogCheck(CatalogSource source, CatalogSync sync, Catalog catalog)
        : source_(std::move(source)), sync_(std::move(sync)), catalog_(std::move(catalog)) {}

    // The outcome once the check ended; nothing while it waits.
    std::optional<SyncOutcome> poll(present::Context& context) {
        const qev_async::Waker& waker = context.waker();
        for (;;) {
            std::expected<void, std::string> step;
            switch (stage_) {
                case Stage::Start:
                    step = start();
                    break;
                case Stage::Manifest: {
                    auto result = fetch_->poll(waker);
                    if (!result) return std::nullopt;
                    fetch_.reset();
                    step = take_response(std::move(*result));
                    break;
                }
                case Stage::Download: {
                    if (pause_->poll(context) == present::Poll::Pending) return std::nullopt;
                    step = take_progress();
                    break;
                }
                case Stage::Verify: {
                    auto checked = file_check_->poll(waker);
                    if (!checked) return std::nullopt;
                    file_check_.reset();
                    step = replace(std::move(*checked));
                    break;
                }
                case Stage::Keep: {
                    auto kept = keep_manifest_->poll(waker);
                    if (!kept) return std::nullopt;
                    keep_manifest_.reset();
                    step = take_kept(std::move(*kept));
                    break;
                }
                case Stage::Ended:
                    return SyncOutcome{};
            }
            if (!step) {
                stage_ = Stage::Ended;
                return std::unexpected(std::move(step.error()));
            }
        }
    }

  private:
    enum class Stage : uint8_t { Start, Manifest, Download, Verify, Keep, Ended };

    std::expected<void, std::string> take_response(http::HttpResult result) {
        if (!result) {
            return std::unexpected(
                fmt::format("manifest.json: {}", http::to_string(result.error())));
        }
        if (result->status != 200) {
            return std::unexpected(fmt::format("manifest.json: HTTP {}", result->status));
        }
        return take_manifest(result->text());
    }

    // One progress poll: the counts go to the status every time.
    std::expected<void, std::string> take_progress() {
        const DownloadProgress progress = download_->snapshot();
        sync_.status.set(CatalogStatus::downloading(progress.received, progress.total));
        switch (progress.phase) {
            case DownloadPhase::Running:
                pause_.emplace(200);
                return {};
            case DownloadPhase::Failed:
                return std::unexpected(progress.failure);
            case DownloadPhase::Done:
                break;
        }
        download_.reset();
        pause_.reset();
        return install(progress.digest);
    }

    std::expected<void, std::string> start() {
        auto paths = catalog_paths();
        if (!paths) return std::unexpected(std::move(paths.error()));
        paths_ = std::move(*paths);
        switch (source_.kind) {
            case CatalogSource::Kind::Http: {
                http::HttpRequest request =
                    http::HttpRequest::get(source_.location + "manifest.json")
                        .header("Accept", "application/json");
                request.connect_timeout = catalog_stall_limit();
                request.max_body_bytes = manifest_max_bytes;
                fetch_.emplace(http::HttpClient::shared().fetch(std::move(request)));
                stage_ = Stage::Manifest;
                return {};
            }
            case CatalogSource::Kind::File: {
                auto text = read_whole_file(fs::path(source_.location) / "manifest.json");
                if (!text) return std::unexpected(std::move(text.error()));
                return take_manifest(*text);
            }
            case CatalogSource::Kind::Asset: {
                auto text = asset(fmt::format("{}/{}", source_.location, "manifest.json"));
                if (!text) return std::unexpected(std::move(text.error()));
                return take_manifest(qev::utf8::decode_lossy(*text));
            }
        }
        return {};
    }

    static std::expected<std::string, std::string> asset(const std::string& name) {
        auto bytes = qev_spec::assets::read_asset(name);
        if (!bytes) return std::unexpected(fmt::format("no bundled asset {}", name));
        return std::string(bytes->begin(), bytes->end());
    }

    // Continues with the manifest text: ends the check when the installed
    // copy is current, else obtains the artifact.
    std::expected<void, std::string> take_manifest(std::string_view text) {
        auto parsed = parse_manifest(text);
        if (!parsed) {
            return std::unexpected(fmt::format("the manifest is not readable: {}", parsed.error()));
        }
        manifest_ = std::move(*parsed);
        const Artifact& artifact = manifest_.artifacts.sqlite;
        if (artifact.sha256.empty()) {
            return std::unexpected(std::string("the manifest names no sqlite artifact"));
        }
        wanted_ = qev::ascii::lower(artifact.sha256);
        const auto installed = sync_.installed.get_untracked();
        std::error_code ec;
        if (installed && qev::ascii::lower(installed->artifacts.sqlite.sha256) == wanted_ &&
            fs::exists(paths_.database, ec)) {
            stage_ = Stage::Ended;
            return {};
        }
        const std::string name = artifact_file_name(artifact.path);
        sync_.status.set(CatalogStatus::downloading(0, artifact.size));
        switch (source_.kind) {
            case CatalogSource::Kind::Http: {
                download_ = std::make_shared<DownloadState>(artifact.size);
                const std::string url =
                    source_.location + http::percent_encode(name, http::PercentSet::Component);
                spawn_download_worker(url, paths_.partial, download_, sync_.start_worker);
                pause_.emplace(200);
                stage_ = Stage::Download;
                return {};
            }
            case CatalogSource::Kind::File: {
                auto bytes = read_whole_file(fs::path(source_.location) / name);
                if (!bytes) return std::unexpected(std::move(bytes.error()));
                return install_bytes(*bytes);
            }
            case CatalogSource::Kind::Asset: {
                auto bytes = asset(fmt::format("{}/{}", source_.location, name));
                if (!bytes) return std::unexpected(std::move(bytes.error()));
                return install_bytes(*bytes);
            }
        }
        return {};
    }

    std::expected<void, std::string> install_bytes(std::string_view bytes) {
        auto written = write_and_digest(paths_.partial, bytes);
        if (!written) return std::unexpected(std::move(written.error()));
        return install(written->digest);
    }

    // Verifies the partial file's digest, then has a worker check the file
    // and read its counts; the check goes on in `replace`.
    std::expected<void, std::string> install(const std::string& digest) {
        sync_.status.set(CatalogStatus::of(CatalogStatus::Kind::Verifying));
        if (digest != wanted_) {
            remove_quietly(paths_.partial);
            return std::unexpected(
                fmt::format("the download does not match the manifest (sha256 {}, wanted {})",
                            digest, wanted_));
        }
        file_check_.emplace(
            sync_.start_worker, [partial = paths_.partial] { return check_catalog_file(partial); },
            [](std::string text) -> CheckedFile { return std::unexpected(std::move(text)); });
        stage_ = Stage::Verify;
        return {};
    }

    // Puts the checked partial file in place of the installed copy and
    // attaches it with the counts the worker read.
    std::expected<void, std::string> replace(CheckedFile checked) {
        if (!checked) {
            remove_quietly(paths_.partial);
            return std::unexpected(std::move(checked.error()));
        }
        // The attached copy lets go of its files before they are replaced,
        // and stays beside the new one as `previous` until the new one is
        // attached; any failure puts it back and attaches it again.
        ModelContainer& container = *catalog_.container;
        const auto schemas = container.attached_schemas();
        const bool was_attached = std::ranges::find(schemas, "catalog") != schemas.end();
        if (was_attached) (void)container.detach_database("catalog");
        remove_side_files(paths_.database);
        std::error_code ec;
        const bool had_copy = fs::exists(paths_.database, ec);
        if (had_copy) fs::rename(paths_.database, paths_.previous, ec);
        if (!ec) fs::rename(paths_.partial, paths_.database, ec);
        if (ec) {
            const int err = ec.value();
            remove_quietly(paths_.partial);
            restore_previous(had_copy, was_attached);
            return std::unexpected(system_failure(paths_.dir, err));
        }
        // A catalog that stores no counts has the ones the worker counted
        // kept beside it, so that no later start counts it again.
        std::optional<CatalogCounts> counted;
        if (checked->origin == CountsOrigin::Counted) counted = checked->counts;
        if (auto attached = attach_catalog(catalog_, paths_.database, std::move(checked->counts));
            !attached) {
            (void)container.detach_database("catalog");
            restore_previous(had_copy, was_attached);
            return std::unexpected(attached.error().display());
        }
        // The new copy's counts replace the old one's first, then the new
        // manifest is written beside the kept one, then the old copy goes
        // (the install's commit), then the new manifest takes the kept one's
        // name. A start settles what a kill left: a copy kept as `previous`
        // goes back under the kept manifest; without one, a new manifest
        // beside the kept one names the copy in place and takes its name.
        // So the manifest a start reads always names the copy it attaches,
        // and kept counts name that catalog only when they are its own.
        // Removing a file of the catalog's size and syncing the files take
        // the disk's time: a worker does all of it.
        keep_manifest_.emplace(
            sync_.start_worker,
            [paths = paths_, text = manifest_text(manifest_), digest = wanted_,
             counted = std::move(counted)]() -> KeptManifest {
                keep_counts(paths.counts, digest, counted);
                if (auto kept = qev::write_file_atomically(paths.new_manifest, text); !kept) {
                    return std::unexpected(system_failure(paths.manifest, kept.error().code));
                }
                remove_quietly(paths.previous);
                if (::rename(paths.new_manifest.c_str(), paths.manifest.c_str()) != 0) {
                    return std::unexpected(system_failure(paths.manifest, errno));
                }
                return {};
            },
            [](std::string text) -> KeptManifest { return std::unexpected(std::move(text)); });
        stage_ = Stage::Keep;
        return {};
    }

    // The check's end once the manifest is kept.
    std::expected<void, std::string> take_kept(KeptManifest kept) {
        if (!kept) return std::unexpected(std::move(kept.error()));
        sync_.installed.set(manifest_);
        stage_ = Stage::Ended;
        return {};
    }

    // Puts the copy kept as `previous` back in place (or, when there was
    // none, removes what stands at `database`) and attaches it again when
    // it was attached.
    void restore_previous(bool had_copy, bool was_attached) {
        std::error_code ec;
        if (had_copy && fs::exists(paths_.previous, ec)) {
            fs::rename(paths_.previous, paths_.database, ec);
        } else if (!had_copy) {
            remove_quietly(paths_.database);
        }
        if (was_attached && fs::exists(paths_.database, ec)) {
            // Counts this has to count are not kept here: the old copy's
            // keeping would wait for the disk in a poll of the check.
            if (auto again =
                    attach_installed_copy(catalog_, paths_, sync_.installed.get_untracked());
                !again) {
                QEV_ERROR(sync_log_target, "the catalog copy could not be attached again: {}",
                          again.error().display());
            }
        }
    }

    CatalogSource source_;
    CatalogSync sync_;
    Catalog catalog_;
    Stage stage_ = Stage::Start;
    CatalogPaths paths_;
    Manifest manifest_;
    std::string wanted_;
    std::optional<http::PendingFetch> fetch_;
    std::shared_ptr<DownloadState> download_;
    std::optional<present::Delay> pause_;
    std::optional<WorkerResult<CheckedFile>> file_check_;
    std::optional<WorkerResult<KeptManifest>> keep_manifest_;
};

std::string initial_base_url() {
    if (const char* env = std::getenv("LIRRA_CATALOG_URL"); env != nullptr && *env != '\0') {
        return env;
    }
    if (auto stored = qev_part_prefs::prefs_get("catalog.base"); stored && !stored->empty()) {
        return *stored;
    }
    return std::string(default_catalog_base);
}

}  // namespace

CatalogSource catalog_source(std::string_view base) {
    const std::string_view text = qev::utf8::trim_white_space(base);
    if (text.starts_with("asset:")) {
        std::string_view dir = text.substr(6);
        while (dir.starts_with('/')) dir.remove_prefix(1);
        while (dir.ends_with('/')) dir.remove_suffix(1);
        return {CatalogSource::Kind::Asset, std::string(dir)};
    }
    if (text.starts_with("file://"))
        return {CatalogSource::Kind::File, std::string(text.substr(7))};
    std::string url(text);
    if (!url.ends_with('/')) url.push_back('/');
    return {CatalogSource::Kind::Http, std::move(url)};
}

std::string artifact_file_name(std::string_view path) {
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const bool plain =
        !name.empty() && name != "." && name != ".." && std::ranges::none_of(name, [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return c == '\\' || byte < 0x20 || byte == 0x7f;
        });
    return std::string(plain ? name : fallback_artifact);
}

std::expected<CatalogPaths, std::string> catalog_paths() {
    auto data = qev_persistence::app_data_dir();
    if (!data) return std::unexpected(data.error().display());
    CatalogPaths paths;
    paths.dir = *data / "lirra-catalog";
    paths.database = paths.dir / "stations.sqlite";
    paths.manifest = paths.dir / "manifest.json";
    paths.partial = paths.dir / "stations.sqlite.part";
    paths.previous = paths.dir / "stations.sqlite.old";
    paths.counts = paths.dir / "counts.json";
    paths.new_manifest = paths.dir / "manifest.json.new";
    if (auto made = qev::create_private_directories(paths.dir); !made) {
        return std::unexpected(system_failure(paths.dir, made.error().code));
    }
    return paths;
}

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
        if (fd < 0) return std::unexpected(fmt::format("{}: {}", name, qev::error_text(errno)));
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

CatalogSync CatalogSync::create(WorkerStart start_worker) {
    CatalogSync sync;
    sync.status = qev_reactive::Signal<CatalogStatus>::create(CatalogStatus{});
    sync.installed = qev_reactive::Signal<std::optional<Manifest>>::create(std::nullopt);
    sync.base_url = qev_reactive::Signal<std::string>::create(initial_base_url());
    sync.busy = qev_reactive::Signal<bool>::create(false);
    sync.start_worker = std::move(start_worker);
    return sync;
}

void CatalogSync::check(const Catalog& catalog) const {
    if (busy.get_untracked()) return;
    busy.set(true);
    status.set(CatalogStatus::of(CatalogStatus::Kind::Checking));
    CatalogSource source = catalog_source(base_url.get_untracked());
    present::spawn(
        sync_catalog(std::move(source), *this, catalog, [sync = *this](SyncOutcome outcome) {
            if (outcome) {
                sync.status.set(CatalogStatus::of(CatalogStatus::Kind::UpToDate));
            } else {
                QEV_ERROR(sync_log_target, "catalog sync failed: {}", outcome.error());
                sync.status.set(CatalogStatus::failed(outcome.error()));
            }
            sync.busy.set(false);
        }));
}

bool CatalogSync::set_base_url(std::string_view text) const {
    const std::string trimmed(qev::utf8::trim_white_space(text));
    // A base that is not kept would be another one at the next start.
    if (!qev_part_prefs::prefs_set("catalog.base", trimmed)) {
        QEV_WARN(sync_log_target, "the catalog source could not be stored and is not used");
        return false;
    }
    base_url.set(trimmed.empty() ? std::string(default_catalog_base) : trimmed);
    return true;
}

void attach_installed_catalog(const CatalogSync& sync, const Catalog& catalog) {
    auto paths = catalog_paths();
    if (!paths) return;
    std::error_code ec;
    // A replacement that was cut short before its commit left the copy the
    // kept manifest describes as `previous`: it is the installed one. One
    // cut short after it left the new copy's manifest beside the kept one.
    if (fs::exists(paths->previous, ec)) {
        remove_side_files(paths->database);
        fs::rename(paths->previous, paths->database, ec);
        remove_quietly(paths->new_manifest);
    } else if (fs::exists(paths->new_manifest, ec)) {
        fs::rename(paths->new_manifest, paths->manifest, ec);
    }
    if (!fs::exists(paths->database, ec)) return;
    std::optional<Manifest> manifest;
    if (auto text = read_whole_file(paths->manifest)) {
        if (auto parsed = parse_manifest(*text)) manifest = std::move(*parsed);
    }
    auto attached = attach_installed_copy(catalog, *paths, manifest);
    if (!attached) {
        QEV_ERROR(sync_log_target, "the catalog copy could not be attached: {}",
                  attached.error().display());
        remove_quietly(paths->manifest);
        remove_quietly(paths->counts);
        return;
    }
    // Counts the start had to count are kept at once, a small file once per
    // catalog: before the start's check begins, so that no install keeps
    // another catalog's meanwhile, and before a program that ends early
    // would leave a worker's write undone.
    if (*attached) {
        keep_counts(paths->counts, qev::ascii::lower(manifest->artifacts.sqlite.sha256), *attached);
    }
    sync.installed.set(std::move(manifest));
}

present::Task catalog_start_task(CatalogSync sync, Catalog catalog) {
    return [sync = std::move(sync), catalog = std::move(catalog),
            pause = present::Delay(1)](present::Context& context) mutable {
        if (pause.poll(context) == present::Poll::Pending) return present::Poll::Pending;
        attach_installed_catalog(sync, catalog);
        sync.check(catalog);
        return present::Poll::Ready;
    };
}

present::Task sync_catalog(CatalogSource source, CatalogSync sync, Catalog catalog,
                           std::move_only_function<void(SyncOutcome)> outcome) {
    return [check = CatalogCheck(std::move(source), std::move(sync), std::move(catalog)),
            outcome = std::move(outcome)](present::Context& context) mutable {
        auto ended = check.poll(context);
        if (!ended) return present::Poll::Pending;
        outcome(std::move(*ended));
        return present::Poll::Ready;
    };
}

}  // namespace qevapp
