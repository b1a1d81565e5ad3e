// The record store: typed in-memory tables of records addressed by key ids,
// tracked field reads, and a change entry for every write.
//
// Where state moves
// - Keys: `RecordKey::intern` (process-wide interner, the only shared state).
// - Quiet table changes (no entry, no notification): `Store::create`,
//   `Store::load` / `load_rows`, `Store::remove_many` / `evict_unobserved`.
// - Recording writes (table changed under the store lock, lock released,
//   then listeners, then watchers): `Store::insert`, `Store::remove`,
//   `FieldRef::set`, `set_field_by_name`, `merge_loaded_rows` /
//   `reload_rows` (origin "database"), the undo appliers (label "undo").
// - Subscriptions: `FieldRef::get` / `KeyedFieldRef::get` → `track_watch`;
//   they end through the reader's cleanup (`untrack_watch`).
//
// Persistence reaches a record type only through its `TableOps`
// (`make_table_ops`), built from the type's `RecordTraits`. The application's
// own record types and catalog queries are in app_records/.
#pragma once

#include "qev_model/change_entry.hpp"
#include "qev_model/db_error.hpp"
#include "qev_model/field_hash.hpp"
#include "qev_model/field_ref.hpp"
#include "qev_model/key_values.hpp"
#include "qev_model/merge.hpp"
#include "qev_model/model_state.hpp"
#include "qev_model/record_binding.hpp"
#include "qev_model/record_key.hpp"
#include "qev_model/store.hpp"
#include "qev_model/table_ops.hpp"
#include "qev_model/undo.hpp"
#include "qev_model/value.hpp"
