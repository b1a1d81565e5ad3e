// Runs one program on the runtime and on the plain model and compares what
// each did.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "plain_model.hpp"
#include "program.hpp"
#include "qev/panic.hpp"
#include "runtime_world.hpp"

namespace qev_reactive::model {

// The runtime's warnings since the last call ("re-run cap", "rounds capped").
using WarningsLogged = std::function<std::vector<std::string>()>;

// Runs the program read from `bytes` on a fresh runtime (a thread of its
// own) and on the model. Returns how they differ (empty when they agree); the
// warnings are compared too when `warnings` is given.
inline std::string disagreement(const std::vector<uint8_t>& bytes,
                                const WarningsLogged& warnings = {}) {
    Choices choices(bytes.data(), bytes.size());
    const Program program = read_program(choices);
    PlainModel model;
    const std::vector<std::string> expected = run_program(program, model);
    std::vector<std::string> actual;
    std::vector<std::string> logged;
    std::string failure;
    std::thread worker([&] {
        try {
            RuntimeWorld world;
            actual = run_program(program, world);
        } catch (...) {
            failure = "the runtime failed: " + qev::describe_current_exception();
        }
    });
    worker.join();
    if (!failure.empty()) return failure;
    std::string out = first_difference(expected, actual);
    if (out.empty() && warnings) {
        logged = warnings();
        if (logged != model.warnings) {
            out = "warnings differ: the model gave " + std::to_string(model.warnings.size()) +
                  ", the runtime " + std::to_string(logged.size());
        }
    }
    return out;
}

}  // namespace qev_reactive::model
