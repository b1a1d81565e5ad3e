// Every conformance fixture parses to the tree of its reference JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ast_json.hpp"
#include "qev_ftl/parser.hpp"

namespace {

namespace fs = std::filesystem;

// Parses each .ftl fixture and compares its tree, as JSON, with the .json file of the same stem.
// Files are read in binary mode because line ends are part of what the fixtures test. A separate
// test checks that those bytes are still there.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

const fs::path data_dir = QEV_FTL_TEST_DATA;

TEST(SyntaxConformance, EveryFixtureMatchesItsReferenceTree) {
    size_t checked = 0;
    for (const auto& file : fs::directory_iterator(data_dir / "fixtures")) {
        if (file.path().extension() != ".ftl") continue;
        SCOPED_TRACE(file.path().filename().string());
        // replace_extension changes the path in place, so it works on a copy and the entry's own
        // path still names the .ftl file.
        auto expected =
            qev::json::read(read_bytes(fs::path(file.path()).replace_extension(".json")));
        ASSERT_TRUE(expected) << expected.error().message;
        auto actual = qev_ftl_test::to_json(qev_ftl::parse_resource(read_bytes(file.path())));
        EXPECT_EQ(actual, *expected) << "got:\n"
                                     << qev::json::write(actual, qev::json::Layout::indented);
        ++checked;
    }
    // Without this count, an empty or partly filled directory would pass with little or nothing
    // compared.
    EXPECT_EQ(checked, 39u);  // all fixture pairs were found
}

TEST(SyntaxConformance, LineEndFixturesKeptTheirBytes) {
    // If version control rewrote line ends these would silently become LF cases.
    auto crlf = read_bytes(data_dir / "fixtures" / "crlf.ftl");
    EXPECT_NE(crlf.find("\r\n"), std::string::npos);
    auto cr = read_bytes(data_dir / "fixtures" / "cr_multikey.ftl");
    EXPECT_NE(cr.find('\r'), std::string::npos);
    EXPECT_EQ(cr.find('\n'), std::string::npos);
}

}  // namespace
