// A small record type for store tests, and a listener that keeps what it got.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qev/panic.hpp"
#include "qev_model/model_state.hpp"
#include "qev_model/store.hpp"
#include "support/recording_listener.hpp"

namespace test_records {

struct Item {
    uint64_t id = 0;
    std::string name;
    friend bool operator==(const Item&, const Item&) = default;
};

// Key 666 fails while its key is computed, to show a writer failing under
// the store's exclusive lock.
inline constexpr uint64_t FAILING_KEY = 666;

}  // namespace test_records

template <>
struct qev_model::RecordTraits<test_records::Item> {
    static uint64_t key_id(const test_records::Item& item) {
        if (item.id == test_records::FAILING_KEY) qev::panic("key of item 666 fails");
        return item.id;
    }
    static std::vector<Value> to_values(const test_records::Item& item) {
        return {Value::integer(static_cast<int64_t>(item.id)), Value::text(item.name)};
    }
};
