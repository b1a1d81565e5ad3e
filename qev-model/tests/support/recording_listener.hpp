// A change listener that keeps every entry it receives, for the store and
// binding tests.
#pragma once

#include <memory>
#include <vector>

#include "qev_model/model_state.hpp"

namespace test_records {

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
