// The button piece.
#include <utility>

#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/node_handlers.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/observer.hpp"
#include "qev_reactive/watch.hpp"
#include "sources/bind.hpp"

namespace qev_pieces {

namespace tree = qev_core::tree;

namespace {

// Turns any kind of icon source into a value, with monostate for no icon. Only the closure case
// depends on tracked: the mount passes false to avoid subscribing the code that builds the button,
// and the content binding passes true so that it runs again when the icon changes.
qev_spec::ButtonIcon resolve_icon(const IconSource& icon, bool tracked) {
    if (const auto* code = std::get_if<uint8_t>(&icon)) return *code;
    if (const auto* name = std::get_if<std::string>(&icon)) return *name;
    if (const auto* f = std::get_if<qev::SharedFn<qev_spec::ButtonIcon()>>(&icon)) {
        if (tracked) return (*f)();
        return qev_reactive::untracked([&] { return (*f)(); });
    }
    return std::monostate{};
}

// What a button with an icon shows, kept as one value so that label and icon are compared and sent
// together.
struct Content {
    std::string label;
    qev_spec::ButtonIcon icon;
    bool icon_only = false;
    friend bool operator==(const Content&, const Content&) = default;
};

}  // namespace

NodeId Button::build(NodeId parent) && {
    qev_spec::ButtonProps props;
    props.label = label.get();
    // A tint, when present, replaces the style that was set rather than combining with it.
    props.style = tint.is_absent() ? style : qev_spec::ButtonStyle::tinted(tint.get());
    props.icon = resolve_icon(icon, false);
    props.icon_only = icon_only;
    // Null when enabled is a plain bool. It points into this piece, so the binding and the click
    // handler below take copies.
    const auto* enabled_fn = std::get_if<qev::SharedFn<bool()>>(&enabled);
    props.enabled = enabled_fn != nullptr ? qev_reactive::untracked([&] { return (*enabled_fn)(); })
                                          : std::get<bool>(enabled);
    // Judged by the kind of source, not by the icon it gives: a closure that returns no icon for
    // now still counts, because it may return one later.
    const bool has_icon = !std::holds_alternative<std::monostate>(icon);

    const NodeId node = tree::mount_leaf(parent, qev_spec::PieceKind::Button,
                                         qev::AnyValue::of(std::move(props)), {});

    if (const ColourSource::Closure* closure = tint.closure()) {
        // Runs the closure tracked, and each new colour is sent as a whole tinted style.
        qev_reactive::bind_value([f = *closure] { return f(); },
                                 [node](const Rgba& c) {
                                     tree::set_native_prop(
                                         node,
                                         qev_spec::ButtonUpdate(qev_spec::button_update::Style{
                                             qev::AnyValue::of(qev_spec::ButtonStyle::tinted(c))}));
                                 },
                                 qev_reactive::binding_priority);
    }
    if (enabled_fn != nullptr) {
        qev_reactive::bind_value(
            [f = *enabled_fn] { return f(); },
            [node](const bool& on) {
                tree::set_native_prop(node, qev_spec::ButtonUpdate(qev_spec::button_update::Enabled{
                                                static_cast<uint8_t>(on ? 1 : 0)}));
            },
            qev_reactive::binding_priority);
    }
    // Without a callback no click handler is installed.
    if (pressed) {
        tree::on_node_event(node, [pressed = pressed, enabled = enabled](const tree::NodeEvent& e) {
            if (!std::holds_alternative<tree::events::Clicked>(e)) return;
            const auto* condition = std::get_if<qev::SharedFn<bool()>>(&enabled);
            // The condition is evaluated again at the click, so a click that arrives after it
            // turned false, but before the native button was disabled, does not call the callback.
            const bool on = condition != nullptr ? (*condition)() : std::get<bool>(enabled);
            if (on) pressed();
        });
    }
    // A new label or content takes another width, so the button and what
    // holds it are measured again.
    if (!has_icon) {
        detail::bind_text(
            label, node,
            [](NodeId n, const std::string& t) {
                detail::send_resizing(n, qev_spec::ButtonUpdate(qev_spec::button_update::Label{t}));
            },
            qev_reactive::CallSite::current());
    } else {
        qev_reactive::bind_value(
            [label = label, icon = icon, only = icon_only] {
                // Both reads are tracked, so a change in either the label or the icon rebuilds the
                // content.
                return Content{label.get_tracked(), resolve_icon(icon, true), only};
            },
            [node](const Content& c) {
                detail::send_resizing(node, qev_spec::ButtonUpdate(qev_spec::button_update::Content{
                                                c.label, qev::AnyValue::of(c.icon), c.icon_only}));
            },
            qev_reactive::binding_priority);
    }
    return node;
}

}  // namespace qev_pieces
