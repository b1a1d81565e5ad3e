// The placeholder widget, response-id parsing and shutdown.
#include "lib/base/signals.hpp"

#include <charconv>
#include <string>

#include "lib/state/backend_state.hpp"
#include "qev/log.hpp"
#include "qev_core/tree/node_event.hpp"

namespace qev_gtk {

namespace {
// Digits only, into an unsigned 64-bit value; none on anything else.
std::optional<uint64_t> parse_digits(std::string_view text) noexcept {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "12a" yields 12 with no error;
    // comparing the end pointer is what refuses it.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}
}  // namespace

GtkWidget* placeholder_widget(std::string_view kind) {
    const std::string text = "\u27e8" + std::string(kind) + "\u27e9";
    return gtk_label_new(text.c_str());
}

std::optional<int64_t> parse_response_id(std::string_view text) noexcept {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Only one sign is allowed. Without this test "+-5" would be left as "-5" and accepted.
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    int64_t value = 0;
    // Parse with the sign attached so that the most negative value fits.
    std::string signed_text;
    signed_text.reserve(text.size() + 1);
    // A plus is not put back because from_chars rejects one: "+5" is parsed as "5".
    if (negative) signed_text.push_back('-');
    signed_text.append(text);
    auto [end, error] =
        std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
    if (error != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
    return value;
}

std::optional<uint64_t> page_index_from_name(std::string_view name) noexcept {
    if (name.size() < 2 || name.front() != 'p') return std::nullopt;
    name.remove_prefix(1);
    // The length test leaves at least one character here. "p+" becomes empty at this step and is
    // then refused by parse_digits.
    if (name.front() == '+') name.remove_prefix(1);
    std::optional<uint64_t> n = parse_digits(name);
    // Names count from 1 and indexes from 0, so "p3" gives 2. Zero is refused because subtracting
    // 1 would wrap round to the largest value.
    if (!n || *n == 0) return std::nullopt;
    return *n - 1;
}

void on_shutdown() {
    emit_node_event(~uint64_t{0}, qev_core::tree::events::Lifecycle{7});
}

}  // namespace qev_gtk
