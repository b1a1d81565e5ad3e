// The Now Playing page in a real window: its texts follow the player's
// station, state and announced title; the artwork is rebuilt only for
// another station; the transport, Stop and the volume act on the player;
// the placeholder tile draws the shipped radio image in the accent colour;
// the page is laid out over the window, so its elements can be captured.
#include "pages/now_playing.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "page_fixture.hpp"
#include "pages/page_colours.hpp"
#include "qev/panic.hpp"
#include "qev_http_test/test_server.hpp"
#include "qev_test/stderr_capture.hpp"
#include "shell/window_root.hpp"

// The X server's input last: Xlib's macros would break the headers above.
#include "qev_gtk_test/gtk_server_input.hpp"

using namespace lirra_test;
using namespace qevapp;

namespace {

// The pixels of the texture as ARGB words.
std::vector<uint32_t> texture_pixels(GdkTexture* texture) {
    const int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
    std::vector<uint32_t> words(static_cast<size_t>(w) * h);
    gdk_texture_download(texture, reinterpret_cast<guchar*>(words.data()),
                         4 * static_cast<gsize>(w));
    return words;
}

class NowPlaying : public PageTest {
  protected:
    explicit NowPlaying(int width = 900, int height = 1100) : PageTest(width, height) {
        CatalogStation ftp = station(3, "Three");
        ftp.favicon = "ftp://icons.example.net/3.png";
        attach({station(1, "One"), station(2, "Two", "FR"), ftp});
        show([] { return now_playing_page(); });
    }
    void hold(uint8_t n, PlayerState state = player_state::Loading{},
              std::optional<IcyMetadata> metadata = std::nullopt) {
        qev_reactive::batch([&] {
            app_.player.station.set(find_station(catalog_, uuid_of(n)));
            app_.player.state.set(std::move(state));
            app_.player.metadata.set(std::move(metadata));
        });
        settle();
    }
    // How far the element's drawing strays from its background: the largest sum
    // of the channel differences of a pixel from the corner pixel of the element
    // as drawn in the window; -1 when it cannot be captured (not drawn yet).
    static int strongest_contrast(const char* id) {
        // The element is laid out around its image, the first node with a widget.
        qev_core::NodeId drawn = node(id);
        while (drawn.valid() && widget_of(drawn) == nullptr)
            drawn = qev_core::tree::first_child(drawn);
        const qev_core::tree::SnapshotResult shot = qev_core::tree::snapshot(drawn);
        if (!shot.ok() || shot.png.empty()) return -1;
        GBytes* bytes = g_bytes_new(shot.png.data(), shot.png.size());
        const auto texture =
            qev_gtk::ObjectRef<GdkTexture>::adopt(gdk_texture_new_from_bytes(bytes, nullptr));
        g_bytes_unref(bytes);
        if (!texture) return -1;
        const std::vector<uint32_t> words = texture_pixels(texture.get());
        const uint32_t corner = words.empty() ? 0 : words.front();
        int strongest = 0;
        for (uint32_t word : words) {
            int contrast = 0;
            for (int shift : {16, 8, 0})
                contrast += std::abs(static_cast<int>((word >> shift) & 0xff) -
                                     static_cast<int>((corner >> shift) & 0xff));
            strongest = std::max(strongest, contrast);
        }
        return strongest;
    }
};

TEST_F(NowPlaying, WithoutAStationItInvitesToPickOneAndStopIsDisabled) {
    EXPECT_EQ(text("playing-name"), "Nothing playing");
    EXPECT_EQ(text("playing-track"), "Pick a station in Browse or Search to start listening.");
    EXPECT_EQ(text("playing-artist"), "");
    EXPECT_EQ(text("playing-meta"), "");
    EXPECT_TRUE(exists("playing-art-empty"));
    EXPECT_FALSE(exists("playing-art-tile"));
    EXPECT_FALSE(sensitive("playing-stop"));
    EXPECT_FALSE(exists("playing-open")) << "this toolkit opens a station itself";
}

TEST_F(NowPlaying, ThePageIsLaidOutOverTheWindowAndItsElementsCanBeCaptured) {
    for (const char* id : {"playing-art-empty", "playing-name", "playing-stop"}) {
        const std::optional<qev_core::Rect> frame = qev_core::tree::node_frame(node(id));
        ASSERT_TRUE(frame.has_value()) << id << " was placed";
        EXPECT_GT(frame->width, 0.0) << id;
        EXPECT_GT(frame->height, 0.0) << id;
        EXPECT_LE(frame->x + frame->width, 900.0) << id;
        EXPECT_LE(frame->y + frame->height, 1100.0) << id;
        GtkWidget* w = widget(id);
        ASSERT_NE(w, nullptr) << id;
        EXPECT_TRUE(settle_until([w] { return gtk_widget_get_width(w) > 0; })) << id;
    }
    const qev_core::tree::SnapshotResult tile = qev_core::tree::snapshot(node("playing-art-empty"));
    EXPECT_TRUE(tile.ok()) << tile.error.value_or("");
    EXPECT_FALSE(tile.png.empty());
}

TEST_F(NowPlaying, TheTrackAndArtistLinesFollowTheStateAndTheAnnouncedTitle) {
    const std::string subtitle = "\U0001F1E9\U0001F1EA Germany · mp3 · 128 kbps";
    struct Case {
        PlayerState state;
        std::optional<IcyMetadata> metadata;
        std::string track;
        std::string artist;
    };
    const std::vector<Case> cases = {
        {player_state::Loading{}, std::nullopt, "Connecting…",
         "Waiting for the stream to say what is playing"},
        {player_state::Playing{}, std::nullopt, "Live",
         "Waiting for the stream to say what is playing"},
        {player_state::Paused{}, std::nullopt, "Paused", subtitle},
        {player_state::Ended{}, std::nullopt, "Stream ended", subtitle},
        {player_state::Idle{}, std::nullopt, "Stopped", subtitle},
        {player_state::Error{"connection refused"}, std::nullopt,
         "Could not play: connection refused", subtitle},
        {player_state::Playing{}, IcyMetadata{"Song", "Band", "", "Band - Song"}, "Song", "Band"},
        {player_state::Playing{}, IcyMetadata{"Song", "Band", "Album", ""}, "Song", "Band · Album"},
        {player_state::Playing{}, IcyMetadata{"Song", "", "", "Song"}, "Song", "Live"},
    };
    for (const Case& c : cases) {
        hold(1, c.state, c.metadata);
        EXPECT_EQ(text("playing-name"), "One");
        EXPECT_EQ(text("playing-track"), c.track) << c.track;
        EXPECT_EQ(text("playing-artist"), c.artist) << c.track;
        EXPECT_EQ(text("playing-meta"), subtitle);
    }
    EXPECT_TRUE(sensitive("playing-stop"));
    EXPECT_FALSE(exists("playing-art-empty"));
}

TEST_F(NowPlaying, TheArtworkIsRebuiltOnlyForAnotherStation) {
    hold(3);
    const qev_core::NodeId tile = qev_core::tree::find_by_id("playing-art-tile");
    ASSERT_TRUE(tile.valid()) << "an ftp favicon shows the tile";
    hold(3, player_state::Playing{}, IcyMetadata{"Song", "", "", "Song"});
    EXPECT_EQ(qev_core::tree::find_by_id("playing-art-tile"), tile);
    hold(1);
    EXPECT_TRUE(exists("playing-art-tile"));
    EXPECT_NE(qev_core::tree::find_by_id("playing-art-tile"), tile);

    CatalogStation web = station(4, "Four");
    web.favicon = "http://127.0.0.1:9/4.png";
    CatalogStation data = station(5, "Five");
    data.favicon = "data:image/png;base64,AAAA";
    attach({web, data});
    // The tile stands in for a favicon that has not come (and here never
    // comes: nothing listens on the port).
    hold(4);
    EXPECT_FALSE(exists("playing-art"));
    EXPECT_TRUE(exists("playing-art-tile"));
    hold(5);
    EXPECT_FALSE(exists("playing-art"));
    EXPECT_TRUE(exists("playing-art-tile"));
}

// A PNG of one opaque pixel.
std::string one_pixel_png() {
    const guchar pixel[4] = {200, 30, 30, 255};
    GBytes* data = g_bytes_new(pixel, sizeof pixel);
    const auto texture = qev_gtk::ObjectRef<GdkTexture>::adopt(
        gdk_memory_texture_new(1, 1, GDK_MEMORY_R8G8B8A8, data, 4));
    g_bytes_unref(data);
    GBytes* png = gdk_texture_save_to_png_bytes(texture.get());
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(png, &size));
    std::string out(bytes, size);
    g_bytes_unref(png);
    return out;
}

