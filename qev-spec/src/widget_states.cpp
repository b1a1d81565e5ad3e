// The per-thread list of widget-destroy listeners.
#include "qev_spec/widget_states.hpp"

#include <algorithm>
#include <vector>

namespace qev_spec {
namespace {

struct Listener {
    WidgetDestroyListenerId id = 0;
    WidgetDestroyListener call;
    WidgetStatesClear clear;
};

struct ListenerList {
    qev::BorrowCell<std::vector<Listener>> listeners{"the widget-destroy listener list"};
    WidgetDestroyListenerId next_id = 1;
};

// The thread's list while it exists: registries kept in thread-local storage
// may go after it when the thread ends, and objects may be finalised then.
thread_local ListenerList* current_list = nullptr;

ListenerList& listener_list() {
    struct Holder {
        ListenerList list;
        Holder() { current_list = &list; }
        ~Holder() { current_list = nullptr; }
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;
    };
    thread_local Holder holder;
    return holder.list;
}

}  // namespace

WidgetDestroyListenerId add_widget_destroy_listener(WidgetDestroyListener listener,
                                                    WidgetStatesClear clear) {
    ListenerList& list = listener_list();
    const WidgetDestroyListenerId id = list.next_id++;
    list.listeners.borrow_mut()->push_back(Listener{id, std::move(listener), std::move(clear)});
    return id;
}

void remove_widget_destroy_listener(WidgetDestroyListenerId id) noexcept {
    if (current_list == nullptr || id == 0) return;
    std::optional<Listener> removed;
    {
        auto listeners = current_list->listeners.borrow_mut();
        auto it = std::find_if(listeners->begin(), listeners->end(),
                               [id](const Listener& l) { return l.id == id; });
        if (it == listeners->end()) return;
        removed = std::move(*it);
        listeners->erase(it);
    }
    // The listener's captures are released here, after the borrow.
}

void notify_widget_destroyed(WidgetKey widget) {
    if (current_list == nullptr) return;
    // A snapshot, so that a listener may add or remove listeners meanwhile.
    const std::vector<Listener> snapshot = *current_list->listeners.borrow();
    for (const Listener& listener : snapshot) listener.call(widget);
}

void clear_widget_states() {
    if (current_list == nullptr) return;
    const std::vector<Listener> snapshot = *current_list->listeners.borrow();
    for (const Listener& listener : snapshot) {
        if (listener.clear) listener.clear();
    }
}

std::size_t widget_destroy_listener_count() {
    return current_list == nullptr ? 0 : current_list->listeners.borrow()->size();
}

}  // namespace qev_spec
