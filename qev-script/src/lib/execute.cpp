// The step executor's dispatch: one branch per operation, each ending in
// exactly one reply.
#include "qev_script/execute.hpp"

#include "exec_frame.hpp"

namespace qev_script {

Reply execute(Step step) {
    return std::visit([](const auto& operation) { return exec::run(operation); }, step.operation);
}

}  // namespace qev_script
