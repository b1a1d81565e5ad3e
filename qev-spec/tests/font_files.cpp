// The application's font files and the family names their naming tables
// declare; malformed or truncated data gives none and is never read past.
#include "qev_spec/font_files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qev_test/stderr_capture.hpp"

namespace {

namespace fs = std::filesystem;
using qev_spec::assets::FontNames;
using qev_spec::assets::read_font_names;

// Builds small fonts in memory, byte by byte, and checks which family and PostScript names are
// read from them. font() writes a header, one table entry and a naming table with its texts; the
// tests then vary the records, cut the result short or overwrite single fields. The positions they
// patch, such as 12 + 8, follow from that layout, so both must change together. The last test uses
// real files in a temporary folder instead.
struct NameRecord {
    uint16_t platform, encoding, language, id;
    std::vector<uint8_t> text;
};

// Big-endian UTF-16, made by putting a zero byte before each character. This is right for ASCII
// input only.
std::vector<uint8_t> utf16(const std::string& ascii) {
    std::vector<uint8_t> out;
    for (char c : ascii) {
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(c));
    }
    return out;
}
std::vector<uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// Appends the low 16 bits, high byte first, as font files store numbers: 0x0409 becomes 04 09.
// Higher bits are dropped.
void put16(std::vector<uint8_t>& out, uint64_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void put32(std::vector<uint8_t>& out, uint64_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

// A font with one table, "name", holding the records.
std::vector<uint8_t> font(const std::vector<NameRecord>& records,
                          const char* version = "\0\1\0\0") {
    std::vector<uint8_t> name;
    put16(name, 0);
    put16(name, records.size());
    // Where the texts begin, counted from the start of the naming table: 6 header bytes and 12 per
    // record, so 30 for two records.
    put16(name, 6 + 12 * records.size());
    std::vector<uint8_t> storage;
    for (const NameRecord& r : records) {
        put16(name, r.platform);
        put16(name, r.encoding);
        put16(name, r.language);
        put16(name, r.id);
        put16(name, r.text.size());
        // Relative to the start of the texts, and so taken before this record's text is appended.
        // After a first text of 24 bytes the second record gets 24.
        put16(name, storage.size());
        storage.insert(storage.end(), r.text.begin(), r.text.end());
    }
    name.insert(name.end(), storage.begin(), storage.end());

    // Copies exactly four bytes by pointer, because the default version starts with a zero byte
    // and would be empty if read as a C string.
    std::vector<uint8_t> out(version, version + 4);
    put16(out, 1);  // one table
    put16(out, 16);
    put16(out, 0);
    put16(out, 0);
    out.insert(out.end(), {'n', 'a', 'm', 'e'});
    put32(out, 0);
    // The naming table follows the 12-byte header and the single 16-byte entry, so it starts at
    // 28.
    put32(out, 12 + 16);
    put32(out, name.size());
    out.insert(out.end(), name.begin(), name.end());
    return out;
}

// Platform 3 is Windows, 1 Macintosh and 0 Unicode; name 1 is the family, 16 the typographic
// family and 6 the PostScript name. The family texts all differ, so the result shows which record
// was chosen.
const NameRecord kMacFamily{1, 0, 0, 1, bytes_of("Mac Face")};
const NameRecord kWindowsUsFamily{3, 1, 0x0409, 1, utf16("Windows Face")};
const NameRecord kWindowsFrFamily{3, 1, 0x040C, 1, utf16("French Face")};
const NameRecord kUnicodeFamily{0, 3, 0, 1, utf16("Unicode Face")};
const NameRecord kTypographic{3, 1, 0x0409, 16, utf16("  Typo Face ")};
const NameRecord kPostscript{3, 1, 0x0409, 6, utf16("Face-Regular")};

TEST(FontNames, TheBestRecordOfEachKindWins) {
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        std::optional<FontNames> names;
    };
    std::vector<uint8_t> collection(12, 0);
    std::copy_n("ttcf", 4, collection.begin());
    // The inner font's offset: 12 header bytes and these 4 put it at 16.
    put32(collection, 16);
    const std::vector<uint8_t> inner = font({kMacFamily});
    // The inner font's table offset is relative to the whole file.
    std::vector<uint8_t> shifted = inner;
    // Byte 23 is the low byte of the table offset: the entry starts at 12, its tag and checksum
    // take 8, and the number is big-endian. The offset grows from 28 to 44, as the inner font now
    // starts 16 bytes in.
    shifted[12 + 8 + 3] = static_cast<uint8_t>(28 + 16);
    collection.insert(collection.end(), shifted.begin(), shifted.end());

    const std::vector<Case> cases{
        {"mac then windows", font({kMacFamily, kWindowsUsFamily}), FontNames{"Windows Face", {}}},
        {"windows then mac", font({kWindowsUsFamily, kMacFamily}), FontNames{"Windows Face", {}}},
        {"other language beats unicode", font({kUnicodeFamily, kWindowsFrFamily}),
         FontNames{"French Face", {}}},
        {"typographic family, trimmed", font({kWindowsUsFamily, kTypographic, kPostscript}, "OTTO"),
         FontNames{"Typo Face", "Face-Regular"}},
        {"mac other encoding skipped", font({NameRecord{1, 1, 0, 1, bytes_of("X")}}), std::nullopt},
        {"no family", font({kPostscript}), std::nullopt},
        {"no records", font({}), std::nullopt},
        {"bad version", font({kMacFamily}, "wOFF"), std::nullopt},
        {"collection", collection, FontNames{"Mac Face", {}}},
        {"too short", {0, 1, 0}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(read_font_names(c.data), c.names) << c.what;
}

TEST(FontNames, TruncatedOrLyingOffsetsGiveNoneAndStayInside) {
    const std::vector<uint8_t> whole = font({kWindowsUsFamily, kPostscript});
    // No prefix holds the naming table it names; none reads past its end.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        // A separate vector of exactly this length, not a view of the whole, so that a read past
        // the end leaves the allocation and a memory checker can notice it.
        const std::vector<uint8_t> prefix(whole.begin(), whole.begin() + length);
        EXPECT_EQ(read_font_names(prefix), std::nullopt) << length;
    }

    struct Lie {
        const char* what;
        std::size_t at;
        std::vector<uint8_t> value;
    };
    // The first two would wrap in 32-bit sums. Offset 0xFFFFFFF0 plus the table's 78 bytes gives
    // 62, which looks inside the 106 bytes of data; 28 plus length 0xFFFFFFFF gives 27.
    const std::vector<Lie> lies{
        {"table offset near 2^32", 12 + 8, {0xFF, 0xFF, 0xFF, 0xF0}},
        {"table length near 2^32", 12 + 12, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"table count above the data", 4, {0xFF, 0xFF}},
    };
    for (const Lie& lie : lies) {
        std::vector<uint8_t> data = whole;
        std::copy(lie.value.begin(), lie.value.end(), data.begin() + lie.at);
        const auto names = read_font_names(data);
        if (lie.at == 4) {
            EXPECT_TRUE(names) << lie.what;  // the records that fit still count
        } else {
            EXPECT_EQ(names, std::nullopt) << lie.what;
        }
    }
    // Sixteen bytes in all, whose last four send the reader to a font far beyond them.
    std::vector<uint8_t> collection{'t', 't', 'c', 'f', 0,    0,    0,    0,
                                    0,   0,   0,   0,   0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(read_font_names(collection), std::nullopt);
}

TEST(FontFiles, OnlyFontFilesDirectlyInTheRootSorted) {
    const fs::path root =
        fs::temp_directory_path() / ("qev-font-root-" + std::to_string(::getpid()));
    fs::remove_all(root);
    // A folder with a font's extension, which must not be listed.
    fs::create_directories(root / "d.ttf");
    // "A.TTF" shows that the case of the extension does not matter; the last two have extensions
    // that are not taken.
    for (const char* name : {"b.otf", "A.TTF", "c.woff", "notes.txt"})
        std::ofstream(root / name) << "x";
    {
        qev_test::ScopedEnv env("QEV_FONT_ROOT", root.c_str());
        EXPECT_EQ(qev_spec::assets::font_root(), root);
        EXPECT_EQ(qev_spec::assets::bundled_font_files(),
                  (std::vector<fs::path>{root / "A.TTF", root / "b.otf"}));
    }
    {
        // A file is no root; nothing lies beside the test executable.
        qev_test::ScopedEnv env("QEV_FONT_ROOT", (root / "b.otf").c_str());
        EXPECT_EQ(qev_spec::assets::bundled_font_files(), std::vector<fs::path>{});
    }
    fs::remove_all(root);
}

}  // namespace
