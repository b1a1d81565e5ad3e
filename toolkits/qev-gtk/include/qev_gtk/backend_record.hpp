// BackendRecord: what the native tree carries for the GTK backend — the
// further windows, the renderer registry, the main window's root, the
// application and the menu action group. The framework's launch creates it
// empty; the toolkit run and the window operations fill it.
#pragma once

#include <adwaita.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "qev_gtk/object_ref.hpp"
#include "qev_spec/renderer.hpp"

namespace qev_gtk {

// A window set up for a further root node and the root GtkFixed of that
// root, in creation order. The main window is not listed.
struct WindowEntry {
    ObjectRef<GtkWindow> window;
    ObjectRef<GtkWidget> root;
    uint64_t root_node = 0;  // the window root's node id
};

struct BackendRecord {
    std::vector<WindowEntry> windows;
    qev_spec::RendererRegistry renderers;
    ObjectRef<GtkWidget> main_root;
    ObjectRef<AdwApplication> application;
    ObjectRef<GSimpleActionGroup> menu_actions;
};

using BackendHandle = std::shared_ptr<BackendRecord>;

}  // namespace qev_gtk
