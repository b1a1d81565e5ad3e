// Following link targets: routes to the navigator, http(s) to the platform,
// anything else refused.
#include "qev_pieces/links.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "qev/ascii.hpp"
#include "qev/log.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_core/tree/tree_ops.hpp"

namespace qev_pieces {
namespace {

RouteNavigator router() {
    return [](const std::string& route) { return qev_core::nav::try_navigate(route); };
}

RouteNavigator& navigator() {
    thread_local RouteNavigator installed = router();
    return installed;
}

// The scheme in lower case, or empty when the target has none.
std::string scheme_of(std::string_view target) {
    const std::size_t colon = target.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme(target.substr(0, colon));
    for (char c : scheme) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return {};
    }
    if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return {};
    return qev::ascii::lower(scheme);
}

}  // namespace

void set_route_navigator(RouteNavigator installed) {
    navigator() = installed ? std::move(installed) : router();
}

void follow_link(std::string_view target) {
    if (target.starts_with('#')) {
        const std::string route(target.substr(1));
        const RouteNavigator nav = navigator();
        nav(route);
        return;
    }
    const std::string scheme = scheme_of(target);
    if (scheme == "http" || scheme == "https") {
        qev_core::tree::open_uri(std::string(target));
        return;
    }
    // The target text is not logged: it may carry credentials.
    thread_local std::set<std::string> warned;
    const std::string key = scheme.empty() ? std::string("(none)") : scheme;
    if (warned.insert(key).second) {
        QEV_WARN("qev_pieces::leaves",
                 "link not opened: only http and https links are opened (scheme {})", key);
    }
}

}  // namespace qev_pieces
