// The toolkit run, the application start-up and the main window's opening.
#include <fontconfig/fontconfig.h>
#include <glib-unix.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <thread>

#include "lib/base/signals.hpp"
#include "lib/base/theme.hpp"
#include "lib/images/icons.hpp"
#include "lib/input/caret.hpp"
#include "lib/input/edit_commands.hpp"
#include "lib/launch/run_support.hpp"
#include "lib/state/backend_state.hpp"
#include "lib/windows/windows.hpp"
#include "qev/borrow_cell.hpp"
#include "qev/log.hpp"
#include "qev/numbers.hpp"
#include "qev/panic.hpp"
#include "qev/utf8.hpp"
#include "qev_core/frame/core_passes.hpp"
#include "qev_core/layout/single_child_layouts.hpp"
#include "qev_core/logging.hpp"
#include "qev_core/toolbar/toolbar.hpp"
#include "qev_core/tree/core_state.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/windows/windows.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/posting.hpp"
#include "qev_gtk/toolkit.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/hooks.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_reactive/posters.hpp"
#include "qev_spec/renderer.hpp"
#include "text/system_locales.hpp"

namespace qev_gtk {

namespace {

// Runs one GTK application from set-up to teardown. run() checks the services, installs them in a
// process-wide slot, connects the reactive runtime to the main loop and enters start_application,
// which blocks until the application quits. The "activate" signal drives the rest:
// open_main_window takes the launch record once, builds the window, has activate() install the
// native tree and build the content, and presents the window last. Callbacks read the services
// again through launch_services() when they run, so the slot stays filled until teardown is over.
// Optional environment variables change the window size, drive the application, or report its
// first frames and quit.
constexpr const char* kTarget = "qev_gtk";
using qev_core::lifecycle::LifecyclePhase;
// All 64 bits set. The main window is built with this id before the tree exists; the services
// later get the id that the tree's first_root() returns.
constexpr uint64_t kFirstRoot = ~uint64_t{0};

// Unset and not valid UTF-8 both give null, so a malformed value behaves as if the variable were
// absent. The pointer is the environment's own storage: parse or copy it at once, as the callers
// here do.
const char* env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !qev::utf8::is_valid(value)) return nullptr;
    return value;
}

// The services of the run in progress; the run owns them.
LaunchServices& services_slot() {
    // Allocated once and not deleted, so no static destructor takes the object from under a late
    // callback. The end of a run empties it by assigning a default LaunchServices, and references
    // to the slot stay valid.
    static LaunchServices& services = *new LaunchServices();
    return services;
}

void reset_reactive_after_failure() {
    qev_reactive::reset_after_panic();
}

void deliver_phase(LifecyclePhase phase) {
    launch_services().deliver_lifecycle(phase);
}

// The slots the run calls without which it cannot do its work.
void require_services(const LaunchServices& s) {
    // These are the slots called without testing them first; the other slots are tested at each
    // use. A new untested call needs its slot added here. The panic names the first missing slot
    // in this order.
    const std::pair<std::string_view, bool> required[] = {
        {"adopt_native_window", static_cast<bool>(s.adopt_native_window)},
        {"deliver_lifecycle", static_cast<bool>(s.deliver_lifecycle)},
        {"set_size_class", static_cast<bool>(s.set_size_class)},
        {"register_root_handler", static_cast<bool>(s.register_root_handler)},
        {"register_main_window", static_cast<bool>(s.register_main_window)},
        {"build_root", static_cast<bool>(s.build_root)},
    };
    for (const auto& [name, present] : required) {
        if (!present) {
            qev::panic("qev_gtk::run: the launch services have no `" + std::string(name) +
                       "`, which the run needs");
        }
    }
}

}  // namespace

// Splits at the first lower-case 'x' and trims both halves, so "800x600" and " 800 x 600 " both
// give 800 by 600. "800X600" has no separator and gives none, as do a half that is no number, an
// infinite one, and zero or negative sizes such as "0x600".
std::optional<WindowSize> parse_window_size(std::string_view text) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    auto width = qev::parse_double(qev::utf8::trim_white_space(text.substr(0, x)));
    auto height = qev::parse_double(qev::utf8::trim_white_space(text.substr(x + 1)));
    if (!width || !height) return std::nullopt;
    if (!std::isfinite(*width) || !std::isfinite(*height)) return std::nullopt;
    if (!(*width > 0) || !(*height > 0)) return std::nullopt;
    return WindowSize{*width, *height};
}

