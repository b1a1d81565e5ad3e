// The row driver: a row widget bound to a position builds its key's row once,
// a recycled widget moves to the key it is bound to now, width reports and
// unbinds reach the key a widget shows, rows of widgets the toolkit lets go
// are bounded, and a busy tree leaves rows alone.
#include "qev_core/tree_driver/row_driver.hpp"

#include <gtest/gtest.h>

#include "qev/panic.hpp"
#include "qev_core/frame/core_passes.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_test/fake_toolkit.hpp"
#include "tree/tree_state.hpp"

using qev_spec::PieceKind;

namespace driver_test {
namespace {

using namespace qev_core;
using namespace qev_core::tree;
using qev_core::tree_driver::BindOutcome;
using qev_core::tree_driver::RowRebind;

// Rows keyed by `keys`, each built as one label with the element id
// "row-<key>"; it records builds and rebinds as "build 10@0", "rebind 10@2".
class Rows final : public OutlineRowModel, public tree_driver::RowSource {
  public:
    // The position is the index into the list, so {10, 11, 12, 13} puts key 12 at position 2.
    // Tests change keys directly to stand for a model whose items changed.
    explicit Rows(std::vector<uint64_t> k) : keys(std::move(k)) {}
    // This height is where the 20 in the expected row frames comes from.
    std::optional<double> fixed_row_height() const override { return 20.0; }
    uint64_t row_count() const override { return keys.size(); }
    // at() throws for a position past the end, so a wrong position fails loudly instead of
    // yielding a stray key.
    uint64_t key_at(uint64_t position) const override { return keys.at(position); }
    // The item is a position for a list and already the key for an outline. The build is logged
    // and its owner recorded before the possible panic, so a failed build still leaves its trace,
    // while its label is never mounted.
    RowRebind build_row(uint64_t item, NodeId cell) override {
        const uint64_t key = outline ? item : key_at(item);
        log.push_back("build " + std::to_string(key) + "@" + std::to_string(item));
        owners.push_back(qev_reactive::current_owner());
        if (key == failing_key) qev::panic("row build failed");
        const NodeId label = mount_leaf(cell, piece_kind_name(PieceKind::Label), {}, {});
        set_accessibility(label, "row-" + std::to_string(key));
        // The closure keeps the key the row was built for. When a row is later given another key,
        // the log still names the old one, which lets tests tell which row was reused. It also
        // holds this, so the model must outlive the calls.
        return [this, key](uint64_t now) {
            log.push_back("rebind " + std::to_string(key) + "@" + std::to_string(now));
        };
    }
    // Tells the driver whether a row built for one key may be rebound to show another. When false,
    // a new key needs a newly built row.
    bool rows_follow_keys() const override { return follow; }

    std::vector<uint64_t> keys;
    bool outline = false;
    bool follow = false;
    // The largest uint64_t, a key the tests do not use, so no build fails unless a test picks a
    // key.
    uint64_t failing_key = ~uint64_t{0};
    std::vector<std::string> log;
    std::vector<qev_reactive::OwnerKey> owners;
};

class RowDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Real core passes run behind the fake toolkit, so rows get laid out and tests can compare
        // their frames with the 480 wide root.
        fake = &qev_test::FakeToolkit::install_tree(480, 640, nullptr,
                                                    std::make_unique<frame::CorePasses>());
        root = root_node();
        // The list gets an owner of its own, so a test can dispose it and see what goes with it
        // while the tree stays installed.
        list_owner = qev_reactive::create_child_owner();
        list = qev_reactive::with_owner(
            list_owner, [&] { return mount_leaf(root, piece_kind_name(PieceKind::List), {}, {}); });
        rows = std::make_shared<Rows>(std::vector<uint64_t>{10, 11, 12, 13});
        with_tree([&](NativeTree& t) { t.set_list_model(list, rows); });
    }
    void TearDown() override {
        // The rows are forgotten while the tree holding their list is still installed; after the
        // next line there is no tree to look them up in.
        tree_driver::forget_rows_of(list);
        install_tree(nullptr);
        // The failed-build test has already disposed this owner, so disposing it a second time
        // must be harmless.
        qev_reactive::dispose_owner(list_owner);
    }

