// A native tree on the recording fake toolkit with the core passes
// installed, and small layouts whose answers and calls tests control.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "qev_core/frame/core_passes.hpp"
#include "qev_core/layout/single_child_layouts.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_test/fake_toolkit.hpp"

using qev_spec::PieceKind;

namespace frame_test {

using namespace qev_core;
using qev_core::frame::CorePasses;
using qev_core::tree::LayoutBoundary;
using qev_core::tree::NativeTree;
using qev_core::tree::Realise;

// Measures a fixed size, counts its measure calls, places nothing.
class SizedLayout final : public Layout {
  public:
    explicit SizedLayout(Size size) : size(size) {}
    // Answers the same size whatever is proposed. Each call is counted and its proposal kept, so a
    // test can tell a cached measurement from a repeated one and see what the parent offered.
    Size measure(LayoutChildren&, std::span<const NodeId>, ProposedSize p) const override {
        ++measures;
        proposals.push_back(p);
        return size;
    }
    void place(LayoutChildren&, std::span<const NodeId>, Rect) const override {}

    Size size;
    // These records are mutable because measure() is const.
    mutable int measures = 0;
    mutable std::vector<ProposedSize> proposals;
};

// Measures a fixed size and places its first child at a frame that the test
// may change between flushes.
class PlaceAtLayout final : public Layout {
  public:
    PlaceAtLayout(Size size, Rect frame, bool mirrored = true)
        : size(size), frame(frame), mirrored(mirrored) {}
    // Proposes the size of the frame to each child and ignores the answers. The node's own size
    // stays fixed, so a change in a child cannot alter it.
    Size measure(LayoutChildren& c, std::span<const NodeId> ids, ProposedSize) const override {
        for (NodeId id : ids) c.measure_child(id, ProposedSize{frame.width, frame.height});
        return size;
    }
    void place(LayoutChildren& c, std::span<const NodeId> ids, Rect) const override {
        // A node without children has nothing to place, and front() on an empty span is undefined.
        if (ids.empty()) return;
        // The flag picks the placing call, so a test can compare both for the same frame when the
        // direction is right to left.
        if (mirrored) {
            c.place_child(ids.front(), frame);
        } else {
            c.place_child_unmirrored(ids.front(), frame);
        }
    }

    Size size;
    mutable Rect frame;
    bool mirrored;
};

// One call of the post_event hook, stored in the order of arrival.
struct Posted {
    NodeId node;
    tree::NodeEvent event;
};

class TreeFixture : public ::testing::Test {
  protected:
    // Builds the hooks first, then the passes that take them, then the tree that takes the passes.
    // The hooks capture this, so they are usable only while the fixture lives.
    explicit TreeFixture(double width = 480, double height = 640) {
        CorePasses::Hooks hooks;
        // Reads the field at each call, so a test can switch direction between flushes without
        // rebuilding the tree.
        hooks.right_to_left = [this] { return rtl; };
        hooks.post_event = [this](NodeId n, tree::NodeEvent e) {
            posted.push_back(Posted{n, std::move(e)});
        };
        auto owned = std::make_unique<CorePasses>(std::move(hooks));
        // The plain pointer must be taken before ownership moves on below, since the unique_ptr is
        // empty afterwards.
        passes = owned.get();
        auto made = qev_test::FakeToolkit::make_tree(
            width, height, std::make_shared<layout::PassThroughLayout>(), std::move(owned));
        tree = std::move(made.tree);
        fake = made.toolkit;
        root = tree->first_root();
    }

    // Creates the node and attaches it at once, so the returned id is already part of the tree. By
    // default it has a widget and is no layout boundary.
    NodeId add(NodeId parent, std::string_view kind, LayoutHandle layout,
               Realise realise = Realise::Yes, LayoutBoundary boundary = LayoutBoundary::No,
               LayoutAttributes attributes = {}) {
        const NodeId id = tree->create_node(kind, qev::AnyRef{}, std::move(layout), attributes,
                                            realise, boundary, tree::OwnerKey{});
        tree->attach(parent, id);
        return id;
    }
    // A native leaf that measures a fixed size.
    NodeId leaf(NodeId parent, Size size, std::shared_ptr<SizedLayout>* out = nullptr) {
        auto layout = std::make_shared<SizedLayout>(size);
        // The test and the node share one layout object, so the counters read through out are
        // those of the node itself.
        if (out) *out = layout;
        return add(parent, piece_kind_name(PieceKind::Label), layout);
    }
    std::vector<std::string> moves() const { return fake->calls("move_child"); }

    bool rtl = false;
    std::vector<Posted> posted;
    CorePasses* passes = nullptr;
    // Declared after rtl and posted, which the hooks use: members are destroyed in reverse order,
    // so the tree goes before them.
    std::unique_ptr<NativeTree> tree;
    qev_test::FakeToolkit* fake = nullptr;
    NodeId root;
};

}  // namespace frame_test
