// A page of the application in a real GTK window: the application context
// on a generated catalog, the window's scene as its owner's context value,
// and helpers that find elements by id (also for the launched program's
// tests) and drive their widgets as a listener would.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_fixture.hpp"
#include "qev_core/drive.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_core/tree_driver/row_driver.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/posting.hpp"
#include "qev_gtk_test/gtk_tree_window.hpp"
#include "qev_gtk_test/widget_walk.hpp"
#include "qev_l10n/state.hpp"
#include "qev_pieces/piece.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/observer.hpp"
#include "qev_reactive/posters.hpp"

namespace lirra_test {

// Elements of the tree by their ids, as automation finds them.
inline qev_core::NodeId node(std::string_view id) {
    return qev_core::drive::find(id);
}
inline bool exists(std::string_view id) {
    return node(id).valid();
}

// The element's text as automation reads it, without the isolation marks;
// "" when absent.
inline std::string node_text(std::string_view id) {
    return qev_core::drive::text(node(id)).value_or("");
}

// The row keys a list shows, in order (a station list's are the stations'
// row ids).
inline std::vector<uint64_t> list_keys(std::string_view id) {
    std::vector<uint64_t> keys;
    const auto model = qev_core::tree::list_model(node(id));
    const auto* rows = dynamic_cast<const qev_core::tree_driver::RowSource*>(model.get());
    if (rows == nullptr) return keys;
    for (uint64_t i = 0; i < model->row_count(); ++i) keys.push_back(rows->key_at(i));
    return keys;
}

class PageTest : public AppTest {
  protected:
    // The window is 900 × 1100 unless a test asks for another size; with
    // `header_bar` its content sits below one, as in the program's window.
    explicit PageTest(int width = 900, int height = 1100, bool header_bar = false) {
        host_.open(width, height, header_bar);
        gtk_window_present(GTK_WINDOW(host_.window));
        qev_gtk_test::set_event_sink([](uint64_t target, qev_core::tree::NodeEvent e) {
            qev_core::tree::post_event(target, std::move(e));
        });
        scene = qev_reactive::with_owner(host_.owner, [] { return qevapp::Scene::create(); });
        qev_reactive::Owner::insert_value(host_.owner, scene);
    }
    ~PageTest() override {
        close_page();
        qev_gtk_test::set_event_sink({});
        host_.close();
    }

    // Builds the page (untracked, as the window's panes do) under an owner of
    // its own below the window's, replacing the page shown before.
    template <class F>
    void show(F make_page) {
        close_page();
        page_owner_ = qev_reactive::create_child_owner_of(host_.owner);
        page_node_ = qev_reactive::with_owner(*page_owner_, [&] {
            return qev_reactive::untracked(
                [&] { return make_page().build(qev_core::tree::root_node()); });
        });
        settle();
    }
    void close_page() {
        if (!page_owner_.has_value()) return;
        qev_reactive::dispose_owner(*page_owner_);
        page_owner_.reset();
        if (qev_core::tree::is_live(page_node_)) qev_core::tree::detach_and_relayout(page_node_);
        settle();
    }

    // Runs effects, lays the tree out and lets GTK handle what is pending.
    void settle() {
        qev_reactive::flush_effects();
        qev_core::tree::with_tree([](qev_core::tree::NativeTree& t) { t.flush(); });
        qev_gtk_test::run_pending();
    }
    // Lets the main loop run until the condition holds (deadline 3 s).
    bool settle_until(const std::function<bool()>& done) {
        return qev_gtk_test::iterate_until([&] {
            settle();
            return done();
        });
    }

    // Posts an event to the element, as the toolkit would, and settles.
    void post(std::string_view id, qev_core::tree::NodeEvent event) {
        const qev_core::NodeId n = node(id);
        ASSERT_FALSE(n.is_none()) << "no element " << id;
        qev_core::tree::post_event(n.pack(), std::move(event));
        settle();
    }
    // The texts of the GTK labels under the element's widget, in widget
    // order, without the isolation marks.
    static std::vector<std::string> labels_under(std::string_view id) {
        std::vector<std::string> out;
        for (const std::string& text : qev_gtk_test::label_texts(widget(std::string(id))))
            out.push_back(qev_l10n::strip_isolation_marks(text));
        return out;
    }

