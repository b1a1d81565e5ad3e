// Slider, text field, text area and picker builds.
#include "qev_pieces/inputs.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/node_handlers.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/observer.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_reactive/watch.hpp"
#include "sources/bind.hpp"

namespace qev_pieces {

namespace tree = qev_core::tree;
namespace ev = qev_core::tree::events;

namespace {

using TextCell = std::shared_ptr<std::optional<std::string>>;

// Shared by the slider, the text field and the text area; the picker mounts with empty attributes
// instead.
const qev_core::LayoutAttributes kStretch = qev_core::LayoutAttributes{}.with_expand_width();

// Reads a flag once for the mount. The closure runs untracked, so that whatever is building the
// piece does not subscribe to the signals it reads; later changes arrive through a watch of its
// own.
bool read_flag(const FlagSource& flag) {
    if (const auto* f = std::get_if<qev::SharedFn<bool()>>(&flag)) {
        return qev_reactive::untracked([&] { return (*f)(); });
    }
    return std::get<bool>(flag);
}

// Lets a plain string signal serve as a TextBinding. TextArea::build uses the untracked read for
// the mount, the tracked read inside its watch and set for typed text, so a binding must keep
// those two reads distinct.
class SignalText final : public TextBinding {
  public:
    explicit SignalText(qev_reactive::Signal<std::string> s) : signal_(s) {}
    std::string get_untracked() const override { return signal_.get_untracked(); }
    std::string get_tracked() const override { return signal_.get(); }
    void set(std::string text) const override { signal_.set(std::move(text)); }

