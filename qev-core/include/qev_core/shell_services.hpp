// Connects the shell services to the event pump of the calling thread: route
// changes and the navigation reset (tree install) go to the router, modal
// responses to the modal table. The framework's launch calls it before the
// toolkit runs.
#pragma once

namespace qev_core {

void install_shell_services();

}  // namespace qev_core
