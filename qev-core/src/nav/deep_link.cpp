// The launch deep link and its start-up task.
#include "qev_core/nav/deep_link.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "qev/borrow_cell.hpp"
#include "qev/log.hpp"
#include "qev/utf8.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_reactive/effect.hpp"

namespace qev_core::nav {
namespace {

// Finds the link the program was launched with, opens it as a route and keeps the native side told
// of the current route. The environment comes first, then the slot posted under a mutex from
// whichever thread, then the calling thread's own link. open_launch_deep_link consumes the posted
// link once it has been tried.
struct PostedSlot {
    std::mutex mutex;
    std::optional<std::string> link;
};

PostedSlot& posted() {
    // Allocated once and not destroyed, so posting still works while other statics are torn down.
    static PostedSlot& slot = *new PostedSlot();
    return slot;
}

qev::BorrowCell<std::optional<std::string>>& thread_link() {
    thread_local qev::BorrowCell<std::optional<std::string>> link("the launch link");
    return link;
}

std::optional<std::string> environment_link() {
    const char* value = std::getenv("QEV_DEEPLINK");
    // An unset, empty or ill-formed value is passed over and the next source is asked.
    if (value == nullptr || *value == '\0' || !qev::utf8::is_valid(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::optional<std::string> launch_deep_link() {
    if (std::optional<std::string> link = environment_link()) return link;
    {
        PostedSlot& slot = posted();
        std::lock_guard lock(slot.mutex);
        if (slot.link) {
            // A posted empty link means "no link" and ends the search; the thread's link is not
            // consulted.
            if (slot.link->empty()) return std::nullopt;
            return slot.link;
        }
    }
    std::optional<std::string> link = *thread_link().borrow();
    if (link && link->empty()) return std::nullopt;
    return link;
}

bool has_launch_deep_link() {
    return launch_deep_link().has_value();
}

std::optional<std::string> take_posted_deep_link() {
    PostedSlot& slot = posted();
    std::lock_guard lock(slot.mutex);
    return std::exchange(slot.link, std::nullopt);
}

void post_deep_link(std::optional<std::string> link) {
    PostedSlot& slot = posted();
    std::lock_guard lock(slot.mutex);
    slot.link = std::move(link);
}

void set_launch_link(std::optional<std::string> link) {
    *thread_link().borrow_mut() = std::move(link);
}

void open_launch_deep_link() {
    if (std::optional<std::string> link = launch_deep_link()) {
        if (!try_navigate(*link))
            QEV_WARN("qev_core", "launch deep link {} did not match a route", *link);
    }
    // Cleared only after the attempt, since launch_deep_link reads the slot without emptying it.
    take_posted_deep_link();
    std::string route = current_route().value_or(std::string());
    tree::notify_native_str(route);
    // Shared, so that copies of the callback agree on the route last handed over.
    auto handed = std::make_shared<std::string>(std::move(route));
    qev_reactive::on_turn_end([handed] {
        std::string now = current_route().value_or(std::string());
        if (now == *handed) return;
        *handed = now;
        // After the tree is gone (teardown) there is nobody to tell.
        tree::try_with_tree([&](tree::NativeTree& t) { t.notify_str(std::move(now)); });
    });
}

}  // namespace qev_core::nav
