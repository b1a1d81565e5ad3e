// The pages in a real window: the application context of the app fixture
// over a generated catalog, a window scene, and a GTK window whose native
// tree the page is built into. Events reach the nodes as the toolkit and
// the automation post them; waits run the effects and the GTK main loop
// towards a condition, with a deadline.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_fixture.hpp"
#include "gtk_tree_window.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_core/tree_driver/row_driver.hpp"
#include "qev_gtk/widgets.hpp"
#include "qev_l10n/catalog.hpp"
#include "qev_pieces/piece_core.hpp"
#include "qev_reactive/effect.hpp"

namespace lirra_test {

class PageWindow : public AppTest {
  protected:
    PageWindow() {
        host_.open(800, 900);
        qev_gtk::set_event_sink([](uint64_t target, qev_core::tree::NodeEvent e) {
            qev_core::tree::post_event(target, std::move(e));
        });
        scene = qev_reactive::with_owner(host_.owner, [] { return qevapp::Scene::create(); });
    }
    ~PageWindow() override {
        qev_gtk::set_event_sink({});
        host_.close();
    }

    // Makes the page under the window's owner (a page's queries and effects
    // belong to the owner current when it is made) and builds it.
    template <class Make>
    void show(Make make) {
        qev_reactive::with_owner(host_.owner, [&] {
            return qev_pieces::build_boxed(make(), qev_core::tree::root_node());
        });
        gtk_window_present(GTK_WINDOW(host_.window));
        settle();
    }

    // Runs the effects and the main loop until `done` holds or the deadline
    // passes; answers `done()`.
    static bool settle_until(const std::function<bool()>& done,
                             std::chrono::milliseconds deadline = std::chrono::milliseconds(3000)) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            qev_reactive::flush_effects();
            while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
            qev_reactive::flush_effects();
            if (done() || std::chrono::steady_clock::now() >= end) return done();
            g_main_context_iteration(nullptr, FALSE);
        }
    }
    static void settle() {
        settle_until([] { return false; }, std::chrono::milliseconds(50));
    }

    static qev_core::NodeId node(std::string_view id) { return qev_core::tree::find_by_id(id); }
    static bool present(std::string_view id) { return !node(id).is_none(); }
    // The element's shown text without the isolation marks, "" when absent.
    static std::string text(std::string_view id) {
        const qev_core::NodeId n = node(id);
        if (n.is_none()) return {};
        return qev_l10n::strip_isolation_marks(qev_core::tree::node_text(n).value_or(""));
    }
    static void post(std::string_view id, qev_core::tree::NodeEvent event) {
        const qev_core::NodeId n = node(id);
        ASSERT_FALSE(n.is_none()) << "no element " << id;
        qev_core::tree::post_event(n.pack(), std::move(event));
        settle();
    }

    // The texts of the GTK labels under the element's widget, in widget
    // order, without the isolation marks.
    static std::vector<std::string> labels_under(std::string_view id) {
        std::vector<std::string> out;
        const qev_core::NodeId n = node(id);
        if (n.is_none()) return out;
        GtkWidget* widget =
            qev_core::tree::with_tree([&](qev_core::tree::NativeTree& t) -> GtkWidget* {
                const qev_core::tree::NodeRecord* r = t.lookup(n);
                return r && r->native_view ? qev_gtk::as_widget(*r->native_view) : nullptr;
            });
        collect_labels(widget, out);
        return out;
    }

    // The row keys a list shows, in order (a station list's are the
    // stations' row ids).
    static std::vector<uint64_t> list_keys(std::string_view id) {
        std::vector<uint64_t> keys;
        const auto model = qev_core::tree::list_model(node(id));
        const auto* rows = dynamic_cast<const qev_core::tree_driver::RowSource*>(model.get());
        if (rows == nullptr) return keys;
        for (uint64_t i = 0; i < model->row_count(); ++i) keys.push_back(rows->key_at(i));
        return keys;
    }

    qevapp::Scene scene;

  private:
    static void collect_labels(GtkWidget* widget, std::vector<std::string>& out) {
        if (widget == nullptr) return;
        if (GTK_IS_LABEL(widget))
            out.push_back(qev_l10n::strip_isolation_marks(gtk_label_get_text(GTK_LABEL(widget))));
        for (GtkWidget* c = gtk_widget_get_first_child(widget); c != nullptr;
             c = gtk_widget_get_next_sibling(c))
            collect_labels(c, out);
    }

    qev_gtk_test::TreeWindow host_;
};

}  // namespace lirra_test
