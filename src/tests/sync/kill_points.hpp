// Kill points for the install's file steps: this test program's own
// `rename`, `unlink` and `remove` (which the standard library's and our
// code's calls reach first) end the process just before the chosen call on a
// path in the catalog's directory, as a kill at that point would. Disarmed,
// they only pass the call on.
#pragma once

#include <cstddef>

namespace lirra_test {

// The exit status of a process that a kill point ended.
inline constexpr int killed_at_file_step = 70;

// Ends the process (with `killed_at_file_step`, running no exit handlers)
// before the `step`-th file step from now, counting from 0.
void arm_kill_point(size_t step);

}  // namespace lirra_test
