// A 48 KB resource of real strings parses to the entries the reference
// parser gives: one Junk (a message without "="), the rest well-formed.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "qev_ftl/parser.hpp"

namespace {

TEST(RealWorldResource, OnlyTheMessageWithoutEqualsSignIsJunk) {
    std::ifstream in(std::string(QEV_FTL_TEST_DATA) + "/gecko_strings.ftl", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto resource = qev_ftl::parse_resource(bytes.str());

    size_t messages = 0, terms = 0, comments = 0, attached = 0;
    std::vector<std::string> junk;
    for (const auto& entry : resource.body) {
        if (auto* m = std::get_if<qev_ftl::Message>(&entry)) {
            ++messages;
            attached += m->comment.has_value();
        } else if (auto* t = std::get_if<qev_ftl::Term>(&entry)) {
            ++terms;
            attached += t->comment.has_value();
        } else if (std::holds_alternative<qev_ftl::Comment>(entry)) {
            ++comments;
        } else {
            junk.push_back(std::get<qev_ftl::Junk>(entry).content);
        }
    }
    ASSERT_EQ(junk.size(), 1u);
    EXPECT_EQ(junk[0], "default-content-process-count\n    .label = { $num } (default)\n");
    EXPECT_EQ(resource.junk_count(), 1u);
    // Every line that opens with `identifier =` or `-identifier =` is an entry.
    EXPECT_EQ(messages, 486u);
    EXPECT_EQ(terms, 6u);
    EXPECT_EQ(comments, 48u);  // standalone comment blocks
    EXPECT_EQ(attached, 36u);  // "#" blocks right above an entry
}

}  // namespace
