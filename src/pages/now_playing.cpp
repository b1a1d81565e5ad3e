/*
 * Lays out the player's state as a centred column of artwork, texts and controls, built once and
 * then kept current by closures over the player's signals. The text functions share the facts out
 * between lines: the track line prefers the announced title and falls back to the playback state,
 * and the artist line is chosen to go with it. Controls do not change the page themselves; they
 * call player commands or write signals, and the page follows. Only the artwork is rebuilt per
 * station, keyed by the station's uuid.
 */
#include "pages/now_playing.hpp"

#include <utility>
#include <variant>
#include <vector>

#include "context/commands.hpp"
#include "pages/page_colours.hpp"
#include "pages/station_text.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_piece_remote_image/remote_image.hpp"
#include "qev_pieces/containers.hpp"
#include "qev_pieces/image.hpp"
#include "qev_pieces/inputs.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/structure.hpp"
#include "qev_pieces/tr.hpp"

namespace qevapp {

namespace {

using namespace qev_pieces;

constexpr double text_width = 480.0;
constexpr double meta_width = 420.0;
constexpr Rgba accent_background = accent_at(0.12);
constexpr Rgba white{1.0, 1.0, 1.0, 1.0};
constexpr Rgba favourite_gold{245.0 / 255, 158.0 / 255, 11.0 / 255, 1.0};

// Tests for a station inside with, so the caller depends on the station signal without copying the
// Station.
bool has_station(const Player& player) {
    return player.station.with([](const std::optional<Station>& s) { return s.has_value(); });
}

// Loading counts as active, so the toggle already offers pause while a stream is still connecting.
bool is_active(const PlayerState& state) {
    return std::holds_alternative<player_state::Loading>(state) ||
           std::holds_alternative<player_state::Playing>(state);
}

// The station-less artwork: the radio symbol on an accent-tinted square.
auto art_tile() {
    // The 120 symbol with 60 of padding on each side comes to 240, the size playing_art gives the
    // favicon, so replacing one with the other does not move the layout. Change the two together.
    return Image::named("radio")
        .tint_of(accent_colour)
        .frame(120.0, 120.0)
        .padding(60.0)
        .background(accent_background)
        .container(24.0);
}

Grid centred_row(double spacing, Children pieces) {
    // The alignment is set on the finished row so that pieces of different heights, such as the
    // 40-high skip icons beside the larger toggle, line up on their middles.
    Grid row = Grid::row(spacing, std::move(pieces));
    row.alignment = Alignment::Centre;
    return row;
}

// The lines of the page whose texts come from the station or its stream
// keep to two lines each, so a long name, title or failure text cannot push
// the transport out of the window.
constexpr uint8_t text_lines = 2;

// The element id names the label itself, inside its width limit.
auto centred_text(Label label, std::string id, double width) {
    return std::move(label)
        .aligned(TextAlignment::Centre)
        .max_lines(text_lines)
        .id(std::move(id))
        .max_width(width);
}

Piece transport(const Player& player) {
    auto previous = Image::named("skip_previous")
                        .tint_fn([player] {
                            // Full strength needs an earlier entry in the play list: index 1 or
                            // more. Index 0 and a station outside the list both give 0.35. Only
                            // the tint changes here; a tap still reaches play_adjacent.
                            const std::optional<size_t> at = current_index(player);
                            return secondary_icon(at && *at > 0 ? 1.0 : 0.35);
                        })
                        .frame(40.0, 40.0)
                        .id("playing-previous")
                        .on_tap([player] { play_adjacent(player, -1); });
    // The padding, background, id and tap handler are applied to the Show and not to the two
    // symbols, so they stay in place when pause and play swap. A 44 symbol with 16 of padding on
    // each side is 76 wide, and 38 is half of that.
    auto toggle = Show([player] { return player.state.with(is_active); },
                       [] { return Image::named("pause").tint_of(white).frame(44.0, 44.0); })
                      .otherwise_show([] {
                          return Image::named("play_arrow").tint_of(white).frame(44.0, 44.0);
                      })
                      .padding(16.0)
                      .background(ColourSource(
                          [player] { return accent_at(has_station(player) ? 1.0 : 0.45); }))
                      .container(38.0)
                      .id("playing-toggle")
                      .on_tap([player] { toggle_playback(player); });
    auto next = Image::named("skip_next")
                    .tint_fn([player] {
                        const std::optional<size_t> at = current_index(player);
                        // The length is read tracked as well as the index, so the tint also
                        // follows a play list that grows or shrinks around the current station.
                        const size_t length = player.play_list.with(
                            [](const std::vector<Bytes>& l) { return l.size(); });
                        // In a list of three, index 1 gives 2 < 3 and full strength, while index 2
                        // gives 3 < 3 and the dim tint. Adding to the index, instead of taking 1
                        // from the unsigned length, avoids a wrap when the list is empty.
                        return secondary_icon(at && *at + 1 < length ? 1.0 : 0.35);
                    })
                    .frame(40.0, 40.0)
                    .id("playing-next")
                    .on_tap([player] { play_adjacent(player, 1); });
    return centred_row(28.0, {std::move(previous), std::move(toggle), std::move(next)});
}

Piece favourite_and_volume(const Player& player) {
    // Both star images are 28 square and share the id and tap handler set on the Show, so marking
    // a favourite changes only the picture. Without a station the outline is dimmed to 0.4.
    auto star =
        Show([player] { return is_favorite(player); },
             [] { return Image::named("star").tint_of(favourite_gold).frame(28.0, 28.0); })
            .otherwise_show([player] {
                return Image::named("star_outline")
                    .tint_fn([player] { return secondary_icon(has_station(player) ? 1.0 : 0.4); })
                    .frame(28.0, 28.0);
            })
            .id("playing-favorite")
            .on_tap([player] { toggle_current_favorite(player); });
    auto volume_icon = [](std::string_view name) {
        return Image::named(name).tint_of(secondary_icon(1.0)).frame(22.0, 22.0);
    };
    // The slider is given the player's volume signal itself, with a range from 0 to 1, so no
    // separate handler is needed here to carry the value across.
    return centred_row(12.0,
                       {std::move(star), volume_icon("volume_down"),
                        Slider(player.volume, 0.0, 1.0).id("playing-volume").frame(200.0, 44.0),
                        volume_icon("volume_up")});
}

}  // namespace

std::string player_state_text(const PlayerState& state) {
    // The branch is picked at compile time for each alternative, and the lambda has no return
    // after the last one. A new alternative in PlayerState therefore needs its own branch here.
    return std::visit(
        [](const auto& s) -> std::string {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, player_state::Idle>)
                return tr_now("playing_state_idle");
            if constexpr (std::is_same_v<S, player_state::Loading>)
                return tr_now("playing_state_loading");
            if constexpr (std::is_same_v<S, player_state::Playing>)
                return tr_now("playing_state_playing");
            if constexpr (std::is_same_v<S, player_state::Paused>)
                return tr_now("playing_state_paused");
            if constexpr (std::is_same_v<S, player_state::Ended>)
                return tr_now("playing_state_ended");
            if constexpr (std::is_same_v<S, player_state::Error>) {
                // The player's own message is inserted into the translated sentence as its reason,
                // so this text can be long; the page limits the lines that show it.
                return tr_now("playing_state_error", {{"reason", s.message}});
            }
        },
        state);
}

