// Modal presentations: the table of the presentations shown right now, each
// with a shared slot into which its response is put and the waker of the
// task that awaits it.
//
// Responses arrive as modal-response node events (the pump hands them to
// `respond`) or from the automation step that answers a modal. A response
// for an id that is not shown is dropped; the first response for an id
// completes it and removes it, so a second one is dropped.
//
// Main thread only; conflicting borrows of the table or of a slot are
// programming errors.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "qev/borrow_cell.hpp"
#include "qev_core/present/executor.hpp"
#include "qev_core/present_request.hpp"
#include "qev_core/present_response.hpp"

namespace qev_core::present {

// Shared between the table entry and the awaiting side.
struct PresentSlot {
    qev::BorrowCell<std::optional<PresentResponse>> response{"a modal's response"};
    qev::BorrowCell<std::optional<qev_async::Waker>> waker{"a modal's waker"};
};

// Completes the presentation with the response and wakes its task.
void respond(uint64_t id, PresentResponse response);
// `respond`, then dismisses the native presentation; false (the response
// dropped, nothing dismissed) when no presentation has the id.
bool respond_to(uint64_t id, PresentResponse response);

struct ShownModal {
    uint64_t id = 0;
    PresentRequest request;
};
// The first entry of the table, or none when nothing is shown.
std::optional<ShownModal> current_modal();

// A presentation's response to await from a task.
class PendingPresentation {
  public:
    PendingPresentation(uint64_t id, std::shared_ptr<PresentSlot> slot)
        : id_(id), slot_(std::move(slot)) {}
    uint64_t id() const noexcept { return id_; }
    // The response once given; otherwise stores the waker and answers none.
    std::optional<PresentResponse> poll(Context& context);

  private:
    uint64_t id_;
    std::shared_ptr<PresentSlot> slot_;
};

// Enters the request in the table under a fresh id and asks the toolkit to
// show it; the toolkit answers with a modal-response event for that id.
PendingPresentation present(PresentRequest request);

// Points the event pump's modal slot at `respond`.
void install_pump_slot();

}  // namespace qev_core::present