std::optional<double> parse_capture_scale(std::string_view text) {
    auto scale = qev::parse_double(qev::utf8::trim_white_space(text));
    // Both bounds are accepted: 0.5 and 4.0 pass, while 0.4 and 4.1 give none and are not clamped.
    // The finiteness test is needed for NaN, which would slip through both comparisons.
    if (!scale || !std::isfinite(*scale) || *scale < 0.5 || *scale > 4.0) return std::nullopt;
    return scale;
}

std::optional<double> capture_scale() {
    const char* value = env_text("QEV_CAPTURE_SCALE");
    if (value == nullptr) return std::nullopt;
    return parse_capture_scale(value);
}

double frame_clock_seconds() noexcept {
    using Clock = std::chrono::steady_clock;
    // The origin is fixed by the first call, which therefore returns about zero. Values compare
    // only within this process, and the steady clock keeps them from going backwards when the
    // system time is changed.
    static const Clock::time_point origin = Clock::now();
    return std::chrono::duration<double>(Clock::now() - origin).count();
}

namespace {

// A rectangle's area inside another, 0 when they do not meet.
float shared_area(const graphene_rect_t& a, const graphene_rect_t& b) {
    graphene_rect_t both;
    // Rectangles that merely touch along an edge have area 0, so the caller's "> 0" test treats
    // them as not visible.
    if (!graphene_rect_intersection(&a, &b, &both)) return 0.0f;
    return graphene_rect_get_width(&both) * graphene_rect_get_height(&both);
}

// Whether a child of the widget a row's factory made was laid out with a
// size and lies inside the list's and the window's areas: the row's content,
// as the last frame drew it. A factory's expander is looked through.
bool row_shows_content(GtkWidget* row, const graphene_rect_t& visible, GtkWidget* window) {
    GtkWidget* made = gtk_widget_get_first_child(row);
    if (made != nullptr && GTK_IS_TREE_EXPANDER(made))
        made = gtk_tree_expander_get_child(GTK_TREE_EXPANDER(made));
    if (made == nullptr) return false;
    // The factory's widget being laid out is not enough: one of its direct children must have a
    // size and show. An empty row container therefore does not count as content.
    for (GtkWidget* c = gtk_widget_get_first_child(made); c != nullptr;
         c = gtk_widget_get_next_sibling(c)) {
        if (!gtk_widget_get_mapped(c) || gtk_widget_get_width(c) <= 0 ||
            gtk_widget_get_height(c) <= 0)
            continue;
        graphene_rect_t bounds;
        if (gtk_widget_compute_bounds(c, window, &bounds) && shared_area(bounds, visible) > 0.0f)
            return true;
    }
    return false;
}

// Depth-first search that stops at the first hit. An unmapped widget rules out its whole subtree,
// which keeps hidden pages from counting.
bool shows_list_row_under(GtkWidget* widget, GtkWidget* window, const graphene_rect_t& area) {
    if (!gtk_widget_get_mapped(widget)) return false;
    if (GTK_IS_LIST_VIEW(widget)) {
        graphene_rect_t view;
        if (!gtk_widget_compute_bounds(widget, window, &view)) return false;
        graphene_rect_t visible;
        // Rows are tested against the part of the list that lies inside the window. A list can
        // hold rows beyond its visible edge, and those must not count as shown.
        if (!graphene_rect_intersection(&view, &area, &visible)) return false;
        for (GtkWidget* row = gtk_widget_get_first_child(widget); row != nullptr;
             row = gtk_widget_get_next_sibling(row)) {
            if (gtk_widget_get_mapped(row) && row_shows_content(row, visible, window)) return true;
        }
        // A list view settles its own subtree: without a visible row the answer is false, and its
        // rows are not searched for nested lists.
        return false;
    }
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c != nullptr;
         c = gtk_widget_get_next_sibling(c)) {
        if (shows_list_row_under(c, window, area)) return true;
    }
    return false;
}

// One window's watch of its first painted frames.
struct FirstFrameWatch {
    GtkWidget* window = nullptr;  // borrowed: the window owns its frame clock
    // With rows false the watch ends at the first paint; with rows true it goes on until a paint
    // shows a list row.
    bool rows = false;
    bool first_seen = false;
    FirstFrameReached reached;
};

