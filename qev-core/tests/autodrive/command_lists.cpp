// Autodrive command lists: each command posts the events real input would,
// in order, and a bad id or number never stops the list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "qev/numbers.hpp"
#include "qev_core/autodrive.hpp"
#include "qev_core/frame/core_passes.hpp"
#include "qev_core/layout/stack_layout.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_test/fake_toolkit.hpp"
#include "qev_test/log_capture.hpp"

namespace {

using namespace qev_core;
using namespace qev_core::tree;
using qev_spec::PieceKind;

std::string number(double v) {
    return qev::format_number(v);
}

// Turns an event into one line that names its node, such as "x:drag1 25,7.5 by 5,-2.5". A type
// without its own branch prints its variant index, so an unexpected event still shows up in a
// failed comparison.
std::string describe(const std::string& id, const NodeEvent& e) {
    std::string text = id + ":";
    if (std::holds_alternative<events::Clicked>(e)) return text + "click";
    if (auto* t = std::get_if<events::TextChanged>(&e)) return text + "text=" + t->text;
    if (auto* s = std::get_if<events::Selected>(&e))
        return text + "select=" + std::to_string(s->index);
    if (auto* v = std::get_if<events::ValueChanging>(&e)) return text + "value=" + number(v->value);
    if (auto* o = std::get_if<events::Toggled>(&e)) return text + (o->on ? "on" : "off");
    if (auto* p = std::get_if<events::Tap>(&e))
        return text + "tap " + number(p->x) + "," + number(p->y);
    if (auto* d = std::get_if<events::Drag>(&e))
        return text + "drag" + std::to_string(static_cast<int>(d->phase)) + " " + number(d->x) +
               "," + number(d->y) + " by " + number(d->dx) + "," + number(d->dy);
    return text + "kind" + std::to_string(e.index());
}

class Autodrive : public ::testing::Test {
  protected:
    void SetUp() override {
        fake = &qev_test::FakeToolkit::install_tree(
            480, 640, std::make_shared<layout::StackLayout>(layout::StackLayout::column(0)),
            std::make_unique<frame::CorePasses>());
        root = with_tree([](NativeTree& t) { return t.first_root(); });
        // Set before the relayout below, so that the leaves get their size from it: the centre of
        // a 40 by 20 node is 20,10, the point where taps and drags start.
        fake->script.measured = {40, 20};
        for (auto [id, kind] : {std::pair{"tb-play", PieceKind::Button},
                                {"search-field", PieceKind::TextField},
                                {"slider", PieceKind::Slider},
                                {"x", PieceKind::Label}}) {
            const NodeId n = mount_leaf(root, kind, {}, {});
            set_accessibility(n, id);
            // The handler keeps its own copy of the id and a pointer to the fixture, so the tree
            // must be removed before the fixture ends.
            add_node_handler(n, [this, id = std::string(id)](const NodeEvent& e) {
                seen.push_back(describe(id, e));
            });
        }
        // Taps and drags take their position from the node's frame, so a layout has to run before
        // the first command.
        relayout_now();
    }
    void TearDown() override {
        install_tree(nullptr);
        // The event queue and the pump's services are not part of the tree, so each is reset
        // separately.
        clear_events();
        pump_services() = PumpServices{};
    }

    qev_test::FakeToolkit* fake = nullptr;
    NodeId root;
    // Events of all four nodes in the order they arrive, so the comparisons check order across
    // nodes as well.
    std::vector<std::string> seen;
};

TEST_F(Autodrive, CommandsPostWhatInputWould) {
    struct Case {
        const char* commands;
        std::vector<std::string> events;
    };
    // Text keeps its later colons, and a press ignores extra words. A select index that is
    // missing, malformed or too large becomes -1. An empty value counts as 0, but a value or
    // toggle without its argument posts nothing. Only the exact word "true" switches on. A drag
    // needs both distances: "drag:10" stays at 20,10, while "drag:5:-2.5" goes to 25,7.5. Ids are
    // not trimmed, so " x" matches no node.
    const std::vector<Case> cases{
        {"tb-play:tap;search-field:text:hello:world",
         {"tb-play:tap 20,10", "search-field:text=hello:world"}},
        {";;tb-play:press;", {"tb-play:click"}},
        {"tb-play:press:ignored", {"tb-play:click"}},
        {"x:select:-1;x:select:abc;x:select:+2;x:select:;x:select:+;x:select:99999999999999999999",
         {"x:select=-1", "x:select=-1", "x:select=2", "x:select=-1", "x:select=-1", "x:select=-1"}},
        {"slider:value:;slider:value;slider:value:0.5;slider:value:1e1",
         {"slider:value=0", "slider:value=0.5", "slider:value=10"}},
        {"x:toggle:true;x:toggle:TRUE;x:toggle:1;x:toggle", {"x:on", "x:off", "x:off"}},
        {"x:drag:10", {"x:drag0 20,10 by 0,0", "x:drag1 20,10 by 0,0", "x:drag2 20,10 by 0,0"}},
        {"x:drag:5:-2.5",
         {"x:drag0 20,10 by 0,0", "x:drag1 25,7.5 by 5,-2.5", "x:drag2 25,7.5 by 5,-2.5"}},
        {"x:frobnicate:1;x; x:press;x:text", {}},
    };
    for (const Case& c : cases) {
        seen.clear();
        // The events have been delivered by the time this returns, so seen can be compared without
        // running the pump.
        autodrive(c.commands);
        EXPECT_EQ(seen, c.events) << c.commands;
    }
}

TEST_F(Autodrive, TextReachesTheFieldBeforeTheEvent) {
    // Mounting has already filled the log, and only the calls made by the commands should count.
    fake->log().clear();
    autodrive("search-field:text:hi;x:text:label");
    // Two text commands but one property update: the field's widget gets the text before its
    // handler hears of it, while the label's widget is left alone and only its event is posted.
    EXPECT_EQ(fake->calls("apply_props").size(), 1u);  // the label keeps its text
    EXPECT_EQ(seen, (std::vector<std::string>{"search-field:text=hi", "x:text=label"}));
}

TEST_F(Autodrive, AMissingIdIsWarnedAboutAndTheListGoesOn) {
    qev_test::LogCapture capture;
    autodrive("missing:tap;tb-play:press");
    // Exactly one warning is expected, and the press after the missing id still arrives.
    EXPECT_EQ(capture.messages("qev_core"),
              (std::vector<std::string>{"qev autodrive: id missing not found"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"tb-play:click"}));
}

TEST_F(Autodrive, ShotWritesTheWindowToThePathWithItsColons) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qev-autodrive-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Everything after the first colon is the path, so the colon in the file name does not split
    // it.
    autodrive("shot:" + dir.string() + "/a:b.png");
    std::ifstream in(dir / "a:b.png", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The whole file is compared, so nothing may be added around the bytes the fake toolkit
    // supplies.
    EXPECT_EQ(bytes, "\x89PNG");
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

TEST_F(Autodrive, PieceOperationsNobodyRegisteredAnswerFalseUncalled) {
    int completions = 0;
    const qev::SharedFn<void(qev::AnyValue)> completion = [&](qev::AnyValue) { ++completions; };
    const NodeId field = find_by_id("search-field");
    // The first call names a mounted node and the second an empty id. Both answer false, and the
    // completion is not called, so a caller must not wait for it after a false result.
    EXPECT_FALSE(piece_ops::invoke_on_node(field, "qev.webview.eval", "1 + 1", completion));
    EXPECT_FALSE(piece_ops::invoke_on_node(NodeId{}, "qev.webview.eval", "", completion));
    EXPECT_EQ(completions, 0);
}

}  // namespace
