// The font root, its font files, and the naming-table reader.
#include "qev_spec/font_files.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "qev/ascii.hpp"
#include "qev/utf8.hpp"
#include "qev_spec/assets.hpp"

namespace qev_spec::assets {

namespace {

namespace fs = std::filesystem;

// Finds the folder that holds the fonts, lists the font files in it, and reads family and
// PostScript names out of a font's raw bytes. The listing depends on the folder search, while the
// name reader works on bytes the caller supplies. That reader walks from the font header to the
// table directory, then to the naming table, and checks each range before reading it. Among
// several records for one name it keeps the best ranked, decoded to UTF-8 and trimmed.
bool folder_exists(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// Every position and length below is a 64-bit number, so that no sum of
// offsets read from the file can wrap before it is compared with the size.
class Bytes {
  public:
    explicit Bytes(std::span<const uint8_t> data) : data_(data) {}
    uint64_t size() const noexcept { return data_.size(); }
    bool holds(uint64_t at, uint64_t length) const noexcept {
        // Subtracting after the first test avoids a wrap: with size 10, at 8 and length 4, the
        // room left is 2, so the range is refused. An empty range at the very end is accepted.
        return at <= size() && length <= size() - at;
    }
    // Callers check `holds` first.
    uint64_t u16(uint64_t at) const noexcept { return uint64_t{data_[at]} << 8 | data_[at + 1]; }
    // Big-endian, so the bytes 00 01 00 00 read as 65536.
    uint64_t u32(uint64_t at) const noexcept { return u16(at) << 16 | u16(at + 2); }
    bool tag(uint64_t at, std::string_view text) const noexcept {
        if (!holds(at, text.size())) return false;
        return std::equal(text.begin(), text.end(), data_.begin() + static_cast<std::ptrdiff_t>(at),
                          [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
    }
    std::span<const uint8_t> slice(uint64_t at, uint64_t length) const noexcept {
        return data_.subspan(at, length);
    }

  private:
    std::span<const uint8_t> data_;
};

constexpr uint64_t kFamily = 1, kPostscript = 6, kTypographicFamily = 16;

// 3 Windows US English, 2 other Windows, 1 Unicode, 0 Macintosh Roman.
int quality(uint64_t platform, uint64_t language) {
    // The language only separates records of platform 3; for the others the platform alone
    // decides.
    if (platform == 3) return language == 0x0409 ? 3 : 2;
    if (platform == 0) return 1;
    return 0;
}

std::string utf16_be(std::span<const uint8_t> bytes) {
    std::string out;
    // An odd last byte is ignored.
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        char32_t unit = static_cast<char32_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        // A high surrogate followed by a low one forms a single code point: D83D DE00 gives
        // 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of the index then skips the low half.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            const char32_t low = static_cast<char32_t>(bytes[2 * i + 2] << 8 | bytes[2 * i + 3]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                qev::utf8::append_code_point(out,
                                             0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A surrogate without its partner has no valid UTF-8 form, so it becomes U+FFFD.
        if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
        qev::utf8::append_code_point(out, unit);
    }
    return out;
}

std::string latin1(std::span<const uint8_t> bytes) {
    std::string out;
    for (uint8_t byte : bytes) qev::utf8::append_code_point(out, byte);
    return out;
}

std::string trimmed(std::string_view text) {
    return std::string(qev::ascii::trim(text));
}

struct Kept {
    std::string text;
    // Below every real rank, so -1 marks an empty slot and even a record of rank 0 fills it.
    int quality = -1;
};

}  // namespace

std::optional<fs::path> font_root() {
    const char* value = std::getenv("QEV_FONT_ROOT");
    // A value that names no existing folder is ignored, and the search goes on beside the
    // executable.
    if (value != nullptr && qev::utf8::is_valid(value) && folder_exists(value))
        return fs::path(value);
    if (std::optional<fs::path> dir = executable_dir()) {
        for (const char* relative : {"../Resources/fonts", "Resources/fonts", "fonts"}) {
            fs::path candidate = *dir / relative;
            if (folder_exists(candidate)) return candidate;
        }
    }
    return std::nullopt;
}

std::vector<fs::path> bundled_font_files() {
    std::vector<fs::path> files;
    const std::optional<fs::path> root = font_root();
    if (!root) return files;
    std::error_code error;
    fs::directory_iterator entries(*root, error);
    if (error) return files;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        const fs::path& path = it->path();
        std::string extension = path.extension().string();
        // Only ASCII letters are lowered, independent of the locale, so "A.TTF" is listed too.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
        if (extension != ".ttf" && extension != ".otf" && extension != ".ttc") continue;
        std::error_code kind_error;
        if (!fs::is_regular_file(path, kind_error)) continue;
        files.push_back(path);
    }
    // Directory order is unspecified; sorting gives the same list on each run for the same files.
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<FontNames> read_font_names(std::span<const uint8_t> data) {
    const Bytes bytes(data);
    if (bytes.size() < 4) return std::nullopt;
    uint64_t font = 0;
    if (bytes.tag(0, "ttcf")) {
        if (bytes.size() < 16) return std::nullopt;
        // In a collection, the offset of the first font stands at byte 12, hence the 16 bytes
        // needed. Only that font is read.
        font = bytes.u32(12);
    }
    if (!bytes.holds(font, 6)) return std::nullopt;
    // The explicit length keeps the zero bytes in the tag; without it the text would end at the
    // first one.
    if (!bytes.tag(font, std::string_view("\0\1\0\0", 4)) && !bytes.tag(font, "OTTO") &&
        !bytes.tag(font, "true"))
        return std::nullopt;
    const uint64_t table_count = bytes.u16(font + 4);

    std::optional<uint64_t> table, table_length;
    for (uint64_t i = 0; i < table_count; ++i) {
        // The directory follows a 12-byte header with 16 bytes per entry, so entry 2 of a font at
        // 0 starts at 44.
        const uint64_t record = font + 12 + 16 * i;
        if (!bytes.holds(record, 16)) break;
        if (!bytes.tag(record, "name")) continue;
        // Table offsets count from the start of the data, also within a collection, so the font's
        // own offset is not added.
        table = bytes.u32(record + 8);
        table_length = bytes.u32(record + 12);
        break;
    }
    // The six bytes are the naming table's header, which the two reads below rely on.
    if (!table || !bytes.holds(*table, *table_length) || *table_length < 6) return std::nullopt;
    const Bytes names(bytes.slice(*table, *table_length));

    const uint64_t count = names.u16(2);
    const uint64_t storage = names.u16(4);
    if (count == 0) return std::nullopt;
    std::array<Kept, 3> kept;  // family, PostScript name, typographic family
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t record = 6 + 12 * i;
        if (!names.holds(record, 12)) break;
        const uint64_t platform = names.u16(record), encoding = names.u16(record + 2);
        const uint64_t language = names.u16(record + 4), id = names.u16(record + 6);
        const uint64_t length = names.u16(record + 8), offset = names.u16(record + 10);
        Kept* slot = id == kFamily              ? &kept[0]
                     : id == kPostscript        ? &kept[1]
                     : id == kTypographicFamily ? &kept[2]
                                                : nullptr;
        // Text positions are relative to the naming table. A record whose text runs past the table
        // is skipped, and the others still count.
        if (slot == nullptr || !names.holds(storage + offset, length)) continue;
        const auto raw = names.slice(storage + offset, length);
        std::string text;
        if (platform == 0 || platform == 3) {
            text = utf16_be(raw);
        } else if (platform == 1 && encoding == 0) {
            text = latin1(raw);
        } else {
            continue;
        }
        const int q = quality(platform, language);
        // Only a strictly better rank replaces a kept name, so among equals the first stays: ranks
        // 0, 3, 3 leave the second record.
        if (slot->quality < 0 || q > slot->quality) *slot = Kept{trimmed(std::move(text)), q};
    }
    FontNames result;
    // The typographic family is preferred over the plain one. Without either there is no result,
    // whereas a missing PostScript name is tolerated.
    if (kept[2].quality >= 0) {
        result.family = kept[2].text;
    } else if (kept[0].quality >= 0) {
        result.family = kept[0].text;
    } else {
        return std::nullopt;
    }
    if (kept[1].quality >= 0) result.postscript_name = kept[1].text;
    return result;
}

}  // namespace qev_spec::assets
