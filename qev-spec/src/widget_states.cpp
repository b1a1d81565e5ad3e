// The per-thread list of widget-destroy listeners.
#include "qev_spec/widget_states.hpp"

#include <vector>

namespace qev_spec {
namespace {

qev::BorrowCell<std::vector<WidgetDestroyListener>>& listeners() {
    thread_local qev::BorrowCell<std::vector<WidgetDestroyListener>> list(
        "the widget-destroy listener list");
    return list;
}

}  // namespace

void add_widget_destroy_listener(WidgetDestroyListener listener) {
    listeners().borrow_mut()->push_back(std::move(listener));
}

void notify_widget_destroyed(WidgetKey widget) {
    // A snapshot, so that a listener may register more listeners meanwhile.
    std::vector<WidgetDestroyListener> snapshot = *listeners().borrow();
    for (const WidgetDestroyListener& listener : snapshot) listener(widget);
}

}  // namespace qev_spec