    WidgetRef row_widget() { return fake->new_widget("row"); }
    // Answers an empty id for a key without a row, so callers can ask about keys that may have
    // been dropped.
    NodeId cell_of(uint64_t key) {
        return with_tree([&](NativeTree& t) {
            const RowEntry* row = qev_core::tree::TreeState::list_models(t)[list].find_row(key);
            return row ? row->cell : NodeId{};
        });
    }
    // The key must have a row: the result of find_row is used without a null check.
    qev_reactive::OwnerKey owner_of(uint64_t key) {
        return with_tree([&](NativeTree& t) {
            return qev_core::tree::TreeState::list_models(t)[list].find_row(key)->owner;
        });
    }
    // The keys that have a row, including rows put away with no widget showing them.
    std::vector<uint64_t> realised() {
        return with_tree([&](NativeTree& t) { return t.list_rows(list); });
    }

    qev_test::FakeToolkit* fake = nullptr;
    NodeId root;
    qev_reactive::OwnerKey list_owner;
    NodeId list;
    std::shared_ptr<Rows> rows;
};

TEST_F(RowDriverTest, ARecycledWidgetShowsTheKeyItIsBoundToAndAReturningKeyIsNotRebuilt) {
    const WidgetRef w1 = row_widget(), w2 = row_widget();
    EXPECT_EQ(tree_driver::bind_row(list, w1, 0), BindOutcome::Built);
    EXPECT_TRUE(find_by_id("row-10").valid());
    // 480 is the root's width and 20 the model's fixed height, with the row at the origin of its
    // widget.
    EXPECT_EQ(node_frame(cell_of(10)), (Rect{0, 0, 480, 20})) << "laid out before the bind returns";

    // The toolkit recycles w1 for position 1 and binds w2 to position 0.
    EXPECT_EQ(tree_driver::bind_row(list, w1, 1), BindOutcome::Built);
    EXPECT_FALSE(find_by_id("row-10").valid()) << "the row w1 no longer shows is hidden";
    EXPECT_TRUE(find_by_id("row-11").valid());
    // Row 10 was only hidden when w1 moved on, so w2 takes over the existing row and runs its
    // rebind closure instead of building another.
    EXPECT_EQ(tree_driver::bind_row(list, w2, 0), BindOutcome::Rebound);
    EXPECT_TRUE(find_by_id("row-10").valid());

    EXPECT_EQ(rows->log, (std::vector<std::string>{"build 10@0", "build 11@1", "rebind 10@0"}));
    EXPECT_EQ(realised(), (std::vector<uint64_t>{10, 11}));
    // Goes from the key's cell to its label and on to the label's fake widget. The parent of that
    // widget is the row widget hosting the row, which shows whether a row really moved.
    const auto label_widget = [&](uint64_t key) {
        const NodeId label = first_child(cell_of(key));
        return fake->widget(*with_tree([&](NativeTree& t) { return t.native_view_of(label); }));
    };
    EXPECT_EQ(label_widget(10)->parent, fake->widget(w2));
    EXPECT_EQ(label_widget(11)->parent, fake->widget(w1));
    // Owners were recorded in build order, 10 and then 11, and are compared with the ones the
    // driver stored for those keys.
    EXPECT_EQ(rows->owners, (std::vector<qev_reactive::OwnerKey>{owner_of(10), owner_of(11)}))
        << "each row is built under its own owner";
}

TEST_F(RowDriverTest, WidthReportsAndUnbindsReachTheKeyTheWidgetShowsNow) {
    const WidgetRef w1 = row_widget(), stranger = row_widget();
    tree_driver::bind_row(list, w1, 2);
    // w1 moves from key 12 to key 13. Row 12 stays realised though hidden, which is why its frame
    // can still be read below.
    tree_driver::bind_row(list, w1, 3);
    tree_driver::set_row_width(list, w1, 300);
    EXPECT_EQ(node_frame(cell_of(13))->width, 300);
    EXPECT_EQ(node_frame(cell_of(12))->width, 480) << "the earlier key keeps its width";

    // Both calls name a widget with no binding, so they must change nothing; row 13 is still shown
    // by w1 afterwards.
    tree_driver::set_row_width(list, stranger, 200);
    tree_driver::unbind_row(list, stranger);
    EXPECT_TRUE(find_by_id("row-13").valid()) << "a widget never bound addresses no row";
    tree_driver::unbind_row(list, w1);
    EXPECT_FALSE(find_by_id("row-13").valid());
}

