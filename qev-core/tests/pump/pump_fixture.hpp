// An installed tree over the fake toolkit, and handlers that record what they
// see as short lines ("A:click", "B:focus+").
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_test/fake_toolkit.hpp"

using qev_spec::PieceKind;

namespace pump_test {

using namespace qev_core;
using namespace qev_core::tree;

// Kinds without a short form of their own get "kind" and their index in the variant, so a
// Submitted event reads "kind2".
inline std::string describe(const NodeEvent& e) {
    if (auto* f = std::get_if<events::Focus>(&e)) return f->gained ? "focus+" : "focus-";
    if (std::holds_alternative<events::Clicked>(e)) return "click";
    if (auto* t = std::get_if<events::TextChanged>(&e)) return "text=" + t->text;
    if (auto* s = std::get_if<events::Selected>(&e)) return "selected=" + std::to_string(s->index);
    return "kind" + std::to_string(e.index());
}

class PumpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The installed tree owns the toolkit; this pointer only refers to it. A test that
        // installs another tree has to set it again.
        fake = &qev_test::FakeToolkit::install_tree();
        root = with_tree([](NativeTree& t) { return t.first_root(); });
    }
    void TearDown() override {
        // Core state, queue, observers and services belong to the thread and outlast the fixture,
        // so each is reset here. The tree goes first, so events queued while it is removed are
        // cleared with the rest.
        install_tree(nullptr);
        clear_events();
        set_event_observer(std::nullopt);
        pump_services() = PumpServices{};
        core_state().focused_node = NodeId{};
        core_state().redrain = false;
    }

    NodeId leaf(const std::string& name) {
        const NodeId n = mount_leaf(root, piece_kind_name(PieceKind::Label), {}, {});
        names[n.pack()] = name;
        return n;
    }
    // Appends "name:event" to `seen` for every event the node receives.
    void record(NodeId n) {
        // The name is copied now, so it has to be set before this call; a node without one records
        // an empty name.
        const std::string name = names[n.pack()];
        add_node_handler(
            n, [this, name](const NodeEvent& e) { seen.push_back(name + ":" + describe(e)); });
    }

    qev_test::FakeToolkit* fake = nullptr;
    NodeId root;
    // Keyed by the packed id, the same value that events carry as their target.
    std::map<uint64_t, std::string> names;
    // Recorded lines in delivery order; tests clear it between cases.
    std::vector<std::string> seen;
};

}  // namespace pump_test
