// Attaching and detaching databases, and bringing the held records, the
// relation caches and the live queries in line with them afterwards.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qev_persistence/container/collections.hpp"
#include "qev_persistence/container/model_container.hpp"

namespace qev_persistence {

// The name is formatted into the SQL text of ATTACH and DETACH instead of being bound, so only
// ASCII letters, digits and underscores pass: catalog_2 is accepted, my-catalog and an empty name
// are not.
bool is_plain_schema_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

// A path that is already a URI goes through unchanged, with whatever mode it carries. In a plain
// path the characters with a meaning in a URI are escaped before the read-only mode is added:
// /data/a#1.db becomes file:/data/a%231.db?mode=ro.
std::string attach_uri(std::string_view path) {
    if (path.starts_with("file:") || path.find("://") != std::string_view::npos) {
        return std::string(path);
    }
    std::string escaped;
    for (char c : path) {
        switch (c) {
            case '%':
                escaped += "%25";
                break;
            case '?':
                escaped += "%3F";
                break;
            case '#':
                escaped += "%23";
                break;
            default:
                escaped += c;
        }
    }
    return fmt::format("file:{}?mode=ro", escaped);
}

// Hands out a copy, so callers can go on to change attached_ without holding its borrow.
std::vector<std::string> ModelContainer::attached_schemas() const {
    return *attached_.borrow();
}

// A schema already attached under this name is detached first, so attaching again replaces it. The
// hooks run once the database is attached, since they may read its tables, and the refresh comes
// last.
std::expected<void, DbError> ModelContainer::attach_database(std::string_view name,
                                                             std::string_view path,
                                                             ModelSchema schema) {
    if (!is_plain_schema_name(name)) {
        return std::unexpected(
            DbError{fmt::format("attach_database: {} is not a plain SQL schema name", name),
                    DbErrorKind::Unsupported});
    }
    const auto attached = attached_schemas();
    if (std::find(attached.begin(), attached.end(), name) != attached.end()) {
        if (auto r = detach_database(name); !r) return r;
    }
    // Queued writes go out before the set of attached schemas changes; if they fail, nothing is
    // attached and they stay queued.
    if (has_queued_changes()) {
        if (auto r = flush(); !r) return r;
    }
    // No retry without the read-only mode: it would create an empty, writable
    // file where the catalog is missing or unreadable.
    {
        // The access must end with this block, because the hooks and the refresh below borrow the
        // driver themselves.
        auto access = driver();
        auto r = access->execute(fmt::format("ATTACH DATABASE ? AS {}", name),
                                 {Value::text(attach_uri(path))});
        if (!r) return std::unexpected(std::move(r.error()));
    }
    // Listed before the refresh, since reload_stores passes over tables whose schema is not in
    // this list.
    attached_.borrow_mut()->emplace_back(name);
    for (auto& hook : schema.schema_hooks) {
        if (!hook) continue;
        if (auto r = hook->run(*this); !r) return r;
    }
    // Starts after the last schema hook, so a follow-up hook finds the tables and stores of the
    // whole schema in place.
    for (auto& hook : schema.follow_up_hooks) {
        if (!hook) continue;
        if (auto r = hook->run(*this); !r) return r;
    }
    return refresh_from_database();
}

// A name that is not attached counts as success and changes nothing, so callers need not check
// first.
std::expected<void, DbError> ModelContainer::detach_database(std::string_view name) {
    const auto attached = attached_schemas();
    if (std::find(attached.begin(), attached.end(), name) == attached.end()) return {};
    // Writes queued for this schema's tables can be made only while it is attached; if they fail,
    // it stays attached.
    if (has_queued_changes()) {
        if (auto r = flush(); !r) return r;
    }
    std::vector<TableReloadItem> items;
    {
        auto map = table_map();
        items = table_reload_items(*map);
    }
    // The dot keeps the schema cat from matching the tables of catalog.
    const std::string prefix = fmt::format("{}.", name);
    for (const auto& item : items) {
        if (!std::string_view(item.table).starts_with(prefix)) continue;
        // Passing the full count sets no lower limit on what may go. Records still observed stay
        // held, and reload_stores later leaves them alone.
        const auto keys = item.ops.keys();
        item.ops.evict_unobserved(keys, keys.size());
    }
    {
        auto access = driver();
        if (auto r = access->execute(fmt::format("DETACH DATABASE {}", name), {}); !r) {
            return std::unexpected(std::move(r.error()));
        }
    }
    {
        // Taken off the list only after DETACH succeeded, and before the refresh, which would
        // otherwise query tables that are gone.
        auto list = attached_.borrow_mut();
        std::erase(*list, std::string(name));
    }
    return refresh_from_database();
}

// The queue is written first, or the reload would put older rows over values not yet saved.
// Relation caches are cleared before the queries refresh, so nothing a refresh wakes finds lists
// from before the reload.
std::expected<void, DbError> ModelContainer::refresh_from_database() {
    if (auto r = flush(); !r) return r;
    if (auto r = reload_stores(); !r) return r;
    clear_relation_caches();
    refresh_live_queries();
    return {};
}

// Reads again the rows of keys the stores already hold and asks for no others. The first error
// ends the run, and stores done before it keep their new rows.
std::expected<void, DbError> ModelContainer::reload_stores() {
    std::vector<TableReloadItem> items;
    {
        auto map = table_map();
        items = table_reload_items(*map);
    }
    const auto attached = attached_schemas();
    for (const auto& item : items) {
        // A table of a schema that is not attached (any more) has no rows to
        // read; its held records are left as they are.
        if (auto dot = item.table.find('.'); dot != std::string::npos) {
            // For catalog.stations this is catalog. A name without a dot is not tested against the
            // attached list.
            const std::string schema_name = item.table.substr(0, dot);
            if (std::find(attached.begin(), attached.end(), schema_name) == attached.end()) {
                continue;
            }
        }
        const std::vector<uint64_t> keys = item.ops.keys();
        if (keys.empty()) continue;
        std::optional<TableEntry> entry = table_entry(item.store_id);
        if (!entry) continue;
        qev_model::ValueRows rows;
        // Chunks bound the number of values in one statement, which SQLite limits. Were key_chunk
        // 500, then 1200 keys would be read as 500, 500 and 200.
        for (size_t start = 0; start < keys.size(); start += key_chunk) {
            const auto chunk =
                std::span(keys).subspan(start, std::min(key_chunk, keys.size() - start));
            auto condition = keys_condition(*entry, chunk);
            std::expected<void, DbError> result;
            {
                auto access = driver();
                result = access->query(fmt::format("SELECT {} FROM {} WHERE {}", item.columns,
                                                   item.table, condition.sql),
                                       condition.values,
                                       [&rows](const Row& row) { rows.push_back(row.values()); });
            }
            if (!result) return result;
        }
        // Called once with the rows of all chunks together, so a held key whose row has gone shows
        // by its absence; a call for each chunk would make the other chunks' keys look gone.
        if (auto r = item.ops.reload_rows(std::move(rows)); !r) {
            return std::unexpected(std::move(r.error()));
        }
    }
    return {};
}

}  // namespace qev_persistence
