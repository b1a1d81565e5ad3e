// Queueing reported writes and turning the queue into statements.
#include "qev_persistence/changes/change_set.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "qev/hash.hpp"
#include "qev/panic.hpp"
#include "qev_persistence/container/collections.hpp"
#include "qev_persistence/key_values.hpp"

namespace qev_persistence {

namespace {
using qev_model::ALL_RECORDS;
using qev_model::ChangeKind;

bool is_upsert(const PendingChange& c) {
    return std::holds_alternative<PendingChange::Upsert>(c.state);
}
bool is_delete(const PendingChange& c) {
    return std::holds_alternative<PendingChange::Delete>(c.state);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// Three gives "?, ?, ?", to be filled by three binds in the same order; zero gives an empty text.
std::string placeholders(size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += i == 0 ? "?" : ", ?";
    return out;
}

// Keeps first-seen order. The list stores views, not copies, so the text behind each name must
// outlive the list. The linear search suits the few fields a record has.
void append_unique(std::vector<std::string_view>& names, std::string_view name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

void append_statement(StatementList& list, Statement statement) {
    list.emplace_back(std::move(statement));
}

// Turns the groups and finished statements of one list into statements.
void expand(const StatementList& list, const TableMap& tables, std::vector<Statement>& out) {
    // Statements come out in list order, and a group stands where its first key was queued, even
    // if other keys joined it later.
    for (const auto& item : list) {
        if (const auto* statement = std::get_if<Statement>(&item)) {
            out.push_back(*statement);
            continue;
        }
        const auto& group = std::get<StatementGroup>(item);
        auto it = tables.find(group.store_id);
        // A store that has no table entry is skipped without an error, so its group yields no
        // statement.
        if (it == tables.end()) continue;
        const TableEntry& entry = it->second;
        if (group.keys.size() == 1) {
            auto condition = entry.ops.key_predicate(group.keys.front());
            Statement s;
            // The SET values go in before the key values because their "?" come first in the text.
            // Without SET text the group is a delete, and its value list is empty.
            s.binds = group.set_values;
            if (group.set_text) {
                s.sql = fmt::format("UPDATE {} SET {} WHERE {}", entry.table, *group.set_text,
                                    condition.sql);
            } else {
                s.sql = fmt::format("DELETE FROM {} WHERE {}", entry.table, condition.sql);
            }
            for (auto& v : condition.values) s.binds.push_back(std::move(v));
            out.push_back(std::move(s));
            continue;
        }
        // The IN form below names the first key column, so an empty list must stop here rather
        // than be read.
        if (entry.key_columns.empty()) {
            qev::panic(
                fmt::format("table `{}` has no key column to group its writes by", entry.table));
        }
        const size_t set_count = group.set_values.size();
        // Each statement binds the SET values again plus its share of keys, so the keys get what
        // the limit leaves. Were the limit 10 with 3 SET values, 16 keys would go out as 7, 7 and
        // 2. The comparison comes first because the unsigned subtraction would wrap once the SET
        // values exceed the limit; then each statement carries one key.
        const size_t chunk = set_count + 1 >= flush_bind_limit ? 1 : flush_bind_limit - set_count;
        for (size_t start = 0; start < group.keys.size(); start += chunk) {
            const size_t count = std::min(chunk, group.keys.size() - start);
            Statement s;
            s.binds = group.set_values;
            if (group.set_text) {
                s.sql =
                    fmt::format("UPDATE {} SET {} WHERE {} IN ({})", entry.table, *group.set_text,
                                entry.key_columns.front(), placeholders(count));
            } else {
                s.sql = fmt::format("DELETE FROM {} WHERE {} IN ({})", entry.table,
                                    entry.key_columns.front(), placeholders(count));
            }
            for (size_t i = start; i < start + count; ++i) {
                s.binds.push_back(record_key_to_value(group.keys[i]));
            }
            out.push_back(std::move(s));
        }
    }
}

// The update of the named fields of one record, or nothing when none of
// them is stored or the record is gone.
void add_field_update(const TableEntry& entry, uint64_t store_id, uint64_t key,
                      const std::vector<std::string_view>& names, StatementList& updates,
                      GroupIndex& index) {
    // The values are read from the record as it stands now, not as it stood when the change was
    // queued, so several writes to one field collapse into its latest value.
    auto row = entry.ops.row_values(key);
    if (!row) return;
    std::vector<std::string> assignments;
    std::vector<Value> values;
    for (std::string_view name : names) {
        auto it = std::find(entry.field_names.begin(), entry.field_names.end(), name);
        // A changed field without a stored column is passed over; if that leaves no assignment, no
        // statement is made.
        if (it == entry.field_names.end()) continue;
        // Field names, column names and row values are parallel lists: the index found in the
        // first selects from the other two. A mismatch means the table description is broken, and
        // going on would write a value to the wrong column or read past the end.
        const auto position = static_cast<size_t>(it - entry.field_names.begin());
        if (position >= entry.column_names.size() || position >= row->size()) {
            qev::panic(fmt::format("field `{}` of table `{}` has no column", name, entry.table));
        }
        assignments.push_back(fmt::format("{} = ?", entry.column_names[position]));
        values.push_back((*row)[position]);
    }
    if (assignments.empty()) return;
    std::string set_text = join(assignments, ", ");
    // Grouping needs a key that fits into one IN list, so only single-column keys take part. A
    // composite key gets its own statement, with the key values bound after the SET values.
    if (entry.key_columns.size() == 1) {
        add_to_group(updates, index, store_id, std::move(set_text), std::move(values), key);
        return;
    }
    auto condition = entry.ops.key_predicate(key);
    Statement s{fmt::format("UPDATE {} SET {} WHERE {}", entry.table, set_text, condition.sql),
                std::move(values)};
    for (auto& v : condition.values) s.binds.push_back(std::move(v));
    append_statement(updates, std::move(s));
}
}  // namespace

// A store-wide entry counts as one, however many rows it will write. Field updates count here too,
// since everything that is not a delete does.
size_t ChangeSet::upsert_count() const noexcept {
    size_t n = 0;
    for (const auto& [pair, change] : pending) n += is_delete(change) ? 0 : 1;
    return n + store_wide.size();
}

size_t ChangeSet::delete_count() const noexcept {
    size_t n = 0;
    for (const auto& [pair, change] : pending) n += is_delete(change) ? 1 : 0;
    return n;
}

// Folds one reported write into the record's single pending entry. The path in `touched` decides
// the scope: store alone, store and key, or store, key and something below the record, in which
// case the label is taken as the field name.
void queue_change(ChangeSet& set, const qev_model::ChangeEntry& entry, const TableMap& tables) {
    if (entry.touched.empty()) return;
    const uint64_t store_id = entry.touched[0];
    // Stores without a table are not persisted, so their changes must not enter the queue.
    if (!tables.contains(store_id)) return;
    if (entry.touched.size() == 1) {
        if (std::find(set.store_wide.begin(), set.store_wide.end(), store_id) ==
            set.store_wide.end()) {
            set.store_wide.push_back(store_id);
        }
        return;
    }
    const uint64_t key = entry.touched[1];
    if (key == ALL_RECORDS) return;
    const RecordPair pair{store_id, key};
    auto [it, inserted] = set.pending.try_emplace(pair, PendingChange{PendingChange::Fields{}});
    // Only the first touch is recorded, so each pair stands once in the order and has exactly one
    // entry in `pending`. Flushing and requeueing look pairs up with `at`, which throws if the two
    // ever drift apart.
    if (inserted) set.touch_order.push_back(pair);
    PendingChange& change = it->second;
    switch (entry.kind) {
        case ChangeKind::Update:
            // A field update changes nothing when an upsert or delete is already pending: the
            // upsert reads the whole record at flush time, and the delete leaves no row to update.
            if (auto* fields = std::get_if<PendingChange::Fields>(&change.state);
                fields != nullptr && entry.touched.size() >= 3) {
                append_unique(fields->names, entry.label);
            }
            break;
        case ChangeKind::Insert:
            // This also replaces a pending delete. The row may still be in the database then,
            // which the upsert's conflict clause copes with.
            change.state = PendingChange::Upsert{};
            break;
        case ChangeKind::Remove:
            // A record inserted and removed before a flush still gets its delete, which simply
            // matches no row if none was ever written.
            change.state = PendingChange::Delete{};
            break;
    }
}

// Puts a failed flush back ahead of the changes queued since. The failed set is the base, so its
// touch order comes first and later changes are merged over it, pair by pair.
void requeue_in_front(ChangeSet& current, ChangeSet failed) {
    ChangeSet merged = std::move(failed);
    for (uint64_t store_id : current.store_wide) {
        if (std::find(merged.store_wide.begin(), merged.store_wide.end(), store_id) ==
            merged.store_wide.end()) {
            merged.store_wide.push_back(store_id);
        }
    }
    for (const RecordPair& pair : current.touch_order) {
        PendingChange& later = current.pending.at(pair);
        auto [it, inserted] = merged.pending.try_emplace(pair, later);
        if (inserted) {
            merged.touch_order.push_back(pair);
            continue;
        }
        PendingChange& earlier = it->second;
        // The later state wins outright: a failed delete followed by a new insert becomes an
        // upsert, and a failed upsert followed by a removal becomes a delete.
        if (is_upsert(later) || is_delete(later)) {
            earlier = later;
            continue;
        }
        // A later field update: a whole-record write or a delete covers it.
        auto* earlier_fields = std::get_if<PendingChange::Fields>(&earlier.state);
        // An earlier entry without names already stands for the whole record, so adding names
        // would wrongly narrow it to those fields.
        if (earlier_fields == nullptr || earlier_fields->names.empty()) continue;
        const auto& later_names = std::get<PendingChange::Fields>(later.state).names;
        if (later_names.empty()) {
            earlier = later;  // the later write covers the whole record
            continue;
        }
        // If the failed flush held `title` and the later change `done`, the merged entry updates
        // both.
        for (std::string_view name : later_names) append_unique(earlier_fields->names, name);
    }
    // This must stay last: `later` refers into `current` throughout the loop.
    current = std::move(merged);
}

// The row must hold one value per column, in `column_names` order, because it becomes the bind
// list as it is. With no columns to assign, "DO NOTHING" is used, as an empty SET list would not
// be valid SQL.
Statement upsert_statement(const TableEntry& entry, std::vector<Value> row) {
    const auto assignments = upsert_assignments(entry.column_names, entry.key_columns);
    std::string action =
        assignments.empty() ? "DO NOTHING" : "DO UPDATE SET " + join(assignments, ", ");
    return Statement{
        fmt::format("INSERT INTO {} ({}) VALUES ({}) ON CONFLICT({}) {}", entry.table,
                    join(entry.column_names, ", "), placeholders(entry.column_names.size()),
                    join(entry.key_columns, ", "), action),
        std::move(row)};
}

// Only narrows the search for a matching group; `same_set_values` decides, so a collision costs a
// comparison and never merges different values.
uint64_t set_values_hash(const std::vector<Value>& values) {
    if (values.empty()) return 0;
    uint64_t h = qev::fnv1a64_offset;
    auto fold = [&h](uint8_t byte) {
        h ^= byte;
        h *= qev::fnv1a64_prime;
    };
    auto fold_u64 = [&fold](uint64_t bits) {
        for (int i = 0; i < 8; ++i) fold(static_cast<uint8_t>(bits >> (8 * i)));
    };
    for (const Value& v : values) {
        // The kind byte keeps an integer and a real with the same bits apart, and it is all that a
        // null contributes.
        fold(static_cast<uint8_t>(v.kind()));
        if (const auto* i = v.if_int()) {
            fold_u64(static_cast<uint64_t>(*i));
        } else if (const auto* r = v.if_real()) {
            fold_u64(std::bit_cast<uint64_t>(*r));
        } else if (const auto* t = v.if_text()) {
            for (char c : *t) fold(static_cast<uint8_t>(c));
        } else if (const auto* b = v.if_blob()) {
            for (uint8_t c : *b) fold(c);
        }
    }
    return h;
}

bool same_set_values(const std::vector<Value>& a, const std::vector<Value>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Checking the kinds first guarantees that `b[i]` holds a real when `a[i]` does, so the
        // dereference below is valid. Two NaN values never match, so such updates stay in separate
        // groups.
        if (a[i].kind() != b[i].kind()) return false;
        if (const auto* r = a[i].if_real()) {
            if (!(*r == *b[i].if_real())) return false;  // NaN equals nothing
        } else if (a[i].storage() != b[i].storage()) {
            return false;
        }
    }
    return true;
}

void add_to_group(StatementList& list, GroupIndex& index, uint64_t store_id,
                  std::optional<std::string> set_text, std::vector<Value> set_values,
                  uint64_t key) {
    // The index key mixes the store id and the SET text into the value hash.
    uint64_t h = set_values_hash(set_values) ^ (store_id * qev::fnv1a64_prime);
    // A delete (no text) and an empty text hash alike here; the comparison of the optionals below
    // still tells them apart.
    h ^= qev::fnv1a64(set_text.value_or(std::string()));
    auto [first, last] = index.equal_range(h);
    for (auto it = first; it != last; ++it) {
        // The index stores positions rather than pointers, since the list may reallocate as it
        // grows. It records groups only, so this `get` never meets a finished statement.
        auto& group = std::get<StatementGroup>(list[it->second]);
        if (group.store_id == store_id && group.set_text == set_text &&
            same_set_values(group.set_values, set_values)) {
            group.keys.push_back(key);
            return;
        }
    }
    // The size is read before the append, which makes it the position of the new group.
    index.emplace(h, list.size());
    list.emplace_back(StatementGroup{{key}, std::move(set_text), std::move(set_values), store_id});
}

// Builds the statements in three stages: full upserts for store-wide changes, then updates and
// single upserts, then deletes. Values are read from the live records during the call, so the set
// itself holds only what changed.
std::vector<Statement> build_flush_statements(const ChangeSet& set, const TableMap& tables) {
    std::vector<Statement> out;
    for (uint64_t store_id : set.store_wide) {
        auto it = tables.find(store_id);
        if (it == tables.end()) continue;
        for (auto& row : it->second.ops.rows()) {
            out.push_back(upsert_statement(it->second, std::move(row.values)));
        }
    }
    StatementList updates;
    StatementList deletes;
    GroupIndex update_index;
    GroupIndex delete_index;
    for (const RecordPair& pair : set.touch_order) {
        if (std::find(set.store_wide.begin(), set.store_wide.end(), pair.store_id) !=
            set.store_wide.end()) {
            continue;
        }
        auto table = tables.find(pair.store_id);
        if (table == tables.end()) continue;
        const TableEntry& entry = table->second;
        const PendingChange& change = set.pending.at(pair);
        if (is_delete(change)) {
            if (entry.key_columns.size() == 1) {
                // With no SET text and no values, all single-column-key deletes of one store share
                // one group, so a hundred removals become one statement as long as the bind limit
                // allows.
                add_to_group(deletes, delete_index, pair.store_id, std::nullopt, {}, pair.key);
            } else {
                auto condition = entry.ops.key_predicate(pair.key);
                append_statement(deletes, Statement{fmt::format("DELETE FROM {} WHERE {}",
                                                                entry.table, condition.sql),
                                                    std::move(condition.values)});
            }
            continue;
        }
        const auto* fields = std::get_if<PendingChange::Fields>(&change.state);
        if (fields != nullptr && !fields->names.empty()) {
            add_field_update(entry, pair.store_id, pair.key, fields->names, updates, update_index);
            continue;
        }
        // Reached by an upsert and by a field entry without names: both write the whole row. A
        // record that no longer exists yields no row and is skipped.
        if (auto row = entry.ops.row_values(pair.key)) {
            append_statement(updates, upsert_statement(entry, std::move(*row)));
        }
    }
    // Updates go before deletes, so a row that drops its reference to a removed record is changed
    // before that record's row is deleted, as foreign keys may require.
    expand(updates, tables, out);
    expand(deletes, tables, out);
    return out;
}

std::expected<void, DbError> run_in_transaction(StorageDriver& driver,
                                                const std::vector<Statement>& statements) {
    // A failed BEGIN returns without a rollback: SQLite refuses to nest transactions, and a
    // rollback here would undo the one already open.
    if (auto r = driver.execute("BEGIN", {}); !r) return std::unexpected(std::move(r.error()));
    for (const Statement& s : statements) {
        if (auto r = driver.execute(s.sql, s.binds); !r) {
            (void)driver.execute("ROLLBACK", {});
            // The error is still the failed statement's own, because the rollback's result is
            // discarded.
            return std::unexpected(std::move(r.error()));
        }
    }
    if (auto r = driver.execute("COMMIT", {}); !r) {
        // Fails harmlessly ("no transaction is active") when COMMIT ended it.
        (void)driver.execute("ROLLBACK", {});
        // A COMMIT can fail and leave the transaction open, for example on a busy database; the
        // rollback above closes it so that the next BEGIN can succeed.
        return std::unexpected(std::move(r.error()));
    }
    return {};
}

}  // namespace qev_persistence
