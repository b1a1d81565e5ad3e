// The program's main window root on its Search section over a 50,000-station
// catalog in a real 1100 x 700 window (run under Xvfb, on a display of its
// own: the keys go through the X server's test extension). Two benchmarks:
// - keystroke_to_painted_rows: the field holds a query less its last
//   character; one key press types that character, and the time runs until
//   the frame that paints the new results has been drawn (each keystroke
//   changes the results). A listener's keys do not wait for the frame
//   clock: each key goes a random time (0 to two frame intervals, from a
//   fixed seed) after the last painted frame. Counters: median,
//   95th percentile, min and max in ms over the keystrokes, the median of
//   the main thread's processor time over the same spans, and the mean
//   number of result rows; with LIRRA_BENCH_EACH set, each keystroke's time,
//   processor time, rows and text go to the standard error.
// - distinct_searches_memory/N: N distinct searches put into the field,
//   each waited for until its rows are painted; the proportional set size
//   and the anonymous memory before and after (KiB, after malloc_trim: the
//   shared libraries' part of the PSS moves with the other processes that
//   map them, the anonymous memory is the process's own), and the station
//   records held in memory, the list's realised rows, the watch slots and
//   the field subscriptions at the end.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_app.hpp"
#include "bench/bench_support.hpp"
#include "context/app.hpp"
#include "context/strings.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_core/tree_driver/row_driver.hpp"
#include "qev_gtk/posting.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_gtk_test/gtk_tree_window.hpp"
#include "qev_l10n/state.hpp"
#include "qev_model/model_state.hpp"
#include "qev_part_prefs/prefs_nav_store.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/hooks.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_reactive/posters.hpp"
#include "shell/window_root.hpp"
#include "tools/catalog_writer.hpp"

// Last: the X input harness brings in Xlib, whose macros break headers after it.
// clang-format off
#include "qev_gtk_test/gtk_server_input.hpp"
// clang-format on
// Last: Xlib's macros clash with names in the headers above.

namespace {

namespace P = qev_persistence;
using Clock = std::chrono::steady_clock;

constexpr size_t keystrokes = 80;

// Lower-case ASCII tokens of a station name.
std::vector<std::string> tokens_of(std::string_view name) {
    std::vector<std::string> out;
    std::string token;
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            token += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!token.empty()) {
            out.push_back(std::move(token));
            token.clear();
        }
    }
    if (!token.empty()) out.push_back(std::move(token));
    return out;
}

// Queries a listener would type, in a fixed order: single words of three
// or more letters and the first two words of station names, each once.
struct Queries {
    std::vector<std::string> words;
    std::vector<std::string> pairs;
};
Queries catalog_queries() {
    Queries q;
    std::set<std::string> seen;
    for (const auto& s : qevapp::catalog_writer::generate_stations(lirra_bench::catalog_size)) {
        const std::vector<std::string> t = tokens_of(s.name);
        for (const std::string& w : t) {
            if (w.size() >= 3 && std::isalpha(static_cast<unsigned char>(w[0])) &&
                seen.insert(w).second)
                q.words.push_back(w);
        }
        if (t.size() >= 2) {
            std::string pair = t[0] + " " + t[1];
            if (seen.insert(pair).second) q.pairs.push_back(std::move(pair));
        }
    }
    return q;
}

std::vector<GtkWidget*> labels_under(GtkWidget* w, std::vector<GtkWidget*> out = {}) {
    if (GTK_IS_LABEL(w)) out.push_back(w);
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
        out = labels_under(c, std::move(out));
    return out;
}

GtkWidget* first_of_type(GtkWidget* w, GType type) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) return w;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = first_of_type(c, type)) return found;
    return nullptr;
}

GtkWidget* widget_of(std::string_view id) {
    const qev_core::NodeId node = qev_core::tree::find_by_id(id);
    if (!node.valid()) return nullptr;
    return qev_core::tree::with_tree([&](qev_core::tree::NativeTree& t) -> GtkWidget* {
        const qev_core::tree::NodeRecord* r = t.lookup(node);
        return r && r->native_view ? qev_gtk::as_widget(*r->native_view) : nullptr;
    });
}

