// Fuzz target: a program read from the input runs on the runtime and on the
// plain model of its rules; any difference in what ran stops the run.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "model/agreement.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    const std::string difference = qev_reactive::model::disagreement(bytes);
    if (!difference.empty()) {
        std::fprintf(stderr, "%s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
