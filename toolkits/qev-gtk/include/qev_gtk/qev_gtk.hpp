// The GTK toolkit backend: realises the core's native tree with GTK 4.8 and
// libadwaita 1.2 widgets and runs the application's main loop.
//
// Terms
// - Backend record (`BackendRecord`): what the native tree carries for the
//   backend — further windows, renderers, the main root, the application.
// - Backend state (`BackendState`): per-thread side tables beside the
//   widgets (event sink, placed positions, transforms, window fillers).
// - Cell (`QevCell`): the backend's widget that hosts a subtree of nodes in a
//   container GTK sizes; filling cells size their children to themselves,
//   positioned cells place them at recorded frames.
// - Guard (`ffi_guard`): the containment around every body GLib or GTK calls.
//
// Invariants
// 1. Every GTK signal handler and posted task that runs framework code runs
//    inside the guard; nothing unwinds into C.
// 2. Input reaches the framework only as node events through
//    `emit_node_event`; no handler calls the native tree.
// 3. The backend compares before it writes a widget property, and its own
//    writes of composite widgets and entries are not reported as input.
// 4. Every table entry that names a widget holds its own reference and is
//    removed when the widget is released (`release_widget`).
// 5. GTK objects held per thread are released in a fixed order when the run
//    returns: pending posts, the tree, the backend state, the record.
//
// Props: each built-in kind (`qev_spec::PieceKind`) reads exactly its props
// record (`qev_spec::LabelProps`, ..., piece_props.hpp) and its update type
// (`qev_spec::LabelUpdate`, ..., prop_updates.hpp), the records the piece
// library mounts and updates its nodes with.
//
// Where state moves: `launch` (framework_launch.hpp) runs the framework's
// launch with this backend and fills `LaunchServices` from the core; `run`
// installs the posters and hooks and starts the application; the first activation builds the main
// window and the tree
// (`LaunchServices` reaches the core services); `build_widget` creates,
// `apply_props` updates, `attach_child`/`move_child` place and
// `release_widget` forgets widgets.
#pragma once

#include "qev_gtk/backend_record.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/framework_launch.hpp"
#include "qev_gtk/launch.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/posting.hpp"
#include "qev_gtk/toolkit.hpp"
#include "qev_spec/piece_props.hpp"
