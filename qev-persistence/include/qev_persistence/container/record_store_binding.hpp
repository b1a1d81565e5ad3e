// The store binding of a record type with a record binding: creates its
// `Store` and table entry and registers both with the container.
#pragma once

#include <string>

#include "qev_model/record_binding.hpp"
#include "qev_model/table_ops.hpp"
#include "qev_persistence/container/model_container.hpp"
#include "qev_persistence/container/table_entry.hpp"

namespace qev_persistence {

// Tested with if constexpr below, so a record type whose traits name no full-text table still
// compiles and leaves fts_table empty.
template <class T>
concept FullTextRecord = requires {
    { qev_model::RecordTraits<T>::fts_table } -> std::convertible_to<std::string_view>;
};

template <qev_model::BoundRecord T>
class RecordStoreBinding final : public StoreBinding {
  public:
    bool is_registered(const ModelContainer& container) const override {
        return container.has_store<T>();
    }

    void register_store(ModelContainer& container, const TableDecl& decl) override {
        auto store = qev_model::Store<T>::create();
        TableEntry entry;
        // A single key column lets keys_condition use its "IN (?, ...)" form.
        entry.key_columns = {std::string(qev_model::RecordTraits<T>::key_column)};
        // Both lists grow in step, so index i in each describes the same declared column.
        for (const auto& column : decl.columns) {
            entry.column_names.emplace_back(column.column);
            entry.field_names.emplace_back(column.field);
        }
        if constexpr (FullTextRecord<T>) {
            entry.fts_table = std::string(qev_model::RecordTraits<T>::fts_table);
        }
        entry.table = std::string(decl.table);
        // The operations hold copies of this handle, so they reach the same store that is
        // registered below.
        entry.ops = qev_model::make_table_ops(store);
        // The entry goes in first, so once has_store is true the store's id already leads to its
        // table.
        container.insert_table_entry(store.store_id(), std::move(entry));
        container.insert_store<T>(store);
    }
};

}  // namespace qev_persistence
