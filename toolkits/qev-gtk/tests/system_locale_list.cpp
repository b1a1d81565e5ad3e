// The system locale list from the POSIX locale environment.
#include <gtest/gtest.h>

#include "qev_gtk/system_locales.hpp"
#include "qev_test/stderr_capture.hpp"

namespace {

TEST(GtkLocales, ListFromTheEnvironment) {
    // The four variables in the order they are consulted; null where a case leaves one out.
    struct Case {
        const char* language;
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        std::vector<std::string> expected;
    };
    // All four variables add to the list, even when LC_ALL is set. "fr_FR:de::en" with LANG
    // "fr_FR.UTF-8" gives fr-FR, de, en: the empty part is skipped, the codeset cut and the repeat
    // dropped. "C" and "POSIX" give nothing, yet "c" stays.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "en_US.UTF-8", {"en-US"}},
        {"fr_FR:de::en", nullptr, nullptr, "fr_FR.UTF-8", {"fr-FR", "de", "en"}},
        {nullptr, "C.UTF-8", nullptr, "POSIX", {}},
        {nullptr, "c.UTF-8", nullptr, nullptr, {"c"}},
        {nullptr, nullptr, "sr_RS@latin", nullptr, {"sr-RS@latin"}},
        {nullptr, nullptr, nullptr, ".UTF-8", {}},
        {nullptr, nullptr, nullptr, nullptr, {}},
        {"de_AT", "de_AT", "ja_JP.eucJP", "en", {"de-AT", "ja-JP", "en"}},
    };
    for (const Case& c : cases) {
        // Every case sets all four, so the machine's own locale cannot leak in.
        qev_test::ScopedEnv language("LANGUAGE", c.language);
        qev_test::ScopedEnv lc_all("LC_ALL", c.lc_all);
        qev_test::ScopedEnv lc_messages("LC_MESSAGES", c.lc_messages);
        qev_test::ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(qev_gtk::system_locales(), c.expected) << (c.lang ? c.lang : "-");
        EXPECT_EQ(qev_gtk::locale_hook(), c.expected);
    }
}

}  // namespace
