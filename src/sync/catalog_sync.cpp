// The sync's handles and its start: the publisher's base, the attachment of
// the installed copy (settling what an install cut short left), and the
// task that checks once at start. The check itself is catalog_check.cpp.
#include "sync/catalog_sync.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "qev/ascii.hpp"
#include "qev/log.hpp"
#include "qev/utf8.hpp"
#include "qev_core/present/delay.hpp"
#include "qev_part_prefs/prefs.hpp"
#include "sync/installed_copy.hpp"

namespace qevapp {

namespace fs = std::filesystem;
namespace present = qev_core::present;

namespace {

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

}  // namespace qevapp
