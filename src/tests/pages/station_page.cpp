// The station page in a real window: the play buttons of distinct stream
// variants, the facts, the favourite button, the homepage link, the note
// written on every change and the listener's tag chips.
#include "pages/station_page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <limits>

#include "catalog/library.hpp"
#include "page_fixture.hpp"
#include "pages/station_text.hpp"
#include "qev_core/present/delay.hpp"
#include "qev_core/present/executor.hpp"
#include "qev_gtk_test/gtk_server_input.hpp"
#include "qev_pieces/containers.hpp"

using namespace lirra_test;
using namespace qevapp;

namespace {

using qev_model::StreamVariant;

// Fixture for tests that draw the page in a real window. A test first attaches its stations, then
// calls open(); app_ and scene outlive a page, so what one page leaves in the scene, such as the
// text of the tag field, meets the next one.
class StationPage : public PageTest {
  protected:
    // The page is addressed by the catalog's numeric id, so the uuid is looked up first. The
    // lookup's result is dereferenced unchecked: station n must be in the attached catalog.
    void open(uint8_t n) {
        const int64_t key = static_cast<int64_t>(find_station(catalog_, uuid_of(n))->id);
        show([&] { return station_page(app_, scene, key); });
    }
    // False also when there is no such button, so a test that expects false needs its own check
    // that the button exists.
    bool accented(const std::string& id) {
        GtkWidget* button = widget_of_type(id, GTK_TYPE_BUTTON);
        return button != nullptr && gtk_widget_has_css_class(button, "suggested-action");
    }
    // The texts of every label in the page's window.
    std::vector<std::string> window_labels() {
        // The search starts at the window's root, reached through "station-name", so it also finds
        // labels without an id of their own. A page that shows no station has no such starting
        // point.
        std::vector<std::string> out;
        // Isolation marks are invisible characters around inserted text; with them left in, a
        // label would not equal the plain string a test looks for.
        for (const std::string& text :
             qev_gtk_test::label_texts(GTK_WIDGET(gtk_widget_get_root(widget("station-name")))))
            out.push_back(qev_l10n::strip_isolation_marks(text));
        return out;
    }
    // Column 0 of every row, as written to "lirra.db".
    std::vector<std::string> stored(std::string_view sql) {
        // The query goes straight to the driver, so pending changes are flushed first; without
        // this a test could read the rows as they were before its last click.
        EXPECT_TRUE(catalog_.container->flush());
        std::vector<std::string> out;
        auto r = catalog_.container->driver()->query(sql, {}, [&](const qev_persistence::Row& row) {
            auto v = row.get(0);
            // A value that is missing or not text reads as empty text, so the result has one entry
            // for each row and its size can be checked too.
            out.push_back(v && v->if_text() ? *v->if_text() : "");
        });
        EXPECT_TRUE(r) << r.error().display();
        return out;
    }
};

TEST(StationText, VotesAreGroupedByThousands) {
    // 999 and 1000 sit on either side of the first separator, and -1500 shows that the sign stays
    // outside the grouping. The smallest int64_t has no positive counterpart (its magnitude is one
    // more than the maximum), so formatting by negating the number first would overflow.
    const std::vector<std::pair<int64_t, std::string>> cases = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {12345, "12,345"},
        {1234567, "1,234,567"},
        {-1500, "-1,500"},
        {std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
        {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const auto& [votes, shown] : cases) EXPECT_EQ(format_votes(votes), shown) << votes;
}

TEST(StationText, LanguagesAreTrimmedAndEmptyCodesSkipped) {
    EXPECT_EQ(languages_line("en,fr"), "EN, FR");
    // Split at the commas this gives " en ", " " and "fr "; the middle part trims to nothing and
    // is dropped, so no doubled comma appears in the line.
    EXPECT_EQ(languages_line(" en , ,fr "), "EN, FR");
    EXPECT_EQ(languages_line(""), "");
    // A whole word is capitalised as a word, while a two-letter code is put in capitals.
    EXPECT_EQ(languages_line("german,es"), "German, ES");
}

TEST_F(StationPage, DuplicateVariantsCollapseToOneButtonEach) {
    CatalogStation three = station(1, "Three streams");
    // The first two variants agree in codec, bit rate and the HLS flag and differ in address and
    // label, so address and label do not count when duplicates are dropped; the earlier one stays.
    // The third differs in codec and rate and gets the second button.
    three.streams = {
        {"https://a.example/128", "https://a.example/128r", "mp3", 128, false, "First"},
        {"https://a.example/128b", "", "mp3", 128, false, "Second"},
        {"https://a.example/64", "", "aac", 64, true, ""},
    };
    CatalogStation one = station(2, "One stream");
    one.url_resolved = "https://resolved.example/2";
    one.streams = {{"https://variant.example/2", "", "mp3", 128, false, "Main"}};
    CatalogStation none = station(3, "No streams");
    none.streams.clear();
    attach({three, one, none});
    // The order is the reverse of the stations' numbers and leaves out station 3, so the play list
    // checked below can only have come from this list.
    scene.list_context.set({uuid_of(2), uuid_of(1)});

    open(1);
    EXPECT_TRUE(exists("station-play"));
    EXPECT_TRUE(exists("station-play-1"));
    EXPECT_FALSE(exists("station-play-2")) << "the second MP3 stream is dropped";
    EXPECT_EQ(text("station-play"), "Play First");
    // This variant has no label, so the button's text is put together from the HLS flag, the codec
    // and the bit rate.
    EXPECT_EQ(text("station-play-1"), "Play HLS · AAC · 64 kbps");
    EXPECT_FALSE(accented("station-play")) << "variant buttons are plain";
    click("station-play-1");
    // The third variant has no second address, so its first one is played; the first variant below
    // has both and plays the second, ending in "128r".
    EXPECT_EQ(app_.player.stream_url.get_untracked(), "https://a.example/64");
    EXPECT_EQ(app_.player.play_list.get_untracked(), (std::vector<Bytes>{uuid_of(2), uuid_of(1)}));
    click("station-play");
    EXPECT_EQ(app_.player.stream_url.get_untracked(), "https://a.example/128r");

    // One variant and no variant lead to the same page: a single accented button that says "Play",
    // without the label "Main" of station 2's variant.
    for (uint8_t n : {2, 3}) {
        open(n);
        EXPECT_EQ(text("station-play"), "Play");
        EXPECT_FALSE(exists("station-play-1"));
        EXPECT_TRUE(accented("station-play"));
        click("station-play");
        EXPECT_EQ(app_.player.stream_url.get_untracked(),
                  n == 2 ? "https://resolved.example/2" : "https://stream.example.net/3")
            << "the station's own stream, not the variant's";
    }
}

TEST_F(StationPage, ShowsTheStationsFactsAndFollowsThePlayerAndTheFavourites) {
    CatalogStation s = station(1, "Radio Eins", "DE", {"jazz"});
    // With the country's name missing but its code "DE" kept, the place line still has a flag,
    // made of the regional indicators D and E, followed by the state.
    s.country.clear();
    s.state = "Berlin";
    s.votes = 1234567;
    s.languagecodes = "de, ,en";
    s.r_nature = "public";
    attach({s, station(2, "Two")});
    open(1);
    EXPECT_EQ(text("station-place"), "\U0001F1E9\U0001F1EA · Berlin");
    // Flag and state share one label; two labels here would mean that the flag is drawn on its
    // own.
    EXPECT_EQ(labels_under("station-place").size(), 1u);
    EXPECT_EQ(text("station-name"), "Radio Eins");
    EXPECT_EQ(text("station-tags"), "Jazz");
    EXPECT_FALSE(exists("station-state"));
    EXPECT_EQ(text("station-favorite"), "Add to Favorites");
    EXPECT_EQ(text("station-notes-title"), "Notes");

    click("station-play");
    // The state is set by hand, so the test needs no stream that really plays. The click before it
    // made this station the player's current one, which the page's state line depends on.
    app_.player.state.set(player_state::Playing{});
    settle();
    EXPECT_EQ(text("station-state"), "Live");
    // The player's state is still Playing here; the line goes because the station no longer
    // matches the page's.
    app_.player.station.set(find_station(catalog_, uuid_of(2)));
    settle();
    EXPECT_FALSE(exists("station-state")) << "another station plays";

    click("station-favorite");
    EXPECT_EQ(text("station-favorite"), "Remove from Favorites");
    // This goes past the button, straight to the container, so the page has to follow the stored
    // favourites and not its own clicks.
    toggle_favorite(catalog_.container, uuid_of(1));
    settle();
    EXPECT_EQ(text("station-favorite"), "Add to Favorites") << "a change from elsewhere";
}

// A catalog may give a station any number of tags: the page reads the
// first ones in the catalog's order and counts the rest in one label.
TEST_F(StationPage, AStationWithThousandsOfTagsShowsTheFirstFiftyAndCountsTheRest) {
    struct Case {
        size_t tags;
        std::optional<std::string> more;
    };
    // The first case is exactly at the limit, where nothing is left to count. In the second,
    // 10,000 tags less the 50 shown leave 9,950.
    for (const Case& c : {Case{station_tag_limit, std::nullopt}, Case{10'000, "and 9,950 more"}}) {
        SCOPED_TRACE(c.tags);
        std::vector<std::string> tags;
        // The number is padded to five digits, so the fiftieth tag is "t00049" and the names sort
        // in the order in which they are added.
        for (size_t i = 0; i < c.tags; ++i) tags.push_back(fmt::format("t{:05}", i));
        attach({station(1, "Many", "DE", tags)});
        open(1);
        std::vector<std::string> chips = labels_under("station-tags");
        if (c.more) {
            ASSERT_FALSE(chips.empty());
            EXPECT_EQ(chips.back(), *c.more);
            EXPECT_EQ(text("station-tags-more"), *c.more);
            // The count's label sits under "station-tags" beside the chips and comes last; it is
            // taken off so that what remains can be compared with the limit.
            chips.pop_back();
        } else {
            EXPECT_FALSE(exists("station-tags-more"));
        }
        ASSERT_EQ(chips.size(), station_tag_limit);
        EXPECT_EQ(chips.front(), genre_label("t00000"));
        EXPECT_EQ(chips.back(), genre_label("t00049"));
    }
}

TEST_F(StationPage, AnUnknownKeyGivesAnEmptyPage) {
    attach({station(1, "One")});
    // The key is given directly because open() needs a station that exists. The catalog holds one
    // station, whose id is not this number.
    show([&] { return station_page(app_, scene, 987654); });
    EXPECT_FALSE(exists("station-name"));
    EXPECT_FALSE(exists("station-play"));
}

TEST_F(StationPage, TheHomepageLinkShowsOnlyForWebAddresses) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},
        {"https://radio.example/", true},
        {"http://radio.example/about", true},
        {"ftp://radio.example/", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
    };
    std::vector<CatalogStation> stations;
    for (size_t i = 0; i < cases.size(); ++i) {
        // Case i belongs to station i + 1, and the loop below opens the pages by the same rule.
        stations.push_back(station(static_cast<uint8_t>(i + 1), "S" + std::to_string(i)));
        stations.back().homepage = cases[i].first;
    }
    attach(stations);
    for (size_t i = 0; i < cases.size(); ++i) {
        open(static_cast<uint8_t>(i + 1));
        EXPECT_EQ(exists("station-homepage"), cases[i].second) << cases[i].first;
        // The favourite button shows that the page was drawn, so a missing link is not just the
        // sign of an empty page.
        EXPECT_TRUE(exists("station-favorite"));
        if (cases[i].second) {
            EXPECT_EQ(text("station-homepage"), "Visit homepage");
        }
    }
}

TEST_F(StationPage, TheNoteIsStoredOnEveryChangeAndShownAgain) {
    attach({station(1, "One"), station(2, "Two")});
    // Station 1 is opened twice, yet two rows are expected below: viewing a station again reuses
    // its note and adds no second one.
    open(1);
    open(2);
    open(1);
    EXPECT_EQ(stored("SELECT text FROM notes"), (std::vector<std::string>{"", ""}))
        << "each viewed station has its one note, empty";
    type_into("station-note", "late");
    // The filter leaves out the still empty note of station 2, so one row is expected although two
    // are stored.
    EXPECT_EQ(stored("SELECT text FROM notes WHERE text <> ''"), std::vector<std::string>{"late"});
    type_into("station-note", "late shows");
    EXPECT_EQ(stored("SELECT text FROM notes WHERE text <> ''"),
              std::vector<std::string>{"late shows"});

    open(2);
    EXPECT_EQ(text("station-note"), "");
    open(1);
    EXPECT_EQ(text("station-note"), "late shows");
    type_into("station-note", "");
    EXPECT_EQ(stored("SELECT text FROM notes"), (std::vector<std::string>{"", ""}))
        << "an emptied note stays, stored empty";
}

// Two pages of one station without a note (the main window's and a second
// window's): a note typed into either shows in the other, and what is stored
// is always the text typed last, whole.
TEST_F(StationPage, TwoPagesOfOneStationEditTheOneNote) {
    attach({station(1, "One")});
    const int64_t key = static_cast<int64_t>(find_station(catalog_, uuid_of(1))->id);
    // Both pages stand in one window, so ids such as "station-note" occur twice and cannot tell
    // them apart; the two notes are told apart by their place in the list of text views.
    show([&] {
        return qev_pieces::Container::column(
            0.0, {station_page(app_, scene, key), station_page(app_, scene, key)});
    });
    const std::vector<GtkWidget*> notes = qev_gtk_test::descendants_of_type(
        GTK_WIDGET(gtk_widget_get_root(widget("station-name"))), GTK_TYPE_TEXT_VIEW);
    // The steps below index this list with 0 and 1, so the test stops here if a view is missing.
    ASSERT_EQ(notes.size(), 2u);
    const auto buffer = [](GtkWidget* view) {
        return gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    };
    const auto shown = [&](GtkWidget* view) {
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer(view), &start, &end);
        // GTK returns a newly allocated copy that the caller owns; it is copied into a string
        // before g_free releases it.
        char* t = gtk_text_buffer_get_text(buffer(view), &start, &end, FALSE);
        std::string out = t;
        g_free(t);
        return out;
    };
    // The typing changes sides at each step: the text is entered, extended, replaced by a shorter
    // one and emptied. The first step types into page 1 and so expects the text in notes[1 - 1],
    // the view of page 0.
    const struct {
        size_t page;
        const char* typed;
    } steps[] = {{1, "hello-A"}, {0, "hello-Ax"}, {1, "x"}, {0, ""}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed);
        // The whole text is replaced at once, which deletes the old text before it inserts the new
        // one; -1 tells GTK that the string ends at its nul.
        gtk_text_buffer_set_text(buffer(notes[step.page]), step.typed, -1);
        settle();
        EXPECT_EQ(shown(notes[1 - step.page]), step.typed);
        EXPECT_EQ(stored("SELECT text FROM notes"), std::vector<std::string>{step.typed});
    }
}