// Runs after each paint until it disconnects itself. Without rows, the first paint reports
// kFirstFrameLine as the last line. With rows, it reports that line with last false, then
// kFirstRowsFrameLine with last true, in the same paint if a row already shows, otherwise at the
// first later paint that shows one.
void on_watched_paint(GdkFrameClock* clock, gpointer data) noexcept {
    ffi_guard_void([&] {
        auto* watch = static_cast<FirstFrameWatch*>(data);
        if (!watch->first_seen) {
            watch->first_seen = true;
            const bool last = !watch->rows;
            // The handler (and the watch with it) goes before the last call,
            // which may end the run.
            FirstFrameReached reached = watch->reached;
            // Worked out before the disconnect, because the watch goes with its handler and must
            // not be read afterwards.
            const bool with_rows = watch->rows && shows_list_row(watch->window);
            if (last || with_rows)
                g_signal_handlers_disconnect_by_func(
                    clock, reinterpret_cast<gpointer>(&on_watched_paint), data);
            reached(kFirstFrameLine, last);
            if (with_rows) reached(kFirstRowsFrameLine, true);
            return;
        }
        if (!shows_list_row(watch->window)) return;
        // Copied out for the same reason as at the first paint: the disconnect releases the watch
        // that holds the callback.
        FirstFrameReached reached = watch->reached;
        g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(&on_watched_paint),
                                             data);
        reached(kFirstRowsFrameLine, true);
    });
}

void start_watch(GtkWidget* window, std::unique_ptr<FirstFrameWatch> watch) {
    // release() passes the watch to the connection. If the window has no frame clock, the
    // unique_ptr frees the watch here and nothing is ever reported.
    if (GdkFrameClock* clock = gtk_widget_get_frame_clock(window))
        connect_owned(clock, "after-paint", G_CALLBACK(&on_watched_paint), watch.release());
}

// The realize connection owns a watch; the frame clock's takes a copy.
void on_realize_for_watch(GtkWidget* window, gpointer data) noexcept {
    ffi_guard_void([&] {
        // The copy must come before the disconnect, which releases the original that `data` points
        // to.
        auto watch = std::make_unique<FirstFrameWatch>(*static_cast<FirstFrameWatch*>(data));
        g_signal_handlers_disconnect_by_func(
            window, reinterpret_cast<gpointer>(&on_realize_for_watch), data);
        start_watch(window, std::move(watch));
    });
}

// The line, at once; with the last line the process holds still when asked
// to (so that whoever started it can read what it holds at that frame) and
// the application quits.
void write_frame_line(GtkApplication* application, const char* line, bool last) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    // Standard output to a pipe is normally block-buffered, so without the flush a waiting reader
    // would not see the line until much later, and not at all while the process is stopped below.
    std::fflush(stdout);
    if (!last) return;
    // The variable's presence alone counts, even with an empty value. The process stops inside
    // this call, and when it is continued it goes on to quit.
    if (std::getenv("QEV_HOLD_AFTER_FIRST_FRAME") != nullptr) ::raise(SIGSTOP);
    if (application != nullptr) g_application_quit(G_APPLICATION(application));
}

}  // namespace

bool shows_list_row(GtkWidget* window) {
    if (window == nullptr) return false;
    // The window's own area in its own coordinates, the same space the widget bounds are computed
    // in. A window without a size yet gives an empty area.
    const graphene_rect_t area =
        GRAPHENE_RECT_INIT(0.0f, 0.0f, static_cast<float>(gtk_widget_get_width(window)),
                           static_cast<float>(gtk_widget_get_height(window)));
    return shows_list_row_under(window, window, area);
}

void watch_first_frames(GtkWindow* window, bool rows, FirstFrameReached reached) {
    GtkWidget* widget = GTK_WIDGET(window);
    auto watch =
        std::make_unique<FirstFrameWatch>(FirstFrameWatch{widget, rows, false, std::move(reached)});
    // A window gets its frame clock when it is realized, so for an unrealized one the watch waits
    // on "realize" and moves to the clock from there.
    if (gtk_widget_get_realized(widget))
        start_watch(widget, std::move(watch));
    else
        connect_owned(widget, "realize", G_CALLBACK(&on_realize_for_watch), watch.release());
}

