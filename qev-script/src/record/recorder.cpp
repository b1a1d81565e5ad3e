// The action recorder: the observers, the coalescing rules and the printed
// lines.
#include "qev_script/recorder.hpp"

#include <charconv>
#include <cstdio>
#include <utility>

#include "qev/numbers.hpp"
#include "qev/panic.hpp"
#include "qev/quoted.hpp"
#include "qev/utf8.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_script/recording_file.hpp"

namespace qev_script::record {
namespace {

namespace events = qev_core::tree::events;
using qev_core::NodeId;

bool is_tap(const Step& s) {
    return std::holds_alternative<Step::Tap>(s.operation);
}
bool is_select(const Step& s) {
    return std::holds_alternative<Step::Select>(s.operation);
}
bool is_navigate(const Step& s) {
    return std::holds_alternative<Step::Navigate>(s.operation);
}

// Two steps that the later one replaces.
bool coalesces(const Step& last, const Step& next) {
    // Any two navigations in a row merge, whatever their routes, whereas selects and inputs merge
    // only for the same id. Typing "h", "he", "hel" into one field thus leaves a single input step
    // with "hel". Taps never merge, since each one counts.
    if (is_navigate(last) && is_navigate(next)) return true;
    if (const auto* a = std::get_if<Step::Select>(&last.operation)) {
        if (const auto* b = std::get_if<Step::Select>(&next.operation)) return a->id == b->id;
    }
    if (const auto* a = std::get_if<Step::Input>(&last.operation)) {
        if (const auto* b = std::get_if<Step::Input>(&next.operation)) return a->id == b->id;
    }
    return false;
}

void check_alignment(const Recorder& r) {
    // Steps and labels are parallel lists: label i belongs to step i. A shorter label list would
    // make the write in replace_last go past its end.
    if (r.labels.size() < r.steps.size()) qev::panic("labels align with steps");
}

void replace_last(Recorder& r, Step step, std::optional<std::string> label) {
    check_alignment(r);
    // Needs at least one step; both callers make sure of that first.
    r.steps.back() = std::move(step);
    r.labels[r.steps.size() - 1] = std::move(label);
}

// Shortest decimal that reads back to the value, never with an exponent.
std::string plain_number(double value) {
    // The longest fixed form of a double, a tiny value with its leading zeros, takes fewer than
    // 400 characters, so the buffer holds any of them. As an example, 1e21 comes out as 1 followed
    // by 21 zeros.
    char buffer[512];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc{}) return qev::format_number(value);
    return std::string(buffer, result.ptr);
}

}  // namespace

// Each thread has a recorder of its own, so start, enable_action_log and the observers share state
// only when they run on the same thread.
Recorder& recorder() {
    // Lives until the process ends: observers may run during teardown.
    thread_local Recorder& instance = *new Recorder();
    return instance;
}

void install_observers() {
    Recorder& r = recorder();
    // Both start and enable_action_log come here. Without removing the earlier observer, using the
    // two together would handle each node event twice.
    if (r.event_observer_key) qev_core::tree::remove_event_observer(*r.event_observer_key);
    r.event_observer_key = qev_core::tree::add_event_observer(
        [](uint64_t target, const qev_core::tree::NodeEvent& event) {
            on_node_event(target, event);
        });
    qev_core::nav::set_route_observer(qev_core::nav::RouteObserver(
        [](const std::string& route, const std::optional<std::string>& label) {
            on_route_change(route, label);
        }));
}

void start(std::filesystem::path path) {
    Recorder& r = recorder();
    // Starting again during a recording keeps the steps so far and only changes the output path;
    // otherwise the lists and the navigation window begin empty.
    if (!r.recording) {
        r.steps.clear();
        r.labels.clear();
        r.input_gen.reset();
        r.recording = true;
    }
    r.output_path = std::move(path);
    save();
    install_observers();
}

void enable_action_log() {
    recorder().log_actions = true;
    install_observers();
}

