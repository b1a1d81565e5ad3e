// Moving outline rows through the guarded edit: its refusals as error texts,
// and the move handed the arguments unchanged when the guard allows it.
#include <gtest/gtest.h>

#include "qev_core/frame/core_passes.hpp"
#include "qev_core/list/list_ops.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_test/fake_toolkit.hpp"

namespace outline_moves_test {
namespace {

using namespace qev_core;
using namespace qev_core::tree;
using qev_spec::PieceKind;

// Three-row outline whose movability is fixed at construction and whose guard refuses row 2. It
// records the moves that get through, so a test can tell a refused move from one that was carried
// out.
class Movable final : public OutlineRowModel {
  public:
    explicit Movable(bool movable) : can_move(movable) {}
    std::optional<double> fixed_row_height() const override { return 20.0; }
    uint64_t row_count() const override { return 3; }
    bool movable() const override { return can_move; }
    // The guard looks at the row alone; target parent, index and extra value play no part in the
    // refusal.
    bool move_refused(uint64_t row, std::optional<uint64_t>, uint64_t, uint64_t) const override {
        return row == 2;
    }
    void move_outline_row(uint64_t row, std::optional<uint64_t> parent, uint64_t index,
                          uint64_t extra) override {
        // A missing parent is recorded as 99, a value no case here uses as a parent, so it cannot
        // be mistaken for a real one.
        moves.push_back({row, parent.value_or(99), index, extra});
    }
    bool can_move;
    std::vector<std::array<uint64_t, 4>> moves;
};

// Each refusal is isolated: the label has no outline model, the fixed tree is asked about row 0,
// which its guard would allow, and the movable tree is asked once for refused row 2 and once for
// allowed row 1.
TEST(OutlineMoves, RefusalsAreErrorTextsAndAllowedMovesPassTheirArguments) {
    qev_test::FakeToolkit::install_tree(480, 640, nullptr, std::make_unique<frame::CorePasses>());
    const NodeId root = root_node();
    const NodeId fixed = mount_leaf(root, piece_kind_name(PieceKind::Tree), {}, {});
    const NodeId movable = mount_leaf(root, piece_kind_name(PieceKind::Tree), {}, {});
    const NodeId label = mount_leaf(root, piece_kind_name(PieceKind::Label), {}, {});
    // The test keeps its own shared pointers, because it reads the recorded moves after the models
    // were given to the tree.
    auto still = std::make_shared<Movable>(false);
    auto moving = std::make_shared<Movable>(true);
    with_tree([&](NativeTree& t) {
        t.set_outline_model(fixed, still);
        t.set_outline_model(movable, moving);
    });

    struct Case {
        NodeId node;
        uint64_t row;
        // Null means that the move is expected to succeed.
        const char* error;
    };
    const Case cases[] = {
        {label, 0, "no tree at this node"},
        {fixed, 0, "tree is not movable"},
        {movable, 2, "move denied by the guard"},
        {movable, 1, nullptr},
    };
    for (const Case& c : cases) {
        const auto moved = move_outline_row(c.node, c.row, 7, 1, 5);
        if (c.error == nullptr) {
            EXPECT_TRUE(moved.has_value());
        } else {
            // Stops here if the move succeeded, since reading error() of a result that holds a
            // value is undefined.
            ASSERT_FALSE(moved.has_value()) << c.error;
            EXPECT_EQ(moved.error(), c.error);
        }
    }
    // Exactly one entry: row 1 with parent 7, index 1 and extra 5, in the order passed. The
    // refused row 2 never reached the model.
    EXPECT_EQ(moving->moves, (std::vector<std::array<uint64_t, 4>>{{1, 7, 1, 5}}));
    EXPECT_TRUE(still->moves.empty());
    install_tree(nullptr);
}

}  // namespace
}  // namespace outline_moves_test