    // The widget of the element, or null.
    static GtkWidget* widget(const std::string& id) { return widget_of(lirra_test::node(id)); }
    static GtkWidget* widget_of(qev_core::NodeId node) {
        if (!node.valid()) return nullptr;
        return qev_core::tree::with_tree([&](qev_core::tree::NativeTree& t) -> GtkWidget* {
            const qev_core::tree::NodeRecord* r = t.lookup(node);
            return r && r->native_view ? qev_gtk::as_widget(*r->native_view) : nullptr;
        });
    }
    // Where the element's widget sits in the window.
    static double top_of(const std::string& id) {
        GtkWidget* w = widget(id);
        graphene_rect_t bounds;
        if (w == nullptr ||
            !gtk_widget_compute_bounds(w, GTK_WIDGET(gtk_widget_get_root(w)), &bounds))
            return -1.0;
        return bounds.origin.y;
    }
    // Where the element sits once the window has settled: the same place in
    // several turns running (the window tells its root its content size again
    // after the content's first allocation); -1 when it does not settle.
    double settled_top_of(const std::string& id) {
        double last = -2.0;
        int same = 0;
        const bool settled = settle_until([&] {
            const double now = top_of(id);
            same = now == last ? same + 1 : 0;
            last = now;
            return now > 0.0 && same >= 3;
        });
        return settled ? last : -1.0;
    }
    // The first widget of the type at or under the element's widget.
    static GtkWidget* widget_of_type(const std::string& id, GType type) {
        GtkWidget* w = widget(id);
        return w ? first_of_type(w, type) : nullptr;
    }
    static GtkWidget* first_of_type(GtkWidget* w, GType type) {
        return qev_gtk_test::first_of_type(w, type);
    }

    // The text the element shows (a label, an entry or a text view), without
    // the isolation marks of localized arguments; "<missing>" without one.
    static std::string text(const std::string& id) {
        GtkWidget* w = widget(id);
        if (w == nullptr) return "<missing>";
        std::string shown = "<no text>";
        if (GtkWidget* view = first_of_type(w, GTK_TYPE_TEXT_VIEW)) {
            GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
            GtkTextIter start, end;
            gtk_text_buffer_get_bounds(buffer, &start, &end);
            char* t = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
            shown = t;
            g_free(t);
        } else if (GtkWidget* entry = first_of_type(w, GTK_TYPE_ENTRY)) {
            shown = gtk_editable_get_text(GTK_EDITABLE(entry));
        } else if (GtkWidget* label = first_of_type(w, GTK_TYPE_LABEL)) {
            shown = gtk_label_get_text(GTK_LABEL(label));
        }
        return qev_l10n::strip_isolation_marks(shown);
    }

    static bool sensitive(const std::string& id) {
        GtkWidget* button = widget_of_type(id, GTK_TYPE_BUTTON);
        return button != nullptr && gtk_widget_get_sensitive(button);
    }

    void click(const std::string& id) {
        GtkWidget* button = widget_of_type(id, GTK_TYPE_BUTTON);
        ASSERT_NE(button, nullptr) << id;
        g_signal_emit_by_name(button, "clicked");
        settle();
    }
    void type_into(const std::string& id, const std::string& typed) {
        if (GtkWidget* view = widget_of_type(id, GTK_TYPE_TEXT_VIEW)) {
            gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), typed.c_str(),
                                     -1);
        } else {
            GtkWidget* entry = widget_of_type(id, GTK_TYPE_ENTRY);
            ASSERT_NE(entry, nullptr) << id;
            gtk_editable_set_text(GTK_EDITABLE(entry), typed.c_str());
        }
        settle();
    }
    // A tap at the element's centre, as the toolkit reports a pointer
    // release on it.
    void tap(const std::string& id) {
        const qev_core::NodeId node = lirra_test::node(id);
        ASSERT_TRUE(node.valid()) << id;
        qev_core::drive::tap(node, qev_core::drive::centre(node).value_or(qev_core::Point{}));
        settle();
    }

    GtkWidget* window() const { return host_.window; }
    // The window's header bar; null unless the test asked for one.
    GtkWidget* header_bar() const { return host_.header; }

    qevapp::Scene scene;

  private:
    // The backend's posters, for this test only.
    qev_reactive::PosterOverride posters_ =
        qev_reactive::override_posters(qev_gtk::main_poster(), qev_gtk::delayed_poster());
    qev_gtk_test::TreeWindow host_;
    std::optional<qev_reactive::OwnerKey> page_owner_;
    qev_core::NodeId page_node_{};
};

}  // namespace lirra_test