std::optional<Step> step_for_event(std::string id, const qev_core::tree::NodeEvent& event) {
    // One press can arrive as both events, and both give the same step; record_event_step drops
    // the second of the pair.
    if (std::holds_alternative<events::Clicked>(event) ||
        std::holds_alternative<events::Tap>(event)) {
        return Step{
            Step::Tap{.id = std::move(id), .repeat = 1, .at = std::nullopt, .modifiers = {}}};
    }
    if (const auto* e = std::get_if<events::TextChanged>(&event)) {
        // Masking happens before the step exists, so the log line and the recorded step both get
        // the masked text.
        return Step{Step::Input{.id = std::move(id), .text = redact_credentials(e->text)}};
    }
    if (const auto* e = std::get_if<events::Toggled>(&event)) {
        // A toggle is recorded as a select of index 1 for on and 0 for off, so flipping one switch
        // repeatedly merges into its last state.
        return Step{Step::Select{.id = std::move(id), .index = e->on ? 1 : 0}};
    }
    if (const auto* e = std::get_if<events::ValueCommitted>(&event)) {
        return Step{Step::SetValue{.id = std::move(id), .value = e->value}};
    }
    if (const auto* e = std::get_if<events::Selected>(&event)) {
        return Step{Step::Select{.id = std::move(id), .index = e->index}};
    }
    if (const auto* e = std::get_if<events::Activated>(&event)) {
        return Step{Step::Activate{.id = std::move(id), .index = e->position}};
    }
    return std::nullopt;
}

void on_node_event(uint64_t target, const qev_core::tree::NodeEvent& event) {
    const Recorder& r = recorder();
    if (!r.recording && !r.log_actions) return;
    std::optional<std::string> id = qev_core::tree::element_id_of(NodeId::unpack(target));
    // A step addresses its target by element id, so an event on a node without one cannot be
    // recorded.
    if (!id) return;
    std::optional<Step> step = step_for_event(std::move(*id), event);
    if (!step) return;
    std::optional<std::string> label = qev_core::tree::node_text(NodeId::unpack(target));
    if (label) label = redact_credentials(*label);
    record_event_step(event, std::move(*step), std::move(label));
}

void record_event_step(const qev_core::tree::NodeEvent& event, Step step,
                       std::optional<std::string> label) {
    Recorder& r = recorder();
    const auto* tap = std::get_if<Step::Tap>(&step.operation);
    // A Clicked on "ok" records a tap and stores the id; the Tap that follows on "ok" returns
    // here, before it is logged or pushed. A Tap on another id is recorded and clears the stored
    // id.
    if (tap != nullptr && std::holds_alternative<events::Tap>(event) &&
        r.last_clicked_id == tap->id) {
        return;
    }
    if (tap != nullptr && std::holds_alternative<events::Clicked>(event)) {
        r.last_clicked_id = tap->id;
    } else {
        r.last_clicked_id.reset();
    }
    log_step(step, label);
    if (!r.recording) return;
    // Worked out now because the step is moved away on the next line.
    const bool leads_to_navigation = is_tap(step) || is_select(step);
    push_step(std::move(step), std::move(label));
    if (leads_to_navigation) {
        // Notes the drain count at the time of a tap or select, so that record_step can tell
        // whether a route change came from it. Any other step clears the mark.
        r.input_gen = qev_core::tree::drain_count();
    } else {
        r.input_gen.reset();
    }
    save();
}

void on_route_change(const std::string& route, const std::optional<std::string>& label) {
    const Recorder& r = recorder();
    if (!r.recording && !r.log_actions) return;
    record_step(Step{Step::Navigate{.route = route}}, label);
}

void record_step(Step step, std::optional<std::string> label) {
    Recorder& r = recorder();
    // Logging comes before the recording test, since the action log also works when nothing is
    // being recorded.
    log_step(step, label);
    if (!r.recording) return;
    bool replaced = false;
    if (r.input_gen) {
        if (r.steps.empty()) qev::panic("input_gen implies a last step");
        const uint64_t now = qev_core::tree::drain_count();
        // A count below the stored one is taken as no drains, as the unsigned subtraction would
        // otherwise give a huge number.
        const uint64_t drains = now >= *r.input_gen ? now - *r.input_gen : 0;
        // A navigation within one drain of a tap or select counts as its result and takes its
        // place. With the tap at count 7, a route change at 7 or 8 replaces it, and one at 9 is
        // added after it.
        if (drains <= 1 && (is_tap(r.steps.back()) || is_select(r.steps.back()))) {
            replace_last(r, std::move(step), std::move(label));
            replaced = true;
        }
    }
    // Only this path merges with the step before. After a replacement no such check is made:
    // navigate A, tap, navigate B becomes navigate A, navigate B.
    if (!replaced) push_step(std::move(step), std::move(label));
    // The window serves one route change; a second one straight after merges with the first
    // through push_step instead.
    r.input_gen.reset();
    save();
}