std::vector<uint64_t> list_keys(std::string_view id) {
    std::vector<uint64_t> keys;
    const auto model = qev_core::tree::list_model(qev_core::tree::find_by_id(id));
    const auto* rows = dynamic_cast<const qev_core::tree_driver::RowSource*>(model.get());
    if (rows == nullptr) return keys;
    for (uint64_t i = 0; i < model->row_count(); ++i) keys.push_back(rows->key_at(i));
    return keys;
}

// The application's context over the attached catalog and the main
// window's root (navigation, toolbar, the section's page and the player) on
// the Search section, driven the way the launched program drives it:
// effects flush from the main loop, the tree lays out at the end of each
// turn.
struct Window : lirra_bench::BenchApp {
    qevapp::Scene scene;
    qev_gtk_test::TreeWindow host;
    qev_reactive::OwnerKey content{};  // the window root's
    GtkWidget* entry = nullptr;
    GtkWidget* list = nullptr;
    uint64_t painted = 0;  // frames drawn so far
    gulong paint_handler = 0;

    Window() {
        qev_reactive::install_main_poster(qev_gtk::main_poster());
        qev_reactive::install_delayed_poster(qev_gtk::delayed_poster());
        qev_reactive::set_flush_scheduler(
            [] { qev_gtk::post_main([] { qev_reactive::flush_effects(); }); });
        qev_reactive::on_turn_end([] {
            qev_core::tree::try_with_tree([](qev_core::tree::NativeTree& t) { t.flush(); });
        });

        host.open(1100, 700);
        qev_gtk_test::blink_carets_on_timer();  // as the program does
        qev_gtk_test::set_event_sink([](uint64_t target, qev_core::tree::NodeEvent e) {
            qev_core::tree::post_event(target, std::move(e));
        });
        qev_part_prefs::install_prefs_nav_store();
        content = qev_reactive::create_child_owner_of(host.owner);
        scene = qev_reactive::with_owner(content, [&] {
            return qev_reactive::untracked([&] {
                qevapp::app_root(true, qev_core::tree::root_node());
                return *qev_reactive::Owner::find_value<qevapp::Scene>(content);
            });
        });
        scene.section.set(qevapp::Section::Search);
        qev_reactive::flush_effects();
        qev_core::tree::with_tree([](qev_core::tree::NativeTree& t) { t.flush(); });
        gtk_window_present(GTK_WINDOW(host.window));
        if (!qev_gtk_test::await_frames(host.window, 3)) throw std::runtime_error("no frames");
        GtkWidget* field = widget_of("search-field");
        entry = field ? first_of_type(field, GTK_TYPE_TEXT) : nullptr;
        list = widget_of("search-list");
        if (entry == nullptr || list == nullptr) throw std::runtime_error("no search page");
        paint_handler = g_signal_connect(
            gtk_widget_get_frame_clock(host.window), "after-paint",
            G_CALLBACK(+[](GdkFrameClock*, gpointer count) { ++*static_cast<uint64_t*>(count); }),
            &painted);
        if (!qev_gtk_test::ServerInput::focus(host.window)) throw std::runtime_error("no focus");
        gtk_widget_grab_focus(entry);
    }
    ~Window() {
        g_signal_handler_disconnect(gtk_widget_get_frame_clock(host.window), paint_handler);
        // The root's cleanups reach the tree: they go while it is there.
        qev_reactive::dispose_owner(content);
        qev_gtk_test::set_event_sink({});
        host.close();
        qev_core::nav::set_nav_store(nullptr);
        qev_reactive::set_flush_scheduler({});
    }

