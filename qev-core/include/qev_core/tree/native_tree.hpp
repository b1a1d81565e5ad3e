// NativeTree: the per-thread tree of UI nodes and the 113 operations through
// which the core drives the toolkit.
//
// Terms
// - Node: a record in a generational arena, addressed by `NodeId`. A node is
//   live while its slot holds a record of the same version.
// - Native node: a node whose record holds a toolkit widget (`native_view`).
//   Widgets of native descendants are attached to the widget of their nearest
//   native ancestor, at the index that counts the native views before them.
// - Root: an entry of `roots` (node, width, height); entry 0 is the first root,
//   created with the tree for the main window.
//
// Invariants
// 1. No live node has version 0; the first root exists from construction.
// 2. A node is in at most one children list; entries of a children list may
//    go stale and every walk skips them.
// 3. `animation_overrides` equals the number of live nodes with an override.
// 4. A native node holds exactly one widget reference; removing the node moves
//    it to `pending_removals` (list cells release it at once).
// 5. An operation given a node that is not live does nothing and drops what it
//    was given; reads answer none, empty, 0 or false. Only creating, linking
//    and unlinking, and the first-root lookups treat a missing node as a
//    programming error (`qev::Panic`).
//
// Where state moves: `create_node` inserts, `attach_at`/`detach`/`set_children`
// link, `remove_subtree` frees, `invalidate_chain` marks for layout. The layout
// passes, row tables and windows (flush, roots, scrolling, rows) are the work
// of a `TreePasses` implementation the tree forwards those operations to.
// Diagnostics go to the log target "qev_core::tree" at warning level.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qev/any_value.hpp"
#include "qev/shared_fn.hpp"
#include "qev/slot_table.hpp"
#include "qev_core/layout/layout.hpp"
#include "qev_core/tree/native_types.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_core/tree/node_record.hpp"
#include "qev_core/tree/toolkit.hpp"
#include "qev_spec/prop_updates.hpp"

namespace qev_core::tree {

using NodeHandler = qev::SharedFn<void(const NodeEvent&)>;

enum class Realise : bool { No = false, Yes = true };
enum class LayoutBoundary : bool { No = false, Yes = true };

class NativeTree;
class TreeState;

// The operations whose work is the layout passes, the row tables and the
// windows. The tree forwards each call unchanged; `BasicTreePasses` is the
// minimal stand-in (teardown at flush, root bookkeeping, model storage) used
// until a full implementation is installed with `NativeTree::set_passes`.
class TreePasses {
  public:
    virtual ~TreePasses() = default;
    virtual bool scroll_to(NativeTree& tree, NodeId node, const ScrollTarget& target,
                           ScrollMotion animate) = 0;
    virtual bool scroll_reveal(NativeTree& tree, NodeId node, ScrollMotion animate) = 0;
    virtual void flush(NativeTree& tree) = 0;
    virtual Size set_root_size(NativeTree& tree, double width, double height) = 0;
    virtual OpenWindowResult open_window(NativeTree& tree, qev::AnyValue settings, double width,
                                         double height, bool fixed_size) = 0;
    virtual bool adopt_root(NativeTree& tree, NodeId node, const WidgetRef& widget, double width,
                            double height) = 0;
    virtual void remove_root(NativeTree& tree, NodeId node) = 0;
    virtual Size set_size_of_root(NativeTree& tree, NodeId node, double width, double height) = 0;
    virtual Size resize_root_view(NativeTree& tree, NodeId node, double width, double height) = 0;
    virtual SnapshotResult snapshot(NativeTree& tree, NodeId node) = 0;
    virtual Capability capability(NativeTree& tree, uint8_t index) = 0;

