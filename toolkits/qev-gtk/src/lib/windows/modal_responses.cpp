// Modal answers turned into present responses, and the set of file-dialog
// requests still awaiting theirs.
#include "lib/windows/modal_responses.hpp"

#include <glib.h>

#include <unordered_set>

#include "lib/base/signals.hpp"
#include "lib/state/backend_state.hpp"
#include "qev_core/layout/node_id.hpp"

namespace qev_gtk {
namespace {

// Per thread; holds no GObjects, so it needs no ordered teardown.
std::unordered_set<uint64_t>& pending_requests() {
    // Being per thread, an id added on one thread is unknown on another, so adding, dropping and
    // delivering must happen on the same one.
    thread_local std::unordered_set<uint64_t> pending;
    return pending;
}

// File names on Unix are plain bytes and may not be UTF-8. GLib returns a newly allocated string,
// which is copied and then freed.
std::string valid_utf8(const std::string& bytes) {
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string out = valid;
    g_free(valid);
    return out;
}

}  // namespace

qev_core::PresentResponse alert_response(std::string_view response_id) {
    const std::optional<int64_t> value = parse_response_id(response_id);
    if (!value) return qev_core::Dismissed{};
    // The number is passed on without a check against the alert's button count, which is not known
    // here.
    return qev_core::ChosenButton{*value};
}

qev_core::PresentResponse prompt_response(std::string_view response_id,
                                          std::string_view entry_text) {
    // An empty entry that is confirmed still answers EnteredText, with an empty string; it is not
    // treated as dismissed.
    if (response_id == "ok") return qev_core::EnteredText{std::string(entry_text)};
    return qev_core::Dismissed{};
}

void add_pending_request(uint64_t request) {
    pending_requests().insert(request);
}

bool drop_pending_request(uint64_t request) {
    return pending_requests().erase(request) != 0;
}

void file_dialog_result(uint64_t request, FileDialogOutcome outcome) {
    // Dropping the id is both the test and the claim: a second outcome for the same request finds
    // nothing and ends here. The id is already gone when the event is handled, so it can be used
    // again from there.
    if (!drop_pending_request(request)) return;
    qev_core::PresentResponse response = qev_core::Dismissed{};
    if (const auto* chosen = std::get_if<file_dialog::ChosenFile>(&outcome))
        response = qev_core::ChosenPaths{{valid_utf8(chosen->path)}};
    emit_node_event(qev_core::NodeId::first_root_target,
                    qev_core::tree::events::ModalResponse{std::move(response), request});
}

}  // namespace qev_gtk