TEST_F(StationPage, TagsAreAddedTrimmedAndLowerCasedAndRemovedByTheirChip) {
    attach({station(1, "One")});
    open(1);
    type_into("station-tag-field", "  Jazz  ");
    click("station-tag-add");
    // The field is cleared by a task that runs after the click, so the test waits for it and does
    // not read the field at once.
    EXPECT_TRUE(settle_until([&] { return text("station-tag-field").empty(); }));
    EXPECT_EQ(text("station-user-tag-jazz"), "jazz ×");

    EXPECT_FALSE(exists("station-tag-refused"));
    // Blanks alone trim to nothing, so there is no tag to add. The row count below stays at one,
    // which shows that nothing was stored for them.
    type_into("station-tag-field", "   ");
    click("station-tag-add");
    EXPECT_EQ(text("station-tag-refused"), "Type a tag, then choose Add.")
        << "an add that cannot apply says so";
    EXPECT_TRUE(settle_until([&] { return text("station-tag-field").empty(); }));
    EXPECT_TRUE(exists("station-tag-refused")) << "until a tag is typed";
    EXPECT_EQ(stored("SELECT tag FROM taggings"), std::vector<std::string>{"jazz"});

    type_into("station-tag-field", "late night");
    click("station-tag-add");
    // The chip's id is made from the tag with its space turned into a hyphen, while its text and
    // the stored row keep the space.
    EXPECT_TRUE(settle_until([&] { return exists("station-user-tag-late-night"); }));
    EXPECT_EQ(text("station-user-tag-late-night"), "late night ×");

    EXPECT_FALSE(exists("station-tag-refused"));

    click("station-user-tag-jazz");
    EXPECT_FALSE(exists("station-user-tag-jazz"));
    EXPECT_EQ(stored("SELECT tag FROM taggings"), std::vector<std::string>{"late night"});
}

