// Transitional forward: the backend state is private to the backend
// (src/lib/state/backend_state.hpp). Only the media renderer still reaches it
// here, until it uses the public renderer support; then this file goes.
#pragma once

#include "../../src/lib/state/backend_state.hpp"
