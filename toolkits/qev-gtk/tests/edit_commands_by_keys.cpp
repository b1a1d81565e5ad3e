// The Edit menu's commands in a real window through the framework's launch:
// Ctrl+X, Ctrl+C, Ctrl+V and Ctrl+A, typed through the X server, cut, copy,
// paste and select in the focused text field and text area, although the
// standard Edit actions own those keys.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "qev_core/launch/launch.hpp"
#include "qev_gtk/framework_launch.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk_test/launch_run.hpp"
#include "qev_pieces/containers.hpp"
#include "qev_pieces/inputs.hpp"
#include "qev_pieces/toolbar_items.hpp"
#include "qev_reactive/signal.hpp"

// After every other header: it brings in Xlib.
#include "qev_gtk_test/gtk_server_input.hpp"
#include "qev_gtk_test/widget_walk.hpp"

namespace {

using qev_gtk_test::ServerInput;

using qev_gtk_test::first_of_type;

std::string text_of(GtkWidget* field) {
    if (GTK_IS_TEXT_VIEW(field)) {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(field));
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
        std::string out(text);
        g_free(text);
        return out;
    }
    return gtk_editable_get_text(GTK_EDITABLE(field));
}

// A key typed, and the text the field holds afterwards.
struct Step {
    std::vector<KeySym> keys;
    std::string text;
};

TEST(GtkEditCommandsByKeys, TheClipboardKeysEditTheFocusedField) {
    if (!ServerInput::on_own_display()) GTEST_SKIP() << ServerInput::skip_reason;
    qev_gtk_test::set_test_display_environment();
    const std::vector<Step> steps = {
        {{XK_j}, "j"},
        {{XK_a}, "ja"},
        {{XK_z}, "jaz"},
        {{XK_z}, "jazz"},
        {{XK_Shift_L, XK_Home}, "jazz"},
        {{XK_Control_L, XK_x}, ""},
        {{XK_Control_L, XK_v}, "jazz"},
        {{XK_Control_L, XK_a}, "jazz"},
        {{XK_Control_L, XK_c}, "jazz"},
        {{XK_End}, "jazz"},
        {{XK_Control_L, XK_v}, "jazzjazz"},
        {{XK_Control_L, XK_a}, "jazzjazz"},
        {{XK_Shift_L, XK_z}, "Z"},
    };
    // The text widget GTK focuses in a text field, and in a text area.
    const std::vector<GType> fields = {GTK_TYPE_TEXT, GTK_TYPE_TEXT_VIEW};
    std::vector<std::vector<std::string>> seen(fields.size());

    // Typed once the window is open and the Edit menu's actions own the keys
    // (the menu bar is in).
    const auto type_in_each_field = [&] {
        GListModel* toplevels = gtk_window_get_toplevels();
        if (g_list_model_get_n_items(toplevels) == 0) return;
        const auto window = qev_gtk::ObjectRef<GtkWidget>::adopt(
            static_cast<GtkWidget*>(g_list_model_get_item(toplevels, 0)));
        const auto owns_cut = [] {
            gchar** actions = gtk_application_get_actions_for_accel(
                GTK_APPLICATION(g_application_get_default()), "<Primary>x");
            const bool owned = actions != nullptr && actions[0] != nullptr;
            g_strfreev(actions);
            return owned;
        };
        if (!qev_gtk_test::iterate_until(
                [&] { return gtk_widget_get_mapped(window.get()) && owns_cut(); }) ||
            !ServerInput::focus(window.get()))
            return;
        const ServerInput input;
        for (size_t f = 0; f < fields.size(); ++f) {
            GtkWidget* field = first_of_type(window.get(), fields[f]);
            if (field == nullptr || !gtk_widget_grab_focus(field)) continue;
            for (const Step& step : steps) {
                input.chord(window.get(), step.keys);
                qev_gtk_test::iterate_until([&] { return text_of(field) == step.text; });
                seen[f].push_back(text_of(field));
            }
        }
    };
    qev_gtk_test::launch_until(
        "edit",
        [](qev_core::NodeId root) {
            using namespace qev_pieces;
            set_menu_bar({MenuItem::menu(
                "Edit",
                {MenuItem::standard(MenuRole::Cut), MenuItem::standard(MenuRole::Copy),
                 MenuItem::standard(MenuRole::Paste), MenuItem::standard(MenuRole::SelectAll)})});
            Container::column(
                8.0,
                {TextField(qev_reactive::Signal<std::string>::create("")),
                 TextArea(signal_text(qev_reactive::Signal<std::string>::create(""))).lines(2, 4)})
                .build(root);
        },
        [] { return true; }, std::chrono::milliseconds(15000), type_in_each_field);

    for (size_t f = 0; f < fields.size(); ++f) {
        SCOPED_TRACE(g_type_name(fields[f]));
        ASSERT_EQ(seen[f].size(), steps.size()) << "the field got the focus under the Edit keys";
        for (size_t i = 0; i < steps.size(); ++i)
            EXPECT_EQ(seen[f][i], steps[i].text) << "after step " << i;
    }
}

}  // namespace
