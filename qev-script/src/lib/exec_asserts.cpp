// Assertion and audit steps: they look at the interface without changing
// it, and fail retryably while it is not as expected, so that they also wait.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "exec_frame.hpp"
#include "qev/json.hpp"
#include "qev/numbers.hpp"
#include "qev/quoted.hpp"
#include "qev_core/drive.hpp"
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

// A role byte as the audit compares it; absent reads as no role.
AccessibilityRole audit_role(std::optional<uint8_t> role) {
    return AccessibilityRole{static_cast<AccessibilityRole::Tag>(role.value_or(0))};
}

// What the widget reports against what the piece declared: its identifier
// against the element id, and the role, label and value text where declared.
void collect_audit_problems(const tree::NodeAudit& r, std::vector<std::string>& problems) {
    const std::string& id = r.element_id;
    const tree::AccessibilityInfo& declared = r.accessibility;
    const tree::AccessibilityInfo& native = r.native;
    // `native.identifier` is optional, and an absent one never equals a string, so a widget that
    // reports no identifier is listed as a problem too.
    if (native.identifier != id) {
        problems.push_back(fmt::format("{}: native identifier {} \u2260 {}", id,
                                       optional_quoted(native.identifier), debug_quoted(id)));
    }
    const AccessibilityRole want = audit_role(declared.role);
    const AccessibilityRole got = audit_role(native.role);
    using Tag = AccessibilityRole::Tag;
    // Roles are compared only when both sides name one: a piece that declares none and a widget
    // that reports none both pass.
    if (want.tag != Tag::None && got.tag != Tag::None && want != got) {
        problems.push_back(
            fmt::format("{}: role {} \u2260 expected {}", id, describe(got), describe(want)));
    }
    const auto compare = [&](const char* what, const std::optional<std::string>& expected,
                             const std::optional<std::string>& found) {
        // Nothing declared means nothing to check. A declared text with none found is a problem,
        // since an empty optional never equals one that holds a value: label "Play" against an
        // absent native label is reported.
        if (expected && found != expected) {
            problems.push_back(fmt::format("{}: {} {} \u2260 expected {}", id, what,
                                           optional_quoted(found), debug_quoted(*expected)));
        }
    };
    compare("label", declared.label, native.label);
    compare("value", declared.value_text, native.value_text);
}

// The title every kind of modal request carries.
std::string modal_title(const qev_core::PresentRequest& request) {
    return std::visit(
        [](const auto& r) -> std::string {
            // The choice is made at compile time for each kind of request: `title` where the type
            // has that member, else `heading`. A new kind with neither stops the build here.
            if constexpr (requires { r.title; }) {
                return r.title;
            } else {
                return r.heading;
            }
        },
        request);
}

// The JSON type of the expected value picks the one probe field that is compared: a boolean the
// flag, a number the number, a string the text. Null, arrays and objects match nothing, so a step
// expecting them fails until its wait is over.
bool value_holds(const qev::json::Value& expected, const tree::ValueSnapshot& probe) {
    if (const std::optional<bool> flag = expected.as_bool()) return (probe.on != 0) == *flag;
    // The tolerance is strictly below one half: an expected 3 accepts 2.6 and 3.4 but not 3.5.
    if (const std::optional<double> number = expected.as_number())
        return std::abs(probe.number - *number) < 0.5;
    if (const std::string* text = expected.as_string())
        return same_displayed_text(probe.text, *text);
    return false;
}

}  // namespace

// Makes a single check and never sleeps. The waiting comes from the retryable failure, which the
// step runner tries again until the step's `timeout_secs` has passed.
Reply run(const Step::WaitFor& s) {
    return require_visible_frame(s.id);
}

Reply run(const Step::AssertVisible& s) {
    return require_visible_frame(s.id);
}

// Tests presence only, not size. An element that exists with an empty frame therefore fails this
// step as well as "assert_visible".
Reply run(const Step::AssertMissing& s) {
    if (qev_core::drive::find(s.id).is_none()) return Reply::success();
    return Reply::fail("element " + debug_quoted(s.id) + " is present", true);
}