void push_step(Step step, std::optional<std::string> label) {
    Recorder& r = recorder();
    if (!r.steps.empty() && coalesces(r.steps.back(), step)) {
        replace_last(r, std::move(step), std::move(label));
        return;
    }
    r.steps.push_back(std::move(step));
    // A missing label is stored too, as an empty optional, to keep the two lists the same length.
    // Saving is left to the callers.
    r.labels.push_back(std::move(label));
}

std::optional<std::string> log_line(const Step& step, const std::optional<std::string>& label,
                                    bool recording) {
    std::string body;
    if (const auto* s = std::get_if<Step::Tap>(&step.operation)) {
        body = "tap " + s->id;
    } else if (const auto* s = std::get_if<Step::Input>(&step.operation)) {
        body = "input " + s->id + " = " + qev::debug_quoted(s->text.value_or(""));
    } else if (const auto* s = std::get_if<Step::SetValue>(&step.operation)) {
        body = "set_value " + s->id + " = " + plain_number(s->value);
    } else if (const auto* s = std::get_if<Step::Activate>(&step.operation)) {
        body = "activate " + s->id + " = " + qev::format_integer(s->index);
    } else if (const auto* s = std::get_if<Step::Select>(&step.operation)) {
        body = "select " + s->id + " = " + qev::format_integer(s->index);
    } else if (const auto* s = std::get_if<Step::Navigate>(&step.operation)) {
        body = "navigate → " + (s->route.empty() ? std::string("/") : s->route);
    } else {
        // Other operations have no log form, and log_step prints nothing for them.
        return std::nullopt;
    }
    std::string line = recording ? "qev record ▸ " : "qevscript ▸ ";
    line += body;
    if (label) {
        line += "  \"";
        // A label may span several lines; collapsing its white space keeps the entry on one.
        line += collapse_white_space(*label);
        line += '"';
    }
    line += '\n';
    return line;
}

void log_step(const Step& step, const std::optional<std::string>& label) {
    const std::optional<std::string> line = log_line(step, label, recorder().recording);
    if (!line) return;
    std::fwrite(line->data(), 1, line->size(), stderr);
    // Flushed at once, so the line appears even when stderr is redirected to a buffered stream.
    std::fflush(stderr);
}

std::string redact_credentials(std::string_view text) {
    std::string out;
    size_t pos = 0;
    for (;;) {
        const size_t scheme_end = text.find("://", pos);
        if (scheme_end == std::string_view::npos) break;
        const size_t authority = scheme_end + 3;
        size_t end = authority;
        // Stopping at a slash, question mark, hash or blank keeps an "@" in the path, the query or
        // the following words from being taken for the end of the credentials.
        while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#' &&
               text[end] != ' ' && text[end] != '\t' && text[end] != '\n' && text[end] != '\r') {
            ++end;
        }
        // The last "@" is used, so a password that itself contains one is masked whole. The
        // position is relative to the authority, hence the additions below.
        const size_t at = text.substr(authority, end - authority).rfind('@');
        out.append(text.substr(pos, authority - pos));
        if (at != std::string_view::npos) {
            out += "***";
            out.append(text.substr(authority + at, end - authority - at));
        } else {
            out.append(text.substr(authority, end - authority));
        }
        pos = end;
    }
    out.append(text.substr(pos));
    return out;
}

std::string collapse_white_space(std::string_view text) {
    std::string out;
    bool pending_blank = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t length = 1;
        const std::optional<char32_t> c = qev::utf8::decode_at(text, pos, &length);
        if (c && qev::utf8::is_white_space(*c)) {
            // A blank is only noted here and written before the next visible character. Leading
            // ones are dropped because the output is still empty, trailing ones because nothing
            // follows, so "  a \n b " gives "a b".
            pending_blank = !out.empty();
        } else {
            if (pending_blank) out += ' ';
            pending_blank = false;
            // Bytes that do not decode are copied as they are, not dropped.
            out.append(text.substr(pos, length));
        }
        // Moves on by at least one byte, so a reported length of zero cannot stall the loop.
        pos += length == 0 ? 1 : length;
    }
    return out;
}

}  // namespace qev_script::record
