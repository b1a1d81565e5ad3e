// Automation start-up: which automation services this process runs, decided
// once from the environment when the launch begins.
//
//   QEV_RECORD=path        record the listener's actions to a YAML flow
//   QEV_LOG_ACTIONS=1      print every recognised action on standard error
//   QEVSCRIPT_PORT, QEVSCRIPT_TOKEN   serve automation steps on 127.0.0.1
//
// The token is taken out of the environment before the server thread
// starts, so that programs this process launches never inherit it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qev_script {

// Runs on the main thread, first thing in the launch, before any toolkit or
// window exists; starts the recorder, the action log and the server thread
// as the environment asks, and returns without waiting for the server.
void start();

// An optional "+" and one or more ASCII digits, within 0 to 65535.
std::optional<uint16_t> parse_port(std::string_view text);

}  // namespace qev_script
