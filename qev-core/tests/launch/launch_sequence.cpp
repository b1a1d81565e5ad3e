// The launch runs its steps in order through the collaborators it is given,
// with the real localization: the title is translated in the negotiated locale.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qev/panic.hpp"
#include "qev_core/ambient/text_direction.hpp"
#include "qev_core/launch/launch.hpp"
#include "qev_core/tree/core_state.hpp"
#include "qev_fluent/tr_message.hpp"
#include "qev_l10n/state.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_test/stderr_capture.hpp"

namespace {

using qev_core::LaunchCollaborators;
using qev_core::LaunchSettings;
using Backend = std::unique_ptr<int>;  // move-only: the run must receive the one made
using Tags = std::vector<std::string>;

// Localization, the core state and the reactive runtime are per thread; each
// launch gets a thread of its own.
void on_fresh_thread(const std::function<void()>& body) {
    // Joining at once keeps the bodies' by-reference captures valid, because the caller's stack
    // frame waits for the thread to end. An exception that leaves the body would call
    // std::terminate and not fail just the one test.
    std::thread(body).join();
}

// The lookup happens when this is called, not when it is stored as a title callback, so the result
// shows which catalog is in force at that moment. Without a catalog it gives the key in angle
// brackets, as the first case of the table below expects.
std::string translated_title() {
    return qev_fluent::tr(qev_fluent::TrMessage::make("app_title"));
}

// What the fakes saw. The fields after the call list are written only by the run fake, so they
// keep their defaults when a test replaces that fake or the launch stops before it.
struct Observed {
    std::vector<std::string> calls;
    std::string title;
    double window_width = 0;
    int backend = 0;
    std::string locale;
    Tags system_locales;
};

// Each fake holds the caller's record by reference, so the record must outlive the launch. The
// locale list is copied into the hook, since the parameter is gone once this function returns.
LaunchCollaborators<Backend> recording(Observed& seen, Tags system_locales) {
    LaunchCollaborators<Backend> fakes;
    fakes.start_automation = [&seen] { seen.calls.push_back("start_automation"); };
    fakes.new_backend = [&seen] {
        seen.calls.push_back("new_backend");
        // The 7 is a marker: it comes back in "locale_hook 7" and in the recorded backend, which
        // ties the hook and the run to the backend made here.
        return std::make_unique<int>(7);
    };
    // The hook only borrows the backend, whereas the run takes it by value and so ends up owning
    // it.
    fakes.locale_hook = [&seen, system_locales](Backend& backend) {
        seen.calls.push_back("locale_hook " + std::to_string(*backend));
        return system_locales;
    };
    // The localization is read inside the run, on the launch's own thread, so the record holds the
    // state an application would start with and not what is left after the launch.
    fakes.run = [&seen](Backend backend, LaunchSettings settings) {
        seen.calls.push_back("run");
        seen.backend = *backend;
        seen.title = settings.title;
        seen.window_width = settings.window_width;
        seen.locale = qev_l10n::locale().get_untracked();
        seen.system_locales = qev_l10n::system_locales();
    };
    return fakes;
}

TEST(Launch, StepsRunInOrderAndTheTitleIsTranslatedInTheNegotiatedLocale) {
    // Declared outside the thread body, so it covers the whole launch: it is constructed before
    // the thread starts and destroyed after the join.
    qev_test::ScopedEnv env("QEV_LOCALE", nullptr);
    on_fresh_thread([] {
        Observed seen;
        LaunchSettings settings;
        settings.window_width = 1100.0;
        settings.fallback_locale = "en";
        // Neither catalog is named "de-DE", so the title "Funk" also proves that the regional tag
        // finds the "de" catalog while the locale itself stays "de-DE".
        settings.resources = {{"en", "app_title = Radio\n"}, {"de", "app_title = Funk\n"}};
        // Logging the locale and the list length in the call entry lets one string check both the
        // callback's place in the order and the state it runs in.
        settings.title_callback = [&seen] {
            // By now the system list is handed over and the catalog installed.
            seen.calls.push_back("title_callback " + qev_l10n::locale().get_untracked() + " " +
                                 std::to_string(qev_l10n::system_locales().size()));
            return translated_title();
        };
        qev_core::launch(std::move(settings), recording(seen, {"de-DE", "en-US"}));

        EXPECT_EQ(seen.calls, (Tags{"start_automation", "new_backend", "locale_hook 7",
                                    "title_callback de-DE 2", "run"}));
        // The run fake reads the title from its settings, so the launch must have stored the
        // callback's result there before handing them over.
        EXPECT_EQ(seen.title, "Funk");
        EXPECT_EQ(seen.backend, 7);
        EXPECT_EQ(seen.window_width, 1100.0);  // the rest reaches the run unchanged
        EXPECT_EQ(seen.system_locales, (Tags{"de-DE", "en-US"}));
    });
}

// Each case varies the settings and the locale lists and then compares what the run saw. The
// expected title, locale and direction belong together, since a direction is decided only in the
// cases that give both a fallback locale and resources.
TEST(Launch, CatalogTitleAndTextDirectionFollowTheSettings) {
    struct Case {
        const char* name;
        std::function<void(LaunchSettings&)> configure;
        // Set on the thread before the launch, as if an earlier step had supplied it; empty means
        // that nothing is set.
        Tags earlier_system_locales;
        // What the locale hook returns during the launch, as opposed to the list expected in the
        // run further down.
        Tags hook_locales;
        std::string title;
        std::string locale;
        Tags system_locales;
        uint8_t rtl;  // the core state's text-direction byte; 2: never decided
    };
    const std::vector<Case> cases = {
        {"no fallback locale: the resources are not installed",
         [](LaunchSettings& s) {
             // Resources alone are not enough: with "de-DE" offered and a "de" catalog at hand,
             // the title is still the bare key, the locale stays "en" and the direction stays
             // undecided.
             s.resources = {{"de", "app_title = Funk\n"}};
             s.title_callback = translated_title;
         },
         {},
         {"de-DE"},
         "\u27e8app_title\u27e9",
         "en",
         {"de-DE"},
         2},
        {"no title callback: the framework default title",
         [](LaunchSettings&) {},
         {},
         {},
         "Qev",
         "en",
         {},
         2},
        {"no title callback: the application's title",
         [](LaunchSettings& s) {
             // The catalog does hold an app_title, but without a callback it is not looked up and
             // "Lirra" stands. No catalog matches "fr-FR", so the locale falls back to "en", and
             // the direction is now decided as 0.
             s.title = "Lirra";
             s.fallback_locale = "en";
             s.resources = {{"en", "app_title = Radio\n"}};
         },
         {},
         {"fr-FR"},
         "Lirra",
         "en",
         {"fr-FR"},
         0},
        {"an empty title from the callback stays empty",
         [](LaunchSettings& s) { s.title_callback = [] { return std::string(); }; },
         {},
         {},
         "",
         "en",
         {},
         2},
        {"an empty system list keeps the earlier candidates",
         [](LaunchSettings& s) {
             // The hook returns nothing here, so "ja-JP" can only come from the list set
             // beforehand. Had the empty list replaced it, the title would be "Radio".
             s.fallback_locale = "en";
             s.resources = {{"en", "app_title = Radio\n"}, {"ja", "app_title = ラジオ\n"}};
             s.title_callback = translated_title;
         },
         {"ja-JP"},
         {},
         "ラジオ",
         "ja-JP",
         {"ja-JP"},
         0},
        {"a right-to-left locale is recorded in the core state",
         [](LaunchSettings& s) {
             s.fallback_locale = "en";
             s.resources = {{"en", "app_title = Radio\n"}, {"ar", "app_title = راديو\n"}};
             s.title_callback = translated_title;
         },
         {},
         {"ar-EG", "en-US"},
         "راديو",
         "ar-EG",
         {"ar-EG", "en-US"},
         1},
    };
    qev_test::ScopedEnv env("QEV_LOCALE", nullptr);
    // A thread for each case keeps the catalog, locale list and direction byte of one case from
    // reaching the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        on_fresh_thread([&c] {
            // This has to run on the launch's thread, because the list is kept per thread, and
            // before the launch, which reads it.
            if (!c.earlier_system_locales.empty()) {
                qev_l10n::set_system_locales(c.earlier_system_locales);
            }
            Observed seen;
            LaunchSettings settings;
            c.configure(settings);
            qev_core::launch(std::move(settings), recording(seen, c.hook_locales));
            EXPECT_EQ(seen.title, c.title);
            EXPECT_EQ(seen.locale, c.locale);
            EXPECT_EQ(seen.system_locales, c.system_locales);
            EXPECT_EQ(qev_core::core_state().rtl_override, c.rtl);
            // With 2 nothing was recorded, so the answer of is_rtl is not pinned down by this
            // test.
            if (c.rtl != 2) {
                EXPECT_EQ(qev_core::locale::is_rtl(), c.rtl == 1);
            }
        });
    }
}

