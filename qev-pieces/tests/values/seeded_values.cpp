// A node's value is there from the moment the piece builds it: what the
// automation reads through `node_value` before any update is the piece's
// first text, number, selection or state.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "qev_pieces/inputs.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces_test/piece_fixture.hpp"
#include "qev_reactive/signal.hpp"

namespace pieces_test {
namespace {

using namespace qev_pieces;
using qev_core::tree::ValueSnapshot;
using qev_reactive::Signal;

using SeededValueTest = PieceTest;

// Each piece is built and its node read straight away, with no flush or signal write between, so a
// value that arrived only with a later update would be missing here.
TEST_F(SeededValueTest, EveryValueCarryingPieceStartsWithItsValue) {
    struct Case {
        const char* name;
        // A closure, so that each piece is built inside the loop, under the trace that names its
        // case.
        std::function<NodeId()> build;
        std::function<void(const ValueSnapshot&)> check;
    };
    const std::vector<Case> cases = {
        {"label", [this] { return build(Label("hello")); },
         [](const ValueSnapshot& v) { EXPECT_EQ(v.text, "hello"); }},
        {"button", [this] { return build(Button("Play")); },
         [](const ValueSnapshot& v) { EXPECT_EQ(v.text, "Play"); }},
        {"text field", [this] { return build(TextField(Signal<std::string>::create("jazz"))); },
         [](const ValueSnapshot& v) { EXPECT_EQ(v.text, "jazz"); }},
        {"text area",
         [this] { return build(TextArea(signal_text(Signal<std::string>::create("a note")))); },
         [](const ValueSnapshot& v) { EXPECT_EQ(v.text, "a note"); }},
        {"picker",
         [this] {
             return build(Picker({"rock", "pop", "folk"}, Signal<int64_t>::create(1)));
         },
         [](const ValueSnapshot& v) {
             EXPECT_EQ(v.options, (std::vector<std::string>{"rock", "pop", "folk"}));
             // The choice is carried in three forms that must agree: index 1, the same index as a
             // number, and the text of that option, "pop".
             EXPECT_EQ(v.selected, 1);
             EXPECT_EQ(v.number, 1.0);
             EXPECT_EQ(v.text, "pop");
         }},
        {"slider", [this] { return build(Slider(Signal<double>::create(0.25), 0.0, 1.0)); },
         [](const ValueSnapshot& v) { EXPECT_EQ(v.number, 0.25); }},
        {"progress with a value", [this] { return build(Progress(NumberSource(0.5))); },
         [](const ValueSnapshot& v) {
             // For a progress piece `on` tells whether the value is missing: 0 beside a real 0.5,
             // and 1 in the next case, where the number is just 0.0.
             EXPECT_EQ(v.on, 0);
             EXPECT_EQ(v.number, 0.5);
         }},
        {"progress without a value", [this] { return build(Progress()); },
         [](const ValueSnapshot& v) {
             EXPECT_EQ(v.on, 1);
             EXPECT_EQ(v.number, 0.0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NodeId node = c.build();
        const std::optional<ValueSnapshot> value = qev_core::tree::with_tree(
            [&](qev_core::tree::NativeTree& t) { return t.node_value(node); });
        // Stops the test if the node has no value, since the checks below dereference it.
        ASSERT_TRUE(value);
        c.check(*value);
        // No case disables its piece, so each must start out enabled whatever value it carries.
        EXPECT_EQ(value->enabled, 1);
    }
}

}  // namespace
}  // namespace pieces_test
