// Menu, toolbar, undo and web evaluation steps: commands that do not live
// on one element.
#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "exec_frame.hpp"
#include "qev/json.hpp"
#include "qev/quoted.hpp"
#include "qev_core/autodrive.hpp"
#include "qev_core/hooks/commands.hpp"
#include "qev_core/menu/actions.hpp"
#include "qev_core/menu/menu_roles.hpp"
#include "qev_core/toolbar/toolbar.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_core/windows/window_actions.hpp"
#include "qev_reactive/effect.hpp"

namespace qev_script {

namespace menu = qev_core::menu;
using qev::debug_quoted;

namespace {

// One menu item that a step's selector matched.
struct MenuMatch {
    std::vector<std::string> path;  // enclosing submenu titles, outermost first
    // Copied from the item, together with `enabled`, so that the checks on both can wait until the
    // match is known to be the only one.
    uint64_t action = 0;
    bool enabled = true;
};

// What a step asks for, prepared once before the walk. When `id` is set it alone decides on an
// item; otherwise `label` or `role_key` may match. `path` narrows either kind of match.
struct MenuSelector {
    std::optional<std::string> id;
    std::optional<std::string> label;
    std::optional<std::string> role_key;
    // Each element of the step's path, as written and as the text it names.
    std::vector<std::pair<std::string, std::string>> path;
};

// Compares the selector's path with the innermost titles, so outer menus may be left out. With
// titles File, Export, Image and the path Export, Image, n is 2 and the comparison starts at
// titles[1]. An empty path matches anywhere.
bool path_matches(const MenuSelector& selector, const std::vector<std::string>& titles) {
    const size_t n = selector.path.size();
    // Must come before the loop: the index subtracts n from an unsigned size and would wrap around
    // if the path were longer than the titles.
    if (titles.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        const std::string& title = titles[titles.size() - n + i];
        const auto& [written, named] = selector.path[i];
        if (title != written && title != named) return false;
    }
    return true;
}

// An id excludes the other criteria, so an item with the right label but another id does not
// match. Without an id, the label is tried first and the role second.
bool item_matches(const MenuSelector& selector, const menu::Item& item) {
    if (selector.id) return item.element_id == selector.id;
    if (selector.label && item.label == *selector.label) return true;
    // Items without a role are ruled out first, so a key can match by role only where the item
    // really has one.
    return selector.role_key && item.role != menu::MenuRole::None &&
           menu::role_key(item.role) == *selector.role_key;
}

// Walks the menus depth first in menu order, collecting every match.
void menu_action_for_key(const MenuSelector& selector, const std::vector<menu::MenuEntry>& entries,
                         std::vector<std::string>& titles, std::vector<MenuMatch>& matches) {
    for (const menu::MenuEntry& entry : entries) {
        if (const auto* item = std::get_if<menu::Item>(&entry.value)) {
            if (item_matches(selector, *item) && path_matches(selector, titles))
                matches.push_back(MenuMatch{titles, item->action, item->enabled});
        } else if (const auto* sub = std::get_if<menu::Submenu>(&entry.value)) {
            // `titles` is one shared list that holds the submenus around the current entry. Each
            // push needs its pop after the recursion, or later siblings would be recorded under
            // the wrong path; a match takes its own copy.
            titles.push_back(sub->title);
            menu_action_for_key(selector, sub->children, titles, matches);
            titles.pop_back();
        }
    }
}

}  // namespace

namespace exec {

// Collects all matches before acting, because the choice must be unique. The checks then run in
// order: no match, several matches, no action of its own, disabled; only an item that passes them
// all is dispatched.
Reply run(const Step::Menu& s) {
    if (!s.id && !s.item && !s.key)
        return Reply::fail("menu: needs `id:`, `item:` or `key:`", false);
    MenuSelector selector;
    selector.id = s.id;
    // An explicit `item` wins over the text of `key`. The `||` check above ensures that `key` is
    // set when both `id` and `item` are missing.
    if (!s.id) selector.label = s.item ? *s.item : format_key_text(*s.key, std::nullopt);
    // The raw key is kept beside its text, so one `key` can find an item by its displayed label or
    // by its role.
    selector.role_key = s.key;
    if (s.path)
        for (const std::string& element : *s.path)
            selector.path.emplace_back(element, format_key_text(element, std::nullopt));

    std::vector<std::string> titles;
    std::vector<MenuMatch> matches;
    menu_action_for_key(selector, menu::app_menus(), titles, matches);
    const std::string target =
        s.id ? "id " + debug_quoted(*s.id) : debug_quoted(selector.label.value_or(""));

    if (matches.empty()) {
        // Two keys have window actions that work even when no menu item matches. Zero means that
        // neither key applied or that no action was given, and then the step fails retryably, as
        // the item may still appear.
        uint64_t action = 0;
        if (s.key == "qev-new-window") action = qev_core::windows::new_window_action();
        if (s.key == "qev-preferences") action = qev_core::windows::preferences_action();
        if (action == 0) return Reply::fail("menu: no item " + target, true);
        menu::dispatch_action(action);
        qev_reactive::flush_effects();
        return Reply::success();
    }
    // Disabled items count too: one enabled and one disabled match are still ambiguous. The
    // message lists the path of each match, so the script can pick one through `path`.
    if (matches.size() > 1) {
        std::vector<std::string> paths;
        for (const MenuMatch& m : matches)
            paths.push_back(debug_quoted(fmt::format("{}", fmt::join(m.path, " \u25b8 "))));
        return Reply::fail(fmt::format("menu: {} is ambiguous \u2014 disambiguate with path: [{}]",
                                       target, fmt::join(paths, ", ")),
                           false);
    }
    const MenuMatch& found = matches.front();
    if (found.action == menu::kNoAction)
        return Reply::fail(
            "menu: " + target +
                " runs a native selector (no qev action) \u2014 not invokable from qevscript",
            false);
    if (!found.enabled) return Reply::fail("menu: " + target + " is disabled", false);
    menu::dispatch_action(found.action);
    qev_reactive::flush_effects();
    return Reply::success();
}

// Finds the item by id, refuses what cannot be dispatched, then picks the argument by the item's
// kind and the step's fields. Only a missing item is retryable; the other refusals are final.
Reply run(const Step::Toolbar& s) {
    namespace toolbar = qev_core::toolbar;
    const std::optional<std::string> text = text_or_key(s.text, s.key, s.args);
    const std::string name = debug_quoted(s.item);
    const std::vector<toolbar::NativeToolbarItem> items = toolbar::items();
    const auto it = std::ranges::find(items, s.item, &toolbar::NativeToolbarItem::id);
    if (it == items.end()) return Reply::fail("toolbar: no item " + name, true);
    if (!it->enabled) return Reply::fail("toolbar: " + name + " is disabled", false);
    if (it->action == toolbar::kNoToolbarAction)
        return Reply::fail("toolbar: " + name + " has no command", false);
    // A toggle needs its new state stated, since without an argument it would fall through to the
    // plain command at the end.
    if (std::holds_alternative<toolbar::kinds::Toggle>(it->kind) && !text && !s.on)
        return Reply::fail("toolbar: " + name + " is a toggle \u2014 say `on: true` or `on: false`",
                           false);
    // A segmented item takes an index and nothing else; any `text` or `on` in the step is ignored.
    if (const auto* segmented = std::get_if<toolbar::kinds::Segmented>(&it->kind)) {
        if (!s.index)
            return Reply::fail("toolbar: " + name + " is segmented \u2014 say `index: <n>`", false);
        // With 3 segments the indexes 0 to 2 pass, and 3 is refused.
        if (*s.index >= segmented->segments.size())
            return Reply::fail(fmt::format("toolbar: {} has {} segments, asked for {}", name,
                                           segmented->segments.size(), *s.index),
                               false);
        toolbar::dispatch_action(it->action, toolbar::ToolbarActionArg(*s.index));
    } else if (text) {
        // Text is tested before `on`, so it wins when a step has both.
        toolbar::dispatch_action(it->action, toolbar::ToolbarActionArg(*text));
    } else if (s.on) {
        toolbar::dispatch_action(it->action, toolbar::ToolbarActionArg(*s.on));
    } else {
        // A command without an argument goes through the menu dispatcher, not the toolbar's.
        menu::dispatch_action(it->action);
    }
    qev_reactive::flush_effects();
    return Reply::success();
}

namespace {

// Undo and redo share this path. Without an installed undo stack the failure is final, and effects
// are flushed only after a command was accepted.
Reply history(qev_core::HistoryCommand command) {
    if (!qev_core::invoke_history_command(command))
        return Reply::fail("no undo stack installed", false);
    qev_reactive::flush_effects();
    return Reply::success();
}

}  // namespace

Reply run(const Step::Undo&) {
    return history(qev_core::HistoryCommand::Undo);
}

Reply run(const Step::Redo&) {
    return history(qev_core::HistoryCommand::Redo);
}

// Runs over several attempts of the same step. The first starts the script and registers a slot,
// later ones look into that slot, and the one that finds an answer removes the entry and checks
// it. Until then each attempt fails retryably.
Reply run(const Step::WebEval& s) {
    const auto node = resolve_element(s.id);
    if (!node) return node.error();
    const std::string name = debug_quoted(s.id);
    const Reply awaiting = Reply::fail("web_eval " + name + ": awaiting the engine", true);
    PendingEval* pending = pending_eval(s.id, s.script);
    if (pending == nullptr) {
        // The callback and the table share the slot, so an answer that arrives after the entry was
        // dropped still writes to live memory.
        auto slot = std::make_shared<EvalSlot>();
        const bool started = qev_core::piece_ops::invoke_on_node(
            *node, "qev.webview.eval", s.script,
            [slot](qev::AnyValue result) { store_eval_result(*slot, result); });
        if (!started)
            return Reply::fail("web_eval " + name +
                                   ": not a web view (or no webview piece registered an evaluator)",
                               false);
        register_eval(s.id, s.script, std::move(slot));
        // Even an evaluator that answers at once is read on the next attempt, not on this one.
        return awaiting;
    }
    if (!pending->slot->result) {
        // The 26th poll without an answer drops the entry but still fails retryably, so the next
        // attempt starts the script again.
        if (bump_eval(s.id, s.script) >= kEvalPollLimit) take_eval(s.id, s.script);
        return awaiting;
    }
    // Copied before `take_eval`, which removes the entry that `pending` points to; the pointer
    // must not be used after that.
    const std::expected<std::string, std::string> answer = *pending->slot->result;
    take_eval(s.id, s.script);
    if (!answer) return Reply::fail("web_eval " + name + ": " + answer.error(), true);
    std::string result = *answer;
    // An answer that is a JSON string loses its quotes and escapes, so "ok" in quotes compares as
    // plain ok. Other JSON, such as 42, and text that does not parse are compared as delivered.
    if (const auto parsed = qev::json::read(result)) {
        if (const std::string* content = parsed->as_string()) result = *content;
    }
    // When both `contains` and `text` are given, both must hold. The entry is already gone, so a
    // retry after a mismatch evaluates the script afresh.
    if (s.contains && result.find(*s.contains) == std::string::npos)
        return Reply::fail(fmt::format("web_eval {}: result {} does not contain {}", name,
                                       debug_quoted(result), debug_quoted(*s.contains)),
                           true);
    if (s.text && result != *s.text)
        return Reply::fail(fmt::format("web_eval {}: result {}, expected {}", name,
                                       debug_quoted(result), debug_quoted(*s.text)),
                           true);
    return Reply::success();
}

}  // namespace exec

}  // namespace qev_script