    virtual void set_list_model(NativeTree& tree, NodeId list,
                                std::shared_ptr<ListRowModel> model) = 0;
    virtual RowCellResult list_cell(NativeTree& tree, NodeId list, uint64_t key,
                                    const WidgetRef& row_widget) = 0;
    virtual void bind_list_row(NativeTree& tree, NodeId list, uint64_t key, NodeId cell,
                               OwnerKey owner, std::shared_ptr<RowState> state) = 0;
    virtual void lay_out_list_row(NativeTree& tree, NodeId list, uint64_t key) = 0;
    virtual void set_list_row_width(NativeTree& tree, NodeId list, uint64_t key, double width) = 0;
    virtual void unbind_list_row(NativeTree& tree, NodeId list, uint64_t key) = 0;
    virtual std::vector<std::shared_ptr<RowState>> retarget_list_rows(
        NativeTree& tree, NodeId list, const std::vector<std::pair<WidgetKey, uint64_t>>& keys) = 0;
    virtual void refresh_list(NativeTree& tree, NodeId list) = 0;
    virtual void refresh_list_rows(NativeTree& tree, NodeId list,
                                   std::vector<qev_spec::list_update::RowRecord> records) = 0;
    virtual void scroll_list_to_end(NativeTree& tree, NodeId list) = 0;
    virtual void scroll_list_to_row(NativeTree& tree, NodeId list, uint64_t index) = 0;
    virtual void set_list_values(NativeTree& tree, NodeId list, std::vector<uint64_t> values) = 0;

    virtual void set_outline_model(NativeTree& tree, NodeId outline,
                                   std::shared_ptr<OutlineRowModel> model) = 0;
    virtual RowCellResult outline_cell(NativeTree& tree, NodeId outline, uint64_t key,
                                       const WidgetRef& row_widget) = 0;
    virtual void bind_outline_row(NativeTree& tree, NodeId outline, uint64_t key, NodeId cell,
                                  OwnerKey owner, std::shared_ptr<RowState> state) = 0;
    virtual void lay_out_outline_row(NativeTree& tree, NodeId outline, uint64_t key) = 0;
    virtual void set_outline_row_width(NativeTree& tree, NodeId outline, uint64_t key,
                                       double width) = 0;
    virtual void unbind_outline_row(NativeTree& tree, NodeId outline, uint64_t key) = 0;
    virtual void refresh_outline(NativeTree& tree, NodeId outline) = 0;
    virtual void set_outline_row_expanded(NativeTree& tree, NodeId outline, uint64_t key,
                                          bool expanded) = 0;
    virtual void set_outline_rows(NativeTree& tree, NodeId outline,
                                  std::vector<uint64_t> selected_keys) = 0;
    virtual void scroll_outline_to(NativeTree& tree, NodeId outline, uint64_t row_key) = 0;
};

class BasicTreePasses : public TreePasses {
  public:
    bool scroll_to(NativeTree&, NodeId, const ScrollTarget&, ScrollMotion) override {
        return false;
    }
    bool scroll_reveal(NativeTree&, NodeId, ScrollMotion) override { return false; }
    // Tears the removed widgets down and clears the layout flag; places nothing.
    void flush(NativeTree& tree) override;
    Size set_root_size(NativeTree& tree, double width, double height) override;
    OpenWindowResult open_window(NativeTree&, qev::AnyValue, double, double, bool) override {
        return {};
    }
    bool adopt_root(NativeTree& tree, NodeId node, const WidgetRef& widget, double width,
                    double height) override;
    void remove_root(NativeTree& tree, NodeId node) override;
    Size set_size_of_root(NativeTree& tree, NodeId node, double width, double height) override;
    Size resize_root_view(NativeTree& tree, NodeId node, double width, double height) override {
        return set_size_of_root(tree, node, width, height);
    }
    SnapshotResult snapshot(NativeTree& tree, NodeId node) override;
    Capability capability(NativeTree&, uint8_t) override { return Capability::Unavailable; }

