// A localised text source formats its message on every read: it follows the
// locale and the signals among its arguments, and takes texts and numbers;
// the text now is the same message, read tracked.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "qev_fluent/install_catalog.hpp"
#include "qev_l10n/state.hpp"
#include "qev_pieces/tr.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_test/stderr_capture.hpp"

namespace {

using qev_pieces::TextSource;
using qev_pieces::tr;
using qev_pieces::tr_now;

// The isolation marks the formatter puts around a placeable.
std::string isolated(const std::string& text) {
    // U+2068 and U+2069 keep the direction of the inserted text apart from that of the message.
    // They are invisible when printed, so a string that lacks them looks equal in a failure
    // message and still differs.
    return "\u2068" + text + "\u2069";
}

// The body runs on a thread that is joined at once, so `env` stays in force until it ends.
TEST(LocalisedText, FollowsTheLocaleAndItsArgumentSignals) {
    qev_test::ScopedEnv env("QEV_LOCALE", nullptr);
    std::thread([] {
        // "share" has no German message, so it is read only while the locale is English.
        qev_fluent::install_catalog(
            "en", {{"en", "plain = Tags\ntags = {$count} tags of {$name}\nshare = {$share}\n"},
                   {"de", "plain = Schlagwörter\ntags = {$count} Schlagwörter von {$name}\n"}});
        qev_l10n::set_locale("en");
        const auto count = qev_reactive::Signal<int64_t>::create(2);
        const TextSource plain = tr("plain");
        // "name" is given twice and the later value wins, so the text says "Folk". "count" is a
        // signal, which makes the source reactive.
        const TextSource tags =
            tr("tags", {{"count", count}, {"name", "Jazz"}, {"name", std::string("Folk")}});
        EXPECT_TRUE(tags.is_reactive());
        EXPECT_EQ(tags.get(), isolated("2") + " tags of " + isolated("Folk"));
        EXPECT_EQ(tr("share", {{"share", 0.5}}).get(), isolated("0.5"));
        EXPECT_EQ(tr("tags", {{"count", std::size_t{7}}, {"name", "Pop"}}).get(),
                  isolated("7") + " tags of " + isolated("Pop"));

        std::vector<std::string> shown;
        // The effect runs once when it is created, which gives the first entry. Flushing after
        // each change keeps the two changes apart and gives one entry for each: 3 in English, then
        // 3 in German. "plain" has no arguments and still changes with the locale.
        qev_reactive::create_effect(
            [&] { shown.push_back(plain.get_tracked() + " / " + tags.get_tracked()); }, 0);
        count.set(3);
        qev_reactive::flush_effects();
        qev_l10n::set_locale("de");
        qev_reactive::flush_effects();
        EXPECT_EQ(shown,
                  (std::vector<std::string>{
                      "Tags / " + isolated("2") + " tags of " + isolated("Folk"),
                      "Tags / " + isolated("3") + " tags of " + isolated("Folk"),
                      "Schlagwörter / " + isolated("3") + " Schlagwörter von " + isolated("Folk"),
                  }));
    }).join();
}

// `tr_now` returns finished text where `tr` returns a source, and both must format the same
// message.
TEST(LocalisedText, TheTextNowIsTheMessageReadTracked) {
    qev_test::ScopedEnv env("QEV_LOCALE", nullptr);
    std::thread([] {
        qev_fluent::install_catalog("en", {{"en", "tags = {$count} tags of {$name}\n"},
                                           {"de", "tags = {$count} Schlagwörter von {$name}\n"}});
        qev_l10n::set_locale("en");
        const auto count = qev_reactive::Signal<int64_t>::create(2);
        EXPECT_EQ(tr_now("tags", {{"count", count}, {"name", "Jazz"}}),
                  tr("tags", {{"count", count}, {"name", "Jazz"}}).get());

        std::vector<std::string> shown;
        qev_reactive::create_effect(
            [&] {
                // The call has to be made inside the effect: reading there is what subscribes it
                // to `count` and the locale. Text fetched beforehand would stay as it was.
                shown.push_back(tr_now("tags", {{"count", count}, {"name", "Jazz"}}));
            },
            0);
        count.set(3);
        qev_reactive::flush_effects();
        qev_l10n::set_locale("de");
        qev_reactive::flush_effects();
        EXPECT_EQ(shown, (std::vector<std::string>{
                             isolated("2") + " tags of " + isolated("Jazz"),
                             isolated("3") + " tags of " + isolated("Jazz"),
                             isolated("3") + " Schlagwörter von " + isolated("Jazz"),
                         }));
    }).join();
}

}  // namespace
