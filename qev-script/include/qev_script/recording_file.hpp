// The recording file: the recorder's steps as a YAML flow, with the element
// labels as comments.
//
//   flow:
//   - tap:
//       id: tb-play # "Play"
//       modifiers: []
//       repeat: 1
//
// An empty recording is "flow: []". The file is replaced whole after every
// change: a regular file (or a new one) through a temporary and a rename, so
// a crash never leaves half a flow; anything else (a pipe, a terminal) is
// written in place. A failed replacement is logged (once for a run of
// failures); the next save tries again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qev/json.hpp"
#include "qev_script/step.hpp"

namespace qev_script::record {

// {op: {fields without the absent ones}}, or {op: null} without fields.
qev::json::Value step_to_json(const Step& step);
// The flow without comments; "flow: []" when the YAML writer fails.
std::string write_yaml(const std::vector<Step>& steps);
// The flow with each label on its step's "id:" (or "route:") line.
std::string render_flow(const std::vector<Step>& steps,
                        const std::vector<std::optional<std::string>>& labels);
// Renders the recorder's flow and writes it to its output path, if any.
void save();

}  // namespace qev_script::record
