// Node event emission from widget signals: the placeholder widget,
// the suppress flag and the parsing of alert response ids.
//
// Every handler the backend connects runs its body inside the FFI guard and
// reports input only through `emit_node_event`. Widgets whose state the
// backend writes itself carry a suppress flag that their handlers test, so
// the backend's own writes never come back as events.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace qev_gtk {

// A label reading the kind between U+27E8 and U+27E9 (floating reference).
GtkWidget* placeholder_widget(std::string_view kind);

// Set while the backend writes a widget's state itself.
using SuppressFlag = std::shared_ptr<bool>;
inline SuppressFlag make_suppress_flag() {
    return std::make_shared<bool>(false);
}
// Sets the flag for the life of the scope (restoring what it was).
class Suppressed {
  public:
    explicit Suppressed(SuppressFlag flag) : flag_(std::move(flag)), was_(*flag_) { *flag_ = true; }
    ~Suppressed() { *flag_ = was_; }
    Suppressed(const Suppressed&) = delete;
    Suppressed& operator=(const Suppressed&) = delete;

  private:
    SuppressFlag flag_;
    bool was_;
};

// An alert's response id as a signed 64-bit decimal ("+5", "-1"); none for
// empty text, a lone sign, other characters and overflow.
std::optional<int64_t> parse_response_id(std::string_view text) noexcept;

// The index N - 1 of a view-stack child named "p" followed by a decimal N
// (an optional leading "+"); none for N = 0, other names and overflow.
std::optional<uint64_t> page_index_from_name(std::string_view name) noexcept;

// Answers the main-window shutdown: posts WillTerminate to the first root.
void on_shutdown();

}  // namespace qev_gtk
