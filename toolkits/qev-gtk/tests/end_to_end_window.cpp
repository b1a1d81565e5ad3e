// End to end in a real window: nodes mounted through the core under the
// window root, bound to signals by effects, driven through GTK signals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <adwaita.h>

#include <memory>
#include <set>
#include <vector>
#include <string>

#include "gtk_test_support.hpp"
#include "qev_core/layout/stack_layout.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_gtk/kind_props.hpp"
#include "qev_gtk/launch.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/posting.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/signal.hpp"

namespace {

namespace props = qev_gtk::props;
namespace tree = qev_core::tree;
using qev_core::NodeId;
using qev_reactive::Signal;

struct Screen {
    Signal<int> counter;
    Signal<std::string> text;
    Signal<double> level;
    NodeId label, button, entry, slider;
    // The text the entry last reported, so that its echo is not written back.
    std::shared_ptr<std::string> reported = std::make_shared<std::string>();
};

void build_screen(Screen& s, NodeId root) {
    s.counter = Signal<int>::create(0);
    s.text = Signal<std::string>::create("start");
    s.level = Signal<double>::create(0.25);
    const NodeId column = tree::mount_piece(
        root, "qev.container", qev::AnyValue::of(props::ContainerProps{}),
        std::make_shared<qev_core::layout::StackLayout>(qev_core::layout::StackLayout::column(8)), {},
        tree::LayoutBoundary::No);
    s.label = tree::mount_leaf(column, "qev.label", qev::AnyValue::of(props::LabelProps{.text = "Count: 0"}), {});
    qev_reactive::create_effect(
        [label = s.label, counter = s.counter] {
            const std::string text = "Count: " + std::to_string(counter.get());
            tree::set_native_prop(label, tree::LabelUpdate{tree::label_update::Text{text}});
        },
        qev_reactive::binding_priority);
    s.button = tree::mount_leaf(column, "qev.button", qev::AnyValue::of(props::ButtonProps{.label = "Add one"}), {});
    tree::add_node_handler(s.button, [counter = s.counter](const tree::NodeEvent& e) {
        if (std::holds_alternative<tree::events::Clicked>(e)) counter.set(counter.get_untracked() + 1);
    });
    s.entry = tree::mount_leaf(column, "qev.text_field",
                               qev::AnyValue::of(props::TextFieldProps{"start", "Type here"}), {});
    tree::add_node_handler(s.entry, [text = s.text, reported = s.reported](const tree::NodeEvent& e) {
        if (const auto* changed = std::get_if<tree::events::TextChanged>(&e)) {
            *reported = changed->text;
            text.set_if_changed(changed->text);
        }
    });
    qev_reactive::create_effect(
        [entry = s.entry, text = s.text, reported = s.reported] {
            std::string value = text.get();
            const bool echo = value == *reported;
            tree::set_native_prop(entry, tree::TextFieldUpdate{tree::text_field_update::Text{std::move(value), echo}});
        },
        qev_reactive::binding_priority);
    s.slider = tree::mount_leaf(column, "qev.slider",
                                qev::AnyValue::of(props::SliderProps{std::nullopt, 0.25, 0, 1}), {});
    tree::add_node_handler(s.slider, [level = s.level](const tree::NodeEvent& e) {
        if (const auto* v = std::get_if<tree::events::ValueChanging>(&e)) level.set_if_changed(v->value);
    });
}

GtkWidget* widget_of(NodeId node) {
    return tree::with_tree([&](tree::NativeTree& t) {
        std::optional<qev_spec::WidgetRef> ref = t.native_view_of(node);
        return ref ? qev_gtk::as_widget(*ref) : nullptr;
    });
}

void settle() {
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
}

// Distinct colours in a capture of the window's content, through the
// content's paintable, rendered by the window's renderer.
int distinct_colours(GtkWidget* window) {
    GtkWidget* content = adw_application_window_get_content(ADW_APPLICATION_WINDOW(window));
    GdkPaintable* paintable = gtk_widget_paintable_new(content);
    const int w = gtk_widget_get_width(content), h = gtk_widget_get_height(content);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), w, h);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    int colours = 0;
    if (node != nullptr) {
        GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
        graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
        GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
        const int tw = gdk_texture_get_width(texture), th = gdk_texture_get_height(texture);
        std::vector<guchar> pixels(static_cast<std::size_t>(tw) * th * 4);
        gdk_texture_download(texture, pixels.data(), static_cast<gsize>(tw) * 4);
        std::set<uint32_t> seen;
        for (std::size_t i = 0; i + 3 < pixels.size() && seen.size() < 64; i += 4)
            seen.insert(pixels[i] | pixels[i + 1] << 8 | pixels[i + 2] << 16);
        colours = static_cast<int>(seen.size());
        g_object_unref(texture);
        gsk_render_node_unref(node);
    }
    g_object_unref(paintable);
    return colours;
}

