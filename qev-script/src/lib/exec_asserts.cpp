// Assertion and audit steps: they look at the interface without changing
// it, and fail retryably while it is not as expected, so that they also wait.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "exec_frame.hpp"
#include "qev/json.hpp"
#include "qev/numbers.hpp"
#include "qev/quoted.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_core/present/modal.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_l10n/catalog.hpp"
#include "qev_script/renderings.hpp"
#include "qev_spec/placeholder.hpp"

namespace qev_script::exec {

namespace tree = qev_core::tree;
using qev::debug_quoted;

namespace {

const char* flag_text(bool flag) {
    return flag ? "true" : "false";
}

// The title every kind of modal request carries.
std::string modal_title(const qev_core::PresentRequest& request) {
    return std::visit(
        [](const auto& r) -> std::string {
            if constexpr (requires { r.title; }) {
                return r.title;
            } else {
                return r.heading;
            }
        },
        request);
}

bool value_holds(const qev::json::Value& expected, const tree::ValueSnapshot& probe) {
    if (const std::optional<bool> flag = expected.as_bool()) return (probe.on != 0) == *flag;
    if (const std::optional<double> number = expected.as_number())
        return std::abs(probe.number - *number) < 0.5;
    if (const std::string* text = expected.as_string()) return same_displayed_text(probe.text, *text);
    return false;
}

}  // namespace

Reply run(const Step::WaitFor& s) {
    return require_visible_frame(s.id);
}

Reply run(const Step::AssertVisible& s) {
    return require_visible_frame(s.id);
}

Reply run(const Step::AssertMissing& s) {
    if (tree::find_by_id(s.id).is_none()) return Reply::success();
    return Reply::fail("element " + debug_quoted(s.id) + " is present", true);
}

Reply run(const Step::AssertText& s) {
    const auto probe = probe_element(s.id);
    if (!probe) return probe.error();
    const std::string expected =
        qev_l10n::strip_isolation_marks(text_or_key(s.text, s.key, s.args).value_or(""));
    const std::string found = qev_l10n::strip_isolation_marks(probe->text);
    if (expected == found) return Reply::success();
    return Reply::fail(fmt::format("{}: expected {}, found {}", debug_quoted(s.id),
                                   debug_quoted(expected), debug_quoted(found)),
                       true);
}

Reply run(const Step::AssertValue& s) {
    const auto probe = probe_element(s.id);
    if (!probe) return probe.error();
    if (value_holds(s.value, *probe)) return Reply::success();
    return Reply::fail(fmt::format("{}: expected {}, probe text={} value={} flag={}",
                                   debug_quoted(s.id), qev::json::write(s.value),
                                   debug_quoted(probe->text), qev::format_number(probe->number),
                                   flag_text(probe->on != 0)),
                       true);
}

Reply run(const Step::AssertFocused& s) {
    const auto probe = probe_element(s.id);
    if (!probe) return probe.error();
    const bool expected = s.focused.value_or(true);
    if (probe->focused == expected) return Reply::success();
    return Reply::fail(fmt::format("{}: expected focused={}, found focused={}", debug_quoted(s.id),
                                   flag_text(expected), flag_text(probe->focused)),
                       true);
}

Reply run(const Step::AssertRoute& s) {
    const std::optional<std::string> current = qev_core::nav::current_route();
    if (current == s.route) return Reply::success();
    return Reply::fail(fmt::format("expected route {}, current {}", debug_quoted(s.route),
                                   optional_quoted(current)),
                       true);
}

Reply run(const Step::AssertPresented& s) {
    const auto modal = qev_core::present::current_modal();
    if (!modal) return Reply::fail("no modal presented", true);
    if (!s.title) return Reply::success();
    const std::string title = qev_l10n::strip_isolation_marks(modal_title(modal->request));
    if (title == qev_l10n::strip_isolation_marks(*s.title)) return Reply::success();
    return Reply::fail(fmt::format("modal title {} != expected {}", debug_quoted(title),
                                   debug_quoted(*s.title)),
                       true);
}

Reply run(const Step::AssertNoPlaceholders& s) {
    std::vector<std::string> kinds = qev_spec::placeholder_kinds();
    std::erase_if(kinds, [&](const std::string& kind) {
        return std::ranges::find(s.allow, kind) != s.allow.end();
    });
    if (kinds.empty()) return Reply::success();
    return Reply::fail(
        fmt::format("rendered a placeholder for {} \u2014 no renderer on this backend. Enable the "
                    "piece's feature for this toolkit, or add the kind to `allow:` if the gap is "
                    "intended.",
                    fmt::join(kinds, ", ")),
        true);
}

// The core's audit records carry the declared side only: no toolkit here
// inspects its native views, so a record never shows a problem.
Reply run(const Step::A11yAudit& s) {
    if (!s.id) return Reply::success();
    const std::vector<tree::NodeAudit> records = tree::nodes();
    const bool audited = std::ranges::any_of(
        records, [&](const tree::NodeAudit& r) { return r.element_id == *s.id; });
    if (!audited) return Reply::fail("a11y_audit: no element " + debug_quoted(*s.id), true);
    return Reply::success();
}

Reply run(const Step::ExpectExit&) {
    return Reply::success();
}

}  // namespace qev_script::exec