Reply run(const Step::AssertText& s) {
    const auto found = element_text(s.id);
    if (!found) return found.error();
    // A key takes precedence over a literal text, and a step with neither expects the empty text.
    // Isolation marks are removed from the expected side here, while the found text is compared as
    // `element_text` returned it.
    const std::string expected =
        qev_l10n::strip_isolation_marks(text_or_key(s.text, s.key, s.args).value_or(""));
    if (expected == *found) return Reply::success();
    return Reply::fail(fmt::format("{}: expected {}, found {}", debug_quoted(s.id),
                                   debug_quoted(expected), debug_quoted(*found)),
                       true);
}

Reply run(const Step::AssertValue& s) {
    const auto probe = probe_element(s.id);
    if (!probe) return probe.error();
    if (value_holds(s.value, *probe)) return Reply::success();
    // The message shows all three probe readings, because the type of the expected value decided
    // which one was compared.
    return Reply::fail(
        fmt::format("{}: expected {}, probe text={} value={} flag={}", debug_quoted(s.id),
                    qev::json::write(s.value), debug_quoted(probe->text),
                    qev::format_number(probe->number), flag_text(probe->on != 0)),
        true);
}

Reply run(const Step::AssertFocused& s) {
    const auto probe = probe_element(s.id);
    if (!probe) return probe.error();
    // A step that leaves out "focused" expects the element to have the focus; false asks for the
    // opposite.
    const bool expected = s.focused.value_or(true);
    if (probe->focused == expected) return Reply::success();
    return Reply::fail(fmt::format("{}: expected focused={}, found focused={}", debug_quoted(s.id),
                                   flag_text(expected), flag_text(probe->focused)),
                       true);
}

Reply run(const Step::AssertRoute& s) {
    const std::optional<std::string> current = qev_core::nav::current_route();
    // With no current route the optional is empty and equals no string, so even an expected ""
    // fails then.
    if (current == s.route) return Reply::success();
    return Reply::fail(fmt::format("expected route {}, current {}", debug_quoted(s.route),
                                   optional_quoted(current)),
                       true);
}

Reply run(const Step::AssertPresented& s) {
    const auto modal = qev_core::present::current_modal();
    if (!modal) return Reply::fail("no modal presented", true);
    // Without a title, any presented modal satisfies the step.
    if (!s.title) return Reply::success();
    const std::string title = qev_l10n::strip_isolation_marks(modal_title(modal->request));
    // Isolation marks are dropped on both sides before comparing. The failure message then quotes
    // the stripped modal title but the expected title as the step gave it.
    if (title == qev_l10n::strip_isolation_marks(*s.title)) return Reply::success();
    return Reply::fail(
        fmt::format("modal title {} != expected {}", debug_quoted(title), debug_quoted(*s.title)),
        true);
}

Reply run(const Step::AssertNoPlaceholders& s) {
    std::vector<std::string> kinds = qev_spec::placeholder_kinds();
    // Filters a local list by exact kind name: kinds "map" and "video" with "map" allowed leave
    // "video", which fails the step. An allowed kind that was never rendered has no effect.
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

// Records whose widget the toolkit did not inspect show no problem; the GTK
// backend inspects none.
Reply run(const Step::A11yAudit& s) {
    std::vector<tree::NodeAudit> records = tree::nodes();
    if (s.id) {
        std::erase_if(records, [&](const tree::NodeAudit& r) { return r.element_id != *s.id; });
        // Only a named element can be missing here. It is retryable because the element may still
        // appear; an audit without an id passes when there are no records.
        if (records.empty()) {
            return Reply::fail("a11y_audit: no element " + debug_quoted(*s.id), true);
        }
    }
    std::vector<std::string> problems;
    for (const tree::NodeAudit& r : records) {
        if (r.inspected) collect_audit_problems(r, problems);
    }
    if (problems.empty()) return Reply::success();
    // Not retryable, unlike the other failures of this audit: the first attempt that finds a
    // problem ends the step, with all problems joined in one message.
    return Reply::fail(fmt::format("a11y_audit: {}", fmt::join(problems, "; ")), false);
}

// Succeeds at once without looking at the interface; `within` is not read here.
Reply run(const Step::ExpectExit&) {
    return Reply::success();
}

}  // namespace qev_script::exec