    void set_list_model(NativeTree& tree, NodeId list,
                        std::shared_ptr<ListRowModel> model) override;
    RowCellResult list_cell(NativeTree&, NodeId, uint64_t, const WidgetRef&) override { return {}; }
    void bind_list_row(NativeTree&, NodeId, uint64_t, NodeId, OwnerKey,
                       std::shared_ptr<RowState>) override {}
    void lay_out_list_row(NativeTree&, NodeId, uint64_t) override {}
    void set_list_row_width(NativeTree&, NodeId, uint64_t, double) override {}
    void unbind_list_row(NativeTree&, NodeId, uint64_t) override {}
    std::vector<std::shared_ptr<RowState>> retarget_list_rows(
        NativeTree&, NodeId, const std::vector<std::pair<WidgetKey, uint64_t>>& keys) override {
        return std::vector<std::shared_ptr<RowState>>(keys.size());
    }
    void refresh_list(NativeTree&, NodeId) override {}
    void refresh_list_rows(NativeTree&, NodeId,
                           std::vector<qev_spec::list_update::RowRecord>) override {}
    void scroll_list_to_end(NativeTree&, NodeId) override {}
    void scroll_list_to_row(NativeTree&, NodeId, uint64_t) override {}
    void set_list_values(NativeTree&, NodeId, std::vector<uint64_t>) override {}

    void set_outline_model(NativeTree& tree, NodeId outline,
                           std::shared_ptr<OutlineRowModel> model) override;
    RowCellResult outline_cell(NativeTree&, NodeId, uint64_t, const WidgetRef&) override {
        return {};
    }
    void bind_outline_row(NativeTree&, NodeId, uint64_t, NodeId, OwnerKey,
                          std::shared_ptr<RowState>) override {}
    void lay_out_outline_row(NativeTree&, NodeId, uint64_t) override {}
    void set_outline_row_width(NativeTree&, NodeId, uint64_t, double) override {}
    void unbind_outline_row(NativeTree&, NodeId, uint64_t) override {}
    void refresh_outline(NativeTree&, NodeId) override {}
    void set_outline_row_expanded(NativeTree&, NodeId, uint64_t, bool) override {}
    void set_outline_rows(NativeTree&, NodeId, std::vector<uint64_t>) override {}
    void scroll_outline_to(NativeTree&, NodeId, uint64_t) override {}
};

// How the first root is made: the window's content widget (the tree takes
// over the caller's reference), its size, its layout and its reactive owner.
struct FirstRoot {
    WidgetRef content;
    double width = 0.0;
    double height = 0.0;
    LayoutHandle layout;
    OwnerKey owner{};
};

class NativeTree {
  public:
    NativeTree(std::unique_ptr<Toolkit> toolkit, FirstRoot root,
               std::unique_ptr<TreePasses> passes = std::make_unique<BasicTreePasses>());
    ~NativeTree();
    NativeTree(const NativeTree&) = delete;
    NativeTree& operator=(const NativeTree&) = delete;

    void set_passes(std::unique_ptr<TreePasses> passes);

