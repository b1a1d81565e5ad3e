// The piece library's recording tree with the core's layout passes, for the
// application's pages: what they mount, send and lay out, and the events
// posted to them.
#pragma once

#include <memory>
#include <utility>

#include "qev_core/frame/core_passes.hpp"
#include "qev_pieces_test/piece_fixture.hpp"

namespace lirra_test {

struct PieceTree : pieces_test::PieceTest {
    PieceTree() : PieceTest(std::make_unique<qev_core::frame::CorePasses>()) {}
    // The same tree over other passes (a toolkit that answers otherwise).
    explicit PieceTree(std::unique_ptr<qev_core::frame::CorePasses> passes)
        : PieceTest(std::move(passes)) {}
    void TestBody() override {}
    using PieceTest::build;
    using PieceTest::built;
    using PieceTest::children_of;
    using PieceTest::fake;
    using PieceTest::kind_of;
    using PieceTest::page;
    using PieceTest::post;
    using PieceTest::props_of;
    using PieceTest::props_readers;
    using PieceTest::root;
    using PieceTest::sent;
    using PieceTest::update_readers;
};

}  // namespace lirra_test
