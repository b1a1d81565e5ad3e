// Terminal colour detection for a file descriptor, from whether it is a
// terminal and the common conventions NO_COLOR, CLICOLOR, CLICOLOR_FORCE,
// TERM and CI.
#pragma once

namespace qev::terminal {

// Decided afresh on every call (the environment may change).
bool takes_colour(int fd) noexcept;

}  // namespace qev::terminal