// A favicon the publisher refuses leaves the radio tile, never an empty
// square; one that arrives replaces the tile.
TEST_F(NowPlaying, TheTileShowsUntilTheFaviconArrivesAndWhenItFails) {
    qev_http_test::TestServer server;
    std::atomic<int> answered{0};
    server.on("/missing.png", [&](qev_http_test::ServerExchange& exchange) {
        exchange.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        ++answered;
    });
    server.respond("/icon.png", 200, {{"Content-Type", "image/png"}}, one_pixel_png());
    CatalogStation missing = station(4, "Four");
    missing.favicon = server.url("/missing.png");
    CatalogStation served = station(5, "Five");
    served.favicon = server.url("/icon.png");
    attach({missing, served});

    hold(4);
    ASSERT_TRUE(settle_until([&] { return answered.load() == 1; }));
    settle();
    EXPECT_TRUE(exists("playing-art-tile"));
    EXPECT_FALSE(exists("playing-art"));
    EXPECT_NE(widget_of_type("playing-art-tile", GTK_TYPE_PICTURE), nullptr);

    hold(5);
    EXPECT_TRUE(exists("playing-art-tile")) << "the tile shows while the favicon comes";
    ASSERT_TRUE(settle_until([] { return exists("playing-art"); }));
    EXPECT_FALSE(exists("playing-art-tile"));
}

