// The settings rows and the start-up step against the recording toolkit,
// each test with a private preferences folder and without QEV_THEME and
// QEV_LOCALE unless it sets them.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qev_core/frame/core_passes.hpp"
#include "qev_core/layout/single_child_layouts.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_l10n/state.hpp"
#include "qev_part_prefs/prefs.hpp"
#include "qev_piece_settings/settings.hpp"
#include "qev_prefs_test/prefs_fixture.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_spec/piece_props.hpp"
#include "qev_test/fake_toolkit.hpp"
#include "qev_test/forwarding_toolkit.hpp"

namespace {

using namespace qev_piece_settings;
namespace tree = qev_core::tree;
using prefs_test::read_file;
using qev_core::NodeId;

constexpr std::string_view kTheme = "app.theme";
constexpr std::string_view kLocale = "app.locale";
// The second label differs from its tag, so a row that showed tags instead of labels would fail.
// The array is static, as the rows keep a view of it.
constexpr Language kLanguages[] = {{"en", "en"}, {"fr", "Français"}};

// Runs the rows against a recording tree: the build hook collects the props of each picker in
// `pickers`, and `choose` sends a selection back through the event queue as the native control
// would. Preferences, environment and locale outlive a single row, so the fixture sets each to a
// known state before a test and tests compare against that.
class SettingsPiece : public prefs_test::PrefsDir {
  protected:
    explicit SettingsPiece(bool can_switch_scheme = true) {
        auto toolkit = std::make_unique<qev_test::forwarding::ForwardingToolkit>(fake);
        toolkit->on_build = [this](std::string_view kind, qev::AnyRef props, uint64_t) {
            // Pickers are recognised by the type of their props, not by the kind. They arrive in
            // build order, the theme row before the language row.
            if (const auto* p = props.get_if<qev_spec::PickerProps>()) pickers.push_back(*p);
            (void)kind;
        };
        tree::FirstRoot first{fake.new_widget("window"),
                              480,
                              640,
                              std::make_shared<qev_core::layout::PassThroughLayout>(),
                              {}};
        // The passes decide whether the tree reports the colour-scheme switch: the core passes do,
        // the basic ones do not.
        std::unique_ptr<tree::TreePasses> passes;
        if (can_switch_scheme)
            passes = std::make_unique<qev_core::frame::CorePasses>();
        else
            passes = std::make_unique<tree::BasicTreePasses>();
        tree::install_tree(std::make_unique<tree::NativeTree>(std::move(toolkit), std::move(first),
                                                              std::move(passes)));
        root = tree::root_node();
        page = qev_reactive::create_child_owner();
        // Every test starts in the same locale, so that the thread's start-up
        // locale is this one whichever test calls `apply_at_start` first.
        qev_l10n::set_locale("en-US");
    }
    // The locale is set back because it belongs to the thread rather than to the tree, and would
    // otherwise carry over into the next test.
    ~SettingsPiece() override {
        qev_reactive::dispose_owner(page);
        tree::install_tree(nullptr);
        tree::clear_events();
        qev_l10n::set_locale("en-US");
    }

    void build_section(LanguageList languages = kLanguages) {
        qev_reactive::with_owner(page, [&] { section(kTheme, kLocale, languages).build(root); });
        // Flushing straight after the build gives the new watches a chance to run, so a watch that
        // stored or applied its initial value would be caught.
        qev_reactive::flush_effects();
    }
    // Disposing the owner ends the old rows and their watches. The list is cleared so that
    // `pickers[0]` and `pickers[1]` refer to the next build.
    void rebuild_page() {
        qev_reactive::dispose_owner(page);
        page = qev_reactive::create_child_owner();
        pickers.clear();
    }
    void choose(std::string_view picker, int64_t index) {
        const NodeId node = tree::find_by_id(picker);
        // Version 0 means that no node has this id. The assertion leaves only this helper, so the
        // test goes on after the failure.
        ASSERT_NE(node.version, 0u) << picker;
        tree::post_event(node.pack(), tree::events::Selected{index});
        // The event changes the row's signal, and the flush runs the watch that stores and applies
        // the choice; without it the following checks would see the old state.
        qev_reactive::flush_effects();
    }
    // No value removes the key, which is a different state from storing an empty string.
    static void store(std::string_view key, std::optional<std::string> value) {
        if (value)
            ASSERT_TRUE(qev_part_prefs::prefs_set(key, *value));
        else
            qev_part_prefs::prefs_remove(key);
    }
    static std::string locale() { return qev_l10n::locale().get_untracked(); }

