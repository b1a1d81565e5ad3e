// Two-way inputs: values flow to the node only when they change, user edits
// flow back, and neither direction echoes the other.
#include "qev_pieces/inputs.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qev_pieces_test/piece_fixture.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/signal.hpp"

namespace pieces_test {
namespace {

using namespace qev_pieces;
namespace t = qev_core::tree;
namespace ev = qev_core::tree::events;
using qev_reactive::Signal;

// True means the update's type was recognised, even when the alternative inside it is one that is
// not spelled out here; in that case out keeps its old value. Slider updates are stricter, because
// std::get throws on anything but Value.
bool read_input_update(qev::AnyRef u, std::string& out) {
    if (const auto* s = u.get_if<qev_spec::SliderUpdate>()) {
        out = fmt::format("slider={}", std::get<qev_spec::slider_update::Value>(*s).value);
        return true;
    }
    if (const auto* f = u.get_if<qev_spec::TextFieldUpdate>()) {
        // The suffix makes the echo flag visible in the expected strings: typed text reads
        // text=a/echo, while text written by the program has no suffix.
        if (const auto* x = std::get_if<qev_spec::text_field_update::Text>(f))
            out = fmt::format("text={}{}", x->text, x->echo ? "/echo" : "");
        if (const auto* x = std::get_if<qev_spec::text_field_update::Placeholder>(f))
            out = "placeholder=" + x->text;
        return true;
    }
    if (const auto* a = u.get_if<qev_spec::TextAreaUpdate>()) {
        if (const auto* x = std::get_if<qev_spec::text_area_update::Text>(a))
            out = "area=" + x->text;
        if (const auto* x = std::get_if<qev_spec::text_area_update::Editable>(a))
            out = fmt::format("editable={}", x->editable);
        return true;
    }
    if (const auto* p = u.get_if<qev_spec::PickerUpdate>()) {
        if (const auto* x = std::get_if<qev_spec::picker_update::Options>(p))
            out = fmt::format("options={}", fmt::join(x->options, ","));
        if (const auto* x = std::get_if<qev_spec::picker_update::Selected>(p))
            out = fmt::format("selected={}", x->index);
        return true;
    }
    return false;
}

// The comma operator stores the copy in out first and then returns true. False leaves out
// untouched.
bool read_input_props(qev::AnyRef p, std::any& out) {
    if (const auto* x = p.get_if<qev_spec::TextAreaProps>()) return out = *x, true;
    if (const auto* x = p.get_if<qev_spec::PickerProps>()) return out = *x, true;
    return false;
}

class InputTest : public PieceTest {
  protected:
    // Without these readers the fixture could not turn input updates into strings such as
    // slider=0.8, or hand back the text area and picker props that the tests ask for.
    InputTest() {
        update_readers.push_back(&read_input_update);
        props_readers.push_back(&read_input_props);
    }
    // Whether an update since the last `settle` asked the tree for layout.
    bool layout_requested() {
        return qev_core::tree::with_tree([&](NativeTree& tr) { return tr.needs_layout(); });
    }
    // Clears what building or an earlier update left behind, so that layout_requested answers for
    // later updates alone. Call it before the flush under test, not after.
    void settle() {
        qev_core::tree::with_tree([&](NativeTree& tr) { tr.clear_needs_layout(); });
    }
};

TEST(SliderSnap, SnapsToTheStepFromTheMinimumAndClamps) {
    struct Case {
        double min, max;
        std::optional<double> step;
        double reported, written;
    };
    // The value is rounded to a whole number of steps from min and then clamped: 0.512 / 0.05 is
    // about 10.24, so 10 steps give 0.5, and 5 / 2 = 2.5 rounds up to 3 steps, giving 6. Without a
    // step, or with a step of 0, the value passes through unclamped, so 1.2 stays 1.2 although max
    // is 1.
    for (const Case c : {Case{0, 1, 0.05, 0.512, 0.5}, Case{0, 1, 0.05, 1.2, 1.0},
                         Case{0, 10, 2, 5, 6}, Case{0, 10, 2.5, 6.3, 7.5}, Case{0, 10, 2.5, 11, 10},
                         Case{0, 1, std::nullopt, 1.2, 1.2}, Case{0, 1, 0.0, 1.2, 1.2}}) {
        // Multiples of a step such as 0.05 need not be exact in binary, hence the comparison with
        // a small tolerance.
        EXPECT_DOUBLE_EQ(snap_slider_value(c.reported, c.step, c.min, c.max), c.written)
            << c.reported;
    }
}

TEST_F(InputTest, ASliderWritesSnappedValuesAndSendsOnlyNewOnes) {
    const auto volume = Signal<double>::create(0.5);
    const NodeId n = build(Slider(volume, 0, 1, 0.05));
    // 0.512 snaps back to 0.5, the value already held, so neither this event nor the equal write
    // below may produce an update.
    post(n, ev::ValueChanging{0.512});
    qev_reactive::flush_effects();
    EXPECT_EQ(volume.get_untracked(), 0.5);
    volume.set(0.5);
    qev_reactive::flush_effects();
    EXPECT_TRUE(sent.empty()) << "the shown value is not sent again";
    // 0.8 is 16 steps of 0.05 and differs from the shown 0.5, so it is written and sent. Being the
    // sole entry, it also confirms that nothing was sent before it.
    post(n, ev::ValueCommitted{0.8});
    qev_reactive::flush_effects();
    EXPECT_EQ(sent_whats(), std::vector<std::string>{"slider=0.8"});
}

TEST_F(InputTest, ATextFieldEchoesTypingAndCommitsPendingText) {
    const auto query = Signal<std::string>::create("");
    int writes = 0;
    // This effect counts writes and not changes: a set to the value already held runs it too,
    // which is how the repeated write on Enter can be seen below.
    qev_reactive::create_effect([&] {
        query.get();
        ++writes;
    });
    // The effect's own first run is not a write by the field, so counting starts again here.
    writes = 0;
    int submits = 0;
    // The field gets an owner of its own, so it can be disposed of later while the counting effect
    // stays alive to see what the disposal writes.
    const OwnerKey field_owner = qev_reactive::create_child_owner();
    const NodeId n = qev_reactive::with_owner(
        field_owner, [&] { return TextField(query).on_submit([&] { ++submits; }).build(root); });
    for (const char* text : {"a", "ab", "abc"}) {
        post(n, ev::TextChanged{text});
        // Flushing after each keystroke gives each one its own update and its own run of the
        // counter; several writes before a single flush could be seen as one.
        qev_reactive::flush_effects();
    }
    EXPECT_EQ(sent_whats(),
              (std::vector<std::string>{"text=a/echo", "text=ab/echo", "text=abc/echo"}));
    EXPECT_EQ(writes, 3);

    post(n, ev::Submitted{});
    qev_reactive::flush_effects();
    EXPECT_EQ(writes, 4) << "Enter writes the typed text once more";
    // The first Enter already committed the pending text, so this one writes nothing, yet the
    // submit handler runs both times.
    post(n, ev::Submitted{});
    qev_reactive::flush_effects();
    EXPECT_EQ(writes, 4);
    EXPECT_EQ(submits, 2);

    query.set("");
    qev_reactive::flush_effects();
    EXPECT_EQ(sent_whats().back(), "text=") << "a program write is sent with echo clear";

    post(n, ev::Focus{true});
    post(n, ev::TextChanged{"x"});
    qev_reactive::flush_effects();
    // Typing has already put x into the signal and been counted, so the one further write can come
    // only from the disposal. The flush after it lets the counter run.
    const int before = writes;
    qev_reactive::dispose_owner(field_owner);
    qev_reactive::flush_effects();
    EXPECT_EQ(writes, before + 1) << "disposal commits the pending text";
    EXPECT_EQ(query.get_untracked(), "x");
}

TEST_F(InputTest, ATextAreaWritesEveryKeystrokeAndFollowsItsFlags) {
    struct FakeField final : TextBinding {
        std::vector<std::string>* writes;
        Signal<std::string> text;
        std::string get_untracked() const override { return text.get_untracked(); }
        std::string get_tracked() const override { return text.get(); }
        void set(std::string t) const override {
            // The text is recorded before it is moved into the signal; the other way round, the
            // list could receive an emptied string. The list is held by pointer and must outlive
            // the binding.
            writes->push_back(t);
            text.set(std::move(t));
        }
    };
    std::vector<std::string> writes;
    auto field = std::make_shared<FakeField>();
    field->writes = &writes;
    field->text = Signal<std::string>::create("note");
    const auto locked = Signal<bool>::create(false);
    int submits = 0;
    // The editable closure negates a signal it reads, so changing locked runs it again. Its first
    // answer, true, causes no update during the build.
    const NodeId n = build(TextArea(field)
                               .lines(5, 3)
                               .placeholder(qev_pieces::tr("x-note"))
                               .editable_when(qev::SharedFn<bool()>([=] { return !locked.get(); }))
                               .on_submit([&] { ++submits; }));
    const auto props = props_of<qev_spec::TextAreaProps>(n);
    // The limit of 3 lies below the 5 lines asked for first, and the larger number wins.
    EXPECT_EQ(props.max_lines, 5u);
    EXPECT_EQ(props.text, "note");
    EXPECT_EQ(props.has_submit, 1);
    EXPECT_TRUE(sent.empty());

    // The keystroke is written at once, so nothing is left pending: unlike in the single-line
    // field, neither Enter nor losing focus writes the text again.
    post(n, ev::TextChanged{"note!"});
    post(n, ev::Submitted{});
    post(n, ev::Focus{false});
    qev_reactive::flush_effects();
    EXPECT_EQ(writes, std::vector<std::string>{"note!"});
    EXPECT_EQ(submits, 1);

    locked.set(true);
    qev_reactive::flush_effects();
    EXPECT_EQ(sent_whats().back(), "editable=0");

    // A limit of 0 is kept as 0 and not raised to 5 as the 3 was, because it stands for no limit.
    const NodeId unlimited =
        build(TextArea(signal_text(Signal<std::string>::create(""))).lines(5, 0));
    EXPECT_EQ(props_of<qev_spec::TextAreaProps>(unlimited).max_lines, 0u);
}

TEST_F(InputTest, AFieldPlaceholderFollowsItsSourceAndAnAreaPlaceholderIsReadOnce) {
    const auto hint = Signal<std::string>::create("Search");
    TextField field(Signal<std::string>::create(""));
    // The field and the area share one hint signal, so a single change shows the difference: the
    // field sends it on, while the area keeps what it read at build.
    field.hint = TextSource(hint);
    build(std::move(field));
    TextArea area(signal_text(Signal<std::string>::create("")));
    area.hint = TextSource(hint);
    const NodeId a = build(std::move(area));
    EXPECT_EQ(props_of<qev_spec::TextAreaProps>(a).placeholder, "Search");

    hint.set("Suche");
    qev_reactive::flush_effects();
    EXPECT_EQ(sent_whats(), std::vector<std::string>{"placeholder=Suche"});
}

TEST_F(InputTest, APickerSendsOptionsFromItsClosureAndSelectionsByStyle) {
    const auto tags = Signal<std::vector<std::string>>::create({"jazz", "news", "rock"});
    const auto chosen = Signal<int64_t>::create(0);
    // The fixed list is empty, so the options can come only from the closure, and they arrive as
    // an update during the build.
    build(Picker({}, chosen).options_fn([=] { return tags.get(); }));
    EXPECT_EQ(sent_whats(), std::vector<std::string>{"options=jazz,news,rock"});

    // The write runs the closure again, but the result is compared with the list last sent, so an
    // equal list stops here.
    tags.set({"jazz", "news", "rock"});
    qev_reactive::flush_effects();
    EXPECT_EQ(sent.size(), 1u) << "the same list sends nothing";

    const auto radio_index = Signal<int64_t>::create(0);
    const NodeId radio = build(Picker({"a", "b"}, radio_index, qev_spec::PickerStyle::Radio));
    // Building asks for layout itself; unless that is cleared first, the check on the radio
    // selection would fail for the wrong reason.
    settle();
    radio_index.set(1);
    qev_reactive::flush_effects();
    EXPECT_FALSE(layout_requested()) << "a radio selection keeps its size";
    chosen.set(2);
    qev_reactive::flush_effects();
    EXPECT_TRUE(layout_requested()) << "a drop-down selection re-measures";
    tags.set({"a", "b"});
    // The new options are sent by the flush below and not by the set above, so clearing here
    // removes just the request left by the drop-down selection.
    settle();
    qev_reactive::flush_effects();
    EXPECT_TRUE(layout_requested()) << "new options re-measure";

    post(radio, ev::Selected{-1});
    EXPECT_EQ(radio_index.get_untracked(), 1) << "a negative index is ignored";
    // Index 0 is a valid choice, so only negative ones are turned away. No flush is needed to see
    // the result, since the handler writes the signal directly.
    post(radio, ev::Selected{0});
    EXPECT_EQ(radio_index.get_untracked(), 0);
}

}  // namespace
}  // namespace pieces_test