TEST_F(StationPage, FactsWithoutAValueAreLeftOutAndTheFlagJoinsItsCountry) {
    CatalogStation munich = station(1, "Bayern Welle", "DE");
    munich.country = "Germany";
    munich.state = "M\u00FCnchen";
    munich.r_nature.clear();
    CatalogStation bare = station(2, "Bare");
    bare.countrycode.clear();
    bare.country.clear();
    bare.r_nature.clear();
    bare.languagecodes.clear();
    attach({munich, bare});

    open(1);
    EXPECT_EQ(text("station-place"), "\U0001F1E9\U0001F1EA Germany · M\u00FCnchen");
    // The headings are looked up by their text among the window's labels, in whichever page is
    // open at the time of the call.
    const auto shown = [&](const std::string& label) {
        const std::vector<std::string> labels = window_labels();
        return std::ranges::find(labels, label) != labels.end();
    };
    EXPECT_TRUE(shown("Languages"));
    EXPECT_FALSE(shown("Nature")) << "no nature, no row";

    open(2);
    EXPECT_EQ(text("station-place"), "");
    EXPECT_FALSE(shown("About")) << "a section without facts is left out";
    // A heading that is still there shows that the page was drawn and its labels were read, so the
    // missing "About" counts.
    EXPECT_TRUE(shown("Votes"));
}