void exit_after_first_frame(GtkWindow* window) {
    const char* value = std::getenv("QEV_EXIT_AFTER_FIRST_FRAME");
    if (value == nullptr) return;
    // Only the exact value "rows" waits for list rows; any other value, even an empty one, ends
    // the run at the first frame.
    const bool rows = std::string_view(value) == "rows";
    // The application outlives its windows.
    GtkApplication* application = gtk_window_get_application(window);
    watch_first_frames(window, rows, [application](const char* line, bool last) {
        write_frame_line(application, line, last);
    });
}

std::vector<std::string> locale_hook() {
    return text::system_locales();
}

const LaunchServices& launch_services() {
    return services_slot();
}

FramePoster frame_poster() {
    return [](FrameCallback callback) {
        // One post gives one callback. The time is read when the callback runs, not when it was
        // posted, so it includes the delay.
        post_delayed([callback] { callback(frame_clock_seconds()); });
    };
}

bool register_font_file(const std::string& path) {
    // The null configuration is fontconfig's current one. The path goes over as a C string and
    // would be cut at an embedded NUL, which is why start_application skips such paths.
    return FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str())) != 0;
}

// Checks rather than registers: start_application has already added the files to fontconfig, and
// this compares the family name read from each file with the families Pango lists for the widget.
// A mismatch is only a warning; files that cannot be read or yield no family name are passed over
// silently.
void load_bundled_fonts(GtkWidget* widget) {
    const LaunchServices& services = launch_services();
    if (!services.bundled_font_files) return;
    std::vector<std::string> files = services.bundled_font_files();
    if (files.empty()) return;
    std::vector<std::string> families;
    PangoFontFamily** list = nullptr;
    int count = 0;
    pango_context_list_families(gtk_widget_get_pango_context(widget), &list, &count);
    for (int i = 0; i < count; ++i) families.emplace_back(pango_font_family_get_name(list[i]));
    // Only the array belongs to the caller; the family objects are Pango's. The names were copied
    // into strings above, so nothing refers to the array any more.
    g_free(list);
    for (const std::string& path : files) {
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        if (in.bad()) continue;
        if (!services.font_family_name) continue;
        std::optional<std::string> family = services.font_family_name(bytes);
        if (!family) continue;
        const bool listed =
            std::any_of(families.begin(), families.end(), [&](const std::string& f) {
                // ASCII letters match in either case, so "Demo Sans" and "demo sans" are one
                // family.
                return g_ascii_strcasecmp(f.c_str(), family->c_str()) == 0;
            });
        if (!listed) {
            QEV_WARN(kTarget,
                     "bundled font family {} ({}) did not register with Pango — labels using it "
                     "will fall back to the default face",
                     qev_spec::quoted_escaped(*family), qev::utf8::decode_lossy(path));
        }
    }
}

namespace {

// The framework's activation: builds the native tree and the content.
void activate(const BackendHandle& record, GtkWidget* root, double width, double height) {
    const LaunchServices& services = launch_services();
    // Set before the toolkit and tree exist, so that an event raised while they are being built
    // already has somewhere to go.
    set_event_sink([](uint64_t target, qev_core::tree::NodeEvent event) {
        qev_core::tree::post_event(target, std::move(event));
    });

    qev_core::tree::FirstRoot first{widget_ref(root), width, height,
                                    std::make_shared<qev_core::layout::PassThroughLayout>(),
                                    qev_reactive::root_owner()};
    auto tree = std::make_unique<qev_core::tree::NativeTree>(
        std::make_unique<GtkToolkit>(record), std::move(first),
        std::make_unique<qev_core::frame::CorePasses>());
    const NodeId root_node = tree->first_root();
    qev_core::tree::install_tree(std::move(tree));

    services.set_size_class(root_node, qev_core::ambient::size_class_for(width, height));
    if (services.warn_undelivered_phases) services.warn_undelivered_phases();
    services.register_root_handler(root_node);

    qev_core::CoreState& core = qev_core::core_state();
    if (core.redrain) {
        // Cleared before draining, so that a request made during the drain is not wiped out by
        // this line.
        core.redrain = false;
        qev_core::tree::drain_events();
    }

    // The content gets an owner of its own below the root owner. It is registered with the main
    // window before build_root runs under it, so what the content creates belongs to that window
    // and can be released with it.
    const qev_reactive::OwnerKey owner =
        qev_reactive::create_child_owner_of(qev_reactive::root_owner());
    services.register_main_window(root_node, owner);
    // The content's toolbar entries are installed once, when it is built.
    qev_core::toolbar::with_installs_held(
        [&] { qev_reactive::with_owner(owner, [&] { services.build_root(root_node); }); });

    // The content exists but has no layout yet. This lays it out and flushes it before the window
    // is presented; events are drained only after tree access has ended.
    qev_core::tree::with_tree([](qev_core::tree::NativeTree& t) {
        t.request_layout();
        t.flush();
    });
    qev_core::tree::drain_events();

    qev_reactive::on_turn_end(
        [] { qev_core::tree::try_with_tree([](qev_core::tree::NativeTree& t) { t.flush(); }); });
    deliver_phase(LifecyclePhase::DidLaunch);
    // Posted, so it runs in a later turn of the main loop, when open_main_window has gone on to
    // present the window. The slot is read again at that time.
    post_main([] {
        const LaunchServices& s = launch_services();
        if (s.open_launch_deep_link) s.open_launch_deep_link();
    });

    if (const char* commands = env_text("QEV_AUTODRIVE")) {
        // The text is copied because the thread outlives this call. The detached thread only
        // sleeps and posts; the service itself runs on the main loop, where GTK may be used.
        std::thread([text = std::string(commands)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(kAutodriveDelayMs));
            post_main([text] {
                const LaunchServices& s = launch_services();
                if (s.autodrive) s.autodrive(text);
            });
        }).detach();
    }
}

