// The inline markdown parser. A level scans until its closing delimiter (if
// any); an opener starts a nested level, and an opener whose level never
// closes is a literal character, so scanning resumes right after it. Every
// position is walked a bounded number of times, so the time is linear in the
// input and the plain text is never longer than it.
#include "qev_spec/markdown.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "qev/ascii.hpp"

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

using qev::ascii::trim;

// The byte length of the UTF-8 sequence that starts with `lead`; a stray
// continuation or invalid byte counts as one.
std::size_t sequence_length(unsigned char lead) noexcept {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// The closers a level can wait for. A level's course depends only on where
// it starts and which closer it waits for (code spans are exactly the
// backtick levels), so the outcome of every level is found once, by a first
// pass that remembers it for each position the level walks over, and the
// second pass builds the text and the runs without ever backing up.
enum Closer : std::size_t { kStar, kStarStar, kUnder, kUnderUnder, kTildes, kTick, kBracket };
constexpr std::size_t kCloserCount = 7;
constexpr std::string_view kCloserText[kCloserCount] = {"*", "**", "_", "__", "~~", "`", "]"};

// Markers nested deeper than this are literal text, which bounds both passes'
// recursion.
constexpr int kMaxNesting = 32;

// No outcome found yet; a level that reaches the end of the input unclosed.
constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kUnclosed = kUnknown - 1;

class Parser {
  public:
    Parser(std::string_view input, const LabelFont& base) : input_(input), base_(base) {
        out_.reserve(input.size());
    }

    ParsedText run() && {
        emit(0, input_.size(), 0, std::nullopt, 0);
        return ParsedText{std::move(out_), std::move(runs_)};
    }

  private:
    // The span an opener at `at` would start: its closer and inner attributes.
    struct Opener {
        Closer closer;
        uint32_t attrs;
    };

    std::optional<Opener> opener_at(std::size_t at) const {
        const char c = input_[at];
        const char next = at + 1 < input_.size() ? input_[at + 1] : '\0';
        switch (c) {
            case '*':
                return next == c ? Opener{kStarStar, kBold} : Opener{kStar, kItalic};
            case '_':
                return next == c ? Opener{kUnderUnder, kBold} : Opener{kUnder, kItalic};
            case '~':
                if (next == '~') return Opener{kTildes, kStrike};
                return std::nullopt;
            case '`':
                return Opener{kTick, kCode};
            default:
                return std::nullopt;
        }
    }

    // A backslash before ASCII punctuation.
    bool escape_at(std::size_t at, std::size_t end) const {
        return input_[at] == '\\' && at + 1 < end && is_ascii_punctuation(input_[at + 1]);
    }

    std::size_t char_length(std::size_t at, std::size_t end) const {
        return std::min(sequence_length(static_cast<unsigned char>(input_[at])), end - at);
    }

    // A link at `open`: the first "]" after it, directly followed by "(" with
    // a ")" somewhere after.
    struct LinkShape {
        std::size_t close;
        std::size_t paren;
    };

    std::optional<LinkShape> link_at(std::size_t open) {
        const std::size_t close = next_of(']', next_bracket_, open + 1);
        if (close == std::string_view::npos || close + 1 >= input_.size() ||
            input_[close + 1] != '(') {
            return std::nullopt;
        }
        const std::size_t paren = next_of(')', next_paren_, close + 2);
        if (paren == std::string_view::npos) return std::nullopt;
        return LinkShape{close, paren};
    }

    // The first `c` at or after `from`, from a table made on first use, so
    // that many openers never search the same stretch again.
    std::size_t next_of(char c, std::vector<std::size_t>& table, std::size_t from) {
        if (table.empty()) {
            table.resize(input_.size() + 1, std::string_view::npos);
            for (std::size_t i = input_.size(); i-- > 0;) {
                table[i] = input_[i] == c ? i : table[i + 1];
            }
        }
        return from < table.size() ? table[from] : std::string_view::npos;
    }

    // The end of the link text's level (after its "]") when the link forms:
    // the level must close on the link's own "]".
    std::optional<LinkShape> formed_link(std::size_t open, int depth) {
        if (depth >= kMaxNesting) return std::nullopt;
        auto shape = link_at(open);
        if (!shape || level_end(open + 1, kBracket, depth + 1) != shape->close + 1) {
            return std::nullopt;
        }
        return shape;
    }

    // Where a level waiting for `closer` from `start` ends (just after its
    // closer), or kUnclosed.
    std::size_t level_end(std::size_t start, Closer closer, int depth) {
        auto& known = outcome_[closer];
        if (known.empty()) known.assign(input_.size() + 1, kUnknown);
        const std::string_view text = kCloserText[closer];
        const std::size_t first_walked = walked_.size();
        std::size_t result = kUnclosed;
        std::size_t pos = start;
        while (pos < input_.size()) {
            if (known[pos] != kUnknown) {
                result = known[pos];
                break;
            }
            walked_.push_back(pos);
            if (input_.substr(pos).starts_with(text)) {
                result = pos + text.size();
                break;
            }
            if (escape_at(pos, input_.size())) {
                pos += 2;
                continue;
            }
            if (closer == kTick) {
                pos += char_length(pos, input_.size());
                continue;
            }
            pos = step_over(pos, depth);
        }
        for (std::size_t i = first_walked; i < walked_.size(); ++i) known[walked_[i]] = result;
        walked_.resize(first_walked);
        return result;
    }

    // Outside code: past the span or link that opens at `pos` when it closes,
    // else past one character.
    std::size_t step_over(std::size_t pos, int depth) {
        if (depth < kMaxNesting) {
            if (auto opener = opener_at(pos)) {
                const std::size_t inner = pos + kCloserText[opener->closer].size();
                const std::size_t end = level_end(inner, opener->closer, depth + 1);
                if (end != kUnclosed) return end;
            } else if (input_[pos] == '[') {
                if (auto link = formed_link(pos, depth)) return link->paren + 1;
            }
        }
        return pos + char_length(pos, input_.size());
    }

    // Builds the text and runs of the level whose content is [pos, end).
    void emit(std::size_t pos, std::size_t end, uint32_t attrs,
              const std::optional<std::string>& link, int depth) {
        std::size_t segment = out_.size();
        while (pos < end) {
            if (escape_at(pos, end)) {
                out_.push_back(input_[pos + 1]);
                pos += 2;
                continue;
            }
            if ((attrs & kCode) == 0 && depth < kMaxNesting) {
                if (auto opener = opener_at(pos)) {
                    const std::size_t width = kCloserText[opener->closer].size();
                    const std::size_t close = level_end(pos + width, opener->closer, depth + 1);
                    if (close != kUnclosed && close <= end) {
                        add_run(segment, out_.size(), attrs, link);
                        emit(pos + width, close - width, (attrs & ~kCode) | opener->attrs, link,
                             depth + 1);
                        segment = out_.size();
                        pos = close;
                        continue;
                    }
                } else if (input_[pos] == '[') {
                    if (auto shape = formed_link(pos, depth); shape && shape->paren < end) {
                        // Inside an open link the outer target wins.
                        const std::optional<std::string> target =
                            link ? link
                                 : std::optional<std::string>(trim(input_.substr(
                                       shape->close + 2, shape->paren - shape->close - 2)));
                        add_run(segment, out_.size(), attrs, link);
                        emit(pos + 1, shape->close, attrs & ~kCode, target, depth + 1);
                        segment = out_.size();
                        pos = shape->paren + 1;
                        continue;
                    }
                }
            }
            const std::size_t length = char_length(pos, end);
            out_.append(input_.substr(pos, length));
            pos += length;
        }
        add_run(segment, out_.size(), attrs, link);
    }

    void add_run(std::size_t start, std::size_t end, uint32_t attrs,
                 const std::optional<std::string>& link) {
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
        runs_.push_back(std::move(run));
    }

    std::string_view input_;
    const LabelFont& base_;
    std::string out_;
    std::vector<TextRun> runs_;
    // Per closer, per position: the end of the level walking over it.
    std::vector<std::size_t> outcome_[kCloserCount];
    std::vector<std::size_t> walked_;
    std::vector<std::size_t> next_bracket_;
    std::vector<std::size_t> next_paren_;
};

}  // namespace

ParsedText parse_inline(std::string_view text, const LabelFont& base) {
    return Parser(text, base).run();
}

}  // namespace qev_spec::markdown