TEST_F(RowDriverTest, WhileTheTreeIsBusyABindLeavesTheRowUntouched) {
    const WidgetRef w = row_widget();
    std::optional<BindOutcome> during_install;
    // The hook fires inside set_list_model while with_tree is holding the tree, as when a toolkit
    // asks for rows during the install of a model. The bind has to return Skipped here, since
    // building would re-enter a tree in the middle of a change.
    fake->during("set_list_rows", [&] { during_install = tree_driver::bind_row(list, w, 0); });
    // Installing the same model again is just a way to trigger the set_list_rows call and with it
    // the hook.
    with_tree([&](NativeTree& t) { t.set_list_model(list, rows); });
    EXPECT_EQ(during_install, BindOutcome::Skipped);
    EXPECT_EQ(rows->log, std::vector<std::string>{});
    EXPECT_EQ(realised(), std::vector<uint64_t>{});
}

TEST_F(RowDriverTest, AFailedBuildIsRecordedSoItsCellAndOwnerGoWithTheList) {
    // Key 11 sits at position 1, the position bound below.
    rows->failing_key = 11;
    const WidgetRef w = row_widget();
    // The panic passes out through bind_row, but the row has been recorded by then, so its cell
    // and owner are not left without anyone to release them.
    EXPECT_THROW(tree_driver::bind_row(list, w, 1), qev::Panic);
    EXPECT_EQ(realised(), std::vector<uint64_t>{11});
    // failing_key is still 11, so a second build would throw again; Rebound proves the recorded
    // row was used.
    EXPECT_EQ(tree_driver::bind_row(list, w, 1), BindOutcome::Rebound) << "not built twice";
    tree_driver::bind_row(list, row_widget(), 0);

    // The cell and owners are read now, while both rows exist, because owner_of cannot be asked
    // about a row that is gone.
    const NodeId failed_cell = cell_of(11);
    const std::vector<qev_reactive::OwnerKey> owners{owner_of(10), owner_of(11)};
    // Row owners go with the list's owner, for the good row 10 and the failed row 11 alike. The
    // cells are nodes and go with the list's subtree in the detach below.
    qev_reactive::dispose_owner(list_owner);
    for (auto owner : owners) EXPECT_FALSE(qev_reactive::owner_is_alive(owner));
    detach_native(list);
    EXPECT_FALSE(is_live(failed_cell));
}

TEST_F(RowDriverTest, ModelsWithoutARowSourceAreLeftAlone) {
    // Has a row count but is no RowSource, so the driver has nothing to build its rows with.
    struct Plain final : ListRowModel {
        std::optional<double> fixed_row_height() const override { return std::nullopt; }
        uint64_t row_count() const override { return 1; }
    };
    with_tree([&](NativeTree& t) { t.set_list_model(list, std::make_shared<Plain>()); });
    // Taken before the binds so that a cell created and then abandoned would show up as a higher
    // count.
    const std::size_t live = with_tree([](NativeTree& t) { return t.live_count(); });
    EXPECT_EQ(tree_driver::bind_row(list, row_widget(), 0), BindOutcome::Skipped);
    EXPECT_EQ(tree_driver::bind_row(root, row_widget(), 0), BindOutcome::Skipped) << "no model";
    EXPECT_EQ(with_tree([](NativeTree& t) { return t.live_count(); }), live) << "no cell made";
}