// The pixels of the image the picture shows; nothing without a picture or an
// image in it.
std::optional<std::vector<uint32_t>> shown_pixels(GtkWidget* picture) {
    GdkPaintable* shown = picture ? gtk_picture_get_paintable(GTK_PICTURE(picture)) : nullptr;
    if (shown == nullptr || !GDK_IS_TEXTURE(shown)) return std::nullopt;
    return texture_pixels(GDK_TEXTURE(shown));
}

// The pixels of the image the picture shows that are the colour, within
// rounding; -1 without a picture or an image in it.
int pixels_in_colour(GtkWidget* picture, qev::Rgba colour) {
    const std::optional<std::vector<uint32_t>> words = shown_pixels(picture);
    if (!words) return -1;
    const auto near = [](uint32_t word, int shift, double channel) {
        return std::abs(static_cast<int>((word >> shift) & 0xff) - channel * 255.0) <= 2.0;
    };
    int count = 0;
    for (uint32_t word : *words)
        if ((word >> 24) == 0xff && near(word, 16, colour.red) && near(word, 8, colour.green) &&
            near(word, 0, colour.blue))
            ++count;
    return count;
}

TEST_F(NowPlaying, ThePlaceholderTileShowsTheShippedRadioInTheAccentColour) {
    const std::filesystem::path empty =
        std::filesystem::temp_directory_path() / ("lirra-no-images-" + std::to_string(getpid()));
    std::filesystem::create_directories(empty);
    for (const std::string& root : {std::string(LIRRA_IMAGE_DIR), empty.string()}) {
        const qev_test::ScopedEnv image_root("QEV_IMAGE_ROOT", root.c_str());
        show([] { return now_playing_page(); });
        hold(1);
        GtkWidget* picture = widget_of_type("playing-art-tile", GTK_TYPE_PICTURE);
        ASSERT_NE(picture, nullptr) << root;
        const int drawn = pixels_in_colour(picture, accent_colour);
        if (root == LIRRA_IMAGE_DIR) {
            // A solid radio: well over a tenth of its square, and not all of it.
            GdkPaintable* image = gtk_picture_get_paintable(GTK_PICTURE(picture));
            ASSERT_NE(image, nullptr);
            const int area = gdk_paintable_get_intrinsic_width(image) *
                             gdk_paintable_get_intrinsic_height(image);
            EXPECT_GT(drawn, area / 10);
            EXPECT_LT(drawn, area * 9 / 10);
        } else {
            EXPECT_EQ(drawn, -1) << "without the image folder the tile has no image";
        }
    }
    std::filesystem::remove_all(empty);
}