  private:
    qev_reactive::Signal<std::string> signal_;
};

}  // namespace

std::shared_ptr<const TextBinding> signal_text(qev_reactive::Signal<std::string> signal) {
    return std::make_shared<SignalText>(signal);
}

// Rounds to the nearest step counted from the minimum, then clamps, because rounding can leave the
// range. With minimum 0, maximum 10 and step 4, 5 becomes 4, while 10 rounds up to 12 and is
// clamped back to 10. Without a positive step the value is returned as it came, not clamped; the
// negated comparison also sends a NaN step down that path.
double snap_slider_value(double v, std::optional<double> step, double minimum, double maximum) {
    if (!step || !(*step > 0.0)) return v;
    v = std::round((v - minimum) / *step) * *step + minimum;
    return std::min(std::max(v, minimum), maximum);
}

NodeId Slider::build(NodeId parent) && {
    // Read untracked, then used both as the mounted value and as the watch's starting value, so
    // the two agree and the first run has no difference to report.
    const double first = value.get_untracked();
    const NodeId node =
        tree::mount_leaf(parent, qev_spec::PieceKind::Slider,
                         qev::AnyValue::of(qev_spec::SliderProps{
                             .step = step, .value = first, .minimum = minimum, .maximum = maximum}),
                         kStretch);
    // The closures below outlive this consumed piece, so they capture copies of the signal and the
    // limits rather than the piece itself.
    const qev_reactive::Signal<double> signal = value;
    qev_reactive::watch_changes(
        [signal] { return signal.get(); }, first,
        [node](const double& v) {
            tree::set_native_prop(node, qev_spec::SliderUpdate(qev_spec::slider_update::Value{v}));
        },
        qev_reactive::binding_priority);
    // Values reported during a drag and on release take the same path: snapped, then written to
    // the signal. The watch above carries the snapped value back to the native slider.
    tree::on_node_event(node, [signal, step = step, minimum = minimum,
                               maximum = maximum](const tree::NodeEvent& e) {
        std::optional<double> reported;
        if (const auto* c = std::get_if<ev::ValueChanging>(&e)) reported = c->value;
        if (const auto* c = std::get_if<ev::ValueCommitted>(&e)) reported = c->value;
        if (reported) signal.set(snap_slider_value(*reported, step, minimum, maximum));
    });
    return node;
}

// The signal and the native field feed each other: typing writes the signal, and the watch on the
// signal writes the field. Two shared slots keep this in order, one to recognise the field's own
// text coming back and one to hold text that has not been committed yet.
NodeId TextField::build(NodeId parent) && {
    const std::string first = value.get_untracked();
    const NodeId node = tree::mount_leaf(
        parent, qev_spec::PieceKind::TextField,
        qev::AnyValue::of(qev_spec::TextFieldProps{.text = first, .placeholder = hint.get()}),
        kStretch);
    // Holds the last text the user typed until the watch takes it; pending below holds the same
    // text until a commit takes it. They are separate because the two are emptied at different
    // moments.
    auto typed = std::make_shared<std::optional<std::string>>();
    auto pending = std::make_shared<std::optional<std::string>>();
    const qev_reactive::Signal<std::string> signal = value;
    qev_reactive::watch_changes(
        [signal] { return signal.get(); }, first,
        [node, typed](const std::string& text) {
            // Taking the slot empties it, so one typed text can mark at most one update as an
            // echo. Typing "ab" makes the watch send "ab" with echo true; if the program then
            // writes "abc", the slot is empty and echo is false.
            const std::optional<std::string> last_typed = std::exchange(*typed, std::nullopt);
            const bool echo = last_typed && *last_typed == text;
            tree::set_native_prop(
                node, qev_spec::TextFieldUpdate(qev_spec::text_field_update::Text{text, echo}));
        },
        qev_reactive::binding_priority);
    // Commits the pending text: written again even when unchanged, so the
    // signal's readers run once more.
    auto commit = [signal, pending] {
        // The exchange clears the slot before the write, so a submit followed by a loss of focus
        // commits once, and a commit with nothing typed since the last one does nothing.
        if (std::optional<std::string> text = std::exchange(*pending, std::nullopt)) {
            signal.set(std::move(*text));
        }
    };
    // Text still pending when the owner is cleaned up is committed then, since no submit or focus
    // event may follow.
    qev_reactive::on_cleanup(commit);
    tree::on_node_event(
        node, [signal, typed, pending, commit, submitted = submitted](const tree::NodeEvent& e) {
            if (const auto* t = std::get_if<ev::TextChanged>(&e)) {
                *typed = t->text;
                *pending = t->text;
                // Both slots are filled before this write, because the watch it triggers compares
                // the new text with typed.
                signal.set(t->text);
            } else if (std::holds_alternative<ev::Submitted>(e)) {
                // The commit comes before the callback, so the callback finds the signal written
                // and nothing pending.
                commit();
                if (submitted) submitted();
            } else if (const auto* f = std::get_if<ev::Focus>(&e)) {
                // Gaining focus has nothing to commit; only losing it ends an edit.
                if (!f->gained) commit();
            }
        });
    // The field is at least as wide as its hint, so a new hint is measured again.
    detail::bind_text(
        hint, node,
        [](NodeId n, const std::string& t) {
            detail::send_resizing(
                n, qev_spec::TextFieldUpdate(qev_spec::text_field_update::Placeholder{t}));
        },
        qev_reactive::CallSite::current());
    return node;
}

// Mounts from values read once, then adds a watch for each flag given as a closure, a watch on the
// text binding and the handler that writes typed text back.
NodeId TextArea::build(NodeId parent) && {
    qev_spec::TextAreaProps props;
    props.text = value->get_untracked();
    props.placeholder = hint.get();
    // The hint is read for the mount alone, so its source is released here.
    hint = TextSource();
    props.min_lines = min_lines;
    // A maximum below the minimum is raised to it, so 3 and 2 become 3 and 3. A maximum of 0 is
    // exempt from this and is passed on as 0.
    props.max_lines = (max_lines != 0 && max_lines < min_lines) ? min_lines : max_lines;
    props.editable = read_flag(editable) ? 1 : 0;
    props.reserved_2 = read_flag(reserved_2) ? 1 : 0;
    props.reserved_3 = read_flag(reserved_3) ? 1 : 0;
    props.has_submit = submitted ? 1 : 0;
    // The text and the flags are copied out before props is moved into the mount; they are the
    // starting values of the watches below.
    const std::string first = props.text;
    const bool flags[3] = {props.editable != 0, props.reserved_2 != 0, props.reserved_3 != 0};
    const NodeId node = tree::mount_leaf(parent, qev_spec::PieceKind::TextArea,
                                         qev::AnyValue::of(std::move(props)), kStretch);

    // Same order as flags above and as the kind tests below; the three must change together. The
    // pointers refer to this piece and are used only within the loop, while each watch keeps its
    // own copy of the closure.
    const FlagSource* sources[3] = {&editable, &reserved_2, &reserved_3};
    for (int kind = 0; kind < 3; ++kind) {
        const auto* f = std::get_if<qev::SharedFn<bool()>>(sources[kind]);
        // A flag given as a plain bool cannot change, so it needs no watch.
        if (f == nullptr) continue;
        qev_reactive::watch_changes(
            [f = *f] { return f(); }, flags[kind],
            [node, kind](const bool& on) {
                const uint8_t byte = on ? 1 : 0;
                // Editable takes the flag as a byte, while the other two updates take it as a bool
                // wrapped in an AnyValue.
                qev_spec::TextAreaUpdate update =
                    kind == 0 ? qev_spec::TextAreaUpdate(qev_spec::text_area_update::Editable{byte})
                    : kind == 1 ? qev_spec::TextAreaUpdate(
                                      qev_spec::text_area_update::Reserved2{qev::AnyValue::of(on)})
                                : qev_spec::TextAreaUpdate(
                                      qev_spec::text_area_update::Reserved3{qev::AnyValue::of(on)});
                tree::set_native_prop(node, std::move(update));
            },
            qev_reactive::binding_priority);
    }

    auto typed = std::make_shared<std::optional<std::string>>();
    // The shared pointer is copied into the closures, which keeps the binding alive after this
    // piece is gone.
    const std::shared_ptr<const TextBinding> binding = value;
    qev_reactive::watch_changes(
        [binding] { return binding->get_tracked(); }, first,
        [node, typed](const std::string& text) {
            // The text area's update carries no echo flag; what the user typed
            // is still taken so that a later program write is told apart.
            typed->reset();
            detail::send_resizing(node,
                                  qev_spec::TextAreaUpdate(qev_spec::text_area_update::Text{text}));
        },
        qev_reactive::binding_priority);
    tree::on_node_event(node, [binding, typed, submitted = submitted](const tree::NodeEvent& e) {
        if (const auto* t = std::get_if<ev::TextChanged>(&e)) {
            *typed = t->text;
            // Typed text goes to the binding at once. Unlike the text field, nothing is held back
            // for a commit, so a submit only calls the callback.
            binding->set(t->text);
        } else if (std::holds_alternative<ev::Submitted>(e)) {
            if (submitted) submitted();
        }
    });
    return node;
}

NodeId Picker::build(NodeId parent) && {
    const int64_t first = selected.get_untracked();
    const NodeId node =
        tree::mount_leaf(parent, qev_spec::PieceKind::Picker,
                         qev::AnyValue::of(qev_spec::PickerProps{options, first, style}), {});
    if (options_source) {
        // The options were copied into the props at the mount, so the member can be moved here as
        // the watch's starting list.
        qev_reactive::watch_changes(
            [f = options_source] { return f(); }, std::move(options),
            [node](const std::vector<std::string>& list) {
                detail::send_resizing(
                    node, qev_spec::PickerUpdate(qev_spec::picker_update::Options{list}));
            },
            qev_reactive::binding_priority);
    }
    const qev_reactive::Signal<int64_t> signal = selected;
    // A dropdown is laid out again when its selection changes; the other styles keep their layout.
    const tree::Relayout relayout =
        style == qev_spec::PickerStyle::Dropdown ? tree::Relayout::Yes : tree::Relayout::No;
    qev_reactive::watch_changes(
        [signal] { return signal.get(); }, first,
        [node, relayout](const int64_t& index) {
            tree::set_native_prop(
                node,
                qev::AnyValue::of(qev_spec::PickerUpdate(qev_spec::picker_update::Selected{index})),
                relayout);
        },
        qev_reactive::binding_priority);
    tree::on_node_event(node, [signal](const tree::NodeEvent& e) {
        if (const auto* s = std::get_if<ev::Selected>(&e)) {
            // A negative index is dropped, so the signal keeps its last selection.
            if (s->index >= 0) signal.set(s->index);
        }
    });
    return node;
}

}  // namespace qev_pieces
