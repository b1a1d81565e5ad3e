// The window root handler and its size-class and active-mark rules.
#include "qev_core/hooks/window_root.hpp"

#include <type_traits>
#include <variant>

#include "qev_reactive/posters.hpp"

namespace qev_core::hooks {

tree::NodeHandler window_root_handler(NodeId root, WindowRootServices services) {
    return [root, services](const tree::NodeEvent& event) {
        if (const auto* resized = std::get_if<tree::events::WindowResized>(&event)) {
            if (services.set_size_of_root) {
                services.set_size_of_root(root, resized->width, resized->height);
            }
            if (services.set_size_class) {
                services.set_size_class(root,
                                        ambient::size_class_for(resized->width, resized->height));
            }
        } else if (std::holds_alternative<tree::events::CloseRequested>(event)) {
            // Closing inside the event delivery would tear the window down
            // under the pump; the main loop runs it afterwards.
            qev::SharedFn<void(NodeId)> close = services.close_window;
            qev_reactive::post_to_main([close, root] {
                if (close) close(root);
            });
        } else if (const auto* active = std::get_if<tree::events::WindowActive>(&event)) {
            if (services.set_window_active) services.set_window_active(root, active->active);
        }
    };
}

void apply_window_active(std::span<ActiveMark> entries, NodeId root, bool active) noexcept {
    for (ActiveMark& entry : entries) {
        if (active) {
            entry.active = entry.root == root;
        } else if (entry.root == root) {
            entry.active = false;
        }
    }
}

}  // namespace qev_core::hooks
