// One catalog check as a stage machine: the manifest, the artifact (streamed
// by the download worker, or read from a local publisher), the file check on
// a worker, the replacement and attachment on the main thread, and the
// manifest kept by a worker. The order of the renames is the install's
// commit protocol (catalog_sync.hpp, invariant 2).
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "qev/ascii.hpp"
#include "qev/atomic_file.hpp"
#include "qev/log.hpp"
#include "qev/utf8.hpp"
#include "qev_core/present/delay.hpp"
#include "qev_core/present/worker_result.hpp"
#include "qev_part_http/client.hpp"
#include "qev_part_http/url.hpp"
#include "qev_spec/assets.hpp"
#include "sync/catalog_sync.hpp"
#include "sync/installed_copy.hpp"

namespace qevapp {

namespace fs = std::filesystem;
namespace http = qev_part_http;
namespace present = qev_core::present;

namespace {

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
        for (;;) {
            std::expected<void, std::string> step;
            switch (stage_) {
                case Stage::Start:
                    step = start();
                    break;
                case Stage::Manifest: {
                    auto result = fetch_->poll(context.waker());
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
                    auto checked = file_check_->poll(context);
                    if (!checked) return std::nullopt;
                    file_check_.reset();
                    step = replace(std::move(*checked));
                    break;
                }
                case Stage::Keep: {
                    auto kept = keep_manifest_->poll(context);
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
    std::optional<present::WorkerResult<CheckedFile>> file_check_;
    std::optional<present::WorkerResult<KeptManifest>> keep_manifest_;
};

}  // namespace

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
