// The theme signal: this thread's reactive record of the colour scheme the
// toolkit shows, and the operations that apply and follow it.
//
// The signal holds the toolkit's appearance: light, dark, or not known yet.
// It is made on first use from the toolkit's answer, under a detached owner of
// its own, and lives for the rest of the thread. Writers store only known
// answers, so an unknown answer never overwrites a known scheme.
#pragma once

#include <cstdint>

#include "qev_core/tree/native_types.hpp"
#include "qev_reactive/signal.hpp"

namespace qev_core::theme {

using tree::Appearance;

using tree::ColourScheme;

// The thread's theme signal, made on first use (needs an installed tree; a
// request made while it is being made is a programming error).
qev_reactive::Signal<Appearance> theme_signal();

// Whether the interface is dark now, read tracked; false while not known.
bool is_dark();

// Applies the scheme through the tree, then stores the toolkit's answer when
// it is known.
void set_dark(ColourScheme scheme);
// Stores the toolkit's current answer when it is known (the toolkit calls this
// when the shown scheme changed).
void sync_dark();

}  // namespace qev_core::theme
