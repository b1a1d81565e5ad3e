// CorePasses: the core's layout passes, roots and windows, scrolling and row
// tables, installed into the native tree as its TreePasses.
//
// Terms
// - Measure pass: asks a node for its Size under a proposal. Results are
//   cached per node (four proposals, keyed to tenths) while the node's
//   `needs_layout` is clear.
// - Place pass: gives a node its frame, moves its widget when the frame moved
//   by more than 0.25 from where the widget was last put, and runs the node's
//   layout to place its children. Frames are relative to the widget of the
//   nearest native ancestor: positions accumulate through nodes without
//   widgets and restart at every widget.
// - Flush: when the tree needs layout, measures and places every root at its
//   entry's size, lays out marked list and outline rows, then tears down the
//   widgets of removed nodes.
// - Row table: per list or outline node, the realised rows, each hosted by a
//   row cell node whose widget is the toolkit's row widget.
//
// Invariants
// 1. Only `flush` clears the tree's `needs_layout`; nothing is laid out
//    between flushes.
// 2. The frame a widget was last moved to is kept apart from the node's layout
//    frame (which reads use), so sub-tolerance steps add up until they move it.
// 3. A row key has at most one cell and one owner: replacing a row (binding
//    the key again, or installing another model) disposes the replaced owner
//    and removes the replaced cell with its subtree.
// 4. A row widget shows the children of at most one cell at a time.
// 5. No pass keeps a pointer to a node record across a layout or toolkit call;
//    records are looked up again afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "qev/shared_fn.hpp"
#include "qev_core/frame/frame_rules.hpp"
#include "qev_core/layout/layout.hpp"
#include "qev_core/tree/native_tree.hpp"

namespace qev_core::frame {

// Who positions a node's widget: its native parent, through the layout, or
// the widget's own container (a window for roots, a list widget for cells).
enum class Position : uint8_t {
    ByLayout = 0,
    OwnedByContainer = 1,
};

struct Offset {
    double x = 0.0;
    double y = 0.0;
};

// Not final: a test may answer one query otherwise (a capability the desktop
// table gives) and keep the rest.
class CorePasses : public tree::TreePasses {
  public:
    // What the passes ask of the rest of the core. Both default to the core
    // state of the calling thread.
    struct Hooks {
        // Whether the interface runs right to left.
        qev::SharedFn<bool()> right_to_left;
        // Posts a node event (the canvas size report) for delivery after the
        // tree is released.
        qev::SharedFn<void(NodeId, tree::NodeEvent)> post_event;
    };

    CorePasses();
    explicit CorePasses(Hooks hooks);

    // ---- The passes ----
    Size layout_measure(tree::NativeTree& tree, NodeId node, ProposedSize proposal);
    void layout_place(tree::NativeTree& tree, NodeId node, Rect frame, Position position,
                      Offset offset);
    // A node's baseline at a size, cached per node like its measurements.
    std::optional<double> node_baseline(tree::NativeTree& tree, NodeId node, double width,
                                        double height);
    bool right_to_left() const;

    // ---- TreePasses: layout, roots, windows and scrolling ----
    void flush(tree::NativeTree& tree) override;
    Size set_root_size(tree::NativeTree& tree, double width, double height) override;
    Size set_size_of_root(tree::NativeTree& tree, NodeId node, double width,
                          double height) override;
    Size resize_root_view(tree::NativeTree& tree, NodeId node, double width,
                          double height) override;
    void remove_root(tree::NativeTree& tree, NodeId node) override;
    bool adopt_root(tree::NativeTree& tree, NodeId node, const tree::WidgetRef& widget,
                    double width, double height) override;
    tree::OpenWindowResult open_window(tree::NativeTree& tree, qev::AnyValue settings, double width,
                                       double height, bool fixed_size) override;
    tree::SnapshotResult snapshot(tree::NativeTree& tree, NodeId node) override;
    tree::Capability capability(tree::NativeTree& tree, uint8_t index) override;
    bool scroll_to(tree::NativeTree& tree, NodeId node, const tree::ScrollTarget& target,
                   tree::ScrollMotion animate) override;
    bool scroll_reveal(tree::NativeTree& tree, NodeId node, tree::ScrollMotion animate) override;

    // Realised rows no widget shows that a list keeps, for scrolling back:
    // past this many a new key takes the one put away longest ago, and a
    // row put away beyond it is disposed.
    static constexpr size_t spare_rows = 64;

