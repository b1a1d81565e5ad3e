// The first root's request handler: commands, window resizes and route
// requests that arrive at the main window's root.
#include <variant>

#include "qev_core/ambient/window_env.hpp"
#include "qev_core/hooks/commands.hpp"
#include "qev_core/hooks/window_root.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"

namespace qev_core::tree {

void register_root_handler(qev::SharedFn<void(const std::string& route)> navigate) {
    const NodeHandler requests = hooks_core::root_request_handler(std::move(navigate));
    with_tree([&](NativeTree& t) {
        const NodeId root = t.first_root();
        // This handler is the main window's only size-class writer; only its
        // resizes go to the window-root handler.
        hooks::WindowRootServices services;
        services.set_size_of_root = [](NodeId, double width, double height) {
            set_root_size(width, height);
        };
        services.set_size_class = ambient::size_class_service();
        const NodeHandler resizes = hooks::window_root_handler(root, std::move(services));
        t.add_handler(root, [resizes, requests](const NodeEvent& event) {
            if (std::holds_alternative<events::WindowResized>(event)) {
                resizes(event);
            } else if (std::holds_alternative<events::HistoryCommand>(event) ||
                       std::holds_alternative<events::EditCommand>(event) ||
                       std::holds_alternative<events::OpenRoute>(event)) {
                requests(event);
            }
        });
    });
}

}  // namespace qev_core::tree