// Owned by the application's "activate" handler.
struct ActivationRecord {
    qev::BorrowFlag flag;
    BackendHandle record;
    // Empty once the first activation has taken it, which is how later activations are told apart.
    std::optional<LaunchRecord> launch;
};

// With the core's window registry, the main window's close request is the
// core's (it closes the other windows too and ends the application when the
// last primary window goes); without it, closing the main window ends the
// application. After a contained failure the window stays open.
gboolean quit_on_close(GtkWindow*, gpointer application) noexcept {
    // The guard's first argument is the result after a failure. TRUE stops GTK's default handling,
    // which would destroy the window.
    return ffi_guard(TRUE, [&]() -> gboolean {
        if (const auto& request = launch_services().request_main_window_close) {
            // Calls a copy, so that the callable stays alive even if the slot is reassigned while
            // it runs.
            const auto call = request;
            call();
            return TRUE;
        }
        g_application_quit(G_APPLICATION(application));
        return FALSE;
    });
}

void on_main_active(GObject*, GParamSpec*, gpointer application) noexcept {
    ffi_guard_void([&] {
        auto held = ObjectRef<GtkApplication>::retain(GTK_APPLICATION(application));
        // Deferred to idle so that the check sees the state after the focus change has been
        // handled, not the middle of it. The reference keeps the application alive until then.
        post_idle([held] { app_activity_check(held.get()); });
    });
}

void open_main_window(ActivationRecord& activation, GtkApplication* application) {
    std::optional<LaunchRecord> launch;
    {
        // The borrow covers only the exchange. An activation arriving while the window is being
        // built then finds an empty record and returns, instead of meeting a held flag.
        auto borrow = activation.flag.borrow_mut("the activation record");
        launch = std::exchange(activation.launch, std::nullopt);
    }
    if (!launch) return;  // a second activation: nothing opens or is raised

    BuiltWindow built = build_main_window(application, launch->title, WindowRole::Main, kFirstRoot,
                                          launch->width, launch->height);
    GtkWindow* window = built.window.get();
    icon_theme_setup(window);
    preload_icon_theme();
    // The launch height normally includes the header bar, so the content gets the rest. If the
    // assumed header were 40, a height of 600 would leave 560; a height smaller than the header
    // gives 0, not a negative size.
    double content_height = std::max(launch->height - kAssumedHeaderHeight, 0.0);
    // With a valid capture scale set, the launch height means the content alone and the window
    // grows by the header. A height of 600 with a natural header height of 46 asks for a 646 high
    // window. The scale's value plays no part here, only its presence.
    if (capture_scale()) {
        int minimum = 0, natural = 0;
        gtk_widget_measure(built.header, GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural, nullptr,
                           nullptr);
        const double header = natural < 1 ? kAssumedHeaderHeight : natural;
        gtk_window_set_default_size(window, qev::saturating_cast<int32_t>(launch->width),
                                    qev::saturating_cast<int32_t>(launch->height + header));
        auto held_window = ObjectRef<GtkWindow>::retain(window);
        auto held_header = ObjectRef<GtkWidget>::retain(built.header);
        const double width = launch->width, height = launch->height;
        // The measured header can differ from the one finally allocated. If it gets 50 instead of
        // 46, the window is resized to 650 so that the content keeps its 600. An allocation of 0
        // means there is no layout to go by, and the size stays. Both widgets are retained until
        // the idle task has run or been dropped.
        post_idle([held_window, held_header, header, width, height] {
            const int allocated = gtk_widget_get_height(held_header.get());
            if (allocated > 0 && allocated != header)
                gtk_window_set_default_size(held_window.get(), qev::saturating_cast<int32_t>(width),
                                            qev::saturating_cast<int32_t>(height + allocated));
        });
        content_height = launch->height;
    }
    load_bundled_fonts(GTK_WIDGET(window));

    // The record is filled before activate(), which builds the toolkit from it. Holding the
    // application here also closes a reference cycle that start_application breaks after the loop.
    activation.record->main_root = built.root;
    activation.record->application =
        ObjectRef<AdwApplication>::retain(ADW_APPLICATION(application));
    g_signal_connect(window, "close-request", G_CALLBACK(&quit_on_close), application);

    activate(activation.record, built.root.get(), launch->width, content_height);

    g_signal_connect(window, "notify::is-active", G_CALLBACK(&on_main_active), application);
    const LaunchServices& services = launch_services();
    if (services.did_open_main_window) services.did_open_main_window(window);
    // Must come before the window is presented, or its first paint could pass unwatched.
    exit_after_first_frame(window);
    gtk_window_present(window);
}