std::string now_playing_name_text(const Player& player) {
    return player.station.with(
        [](const std::optional<Station>& s) { return s ? s->name : tr_now("playing_nothing"); });
}

std::string now_playing_track_text(const Player& player) {
    if (!has_station(player)) return tr_now("playing_pick");
    // Missing metadata and metadata with an empty title are treated alike: both lead to the state
    // text below. The title is copied out because it is used after the read has ended.
    std::string title = player.metadata.with(
        [](const std::optional<IcyMetadata>& m) { return m ? m->title : std::string(); });
    if (!title.empty()) return title;
    return player.state.with(player_state_text);
}

std::string now_playing_artist_text(const Player& player) {
    // The cases run from the most specific to the least: announced artist and album, then the
    // state text when metadata names neither, then a note that no track is announced while active,
    // and last the station's subtitle. Without a station the line is empty.
    const std::optional<Station> station = player.station.get();
    if (!station) return {};
    const std::optional<IcyMetadata> metadata = player.metadata.get();
    if (metadata) {
        // Only parts with text are collected, so an artist without an album is joined alone and no
        // empty part reaches join_details.
        std::vector<std::string> parts;
        if (!metadata->artist.empty()) parts.push_back(metadata->artist);
        if (!metadata->album.empty()) parts.push_back(metadata->album);
        if (!parts.empty()) return join_details(parts);
        return player.state.with(player_state_text);
    }
    // Without metadata the track line already shows the state, so this line says something else
    // instead of repeating it.
    if (player.state.with(is_active)) return tr_now("playing_track_none");
    return station_subtitle(*station);
}