TEST(GtkEndToEnd, SignalsAndWidgetsStayInStep) {
    qev_gtk_test::set_test_display_environment();
    Screen s;
    struct Seen {
        std::string label_after_click;
        std::string text_after_typing;
        std::string entry_after_code_write;
        std::string text_after_code_write;
        int entry_events_from_code_write = -1;
        double level_after_drag = -1;
        int colours = 0;
    } seen;
    qev_gtk::LaunchServices services;
    services.application_id = "dev.quorvane.qev.test.e" + std::to_string(getpid());
    services.build_root = [&](NodeId root) { build_screen(s, root); };
    services.did_open_main_window = [&](GtkWindow* window) {
        qev_gtk::post_main([&, window] {
            qev_gtk_test::iterate_until([&] {
                return gtk_widget_get_mapped(GTK_WIDGET(window)) &&
                       gtk_widget_get_width(widget_of(s.button)) > 0;
            });
            settle();
            g_signal_emit_by_name(widget_of(s.button), "clicked");
            settle();
            seen.label_after_click = gtk_label_get_text(GTK_LABEL(widget_of(s.label)));

            GtkWidget* entry = widget_of(s.entry);
            gtk_editable_set_text(GTK_EDITABLE(entry), "typed");
            settle();
            seen.text_after_typing = s.text.get_untracked();

            int entry_events = 0;
            tree::set_event_observer([&](uint64_t target, const tree::NodeEvent&) {
                if (target == s.entry.pack()) ++entry_events;
            });
            s.text.set("from code");
            settle();
            tree::set_event_observer(std::nullopt);
            seen.entry_after_code_write = gtk_editable_get_text(GTK_EDITABLE(entry));
            seen.text_after_code_write = s.text.get_untracked();
            seen.entry_events_from_code_write = entry_events;

            gtk_range_set_value(GTK_RANGE(widget_of(s.slider)), 0.75);
            settle();
            seen.level_after_drag = s.level.get_untracked();
            // The content has a picture once the frame clock has painted it.
            qev_gtk_test::iterate_until([&] {
                seen.colours = distinct_colours(GTK_WIDGET(window));
                return seen.colours > 2;
            });
            g_application_quit(g_application_get_default());
        });
    };
    qev_gtk::run(std::make_shared<qev_gtk::BackendRecord>(),
                 qev_gtk::LaunchRecord{"End to end", std::nullopt, 480, 400}, std::move(services));
    EXPECT_EQ(seen.label_after_click, "Count: 1");
    EXPECT_EQ(seen.text_after_typing, "typed");
    EXPECT_EQ(seen.entry_after_code_write, "from code");
    EXPECT_EQ(seen.text_after_code_write, "from code");
    EXPECT_EQ(seen.entry_events_from_code_write, 0);  // no event comes back
    EXPECT_DOUBLE_EQ(seen.level_after_drag, 0.75);
    EXPECT_GT(seen.colours, 2);  // not blank
}

}  // namespace
