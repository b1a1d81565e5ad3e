// A test window whose content is the first root of a native tree on the GTK
// backend, for tests that mount list and outline nodes and watch GTK realise
// their rows.
#pragma once

#include <adwaita.h>
#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <optional>

#include "qev_core/frame/core_passes.hpp"
#include "qev_core/layout/single_child_layouts.hpp"
#include "qev_core/tree/native_tree.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree_driver/row_driver.hpp"
#include "qev_gtk/toolkit.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_reactive/owner.hpp"

namespace qev_gtk_test {

struct TreeWindow {
    GtkWidget* window = nullptr;
    GtkWidget* header = nullptr;  // with `open(…, true)`
    qev_reactive::OwnerKey owner{};

    // Opens the window (not shown) and installs the tree on its content. The
    // root lays out its first child over the whole window, as a launched
    // window's root does. With `header_bar` the content sits below a header
    // bar as in a launched window, and the backend knows it as the window's.
    void open(int width, int height, bool header_bar = false);

    // Forgets the rows of `rows_node` (a list or outline), removes the tree
    // and the window and lets GTK finish what the removal posted.
    void close(std::optional<qev_core::NodeId> rows_node = std::nullopt);
};

}  // namespace qev_gtk_test
