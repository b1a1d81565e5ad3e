// The records of the node arena: one `NodeRecord` per live node, and the
// entries of the tree's root list, teardown list and row tables.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qev_core/layout/geometry.hpp"
#include "qev_core/layout/layout.hpp"
#include "qev_core/layout/layout_attributes.hpp"
#include "qev_core/layout/node_id.hpp"
#include "qev_core/tree/native_types.hpp"
#include "qev_core/tree/owner_key.hpp"
#include "qev_spec/piece_kind.hpp"

namespace qev_core {
// Row models and the toolkit's wrappers of them belong to the list service;
// the tree only keeps shared handles.
class ListRowModel;
class OutlineRowModel;
class RowState;
}  // namespace qev_core

namespace qev_core::tree {

// A node's current value as automation and accessibility see it.
struct ValueSnapshot {
    std::string text;
    std::vector<std::string> options;
    double number = 0.0;
    int64_t selected = 0;
    uint8_t on = 0;
    uint8_t enabled = 1;
    bool focused = false;
    friend bool operator==(const ValueSnapshot&, const ValueSnapshot&) = default;
};

// A measured size remembered for one proposal; keys are the proposal's
// quantised width and height.
struct MeasureCacheEntry {
    uint64_t width_key = 0;
    uint64_t height_key = 0;
    double width = 0.0;
    double height = 0.0;
};

// The last computed baseline and the size it was computed for.
struct BaselineCache {
    bool computed = false;
    uint64_t width_key = 0;
    uint64_t height_key = 0;
    std::optional<double> baseline;
};

struct NodeRecord {
    std::optional<Rect> frame;
    std::optional<Size> content_size;
    BaselineCache baseline_cache;
    std::optional<AnimationSetting> animation;
    std::vector<NodeId> children;
    std::vector<MeasureCacheEntry> measure_cache;  // at most 4
    ValueSnapshot value;
    std::optional<std::string> element_id;
    std::optional<std::string> stashed_element_id;
    AccessibilityInfo accessibility;
    std::string kind;
    // The built-in kind that `kind` names, fixed with it; none for add-on
    // kinds and layout nodes.
    std::optional<qev_spec::PieceKind> piece_kind;
    NodeId parent = NodeId::no_parent();
    LayoutHandle layout;
    OwnerKey owner{};
    std::optional<WidgetRef> native_view;
    LayoutAttributes layout_attributes;
    bool needs_layout = true;
    bool layout_boundary = false;
    bool tweaked = false;
    // The gestures enabled on this node, one bit per `GestureKind`: a node
    // without a view of its own keeps them for the view its chain reaches,
    // which may be replaced (a branch shown in place of another).
    uint8_t gestures = 0;

    bool is_native() const noexcept { return native_view.has_value() && bool(*native_view); }
    bool is(qev_spec::PieceKind k) const noexcept { return piece_kind == k; }
    void set_kind(std::string_view name) {
        kind = std::string(name);
        piece_kind = qev_spec::piece_kind_from_name(name);
    }
};

struct RootEntry {
    NodeId node;
    double width = 0.0;
    double height = 0.0;
};

// A removed node's widget, torn down at the next flush.
struct PendingRemoval {
    std::string kind;
    WidgetRef widget;
};

struct RowEntry {
    uint64_t key = 0;
    std::optional<double> assigned_width;
    std::optional<double> laid_out_width;
    NodeId cell;
    OwnerKey owner{};
    std::shared_ptr<RowState> state;
};

// What `list_cell` answers: the row's shared state when the key was realised
// before (null for a new row) and the cell node that hosts it.
struct RowCellResult {
    std::shared_ptr<RowState> state;
    NodeId cell;
};

// The installed row model of a list or outline node and its realised rows,
// in table order.
template <class Model>
struct RowModelEntry {
    std::shared_ptr<Model> model;
    std::vector<RowEntry> rows;

    RowEntry* find_row(uint64_t key) noexcept {
        for (RowEntry& r : rows) {
            if (r.key == key) return &r;
        }
        return nullptr;
    }
};
using ListModelEntry = RowModelEntry<ListRowModel>;
using OutlineModelEntry = RowModelEntry<OutlineRowModel>;

}  // namespace qev_core::tree
