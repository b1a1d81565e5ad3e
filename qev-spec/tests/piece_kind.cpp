// The kind names: each built-in kind's name leads back to it, only the exact
// whole text names a kind, and the fixed indices stay where they are.
#include "qev_spec/piece_kind.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using qev_spec::PieceKind;

// Checks the mapping between kind values and their names in both directions. The first test counts
// from 0 up to kPieceKindCount, so the values must be contiguous; the others try texts that must
// name no kind and pin a few numbers with their names.
TEST(PieceKinds, EveryNameLeadsBackToItsKind) {
    for (std::size_t i = 0; i < qev_spec::kPieceKindCount; ++i) {
        const auto kind = static_cast<PieceKind>(i);
        const std::string_view name = qev_spec::piece_kind_name(kind);
        EXPECT_TRUE(name.starts_with("qev.")) << name;
        EXPECT_EQ(qev_spec::piece_kind_from_name(name), kind) << name;
    }
}

TEST(PieceKinds, OnlyTheExactWholeTextNamesAKind) {
    const std::string label(qev_spec::piece_kind_name(PieceKind::Label));
    // Other letter case, a trailing space, a missing last letter and empty text. The layout kind
    // and an add-on's kind look like built-in names but have no value in the enumeration.
    for (const std::string& other :
         {std::string("qev.Label"), label + " ", label.substr(0, label.size() - 1), std::string(),
          std::string(qev_spec::kLayoutKind), std::string("qev.piece.media")}) {
        EXPECT_EQ(qev_spec::piece_kind_from_name(other), std::nullopt) << other;
    }
}

TEST(PieceKinds, IndicesAreFixed) {
    struct Case {
        PieceKind kind;
        uint8_t index;
        std::string_view name;
    };
    // Samples along the enumeration: a kind inserted between ListCell and Tree would move Tree
    // from 18 to 19 and fail here.
    const Case cases[] = {{PieceKind::Container, 0, "qev.container"},
                          {PieceKind::TextArea, 6, "qev.text_area"},
                          {PieceKind::ListCell, 17, "qev.list_cell"},
                          {PieceKind::Tree, 18, "qev.tree"},
                          {PieceKind::InspectorPane, 21, "qev.inspector_pane"}};
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<uint8_t>(c.kind), c.index) << c.name;
        EXPECT_EQ(qev_spec::piece_kind_name(c.kind), c.name);
    }
}

}  // namespace
