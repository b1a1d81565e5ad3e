// The first root's request handler: commands, window resizes and route
// requests that arrive at the main window's root.
#include <variant>

#include "qev_core/ambient/size_class.hpp"
#include "qev_core/ambient/window_env.hpp"
#include "qev_core/hooks_core/commands.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"

namespace qev_core::tree {

void register_root_handler(qev::SharedFn<void(const std::string& route)> navigate) {
    const NodeHandler requests = hooks_core::root_request_handler(std::move(navigate));
    with_tree([&](NativeTree& t) {
        const NodeId root = t.first_root();
        t.add_handler(root, [root, requests](const NodeEvent& event) {
            if (const auto* resized = std::get_if<events::WindowResized>(&event)) {
                // This handler is the main window's only size-class writer.
                set_root_size(resized->width, resized->height);
                ambient::set_size_class(root, ambient::height_code_for(resized->height),
                                        ambient::width_code_for(resized->width));
            } else if (std::holds_alternative<events::HistoryCommand>(event) ||
                       std::holds_alternative<events::EditCommand>(event) ||
                       std::holds_alternative<events::OpenRoute>(event)) {
                requests(event);
            }
        });
    });
}

}  // namespace qev_core::tree
