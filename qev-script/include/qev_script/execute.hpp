// The step executor: carries out one decoded step against the live piece
// tree on the main thread and answers with its reply. It never waits: a step
// that cannot finish now fails retryably and the runner tries it again.
#pragma once

#include "qev_script/reply.hpp"
#include "qev_script/step.hpp"

namespace qev_script {

// Main thread only, with a native tree installed.
Reply execute(Step step);

}  // namespace qev_script
