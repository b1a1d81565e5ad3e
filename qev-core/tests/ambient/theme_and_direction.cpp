// The theme signal's creation and writers, and right-to-left detection.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "qev/panic.hpp"
#include "qev_core/ambient/text_direction.hpp"
#include "qev_core/ambient/theme.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_test/fake_toolkit.hpp"
#include "qev_test/panic_text.hpp"
#include "qev_test/stderr_capture.hpp"

namespace {

using namespace qev_core;

// The theme signal is made once per thread; each case gets a thread of its own.
void on_fresh_thread(const std::function<void()>& body) {
    // The join keeps the references captured by the callers valid for the whole run. The tree is
    // removed on the same thread that installed it. The body must catch its own panics, since an
    // exception that leaves a std::thread ends the process.
    std::thread([&] {
        body();
        tree::install_tree(nullptr);
    }).join();
}

using qev_test::panic_text;

TEST(ThemeSignal, MadeOnceFromTheToolkitsAnswer) {
    on_fresh_thread([] {
        auto& fake = qev_test::FakeToolkit::install_tree();
        fake.script.dark = theme::Appearance::Unknown;
        // The first call asks the toolkit and stores even an Unknown answer, which is_dark reads
        // as not dark. Changing the script afterwards has no effect: the second call returns the
        // same signal without asking again.
        const auto made = theme::theme_signal();
        EXPECT_EQ(made.get_untracked(), theme::Appearance::Unknown);
        EXPECT_FALSE(theme::is_dark());
        fake.script.dark = theme::Appearance::Dark;
        EXPECT_EQ(theme::theme_signal(), made);
        EXPECT_EQ(fake.calls("is_dark").size(), 1u);
    });
}

TEST(ThemeSignal, NeedsATreeAndRejectsReentry) {
    on_fresh_thread([] {
        EXPECT_EQ(panic_text([] { theme::theme_signal(); }),
                  "qev: no tree installed on this thread");
        auto& fake = qev_test::FakeToolkit::install_tree();
        // The hook runs while the toolkit is answering is_dark, that is, in the middle of making
        // the signal. A nested request would start a second creation, so it panics.
        fake.during("is_dark",
                    [] { EXPECT_EQ(panic_text([] { theme::theme_signal(); }), "reentrant init"); });
        theme::theme_signal();
    });
}

TEST(ThemeSignal, WritersStoreOnlyKnownAnswers) {
    on_fresh_thread([] {
        auto& fake = qev_test::FakeToolkit::install_tree();
        fake.script.dark = theme::Appearance::Light;
        // The answer turns Dark only while the scheme is being set, so set_dark has to ask the
        // toolkit afterwards; an earlier answer would be Light.
        fake.during("set_colour_scheme", [&] { fake.script.dark = theme::Appearance::Dark; });
        theme::set_dark(theme::ColourScheme::System);
        EXPECT_EQ(fake.calls("set_colour_scheme"),
                  std::vector<std::string>{"set_colour_scheme(2)"});
        EXPECT_TRUE(theme::is_dark());

        // Without this the hook above would turn the answer back to Dark during the next set_dark.
        fake.during("set_colour_scheme", [] {});
        fake.script.dark = theme::Appearance::Unknown;
        // The signal follows the toolkit's answer and not the request: Light is asked for, the
        // answer is Unknown, and the stored Dark stays.
        theme::set_dark(theme::ColourScheme::Light);
        theme::sync_dark();
        EXPECT_EQ(theme::theme_signal().get_untracked(), theme::Appearance::Dark);

        fake.script.dark = theme::Appearance::Light;
        theme::sync_dark();
        EXPECT_EQ(theme::theme_signal().get_untracked(), theme::Appearance::Light);
    });
}

TEST(TextDirection, PrimarySubtagDecides) {
    struct Case {
        const char* tag;
        bool rtl;
    };
    // Case is ignored and both hyphen and underscore end the first subtag. It must match as a
    // whole, so "ara" fails, as do a region of AR and a tag whose first subtag is empty.
    const Case cases[] = {{"AR-EG", true},   {"he_IL", true}, {"fa", true},     {"iw", true},
                          {"ku-Arab", true}, {"ara", false},  {"en-AR", false}, {"", false},
                          {"-ar", false},    {"en", false}};
    for (const Case& c : cases) EXPECT_EQ(locale::is_rtl_language(c.tag), c.rtl) << c.tag;
}

TEST(TextDirection, EnvironmentIsReadOnceUntilLocalizationAnswers) {
    struct Case {
        const char* locale;
        bool rtl;
    };
    const Case cases[] = {{"ar", true}, {nullptr, false}, {"en-US", false}, {"\xff", false}};
    for (const Case& c : cases) {
        // The value 2 means no answer is stored yet, so the next is_rtl reads QEV_LOCALE; putting
        // it back in each round makes each case read its own locale.
        core_state().rtl_override = 2;
        qev_test::ScopedEnv env("QEV_LOCALE", c.locale);
        EXPECT_EQ(locale::is_rtl(), c.rtl) << (c.locale ? c.locale : "(unset)");
        // The variable now names a language of the opposite direction, so a second read of the
        // environment would flip the answer.
        qev_test::ScopedEnv changed("QEV_LOCALE", c.rtl ? "en" : "ar");
        EXPECT_EQ(locale::is_rtl(), c.rtl) << "the stored answer holds";
    }
    locale::set_rtl_override(false);
    EXPECT_FALSE(locale::is_rtl());
    locale::set_rtl_override(true);
    EXPECT_TRUE(locale::is_rtl());
    // Leaves no stored answer behind for tests that run later.
    core_state().rtl_override = 2;
}

}  // namespace
