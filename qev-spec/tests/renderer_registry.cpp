// The generated renderer list and the registry built from it: list order is
// the order the list target names its libraries, and a repeated kind is won
// by the later entry with one warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qev_spec/renderers.hpp"
#include "qev_test/log_capture.hpp"

namespace {

std::vector<std::string> kinds_in(std::span<const qev_spec::RendererFn> list) {
    std::vector<std::string> kinds;
    for (qev_spec::RendererFn fn : list) kinds.emplace_back(fn().kind);
    return kinds;
}

TEST(RendererList, FollowsTheLinkOrderOfTheListTarget) {
    // addon_b is named first; addon_a registers two renderers in order; the
    // absent add-on contributes nothing.
    EXPECT_EQ(kinds_in(qev_spec::RENDERERS), (std::vector<std::string>{"k", "test.first", "k"}));
}

TEST(RendererRegistry, LaterRegistrationOfAKindWinsWithOneWarning) {
    qev_test::LogCapture log;
    const qev_spec::RendererRegistry registry = qev_spec::build_renderer_registry();
    ASSERT_EQ(registry.size(), 2u);
    const qev_spec::Renderer* k = registry.find("k");
    ASSERT_NE(k, nullptr);
    EXPECT_NE(k->measure, nullptr) << "the earlier entry (without measure) must have been replaced";
    EXPECT_NE(registry.find("test.first"), nullptr);
    EXPECT_EQ(registry.find("qev.piece.media"), nullptr);
    EXPECT_EQ(log.messages("qev_spec"),
              (std::vector<std::string>{
                  "duplicate renderer for piece kind \"k\" — later registration wins"}));
}

TEST(RendererRegistry, EmptyListAnswersNone) {
    const qev_spec::RendererRegistry registry =
        qev_spec::build_renderer_registry(std::span<const qev_spec::RendererFn>{});
    EXPECT_TRUE(registry.empty());
    EXPECT_EQ(registry.find(""), nullptr);
}

TEST(RendererRegistry, QuotesKindsEscaped) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c : std::vector<Case>{{"k", "\"k\""},
                                           {"a\"b", "\"a\\\"b\""},
                                           {"a\\b", "\"a\\\\b\""},
                                           {"a\nb\x01", "\"a\\nb\\u{1}\""},
                                           {"qev.piece.média", "\"qev.piece.média\""}}) {
        EXPECT_EQ(qev_spec::quoted_escaped(c.in), c.out) << c.in;
    }
}

}  // namespace
