// Answers of modal dialogs as the core's present responses: alert and
// prompt response ids, and file-dialog outcomes delivered once per pending
// request as a modal-response event to the first root.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "lib/compat/dialogs.hpp"
#include "qev_core/present_response.hpp"

namespace qev_gtk {

// An alert's response id: a signed decimal number (an optional leading "+"
// or "-") is the choice; anything else, overflow included, is dismissed.
qev_core::PresentResponse alert_response(std::string_view response_id);

// A prompt answers the entry's text when confirmed ("ok"), else dismissed.
qev_core::PresentResponse prompt_response(std::string_view response_id,
                                          std::string_view entry_text);

// Marks a file-dialog request as awaiting its answer.
void add_pending_request(uint64_t request);
// Forgets the request (the core completed it); answers whether it was
// pending. A dialog still open for it then delivers nothing.
bool drop_pending_request(uint64_t request);

// Delivers the outcome of a pending request as a modal-response event to the
// first root: a chosen file as the one path (made valid UTF-8, each invalid
// sequence replaced by U+FFFD), anything else as dismissed. An outcome for a
// request that is not pending is dropped.
void file_dialog_result(uint64_t request, FileDialogOutcome outcome);

}  // namespace qev_gtk
