// The accessibility audit over the fake toolkit, whose widgets report the
// accessibility a test gives them: what a widget reports is checked against
// the element id and what its piece declared, for inspected widgets only.
#include <gtest/gtest.h>

#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_script/execute.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_test/fake_toolkit.hpp"

namespace {

namespace tree = qev_core::tree;
using qev_core::NodeId;
using qev_script::Reply;
using qev_script::Step;
using tree::AccessibilityInfo;

// Each test mounts leaves under the first root of a fresh fake tree, gives every leaf an id and a
// declaration, optionally scripts what its widget reports, then runs the audit step and compares
// the whole reply.
class AccessibilityAudit : public ::testing::Test {
  protected:
    void SetUp() override { fresh_tree(); }
    void TearDown() override { tree::install_tree(nullptr); }

    void fresh_tree() {
        // Both members are reassigned together, so a later element() call mounts into the new tree
        // and scripts the toolkit that serves it.
        fake = &qev_test::FakeToolkit::install_tree();
        root = tree::with_tree([](tree::NativeTree& t) { return t.first_root(); });
    }

    // An element with the declared accessibility; `native`, when given, is
    // what its widget reports once inspected.
    NodeId element(const std::string& id, const AccessibilityInfo& declared,
                   std::optional<AccessibilityInfo> native) {
        const NodeId n = tree::mount_leaf(root, qev_spec::PieceKind::Button, {}, {});
        tree::set_accessibility(n, id);
        tree::update_accessibility(n, declared);
        // The report is keyed by the packed node id, so it can only be scripted after mounting.
        // Without an entry the widget counts as uninspected and the audit passes it.
        if (native) fake->script.native_accessibility[n.pack()] = *native;
        return n;
    }

    // With no id the audit covers the whole tree; with one it is limited to that element.
    static Reply audit(std::optional<std::string> id = std::nullopt) {
        return qev_script::execute(Step{Step::A11yAudit{std::move(id)}});
    }

    qev_test::FakeToolkit* fake = nullptr;
    NodeId root;
};

TEST_F(AccessibilityAudit, EachCheckReportsItsProblemForAnInspectedWidget) {
    // These values are printed as Button and Slider in the expected messages. A native role of 0
    // counts as no role and is not compared.
    constexpr uint8_t kButton = 1;
    constexpr uint8_t kSlider = 3;
    // Each failing row breaks a single check and agrees elsewhere, so exactly one message is
    // expected. "label differs", for example, still reports the identifier "el".
    struct Case {
        const char* name;
        AccessibilityInfo declared;
        AccessibilityInfo native;
        const char* problem;  // nullptr: none
    } cases[] = {
        {"all agree",
         {.label = "Play", .value_text = "on", .role = kButton},
         {.label = "Play", .value_text = "on", .identifier = "el", .role = kButton},
         nullptr},
        {"nothing declared", {}, {.label = "Other", .identifier = "el", .role = kSlider}, nullptr},
        {"no identifier", {}, {}, R"(el: native identifier None ≠ "el")"},
        {"other identifier",
         {},
         {.identifier = "other"},
         R"(el: native identifier Some("other") ≠ "el")"},
        {"roles differ",
         {.role = kButton},
         {.identifier = "el", .role = kSlider},
         "el: role Slider ≠ expected Button"},
        {"no native role", {.role = kButton}, {.identifier = "el", .role = 0}, nullptr},
        {"label missing",
         {.label = "Play"},
         {.identifier = "el"},
         R"(el: label None ≠ expected "Play")"},
        {"label differs",
         {.label = "Play"},
         {.label = "Pause", .identifier = "el"},
         R"(el: label Some("Pause") ≠ expected "Play")"},
        {"value differs",
         {.value_text = "50%"},
         {.value_text = "5", .identifier = "el"},
         R"(el: value Some("5") ≠ expected "50%")"},
    };
    for (const Case& c : cases) {
        // A new tree for each row keeps "el" the only element; otherwise the audit without an id
        // would also report the problems of earlier rows.
        fresh_tree();
        element("el", c.declared, c.native);
        const Reply expected = c.problem
                                   ? Reply::fail(std::string("a11y_audit: ") + c.problem, false)
                                   : Reply::success();
        // With one element in the tree, the whole audit and the audit of "el" must give equal
        // replies.
        EXPECT_EQ(audit(), expected) << c.name;
        EXPECT_EQ(audit("el"), expected) << c.name;
    }
}

TEST_F(AccessibilityAudit, ProblemsJoinInTreeOrderAndUninspectedWidgetsPass) {
    // Three checks fail on this one element: no native identifier, role 2 against 1, and no label.
    // They are reported in that order.
    element("first", {.label = "A", .role = 1}, AccessibilityInfo{.role = 2});
    element("quiet", {.label = "Q"}, std::nullopt);
    element("second", {.value_text = "1"}, AccessibilityInfo{.identifier = "second"});
    EXPECT_EQ(audit(), Reply::fail("a11y_audit: first: native identifier None ≠ \"first\"; "
                                   "first: role Toggle ≠ expected Button; "
                                   "first: label None ≠ expected \"A\"; "
                                   "second: value None ≠ expected \"1\"",
                                   false));
    // Naming an id leaves out the problems of "first", which the whole audit reported.
    EXPECT_EQ(audit("second"),
              Reply::fail("a11y_audit: second: value None ≠ expected \"1\"", false));
    EXPECT_EQ(audit("quiet"), Reply::success()) << "not inspected";
    // An unknown id is a failure rather than an empty success, and its second argument is true
    // where audit problems pass false.
    EXPECT_EQ(audit("nobody"), Reply::fail(R"(a11y_audit: no element "nobody")", true));
}

}  // namespace
