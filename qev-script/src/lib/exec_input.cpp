// Input steps: each turns into the node events that the toolkit posts for
// the same user input, delivered to the element's own handlers.
#include <fmt/format.h>

#include <limits>
#include <memory>
#include <optional>

#include "exec_frame.hpp"
#include "qev/quoted.hpp"
#include "qev_core/drive.hpp"
#include "qev_core/list/row_model.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_spec/piece_kind.hpp"

namespace qev_script::exec {

namespace tree = qev_core::tree;
namespace events = qev_core::tree::events;

namespace {

// Holds the parsed modifiers while a tap or drag runs (when it names any)
// and clears them afterwards, whether or not this step set them.
class HoldModifiers {
  public:
    explicit HoldModifiers(const Texts& names) {
        if (!names.empty()) qev_core::set_held_modifiers(parse_modifiers(names));
    }
    ~HoldModifiers() { qev_core::set_held_modifiers(std::nullopt); }
    HoldModifiers(const HoldModifiers&) = delete;
    HoldModifiers& operator=(const HoldModifiers&) = delete;
};

Reply posted(const std::expected<void, Reply>& delivered) {
    return delivered ? Reply::success() : delivered.error();
}

// How many positions the element offers when it says: a list's rows, a
// picker's options. Other elements (toggles, menus, add-on pieces) say
// nothing and take any position a toolkit can hold.
std::optional<uint64_t> position_count(NodeId node) {
    if (const std::shared_ptr<qev_core::ListRowModel> model = tree::list_model(node))
        return model->row_count();
    if (tree::node_kind(node) != qev_spec::piece_kind_name(qev_spec::PieceKind::Picker))
        return std::nullopt;
    const std::optional<tree::ValueSnapshot> value = tree::node_value(node);
    if (!value) return std::nullopt;
    return value->options.size();
}

}  // namespace

// A tap both clicks and taps, so that it reaches a button and a gesture
// area alike; without a frame it lands at the node's origin.
Reply run(const Step::Tap& s) {
    const auto node = resolve_element(s.id);
    if (!node) return node.error();
    const Point at = s.at ? *s.at : qev_core::drive::centre(*node).value_or(Point{});
    HoldModifiers held(s.modifiers);
    const uint32_t count = std::max<uint32_t>(s.repeat.value_or(1), 1);
    for (uint32_t i = 0; i < count; ++i) {
        qev_core::drive::click(*node);
        qev_core::drive::tap(*node, at);
    }
    qev_reactive::flush_effects();
    return Reply::success();
}

Reply run(const Step::Key& s) {
    NodeId target;
    if (s.id) {
        const auto node = resolve_element(*s.id);
        if (!node) return node.error();
        target = *node;
    } else {
        target = tree::focused_node();
        if (target.is_none())
            return Reply::fail("nothing has focus \u2014 name an `id`, or `focus:` a piece first",
                               true);
    }
    post_to_node(target, events::KeyPressed{s.key, modifier_mask(parse_modifiers(s.modifiers))});
    qev_reactive::flush_effects();
    return Reply::success();
}

Reply run(const Step::Drag& s) {
    const auto node = resolve_element(s.id);
    if (!node) return node.error();
    HoldModifiers held(s.modifiers);
    qev_core::drive::drag(*node, s.from, s.to, s.steps.value_or(4),
                          [] { qev_reactive::flush_effects(); });
    return Reply::success();
}

Reply run(const Step::Submit& s) {
    return posted(post_to_element(s.id, events::Submitted{}));
}

Reply run(const Step::Input& s) {
    std::string text = text_or_key(s.text, s.key, s.args).value_or("");
    const auto node = resolve_element(s.id);
    if (!node) return node.error();
    qev_core::drive::type_text(*node, std::move(text));
    qev_reactive::flush_effects();
    return Reply::success();
}

Reply run(const Step::SetValue& s) {
    if (auto changed = post_to_element(s.id, events::ValueChanging{s.value}); !changed)
        return changed.error();
    return posted(post_to_element(s.id, events::ValueCommitted{s.value}));
}

Reply run(const Step::Toggle& s) {
    bool on = false;
    if (s.value) {
        on = *s.value;
    } else {
        const auto probe = probe_element(s.id);
        if (!probe) return probe.error();
        on = probe->on == 0;
    }
    return posted(post_to_element(s.id, events::Toggled{on}));
}

Reply run(const Step::Activate& s) {
    return posted(post_to_element(s.id, events::Activated{s.index}));
}

// A position no toolkit holds (negative, or past 32 bits) is refused for
// good; one past the element's rows or options may yet come, as rows load.
Reply run(const Step::Select& s) {
    const auto node = resolve_element(s.id);
    if (!node) return node.error();
    const auto refuse = [&](bool retryable) {
        return Reply::fail(
            fmt::format("select {} {}: index out of bounds", qev::debug_quoted(s.id), s.index),
            retryable);
    };
    if (s.index < 0 || s.index > std::numeric_limits<uint32_t>::max()) return refuse(false);
    if (const std::optional<uint64_t> count = position_count(*node);
        count && static_cast<uint64_t>(s.index) >= *count)
        return refuse(true);
    return posted(post_to_element(s.id, events::Selected{s.index}));
}

Reply run(const Step::Focus& s) {
    const auto node = resolve_element(s.id);
    if (!node) return node.error();
    tree::focus_node(*node, s.focused.value_or(true));
    qev_reactive::flush_effects();
    return Reply::success();
}

}  // namespace qev_script::exec
