// Navigation-menu updates rebuild the rows and move the selection without
// reporting either back as node events; later user selections still are.
#include "lib/nav/nav_menu_updates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gtk_test_support.hpp"
#include "lib/widgets/apply_props.hpp"
#include "lib/widgets/widgets.hpp"
#include "qev_gtk/backend_state.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/toolkit.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/piece_props.hpp"

using qev_spec::PieceKind;

namespace {

namespace menu = qev_spec::nav_menu_update;
using qev_core::tree::NodeEvent;

class GtkNavMenuUpdates : public ::testing::Test {
  protected:
    void SetUp() override {
        qev_gtk_test::init_gtk();
        qev_gtk::set_event_sink([this](uint64_t, NodeEvent e) { events.push_back(std::move(e)); });
        qev_spec::NavMenuProps p;
        p.titles = {"Home", "Search", "Library"};
        p.selected = 1;
        auto ref = qev_gtk::build_widget(toolkit, PieceKind::NavMenu,
                                         qev::AnyRef::to(p), 7);
        ASSERT_TRUE(ref.has_value());
        held = *ref;
        outer = qev_gtk::as_widget(held);
        list_box = GTK_LIST_BOX(find_list_box(outer));
        ASSERT_NE(list_box, nullptr);
    }
    void TearDown() override {
        held = {};
        qev_gtk::teardown_backend_state();
    }
    static GtkWidget* find_list_box(GtkWidget* w) {
        if (GTK_IS_LIST_BOX(w)) return w;
        for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
            if (GtkWidget* found = find_list_box(c)) return found;
        return nullptr;
    }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (int i = 0; GtkListBoxRow* row = gtk_list_box_get_row_at_index(list_box, i); ++i) {
            GtkWidget* label = gtk_list_box_row_get_child(row);
            out.emplace_back(GTK_IS_LABEL(label) ? gtk_label_get_text(GTK_LABEL(label)) : "?");
        }
        return out;
    }
    std::optional<int> selected() {
        GtkListBoxRow* row = gtk_list_box_get_selected_row(list_box);
        if (row == nullptr) return std::nullopt;
        return gtk_list_box_row_get_index(row);
    }
    void apply(const qev_spec::NavMenuUpdate& update) {
        qev_gtk::apply_props(toolkit, held, PieceKind::NavMenu,
                             qev::AnyRef::to(update));
    }
    static menu::Rows rows(std::vector<std::string> titles, std::optional<int64_t> selected) {
        menu::Rows r;
        r.selected = selected;
        r.columns.front() = std::move(titles);
        return r;
    }

    qev_gtk::GtkToolkit toolkit{std::make_shared<qev_gtk::BackendRecord>()};
    qev_spec::WidgetRef held;
    GtkWidget* outer = nullptr;
    GtkListBox* list_box = nullptr;
    std::vector<NodeEvent> events;
};

TEST_F(GtkNavMenuUpdates, RowsAreRebuiltAndSelectedQuietly) {
    apply(rows({"A", "B", "C", "D"}, 3));
    EXPECT_EQ(titles(), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(selected(), 3);
    // An index beyond the rows selects none.
    apply(rows({"A", "B", "C"}, 5));
    EXPECT_EQ(selected(), std::nullopt);
    apply(menu::Select{0});
    EXPECT_EQ(selected(), 0);
    apply(rows({"X"}, std::nullopt));
    EXPECT_EQ(selected(), std::nullopt);
    EXPECT_TRUE(events.empty());

    const qev_core::Size size =
        qev_gtk::measure_label(toolkit, held, PieceKind::NavMenu, {});
    EXPECT_EQ(size, (qev_core::Size{220, 36 + 8}));
}

TEST_F(GtkNavMenuUpdates, TheUsersReturnToThePreviousRowIsReportedAfterAQuietSelection) {
    // Built with row 1 selected; the backend moves to row 2 quietly, so the
    // user's pick of row 1 is new and reported.
    apply(menu::Select{2});
    gtk_list_box_select_row(list_box, gtk_list_box_get_row_at_index(list_box, 1));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], NodeEvent(qev_core::tree::events::Selected{1}));
}

}  // namespace
