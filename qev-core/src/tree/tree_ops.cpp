// Small tree operations for the shell services and the automation.
#include "qev_core/tree/tree_ops.hpp"

#include <unordered_map>

#include "qev/panic.hpp"
#include "qev_core/tree/prop_updates.hpp"
#include "qev_core/tree/tree_access.hpp"

namespace qev_core::tree {

std::optional<std::string> node_text(NodeId node) {
    return with_tree([&](NativeTree& t) -> std::optional<std::string> {
        if (auto a = t.accessibility_of(node); a && a->label && !a->label->empty()) return a->label;
        if (auto v = t.node_value(node); v && !v->text.empty()) return v->text;
        return std::nullopt;
    });
}

std::optional<NodeId> find_by_id(std::span<const std::string> element_ids) {
    if (element_ids.empty()) qev::panic("qev: find_by_id needs at least one element id");
    return find_by_id(std::string_view(element_ids.front()));
}

std::optional<NodeId> find_by_id(std::string_view element_id) {
    const NodeId found = with_tree([&](NativeTree& t) { return t.find_by_id(element_id); });
    return found.valid() ? std::optional<NodeId>(found) : std::nullopt;
}

std::optional<Size> root_size() {
    return with_tree([](NativeTree& t) -> std::optional<Size> {
        if (auto frame = t.node_frame(t.first_root())) return frame->size();
        return std::nullopt;
    });
}

double content_bottom(NodeId node) {
    return with_tree([&](NativeTree& t) {
        const NodeId child = t.first_child(node);
        if (child.is_none()) return 0.0;
        const std::optional<Rect> frame = t.node_frame(child);
        return frame ? frame->y + frame->height : 0.0;
    });
}

void resize_root_now(NodeId root, double width, double height) {
    with_tree([&](NativeTree& t) {
        t.resize_root_view(root, width, height);
        t.request_layout();
        t.flush();
    });
}

void set_root_size_now(NodeId root, double width, double height) {
    with_tree([&](NativeTree& t) {
        t.set_size_of_root(root, width, height);
        t.request_layout();
        t.flush();
    });
}

void set_text(NodeId node, std::string text) {
    const bool pushed = with_tree([&](NativeTree& t) {
        const std::string kind = t.node_kind(node);
        if (kind == "qev.text_area") {
            t.set_props(node, qev::AnyValue::of(TextAreaUpdate(text_area_update::Text{text})), 0);
            return true;
        }
        if (kind == "qev.text_field") {
            t.set_props(
                node, qev::AnyValue::of(TextFieldUpdate(text_field_update::Text{text, false})), 0);
            return true;
        }
        return false;
    });
    if (pushed) post_event(node.pack(), events::TextChanged{std::move(text)});
}

void set_native_prop(NodeId node, qev::AnyValue value) {
    with_tree([&](NativeTree& t) { t.set_props(node, std::move(value), 0); });
}

void add_node_handler(NodeId node, NodeHandler handler) {
    with_tree([&](NativeTree& t) { t.add_handler(node, std::move(handler)); });
}

void install_menu_bar(qev::AnyValue menu) {
    with_tree([&](NativeTree& t) { t.set_menu_bar(std::move(menu)); });
}

void install_toolbar(NodeId window, qev::AnyValue items) {
    with_tree([&](NativeTree& t) { t.set_toolbar(window, std::move(items)); });
}

void update_toolbar(NodeId window, qev::AnyValue update) {
    with_tree([&](NativeTree& t) { t.update_toolbar(window, std::move(update)); });
}

}  // namespace qev_core::tree

namespace qev_core::piece_ops {

std::optional<PieceOperation> lookup(std::string_view kind, std::string_view name) {
    thread_local qev::BorrowCell<std::unordered_map<std::string, PieceOperation>> registry(
        "the piece-operation registry");
    auto map = registry.borrow();
    std::string key(kind);
    key.push_back('\0');
    key.append(name);
    auto it = map->find(key);
    if (it == map->end()) return std::nullopt;
    return it->second;
}

}  // namespace qev_core::piece_ops