TEST_F(RowDriverTest, ScrollingALongListKeepsItsRowsBoundedAndRebindsTheHiddenOnes) {
    std::vector<uint64_t> keys(5000);
    // Keys run from 1000 to 5999, so a key is never equal to its position.
    for (uint64_t i = 0; i < keys.size(); ++i) keys[i] = 1000 + i;
    rows->keys = keys;
    // Rows that follow their keys are rebound once the spares run out; rows
    // that show the key they were built for are built for each new key, and
    // the spares past the limit go.
    // Twenty widgets scroll down the list as a toolkit recycles them.
    std::vector<WidgetRef> widgets;
    for (int i = 0; i < 20; ++i) widgets.push_back(row_widget());
    // Both modes run on the same list and widgets, so the second pass starts with the rows the
    // first one left.
    for (const bool follow : {true, false}) {
        rows->follow = follow;
        rows->owners.clear();
        size_t most = 0;
        uint64_t last_shown = 0;
        // Each step moves 7 rows on and keeps 13 of the 20 in view. The last top is 4977, so
        // positions 0 to 4996 are visited.
        for (uint64_t top = 0; top + widgets.size() <= keys.size(); top += 7) {
            for (uint64_t i = 0; i < widgets.size(); ++i) {
                // Position p goes to widget p % 20 whatever the top is. Rows that stay in view
                // keep their widget, and only the 7 that scrolled out are recycled; at top 7,
                // position 20 lands on widget 0, which showed position 0.
                tree_driver::bind_row(list, widgets[(top + i) % widgets.size()], top + i);
                last_shown = keys[top + i];
            }
            // The peak is taken after each step, since a count at the end alone would miss rows
            // piling up on the way.
            most = std::max(most, realised().size());
        }
        EXPECT_LE(most, widgets.size() + 64 + 1) << "the shown rows and the spares, " << follow;
        // One owner is recorded for each build, so the size of owners is the number of rows built
        // over the 4997 keys visited.
        if (follow)
            EXPECT_LT(rows->owners.size(), 100u) << "rows are rebound, not built";
        else
            EXPECT_GT(rows->owners.size(), 4000u) << "each new key's row is built";
        // Trimming the spares must not take a row that is on screen, so the last one bound is
        // looked for among the realised keys.
        const std::vector<uint64_t> now = realised();
        EXPECT_NE(std::find(now.begin(), now.end(), last_shown), now.end())
            << "the last key shown has its row, " << follow;
    }
}

// A list view whose items are all replaced (a new search) binds fresh row
// widgets to the new rows, then unbinds the widgets it lets go.
TEST_F(RowDriverTest, ReplacedRowWidgetsLeaveTheirRowsBoundedAndDisposed) {
    constexpr uint64_t shown = 8;
    std::vector<WidgetRef> before;
    std::vector<qev_reactive::OwnerKey> first_owners;
    std::vector<qev_reactive::OwnerKey> first_cell_owners;
    for (uint64_t round = 0; round < 40; ++round) {
        // Round 0 uses keys 1000 to 1007. Round 1 uses 2000 to 2006 and then, in last place, 1000,
        // the first key of round 0; round 2 ends with 2000 in the same way.
        rows->keys.clear();
        for (uint64_t i = 0; i < shown; ++i) rows->keys.push_back(1000 * (round + 1) + i);
        // Each round shares one key with the one before: that row moves to
        // its new widget before the old widget is unbound.
        if (round > 0) rows->keys.back() = 1000 * round;
        std::vector<WidgetRef> now;
        for (uint64_t i = 0; i < shown; ++i) {
            now.push_back(row_widget());
            tree_driver::bind_row(list, now.back(), i);
        }
        // The old widgets are let go after the new ones are bound. The old widget of the shared
        // key is unbound when its row already sits in a new widget, and that unbind must not hide
        // it.
        for (const WidgetRef& w : before) tree_driver::unbind_row(list, w);
        before = now;
        // Owners are noted in the first round, while the rows are sure to exist. The row and its
        // cell have separate owners, and both are followed.
        if (round == 0) {
            for (uint64_t i = 0; i < shown; ++i) {
                first_owners.push_back(owner_of(1000 + i));
                const NodeId cell = cell_of(1000 + i);
                first_cell_owners.push_back(
                    with_tree([&](NativeTree& t) { return t.lookup(cell)->owner; }));
                // Without this, an owner that was never alive would pass the final check.
                ASSERT_TRUE(qev_reactive::owner_is_alive(first_cell_owners.back()));
            }
        }
        // Only the 8 rows on screen and the allowed spares may remain, in every round and not just
        // at the end.
        ASSERT_LE(realised().size(), shown + frame::CorePasses::spare_rows) << "round " << round;
        ASSERT_TRUE(find_by_id("row-" + std::to_string(rows->keys.back())).valid())
            << "the shared row stays shown after its old widget is unbound, round " << round;
    }
    // By now 8 + 39 * 7 = 281 different keys have been shown, and the rows of the first round must
    // have been pushed out.
    for (uint64_t i = 0; i < shown; ++i) {
        EXPECT_FALSE(qev_reactive::owner_is_alive(first_owners[i]))
            << "a disposed row's reads go with it, row " << i;
        EXPECT_FALSE(qev_reactive::owner_is_alive(first_cell_owners[i]))
            << "a disposed cell's owner goes with it, row " << i;
    }
    // Key 1000 was shared into round 1 and shown no more after that, so its row must not be found.
    EXPECT_FALSE(find_by_id("row-1000").valid());
}

