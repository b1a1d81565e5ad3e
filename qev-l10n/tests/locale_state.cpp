// The per-thread locale: where it starts, how installation negotiates it,
// and that readers re-run when it is set. Each case runs on a thread of its
// own, so it starts from a fresh state and runtime.
#include <gtest/gtest.h>

#include <thread>

#include "qev_l10n/state.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_test/stderr_capture.hpp"

namespace {

using namespace qev_l10n;

template <class F>
void on_fresh_thread(F body) {
    std::thread(body).join();
}

constexpr std::string_view english_app = "app-title = Lirra\n";

TEST(LocaleState, InstallationNegotiatesTheLocale) {
    struct Case {
        const char* env;  // QEV_LOCALE, or null for unset
        std::vector<std::string> system;
        const char* locale;
    } cases[] = {
        {nullptr, {"fr_FR", "en_US"}, "en-US"},
        {"de", {"fr"}, "en"},  // the variable alone decides; de is not accepted
        {"en-XA", {}, "en-XA"},
        {nullptr, {}, "en"},
        {nullptr, {"ja_JP.UTF-8", "en"}, "en"},
    };
    for (const auto& c : cases) {
        qev_test::ScopedEnv env("QEV_LOCALE", c.env);
        on_fresh_thread([&] {
            set_system_locales(c.system);
            install_app_catalog("en", {{"en", english_app}});
            EXPECT_EQ(locale().get_untracked(), c.locale) << (c.env ? c.env : "(unset)");
        });
    }
}

TEST(LocaleState, WithoutCatalogTheVariableIsTakenAsIs) {
    qev_test::ScopedEnv env("QEV_LOCALE", "pt_BR");
    on_fresh_thread([] { EXPECT_EQ(locale().get_untracked(), "pt-BR"); });
    qev_test::ScopedEnv unset("QEV_LOCALE", nullptr);
    on_fresh_thread([] {
        EXPECT_EQ(locale().get_untracked(), "en");
        // Without an application catalog the core catalog is negotiated against.
        set_system_locales({"ja_JP"});
        install_app_catalog("en", {});
        EXPECT_EQ(locale().get_untracked(), "ja-JP");
        EXPECT_EQ(tr("qev-cancel"), "キャンセル");
    });
}

TEST(LocaleState, SystemLocalesAppendWithoutDuplicates) {
    on_fresh_thread([] {
        set_system_locales({"fr", "de"});
        set_system_locales({"de", "it"});
        set_system_locales({});
        EXPECT_EQ(system_locales(), (std::vector<std::string>{"fr", "de", "it"}));
    });
}

TEST(LocaleState, ReadersFollowTheLocaleAndArgumentSignals) {
    qev_test::ScopedEnv env("QEV_LOCALE", nullptr);
    on_fresh_thread([] {
        install_app_catalog("en", {{"en", "count = {$n} items\n"}});
        auto n = qev_reactive::Signal<int64_t>::create(3);
        std::vector<std::string> shown;
        qev_reactive::create_effect([&] {
            shown.push_back(tr("qev-cancel") + "|" +
                            lookup(locale().get(), "count", {{"n", n}, {"n", n}}));
        });
        set_locale("de");
        qev_reactive::flush_effects();
        set_locale("de");  // the same tag still re-runs the readers
        qev_reactive::flush_effects();
        n.set(4);
        qev_reactive::flush_effects();
        EXPECT_EQ(shown, (std::vector<std::string>{
                             "Cancel|\u20683\u2069 items", "Abbrechen|\u20683\u2069 items",
                             "Abbrechen|\u20683\u2069 items", "Abbrechen|\u20684\u2069 items"}));
    });
}

TEST(LocaleState, ArgumentsConvertAndLaterNamesWin) {
    on_fresh_thread([] {
        auto text = qev_reactive::Signal<std::string>::create("signal");
        auto args = to_arguments({{"a", std::string("x")}, {"a", 2.0}, {"t", text}});
        EXPECT_EQ(*args.find("a"), qev_ftl::number_value(2));
        EXPECT_EQ(*args.find("t"), qev_ftl::Value(std::string("signal")));
        EXPECT_EQ(
            lookup("en", "qev-quit-app", {{"app", std::string("A")}, {"app", std::string("B")}}),
            "Quit \u2068B\u2069");
    });
}

}  // namespace
