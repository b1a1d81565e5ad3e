// The row menus of navigation menus: their conversion for the toolkit and
// the lifetime of the actions their items registered.
#include "qev_pieces/nav_menu.hpp"

#include <unordered_map>
#include <utility>

#include "qev_core/menu/actions.hpp"

namespace qev_pieces::detail {
namespace {

namespace menu = qev_core::menu;

// The row-menu actions each mounted menu node holds, per thread.
qev::BorrowCell<std::unordered_map<NodeId, std::vector<uint64_t>>>& row_actions() {
    static thread_local qev::BorrowCell<std::unordered_map<NodeId, std::vector<uint64_t>>> table{
        "the navigation menus' row actions"};
    return table;
}

void remove_actions(const std::vector<uint64_t>& actions) {
    for (uint64_t id : actions)
        if (!menu::is_kept_action(id)) menu::remove_action(id);
}

}  // namespace

// Appends the ids of the converted rows' actions to `actions`, which is not cleared first, and
// returns an empty value when no row has an entry. Two menus without items give an empty value;
// one filled and one empty menu give both rows, so a row's index still matches its menu's.
qev::AnyValue row_menu_entries(const std::vector<std::vector<MenuItem>>& menus,
                               std::vector<uint64_t>& actions) {
    bool any = false;
    std::vector<std::vector<menu::MenuEntry>> entries;
    entries.reserve(menus.size());
    for (const std::vector<MenuItem>& items : menus) {
        std::vector<menu::MenuEntry>& row = entries.emplace_back();
        for (const MenuItem& item : items) row.push_back(menu_item_to_entry(item));
        for (uint64_t id : menu::action_ids(row)) actions.push_back(id);
        any = any || !row.empty();
    }
    return any ? qev::AnyValue::of(std::move(entries)) : qev::AnyValue();
}

void replace_row_menu_actions(NodeId menu, std::vector<uint64_t> actions) {
    std::vector<uint64_t> previous;
    {
        // The borrow ends with this block, before `remove_actions` runs, so removing an action
        // cannot find the table still borrowed. The exchange creates the entry when `menu` is new,
        // and `previous` is then empty.
        auto table = row_actions().borrow_mut();
        previous = std::exchange((*table)[menu], std::move(actions));
    }
    remove_actions(previous);
}

void forget_row_menu_actions(NodeId menu) {
    std::vector<uint64_t> previous;
    {
        auto table = row_actions().borrow_mut();
        // For a node without an entry `extract` yields nothing, `previous` stays empty and no
        // action is removed.
        if (auto node = table->extract(menu)) previous = std::move(node.mapped());
    }
    remove_actions(previous);
}

}  // namespace qev_pieces::detail
