// Inline markdown of labels: emphasis ("*", "_"), strong emphasis ("**",
// "__"), code spans (backtick), strike-through ("~~"), links [text](target)
// and backslash escapes before ASCII punctuation. There are no block
// elements; line breaks, "#" and list markers are plain characters.
//
// Contract: every input yields a result. The plain text holds the input with
// every marker removed and escapes resolved (never longer than the input);
// the runs are sorted by start, do not overlap, cover at least one byte each
// and start and end on character boundaries. Text outside any styled span
// has no run. Unclosed openers are literal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qev_spec/text_run.hpp"

namespace qev_spec::markdown {

// The colour of link text.
inline constexpr Rgba kLinkColour{0.0, 0.478, 1.0, 1.0};

struct ParsedText {
    std::string text;
    std::vector<TextRun> runs;
    friend bool operator==(const ParsedText&, const ParsedText&) = default;
};

// Every run copies `base` as its font, then sets italic, monospace and the
// bold weight where the markers say.
ParsedText parse_inline(std::string_view text, const LabelFont& base = {});

}  // namespace qev_spec::markdown