    // ---- Operations, in slot order ----
    // The number after each operation is its slot: its place in the fixed
    // order of the interface's 113 operations (0-112), which the groups below
    // follow. Nothing dispatches on the numbers; they tell where an operation
    // stands among the others. A declaration without a number is a helper of
    // this system's own, beside the operation it serves.
    // Building and linking (0-4).
    NodeId create_node(std::string_view kind, qev::AnyRef props, LayoutHandle layout,
                       LayoutAttributes attributes, Realise realise, LayoutBoundary boundary,
                       OwnerKey owner);  // 0
    NodeId create_node(qev_spec::PieceKind kind, qev::AnyRef props, LayoutHandle layout,
                       LayoutAttributes attributes, Realise realise, LayoutBoundary boundary,
                       OwnerKey owner) {
        return create_node(qev_spec::piece_kind_name(kind), props, std::move(layout), attributes,
                           realise, boundary, owner);
    }
    void attach(NodeId parent, NodeId child);                           // 1
    void attach_at(NodeId parent, NodeId child, std::size_t position);  // 2
    void set_children(NodeId node, std::vector<NodeId> children);       // 3
    void detach(NodeId child);                                          // 4
    // Node services (5-33).
    bool is_live(NodeId node) const noexcept;                                       // 5
    Appearance is_dark();                                                           // 6
    void set_colour_scheme(ColourScheme scheme);                                    // 7
    void add_handler(NodeId node, NodeHandler handler);                             // 9
    std::vector<NodeHandler> handlers_of(NodeId node) const;                        // 10
    void set_element_id(NodeId node, std::string element_id);                       // 11
    void set_layout_attributes(NodeId node, uint64_t packed_hints);                 // 12
    void update_accessibility(NodeId node, const AccessibilityInfo& update);        // 13
    void enable_gesture(NodeId node, GestureKind kind);                             // 14
    void focus(NodeId node, bool focus);                                            // 15
    void set_focusable(NodeId node);                                                // 16
    void set_focused(NodeId node, bool focused);                                    // 17
    void set_selected_index(NodeId node, std::optional<int64_t> index);             // 18
    void set_value_text(NodeId node, std::string text, double number);              // 19
    void set_menu_bar(qev::AnyValue entries);                                       // 20
    void context_menu(NodeId node, qev::AnyValue entries);                          // 21
    void set_toolbar(NodeId node, qev::AnyValue items);                             // 22
    void update_toolbar(NodeId node, qev::AnyValue update);                         // 23
    bool scroll_to(NodeId node, const ScrollTarget& target, ScrollMotion animate);  // 24
    bool scroll_reveal(NodeId node, ScrollMotion animate);                          // 25
    void set_props(NodeId node, qev::AnyValue update, Relayout relayout);           // 26
    void set_drawing(NodeId node, qev::AnyValue commands);                          // 27
    void set_animation(NodeId node, std::optional<AnimationSetting> setting);       // 28
    void fade(NodeId node, double opacity);                                         // 29
    void animate_frame(NodeId node, const ChildTransform& target);                  // 30
    void selectable(NodeId node, bool on);                                          // 31
    void set_cursor(NodeId node, Cursor cursor);                                    // 32
    void mark_tweaked(NodeId node);                                                 // 33
    // Layout (34-37).
    void invalidate(NodeId node);                             // 34
    void request_layout() noexcept { needs_layout_ = true; }  // 35
    void flush();                                             // 36
    Size set_root_size(double width, double height);          // 37
    // Reads (38-49).
    void notify_str(std::string) {}              // 38
    std::size_t child_count(NodeId node) const;  // 39
    NodeId first_child(NodeId node) const;       // 40
    std::string node_kind(NodeId node) const;    // 41
    // The built-in kind of a live node; none for add-on kinds and others.
    std::optional<qev_spec::PieceKind> node_piece_kind(NodeId node) const;
    std::optional<std::string> element_id_of(NodeId node) const;              // 42
    std::optional<WidgetRef> native_view_of(NodeId node) const;               // 43
    std::optional<Rect> node_frame(NodeId node) const;                        // 44
    std::optional<ValueSnapshot> node_value(NodeId node) const;               // 45
    std::optional<AccessibilityInfo> accessibility_of(NodeId node) const;     // 46
    std::optional<AccessibilityInfo> empty_accessibility(NodeId node) const;  // 47
    std::vector<NodeAudit> nodes();                                           // 48
    NodeId find_by_id(std::string_view element_id) const;                     // 49
    // Windows, snapshots and platform services (50-82).
    bool toggle_pane(NodeId node);  // 50
    // Whether the toolkit handled a back request itself: never, on this
    // system (navigation pieces handle back).
    bool native_back() const noexcept { return false; }                                   // 51
    SnapshotResult snapshot_window();                                                     // 52
    SnapshotResult snapshot_root();                                                       // 53
    void image_pixels(uint64_t request, uint64_t image_key, std::vector<uint8_t> bytes);  // 54
    qev::AnyValue widget_record(uint64_t image_key);                                      // 55
    void encode_image(uint64_t request, uint64_t image_key, const EncodeRequest& how);    // 57
    std::vector<uint8_t> native_byte_list();                                              // 58
    void forget_widget(uint64_t image_key);                                               // 59
    std::vector<FontFamily> font_families();                                              // 61
    TextMetrics measure_text(const std::string& text, const FontSpec& font,
                             double size_points);  // 62
    bool request_frame();                          // 63
    NodeId first_root() const;                     // 64
    OpenWindowResult open_window(qev::AnyValue settings, double width, double height,
                                 bool fixed_size);                                       // 65
    bool adopt_root(NodeId node, const WidgetRef& widget, double width, double height);  // 66
    void remove_root(NodeId node);                                                       // 67
    Size set_size_of_root(NodeId node, double width, double height);                     // 68
    Size resize_root_view(NodeId node, double width, double height);                     // 69
    void add_root(NodeId node, double width, double height);                             // 70
    void drop_root_entry(NodeId node);                                                   // 71
    void close_window(NodeId node);                                                      // 72
    void present_window(NodeId node);                                                    // 74
    void set_window_title(NodeId node, const std::string& title);                        // 75
    SnapshotResult snapshot(NodeId node);                                                // 76
    Capability capability(uint8_t index);                                                // 77
    bool lifecycle_supported(uint8_t phase) const noexcept;                              // 78
    void alert(uint64_t request, qev::AnyValue present_request);                         // 79
    void complete_pending(uint64_t id);                                                  // 80
    void open_uri(const std::string& uri);                                               // 81
    // List and outline rows (83-109).
    void set_list_model(NodeId list, std::shared_ptr<ListRowModel> model);            // 83
    RowCellResult list_cell(NodeId list, uint64_t key, const WidgetRef& row_widget);  // 84
    void bind_list_row(NodeId list, uint64_t key, NodeId cell, OwnerKey owner,
                       std::shared_ptr<RowState> state);               // 85
    void lay_out_list_row(NodeId list, uint64_t key);                  // 86
    void set_list_row_width(NodeId list, uint64_t key, double width);  // 87
    std::vector<uint64_t> list_rows(NodeId list) const;                // 88
    void unbind_list_row(NodeId list, uint64_t key);                   // 89
    std::vector<std::shared_ptr<RowState>> retarget_list_rows(
        NodeId list, const std::vector<std::pair<WidgetKey, uint64_t>>& keys);
    void refresh_list(NodeId list);  // 90
    void refresh_list_rows(NodeId list,
                           std::vector<qev_spec::list_update::RowRecord> records);          // 91
    void scroll_list_to_end(NodeId list);                                                   // 95
    void scroll_list_to_row(NodeId list, uint64_t index);                                   // 96
    void set_list_values(NodeId list, std::vector<uint64_t> values);                        // 97
    std::shared_ptr<ListRowModel> list_model(NodeId list) const;                            // 98
    void set_outline_model(NodeId outline, std::shared_ptr<OutlineRowModel> model);         // 99
    RowCellResult outline_cell(NodeId outline, uint64_t key, const WidgetRef& row_widget);  // 100
    void bind_outline_row(NodeId outline, uint64_t key, NodeId cell, OwnerKey owner,
                          std::shared_ptr<RowState> state);                      // 101
    void lay_out_outline_row(NodeId outline, uint64_t key);                      // 102
    void set_outline_row_width(NodeId outline, uint64_t key, double width);      // 103
    void unbind_outline_row(NodeId outline, uint64_t key);                       // 104
    void refresh_outline(NodeId outline);                                        // 105
    void set_outline_row_expanded(NodeId outline, uint64_t key, bool expanded);  // 106
    void set_outline_rows(NodeId outline, std::vector<uint64_t> selected_keys);  // 107
    void scroll_outline_to(NodeId outline, uint64_t row_key);                    // 108
    std::shared_ptr<OutlineRowModel> outline_model(NodeId outline) const;        // 109
    // Transfer and menus (110-112).
    void make_drag_source(NodeId node, qev::AnyValue payload_provider);  // 110
    void make_drop_target(NodeId node, qev::AnyValue drop_settings);     // 111
    void secondary_menu(NodeId node, qev::AnyValue menu_provider);       // 112
    // Reserved slots (8, 56, 60, 73, 82, 92-94): operations nothing in this
    // system asks for; each keeps its slot with its fixed answer.
    void reserved_8() noexcept {}                        // 8
    uint8_t reserved_56() const noexcept { return 2; }   // 56
    uint64_t reserved_60() const noexcept { return 0; }  // 60
    void reserved_73() noexcept {}                       // 73
    void reserved_82() noexcept {}                       // 82
    void reserved_92() noexcept {}                       // 92
    void reserved_93() noexcept {}                       // 93
    uint64_t reserved_94() const noexcept { return 0; }  // 94

