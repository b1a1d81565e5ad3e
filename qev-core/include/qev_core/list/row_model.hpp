// Row models: a list's or outline's description of its rows, shared between
// the tree and the toolkit, and the per-row state the list piece keeps.
//
// The tree reads only the row height rule and the row count. Everything else
// a model offers (row keys, building and updating row pieces, an outline's
// row children) is for the toolkit side, which reaches it through the
// wrapper that installing the model hands to the toolkit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qev_core/layout/node_id.hpp"
#include "qev_core/menu/menu_entry.hpp"

namespace qev_core {

// The edge of a row whose actions are asked for or pressed.
enum class SwipeEdge : uint8_t { Leading = 0, Trailing = 1 };

// An action a row offers at one edge, as the core and the toolkit see it:
// its label and the settings only the toolkit reads (the handler stays with
// the list piece).
struct ActionOffer {
    uint8_t appearance = 0;
    std::string label;
    uint8_t first_setting = 0;
    uint8_t second_setting = 0;
    friend bool operator==(const ActionOffer&, const ActionOffer&) = default;
};

class ListRowModel {
  public:
    virtual ~ListRowModel() = default;
    // A fixed height for every row (a row whose content measures taller
    // takes what it needs), or none when each row is measured.
    virtual std::optional<double> fixed_row_height() const = 0;
    virtual uint64_t row_count() const = 0;
    // Whether a built row follows its rebinding to any item, key and all
    // (its pieces read them tracked), so that a row may be pointed at
    // another key instead of a row being built for it.
    virtual bool rows_follow_keys() const { return false; }

    // Which guarded edits the list takes. A model answers true only for the
    // edits it implements below; the core checks these before it asks a
    // guard anything.
    virtual bool reorderable() const { return false; }
    virtual bool deletable() const { return false; }
    virtual bool has_row_actions() const { return false; }

    // Reordering by dragging a row: where a row dragged from `source` and
    // offered at `proposed` would land. None means the list does not take
    // drops at all; a negative answer refuses this one.
    virtual std::optional<int64_t> drop_destination(uint64_t /*source*/,
                                                    uint64_t /*proposed*/) const {
        return std::nullopt;
    }
    // Moves the row at `source` to `destination` after an accepted drop.
    virtual void move_row(uint64_t /*source*/, uint64_t /*destination*/) {}

    // Whether the row at `index` may be chosen. A row that may not keeps its
    // place and takes clicks, but is not drawn as one that does something.
    virtual bool row_choosable(uint64_t /*index*/) const { return true; }

    // Whether the row at `index` may be deleted, and deleting it.
    virtual bool delete_allowed(uint64_t /*index*/) const { return false; }
    virtual void delete_row(uint64_t /*index*/) {}

    // The actions a row offers at one edge.
    virtual std::vector<ActionOffer> row_actions(uint64_t /*row*/, SwipeEdge /*edge*/) const {
        return {};
    }
    // Presses action `action` of the row's offer at `edge`.
    virtual void swipe(uint64_t /*row*/, SwipeEdge /*edge*/, uint64_t /*action*/) {}
};

// Outline rows have children and may have context menus; the tree treats the
// model like a list's and reads only its row count. The toolkit walks the rows from the top level
// down: `parent` none asks for the top level.
class OutlineRowModel : public ListRowModel {
  public:
    // The default shape is flat: `row_count` rows at the top level, keyed by
    // position, without children.
    virtual uint64_t child_count(std::optional<uint64_t> parent) const {
        return parent ? 0 : row_count();
    }
    virtual uint64_t child_key(std::optional<uint64_t> /*parent*/, uint64_t index) const {
        return index;
    }
    // The current row of the row named by its key text, for callers that
    // name rows by key (automation); none for a key the outline does not know.
    virtual std::optional<uint64_t> row_for_key(std::string_view /*key*/) const {
        return std::nullopt;
    }
    // Whether the row can be expanded (it may still have no children).
    virtual bool has_children(uint64_t /*key*/) const { return false; }
    // The context menu of a row, asked for when the user presses the
    // secondary button or long-presses at (x, y) of the outline's view.
    // None, or an empty list, shows no menu.
    virtual std::optional<std::vector<menu::MenuEntry>> row_menu(uint64_t /*key*/, double /*x*/,
                                                                 double /*y*/) const {
        return std::nullopt;
    }

    // Moving a row under `parent` at `index`: whether the outline takes
    // moves, and whether it refuses this one (true refuses). `extra` is
    // handed through unchanged.
    virtual bool movable() const { return false; }
    virtual bool move_refused(uint64_t /*row*/, std::optional<uint64_t> /*parent*/,
                              uint64_t /*index*/, uint64_t /*extra*/) const {
        return true;
    }
    virtual void move_outline_row(uint64_t /*row*/, std::optional<uint64_t> /*parent*/,
                                  uint64_t /*index*/, uint64_t /*extra*/) {}
};

// The list piece's state of one realised row, handed back when the row's
// cell is reused.
class RowState {
  public:
    virtual ~RowState() = default;
};

// What the toolkit's list widget is given: the model and the list node.
struct ListModelWrapper {
    NodeId list;
    std::shared_ptr<ListRowModel> model;
};

struct OutlineModelWrapper {
    NodeId outline;
    std::shared_ptr<OutlineRowModel> model;
};

namespace list {

// Packages a model with its node for the toolkit's list or outline widget.
inline std::shared_ptr<const ListModelWrapper> wrap_list_model(
    NodeId list, std::shared_ptr<ListRowModel> model) {
    return std::make_shared<const ListModelWrapper>(ListModelWrapper{list, std::move(model)});
}
inline std::shared_ptr<const OutlineModelWrapper> wrap_outline_model(
    NodeId outline, std::shared_ptr<OutlineRowModel> model) {
    return std::make_shared<const OutlineModelWrapper>(
        OutlineModelWrapper{outline, std::move(model)});
}

}  // namespace list

}  // namespace qev_core