void on_activate(GtkApplication* application, gpointer data) noexcept {
    ffi_guard_void([&] { open_main_window(*static_cast<ActivationRecord*>(data), application); });
}

void on_startup(GApplication*, gpointer) noexcept {
    ffi_guard_void([] {
        // The application's own startup handling runs before connected handlers, so GTK and
        // libadwaita are initialised by now. Theme and caret set-up rely on that and cannot move
        // ahead of the run.
        qev_gtk::apply_theme();
        qev_gtk::blink_carets_on_timer();
    });
}

void on_application_shutdown(GApplication*, gpointer) noexcept {
    ffi_guard_void([] { qev_gtk::on_shutdown(); });
}

void on_quit(GSimpleAction*, GVariant*, gpointer application) noexcept {
    g_application_quit(G_APPLICATION(static_cast<ObjectRef<AdwApplication>*>(application)->get()));
}

// The session's end (SIGTERM) and an interrupt (SIGINT) quit as the quit
// action does, so that windows close and what they hold is written and
// released before the process ends.
gboolean on_terminating_signal(gpointer application) noexcept {
    // GLib dispatches this from the main loop, not from the signal context, so ordinary GLib calls
    // are allowed. Keeping the source installed lets a repeated signal act again and leaves the
    // removal after the loop a valid id.
    g_application_quit(G_APPLICATION(application));
    return G_SOURCE_CONTINUE;
}

