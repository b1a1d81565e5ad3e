// The native tree's list and outline rows: forwarded to the passes, which
// keep the row tables.
#include "qev_core/tree/native_tree.hpp"

namespace qev_core::tree {

// ---- Rows ----

void NativeTree::set_list_model(NodeId list, std::shared_ptr<ListRowModel> model) {
    // The model's ownership moves on to the passes, while list_model reads list_models_ directly,
    // so both sides depend on the same table.
    passes_->set_list_model(*this, list, std::move(model));
}
RowCellResult NativeTree::list_cell(NodeId list, uint64_t key, const WidgetRef& row_widget) {
    return passes_->list_cell(*this, list, key, row_widget);
}
// list and cell are both NodeId, so swapping them would still compile: the list comes first, the
// row's cell after the key.
void NativeTree::bind_list_row(NodeId list, uint64_t key, NodeId cell, OwnerKey owner,
                               std::shared_ptr<RowState> state) {
    passes_->bind_list_row(*this, list, key, cell, owner, std::move(state));
}
void NativeTree::lay_out_list_row(NodeId list, uint64_t key) {
    passes_->lay_out_list_row(*this, list, key);
}
void NativeTree::set_list_row_width(NodeId list, uint64_t key, double width) {
    passes_->set_list_row_width(*this, list, key, width);
}
// Keys are copied out in the order of the rows table, so later row changes do not alter the
// result. A list with no entry gives an empty vector, the same as a list with no rows.
std::vector<uint64_t> NativeTree::list_rows(NodeId list) const {
    std::vector<uint64_t> keys;
    if (auto it = list_models_.find(list); it != list_models_.end()) {
        for (const RowEntry& r : it->second.rows) keys.push_back(r.key);
    }
    return keys;
}
void NativeTree::unbind_list_row(NodeId list, uint64_t key) {
    passes_->unbind_list_row(*this, list, key);
}
// The returned states are shared pointers, so dropping the vector may release the last reference
// to a row's state; the caller decides when that happens.
std::vector<std::shared_ptr<RowState>> NativeTree::retarget_list_rows(
    NodeId list, const std::vector<std::pair<WidgetKey, uint64_t>>& keys) {
    return passes_->retarget_list_rows(*this, list, keys);
}
void NativeTree::refresh_list(NodeId list) {
    passes_->refresh_list(*this, list);
}
// Unlike refresh_list, which passes only the list, this hands over a set of row records, moved
// rather than copied.
void NativeTree::refresh_list_rows(NodeId list,
                                   std::vector<qev_spec::list_update::RowRecord> records) {
    passes_->refresh_list_rows(*this, list, std::move(records));
}
void NativeTree::scroll_list_to_end(NodeId list) {
    passes_->scroll_list_to_end(*this, list);
}
// The row is given by index here, while scroll_outline_to takes a row key. Both are uint64_t, so
// the compiler cannot catch a mix-up.
void NativeTree::scroll_list_to_row(NodeId list, uint64_t index) {
    passes_->scroll_list_to_row(*this, list, index);
}
void NativeTree::set_list_values(NodeId list, std::vector<uint64_t> values) {
    passes_->set_list_values(*this, list, std::move(values));
}
// The caller shares ownership, so the model stays alive even if the list's entry goes away while
// it is in use. A list with no entry gives null.
std::shared_ptr<ListRowModel> NativeTree::list_model(NodeId list) const {
    auto it = list_models_.find(list);
    return it == list_models_.end() ? nullptr : it->second.model;
}
void NativeTree::set_outline_model(NodeId outline, std::shared_ptr<OutlineRowModel> model) {
    passes_->set_outline_model(*this, outline, std::move(model));
}
RowCellResult NativeTree::outline_cell(NodeId outline, uint64_t key, const WidgetRef& row_widget) {
    return passes_->outline_cell(*this, outline, key, row_widget);
}
void NativeTree::bind_outline_row(NodeId outline, uint64_t key, NodeId cell, OwnerKey owner,
                                  std::shared_ptr<RowState> state) {
    passes_->bind_outline_row(*this, outline, key, cell, owner, std::move(state));
}
void NativeTree::lay_out_outline_row(NodeId outline, uint64_t key) {
    passes_->lay_out_outline_row(*this, outline, key);
}
void NativeTree::set_outline_row_width(NodeId outline, uint64_t key, double width) {
    passes_->set_outline_row_width(*this, outline, key, width);
}
void NativeTree::unbind_outline_row(NodeId outline, uint64_t key) {
    passes_->unbind_outline_row(*this, outline, key);
}
void NativeTree::refresh_outline(NodeId outline) {
    passes_->refresh_outline(*this, outline);
}
// expanded is passed as an explicit state, not as a request to toggle.
void NativeTree::set_outline_row_expanded(NodeId outline, uint64_t key, bool expanded) {
    passes_->set_outline_row_expanded(*this, outline, key, expanded);
}
void NativeTree::set_outline_rows(NodeId outline, std::vector<uint64_t> selected_keys) {
    passes_->set_outline_rows(*this, outline, std::move(selected_keys));
}
void NativeTree::scroll_outline_to(NodeId outline, uint64_t row_key) {
    passes_->scroll_outline_to(*this, outline, row_key);
}
// find leaves the table unchanged for an unknown outline; operator[] would insert an entry and
// could not be used in a const method.
std::shared_ptr<OutlineRowModel> NativeTree::outline_model(NodeId outline) const {
    auto it = outline_models_.find(outline);
    return it == outline_models_.end() ? nullptr : it->second.model;
}

}  // namespace qev_core::tree
