// Attaching the installed copy, and keeping the counts counted for it.
#include "sync/installed_copy.hpp"

#include <utility>

#include "qev/ascii.hpp"
#include "qev/atomic_file.hpp"
#include "qev/log.hpp"
#include "sync/catalog_sync.hpp"
#include "sync/kept_counts.hpp"

namespace qevapp {

namespace {

// The counts kept for the installed manifest's catalog; nothing without a
// manifest, or when none are kept for it.
std::optional<CatalogCounts> kept_counts_for(const CatalogPaths& paths,
                                             const std::optional<Manifest>& manifest) {
    if (!manifest) return std::nullopt;
    // The read is bounded, and a file that gives no bytes counts as having no kept counts, so the
    // catalog is attached as if none had ever been kept.
    auto bytes = read_whole_file(paths.counts, kept_counts_max_bytes);
    if (!bytes) return std::nullopt;
    // The manifest keeps the digest in the publisher's case while the parser compares exactly, so
    // it is lowered first: "AB12" in the manifest must match "ab12" in the file.
    return parse_kept_counts(*bytes, qev::ascii::lower(manifest->artifacts.sqlite.sha256));
}

}  // namespace

void keep_counts(const std::filesystem::path& file, std::string_view sha256,
                 const std::optional<CatalogCounts>& counts) {
    if (!counts) {
        remove_quietly(file);
        return;
    }
    // A failed write is only logged, because losing the file costs a recount and not the catalog.
    if (auto kept = qev::write_file_atomically(file, kept_counts_text(sha256, *counts)); !kept) {
        QEV_WARN(sync_log_target, "the catalog's counts could not be kept: {}",
                 kept.error().message);
        remove_quietly(file);
    }
}

std::expected<std::optional<CatalogCounts>, DbError> attach_installed_copy(
    const Catalog& catalog, const CatalogPaths& paths, const std::optional<Manifest>& manifest) {
    if (auto kept = kept_counts_for(paths, manifest)) {
        // A failure to attach here is returned as it is, with no second try without the kept
        // counts.
        auto attached = attach_catalog(catalog, paths.database, std::move(*kept));
        if (!attached) return std::unexpected(std::move(attached.error()));
        return std::nullopt;
    }
    auto attached = attach_catalog(catalog, paths.database);
    if (!attached) return std::unexpected(std::move(attached.error()));
    // Counts the catalog stores itself need no file, and without a manifest there is no digest to
    // keep counted ones under.
    if (attached->origin != CountsOrigin::Counted || !manifest) return std::nullopt;
    return std::move(attached->counts);
}

}  // namespace qevapp
