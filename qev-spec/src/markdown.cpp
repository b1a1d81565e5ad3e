// The inline markdown parser: one recursive descent per nesting level. A
// level scans until its closing delimiter (if any); an opener tries a nested
// level and, when that level never closes, is undone and becomes a literal
// character, so scanning resumes right after it.
#include "qev_spec/markdown.hpp"

#include <cstdint>
#include <optional>
#include <utility>

namespace qev_spec::markdown {
namespace {

constexpr uint32_t kBold = 1u << 0;
constexpr uint32_t kItalic = 1u << 8;
constexpr uint32_t kCode = 1u << 16;
constexpr uint32_t kStrike = 1u << 24;
constexpr uint32_t kAnyStyle = kBold | kItalic | kCode | kStrike;

bool is_ascii_punctuation(char c) noexcept {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
           (u >= 0x7B && u <= 0x7E);
}

bool is_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) noexcept {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// The byte length of the UTF-8 sequence that starts with `lead`; a stray
// continuation or invalid byte counts as one.
std::size_t sequence_length(unsigned char lead) noexcept {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

class Parser {
  public:
    Parser(std::string_view input, const LabelFont& base) : input_(input), base_(base) {
        out_.reserve(input.size());
    }

    ParsedText finish() && { return ParsedText{std::move(out_), std::move(runs_)}; }

    // Parses one level; answers whether `closer` was found (and consumed).
    bool parse_runs(uint32_t attrs, const std::optional<std::string>& link,
                    std::optional<std::string_view> closer) {
        std::size_t segment = out_.size();
        bool closed = false;
        while (pos_ < input_.size()) {
            if (closer && input_.substr(pos_).starts_with(*closer)) {
                pos_ += closer->size();
                closed = true;
                break;
            }
            const char c = input_[pos_];
            if ((attrs & kCode) != 0) {
                if (!take_escape()) append_char();
                continue;
            }
            const uint32_t outer = attrs & ~kCode;
            const char next = pos_ + 1 < input_.size() ? input_[pos_ + 1] : '\0';
            switch (c) {
                case '*':
                case '_':
                    if (next == c) {
                        try_span(input_.substr(pos_, 2), outer | kBold, attrs, link, segment);
                    } else {
                        try_span(input_.substr(pos_, 1), outer | kItalic, attrs, link, segment);
                    }
                    break;
                case '~':
                    if (next == '~') {
                        try_span(input_.substr(pos_, 2), outer | kStrike, attrs, link, segment);
                    } else {
                        append_char();
                    }
                    break;
                case '`':
                    try_span(input_.substr(pos_, 1), outer | kCode, attrs, link, segment);
                    break;
                case '\\':
                    if (!take_escape()) append_char();
                    break;
                case '[':
                    try_link(attrs, link, segment);
                    break;
                default:
                    append_char();
                    break;
            }
        }
        add_run(segment, out_.size(), attrs, link, Placement::Append);
        return closed;
    }

  private:
    enum class Placement { Append, Insert };

    // A backslash before ASCII punctuation yields that character.
    bool take_escape() {
        if (input_[pos_] != '\\' || pos_ + 1 >= input_.size() ||
            !is_ascii_punctuation(input_[pos_ + 1])) {
            return false;
        }
        out_.push_back(input_[pos_ + 1]);
        pos_ += 2;
        return true;
    }

    void append_char() {
        std::size_t length = sequence_length(static_cast<unsigned char>(input_[pos_]));
        if (pos_ + length > input_.size()) length = input_.size() - pos_;
        out_.append(input_.substr(pos_, length));
        pos_ += length;
    }

    void try_span(std::string_view delimiter, uint32_t inner, uint32_t attrs,
                  const std::optional<std::string>& link, std::size_t& segment) {
        const std::size_t text_mark = out_.size();
        const std::size_t run_mark = runs_.size();
        const std::size_t read_mark = pos_;
        const std::string closer(delimiter);
        pos_ += delimiter.size();
        if (parse_runs(inner, link, std::string_view(closer))) {
            add_run(segment, text_mark, attrs, link, Placement::Insert);
            segment = out_.size();
            return;
        }
        runs_.resize(run_mark);
        out_.resize(text_mark);
        pos_ = read_mark;
        append_char();
    }

    void try_link(uint32_t attrs, const std::optional<std::string>& link, std::size_t& segment) {
        const std::size_t open = pos_;
        const std::size_t close = input_.find(']', open + 1);
        std::size_t paren = std::string_view::npos;
        if (close != std::string_view::npos && close + 1 < input_.size() &&
            input_[close + 1] == '(') {
            paren = input_.find(')', close + 2);
        }
        if (paren == std::string_view::npos) {
            append_char();
            return;
        }
        // Inside an open link the outer target wins.
        const std::optional<std::string> target =
            link ? link
                 : std::optional<std::string>(trim(input_.substr(close + 2, paren - close - 2)));
        const std::size_t text_mark = out_.size();
        const std::size_t run_mark = runs_.size();
        pos_ = open + 1;
        if (!parse_runs(attrs & ~kCode, target, std::string_view("]"))) {
            runs_.resize(run_mark);
            out_.resize(text_mark);
            pos_ = open;
            append_char();
            return;
        }
        pos_ = paren + 1;
        add_run(segment, text_mark, attrs, link, Placement::Insert);
        segment = out_.size();
    }

    void add_run(std::size_t start, std::size_t end, uint32_t attrs,
                 const std::optional<std::string>& link, Placement placement) {
        if (start >= end) return;
        if ((attrs & kAnyStyle) == 0 && !link) return;
        TextRun run;
        run.font = base_;
        run.font.scale = 1.0;
        if ((attrs & kItalic) != 0) run.font.italic = true;
        if ((attrs & kCode) != 0) run.font.monospace = true;
        run.font.weight = (attrs & kBold) != 0 ? kBoldWeight : kDefaultWeight;
        run.start = start;
        run.end = end;
        run.strikethrough = (attrs & kStrike) != 0;
        if (link) {
            run.link = *link;
            run.foreground = kLinkColour;
            run.underline = true;
        }
        if (placement == Placement::Append) {
            runs_.push_back(std::move(run));
            return;
        }
        auto at = runs_.begin();
        while (at != runs_.end() && at->start < end) ++at;
        runs_.insert(at, std::move(run));
    }

    std::string_view input_;
    const LabelFont& base_;
    std::size_t pos_ = 0;
    std::string out_;
    std::vector<TextRun> runs_;
};

}  // namespace

ParsedText parse_inline(std::string_view text, const LabelFont& base) {
    Parser parser(text, base);
    parser.parse_runs(0, std::nullopt, std::nullopt);
    return std::move(parser).finish();
}

}  // namespace qev_spec::markdown
