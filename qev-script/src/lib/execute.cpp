#include "qev_script/execute.hpp"

namespace qev_script {

Reply execute(Step step) {
    if (std::holds_alternative<Step::WaitIdle>(step.operation)) return Reply::success();
    return Reply::fail("this step is not available yet", false);
}

}  // namespace qev_script