    // ---- TreePasses: list rows ----
    void set_list_model(tree::NativeTree& tree, NodeId list,
                        std::shared_ptr<ListRowModel> model) override;
    tree::RowCellResult list_cell(tree::NativeTree& tree, NodeId list, uint64_t key,
                                  const tree::WidgetRef& row_widget) override;
    void bind_list_row(tree::NativeTree& tree, NodeId list, uint64_t key, NodeId cell,
                       tree::OwnerKey owner, std::shared_ptr<RowState> state) override;
    void lay_out_list_row(tree::NativeTree& tree, NodeId list, uint64_t key) override;
    void set_list_row_width(tree::NativeTree& tree, NodeId list, uint64_t key,
                            double width) override;
    void unbind_list_row(tree::NativeTree& tree, NodeId list, uint64_t key) override;
    // The toolkit keeps its row widgets and shows other keys in them (the
    // list's items were replaced in place): the row each widget hosts takes
    // the widget's new key where it is, and any other row of those keys is
    // retired. Answers each widget's row state, in order; null for a widget
    // that hosts no row, which is then bound as usual.
    std::vector<std::shared_ptr<RowState>> retarget_list_rows(
        tree::NativeTree& tree, NodeId list,
        const std::vector<std::pair<tree::WidgetKey, uint64_t>>& keys) override;
    void refresh_list(tree::NativeTree& tree, NodeId list) override;
    void refresh_list_rows(tree::NativeTree& tree, NodeId list,
                           std::vector<qev_spec::list_update::RowRecord> records) override;
    void scroll_list_to_end(tree::NativeTree& tree, NodeId list) override;
    void scroll_list_to_row(tree::NativeTree& tree, NodeId list, uint64_t index) override;
    void set_list_values(tree::NativeTree& tree, NodeId list,
                         std::vector<uint64_t> values) override;

    // ---- TreePasses: outline rows ----
    void set_outline_model(tree::NativeTree& tree, NodeId outline,
                           std::shared_ptr<OutlineRowModel> model) override;
    tree::RowCellResult outline_cell(tree::NativeTree& tree, NodeId outline, uint64_t key,
                                     const tree::WidgetRef& row_widget) override;
    void bind_outline_row(tree::NativeTree& tree, NodeId outline, uint64_t key, NodeId cell,
                          tree::OwnerKey owner, std::shared_ptr<RowState> state) override;
    void lay_out_outline_row(tree::NativeTree& tree, NodeId outline, uint64_t key) override;
    void set_outline_row_width(tree::NativeTree& tree, NodeId outline, uint64_t key,
                               double width) override;
    void unbind_outline_row(tree::NativeTree& tree, NodeId outline, uint64_t key) override;
    void refresh_outline(tree::NativeTree& tree, NodeId outline) override;
    void set_outline_row_expanded(tree::NativeTree& tree, NodeId outline, uint64_t key,
                                  bool expanded) override;
    void set_outline_rows(tree::NativeTree& tree, NodeId outline,
                          std::vector<uint64_t> selected_keys) override;
    void scroll_outline_to(tree::NativeTree& tree, NodeId outline, uint64_t row_key) override;

    // The frame a node's widget was last moved to, if any.
    std::optional<Rect> applied_frame(NodeId node) const;

  private:
    void post_resized(NodeId node, double width, double height);
    Size set_entry_size(tree::NativeTree& tree, tree::RootEntry& entry, double width,
                        double height);
    void forget_applied_frames_of_dead_nodes(const tree::NativeTree& tree);

    // Shared by lists and outlines; `Entry` is the model entry type.
    template <class Entry, class Model>
    void install_model(tree::NativeTree& tree, std::unordered_map<NodeId, Entry>& table,
                       NodeId node, std::shared_ptr<Model> model);
    template <class Entry>
    tree::RowCellResult row_cell(tree::NativeTree& tree, std::unordered_map<NodeId, Entry>& table,
                                 NodeId node, uint64_t key, const tree::WidgetRef& row_widget,
                                 LayoutHandle cell_layout);
    template <class Entry>
    void bind_row(tree::NativeTree& tree, std::unordered_map<NodeId, Entry>& table, NodeId node,
                  uint64_t key, NodeId cell, tree::OwnerKey owner, std::shared_ptr<RowState> state);
    template <class Entry>
    void lay_out_row(tree::NativeTree& tree, std::unordered_map<NodeId, Entry>& table, NodeId node,
                     uint64_t key);
    template <class Entry>
    void set_row_width(tree::NativeTree& tree, std::unordered_map<NodeId, Entry>& table,
                       NodeId node, uint64_t key, double width);
    template <class Entry>
    void row_layout(tree::NativeTree& tree, std::unordered_map<NodeId, Entry>& table, NodeId node,
                    uint64_t key, double width);
    // The toolkit recycles row widgets across keys. A widget hosts the
    // children of one cell at a time: handing it to another cell first
    // unhosts the cell it showed (its native children leave the widget and
    // its element ids are hidden), and a cell seen again in another widget
    // moves its children there.
    void host_cell_in(tree::NativeTree& tree, NodeId cell, const tree::WidgetRef& widget);
    void unhost_cell(tree::NativeTree& tree, NodeId cell);
    // Disposes the rows no widget shows beyond `spare_rows`, those put away
    // longest ago first.
    template <class Entry>
    void retire_spare_rows(tree::NativeTree& tree, Entry& entry);
    void move_cell_to_widget(tree::NativeTree& tree, NodeId cell, const tree::WidgetRef& widget);
    void forget_dead_cells(const tree::NativeTree& tree);

    Hooks hooks_;
    std::unordered_map<NodeId, Rect> applied_frames_;
    std::unordered_map<tree::WidgetKey, NodeId> cell_of_widget_;
    std::unordered_set<NodeId> unhosted_cells_;
    LayoutHandle list_cell_layout_;
    LayoutHandle outline_cell_layout_;
    LayoutHandle window_root_layout_;
};

}  // namespace qev_core::frame