// Text typed right after an add, for this station or the next, is not wiped
// by that add's clearing of the field (the entry is the scene's).
TEST_F(StationPage, AnAddRightAfterAnotherStoresTheNextTag) {
    attach({station(1, "One"), station(2, "Two")});
    open(1);
    type_into("station-tag-field", "jazz");
    click("station-tag-add");
    // Started after the page's own clearing task and due after it.
    bool turned = false;
    namespace present = qev_core::present;
    // The task sets a flag of this test by reference, so the test waits for it below before going
    // on. The lambda is mutable because polling changes the delay it owns.
    present::spawn([delay = present::Delay(250), &turned](present::Context& context) mutable {
        if (delay.poll(context) == present::Poll::Pending) return present::Poll::Pending;
        turned = true;
        return present::Poll::Ready;
    });
    type_into("station-tag-field", "rock");
    ASSERT_TRUE(settle_until([&] { return turned; }));
    // By now the clearing task of the first add has had its turn; it left the field alone because
    // the text was no longer the one that was added.
    EXPECT_EQ(text("station-tag-field"), "rock");
    click("station-tag-add");
    EXPECT_TRUE(settle_until([&] { return exists("station-user-tag-rock"); }));
    EXPECT_FALSE(exists("station-tag-refused"));
    EXPECT_EQ(stored("SELECT tag FROM taggings ORDER BY tag"),
              (std::vector<std::string>{"jazz", "rock"}));

    // The same on the next station's page, opened right after the add.
    type_into("station-tag-field", "blues");
    click("station-tag-add");
    // The next page opens while the clearing for "blues" may still be due, and both pages share
    // the scene's entry, so "soul" could be wiped if the clearing did not look at the text first.
    open(2);
    type_into("station-tag-field", "soul");
    click("station-tag-add");
    EXPECT_TRUE(settle_until([&] { return exists("station-user-tag-soul"); }));
    EXPECT_EQ(stored("SELECT tag FROM taggings ORDER BY tag"),
              (std::vector<std::string>{"blues", "jazz", "rock", "soul"}));
}

}  // namespace

