// The list piece's steps that do not depend on the item or key type.
#include "qev_pieces/list/list.hpp"

#include "qev/panic.hpp"
#include "qev_core/list/list_ops.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/node_handlers.hpp"
#include "qev_core/tree/tree_ops.hpp"

namespace qev_pieces::detail {

namespace tree = qev_core::tree;

// Packs the list's settings into the props. The row height is split into its kind and its number,
// which must be read together; the other arguments are copied as they are.
qev_spec::ListProps list_props(const RowHeight& height, const std::string& text, bool activatable,
                               bool selectable, bool toolkit_flag, bool reorderable, bool deletable,
                               bool has_row_actions, uint8_t separators) {
    qev_spec::ListProps p;
    p.row_height_tag = height.kind;
    p.row_height = height.height;
    p.text = text;
    p.activatable = activatable;
    p.selectable = selectable;
    p.toolkit_flag = toolkit_flag;
    p.reorderable = reorderable;
    p.deletable = deletable;
    p.has_row_actions = has_row_actions;
    p.separators = separators;
    return p;
}

// Mounted as a leaf: rows are not children given here but come from the model set by
// install_row_model.
NodeId mount_list(NodeId parent, qev_spec::ListProps props) {
    return tree::mount_leaf(parent, qev_spec::PieceKind::List,
                            qev::AnyValue::make<qev_spec::ListProps>(std::move(props)), {});
}

// Panics, because building a list uses up its parts and a second build would have nothing to work
// from.
void list_built_twice() {
    qev::panic("List built once");
}

// Posts the event to the list's node under its packed id instead of calling a handler directly, so
// it takes the same route as other node events.
void post_row_event(NodeId list, tree::NodeEvent event) {
    tree::post_event(list.pack(), std::move(event));
}

void install_row_model(NodeId list, std::shared_ptr<qev_core::ListRowModel> model) {
    qev_core::list::set_row_model(list, std::move(model));
}

void push_list_update(NodeId list) {
    qev_core::list::push_list_update(list);
}

void scroll_to_end_of(NodeId list) {
    tree::scroll_list_to_end(list);
}

// The index is passed on as given, with no check here against the number of rows.
void scroll_to_row_of(NodeId list, uint64_t index) {
    tree::scroll_list_to_row(list, index);
}

void select_rows_of(NodeId list, std::vector<uint64_t> rows) {
    qev_core::list::push_list_values(list, std::move(rows));
}

// The node handler holds its own copy of the shared function, so the caller need not keep one.
void on_list_event(NodeId list, qev::SharedFn<void(const tree::NodeEvent&)> handler) {
    tree::on_node_event(list, [handler](const tree::NodeEvent& e) { handler(e); });
}

}  // namespace qev_pieces::detail
