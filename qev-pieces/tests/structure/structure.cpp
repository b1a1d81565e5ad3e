// Show, Keyed, the form-row layout and the image piece.
#include "qev_pieces/structure.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qev_pieces/image.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces_test/piece_fixture.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_spec/piece_kind.hpp"

using qev_spec::PieceKind;

namespace pieces_test {
namespace {

using namespace qev_pieces;
using qev_core::LayoutChildren;
using qev_core::ProposedSize;
using qev_core::Rect;
using qev_core::Size;
using qev_reactive::Signal;

using KeyedTest = PieceTest;

// Each step changes one signal, flushes the effects and compares the log of builds and disposals,
// so the order of the two matters as much as their number.
TEST_F(KeyedTest, BuildsAgainOnlyWhenTheKeyChanges) {
    const auto name = Signal<std::optional<std::string>>::create(std::string("a"));
    // The key closure reads this but leaves it out of the key: writing it runs the closure again
    // and gives an equal key, which must not build anything.
    const auto version = Signal<int>::create(0);
    // Read inside the build itself. Since a write to it must leave the piece alone, the build has
    // to run untracked.
    const auto read_by_build = Signal<int>::create(0);
    std::vector<std::string> log;
    const NodeId keyed = build(Keyed(
        [=] {
            (void)version.get();
            return name.get();
        },
        [&, read_by_build](const std::string& key) {
            (void)read_by_build.get();
            log.push_back("build " + key);
            // The cleanup outlives the call that passes `key` by reference, so it takes its own
            // copy; `log` stays a reference because the test reads it afterwards.
            qev_reactive::on_cleanup([&log, key] { log.push_back("dispose " + key); });
            return Label(key);
        }));
    EXPECT_EQ(log, std::vector<std::string>{"build a"});
    ASSERT_EQ(children_of(keyed).size(), 1u);

    struct Step {
        const char* what;
        std::function<void()> change;
        // Expected entries of this step alone, as the log is cleared before each change. An empty
        // list also means that the very same nodes must remain.
        std::vector<std::string> log;
        size_t children;
    };
    // The steps depend on their order, each starting from what the one before left: key "a" for
    // the first two, then "b", then no key, then "b" again. Going from "a" to "b" builds the new
    // piece before the old one is disposed, while losing the key only disposes.
    const Step steps[] = {
        {"an equal key", [&] { version.set(1); }, {}, 1},
        {"a signal the build read", [&] { read_by_build.set(1); }, {}, 1},
        {"another key", [&] { name.set(std::string("b")); }, {"build b", "dispose a"}, 1},
        {"no key", [&] { name.set(std::nullopt); }, {"dispose b"}, 0},
        {"a key again", [&] { name.set(std::string("b")); }, {"build b"}, 1},
    };
    for (const Step& step : steps) {
        log.clear();
        // Taken before the change, so that a step with an empty log can compare node ids and not
        // just the number of children.
        const std::vector<NodeId> before = children_of(keyed);
        step.change();
        qev_reactive::flush_effects();
        EXPECT_EQ(log, step.log) << step.what;
        EXPECT_EQ(children_of(keyed).size(), step.children) << step.what;
        if (step.log.empty()) {
            EXPECT_EQ(children_of(keyed), before) << step.what;
        }
    }
    log.clear();
    // The last step left "b" built, so the page's disposal has exactly one cleanup to run. It
    // takes effect at once, without a flush.
    qev_reactive::dispose_owner(page);
    EXPECT_EQ(log, std::vector<std::string>{"dispose b"}) << "the piece goes with its owner";
}

using ShowTest = PieceTest;

// A flip to true builds the branch under an owner of its own, and a flip to false disposes that
// owner. A later flip to true runs the build again instead of bringing the first branch back.
TEST_F(ShowTest, BranchesAreBuiltDetachedAndDisposedAsTheConditionFlips) {
    const auto on = Signal<bool>::create(false);
    int then_builds = 0;
    std::optional<OwnerKey> branch_owner;
    const NodeId show = build(Show([=] { return on.get(); },
                                   [&] {
                                       ++then_builds;
                                       // Noted during the build, the one time the branch's owner
                                       // is current, so that the test can ask later whether it is
                                       // still alive.
                                       branch_owner = qev_reactive::current_owner();
                                       return Label("shown");
                                   }));
    // The condition starts false and there is no other branch, so the piece exists with no
    // children.
    EXPECT_TRUE(children_of(show).empty());

    on.set(true);
    qev_reactive::flush_effects();
    ASSERT_EQ(children_of(show).size(), 1u);
    EXPECT_EQ(kind_of(children_of(show).front()), piece_kind_name(PieceKind::Label));
    ASSERT_TRUE(branch_owner.has_value());

    on.set(false);
    qev_reactive::flush_effects();
    EXPECT_TRUE(children_of(show).empty());
    // An empty child list would not show that the branch's effects and signals are gone too; the
    // dead owner does.
    EXPECT_FALSE(qev_reactive::owner_is_alive(*branch_owner));

    qev_reactive::batch([&] {
        on.set(false);
        on.set(false);
    });
    EXPECT_EQ(then_builds, 1) << "the same value rebuilds nothing";

    // The count goes from 1 to 2 because the first branch was disposed and cannot be shown again.
    on.set(true);
    qev_reactive::flush_effects();
    EXPECT_EQ(then_builds, 2);
}

// The branch reads `inner` while it is built. If that read counted as one of the condition's
// inputs, the write below would build the branch a second time.
TEST_F(ShowTest, TheBranchBuildDoesNotSubscribeTheShow) {
    const auto on = Signal<bool>::create(true);
    const auto inner = Signal<int>::create(0);
    int builds = 0;
    build(Show([=] { return on.get(); },
               [&, inner] {
                   ++builds;
                   inner.get();
                   return Label("x");
               }));
    inner.set(1);
    qev_reactive::flush_effects();
    EXPECT_EQ(builds, 1);
}

TEST_F(ShowTest, ImagesAreNamedByWeightAndAComputedTintSendsOnlyChanges) {
    EXPECT_EQ(weighted_image_name("star", 0), "star__light");
    EXPECT_EQ(weighted_image_name("star", 1), "star");
    EXPECT_EQ(weighted_image_name("star", 2), "star__bold");

    const auto green = Signal<double>::create(0.5);
    const auto tick = Signal<int>::create(0);
    int tint_updates = 0;
    // Gives tint updates the name that the loop over `sent` counts below; returning false leaves
    // other updates to the remaining readers.
    update_readers.insert(update_readers.begin(), [](qev::AnyRef u, std::string& out) {
        if (!u.holds<qev_spec::ImageTintUpdate>()) return false;
        out = "tint";
        return true;
    });
    build(Image::named("star").weight(2).tint_fn([=] {
        tick.get();
        return Rgba{0, green.get(), 0, 1};
    }));
    // The closure reads `tick`, so it runs again here, but it gives the same colour with green at
    // 0.5 and nothing is sent. Only the step to 0.7 gives a new colour, hence one update from two
    // writes.
    tick.set(1);
    qev_reactive::flush_effects();
    green.set(0.7);
    qev_reactive::flush_effects();
    for (const auto& s : sent) tint_updates += s.what == "tint";
    EXPECT_EQ(tint_updates, 1);
}

// Children of fixed sizes and baselines; placements are recorded.
class FakeRowChildren final : public LayoutChildren {
  public:
    struct Child {
        double width = 0, height = 0;
        std::optional<double> baseline;
        bool stretch = false;
        // The width it answers for a proposal: its own, never narrower.
        double answer(ProposedSize) const { return width; }
    };
    // Keyed by the packed id. `at` throws for an id that was never set up, so a layout asking for
    // an unknown child fails the test.
    std::map<uint64_t, Child> kids;
    std::map<uint64_t, Rect> placed;

