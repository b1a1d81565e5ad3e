// The action recorder: turns what the listener does into automation steps,
// prints each on standard error and, when recording, keeps them as a flow
// that the recording file holds.
//
// Inputs: the event observer (every node event posted to the tree, before it
// is queued) and the route observer (every change of route after a drain).
//
// Coalescing, so that the flow reads like a hand-written script:
// 1. Consecutive "input" steps on one id, "select" steps on one id, and
//    "navigate" steps keep only the last.
// 2. A tap or selection followed by a navigation within the same drain or
//    the next one is recorded as the navigation alone.
// 3. A tap location right after a click on the same element is the same
//    click and is dropped.
//
// Invariants: `steps` and `labels` have the same length; `input_gen` is set
// only while there is a last step. Everything here runs on the main thread.
// Credentials in URLs (user and password before "@") never reach a printed
// line or the file: recorded texts have them replaced by "***".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qev_core/tree/node_event.hpp"
#include "qev_script/step.hpp"

namespace qev_script::record {

struct Recorder {
    bool recording = false;
    bool log_actions = false;
    std::vector<Step> steps;
    std::vector<std::optional<std::string>> labels;
    std::optional<std::filesystem::path> output_path;
    std::optional<uint64_t> input_gen;
    std::optional<std::string> last_clicked_id;
    // The key of the installed event observer, when installed.
    std::optional<uint64_t> event_observer_key;
};

// The main thread's recorder, created on first use with everything off.
Recorder& recorder();

// Starts recording to `path`: writes the empty flow at once and installs the
// observers.
void start(std::filesystem::path path);
// Switches the action log on and installs the observers.
void enable_action_log();
// Installs the event and route observers, replacing the recorder's own.
void install_observers();

void on_node_event(uint64_t target, const qev_core::tree::NodeEvent& event);
void on_route_change(const std::string& route, const std::optional<std::string>& label);

// The step an event makes, if any (clicks and tap locations, text changes,
// toggles, committed slider values, selections, activations).
std::optional<Step> step_for_event(std::string id, const qev_core::tree::NodeEvent& event);

void record_event_step(const qev_core::tree::NodeEvent& event, Step step,
                       std::optional<std::string> label);
void record_step(Step step, std::optional<std::string> label);
void push_step(Step step, std::optional<std::string> label);

// The printed line of a step, its line feed included; none for ops that are
// not printed.
std::optional<std::string> log_line(const Step& step, const std::optional<std::string>& label,
                                    bool recording);
// Writes the line of the step to standard error, when it has one.
void log_step(const Step& step, const std::optional<std::string>& label);

// The text with the user and password of every URL in it replaced by "***".
std::string redact_credentials(std::string_view text);
// The text with every run of white space made one blank, trimmed.
std::string collapse_white_space(std::string_view text);

}  // namespace qev_script::record
