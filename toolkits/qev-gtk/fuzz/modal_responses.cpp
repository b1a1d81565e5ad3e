// Answers of modal dialogs: the first line is a response id read as an
// alert's answer and as a prompt's, with the rest as the prompt's entry.
#include "lib/windows/modal_responses.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t newline = std::min(input.find('\n'), input.size());
    const std::string_view id = input.substr(0, newline);
    (void)qev_gtk::alert_response(id);
    (void)qev_gtk::prompt_response(id, input.substr(std::min(newline + 1, input.size())));
    return 0;
}