std::string now_playing_meta_text(const Player& player) {
    return player.station.with(
        [](const std::optional<Station>& s) { return s ? station_subtitle(*s) : std::string(); });
}

Piece playing_art(qev_reactive::Signal<std::optional<Station>> station) {
    // An untracked read is enough because the page calls this from a Keyed builder, which runs
    // again when the station's uuid changes. A changed favicon under the same uuid does not
    // rebuild the artwork.
    const std::string favicon = station.with_untracked(
        [](const std::optional<Station>& s) { return s ? s->favicon : std::string(); });
    const bool web =
        favicon.size() > 6 && (favicon.starts_with("http://") || favicon.starts_with("https://"));
    // An empty favicon or one with another scheme ends here, before a RemoteImage is created.
    if (!web) return art_tile().id("playing-art-tile");
    using qev_piece_remote_image::ImageBytes;
    using qev_piece_remote_image::RemoteImage;
    RemoteImage image = RemoteImage::create(favicon);
    image.shape = qev_piece_remote_image::Shape::rounded(24.0);
    image.placeholder = accent_background;
    // The tile stands in until the favicon has arrived, and for good when its
    // download fails: there is never an empty square.
    const qev_reactive::Signal<ImageBytes> bytes = image.bytes;
    // The builder works on a copy of the captured image, so the captured one remains available if
    // the Show has to build its content again.
    return Show([bytes] { return bytes.with([](const ImageBytes& b) { return b.has_value(); }); },
                [image] { return RemoteImage(image).frame(240.0, 240.0).id("playing-art"); })
        .otherwise_show([] { return art_tile().id("playing-art-tile"); });
}

Piece now_playing_page() {
    const Scene scene = Scene::fetch();
    const App app = App::fetch();
    const Player player = app.player;
    // Where the window has header-bar toolbars the station's page is opened
    // from there; without them the page offers a button.
    const bool offers_open =
        qev_core::tree::native_capability(qev_core::tree::NativeCapability::HeaderBarToolbars) ==
        qev_core::tree::Capability::Unavailable;

    // The key is the uuid alone, so other changes to the station's data keep the artwork. With no
    // station there is no key and nothing is built, which is exactly when empty_artwork below is
    // shown.
    auto artwork = Keyed(
        [player] {
            return player.station.with([](const std::optional<Station>& s) {
                return s ? std::optional<Bytes>(s->uuid) : std::nullopt;
            });
        },
        [player](const Bytes&) { return playing_art(player.station); });
    auto empty_artwork = Show([player] { return !has_station(player); },
                              [] { return art_tile().id("playing-art-empty"); });

    auto name =
        Label([player] { return now_playing_name_text(player); }).style(TextStyle::Subtitle);
    auto track =
        Label([player] { return now_playing_track_text(player); }).style(TextStyle::Strong);
    auto artist =
        Label([player] { return now_playing_artist_text(player); }).style(TextStyle::Detail).dim();
    auto meta =
        Label([player] { return now_playing_meta_text(player); }).style(TextStyle::Detail).dim();

    // offers_open is settled once when the page is built, while the station is checked live, so
    // the button comes and goes only where the page offers it at all.
    auto open = Show([player, offers_open] { return offers_open && has_station(player); },
                     [player, catalog = app.catalog, scene] {
                         return Button(tr("playing_open"))
                             .on_press([player, catalog, scene] {
                                 open_current_station(player, catalog, scene);
                             })
                             .id("playing-open");
                     });
    auto stop = Button(tr("cmd_stop"))
                    .enabled_when([player] { return has_station(player); })
                    .on_press([stop = player.stop] { stop.notify(); })
                    .id("playing-stop");

    // The spacers at both ends share the spare height, which keeps the group in the middle. The
    // two artwork entries sit side by side in the list but are never shown together.
    Children column = {Spacer(),
                       std::move(artwork),
                       std::move(empty_artwork),
                       centred_text(std::move(name), "playing-name", text_width),
                       centred_text(std::move(track), "playing-track", text_width),
                       centred_text(std::move(artist), "playing-artist", text_width),
                       transport(player),
                       favourite_and_volume(player),
                       centred_text(std::move(meta), "playing-meta", meta_width),
                       std::move(open),
                       std::move(stop),
                       Spacer()};
    return Container(16.0, Alignment::Centre, std::move(column)).expand(Expand::Both).padding(24.0);
}

}  // namespace qevapp