    // ---- Shared helpers of the operations and the passes ----
    NodeRecord* lookup(NodeId node) noexcept;
    const NodeRecord* lookup(NodeId node) const noexcept;
    // Stores the record; a full arena is a programming error.
    NodeId insert(NodeRecord record);
    // Frees the slot only; the record's contents go with it.
    std::optional<NodeRecord> remove_record(NodeId node);
    void remove_subtree(NodeId node);
    void invalidate_chain(NodeId node);
    void invalidate_subtree(NodeId node);
    NodeId nearest_native_ancestor(NodeId start) const;
    std::vector<NodeId> native_views_under(NodeId node) const;
    std::size_t native_index_before(NodeId ancestor, NodeId target) const;
    // How many children-list entries the native index computations have
    // visited since the tree was made: the cost measure of attaching, which
    // stays linear in the number of children however long a container grows.
    std::size_t sibling_visits() const noexcept { return sibling_visits_; }
    void hide_element_ids(NodeId node);
    void restore_element_ids(NodeId node);
    std::optional<AnimationSetting> animation_in_force(NodeId node) const;

    // ---- State, for the passes and the toolkit ----
    // The roots, the removed widgets and the row models are changed only by
    // the core's own passes and tables, through `TreeState` (a header of the
    // core's sources, not installed); outside the core the roots are read-only.
    Toolkit& toolkit() noexcept { return *toolkit_; }
    const std::vector<RootEntry>& roots() const noexcept { return roots_; }
    bool needs_layout() const noexcept { return needs_layout_; }
    void clear_needs_layout() noexcept { needs_layout_ = false; }
    std::size_t live_count() const noexcept { return arena_.size(); }
    std::size_t animation_overrides() const noexcept { return animation_overrides_; }
    // Visits every live node in slot order.
    template <class F>
    void for_each_node(F&& f) const {
        arena_.for_each([&](qev::SlotKey key, const NodeRecord& r) {
            f(NodeId{key.version, key.index}, r);
        });
    }

