// Markup of styled runs: one pass over the runs into a buffer reserved up
// front; runs that do not fit the text are left out.
#include "text/span_markup.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "qev/numbers.hpp"
#include "qev/utf8.hpp"

namespace qev_gtk::text {
namespace {

// Turns a text and its styled runs into one string of Pango markup. For each run that fits, the
// unstyled text since the previous one goes out first, then the run's opening tags, its own text
// and the closing tags in reverse order, which keeps them properly nested; the rest of the text
// follows the last run. Text and link targets pass through the escaper, while the span attributes
// are built here from hex digits, numbers and a fixed word and need none. The weight helpers stand
// apart from that path.
constexpr char kHexDigits[] = "0123456789abcdef";

void append_hex_byte(unsigned value, std::string& out) {
    out.push_back(kHexDigits[(value >> 4) & 0xf]);
    out.push_back(kHexDigits[value & 0xf]);
}

unsigned channel_byte(double c) noexcept {
    // NaN is caught here because converting it to an integer is undefined; 0.5 gives 127.5, which
    // is cut to 127.
    if (std::isnan(c) || c <= 0.0) return 0;
    if (c >= 1.0) return 255;
    return static_cast<unsigned>(c * 255.0);
}

void append_attribute(std::string& out, std::string_view name, std::string_view value) {
    out.push_back(' ');
    out.append(name);
    out.append("=\"");
    out.append(value);
    out.push_back('"');
}

// A run's size in Pango units: the base size (or the run's own, for fonts
// that carry one) times the scale, at least one point.
int32_t run_size_units(const TextRun& run, double base_size_points) {
    const double points = run.font.preset >= TextStyle::Sized ? run.font.size : base_size_points;
    // fmax: a scale that is not a number still gives a usable size of 1 pt.
    const double scaled = std::fmax(points * run.font.scale, 1.0);
    // Pango counts 1024 units to a point, so a base of 10 at scale 1.5 gives 15360. A product too
    // large for the type is held at its limit.
    return qev::saturating_cast<int32_t>(std::round(scaled * 1024.0));
}

bool fits(std::string_view text, const TextRun& run) noexcept {
    // The range checks come first, so the boundary tests only see offsets up to the text's length.
    // An empty run, with start equal to end, can fit.
    return run.start <= run.end && run.end <= text.size() &&
           qev::utf8::is_char_boundary(text, run.start) &&
           qev::utf8::is_char_boundary(text, run.end);
}

}  // namespace

void escape_markup(std::string_view text, std::string& markup) {
    // Going byte by byte is sound for UTF-8: the bytes of a multi-byte character are all 0x80 or
    // above, so none matches a case below.
    for (const char c : text) {
        switch (c) {
            case '&':
                markup.append("&amp;");
                break;
            case '<':
                markup.append("&lt;");
                break;
            case '>':
                markup.append("&gt;");
                break;
            case '"':
                markup.append("&quot;");
                break;
            case '\'':
                markup.append("&#39;");
                break;
            default:
                markup.push_back(c);
        }
    }
}

std::string markup_colour(const Rgba& colour) {
    std::string out = "#";
    append_hex_byte(channel_byte(colour.red), out);
    append_hex_byte(channel_byte(colour.green), out);
    append_hex_byte(channel_byte(colour.blue), out);
    return out;
}

std::string span_markup(std::string_view text, const std::vector<TextRun>& runs,
                        double base_size_points) {
    std::string out;
    out.reserve(text.size() + 24 * runs.size());
    // End of the last run written. A run left out does not move it, so its bytes go out with the
    // next gap or the tail: in "abcdef" with runs 1..3 and 4..9 the tail is "def".
    std::size_t pos = 0;
    for (const TextRun& run : runs) {
        if (!fits(text, run)) continue;
        if (pos < run.start && qev::utf8::is_char_boundary(text, pos))
            escape_markup(text.substr(pos, run.start - pos), out);

        if (run.link) {
            out.append("<a href=\"");
            escape_markup(*run.link, out);
            out.append("\">");
        }
        // A NaN scale is unequal to 1, so it counts as scaled and gets the one-point size.
        const bool scaled = !(run.font.scale == 1.0);
        const bool span = run.foreground || run.background || run.font.monospace || scaled;
        if (span) {
            out.append("<span");
            if (run.foreground) append_attribute(out, "foreground", markup_colour(*run.foreground));
            if (run.background) append_attribute(out, "background", markup_colour(*run.background));
            if (run.font.monospace) append_attribute(out, "font_family", "monospace");
            if (scaled)
                append_attribute(out, "size",
                                 qev::format_integer(run_size_units(run, base_size_points)));
            out.push_back('>');
        }
        // Tested once, so the opening and closing tags agree; 4 and 255 get no bold.
        const bool bold = run.font.weight >= 5 && run.font.weight <= 254;
        if (bold) out.append("<b>");
        if (run.font.italic) out.append("<i>");
        if (run.underline) out.append("<u>");
        if (run.strikethrough) out.append("<s>");

        escape_markup(text.substr(run.start, run.end - run.start), out);

        if (run.strikethrough) out.append("</s>");
        if (run.underline) out.append("</u>");
        if (run.font.italic) out.append("</i>");
        if (bold) out.append("</b>");
        if (span) out.append("</span>");
        if (run.link) out.append("</a>");
        pos = run.end;
    }
    if (pos < text.size() && qev::utf8::is_char_boundary(text, pos))
        escape_markup(text.substr(pos), out);
    return out;
}

uint8_t weight_index(uint16_t weight_number) noexcept {
    // The lower clamp keeps the subtraction from wrapping below zero. Halves round up: 449 gives
    // index 3 and 450 gives 4.
    const unsigned clamped = std::clamp<unsigned>(weight_number, 100, 900);
    return static_cast<uint8_t>((clamped + 50) / 100 - 1);
}

std::string_view weight_name(uint8_t index) noexcept {
    static constexpr std::array<std::string_view, 9> kNames{
        "Ultra Light", "Thin", "Light", "Regular", "Medium", "Semibold", "Bold", "Heavy", "Black"};
    return index < kNames.size() ? kNames[index] : std::string_view{};
}

}  // namespace qev_gtk::text
