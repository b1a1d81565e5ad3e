// What the record store needs of a record type, declared once per type by a
// specialisation of `RecordTraits<T>`:
//
//   template <> struct qev_model::RecordTraits<Note> {
//       static uint64_t key_id(const Note& n);            // required
//       static std::vector<Value> to_values(const Note&);  // column values
//       ...
//   };
//
// The store uses `key_id` for its index and `to_values` for its row reads;
// the record bindings add the row decoder, the by-name field setter and the
// column table.
#pragma once

#include <cstdint>
#include <vector>

#include "qev_model/value.hpp"

namespace qev_model {

template <class T>
struct RecordTraits;

template <class T>
concept Record = requires(const T& record) {
    { RecordTraits<T>::key_id(record) } -> std::convertible_to<uint64_t>;
};

template <class T>
concept RecordWithValues = Record<T> && requires(const T& record) {
    { RecordTraits<T>::to_values(record) } -> std::convertible_to<std::vector<Value>>;
};

}  // namespace qev_model