  private:
    friend class TreeState;

    const NodeRecord& require_live(NodeId node, const char* expectation) const;
    std::optional<NodeId> search_native_chain(NodeId node) const;
    // Installs the gestures of the nodes above `native`, newly attached under
    // `parent`, whose native view search now reaches it.
    void hand_down_gestures(NodeId parent, NodeId native);
    void collect_native_views(NodeId node, std::vector<NodeId>& out) const;
    bool count_before_in_subtree(NodeId node, NodeId target, std::size_t& count) const;
    // The native view right before `target`'s among the native views under
    // `container`, found by a short walk back from the target.
    struct NativePredecessor {
        enum class Kind : uint8_t { Native, None, Unknown } kind = Kind::Unknown;
        NodeId node;
    };
    NativePredecessor native_predecessor(NodeId container, NodeId target) const;
    NativePredecessor last_native_in(NodeId node, std::size_t& budget) const;

    std::unique_ptr<Toolkit> toolkit_;
    std::unique_ptr<TreePasses> passes_;
    qev::SlotTable<NodeRecord> arena_;
    std::vector<RootEntry> roots_;
    std::vector<PendingRemoval> pending_removals_;
    std::unordered_map<NodeId, std::vector<NodeHandler>> handlers_;
    std::unordered_map<NodeId, ListModelEntry> list_models_;
    std::unordered_map<NodeId, OutlineModelEntry> outline_models_;
    std::size_t animation_overrides_ = 0;
    bool needs_layout_ = true;
    mutable std::size_t sibling_visits_ = 0;
    // Counts the removals from children lists and their replacements, which
    // move widgets in ways `last_attach_` does not follow. `attach_at`
    // records the last widget it attached and that widget's index; a child
    // whose first widget comes right after it, with nothing removed since,
    // starts at the next index, so a container built child by child is not
    // walked again for each one.
    uint64_t removals_ = 0;
    struct LastAttach {
        uint64_t removals = 0;
        NodeId container;
        NodeId native;
        std::size_t index = 0;
    };
    std::optional<LastAttach> last_attach_;
};

}  // namespace qev_core::tree
