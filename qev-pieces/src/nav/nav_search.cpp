// The split navigation's search: its settings copied from the piece value, the
// header-bar entry or the page's reports, and the effects that keep the entry,
// its suggestions and the navigation's title in step with the signals.
#include "qev_pieces/nav_search.hpp"

#include <utility>

#include "qev_core/toolbar/toolbar.hpp"
#include "qev_core/tree/node_handlers.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_pieces/toolbar_items.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/observer.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_reactive/watch.hpp"
#include "qev_spec/prop_updates.hpp"

namespace qev_pieces {
namespace {

namespace core_toolbar = qev_core::toolbar;
namespace tree = qev_core::tree;

constexpr uint8_t kHeaderBar = 1;
constexpr uint8_t kInPage = 2;
constexpr uint8_t kBarEnd = static_cast<uint8_t>(ToolbarPlacement::EndEdge);

// A request other than header bar or in-page is settled by the toolkit: in the page when it has no
// header-bar toolbars, in the bar otherwise.
uint8_t resolve_placement(uint8_t requested) {
    if (requested == kHeaderBar || requested == kInPage) return requested;
    return tree::native_capability(tree::NativeCapability::HeaderBarToolbars) ==
                   tree::Capability::Unavailable
               ? kInPage
               : kHeaderBar;
}

// Keeps a text the user typed as the one shown and hands it to the signal.
void take_typed(const std::shared_ptr<qev::BorrowCell<std::string>>& shown,
                const qev_reactive::Signal<std::string>& search_text, const std::string& text) {
    *shown->borrow_mut() = text;
    // The shown text has to be stored before this call. The effect in `install_nav_search`
    // compares the two and would otherwise send the user's own typing back to the entry.
    search_text.set(text);
}

}  // namespace

// Copies of the settings share one `text` cell, which starts at the initial text or empty, so each
// holder of a copy sees the text last shown.
NavSearchSettings nav_search_settings(const NavSearch& search) {
    return NavSearchSettings{
        .initial_text = search.initial_text,
        .placeholder = search.placeholder,
        .placement = resolve_placement(search.placement),
        .value = search.value,
        .suggestions = search.suggestions,
        .text = std::make_shared<qev::BorrowCell<std::string>>("a navigation's shown search text",
                                                               search.initial_text.value_or("")),
    };
}

// Must run under an owner that lives as long as the search, since the cleanup and the effects
// attach to the current one. `initial_list` is both the bar entry's first suggestions and the list
// later ones are compared with.
void install_nav_search(const NavSearchSettings& settings, NodeId nav,
                        qev_reactive::Signal<std::string> search_text,
                        std::vector<std::string> initial_list) {
    const auto shown =
        settings.text
            ? settings.text
            : std::make_shared<qev::BorrowCell<std::string>>("a navigation's shown search text");
    const bool in_bar = settings.placement != kInPage;
    // The scope is read once and captured, because the effects run again later, when another scope
    // may be current.
    const core_toolbar::ToolbarTarget target = core_toolbar::current_scope();
    if (in_bar) {
        core_toolbar::NativeToolbarItem item;
        item.id = kNavSearchId;
        item.kind = core_toolbar::kinds::Search{settings.initial_text.value_or(""),
                                                settings.placeholder, initial_list};
        item.action = core_toolbar::register_action(
            [shown, search_text](const core_toolbar::ToolbarActionArg& arg) {
                // An argument of another type than text is ignored.
                if (const auto* text = std::get_if<std::string>(&arg))
                    take_typed(shown, search_text, *text);
            });
        item.enabled = true;
        item.scope_placement = core_toolbar::scope_placement();
        item.placement = kBarEnd;
        const uint64_t entry =
            core_toolbar::set_node_items(target, {std::move(item)}, core_toolbar::scope_owner());
        qev_reactive::on_cleanup([entry] { core_toolbar::remove_entry(entry); });
    } else {
        // The page's field reports its text to the navigation node.
        tree::on_node_event(nav, [shown, search_text](const tree::NodeEvent& event) {
            if (const auto* typed = std::get_if<tree::events::TextValue>(&event))
                take_typed(shown, search_text, typed->text);
        });
    }

    // A text written by the application is shown; the text last shown is not
    // sent again.
    qev_reactive::create_effect(
        [shown, search_text, in_bar, target] {
            std::string text = search_text.get();
            // With "ab" shown, typing "abc" stores it before the signal is set, so the two are
            // equal here and nothing is sent. An application that then clears the signal makes
            // them differ, and the empty text goes to the bar.
            if (*shown->borrow() == text) return;
            *shown->borrow_mut() = text;
            if (in_bar)
                qev_reactive::untracked([&] {
                    core_toolbar::update_item(
                        target, {kNavSearchId, core_toolbar::updates::SearchText{std::move(text)}});
                });
        },
        qev_reactive::binding_priority);

    if (settings.value) {
        const qev_reactive::Signal<std::string> value = *settings.value;
        // The value signal drives the navigation's title; its present value is passed as the
        // starting point for noticing changes.
        qev_reactive::watch_changes(
            [value] { return value.get(); }, value.get_untracked(),
            [nav](const std::string& now) {
                tree::set_native_prop(nav, qev_spec::NavCommand{qev_spec::nav_command::Title{now}});
            },
            qev_reactive::structural_priority);
    }

    if (settings.suggestions) {
        const SearchSuggestions provider = *settings.suggestions;
        // The list can be moved away now, as a bar entry took its copy above. A first result equal
        // to it is not sent again.
        auto last = std::make_shared<std::vector<std::string>>(std::move(initial_list));
        qev_reactive::create_effect(
            [provider, search_text, last, in_bar, target] {
                const std::string text = search_text.get();
                // The provider runs untracked, so signals it reads do not rerun this effect; a
                // change of the search text does.
                std::vector<std::string> list =
                    qev_reactive::untracked([&] { return provider(text); });
                if (list == *last) return;
                *last = list;
                if (in_bar)
                    qev_reactive::untracked([&] {
                        core_toolbar::update_item(
                            target,
                            {kNavSearchId, core_toolbar::updates::SearchList{std::move(list)}});
                    });
            },
            qev_reactive::binding_priority);
    }
}

}  // namespace qev_pieces