    // The results of `text` as the list must show them, and the first one's
    // name.
    struct Expected {
        std::string text;
        std::vector<uint64_t> ids;
        std::string first_name;
    };
    Expected expected(const std::string& text) {
        auto live = P::live_query<qevapp::Station>(
            app.catalog.container, qevapp::station_query(qevapp::BrowseRoute::search(text)));
        Expected e{text, live->ids_untracked(), {}};
        if (!e.ids.empty()) {
            if (auto record = app.catalog.container->get<qevapp::Station>(e.ids.front()))
                e.first_name = record->get_untracked()->name;
        }
        return e;
    }
    // Whether the window shows `e`: the field holds its text, the list its
    // rows, and a row label shows the first name (or the no-match line is
    // there).
    bool shows(const Expected& e) {
        if (e.text != gtk_editable_get_text(GTK_EDITABLE(entry))) return false;
        if (list_keys("search-list") != e.ids) return false;
        if (e.ids.empty()) return qev_core::tree::find_by_id("search-none").valid();
        for (GtkWidget* label : labels_under(list))
            if (e.first_name == gtk_label_get_text(GTK_LABEL(label))) return true;
        return false;
    }
    // Runs the main loop until a frame drawn after `since` shows `e`; the
    // time that frame finished, or nothing at the deadline.
    std::optional<Clock::time_point> await_painted(const Expected& e) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        // Wakes the loop now and then, so that the deadline is seen when
        // nothing is drawn.
        const guint wake = g_timeout_add(
            20, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
        uint64_t checked = painted;
        std::optional<Clock::time_point> done;
        while (!done && Clock::now() < deadline) {
            g_main_context_iteration(nullptr, TRUE);
            if (painted != checked) {
                checked = painted;
                const auto at = Clock::now();
                if (shows(e)) done = at;
            }
        }
        g_source_remove(wake);
        if (!done && std::getenv("LIRRA_BENCH_DEBUG") != nullptr) {
            const auto keys = list_keys("search-list");
            std::fprintf(stderr,
                         "expected %zu rows (first %s), list has %zu, same %d, scene '%s', "
                         "entry '%s', painted %zu\n",
                         e.ids.size(), e.first_name.c_str(), keys.size(), int(keys == e.ids),
                         scene.search_text.get_untracked().c_str(),
                         gtk_editable_get_text(GTK_EDITABLE(entry)), size_t(painted));
            for (GtkWidget* label : labels_under(list))
                std::fprintf(stderr, "  label '%s'\n", gtk_label_get_text(GTK_LABEL(label)));
        }
        return done;
    }
    // Puts `text` into the field as a paste would, and waits until it shows.
    bool show_text(const std::string& text) {
        const Expected e = expected(text);
        gtk_editable_set_text(GTK_EDITABLE(entry), text.c_str());
        gtk_editable_set_position(GTK_EDITABLE(entry), -1);
        return await_painted(e).has_value();
    }
    // Runs the main loop until a frame is painted, then for `delay` more.
    void run_past_frame(std::chrono::microseconds delay) {
        const uint64_t seen = painted;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        const guint wake = g_timeout_add(
            20, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
        while (painted == seen && Clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
        g_source_remove(wake);
        const auto until = Clock::now() + delay;
        while (Clock::now() < until) g_main_context_iteration(nullptr, FALSE);
    }
    void press(char c) const {
        const KeySym key = c == ' ' ? XK_space : XStringToKeysym(std::string(1, c).c_str());
        qev_gtk_test::ServerInput{}.chord(host.window, {key});
    }
};

std::unique_ptr<Window> the_window;
Window& window() {
    if (!the_window) the_window = std::make_unique<Window>();
    return *the_window;
}

// The main thread's processor time so far.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t at =
        std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    return v[at];
}

void keystroke_to_painted_rows(benchmark::State& state) {
    if (!qev_gtk_test::ServerInput::on_own_display()) {
        state.SkipWithError(qev_gtk_test::ServerInput::skip_reason);
        return;
    }
    Window& w = window();
    const Queries q = catalog_queries();
    // Keystrokes that change the results: the list must show other rows.
    std::vector<std::string> typed;
    const auto changes_rows = [&w](const std::string& text) {
        return w.expected(text.substr(0, text.size() - 1)).ids != w.expected(text).ids;
    };
    for (size_t i = 0; typed.size() < keystrokes; ++i) {
        if (i >= q.words.size() && i >= q.pairs.size()) {
            state.SkipWithError("too few keystrokes that change the results");
            return;
        }
        if (i < q.words.size() && changes_rows(q.words[i])) typed.push_back(q.words[i]);
        if (i < q.pairs.size() && changes_rows(q.pairs[i])) typed.push_back(q.pairs[i]);
    }
    std::vector<double> ms;
    std::vector<double> cpu_ms;
    double rows = 0;
    std::mt19937 random(80);
    std::uniform_int_distribution<int> delay_us(0, 33'333);
    for (auto _ : state) {
        for (const std::string& text : typed) {
            state.PauseTiming();
            if (!w.show_text(text.substr(0, text.size() - 1))) {
                state.SkipWithError("the prefix never showed");
                return;
            }
            const Window::Expected e = w.expected(text);
            rows += static_cast<double>(e.ids.size());
            // A frame the shown prefix asks for (the caret blinks), then the
            // key's own moment.
            gtk_widget_queue_draw(w.host.window);
            w.run_past_frame(std::chrono::microseconds(delay_us(random)));
            state.ResumeTiming();
            const double cpu_start = thread_cpu_ms();
            const auto start = Clock::now();
            w.press(text.back());
            const auto done = w.await_painted(e);
            cpu_ms.push_back(thread_cpu_ms() - cpu_start);
            if (!done) {
                state.SkipWithError("the results never showed");
                return;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(*done - start).count());
            if (std::getenv("LIRRA_BENCH_EACH") != nullptr)
                std::fprintf(stderr, "%8.2f ms %8.2f cpu %4zu rows '%s'\n", ms.back(),
                             cpu_ms.back(), e.ids.size(), text.c_str());
        }
    }
    state.counters["keystrokes"] = static_cast<double>(ms.size());
    state.counters["median_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
    state.counters["min_ms"] = percentile(ms, 0.0);
    state.counters["max_ms"] = percentile(ms, 1.0);
    state.counters["mean_rows"] = rows / static_cast<double>(ms.size());
    state.counters["cpu_median_ms"] = percentile(cpu_ms, 0.5);
}

struct Settled {
    int64_t pss = 0;
    int64_t anonymous = 0;
};
Settled settled_memory() {
    ::malloc_trim(0);
    return {lirra_bench::pss_kib(), lirra_bench::rollup_kib("Anonymous:")};
}

void distinct_searches_memory(benchmark::State& state) {
    Window& w = window();
    const Queries q = catalog_queries();
    std::vector<std::string> texts;
    const auto distinct_searches = static_cast<size_t>(state.range(0));
    for (size_t i = 0; texts.size() < distinct_searches; ++i) {
        if (i >= q.words.size() && i >= q.pairs.size()) {
            state.SkipWithError("too few distinct queries");
            return;
        }
        if (i < q.pairs.size()) texts.push_back(q.pairs[i]);
        if (i < q.words.size() && texts.size() < distinct_searches) texts.push_back(q.words[i]);
    }
    Settled before, after;
    // The memory with the field emptied, untimed.
    const auto settled_when_empty = [&](Settled& into) {
        state.PauseTiming();
        const bool shown = w.show_text("");
        if (shown) into = settled_memory();
        state.ResumeTiming();
        if (!shown) state.SkipWithError("the empty search never showed");
        return shown;
    };
    for (auto _ : state) {
        if (!settled_when_empty(before)) return;
        for (const std::string& text : texts) {
            if (!w.show_text(text)) {
                state.SkipWithError("a search never showed");
                return;
            }
        }
        if (!settled_when_empty(after)) return;
    }
    state.counters["searches"] = static_cast<double>(texts.size());
    state.counters["pss_before_kib"] = static_cast<double>(before.pss);
    state.counters["pss_after_kib"] = static_cast<double>(after.pss);
    state.counters["growth_kib"] = static_cast<double>(after.pss - before.pss);
    state.counters["anon_before_kib"] = static_cast<double>(before.anonymous);
    state.counters["anon_after_kib"] = static_cast<double>(after.anonymous);
    state.counters["anon_growth_kib"] = static_cast<double>(after.anonymous - before.anonymous);
    state.counters["station_records"] =
        static_cast<double>(w.app.catalog.container->store<qevapp::Station>().len());
    const qev_core::NodeId list = qev_core::tree::find_by_id("search-list");
    state.counters["realised_rows"] = static_cast<double>(qev_core::tree::with_tree(
        [list](qev_core::tree::NativeTree& t) { return t.list_rows(list).size(); }));
    state.counters["watch_slots"] = static_cast<double>(qev_model::watch_slot_entry_count());
    state.counters["subscriptions"] = static_cast<double>(qev_model::subscription_count());
}

BENCHMARK(keystroke_to_painted_rows)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", lirra_bench::min_of);
BENCHMARK(distinct_searches_memory)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", lirra_bench::min_of);

}  // namespace

int main(int argc, char** argv) {
    return lirra_bench::run_benchmarks(argc, argv, [] { the_window.reset(); });
}
