// Leaf pieces: run validation, labels (markdown, bindings, links), buttons,
// progress, the value sources they read, and the new measuring a changed
// text or content asks for.
#include "qev_pieces/leaves.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "qev_core/frame/core_passes.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_pieces/containers.hpp"
#include "qev_pieces/inputs.hpp"
#include "qev_pieces/links.hpp"
#include "qev_pieces_test/piece_fixture.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_test/log_capture.hpp"

namespace pieces_test {
namespace {

using namespace qev_pieces;
namespace ev = qev_core::tree::events;
using qev_reactive::Signal;

// The range is counted in bytes and excludes its end, so run(0, 3) covers bytes 0, 1 and 2.
// Styling fields keep their defaults.
TextRun run(std::size_t start, std::size_t end) {
    TextRun r;
    r.start = start;
    r.end = end;
    return r;
}

TEST(TextRunValidation, FirstProblemIsReportedWithItsExactText) {
    struct Case {
        std::string text;
        std::vector<TextRun> runs;
        std::optional<std::string> problem;
    };
    // Offsets are bytes: é takes two in UTF-8, so a run starting at 1 cuts it in half while 0..2
    // covers it whole. Runs may touch, as 0..3 and 3..5 do, because the end is excluded, but 2..5
    // after 0..3 overlaps.
    const std::vector<Case> cases = {
        {"abcdef",
         {run(0, 3), run(2, 5)},
         "run 1 starts at 2 but the previous run ends at 3 — runs must be ascending and "
         "non-overlapping"},
        {"abcdef", {run(4, 9)}, "run 0 ends at 9 but the text is 6 bytes"},
        {"abcdef", {run(5, 2)}, "run 0 has an inverted range 5..2"},
        {"é", {run(1, 2)}, "run 0 range 1..2 splits a multi-byte character"},
        {"é", {run(0, 2)}, std::nullopt},
        {"abcdef", {}, std::nullopt},
        {"abcdef", {run(0, 3), run(3, 5)}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(validate_text_runs(c.text, c.runs), c.problem) << c.text;
}

TEST(UnitSource, ClampsToTheUnitIntervalAndKeepsNaN) {
    EXPECT_EQ(get_unit(NumberSource(-0.5)), 0.0);
    EXPECT_EQ(get_unit(NumberSource(1.5)), 1.0);
    EXPECT_EQ(get_unit(NumberSource(0.25)), 0.25);
    // NaN is unequal to itself, so the check needs isnan and could not use EXPECT_EQ.
    EXPECT_TRUE(std::isnan(get_unit(NumberSource(std::nan("")))));
}

using LeafTest = PieceTest;

TEST_F(LeafTest, InvalidRunsAreDroppedWithOneWarningAndTheTextStaysUnstyled) {
    // The capture has to exist before the build, which is when the runs are checked and the
    // warning is logged.
    qev_test::LogCapture log;
    const NodeId n = build(Label("abcdef").with_runs({run(0, 3), run(2, 5)}));
    EXPECT_EQ(log.messages("qev_pieces::leaves"),
              std::vector<std::string>{
                  "label runs ignored — run 1 starts at 2 but the previous run ends at 3 — runs "
                  "must be ascending and non-overlapping; the text renders unstyled"});
    const auto props = props_of<qev_spec::LabelProps>(n);
    EXPECT_EQ(props.text, "abcdef");
    // One bad run drops the whole list, including the first run, which was valid by itself.
    EXPECT_TRUE(props.runs.empty());
}

TEST_F(LeafTest, AMarkdownLabelMountsPlainTextAndReparsesEachNewText) {
    const auto text = Signal<std::string>::create("**a** b");
    const NodeId n = build(Label(text).as_markdown());
    const auto props = props_of<qev_spec::LabelProps>(n);
    // The markers are removed before the label is mounted, and the run counts bytes of the
    // remaining text: the bold a is [0,1) of "a b". As the props already hold both, nothing has to
    // be sent.
    EXPECT_EQ(props.text, "a b");
    EXPECT_EQ(runs_picture(props.runs), "[0,1)b");
    EXPECT_TRUE(sent.empty());

    text.set("x *y*");
    qev_reactive::flush_effects();
    // Text and runs travel in one update, because the offsets fit only the text they were parsed
    // with: in "x y" the y is byte 2, hence [2,3).
    EXPECT_EQ(sent_whats(), std::vector<std::string>{"runs=x y|[2,3)i"});
}

TEST_F(LeafTest, AReactiveTextSendsOnlyRealChanges) {
    const auto tick = Signal<int>::create(0);
    const auto word = Signal<std::string>::create("one");
    build(Label(TextSource([=] {
        // Read only to subscribe, so that a new tick runs the closure again while the word stays
        // the same.
        tick.get();
        return word.get();
    })));
    tick.set(1);
    qev_reactive::flush_effects();
    EXPECT_TRUE(sent.empty()) << "the same text again sends nothing";

    word.set("two");
    // This flush is needed: without it the effect would see just the final "one", equal to what is
    // shown, and send nothing. With it, the return to the first text counts as a change from
    // "two".
    qev_reactive::flush_effects();
    word.set("one");
    qev_reactive::flush_effects();
    EXPECT_EQ(sent_whats(), (std::vector<std::string>{"text=two", "text=one"}));
}

// Leaves in a tree that runs the real measure and place passes.
class MeasuredLeafTest : public PieceTest {
  protected:
    // The base fixture takes ownership of the passes. They are what lets a tree flush measure and
    // place the nodes and clear their layout flags.
    MeasuredLeafTest() : PieceTest(std::make_unique<qev_core::frame::CorePasses>()) {}
};

TEST_F(MeasuredLeafTest, ANewTextOrContentIsMeasuredAgainUpToTheEnclosingNodes) {
    struct Case {
        const char* name;
        std::function<Piece(const Signal<std::string>&)> piece;
        // The default initializer gives each case its own signal, so changing one text does not
        // mark the leaves of the other cases.
        Signal<std::string> text = Signal<std::string>::create("short");
    };
    const auto icon_of = [](const Signal<std::string>& s) {
        return qev::SharedFn<qev_spec::ButtonIcon()>(
            [s] { return qev_spec::ButtonIcon(s.get() + ".svg"); });
    };
    std::vector<Case> cases = {
        {"label", [](const auto& s) { return Label(s).padding(4); }},
        {"markdown label", [](const auto& s) { return Label(s).as_markdown().padding(4); }},
        {"button label", [](const auto& s) { return Button(s).padding(4); }},
        {"button content",
         [&](const auto& s) { return Button(s).with_icon(icon_of(s)).padding(4); }},
        {"text field hint",
         [](const auto& s) {
             // The field's own text stays empty and untouched; only the hint is tied to the case's
             // signal, so the new measuring must come from the placeholder.
             TextField field(Signal<std::string>::create(""));
             field.hint = TextSource(s);
             return std::move(field).padding(4);
         }},
    };
    // All in one column under the root, which lays out its first child only.
    Children pieces;
    for (const Case& c : cases) pieces.push_back(c.piece(c.text));
    // The column keeps its children in the order of the cases, so index i finds the padding node
    // of case i, and the count is asserted before indexing starts.
    const std::vector<NodeId> padded =
        children_of(build(Container(0.0, Alignment::Start, std::move(pieces))));
    ASSERT_EQ(padded.size(), cases.size());
    const auto needs_layout = [](NodeId node) {
        return qev_core::tree::with_tree(
            [&](NativeTree& t) { return t.lookup(node)->needs_layout; });
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const NodeId leaf = children_of(padded[i]).front();
        // Runs the layout passes, which clears the flags left by the build or by the previous
        // case. If the leaf were still marked here, the expectations below would prove nothing,
        // hence the assert.
        qev_core::tree::with_tree([](NativeTree& t) { t.flush(); });
        ASSERT_FALSE(needs_layout(leaf)) << c.name;

        c.text.set("a much longer text that takes more room");
        // Only the effects are flushed, not the tree, so the flags are still set when they are
        // read.
        qev_reactive::flush_effects();
        EXPECT_TRUE(needs_layout(leaf)) << c.name;
        EXPECT_TRUE(needs_layout(padded[i]))
            << c.name << ": the padding around it follows its size";
        EXPECT_TRUE(qev_core::tree::with_tree([](NativeTree& t) { return t.needs_layout(); }))
            << c.name;
    }
}

TEST_F(LeafTest, AComputedLabelColourIsAppliedAtBuildAndOnChange) {
    const auto red = Signal<double>::create(1.0);
    const NodeId n = build(Label("x").colour_of(ColourSource([=] {
        return Rgba{red.get(), 0, 0, 1};
    })));
    EXPECT_EQ(props_of<qev_spec::LabelProps>(n).colour, (Rgba{1, 0, 0, 1}));
    red.set(0.5);
    qev_reactive::flush_effects();
    // The colour is sent once during the build and once for the change, so the list has two
    // entries although the props already show the first colour.
    EXPECT_EQ(sent_whats(), (std::vector<std::string>{"colour=1,0,0,1", "colour=0.5,0,0,1"}));
}

TEST_F(LeafTest, LinkTargetsRouteOpenHttpAndRefuseOtherSchemesOncePerScheme) {
    std::vector<std::string> routes;
    // The navigator is set globally and refers to a local list, so it has to be cleared before the
    // test ends.
    set_route_navigator([&](const std::string& r) {
        routes.push_back(r);
        return true;
    });
    qev_test::LogCapture log;
    const NodeId label = build(Label("[a](#browse) [b](https://x.test/)").as_markdown());
    // Of these eight targets, two go to the navigator with the leading # removed and two are
    // opened, the scheme being matched without regard to case. The other four are refused, but the
    // two javascript ones share a warning, which leaves three.
    for (const char* target : {"#browse", "", "https://x.test/", "HTTP://y.test", "javascript:x()",
                               "javascript:y()", "file:///etc/passwd", "#"}) {
        post(label, ev::LinkActivated{target});
    }
    EXPECT_EQ(routes, (std::vector<std::string>{"browse", ""}));
    EXPECT_EQ(fake.calls("open_uri"),
              (std::vector<std::string>{"open_uri(https://x.test/)", "open_uri(HTTP://y.test)"}));
    EXPECT_EQ(log.messages("qev_pieces::leaves").size(), 3u) << "(none), javascript and file";

    // A tap on a link piece takes the same path as an activated link in a label, so #library
    // arrives as library.
    const NodeId link = build(Link(Label("go"), "#library"));
    post(link, ev::Tap{1, 1});
    EXPECT_EQ(routes.back(), "library");
    set_route_navigator({});

    // Without a navigator of its own, a route goes to the router.
    qev_core::nav::Navigator section;
    section.open = [&](const std::string& segment) {
        routes.push_back("router:" + segment);
        return true;
    };
    qev_core::nav::register_navigator(section);
    post(link, ev::Tap{1, 1});
    EXPECT_EQ(routes.back(), "router:library");
    // The registered navigator also refers to the local list, so the router is reset before that
    // list goes away.
    qev_core::nav::reset();
}

TEST_F(LeafTest, ALabelLinkHandlerTakesTheTargetInsteadOfFollowingIt) {
    std::vector<std::string> seen;
    const NodeId n = build(Label("plain").on_link_activated(
        [&](const std::string& target) { seen.push_back(target); }));
    post(n, ev::LinkActivated{"https://x.test"});
    EXPECT_EQ(seen, std::vector<std::string>{"https://x.test"});
    // An https target would otherwise be opened, so the empty list shows that the handler replaces
    // the default and does not run beside it.
    EXPECT_TRUE(fake.calls("open_uri").empty());
}

TEST_F(LeafTest, TheSecondPressHandlerReplacesAndReleasesTheFirst) {
    auto first = std::make_shared<int>(0);
    auto second = std::make_shared<int>(0);
    Button b = Button("go").on_press([first] { ++*first; });
    // One reference is the local pointer and the other is the copy held by the handler inside the
    // button.
    EXPECT_EQ(first.use_count(), 2);
    b = std::move(b).on_press([second] { ++*second; });
    // The count is checked before the build, so the old closure must be destroyed on replacement
    // and not merely left unused until the button goes away.
    EXPECT_EQ(first.use_count(), 1) << "released at once";
    const NodeId n = build(std::move(b));
    post(n, ev::Clicked{});
    EXPECT_EQ(*first, 0);
    EXPECT_EQ(*second, 1);
}

TEST_F(LeafTest, TheEnabledStateAtClickTimeDecidesWhetherThePressRuns) {
    int presses = 0;
    // The press handler is still attached; the disabled state is what holds it back when a click
    // arrives.
    const NodeId fixed = build(Button("a").on_press([&] { ++presses; }).disabled());
    post(fixed, ev::Clicked{});
    EXPECT_EQ(presses, 0);

    bool allowed = false;  // plain state: the shown value does not follow it
    const NodeId computed =
        build(Button("b").on_press([&] { ++presses; }).enabled_when([&] { return allowed; }));
    EXPECT_FALSE(props_of<qev_spec::ButtonProps>(computed).enabled);
    allowed = true;
    // The closure reads no signal, so nothing has updated the node since the build. The press runs
    // because the closure is asked again at the click.
    post(computed, ev::Clicked{});
    EXPECT_EQ(presses, 1);
}

TEST_F(LeafTest, HandlersOfADisposedOwnerDoNothing) {
    int presses = 0;
    const NodeId n = build(Button("a").on_press([&] { ++presses; }));
    // The node can still be posted to after this, but its handler went with the page that owned
    // it.
    qev_reactive::dispose_owner(page);
    post(n, ev::Clicked{});
    EXPECT_EQ(presses, 0);
}

TEST_F(LeafTest, AButtonsLookReachesItsStyleAndATintWins) {
    const Rgba orange{1, 0.5, 0, 1};
    struct Case {
        const char* name;
        NodeId node;
        qev_spec::ButtonStyle style;
    };
    // An accent look alone carries no colour. Adding a tint changes the style number from 2 to 3
    // and brings the colour along, while a plain look equals the default.
    const Case cases[] = {
        {"default", build(Button("a")), {0, {}}},
        {"plain", build(Button("a").look(ButtonLook::Plain)), {0, {}}},
        {"accent", build(Button("a").look(ButtonLook::Accent)), {2, {}}},
        {"accent, tinted", build(Button("a").look(ButtonLook::Accent).tinted(orange)), {3, orange}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(props_of<qev_spec::ButtonProps>(c.node).style, c.style) << c.name;
}

TEST_F(LeafTest, AnIconButtonSendsItsWholeContentOnBuildAndOnChange) {
    const auto name = Signal<std::string>::create("play");
    build(Button("Play").with_icon(
        qev::SharedFn<qev_spec::ButtonIcon()>([=] { return qev_spec::ButtonIcon(name.get()); })));
    name.set("pause");
    qev_reactive::flush_effects();
    // Only the icon changes, but the label is sent with it each time, and the first content is
    // sent during the build.
    EXPECT_EQ(sent_whats(), (std::vector<std::string>{"content=Play|play", "content=Play|pause"}));
}

TEST_F(LeafTest, ProgressClampsAndOnlySendsChangedFractions) {
    EXPECT_EQ(props_of<std::optional<double>>(build(Progress(1.7))), 1.0);
    const NodeId spinner = build(Progress());
    // No value at all is kept apart from 0: it mounts as an empty optional, and the node does not
    // expand in width.
    EXPECT_EQ(props_of<std::optional<double>>(spinner), std::nullopt);
    EXPECT_EQ(qev_core::tree::with_tree(
                  [&](NativeTree& t) { return t.lookup(spinner)->layout_attributes.expand_width; }),
              0);

    const auto v = Signal<double>::create(0.5);
    build(Progress(NumberSource(v)));
    v.set(1.5);
    qev_reactive::flush_effects();
    // Both 1.5 and 2.0 clamp to 1. The comparison is made after clamping, so the second write
    // sends nothing.
    v.set(2.0);
    qev_reactive::flush_effects();
    EXPECT_EQ(sent_whats(), std::vector<std::string>{"progress=1"});
}

}  // namespace
}  // namespace pieces_test
