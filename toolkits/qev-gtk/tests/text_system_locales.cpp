// The desktop's locale list from LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "qev_test/stderr_capture.hpp"
#include "text/system_locales.hpp"

namespace {

TEST(GtkSystemLocales, ListFollowsTheLocaleEnvironment) {
    struct Case {
        const char* language;
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        std::vector<std::string> expected;
    };
    // All four variables contribute, in the order of the fields, and a repeated locale is listed
    // once. Everything from the first dot is cut, which also drops a modifier after it, while one
    // without a codeset stays. C and POSIX are left out, but only in that exact case, so a
    // lower-case c is kept. Empty entries and invalid UTF-8 are skipped.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "en_US.UTF-8", {"en-US"}},
        {"fr_FR:de::en", nullptr, nullptr, "fr_FR.UTF-8", {"fr-FR", "de", "en"}},
        {nullptr, "C.UTF-8", nullptr, "POSIX", {}},
        {nullptr, "c.UTF-8", nullptr, nullptr, {"c"}},
        {nullptr, nullptr, "sr_RS@latin", nullptr, {"sr-RS@latin"}},
        {nullptr, nullptr, nullptr, "sr_RS.UTF-8@latin", {"sr-RS"}},
        {":.UTF-8:", nullptr, nullptr, nullptr, {}},
        {"pt_BR", "de_AT.ISO-8859-1", "nl_NL", "en_GB", {"pt-BR", "de-AT", "nl-NL", "en-GB"}},
        {"de\xff", nullptr, nullptr, "it_IT", {"it-IT"}},
        {nullptr, nullptr, nullptr, nullptr, {}},
    };
    for (const Case& c : cases) {
        // All four variables are handled in each pass, nulls included, so the machine's own locale
        // cannot affect a row.
        qev_test::ScopedEnv language("LANGUAGE", c.language);
        qev_test::ScopedEnv lc_all("LC_ALL", c.lc_all);
        qev_test::ScopedEnv lc_messages("LC_MESSAGES", c.lc_messages);
        qev_test::ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(qev_gtk::text::system_locales(), c.expected)
            << (c.language ? c.language : "-") << " / " << (c.lang ? c.lang : "-");
    }
}

}  // namespace