TEST(Launch, AMissingCollaboratorIsReportedBeforeAnyStep) {
    using Drop = std::function<void(LaunchCollaborators<Backend>&)>;
    // start_automation is absent from the table because a launch may go without it;
    // RunsWithoutAutomation covers that.
    const std::vector<std::pair<Drop, std::string>> cases = {
        {[](auto& c) { c.new_backend = nullptr; }, "new_backend"},
        {[](auto& c) { c.locale_hook = nullptr; }, "locale_hook"},
        {[](auto& c) { c.run = nullptr; }, "run"},
    };
    for (const auto& [drop, name] : cases) {
        Observed seen;
        LaunchCollaborators<Backend> fakes = recording(seen, {});
        drop(fakes);
        // Stays empty if the launch does not panic, so the comparison below fails in that case
        // too.
        std::string message;
        try {
            qev_core::launch(LaunchSettings{}, std::move(fakes));
        } catch (const qev::Panic& p) {
            message = p.what();
        }
        EXPECT_EQ(message, "qev_core::launch: the collaborator `" + name + "` is missing");
        // start_automation is still set in these fakes, so an empty list proves that the check
        // comes before even the first step.
        EXPECT_TRUE(seen.calls.empty()) << name;
    }
}

// What the application stored on the root owner goes when the run returns,
// before the launch does, while signals still work.
TEST(Launch, TheRootOwnersValuesGoWhenTheRunReturns) {
    qev_test::ScopedEnv env("QEV_LOCALE", nullptr);
    on_fresh_thread([] {
        // The destructor leaves two traces, a signal write and a call entry, so the test can tell
        // both that the value was dropped and that signals still worked at that point.
        struct Context {
            Observed* seen;
            qev_reactive::Signal<int> dropped;
            ~Context() {
                dropped.set(1);
                seen->calls.push_back("context dropped");
            }
        };
        Observed seen;
        // Created outside the launch, so that the signal can still be read after the root owner's
        // values are gone.
        const auto dropped = qev_reactive::Signal<int>::create(0);
        LaunchCollaborators<Backend> fakes = recording(seen, {});
        fakes.run = [&seen, dropped](Backend, LaunchSettings) {
            seen.calls.push_back("run");
            // The value is stored behind a shared pointer because a copy of Context would run the
            // destructor once more and add a second "context dropped" entry. The type given to
            // find_value below has to be this same pointer type.
            qev_reactive::Owner::insert_value(qev_reactive::root_owner(),
                                              std::make_shared<Context>(&seen, dropped));
        };
        qev_core::launch(LaunchSettings{}, std::move(fakes));
        EXPECT_EQ(seen.calls, (Tags{"start_automation", "new_backend", "locale_hook 7", "run",
                                    "context dropped"}));
        // The 1 was written by the destructor, so the write during the drop took effect.
        EXPECT_EQ(dropped.get_untracked(), 1);
        EXPECT_EQ(
            qev_reactive::Owner::find_value<std::shared_ptr<Context>>(qev_reactive::root_owner()),
            std::nullopt);
    });
}

TEST(Launch, RunsWithoutAutomation) {
    qev_test::ScopedEnv env("QEV_LOCALE", nullptr);
    on_fresh_thread([] {
        Observed seen;
        LaunchCollaborators<Backend> fakes = recording(seen, {});
        // Unlike the collaborators in the missing-collaborator test, this one may be null: the
        // launch skips the step and the others keep their order.
        fakes.start_automation = nullptr;
        qev_core::launch(LaunchSettings{}, std::move(fakes));
        EXPECT_EQ(seen.calls, (Tags{"new_backend", "locale_hook 7", "run"}));
    });
}

}  // namespace
