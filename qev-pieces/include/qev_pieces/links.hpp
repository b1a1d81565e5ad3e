// Following link targets from labels and link pieces.
//
// A target that begins with "#" is a route: the rest goes to the installed
// route navigator. Any other target comes from data the application shows
// (catalog rows, stream metadata), so only http and https targets are handed
// to the platform; every other scheme is refused, with one warning per
// scheme.
#pragma once

#include <string>
#include <string_view>

#include "qev/shared_fn.hpp"

namespace qev_pieces {

// Answers whether a navigator accepted the route.
using RouteNavigator = qev::SharedFn<bool(const std::string& route)>;
// Replaces this thread's route navigator, which is the router
// (`qev_core::nav::try_navigate`) until replaced; an empty one puts the
// router back.
void set_route_navigator(RouteNavigator navigator);

// Navigates, opens or refuses the target as described above.
void follow_link(std::string_view target);

}  // namespace qev_pieces
