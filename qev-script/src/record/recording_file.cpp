// The recording file: the flow's YAML text, its label comments and the
// write that replaces the file.
#include "qev_script/recording_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "qev/atomic_file.hpp"
#include "qev_script/recorder.hpp"
#include "qev_yaml/writer.hpp"

namespace qev_script::record {
namespace {

namespace json = qev::json;

constexpr std::string_view kEmptyFlow = "flow: []\n";

// The key of the line that carries a step's label: "id:" for the element
// steps, "route:" for navigation; none for the steps whose labels are not
// written.
std::optional<std::string_view> label_key(const Step& step) {
    if (std::holds_alternative<Step::Tap>(step.operation) ||
        std::holds_alternative<Step::Input>(step.operation) ||
        std::holds_alternative<Step::Activate>(step.operation) ||
        std::holds_alternative<Step::Select>(step.operation)) {
        return "id:";
    }
    if (std::holds_alternative<Step::Navigate>(step.operation)) return "route:";
    return std::nullopt;
}

std::string comment_text(std::string_view label) {
    std::string text = collapse_white_space(label);
    std::erase(text, '"');
    return text;
}

bool write_in_place(const std::filesystem::path& path, std::string_view text) {
    // Opened without blocking, so a pipe nobody reads fails instead of
    // stopping the main thread; the writes then block as usual.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    bool ok = true;
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            ok = false;
            break;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
    ::close(fd);
    return ok;
}

// A regular file, or a new one, is replaced through a temporary (mode 0600);
// a pipe or a device is written in place. No directory is created.
void write_recording(const std::filesystem::path& path, std::string_view text) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        write_in_place(path, text);
        return;
    }
    std::filesystem::path parent = path.parent_path();
    if (parent.empty()) parent = ".";
    if (!std::filesystem::is_directory(parent, error)) return;
    // The recording is written again after every step: one line per run of
    // failures, not one per step.
    static qev::WriteFailureLog failures("qev_script");
    failures.note(qev::write_file_atomically(path, text, qev::AtomicWrite{.mode = 0600}),
                  "could not write the recording");
}

}  // namespace

json::Value step_to_json(const Step& step) {
    const json::Value encoded = step.serialize();
    std::string op;
    json::Object fields;
    for (const json::Member& member : encoded.as_object()->members()) {
        if (member.key == "op") {
            op = *member.value.as_string();
        } else if (!member.value.is_null()) {
            fields.append(member.key, member.value);
        }
    }
    json::Object item;
    if (fields.empty()) {
        item.append(std::move(op), nullptr);
    } else {
        item.append(std::move(op), std::move(fields));
    }
    return item;
}

std::string write_yaml(const std::vector<Step>& steps) {
    json::Array items;
    items.reserve(steps.size());
    for (const Step& step : steps) items.push_back(step_to_json(step));
    json::Object document;
    document.append("flow", std::move(items));
    auto text = qev_yaml::write(json::Value(std::move(document)));
    return text ? std::move(*text) : std::string(kEmptyFlow);
}

std::string render_flow(const std::vector<Step>& steps,
                        const std::vector<std::optional<std::string>>& labels) {
    const std::string yaml = write_yaml(steps);
    std::string out;
    out.reserve(yaml.size());
    // The item whose lines are being read: none before the first "- ".
    std::optional<size_t> item;
    bool labelled = false;
    size_t start = 0;
    while (start < yaml.size()) {
        size_t end = yaml.find('\n', start);
        if (end == std::string::npos) end = yaml.size();
        std::string_view line = std::string_view(yaml).substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        start = end + 1;

        out.append(line);
        if (line.starts_with("- ")) {
            item = item ? *item + 1 : 0;
            labelled = false;
        }
        if (!labelled && item && *item < steps.size() && *item < labels.size() && labels[*item]) {
            const std::optional<std::string_view> key = label_key(steps[*item]);
            const size_t indent = line.find_first_not_of(" \t");
            if (key && indent != std::string_view::npos && line.substr(indent).starts_with(*key)) {
                out += " # \"";
                out += comment_text(*labels[*item]);
                out += '"';
                labelled = true;
            }
        }
        out += '\n';
    }
    return out;
}

void save() {
    const Recorder& r = recorder();
    const std::string text = render_flow(r.steps, r.labels);
    if (r.output_path) write_recording(*r.output_path, text);
}

}  // namespace qev_script::record