    qev_test::FakeToolkit fake;
    NodeId root;
    qev_reactive::OwnerKey page;
    std::vector<qev_spec::PickerProps> pickers;
    // A null value unsets the variable. Both guards are members and so take effect before the
    // constructor body, and a test may nest its own on top.
    qev_test::ScopedEnv theme_env{"QEV_THEME", nullptr};
    qev_test::ScopedEnv locale_env{"QEV_LOCALE", nullptr};
};

class WithoutSchemeSwitch : public SettingsPiece {
  protected:
    // A test fixture is constructed without arguments, so the variant without the switch needs a
    // class of its own.
    WithoutSchemeSwitch() : SettingsPiece(false) {}
};

TEST_F(SettingsPiece, TheRowsStartFromWhatIsStoredAndBuildingThemWritesNothing) {
    struct Case {
        std::optional<std::string> theme, locale;
        int64_t theme_index, language_index;
    };
    // "Dark" fails on its case and "de" is not in the list, so both rows fall back to system, as
    // they do for absent and empty values.
    for (const Case& c :
         {Case{std::nullopt, std::nullopt, 2, 0}, Case{"dark", "fr", 1, 2},
          Case{"light", "en", 0, 1}, Case{"Dark", "de", 2, 0}, Case{"", "", 2, 0}}) {
        const std::string label = c.theme.value_or("<none>") + "/" + c.locale.value_or("<none>");
        store(kTheme, c.theme);
        store(kLocale, c.locale);
        // Read after the case's own writes, so any difference later comes from building the rows.
        // An absent file is a comparable value too.
        const std::optional<std::string> before = read_file(file_);
        rebuild_page();
        // Disposal and earlier cases may have left calls in the log; from here on it covers this
        // build alone.
        fake.clear_log();
        build_section();

        ASSERT_EQ(pickers.size(), 2u) << label;
        EXPECT_EQ(pickers[0].style, qev_spec::PickerStyle::Toggles);
        EXPECT_EQ(pickers[0].options, (std::vector<std::string>{"Light", "Dark", "System"}));
        EXPECT_EQ(pickers[0].selected, c.theme_index) << label;
        EXPECT_EQ(pickers[1].style, qev_spec::PickerStyle::Dropdown);
        // The language row's first entry has to be the same text as the theme row's system option.
        EXPECT_EQ(pickers[1].options,
                  (std::vector<std::string>{pickers[0].options[2], "en", "Français"}))
            << "the system option first, then the labels";
        EXPECT_EQ(pickers[1].selected, c.language_index) << label;

        EXPECT_EQ(read_file(file_), before) << label;
        EXPECT_TRUE(fake.calls("set_colour_scheme").empty()) << label;
        EXPECT_EQ(locale(), "en-US") << label;
    }
}

TEST_F(SettingsPiece, TheStartUpStepAppliesStoredChoicesUnlessTheEnvironmentSetsThem) {
    struct Case {
        const char* theme_env;
        const char* locale_env;
        std::optional<std::string> theme, locale;
        std::vector<std::string> scheme_calls;
        std::string locale_after;
    };
    // The fourth case sets only the theme variable and blocks only the theme. Empty variables
    // block both settings. The bytes 0xff and 0xfe are not valid UTF-8, so the last case applies
    // both stored values, with "de_CH" coming out as "de-CH".
    const std::vector<Case> cases{
        {nullptr, nullptr, "dark", "fr", {"set_colour_scheme(1)"}, "fr"},
        {nullptr, nullptr, "light", std::nullopt, {"set_colour_scheme(0)"}, "en-US"},
        {nullptr, nullptr, "Dark", "", {}, "en-US"},
        {"light", nullptr, "dark", "fr", {}, "fr"},
        {"", "", "dark", "fr", {}, "en-US"},
        {"\xff", "\xfe", "dark", "de_CH", {"set_colour_scheme(1)"}, "de-CH"},
    };
    for (const Case& c : cases) {
        qev_test::ScopedEnv theme("QEV_THEME", c.theme_env);
        qev_test::ScopedEnv language("QEV_LOCALE", c.locale_env);
        store(kTheme, c.theme);
        store(kLocale, c.locale);
        // Undoes the locale the previous case applied; the cases that expect "en-US" would
        // otherwise see "fr".
        qev_l10n::set_locale("en-US");
        fake.clear_log();
        apply_at_start(kTheme, kLocale);
        EXPECT_EQ(fake.calls("set_colour_scheme"), c.scheme_calls) << c.theme.value_or("<none>");
        EXPECT_EQ(locale(), c.locale_after) << c.locale.value_or("<none>");
        // Holds in whatever order the tests run, since the fixture sets "en-US" before any of them
        // can make the first call.
        EXPECT_EQ(startup_locale(), "en-US") << "kept from the first call";
    }
}

TEST_F(SettingsPiece, ChoicesAreStoredAndAppliedAndTheSystemEntriesForgetThem) {
    // Stored before the start-up step, so that the current locale ("fr") and the start-up locale
    // ("en-US") differ and the system choice below can tell them apart.
    store(kLocale, "fr");
    apply_at_start(kTheme, kLocale);
    ASSERT_EQ(locale(), "fr");
    build_section();
    ASSERT_EQ(pickers.size(), 2u);
    // "fr" is entry 1 of the list, plus one for the system option.
    EXPECT_EQ(pickers[1].selected, 2);

    choose("language-picker", 0);
    EXPECT_EQ(locale(), "en-US") << "the locale from before the stored one was applied";
    EXPECT_EQ(qev_part_prefs::prefs_get(kLocale), std::nullopt);
    choose("language-picker", 1);
    EXPECT_EQ(locale(), "en");
    EXPECT_EQ(qev_part_prefs::prefs_get(kLocale), "en");

    fake.clear_log();
    choose("theme-picker", 1);
    EXPECT_EQ(qev_part_prefs::prefs_get(kTheme), "dark");
    choose("theme-picker", 0);
    EXPECT_EQ(qev_part_prefs::prefs_get(kTheme), "light");
    choose("theme-picker", 2);
    EXPECT_EQ(qev_part_prefs::prefs_get(kTheme), std::nullopt);
    // The calls are listed in the order of the choices: dark is 1, light is 0 and system is 2.
    EXPECT_EQ(fake.calls("set_colour_scheme"),
              (std::vector<std::string>{"set_colour_scheme(1)", "set_colour_scheme(0)",
                                        "set_colour_scheme(2)"}));

    // Leaving the page disposes the rows; the choices stay.
    rebuild_page();
    // An effect left over from the disposed rows would run here and could alter the stored or
    // current locale.
    qev_reactive::flush_effects();
    EXPECT_EQ(qev_part_prefs::prefs_get(kLocale), "en");
    EXPECT_EQ(locale(), "en");
}

TEST_F(WithoutSchemeSwitch, OnlyTheLanguageRowIsShownAndTheStoredThemeIsLeftAlone) {
    store(kTheme, "dark");
    // Neither variable is set in this fixture, so only the missing switch can hold the stored
    // theme back.
    apply_at_start(kTheme, kLocale);
    EXPECT_TRUE(fake.calls("set_colour_scheme").empty());
    build_section(LanguageList{});
    // The theme row is an empty container here and builds no picker, so index 0 is the language
    // row.
    ASSERT_EQ(pickers.size(), 1u);
    EXPECT_EQ(pickers[0].options.size(), 1u) << "an empty list offers only the system option";
    EXPECT_EQ(tree::find_by_id("theme-picker").version, 0u);
    EXPECT_NE(tree::find_by_id("language-picker").version, 0u);
}

// Uses no fixture, so no tree is installed on the thread. `theme_row` asks for the switch before
// anything else, and the panic comes from that question.
TEST(SettingsWithoutTree, AskingForTheSchemeSwitchIsAProgrammingError) {
    try {
        (void)theme_row(kTheme);
        ADD_FAILURE() << "no panic";
    } catch (const qev::Panic& p) {
        // The message is compared in full, so a panic for some other reason does not pass.
        EXPECT_STREQ(p.what(), "qev: no tree installed on this thread");
    }
}

}  // namespace
