// Translated messages follow the locale and their argument signals.
#include <gtest/gtest.h>

#include <thread>

#include "qev_fluent/install_catalog.hpp"
#include "qev_fluent/tr_message.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_test/stderr_capture.hpp"

namespace {

using qev_fluent::TrMessage;

// Gives each body its own thread, because the locale, the catalogs and the hooks are per-thread
// state that would otherwise carry over from one test to the next.
template <class F>
void on_fresh_thread(F body) {
    std::thread(body).join();
}

TEST(TranslatedMessages, DynamicTextFollowsTheLocale) {
    qev_test::ScopedEnv env("QEV_LOCALE", nullptr);
    on_fresh_thread([] {
        qev_fluent::install_catalog("en", {{"en", "app_title = Lirra radio\ncount = {$count}\n"}});
        EXPECT_EQ(qev_fluent::tr(TrMessage::make("count").with_number("count", 3)),
                  "\u20683\u2069");
        // with_number appends and does not replace, so the message carries both values; the lookup
        // has to prefer the later one.
        EXPECT_EQ(qev_fluent::tr(
                      TrMessage::make("count").with_number("count", 1).with_number("count", 2)),
                  "\u20682\u2069");
        qev_l10n::set_locale("fr");
        EXPECT_EQ(qev_fluent::tr(TrMessage::make("app_title")),
                  "Lirra radio");  // app's English first

        // This key is not in the resource installed above, yet it must format in both French and
        // German.
        auto label = TrMessage::make("qev-quit-app").with_string("app", "Lirra").into_text();
        std::vector<std::string> shown;
        qev_reactive::create_effect([&] { shown.push_back(label()); }, 0);
        qev_l10n::set_locale("de");
        // Exactly two texts are expected: the French one from creating the effect and the German
        // one once this flush has run it again.
        qev_reactive::flush_effects();
        EXPECT_EQ(shown, (std::vector<std::string>{"Quitter \u2068Lirra\u2069",
                                                   "\u2068Lirra\u2069 beenden"}));
    });
}

TEST(TranslatedMessages, NamedCatalogTravelsWithTheMessage) {
    on_fresh_thread([] {
        // Static, because a message keeps only a pointer to its catalog.
        static const qev_l10n::TrCatalog settings{"settings", "en", {{"en", "title = Settings\n"}}};
        EXPECT_EQ(qev_fluent::tr(TrMessage::make("title").in_catalog(settings)), "Settings");
        EXPECT_EQ(qev_fluent::tr(TrMessage::make("settings::title")),
                  "Settings");  // registered now
    });
}

TEST(TranslatedMessages, RightToLeftIsDecidedOnceAtInstallation) {
    qev_test::ScopedEnv env("QEV_LOCALE", "ar");
    on_fresh_thread([] {
        std::vector<bool> stored;
        qev_fluent::set_rtl_hooks({[](std::string_view tag) { return tag == "ar"; },
                                   [&](bool rtl) { stored.push_back(rtl); }});
        qev_fluent::install_catalog("en", {{"en", "x = y\n"}, {"ar", "x = z\n"}});
        // Comes after the install on purpose: a second decision would append false to the list.
        qev_l10n::set_locale("en");
        EXPECT_EQ(stored, std::vector<bool>{true});
        // The second hook refers to the local vector, so the hooks are dropped before that vector
        // goes away.
        qev_fluent::set_rtl_hooks({});
    });
}

}  // namespace
