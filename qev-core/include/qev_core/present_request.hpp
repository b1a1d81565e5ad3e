// What the core asks a toolkit to present modally: an alert with buttons, a
// text prompt, or a file chooser for opening or saving. The answer comes
// back as a `PresentResponse` (present_response.hpp) under the request id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qev_core {

// A file chooser's filter: its shown name and the extensions it admits,
// without the dot ("png", not ".png").
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// Any value other than Cancel and Destructive presents as Default.
enum class AlertButtonRole : uint8_t { Default = 0, Cancel = 1, Destructive = 2 };

struct AlertButton {
    std::string label;
    AlertButtonRole role = AlertButtonRole::Default;
    friend bool operator==(const AlertButton&, const AlertButton&) = default;
};

// Answered with the chosen button's index, or dismissed.
struct AlertRequest {
    std::string heading;
    std::optional<std::string> body;
    std::vector<AlertButton> buttons;
    friend bool operator==(const AlertRequest&, const AlertRequest&) = default;
};

// Answered with the entered text when confirmed, else dismissed.
struct PromptRequest {
    std::string heading;
    std::optional<std::string> body;
    std::string placeholder;
    std::string initial_text;
    std::string confirm_label;
    std::string cancel_label;
    friend bool operator==(const PromptRequest&, const PromptRequest&) = default;
};

// Answered with the one chosen path, or dismissed.
struct OpenFileRequest {
    std::string title;
    std::vector<FileFilter> filters;
    friend bool operator==(const OpenFileRequest&, const OpenFileRequest&) = default;
};

struct SaveFileRequest {
    std::string title;
    std::string initial_name;
    std::vector<FileFilter> filters;
    friend bool operator==(const SaveFileRequest&, const SaveFileRequest&) = default;
};

using PresentRequest = std::variant<AlertRequest, PromptRequest, OpenFileRequest, SaveFileRequest>;

}  // namespace qev_core