// A control that cannot act is drawn dimmed: its symbol stands out from the
// page at most half as far as when it can.
TEST_F(NowPlaying, TheTransportsSymbolsAreDrawnDimmedWhereTheyCannotAct) {
    const qev_test::ScopedEnv image_root("QEV_IMAGE_ROOT", LIRRA_IMAGE_DIR);
    show([] { return now_playing_page(); });
    struct Case {
        std::optional<uint8_t> playing;  // the station held, of the play list 1, 2
        bool previous, next, favourite;  // whether each can act
    };
    const std::vector<const char*> ids = {"playing-previous", "playing-next", "playing-favorite"};
    std::map<std::string, std::vector<int>> able, unable;
    app_.player.play_list.set({uuid_of(1), uuid_of(2)});
    for (const Case& c : {Case{std::nullopt, false, false, false}, Case{1, false, true, true},
                          Case{2, true, false, true}}) {
        if (c.playing) hold(*c.playing);
        for (const auto& [id, can_act] :
             {std::pair{ids[0], c.previous}, {ids[1], c.next}, {ids[2], c.favourite}}) {
            int contrast = -1;
            ASSERT_TRUE(settle_until([&] { return (contrast = strongest_contrast(id)) > 0; }))
                << id << " is drawn, playing " << int(c.playing.value_or(0));
            (can_act ? able : unable)[id].push_back(contrast);
        }
    }
    for (const char* id : ids) {
        ASSERT_FALSE(able[id].empty() || unable[id].empty()) << id;
        const int weakest_able = *std::ranges::min_element(able[id]);
        for (int dimmed : unable[id]) EXPECT_LE(dimmed * 2, weakest_able) << id;
    }
}

TEST_F(NowPlaying, TheTransportWalksThePlayListAndStopFiresTheTrigger) {
    app_.player.play_list.set({uuid_of(1), uuid_of(2), uuid_of(3)});
    hold(2);
    tap("playing-next");
    EXPECT_EQ(app_.player.station.get_untracked()->uuid, uuid_of(3));
    tap("playing-next");
    EXPECT_EQ(app_.player.station.get_untracked()->uuid, uuid_of(3)) << "no wrap at the end";
    tap("playing-previous");
    tap("playing-previous");
    EXPECT_EQ(app_.player.station.get_untracked()->uuid, uuid_of(1));

    int stops = 0;
    qev_reactive::with_owner(owner_, [&] {
        qev_reactive::watch(
            [stop = app_.player.stop] {
                stop.track();
                return true;
            },
            [&](bool) { ++stops; }, 1);
    });
    click("playing-stop");
    EXPECT_EQ(stops, 1);
}

TEST_F(NowPlaying, TheSliderWritesTheVolumeAndTheStarTheFavourite) {
    GtkWidget* scale = widget_of_type("playing-volume", GTK_TYPE_RANGE);
    ASSERT_NE(scale, nullptr);
    gtk_range_set_value(GTK_RANGE(scale), 0.0);
    settle();
    EXPECT_DOUBLE_EQ(app_.player.volume.get_untracked(), 0.0);
    gtk_range_set_value(GTK_RANGE(scale), 1.0);
    settle();
    EXPECT_DOUBLE_EQ(app_.player.volume.get_untracked(), 1.0);

    hold(1);
    tap("playing-favorite");
    EXPECT_TRUE(catalog_.favorites_query->contains(qev_model::station_record_id(uuid_of(1))));
}

TEST_F(NowPlaying, APageBuiltOutsideAWindowWithAScenePanics) {
    qev_reactive::with_owner(owner_, [] {
        try {
            (void)now_playing_page();
            ADD_FAILURE() << "no panic";
        } catch (const qev::Panic& p) {
            EXPECT_STREQ(p.what(), "qevapp: no Scene for the window being built");
        }
    });
}

}  // namespace

