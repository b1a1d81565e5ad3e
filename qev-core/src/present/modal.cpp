// The modal table and the completion of its entries.
#include "qev_core/present/modal.hpp"

#include <map>
#include <utility>

#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"

namespace qev_core::present {
namespace {

// Tracks the modals that wait for an answer and hands each answer to the future awaiting it.
// present records an entry under a fresh id, has the native tree show the alert, and returns a
// future that shares the entry's slot. respond removes the entry, puts the response into the slot
// and wakes the stored waker; the future's next poll takes the response out. Answers come in
// through the hook set by install_pump_slot, or through respond_to, which also completes the
// pending alert in the tree.
struct Entry {
    PresentRequest request;
    std::shared_ptr<PresentSlot> slot;
};

struct ModalTable {
    qev::BorrowCell<std::map<uint64_t, Entry>> completions{"the modal table"};
    uint64_t next_id = 1;
};

ModalTable& modals() {
    thread_local ModalTable table;
    return table;
}

}  // namespace

void respond(uint64_t id, PresentResponse response) {
    // The entry leaves the table before the answer is delivered, so an id is answered once and a
    // second respond returns early. Holding it here also keeps the slot alive when the future is
    // already gone.
    std::optional<Entry> entry;
    {
        auto table = modals().completions.borrow_mut();
        auto found = table->find(id);
        if (found == table->end()) return;
        entry = std::move(found->second);
        table->erase(found);
    }
    PresentSlot& slot = *entry->slot;
    {
        // Declared before `held`, so a displaced response is destroyed after the borrow has ended.
        std::optional<PresentResponse> replaced;
        auto held = slot.response.borrow_mut();
        replaced = std::exchange(*held, std::move(response));
    }
    std::optional<qev_async::Waker> waker;
    {
        auto held = slot.waker.borrow_mut();
        waker = std::exchange(*held, std::nullopt);
    }
    // No borrow is held by now, so a poll started by the wake can borrow the slot again.
    if (waker) waker->wake();
}

bool respond_to(uint64_t id, PresentResponse response) {
    const bool shown = modals().completions.borrow()->contains(id);
    if (!shown) return false;
    respond(id, std::move(response));
    // The entry is already gone here, so a complete_modal call for the same id would do nothing.
    tree::complete_pending(id);
    return true;
}

std::optional<ShownModal> current_modal() {
    auto table = modals().completions.borrow();
    if (table->empty()) return std::nullopt;
    // Ids grow and the map is ordered, so the first entry is the oldest unanswered modal: with 3
    // and 5 open, 3 is returned.
    const auto& [id, entry] = *table->begin();
    return ShownModal{id, entry.request};
}

std::optional<PresentResponse> PendingPresentation::poll(Context& context) {
    {
        auto held = slot_->response.borrow_mut();
        // Taking the response empties the slot, so a further poll would wait again; callers stop
        // at the first answer.
        if (*held) return std::exchange(*held, std::nullopt);
    }
    *slot_->waker.borrow_mut() = context.waker();
    return std::nullopt;
}

PendingPresentation present(PresentRequest request) {
    ModalTable& table = modals();
    const uint64_t id = table.next_id++;
    auto slot = std::make_shared<PresentSlot>();
    // Recorded before the alert is shown, so an answer given while alert() is still running finds
    // its entry. The entry takes a copy because the request itself is moved into the tree below.
    table.completions.borrow_mut()->emplace(id, Entry{request, slot});
    tree::with_tree(
        [&](tree::NativeTree& t) { t.alert(id, qev::AnyValue::of(std::move(request))); });
    return PendingPresentation(id, std::move(slot));
}

void install_pump_slot() {
    tree::pump_services().complete_modal = [](uint64_t id, PresentResponse response) {
        respond(id, std::move(response));
    };
}

}  // namespace qev_core::present
