// A native tree over the recording fake toolkit, with shorthands for nodes.
#pragma once

#include <memory>
#include <string>

#include "qev_core/tree/native_tree.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_test/fake_toolkit.hpp"

using qev_spec::PieceKind;

namespace tree_test {

using namespace qev_core;
using namespace qev_core::tree;

// Owns the tree and its fake toolkit for one test. The order of the members matters: they are
// initialised as declared, so made must come before the two references into it, and tree before
// the root read from it.
struct TreeFixture {
    qev_test::FakeToolkit::Made made = qev_test::FakeToolkit::make_tree();
    NativeTree& tree = *made.tree;
    qev_test::FakeToolkit& fake = *made.toolkit;
    NodeId root = tree.first_root();

    // Realise::Yes gives the node a widget at once, but the node stays detached until a test
    // attaches it.
    NodeId native(std::string_view kind = piece_kind_name(PieceKind::Label)) {
        return tree.create_node(kind, {}, nullptr, {}, Realise::Yes, LayoutBoundary::No, {});
    }
    // Realise::No leaves the node without a widget, so it only groups others.
    NodeId plain() {
        return tree.create_node(qev_spec::kLayoutKind, {}, nullptr, {}, Realise::No,
                                LayoutBoundary::No, {});
    }
    NodeId native_under(NodeId parent, std::string_view kind = piece_kind_name(PieceKind::Label)) {
        NodeId n = native(kind);
        tree.attach(parent, n);
        return n;
    }
    NodeId plain_under(NodeId parent) {
        NodeId n = plain();
        tree.attach(parent, n);
        return n;
    }
    std::string widget_name(NodeId n) {
        // A plain node and a removed one both answer no view here, and both give "none".
        auto view = tree.native_view_of(n);
        return view ? fake.name(*view) : "none";
    }
};

}  // namespace tree_test
