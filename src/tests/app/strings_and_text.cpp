// The application's string catalog and the display texts made from catalog
// values.
#include <regex>
#include <set>
#include <string>

#include "app_fixture.hpp"
#include "pages/station_text.hpp"
#include "qev_fluent/tr_message.hpp"
#include "qev_l10n/catalog.hpp"

using namespace lirra_test;
using qev_fluent::TrMessage;

namespace {

std::vector<std::string> message_keys() {
    std::vector<std::string> keys;
    const std::string source(qevapp::english_catalog_source());
    const std::regex line("^([a-z0-9_]+) = .+$", std::regex::multiline);
    for (auto it = std::sregex_iterator(source.begin(), source.end(), line);
         it != std::sregex_iterator(); ++it)
        keys.push_back((*it)[1]);
    return keys;
}

class Strings : public AppTest {};

TEST_F(Strings, TheCatalogHoldsTheApplicationAndGenreMessages) {
    const std::vector<std::string> keys = message_keys();
    EXPECT_EQ(keys.size(), 176u);
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size()) << "a key twice";
    std::vector<std::string> genres;
    for (const std::string& k : keys)
        if (k.starts_with("tag_")) genres.push_back(k);
    EXPECT_EQ(genres.size(), 96u);
    EXPECT_EQ(keys.size() - genres.size(), 80u);
    // The program's genre keys are the catalog's own.
    std::ranges::sort(genres);
    const auto built = qevapp::genre_message_keys();
    EXPECT_EQ(std::vector<std::string>(built.begin(), built.end()), genres);
    // Every message formats (none is shown as a missing key).
    for (const std::string& k : keys)
        EXPECT_FALSE(qev_fluent::tr(TrMessage::make(k)).starts_with("\u27e8")) << k;
}

TEST_F(Strings, TextsWithArgumentsAndOtherLocales) {
    const auto text = [](TrMessage m) {
        return qev_l10n::strip_isolation_marks(qev_fluent::tr(m));
    };
    EXPECT_EQ(text(TrMessage::make("search_none").with_string("query", "jazz")),
              "No stations match \u201cjazz\u201d.");
    EXPECT_EQ(text(TrMessage::make("browse_count").with_number("count", 0)), "0 stations");
    EXPECT_EQ(text(TrMessage::make("browse_count").with_number("count", 1)), "1 stations");
    EXPECT_EQ(text(TrMessage::make("search_hint")), "Search stations\u2026");
    qev_l10n::set_locale("fr");
    EXPECT_EQ(text(TrMessage::make("nav_playing")), "Now Playing");
    EXPECT_EQ(qevapp::genre_label("jazz"), "Jazz");
}

TEST_F(Strings, GenreLabels) {
    const struct {
        const char* slug;
        const char* label;
    } cases[] = {{"drum-and-bass", "Drum & Bass"},
                 {"r-and-b", "R&B"},
                 {"top-40", "Top 40"},
                 {"new-age", "new age"},
                 {"jazz", "Jazz"},
                 {"tag_jazz", "tag_jazz"},
                 {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(qevapp::genre_label(c.slug), c.label) << c.slug;
}

TEST(CountryNames, ShortForms) {
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"The Netherlands", "Netherlands"},
        {"The United Kingdom Of Great Britain And Northern Ireland", "United Kingdom"},
        {"United States Of America", "United States"},
        {"The Bahamas", "Bahamas"},
        {"Theland", "Theland"},
        {"The ", ""},
        {"the Netherlands", "the Netherlands"},
        {"russian federation", "russian federation"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(qevapp::short_country_name(c.name), c.shown) << c.name;
}

TEST(LanguageLabels, TwoLettersUpperCasedOthersCapitalised) {
    const struct {
        const char* slug;
        const char* label;
    } cases[] = {{"en", "EN"}, {"spanish", "Spanish"}, {"ßwe", "SSwe"}, {"éire", "Éire"}, {"", ""},
                 {"x", "X"}};
    for (const auto& c : cases) EXPECT_EQ(qevapp::language_label(c.slug), c.label) << c.slug;
}

class StreamText : public AppTest {};

TEST_F(StreamText, StreamLabelsAndSubtitles) {
    const auto plain = [](std::string s) { return qev_l10n::strip_isolation_marks(s); };
    const struct {
        const char* codec;
        int64_t bitrate;
        bool hls;
        const char* label;
    } cases[] = {
        {"MP3", 128, false, "MP3 · 128 kbps"},
        {"UNKNOWN", 0, false, ""},
        {"unknown", 0, false, "unknown"},
        {"AAC", -5, false, "AAC"},
        {"", 0, true, "HLS"},
        {"AAC", 64, true, "HLS · AAC · 64 kbps"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plain(qevapp::stream_label(c.codec, c.bitrate, c.hls)), c.label) << c.codec;

    qevapp::Station s;
    s.country = "The Netherlands";
    s.countrycode = "NL";
    s.codec = "MP3";
    s.bitrate = 0;
    EXPECT_EQ(plain(qevapp::station_subtitle(s)), "\U0001F1F3\U0001F1F1 Netherlands · MP3");
    s.countrycode = "NLD";
    EXPECT_EQ(plain(qevapp::station_subtitle(s)), "Netherlands · MP3");
    s.country = "";
    EXPECT_EQ(plain(qevapp::station_subtitle(s)), "MP3");
}

}  // namespace
