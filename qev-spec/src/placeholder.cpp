// Placeholder warnings, contrasting text colour and the output folder.
#include "qev_spec/placeholder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>

#include "qev/log.hpp"

namespace qev_spec {

namespace {

// Keeps one process-wide set of the piece kinds reported without a renderer, so that a kind is
// logged on its first report and stays silent after it. Reporting and listing take the same mutex,
// and listing returns a copy. The text colour and the output folder use none of that state.
struct PlaceholderKinds {
    std::mutex lock;
    std::set<std::string, std::less<>> kinds;
};

PlaceholderKinds& placeholders() {
    // Allocated once and never deleted, so the set stays usable while static objects are destroyed
    // at exit.
    static PlaceholderKinds& kinds = *new PlaceholderKinds();
    return kinds;
}

double linear(double c) {
    // NaN is replaced first, because clamp would pass it through.
    c = std::clamp(std::isnan(c) ? 0.0 : c, 0.0, 1.0);
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

void warn_placeholder(std::string_view kind, std::string_view backend) {
    PlaceholderKinds& p = placeholders();
    std::lock_guard<std::mutex> held(p.lock);
    // The backend is no part of the key: the same kind on a second backend logs nothing.
    if (!p.kinds.emplace(kind).second) return;
    QEV_WARN(kPlaceholderTarget,
             "no renderer for piece kind \"{}\" on {} — is the piece's {} feature enabled? "
             "(rendering a placeholder)",
             kind, backend, backend);
}

std::vector<std::string> placeholder_kinds() {
    PlaceholderKinds& p = placeholders();
    std::lock_guard<std::mutex> held(p.lock);
    return {p.kinds.begin(), p.kinds.end()};
}

qev::Rgba contrasting_text_colour(qev::Rgba background) {
    const double luminance = 0.2126 * linear(background.red) + 0.7152 * linear(background.green) +
                             0.0722 * linear(background.blue);
    // Contrast against black versus contrast against white; a tie takes black. Grey 0.5 has
    // luminance 0.214, giving 5.28 against 3.98, so black.
    const bool black = (luminance + 0.05) / 0.05 >= 1.05 / (luminance + 0.05);
    return black ? qev::Rgba{0, 0, 0, 1} : qev::Rgba{1, 1, 1, 1};
}

std::filesystem::path output_dir() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
    return "/tmp";
}

}  // namespace qev_spec
