// A forwarding toolkit that keeps the list and outline updates it is handed,
// so tests can read their payloads.
#pragma once

#include <vector>

#include "qev_spec/prop_updates.hpp"
#include "qev_test/forwarding_toolkit.hpp"

namespace rows_test {

using namespace qev_core;
using namespace qev_core::tree;

class UpdateCapturingToolkit final : public qev_test::ForwardingToolkit {
  public:
    explicit UpdateCapturingToolkit(qev_test::FakeToolkit& fake) : ForwardingToolkit(fake) {
        on_apply = [this](std::string_view, qev::AnyRef update) {
            if (const auto* u = update.get_if<qev_spec::ListUpdate>()) list_updates.push_back(*u);
            if (const auto* u = update.get_if<qev_spec::OutlineUpdate>())
                outline_updates.push_back(*u);
        };
    }

    std::vector<qev_spec::ListUpdate> list_updates;
    std::vector<qev_spec::OutlineUpdate> outline_updates;
};

}  // namespace rows_test