namespace {

// The program's Now Playing pane at the default window size: the window
// less its sidebar, header bar and menu bar.
class NowPlayingInItsPane : public NowPlaying {
  protected:
    NowPlayingInItsPane() : NowPlaying(855, 628) {
        show([] { return section_content(Section::Playing); });
    }
};

// A stream's failure text as the media stack gives it: its element path,
// source file and line over many lines. The track line keeps it to two
// lines ending in an ellipsis, and nothing below it moves.
TEST_F(NowPlayingInItsPane, AFailureTextKeepsToTwoLinesAndTheTransportInPlace) {
    // A reason that takes the two lines.
    hold(1, player_state::Error{"The stream's server at stream.example.net refused the "
                                "connection on port 8000, three times over"});
    ASSERT_TRUE(settle_until([] { return text("playing-track").starts_with("Could not play: "); }));
    GtkWidget* track = widget_of_type("playing-track", GTK_TYPE_LABEL);
    ASSERT_NE(track, nullptr);
    ASSERT_TRUE(settle_until([track] { return gtk_widget_get_width(track) > 0; }));
    ASSERT_EQ(pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(track))), 2);
    const double toggle = settled_top_of("playing-toggle"), stop = settled_top_of("playing-stop");
    ASSERT_GT(toggle, 0.0);

    std::string reason =
        "Error from element /GstPlayBin:playbin/GstURIDecodeBin:uridecodebin0/"
        "GstSoupHTTPSrc:source: Internal data stream error.";
    for (int i = 0; i < 6; ++i)
        reason +=
            "\n../libs/gst/base/gstbasesrc.c(3132): gst_base_src_loop (): "
            "/GstPlayBin:playbin/GstURIDecodeBin:uridecodebin0/GstSoupHTTPSrc:source";
    hold(1, player_state::Error{reason});
    ASSERT_TRUE(settle_until([] { return text("playing-track").size() > 200; }));
    track = widget_of_type("playing-track", GTK_TYPE_LABEL);
    ASSERT_NE(track, nullptr);
    PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(track));
    EXPECT_EQ(pango_layout_get_line_count(layout), 2);
    EXPECT_TRUE(pango_layout_is_ellipsized(layout));
    EXPECT_TRUE(node_text("playing-track").starts_with("Could not play: Error from element /"));
    // Nothing is pushed down by the longer text. (The centred column may sit
    // a line's half higher once its lines have settled, whichever text they
    // hold: the exact place is not what this guards.)
    EXPECT_LE(settled_top_of("playing-toggle"), toggle);
    EXPECT_LE(settled_top_of("playing-stop"), stop);
}

}  // namespace

namespace {

using NowPlayingByPointer = NowPlaying;

// The star is a shown image swapped for another on each tap: every click on
// it through the X server turns the favourite over, not only the first.
TEST_F(NowPlayingByPointer, EveryClickOnTheStarTurnsTheFavouriteOver) {
    if (!qev_gtk_test::ServerInput::on_own_display())
        GTEST_SKIP() << qev_gtk_test::ServerInput::skip_reason;
    hold(1);
    // The element holds the shown image, the first node under it with a widget.
    auto star = [] {
        qev_core::NodeId drawn = node("playing-favorite");
        while (drawn.valid() && widget_of(drawn) == nullptr)
            drawn = qev_core::tree::first_child(drawn);
        return drawn.valid() ? widget_of(drawn) : nullptr;
    };
    ASSERT_TRUE(settle_until([&] { return star() != nullptr; }));
    ASSERT_TRUE(qev_gtk_test::ServerInput::focus(GTK_WIDGET(gtk_widget_get_root(star()))));
    qev_gtk_test::ServerInput input;
    const uint64_t id = qev_model::station_record_id(uuid_of(1));
    for (const bool favourite : {true, false, true}) {
        ASSERT_TRUE(
            settle_until([&] { return star() != nullptr && gtk_widget_get_width(star()) > 0; }));
        input.click(star());
        EXPECT_TRUE(settle_until([&] {
            return catalog_.favorites_query->contains(id) == favourite;
        })) << "after the click that should make it "
            << (favourite ? "a favourite" : "none");
    }
}

}  // namespace