    Size measure_child(NodeId id, ProposedSize p) override {
        const Child& c = kids.at(id.pack());
        return {c.answer(p), c.height};
    }
    void place_child(NodeId id, Rect r) override { placed[id.pack()] = r; }
    // Both ways of placing write to the same map, so the tests see the final rectangle whichever
    // one the layout calls.
    void place_child_unmirrored(NodeId id, Rect r) override { placed[id.pack()] = r; }
    qev_core::LayoutAttributes layout_attributes(NodeId id) override {
        qev_core::LayoutAttributes a;
        // A stretching child is announced through its attributes only; its measured width stays
        // its own.
        a.expand_width = kids.at(id.pack()).stretch ? 1 : 0;
        return a;
    }
    std::vector<NodeId> id_list(NodeId) override { return {}; }
    Size native_size(ProposedSize) override { return {}; }
    std::optional<double> child_baseline(NodeId id, double, double) override {
        return kids.at(id.pack()).baseline;
    }
    void set_fixed_size(double, double) override {}
    void report_overflow() override {}
};

// The labels are 80 and 120 wide, so both rows use a column of 120 and a gap of 12, which puts
// each field at 132. The narrower label starts at 120 - 80 = 40 and, 20 high in a row of 30, at y
// = 5.
TEST(FormRowLayoutTest, RowsOfOneGroupShareTheWidestLabelColumn) {
    auto group = std::make_shared<FormRowGroup>();
    const FormRowLayout layout(group);
    FakeRowChildren first, second;
    const NodeId label{1, 1}, field{1, 2};
    const std::vector<NodeId> ids{label, field};
    first.kids = {{label.pack(), {80, 20}}, {field.pack(), {100, 30}}};
    second.kids = {{label.pack(), {120, 20}}, {field.pack(), {100, 30}}};
    // Both rows are measured before either is placed. The first row can learn of the 120 wide
    // label only through the group, and needs it for its own placement.
    layout.measure(first, ids, {400.0, std::nullopt});
    layout.measure(second, ids, {400.0, std::nullopt});
    layout.place(first, ids, Rect{0, 0, 400, 30});
    layout.place(second, ids, Rect{0, 0, 400, 30});
    EXPECT_EQ(first.placed[field.pack()].x, 132.0);
    EXPECT_EQ(second.placed[field.pack()].x, 132.0);
    EXPECT_EQ(first.placed[label.pack()].x, 40.0) << "labels end at the column";
    EXPECT_EQ(first.placed[label.pack()].y, 5.0) << "centred without baselines";
}

TEST(FormRowLayoutTest, AFieldMoreThanHalfAPointTooWideStacksBelowItsLabel) {
    // Without a group the row uses its own label's width as the column: 80 and the gap of 12 put
    // the field at 92.
    const FormRowLayout layout(nullptr);
    const NodeId label{1, 1}, field{1, 2};
    const std::vector<NodeId> ids{label, field};
    struct Case {
        double field_width;
        bool stacks;
    };
    // 200 wide, label 80: 108 points beside the label.
    for (const Case c : {Case{108.5, false}, Case{108.6, true}}) {
        FakeRowChildren kids;
        // The empty braces leave the baseline unset, and `true` makes the field stretch, which is
        // what lets it fill the row once stacked.
        kids.kids = {{label.pack(), {80, 20}}, {field.pack(), {c.field_width, 30, {}, true}}};
        const Size size = layout.measure(kids, ids, {200.0, std::nullopt});
        layout.place(kids, ids, Rect{0, 0, 200, size.height});
        const Rect f = kids.placed[field.pack()];
        if (c.stacks) {
            // Label, a gap of 6 and field add up to 56, with the field starting at 20 + 6 = 26.
            EXPECT_EQ(size.height, 20 + 6 + 30.0);
            EXPECT_EQ(f.x, 0.0);
            EXPECT_EQ(f.y, 26.0);
            EXPECT_EQ(f.width, 200.0) << "a stretching field takes the row";
        } else {
            EXPECT_EQ(size.height, 30.0);
            EXPECT_EQ(f.x, 92.0);
            // At 108.5 the field is half a point too wide, which is still allowed beside the
            // label; it is placed at the 108 that are there.
            EXPECT_EQ(f.width, 108.0);
        }
    }
}

}  // namespace
}  // namespace pieces_test