void start_application(const BackendHandle& record, LaunchRecord launch) {
    const LaunchServices& services = launch_services();
    if (services.bundled_font_files) {
        // Registered before the application exists, so the fonts are known to fontconfig when the
        // first widget looks up its fonts. A failed file is a warning and the launch goes on.
        for (const std::string& path : services.bundled_font_files()) {
            if (path.find('\0') != std::string::npos) continue;
            if (!register_font_file(path))
                QEV_WARN(kTarget, "could not register bundled font {}",
                         qev::utf8::decode_lossy(path));
        }
    }

    auto application = ObjectRef<AdwApplication>::adopt(ADW_APPLICATION(g_object_new(
        ADW_TYPE_APPLICATION, "application-id", services.application_id.c_str(), nullptr)));
    g_signal_connect(application.get(), "startup", G_CALLBACK(&on_startup), nullptr);

    auto quit = ObjectRef<GSimpleAction>::adopt(g_simple_action_new("quit", nullptr));
    // The handler owns a strong reference to the application, while the application's action map
    // holds the action. That is a cycle, undone after the loop by removing the action.
    connect_owned(quit.get(), "activate", G_CALLBACK(&on_quit),
                  new ObjectRef<AdwApplication>(application));
    g_action_map_add_action(G_ACTION_MAP(application.get()), G_ACTION(quit.get()));
    const char* accels[] = {kQuitAccelerator, nullptr};
    gtk_application_set_accels_for_action(GTK_APPLICATION(application.get()), "app.quit", accels);

    g_signal_connect(application.get(), "shutdown", G_CALLBACK(&on_application_shutdown), nullptr);
    // Owned by the "activate" connection. The raw pointer is kept because the disconnect after the
    // loop finds the handler by function and data.
    auto* activation = new ActivationRecord{{}, record, std::move(launch)};
    connect_owned(application.get(), "activate", G_CALLBACK(&on_activate), activation);

    const guint terminate_watch =
        g_unix_signal_add(SIGTERM, &on_terminating_signal, application.get());
    const guint interrupt_watch =
        g_unix_signal_add(SIGINT, &on_terminating_signal, application.get());
    // Blocks until the application quits. If another process already owns the application id, the
    // activation is passed to it and this call returns without on_activate having run here, so the
    // code below must cope with no window and no tree.
    g_application_run(G_APPLICATION(application.get()), 0, nullptr);
    // The watches hold the application as a bare pointer, so they must go before its last
    // reference does.
    g_source_remove(terminate_watch);
    g_source_remove(interrupt_watch);

    // A quit action ends the run with windows open: close them through the
    // registry first, so that their owners (and what those hold: effects,
    // live queries) go now, while the runtime is there, not at thread exit.
    ffi_guard_void([] { qev_core::windows::close_all_windows(); });

    // The record holds the application and the application's handler holds
    // the record: break the cycle before the last references go.
    g_signal_handlers_disconnect_by_func(application.get(),
                                         reinterpret_cast<gpointer>(&on_activate), activation);
    g_action_map_remove_action(G_ACTION_MAP(application.get()), "quit");
    // Windows still open hold the application; destroy them so that it goes
    // with its last reference.
    while (GList* windows = gtk_application_get_windows(GTK_APPLICATION(application.get())))
        gtk_window_destroy(GTK_WINDOW(windows->data));
}

}  // namespace

void run(BackendHandle record, LaunchRecord launch, LaunchServices services) {
    // Checked on the parameter before anything is installed, so a panic leaves the slot and the
    // hooks as they were.
    require_services(services);
    qev_core::logging::init();
    // Only an absent name is filled in from the title; with an empty title it stays absent.
    if (!launch.window_name && !launch.title.empty()) launch.window_name = launch.title;
    // Overrides the launch size before adopt_native_window receives the record. A value that does
    // not parse leaves both dimensions as given.
    if (const char* text = env_text("QEV_WINDOW")) {
        if (auto size = parse_window_size(text)) {
            launch.width = size->width;
            launch.height = size->height;
        }
    }
    services_slot() = std::move(services);
    const LaunchServices& installed = launch_services();
    installed.adopt_native_window(launch);

    // The hook, the posters and the flush scheduler are in place before WillLaunch is delivered,
    // since a phase handler may already start reactive work.
    set_ffi_reset_hook(&reset_reactive_after_failure);
    qev_reactive::install_main_poster(main_poster());
    qev_reactive::install_delayed_poster(delayed_poster());
    // Effects are flushed in a main-loop task of their own rather than inside the write that
    // scheduled them.
    qev_reactive::set_flush_scheduler([] { post_main([] { qev_reactive::flush_effects(); }); });
    if (installed.spawn) {
        qev_reactive::set_spawn_hook(
            [](qev::AnyValue task) { return launch_services().spawn(std::move(task)); });
    }
    if (installed.install_frame_poster) installed.install_frame_poster(frame_poster());
    deliver_phase(LifecyclePhase::WillLaunch);

    // The Edit menu's commands and their keys reach the focused text field.
    install_edit_command_forwarding();
    start_application(record, std::move(launch));
    remove_edit_command_forwarding();

    // Tear down what holds GObjects, in a fixed order: the tree and its
    // widgets, the backend's tables, then the record's references.
    drop_pending_posts();
    // Pending posts went first because their tasks can hold widgets, as the header correction
    // does. A run that was never activated has installed no tree, hence the test.
    if (qev_core::tree::tree_installed()) qev_core::tree::install_tree(nullptr);
    teardown_backend_state();
    record->windows.clear();
    record->main_root.reset();
    record->menu_actions.reset();
    record->application.reset();
    // Emptied last, so that whatever runs during the teardown above can still reach the services.
    // It also releases what they captured, and a later run starts from a blank slot.
    services_slot() = LaunchServices{};
}

}  // namespace qev_gtk
