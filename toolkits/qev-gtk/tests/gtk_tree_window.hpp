// A test window whose content is the first root of a native tree on the GTK
// backend, for tests that mount list and outline nodes and watch GTK realise
// their rows.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <optional>

#include "gtk_test_support.hpp"
#include "lib/widgets/cell.hpp"
#include "qev_core/frame/core_passes.hpp"
#include "qev_core/layout/single_child_layouts.hpp"
#include "qev_core/tree/native_tree.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree_driver/row_driver.hpp"
#include "qev_gtk/backend_state.hpp"
#include "qev_gtk/toolkit.hpp"
#include "qev_reactive/owner.hpp"

namespace qev_gtk_test {

struct TreeWindow {
    GtkWidget* window = nullptr;
    qev_reactive::OwnerKey owner{};

    // Opens the window (not shown) and installs the tree on its content. The
    // root lays out its first child over the whole window, as a launched
    // window's root does.
    void open(int width, int height) {
        init_gtk();
        window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), width, height);
        GtkWidget* content = qev_gtk::filling_cell();
        gtk_window_set_child(GTK_WINDOW(window), content);
        owner = qev_reactive::create_child_owner();
        qev_core::tree::install_tree(std::make_unique<qev_core::tree::NativeTree>(
            std::make_unique<qev_gtk::GtkToolkit>(std::make_shared<qev_gtk::BackendRecord>()),
            qev_core::tree::FirstRoot{qev_gtk::widget_ref(content), static_cast<double>(width),
                                      static_cast<double>(height),
                                      std::make_shared<qev_core::layout::PassThroughLayout>(),
                                      owner},
            std::make_unique<qev_core::frame::CorePasses>()));
    }

    // Forgets the rows of `rows_node` (a list or outline), removes the tree
    // and the window and lets GTK finish what the removal posted.
    void close(std::optional<qev_core::NodeId> rows_node = std::nullopt) {
        if (rows_node) qev_core::tree_driver::forget_rows_of(*rows_node);
        qev_core::tree::install_tree(nullptr);
        qev_reactive::dispose_owner(owner);
        gtk_window_destroy(GTK_WINDOW(window));
        run_pending();
    }
};

}  // namespace qev_gtk_test
