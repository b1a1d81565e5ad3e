// Two-way inputs: slider, text field, text area and picker. Each keeps its
// value outside the piece (a signal or a bound field): an effect sends the
// value to the node only when it differs from what it sent last, and a node
// handler writes back what the user does, so neither direction chases the
// other.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qev/shared_fn.hpp"
#include "qev_pieces/piece.hpp"
#include "qev_pieces/source.hpp"
#include "qev_pieces/tr.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_spec/piece_props.hpp"

namespace qev_pieces {

class Slider : public Decoratable<Slider> {
  public:
    Slider(qev_reactive::Signal<double> v, double min, double max, std::optional<double> s = {})
        : step(s), value(v), minimum(min), maximum(max) {}
    NodeId build(NodeId parent) &&;

    std::optional<double> step;
    qev_reactive::Signal<double> value;
    double minimum = 0.0;
    double maximum = 1.0;
};

// The value a slider writes for a reported value: snapped to the step from
// the minimum (halves away from zero) and clamped, when the step is positive;
// else unchanged. Requires minimum <= maximum.
double snap_slider_value(double reported, std::optional<double> step, double minimum,
                         double maximum);

class TextField : public Decoratable<TextField> {
  public:
    explicit TextField(qev_reactive::Signal<std::string> v) : value(v) {}
    // A `tr(...)` text follows the current locale; plain text stays.
    TextField placeholder(TextSource text) && {
        hint = std::move(text);
        return std::move(*this);
    }
    template <class F>
    TextField on_submit(F&& handler) && {
        submitted = qev::SharedFn<void()>(std::forward<F>(handler));
        return std::move(*this);
    }
    NodeId build(NodeId parent) &&;

    TextSource hint;
    qev_reactive::Signal<std::string> value;
    qev::SharedFn<void()> submitted;
};

// The text a text area edits: read untracked at build, read tracked by its
// binding effect, written on every keystroke. A record field implements it
// for stored notes; `signal_text` adapts a plain signal.
class TextBinding {
  public:
    virtual ~TextBinding() = default;
    virtual std::string get_untracked() const = 0;
    virtual std::string get_tracked() const = 0;
    virtual void set(std::string text) const = 0;
};
std::shared_ptr<const TextBinding> signal_text(qev_reactive::Signal<std::string> signal);

using FlagSource = std::variant<bool, qev::SharedFn<bool()>>;

class TextArea : public Decoratable<TextArea> {
  public:
    explicit TextArea(std::shared_ptr<const TextBinding> v) : value(std::move(v)) {}
    // Read once at build: a text area's placeholder does not follow the locale.
    TextArea placeholder(TextSource text) && {
        hint = std::move(text);
        return std::move(*this);
    }
    TextArea lines(uint32_t min, uint32_t max) && {
        min_lines = min;
        max_lines = max;
        return std::move(*this);
    }
    TextArea editable_when(FlagSource f) && {
        editable = std::move(f);
        return std::move(*this);
    }
    template <class F>
    TextArea on_submit(F&& handler) && {
        submitted = qev::SharedFn<void()>(std::forward<F>(handler));
        return std::move(*this);
    }
    NodeId build(NodeId parent) &&;

    TextSource hint;
    std::shared_ptr<const TextBinding> value;
    FlagSource editable = true;
    // Sent as the updates `Reserved2` and `Reserved3`.
    FlagSource reserved_2 = false;
    FlagSource reserved_3 = false;
    qev::SharedFn<void()> submitted;
    uint32_t min_lines = 0;
    uint32_t max_lines = 0;
};

class Picker : public Decoratable<Picker> {
  public:
    Picker(std::vector<std::string> o, qev_reactive::Signal<int64_t> s,
           qev_spec::PickerStyle st = qev_spec::PickerStyle::Dropdown)
        : options(std::move(o)), selected(s), style(st) {}
    template <class F>
    Picker options_fn(F&& f) && {
        options_source = qev::SharedFn<std::vector<std::string>()>(std::forward<F>(f));
        return std::move(*this);
    }
    NodeId build(NodeId parent) &&;

    std::vector<std::string> options;
    qev_reactive::Signal<int64_t> selected;
    qev::SharedFn<std::vector<std::string>()> options_source;
    qev_spec::PickerStyle style = qev_spec::PickerStyle::Dropdown;
};

}  // namespace qev_pieces
