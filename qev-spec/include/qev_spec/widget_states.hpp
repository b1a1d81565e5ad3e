// Per-widget state registries and the widget-destroy notification.
//
// The toolkit keeps, beside its widgets, state that the widgets cannot hold:
// one `WidgetStates<T>` registry per kind of state and per thread, each a map
// from widget identity to a value. Every registry registers a destroy
// listener when it is made and removes it when its last copy goes;
// `notify_widget_destroyed` tells every listener of the thread, and each
// registry then forgets the widget and releases its value. A toolkit sends
// the notification when the tree releases a widget, and for any object it
// keys state by (a list item, an event controller) when the object is gone.
//
// Invariants:
// 1. A registry takes no reference to a widget through its key.
// 2. Values are released after the registry's borrow has ended, so whatever a
//    release sets off may use the same registry.
// 3. A notification iterates over a snapshot, so a registry made during a
//    notification is not told about that widget, and one that goes during it
//    is not told either.
// 4. Using a registry again while one of its operations runs is a programming
//    error (a borrow conflict).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "qev/borrow_cell.hpp"
#include "qev/shared_fn.hpp"
#include "qev_spec/widget_ref.hpp"

namespace qev_spec {

using WidgetDestroyListener = qev::SharedFn<void(WidgetKey)>;
using WidgetStatesClear = qev::SharedFn<void()>;
using WidgetDestroyListenerId = uint64_t;

// Appends to the thread's listener list; the id removes it again. `clear`,
// when given, releases everything the listener's registry keeps.
WidgetDestroyListenerId add_widget_destroy_listener(WidgetDestroyListener listener,
                                                    WidgetStatesClear clear = {});

// Removes a listener of this thread; an unknown id, or a thread whose list is
// already gone, is a no-op.
void remove_widget_destroy_listener(WidgetDestroyListenerId id) noexcept;

// Calls every listener registered on this thread, in registration order.
void notify_widget_destroyed(WidgetKey widget);

// The number of listeners registered on this thread.
std::size_t widget_destroy_listener_count();

// Releases the values of every registry of this thread: the toolkit's
// teardown when its run returns, so that no value outlives the toolkit.
void clear_widget_states();

template <class T>
class WidgetStates {
  public:
    // Makes an empty registry and registers its destroy listener, which goes
    // with the registry's last copy.
    static WidgetStates create() {
        WidgetStates states(std::make_shared<Cell>());
        std::weak_ptr<Cell> listener_cell = states.cell_;
        states.cell_->listener = add_widget_destroy_listener(
            [listener_cell](WidgetKey widget) {
                if (std::shared_ptr<Cell> cell = listener_cell.lock())
                    take_on_destroy(*cell, widget);
            },
            [listener_cell] {
                if (std::shared_ptr<Cell> cell = listener_cell.lock()) take_all(*cell);
            });
        return states;
    }

    // Stores the value in place of one stored earlier.
    void insert(WidgetKey widget, T value) {
        {
            auto guard = cell_->flag.borrow_mut("a per-widget state registry");
            auto it = cell_->map.find(widget);
            if (it == cell_->map.end()) {
                cell_->map.emplace(widget, std::move(value));
                return;
            }
            std::swap(it->second, value);
        }
        // `value` now holds the replaced entry; it is released here, unborrowed.
    }

    // A copy of the stored value, or none.
    std::optional<T> get(WidgetKey widget) const {
        auto guard = cell_->flag.borrow("a per-widget state registry");
        auto it = cell_->map.find(widget);
        if (it == cell_->map.end()) return std::nullopt;
        return it->second;
    }

    // Runs `op` on the stored value in place; answers false when there is none.
    template <class Op>
    bool with_value(WidgetKey widget, Op&& op) {
        auto guard = cell_->flag.borrow_mut("a per-widget state registry");
        auto it = cell_->map.find(widget);
        if (it == cell_->map.end()) return false;
        std::forward<Op>(op)(it->second);
        return true;
    }

    bool contains(WidgetKey widget) const {
        auto guard = cell_->flag.borrow("a per-widget state registry");
        return cell_->map.contains(widget);
    }

    // The destroy listener body: forgets the widget and releases its value.
    void take_on_destroy(WidgetKey widget) { take_on_destroy(*cell_, widget); }

  private:
    struct Cell {
        qev::BorrowFlag flag;
        std::unordered_map<WidgetKey, T> map;
        WidgetDestroyListenerId listener = 0;

        Cell() = default;
        Cell(const Cell&) = delete;
        Cell& operator=(const Cell&) = delete;
        ~Cell() { remove_widget_destroy_listener(listener); }
    };

    explicit WidgetStates(std::shared_ptr<Cell> cell) : cell_(std::move(cell)) {}

    static void take_on_destroy(Cell& cell, WidgetKey widget) {
        typename std::unordered_map<WidgetKey, T>::node_type taken;
        {
            auto guard = cell.flag.borrow_mut("a per-widget state registry");
            auto it = cell.map.find(widget);
            if (it == cell.map.end()) return;
            taken = cell.map.extract(it);
        }
        // The value is released with `taken`, after the borrow has ended.
    }

    static void take_all(Cell& cell) {
        std::unordered_map<WidgetKey, T> taken;
        {
            auto guard = cell.flag.borrow_mut("a per-widget state registry");
            taken.swap(cell.map);
        }
        // The values are released with `taken`, after the borrow has ended.
    }

    std::shared_ptr<Cell> cell_;
};

}  // namespace qev_spec
