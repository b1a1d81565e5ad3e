// The test window over a native tree on the GTK backend.
#include "lib/base/cell.hpp"
#include "lib/compat/toolbar_view.hpp"
#include "lib/state/backend_state.hpp"
#include "lib/windows/windows.hpp"
#include "qev_gtk_test/gtk_tree_window.hpp"

namespace qev_gtk_test {

// Builds and takes down a GTK window whose content cell is the first root of an installed native
// tree. Opening starts GTK, places the cell directly in the window or below a header bar, and
// installs the tree with a new owner. The window, header and owner kept in the struct are what
// closing works on, so each close needs an open before it.
void TreeWindow::open(int width, int height, bool header_bar) {
    init_gtk();
    window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    GtkWidget* content = qev_gtk::filling_cell();
    qev_gtk::follow_placed_minimum(content);
    if (header_bar) {
        header = adw_header_bar_new();
        qev_gtk::backend_state().header_bars.borrow_mut()->insert_or_assign(
            window, qev_gtk::ObjectRef<GtkWidget>::retain(header));
        GtkWidget* view = qev_gtk::compat::toolbar_view_new();
        qev_gtk::compat::toolbar_view_add_top_bar(view, header);
        qev_gtk::compat::toolbar_view_set_content(view, content);
        gtk_window_set_child(GTK_WINDOW(window), view);
    } else {
        gtk_window_set_child(GTK_WINDOW(window), content);
    }
    owner = qev_reactive::create_child_owner();
    qev_core::tree::install_tree(std::make_unique<qev_core::tree::NativeTree>(
        std::make_unique<qev_gtk::GtkToolkit>(std::make_shared<qev_gtk::BackendRecord>()),
        qev_core::tree::FirstRoot{qev_gtk::widget_ref(content), static_cast<double>(width),
                                  static_cast<double>(height),
                                  std::make_shared<qev_core::layout::PassThroughLayout>(), owner},
        std::make_unique<qev_core::frame::CorePasses>()));
}

void TreeWindow::close(std::optional<qev_core::NodeId> rows_node) {
    if (rows_node) qev_core::tree_driver::forget_rows_of(*rows_node);
    // The tree goes before the owner it was given is disposed, and both go before the window that
    // holds its root cell.
    qev_core::tree::install_tree(nullptr);
    qev_reactive::dispose_owner(owner);
    if (header != nullptr) qev_gtk::backend_state().header_bars.borrow_mut()->erase(window);
    // A non-null header marks a registered entry, so clearing it lets the struct be opened again
    // without a header bar.
    header = nullptr;
    gtk_window_destroy(GTK_WINDOW(window));
    run_pending();
}

}  // namespace qev_gtk_test