// New keys for all the rows (a new query): the widgets the toolkit keeps
// show the keys at their positions with the rows they host, updated where
// they are, and no key is left with two rows.
TEST_F(RowDriverTest, RowsThatFollowTheirKeysAreRebuiltNeitherMovedWhenAllTheKeysChange) {
    const WidgetRef w0 = row_widget(), w1 = row_widget(), w2 = row_widget(), w3 = row_widget();
    for (const auto& [w, at] : {std::pair{w0, 0}, {w1, 1}, {w2, 2}, {w3, 3}})
        tree_driver::bind_row(list, w, at);
    // This leaves a row that exists for key 13 but has no widget, to meet the new key list below.
    tree_driver::unbind_row(list, w3);  // 13's row is put away
    // Looks up the widget hosting the row that now belongs to the key, so the same host under a
    // different key means the row stayed where it was.
    const auto host_of = [&](uint64_t key) {
        const NodeId label = first_child(cell_of(key));
        return fake->widget(*with_tree([&](NativeTree& t) { return t.native_view_of(label); }))
            ->parent;
    };
    const auto hosts = std::vector{host_of(10), host_of(11), host_of(12)};
    rows->log.clear();
    // The new keys overlap the old rows on purpose: 11 moves from position 1 to 0, where it
    // clashes with the row w1 hosts, and 13 comes to position 2 while its old row is put away. 20
    // and 30 are new.
    rows->keys = {11, 20, 13, 30};
    // w3 is not among the kept widgets, so position 3 and its key 30 get no row.
    const std::vector<std::pair<WidgetRef, uint64_t>> kept{{w0, 0}, {w1, 1}, {w2, 2}};

    // The rows do not follow their keys yet, so the call refuses and must leave log and rows as
    // they were; the caller can then bind in the usual way.
    EXPECT_FALSE(tree_driver::rebind_in_place(list, kept)) << "rows that read their key once";
    EXPECT_TRUE(rows->log.empty());
    EXPECT_EQ(realised(), (std::vector<uint64_t>{10, 11, 12, 13}));

    rows->follow = true;
    // The rows built for 10, 11 and 12 become those of 11, 20 and 13. The log shows the old keys
    // because each closure kept the one it was built for.
    EXPECT_TRUE(tree_driver::rebind_in_place(list, kept));
    EXPECT_EQ(rows->log, (std::vector<std::string>{"rebind 10@0", "rebind 11@1", "rebind 12@2"}))
        << "rebound, none built";
    // The row in w2 now stands for 13, so the older row of 13 had to be dropped or the key would
    // have two.
    EXPECT_EQ(realised(), (std::vector<uint64_t>{11, 20, 13})) << "the put-away 13 went";
    EXPECT_EQ((std::vector{host_of(11), host_of(20), host_of(13)}), hosts) << "nothing moved";
    // A widget's unbind reaches the key it shows now, not the one before.
    tree_driver::unbind_row(list, w1);
    // w1 showed key 11 before the change and 20 now. Unbinding it must put away 20 and leave 11 in
    // w0.
    EXPECT_EQ(host_of(11), hosts[0]);
    // Key 20 still has its put-away row, so w3 takes that one and the row moves out of w1.
    EXPECT_EQ(tree_driver::bind_row(list, w3, 1), BindOutcome::Rebound) << "20's row is taken back";
    EXPECT_EQ(host_of(20), fake->widget(w3));
}

TEST_F(RowDriverTest, OutlineItemsAreKeys) {
    const NodeId outline = mount_leaf(root, piece_kind_name(PieceKind::Tree), {}, {});
    // The model has no keys, so treating 42 as a position would make key_at throw; the build can
    // only succeed with the item used as the key.
    auto outline_rows = std::make_shared<Rows>(std::vector<uint64_t>{});
    outline_rows->outline = true;
    with_tree([&](NativeTree& t) { t.set_outline_model(outline, outline_rows); });
    const WidgetRef w = row_widget();
    EXPECT_EQ(tree_driver::bind_outline_row(outline, w, 42), BindOutcome::Built);
    EXPECT_EQ(outline_rows->log, std::vector<std::string>{"build 42@42"});
    tree_driver::unbind_outline_row(outline, w);
    EXPECT_FALSE(find_by_id("row-42").valid());
    // TearDown forgets only the rows of the fixture's list, so this outline has to clear its own.
    tree_driver::forget_rows_of(outline);
}

}  // namespace
}  // namespace driver_test
