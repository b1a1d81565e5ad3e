// The Top station list of a 50,000-station catalog in a real window (run
// under Xvfb): each iteration scrolls the whole list from the top to the
// bottom, half a page per step, letting the window lay out and paint two
// frames per step. Counters: the list's rows, the most row widgets the list
// view held and the most cells under it at any step, and the proportional
// set size at the top, the most while scrolling, and the growth (KiB).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "bench/bench_app.hpp"
#include "bench/bench_support.hpp"
#include "context/app.hpp"
#include "context/strings.hpp"
#include "pages/page_queries.hpp"
#include "pages/station_list.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_gtk_test/gtk_tree_window.hpp"
#include "qev_l10n/state.hpp"
#include "qev_reactive/owner.hpp"

namespace {

namespace fs = std::filesystem;

GtkWidget* find_scrolled(GtkWidget* widget) {
    if (GTK_IS_SCROLLED_WINDOW(widget)) return widget;
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = find_scrolled(c)) return found;
    return nullptr;
}

size_t children_of(GtkWidget* widget) {
    size_t n = 0;
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        ++n;
    return n;
}

size_t cells_under(GtkWidget* widget) {
    size_t n = qev_gtk_test::is_cell(widget) ? 1 : 0;
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        n += cells_under(c);
    return n;
}

// The application's context over the attached catalog, with its data and
// configuration in the catalog's temporary directory, and the list in a
// window.
struct Window : lirra_bench::BenchApp {
    qev_gtk_test::TreeWindow host;
    std::shared_ptr<qev_persistence::LiveQuery> live;
    GtkWidget* scrolled = nullptr;

    Window() {
        host.open(360, 720);
        qev_gtk_test::set_event_sink([](uint64_t target, qev_core::tree::NodeEvent e) {
            qev_core::tree::post_event(target, std::move(e));
        });
        const qevapp::Scene scene =
            qev_reactive::with_owner(owner, [] { return qevapp::Scene::create(); });
        live = qev_reactive::with_owner(owner, [&] {
            return qevapp::route_stations(app.catalog.container, qevapp::BrowseRoute::top());
        });
        qev_reactive::with_owner(host.owner, [&] {
            return qevapp::station_list(scene, live, "browse-list")
                .build(qev_core::tree::root_node());
        });
        qev_core::tree::with_tree([](qev_core::tree::NativeTree& t) { t.flush(); });
        gtk_window_present(GTK_WINDOW(host.window));
        scrolled = find_scrolled(host.window);
        if (scrolled == nullptr) throw std::runtime_error("no scrolled list in the window");
        if (!qev_gtk_test::await_frames(scrolled, 3)) throw std::runtime_error("no frames");
    }
    ~Window() {
        qev_gtk_test::set_event_sink({});
        live.reset();
        host.close();
    }

    GtkAdjustment* adjustment() const {
        return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
    }
    GtkWidget* view() const { return gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled)); }
};

std::unique_ptr<Window> the_window;

void scroll_top_to_bottom(benchmark::State& state) {
    if (!the_window) the_window = std::make_unique<Window>();
    Window& w = *the_window;
    GtkAdjustment* adjustment = w.adjustment();
    size_t most_rows = 0, most_cells = 0, steps = 0;
    int64_t top_pss = 0, most_pss = 0;
    for (auto _ : state) {
        state.PauseTiming();
        gtk_adjustment_set_value(adjustment, 0);
        qev_gtk_test::await_frames(w.scrolled, 2);
        top_pss = lirra_bench::pss_kib();
        most_pss = top_pss;
        state.ResumeTiming();
        steps = 0;
        while (true) {
            const double bottom =
                gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment);
            const double at = gtk_adjustment_get_value(adjustment);
            if (at >= bottom - 0.5) break;
            gtk_adjustment_set_value(
                adjustment, std::min(bottom, at + gtk_adjustment_get_page_size(adjustment) / 2));
            if (!qev_gtk_test::await_frames(w.scrolled, 2)) {
                state.SkipWithError("the window stopped painting");
                return;
            }
            ++steps;
            most_rows = std::max(most_rows, children_of(w.view()));
            most_cells = std::max(most_cells, cells_under(w.scrolled));
            most_pss = std::max(most_pss, lirra_bench::pss_kib());
        }
    }
    state.counters["list_rows"] = static_cast<double>(w.live->ids_untracked().size());
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["row_widgets_max"] = static_cast<double>(most_rows);
    state.counters["cells_max"] = static_cast<double>(most_cells);
    state.counters["pss_top_kib"] = static_cast<double>(top_pss);
    state.counters["pss_max_kib"] = static_cast<double>(most_pss);
    state.counters["growth_kib"] = static_cast<double>(most_pss - top_pss);
}

BENCHMARK(scroll_top_to_bottom)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", lirra_bench::min_of);

}  // namespace

int main(int argc, char** argv) {
    return lirra_bench::run_benchmarks(argc, argv, [] { the_window.reset(); });
}
