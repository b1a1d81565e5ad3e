// A small record type for store tests, and a listener that keeps what it got.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qev/panic.hpp"
#include "qev_model/model_state.hpp"
#include "qev_model/store.hpp"

namespace test_records {

struct Item {
    uint64_t id = 0;
    std::string name;
    friend bool operator==(const Item&, const Item&) = default;
};

// Key 666 fails while its key is computed, to show a writer failing under
// the store's exclusive lock.
inline constexpr uint64_t FAILING_KEY = 666;

// Records every entry it receives until it is destroyed.
class RecordingListener {
  public:
    RecordingListener() : id_(qev_model::take_change_listener_id()) {
        auto entries = entries_;
        qev_model::add_change_listener(
            id_, [entries](const qev_model::ChangeEntry& e) { entries->push_back(e); });
    }
    ~RecordingListener() { qev_model::remove_change_listener(id_); }
    RecordingListener(const RecordingListener&) = delete;
    RecordingListener& operator=(const RecordingListener&) = delete;

    const std::vector<qev_model::ChangeEntry>& entries() const { return *entries_; }
    void clear() { entries_->clear(); }

  private:
    std::shared_ptr<std::vector<qev_model::ChangeEntry>> entries_ =
        std::make_shared<std::vector<qev_model::ChangeEntry>>();
    uint64_t id_;
};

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
