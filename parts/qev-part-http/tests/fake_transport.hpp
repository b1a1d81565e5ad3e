// A transport driven by the test: it records starts, grants and cancels, and
// the test delivers each transfer's events itself.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "qev_part_http/transport.hpp"

namespace http_test {

// Like the real worker, it lets go of the observer once the transfer has
// ended (Done, Failed, or a cancel, which reports Failed(Cancelled)).
struct FakeTransfer {
    qev_part_http::PreparedRequest request;
    qev_part_http::TransferObserver observer;
    // Guards the observer and both counters, since the test and the client may use them from
    // different threads.
    std::mutex mutex;
    uint32_t granted = 0;
    int cancels = 0;

    void deliver(qev_part_http::TransferEvent e) {
        qev_part_http::TransferObserver o;
        {
            std::lock_guard lock(mutex);
            // The observer is copied under the lock and called after it is released, because it
            // may call grant or cancel, which take this same non-recursive mutex. An end event
            // also clears the stored observer, so later deliveries do nothing.
            o = observer;
            if (std::holds_alternative<qev_part_http::transfer_event::Done>(e) ||
                std::holds_alternative<qev_part_http::transfer_event::Failed>(e))
                observer = {};
        }
        if (o) o(std::move(e));
    }
    uint32_t granted_total() {
        std::lock_guard lock(mutex);
        return granted;
    }
    int cancel_count() {
        std::lock_guard lock(mutex);
        return cancels;
    }
};

class FakeTransport final : public qev_part_http::HttpTransport {
  public:
    explicit FakeTransport(qev_part_http::TransportCapabilities caps = defaults()) : caps_(caps) {}

    static qev_part_http::TransportCapabilities defaults() {
        qev_part_http::TransportCapabilities c;
        // With this flag the client sees redirect responses and starts the next transfer itself.
        c.flags[qev_part_http::TransportCapabilities::kClientFollowsRedirects] = true;
        return c;
    }

    qev_part_http::TransportCapabilities capabilities() const override { return caps_; }

    std::shared_ptr<qev_part_http::TransferControl> start(
        qev_part_http::PreparedRequest request,
        qev_part_http::TransferObserver observer) const override {
        // Nothing runs on its own from here: the transfer waits for the test to deliver events. It
        // is shared by transfers_ and the returned control, so it outlives either one.
        auto transfer = std::make_shared<FakeTransfer>();
        transfer->request = std::move(request);
        transfer->observer = std::move(observer);
        {
            std::lock_guard lock(mutex_);
            transfers_.push_back(transfer);
        }
        struct Control : qev_part_http::TransferControl {
            std::shared_ptr<FakeTransfer> t;
            void grant(uint32_t n) override {
                std::lock_guard lock(t->mutex);
                t->granted += n;
            }
            void cancel() override {
                {
                    std::lock_guard lock(t->mutex);
                    ++t->cancels;
                }
                // Called outside the lock, since deliver takes the same mutex. A second cancel
                // still counts, but finds the observer gone.
                t->deliver(
                    qev_part_http::transfer_event::Failed{qev_part_http::HttpError::Cancelled()});
            }
        };
        auto control = std::make_shared<Control>();
        control->t = transfer;
        return control;
    }

    std::shared_ptr<FakeTransfer> transfer(size_t i) const {
        std::lock_guard lock(mutex_);
        // Transfers are indexed in start order; nullptr means that one has not started yet.
        return i < transfers_.size() ? transfers_[i] : nullptr;
    }
    size_t started() const {
        std::lock_guard lock(mutex_);
        return transfers_.size();
    }

  private:
    qev_part_http::TransportCapabilities caps_;
    // Mutable because start is const in the transport interface yet records each transfer.
    mutable std::mutex mutex_;
    mutable std::vector<std::shared_ptr<FakeTransfer>> transfers_;
};

}  // namespace http_test
