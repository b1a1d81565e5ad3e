// The autodrive command runner, and the piece operations automation invokes.
#include "qev_core/autodrive.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <optional>
#include <vector>

#include "qev/log.hpp"
#include "qev/numbers.hpp"
#include "qev_core/drive.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_spec/piece_kind.hpp"

namespace qev_core {

namespace {

constexpr const char* kTarget = "qev_core";

// An absent field differs from an empty one: "id" has no second field, while "id:" has an empty
// one. The views point into the command, which must outlive them.
struct Fields {
    std::string_view first;
    std::optional<std::string_view> second;
    std::optional<std::string_view> rest;
};

// Only the first two colons split, so the last field may hold colons itself: "name:text:a:b" gives
// "name", "text" and "a:b".
Fields split_fields(std::string_view command) {
    Fields fields;
    const std::size_t a = command.find(':');
    fields.first = command.substr(0, a);
    if (a == std::string_view::npos) return fields;
    const std::string_view after = command.substr(a + 1);
    const std::size_t b = after.find(':');
    fields.second = after.substr(0, b);
    if (b != std::string_view::npos) fields.rest = after.substr(b + 1);
    return fields;
}

// An optional sign, then decimal digits, in range; -1 otherwise.
int64_t parse_index(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // from_chars accepts a minus sign but no plus, so the plus is removed by hand. Without
        // this check "+-5" would then be read as -5.
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return -1;
    }
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end is compared as well: "12x"
    // gives -1, not 12.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return -1;
    return value;
}

// Text that is not a number counts as 0.
double parse_number(std::string_view text) {
    return qev::parse_double(text).value_or(0.0);
}

void write_png(const std::string& path, const std::vector<uint8_t>& png) {
    // Where the developer asked; a failure to write is not reported.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return;
    std::size_t written = 0;
    // A single write may accept only part of the data, so the loop carries on from the count
    // reached so far.
    while (written < png.size()) {
        const ssize_t n = ::write(fd, png.data() + written, png.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void post(NodeId node, tree::NodeEvent event) {
    tree::post_event(node.pack(), std::move(event));
}

// The first field is either the word "shot" or the id of a node, so a node whose id is "shot"
// cannot be reached. A verb that is not known does nothing and logs nothing.
void run_command(std::string_view command) {
    const Fields fields = split_fields(command);
    if (fields.first == "shot") {
        std::string path;
        if (fields.second) path = std::string(*fields.second);
        // A path with a colon in it was split into two fields, so it is joined again here:
        // "shot:a:b.png" writes to "a:b.png".
        if (fields.rest) path += ":" + std::string(*fields.rest);
        const tree::SnapshotResult shot = tree::snapshot_window();
        if (!shot.ok()) {
            QEV_WARN(kTarget, "qev autodrive: snapshot failed: {}", *shot.error);
            return;
        }
        write_png(path, shot.png);
        return;
    }
    const NodeId node = drive::find(fields.first);
    if (node.is_none()) {
        QEV_WARN(kTarget, "qev autodrive: id {} not found", fields.first);
        return;
    }
    if (!fields.second) return;
    const std::string_view verb = *fields.second;
    if (verb == "tap") {
        // A node without a frame has no centre, and the tap is then dropped silently.
        if (const std::optional<Point> centre = drive::centre(node)) drive::tap(node, *centre);
    } else if (verb == "drag") {
        const std::optional<Point> centre = drive::centre(node);
        if (!centre) return;
        // The offset counts only if both numbers parse; otherwise the drag is still sent but ends
        // where it began. With a centre of 50, 20, "id:drag:30:-10" ends at 80, 10.
        double dx = 0, dy = 0;
        if (fields.rest) {
            const std::size_t colon = fields.rest->find(':');
            if (colon != std::string_view::npos) {
                const auto x = qev::parse_double(fields.rest->substr(0, colon));
                const auto y = qev::parse_double(fields.rest->substr(colon + 1));
                if (x && y) {
                    dx = *x;
                    dy = *y;
                }
            }
        }
        drive::drag(node, *centre, Point{centre->x + dx, centre->y + dy}, 1);
    } else if (verb == "press") {
        drive::click(node);
    } else if (!fields.rest) {
        return;  // the remaining verbs need a third field
    } else if (verb == "text") {
        drive::type_text(node, std::string(*fields.rest));
    } else if (verb == "value") {
        post(node, tree::events::ValueChanging{parse_number(*fields.rest)});
    } else if (verb == "toggle") {
        // Only the exact text "true" switches on; anything else, such as "True" or "1", switches
        // off.
        post(node, tree::events::Toggled{*fields.rest == "true"});
    } else if (verb == "select") {
        // An index that does not parse is posted as -1, not dropped.
        post(node, tree::events::Selected{parse_index(*fields.rest)});
    }
}

}  // namespace

// Commands are separated by semicolons and run in order, so a typed text cannot contain one. At
// the last command find returns npos, which min turns into the length; start then passes the
// length and ends the loop. Empty commands are skipped.
void autodrive(std::string_view commands) {
    std::size_t start = 0;
    while (start <= commands.size()) {
        const std::size_t end = std::min(commands.find(';', start), commands.size());
        const std::string_view command = commands.substr(start, end - start);
        if (!command.empty()) run_command(command);
        start = end + 1;
    }
}

}  // namespace qev_core

namespace qev_core::piece_ops {

// False means that the node is no longer live or that its kind has no operation of this name, and
// the completion is not called. Otherwise the operation runs at once and the completion, if set,
// gets its result before this returns true. The operation sees the argument by reference, and it
// stays alive for that call.
bool invoke_on_node(NodeId node, std::string_view name, std::string argument,
                    qev::SharedFn<void(qev::AnyValue result)> completion) {
    if (!tree::is_live(node)) return false;
    const std::optional<PieceOperation> operation = lookup(tree::node_kind(node), name);
    if (!operation) return false;
    qev::AnyValue result = (*operation)(node, qev::AnyRef::to(argument));
    if (completion) completion(std::move(result));
    return true;
}

}  // namespace qev_core::piece_ops
