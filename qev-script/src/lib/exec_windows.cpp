// Window, navigation, modal and capture steps.
#include <fmt/format.h>

#include <atomic>
#include <filesystem>

#include "exec_frame.hpp"
#include "qev/numbers.hpp"
#include "qev/quoted.hpp"
#include "qev_core/ambient/size_class.hpp"
#include "qev_core/ambient/window_env.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_core/present/modal.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_core/windows/windows.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_script/renderings.hpp"
#include "qev_spec/placeholder.hpp"

namespace qev_script {

// A relative path is taken against the temporary folder and normalised, so
// the modal receives one plain absolute path.
std::string respond_path(const std::string& path) {
    const std::filesystem::path given(path);
    // An absolute path is passed on untouched, even with ".." in it. For a relative one,
    // "a/../b.txt" becomes b.txt in the output folder; this works on the text alone, so the file
    // need not exist.
    if (given.is_absolute()) return path;
    return (qev_spec::output_dir() / given).lexically_normal().string();
}

}  // namespace qev_script

namespace qev_script::exec {

namespace tree = qev_core::tree;
namespace ambient = qev_core::ambient;
using qev::debug_quoted;

namespace {

// Shared by every capture step of the process.
std::atomic<bool> captured_once{false};
// Failures since the last success or the last time the retries ran out; both set it back to 0.
std::atomic<uint32_t> capture_failures{0};
// Set once the retries run out without a single capture having worked. Later failures then skip
// the retries, unless a capture succeeds after all.
std::atomic<bool> capture_gave_up{false};

// Failed captures answered retryably before capture is declared unsupported.
constexpr uint32_t kCaptureRetries = 30;

// The route of a link: what follows the first "://", or the whole text.
std::string strip_url_scheme(const std::string& url) {
    const size_t at = url.find("://");
    return at == std::string::npos ? url : url.substr(at + 3);
}

// The position in the list is the bucket's number, so the order of the names matters: "compact"
// gives 0 and "extra-large" gives 4. Names must match exactly; others give no value.
std::optional<uint8_t> width_bucket(std::string_view name) {
    static constexpr std::string_view names[] = {"compact", "medium", "expanded", "large",
                                                 "extra-large"};
    for (uint8_t i = 0; i < std::size(names); ++i)
        if (names[i] == name) return i;
    return std::nullopt;
}

// Numbered like the widths but ending at "expanded", which is 2, so "large" is refused as a
// height.
std::optional<uint8_t> height_bucket(std::string_view name) {
    static constexpr std::string_view names[] = {"compact", "medium", "expanded"};
    for (uint8_t i = 0; i < std::size(names); ++i)
        if (names[i] == name) return i;
    return std::nullopt;
}

}  // namespace

// Effects left over from earlier steps run before the route is tried, and those the navigation
// causes run before the reply. An unknown route is retryable.
Reply run(const Step::Navigate& s) {
    qev_reactive::flush_effects();
    if (!qev_core::nav::try_navigate(s.route))
        return Reply::fail("no route " + debug_quoted(s.route), true);
    qev_reactive::flush_effects();
    return Reply::success();
}

// Same order of work as a plain navigation, with the scheme removed first; the failure message
// still shows the whole link.
Reply run(const Step::DeepLink& s) {
    qev_reactive::flush_effects();
    if (!qev_core::nav::try_navigate(strip_url_scheme(s.url)))
        return Reply::fail("no route for " + debug_quoted(s.url), true);
    qev_reactive::flush_effects();
    return Reply::success();
}

// Pops through the router or, with `native`, through the toolkit. If neither pops anything, the
// width of the window decides whether that is a failure.
Reply run(const Step::NavBack& s) {
    if (!s.native) {
        if (qev_core::nav::nav_back()) {
            qev_reactive::flush_effects();
            return Reply::success();
        }
    } else {
        // The native route waits until the toolkit has painted, so that the pop does not land in a
        // running transition.
        if (auto settling = unsettled()) return *settling;
        if (tree::native_back()) return Reply::success();
    }
    // With the sections side by side there is no stack to pop.
    const ambient::SizeClass size = ambient::current_size_class();
    // An unknown size class gets no such allowance: like a compact one, it ends in the retryable
    // failure below.
    if (size.is_known() && size.width != static_cast<uint8_t>(ambient::WidthClass::Compact))
        return Reply::success();
    return Reply::fail("nothing to pop", true);
}

// Answers the current modal with one response. The fields are tried in the order dismiss, text,
// path, button, and the first that applies wins.
Reply run(const Step::Respond& s) {
    const auto modal = qev_core::present::current_modal();
    if (!modal) return Reply::fail("no modal to respond to", true);
    // This starting value also serves a step that names no response at all, which therefore
    // dismisses the modal.
    qev_core::PresentResponse response = qev_core::Dismissed{};
    if (s.dismiss) {
        response = qev_core::Dismissed{};
    } else if (s.text) {
        response = qev_core::EnteredText{*s.text};
    } else if (s.path) {
        response = qev_core::ChosenPaths{{respond_path(*s.path)}};
    } else if (s.button) {
        response = qev_core::ChosenButton{*s.button};
    }
    qev_core::present::respond_to(modal->id, std::move(response));
    qev_reactive::flush_effects();
    return Reply::success();
}

Reply run(const Step::CloseWindow& s) {
    const NodeId window = qev_core::windows::find_window(s.window);
    // A window that cannot be found counts as closed already, so the step succeeds either way.
    if (!window.is_none()) qev_core::windows::close_window(window);
    qev_reactive::flush_effects();
    return Reply::success();
}

// The step's "name" is the peer's label for the image; nothing is written
// under it.
Reply run(const Step::Screenshot& s) {
    // Checked even when no image is taken here, so a success also tells the peer that the last
    // request has been painted.
    if (auto settling = unsettled()) return *settling;
    if (!s.in_process) return Reply::success();
    tree::SnapshotResult capture;
    if (s.window) {
        const NodeId window = qev_core::windows::window_node(*s.window);
        if (window.is_none()) return Reply::fail("no window " + debug_quoted(*s.window), true);
        capture = tree::snapshot(window);
    } else {
        // The whole window as the listener sees it, header bar included.
        capture = tree::snapshot_root();
    }
    if (capture.ok()) {
        // A success starts the count afresh and marks capture as working for the rest of the
        // process.
        capture_failures = 0;
        captured_once = true;
        Reply reply = Reply::success();
        reply.png_base64 = base64_encode(std::string_view(
            reinterpret_cast<const char*>(capture.png.data()), capture.png.size()));
        return reply;
    }
    if (captured_once || !capture_gave_up) {
        // `fetch_add` gives the count before this failure, so failures 1 to 30 are answered
        // retryably and the 31st goes on to the unsupported reply.
        if (capture_failures.fetch_add(1) < kCaptureRetries)
            return Reply::fail("the window has nothing to capture yet", true);
    }
    capture_failures = 0;
    // Giving up lasts only where no capture ever worked. After an earlier success, the next
    // failure gets a full set of 30 retries again.
    if (!captured_once) capture_gave_up = true;
    Reply reply = Reply::success();
    // Reported as a success with a flag, so a script does not fail where capture is unavailable.
    reply.screenshot_unsupported = true;
    return reply;
}

// Changes no size itself: it checks that the window has arrived in the width bucket that the
// wanted size falls into. A step lacking either dimension has nothing to check and succeeds.
Reply run(const Step::Resize& s) {
    if (auto settling = unsettled()) return *settling;
    qev_reactive::flush_effects();
    if (!s.width || !s.height) return Reply::success();
    const uint8_t wanted = ambient::size_class_for(*s.width, *s.height).width;
    const ambient::SizeClass window = ambient::current_size_class();
    // Only the bucket is compared, not the exact width, and the height class is left out. An
    // unknown size class never matches, so the step is retried.
    if (window.is_known() && window.width == wanted) return Reply::success();
    const std::optional<std::string> reported =
        window.is_known() ? std::optional(ambient::describe(window)) : std::nullopt;
    return Reply::fail(
        fmt::format("resize to {}x{} wants width {}, window reports {} (a width within a few "
                    "points of a breakpoint can fall the other side of it once safe-area insets "
                    "come out \u2014 aim for mid-bucket)",
                    qev::format_number(*s.width), qev::format_number(*s.height),
                    ambient::width_name(wanted), some_or_none(reported)),
        true);
}

Reply run(const Step::SizeClass& s) {
    if (s.width == "auto") {
        ambient::root_size_class();
        qev_reactive::flush_effects();
        return Reply::success();
    }
    const std::optional<uint8_t> width = width_bucket(s.width);
    if (!width)
        return Reply::fail(
            fmt::format(
                "size_class: unknown width {} (auto|compact|medium|expanded|large|extra-large)",
                debug_quoted(s.width)),
            false);
    // A missing height means expanded, while a height that is given but unknown is refused; so
    // `s.height` is set whenever the message below reads it.
    const std::optional<uint8_t> height =
        s.height ? height_bucket(*s.height)
                 : std::optional(static_cast<uint8_t>(ambient::HeightClass::Expanded));
    if (!height)
        return Reply::fail(fmt::format("size_class: unknown height {} (compact|medium|expanded)",
                                       debug_quoted(*s.height)),
                           false);
    ambient::set_root_size_class(ambient::SizeClass{*height, *width});
    qev_reactive::flush_effects();
    return Reply::success();
}

Reply run(const Step::WaitIdle&) {
    qev_reactive::flush_effects();
    return Reply::success();
}

// Returns at once without sleeping, so the main thread is not held up here.
Reply run(const Step::Pause&) {
    return Reply::success();
}

}  // namespace qev_script::exec