namespace {

using StationPageByPointer = StationPage;

// The page stays put under the pointer: Play brings the state line into a
// space kept for it, a failure's reason keeps to its two lines, and a chip
// added by Add leaves the tag field where it was, so the next click meant
// for the field lands on the field.
TEST_F(StationPageByPointer, PlayAFailureAndAddLeaveTheControlsInPlace) {
    // The clicks go through the display server at real positions, which needs a display of the
    // test's own; elsewhere the test is skipped.
    if (!qev_gtk_test::ServerInput::on_own_display())
        GTEST_SKIP() << qev_gtk_test::ServerInput::skip_reason;
    attach({station(1, "One")});
    open(1);
    ASSERT_TRUE(settle_until([] { return widget("station-tag-field") != nullptr; }));
    GtkWidget* window = GTK_WIDGET(gtk_widget_get_root(widget("station-play")));
    ASSERT_TRUE(qev_gtk_test::ServerInput::focus(window));
    qev_gtk_test::ServerInput input;
    // Both positions are taken before anything is added to the page; the later checks compare with
    // these two numbers.
    const double play = settled_top_of("station-play");
    const double field = settled_top_of("station-tag-field");
    ASSERT_GT(play, 0.0);
    ASSERT_GT(field, 0.0);

    input.click(widget("station-play"));
    ASSERT_TRUE(settle_until([] { return exists("station-state"); }));
    EXPECT_EQ(settled_top_of("station-play"), play) << "Play pushed the buttons down";
    std::string reason = "the stream's server at a very long host name";
    // The opening has 44 characters and each round adds 20, so the reason is 204 long: enough for
    // the wait below, which looks for more than 200, and far more than two lines hold.
    for (int i = 0; i < 8; ++i) reason += " that goes on and on";
    app_.player.state.set(player_state::Error{reason});
    ASSERT_TRUE(settle_until([] { return text("station-state").size() > 200; }));
    GtkWidget* state = widget_of_type("station-state", GTK_TYPE_LABEL);
    ASSERT_NE(state, nullptr);
    // The number of lines depends on the width given to the label, so the layout is read after the
    // label has one.
    ASSERT_TRUE(settle_until([state] { return gtk_widget_get_width(state) > 0; }));
    EXPECT_EQ(pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(state))), 2);
    EXPECT_EQ(settled_top_of("station-play"), play) << "the failure pushed the buttons down";

    // The tag goes in through the scene's entry, so the field gets neither focus nor a click
    // before the one tested at the end.
    scene.tag_entry.set("jazz");
    input.click(widget("station-tag-add"));
    ASSERT_TRUE(settle_until([] { return exists("station-user-tag-jazz"); }));
    EXPECT_EQ(settled_top_of("station-tag-field"), field) << "the chip took the field's place";
    // The clearing may still change the page, so the click waits until it is over.
    ASSERT_TRUE(settle_until([this] { return scene.tag_entry.get_untracked().empty(); }));
    input.click(widget("station-tag-field"));
    ASSERT_TRUE(settle_until([] {
        // The entry's inner text widget is what holds the keyboard focus in GTK 4, not the entry
        // around it.
        GtkWidget* entry = widget_of_type("station-tag-field", GTK_TYPE_TEXT);
        return entry != nullptr && gtk_widget_has_focus(entry);
    }));
    EXPECT_TRUE(exists("station-user-tag-jazz")) << "the click meant for the field removed the tag";
}

}  // namespace
