// Random programs run on the runtime and on the plain model of its rules: the
// same bodies run in the same order with the same values, and the same
// warnings are given. Guards the runtime's short paths (kept observer
// records, in-place re-tracking, marking that skips marked subscribers, the
// unsorted queue, the one-pass disposal) against the rules they shortcut.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model/agreement.hpp"
#include "qev_test/log_capture.hpp"

namespace qev_reactive {
namespace {

std::vector<std::string> warnings_of(const qev_test::LogCapture& capture) {
    std::vector<std::string> out;
    for (const std::string& message : capture.messages("qev_reactive")) {
        if (message.find("exceeded the re-run cap") != std::string::npos) {
            out.push_back("re-run cap");
        } else if (message.find("still scheduling work") != std::string::npos) {
            out.push_back("rounds capped");
        }
    }
    return out;
}

TEST(ModelAgreement, RandomProgramsRunAsTheModelRunsThem) {
    qev_test::LogCapture capture;
    int failures = 0;
    for (uint32_t seed = 0; seed < 500 && failures < 3; ++seed) {
        std::mt19937 random(seed);
        std::vector<uint8_t> bytes(32 + random() % 480);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        capture.clear();
        const std::string difference =
            model::disagreement(bytes, [&] { return warnings_of(capture); });
        if (!difference.empty()) {
            ++failures;
            ADD_FAILURE() << "seed " << seed << ": " << difference;
        }
    }
}

}  // namespace
}  // namespace qev_reactive
