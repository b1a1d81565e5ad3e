// The piece tests' toolkit: the shared forwarding toolkit, whose hooks show
// the props each widget is built with and every update it is handed.
#pragma once

#include "qev_test/forwarding_toolkit.hpp"

namespace pieces_test {

using namespace qev_core;
using namespace qev_core::tree;

using CapturingToolkit = qev_test::ForwardingToolkit;

}  // namespace pieces_test
