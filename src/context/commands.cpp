/*
 * Turns listener actions into writes to the player's signals and triggers, the favourites store
 * and the scene. Playback of a new station goes through `play_station`, which checks the URL
 * before it records or writes anything; `play_adjacent` finds a neighbour's uuid in the play list,
 * looks the station up in the catalog and then takes the same path. The player's signals are the
 * shared state. The helpers read them tracked, so commands that must not subscribe their caller
 * wrap those reads in `untracked`.
 */
#include "context/commands.hpp"

#include <algorithm>
#include <utility>

#include "catalog/library.hpp"
#include "qev/log.hpp"
#include "qev/utf8.hpp"
#include "qev_model/app_records/records.hpp"
#include "qev_part_http/url.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/observer.hpp"

namespace qevapp {

namespace {

// Compares the uuids byte by byte and stops at the first match, so a station listed twice is
// placed at its earlier position.
std::optional<size_t> position_in(const std::vector<Bytes>& list, std::span<const uint8_t> uuid) {
    const auto it =
        std::ranges::find_if(list, [&](const Bytes& b) { return std::ranges::equal(b, uuid); });
    if (it == list.end()) return std::nullopt;
    return static_cast<size_t>(it - list.begin());
}

std::optional<Bytes> current_uuid(const Player& player) {
    // This read is tracked: whoever calls it inside an effect runs again when the station changes.
    return player.station.with([](const std::optional<Station>& s) -> std::optional<Bytes> {
        if (!s) return std::nullopt;
        return s->uuid;
    });
}

}  // namespace

std::string stream_url(std::string_view url, std::string_view url_resolved) {
    return std::string(url_resolved.empty() ? url : url_resolved);
}

std::string station_stream_url(const Station& station) {
    return stream_url(station.url, station.url_resolved);
}

bool is_web_url(std::string_view url) {
    // Text that does not parse is refused like a wrong scheme or an empty host.
    const std::optional<qev_part_http::Url> parsed = qev_part_http::parse_url(url);
    return parsed && (parsed->scheme == "http" || parsed->scheme == "https") &&
           !parsed->host.empty();
}

namespace {

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether every "%" of the text starts an escape of two hexadecimal digits.
bool has_only_valid_escapes(std::string_view text) {
    for (size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
        // The length is tested first so that the two digits can be read. In "a%4" the sign is at 1
        // and 1 + 2 reaches the size 3, so it is refused; "a%41" has size 4 and passes.
        if (at + 2 >= text.size() || !is_hex_digit(text[at + 1]) || !is_hex_digit(text[at + 2]))
            return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> playable_url(std::string_view url) {
    const std::optional<qev_part_http::Url> parsed = qev_part_http::parse_url(url);
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || parsed->host.empty())
        return std::nullopt;
    // From here on the checks look at the serialised text, because that is what gets returned, not
    // the input.
    std::string serialized = parsed->serialize();
    // The media stack reads the text again with its own parser: only a text
    // that is a valid URL and reads back to the same one is handed on.
    if (!has_only_valid_escapes(serialized)) return std::nullopt;
    // It also refuses user info that does not decode to UTF-8.
    if (!qev::utf8::is_valid(qev_part_http::percent_decode(parsed->username)) ||
        !qev::utf8::is_valid(qev_part_http::percent_decode(parsed->password)))
        return std::nullopt;
    const std::optional<qev_part_http::Url> again = qev_part_http::parse_url(serialized);
    // A text that changes on a second parse could mean another address to another reader, so just
    // a stable one passes.
    if (!again || again->serialize() != serialized) return std::nullopt;
    return serialized;
}

void play_station(const Player& player, const Station& station, std::string url,
                  std::vector<Bytes> list) {
    // Checked before anything else, so a refused URL adds no recent and leaves the station, the
    // list and the current playback as they are.
    std::optional<std::string> stream = playable_url(url);
    if (!stream) {
        QEV_WARN(app_log_target, "not playing {} ({}): its stream is not an http or https URL",
                 station.name, uuid_text(station.uuid));
        return;
    }
    QEV_INFO(app_log_target, "playing {} ({})", station.name, uuid_text(station.uuid));
    record_played(App::fetch().catalog.container, station.uuid);
    // The batch holds back the effects until all the values are written, so `load` is not acted on
    // with the new station and the old URL.
    qev_reactive::batch([&] {
        // An empty list means "keep the present one"; `play_adjacent` relies on this to go on
        // stepping through the same list.
        if (!list.empty()) player.play_list.set(std::move(list));
        player.station.set(station);
        player.stream_url.set(std::move(*stream));
        player.load.notify();
    });
}

void toggle_playback(const Player& player) {
    const PlayerState state = player.state.get_untracked();
    // Loading counts as playing, so a second press while a stream is still connecting pauses it
    // instead of loading it again.
    if (is_loading_or_playing(state)) {
        player.pause.notify();
    } else if (std::holds_alternative<player_state::Paused>(state)) {
        player.play.notify();
    } else {
        // The remaining states have nothing to resume, so the stream is loaded afresh. Both a
        // station and a URL are needed, or `load` would fire with nothing to play.
        const bool has_station = player.station.with_untracked(
            [](const std::optional<Station>& s) { return s.has_value(); });
        const bool has_url =
            player.stream_url.with_untracked([](const std::string& u) { return !u.empty(); });
        if (has_station && has_url) player.load.notify();
    }
}

std::optional<size_t> current_index(const Player& player) {
    const std::optional<Bytes> uuid = current_uuid(player);
    if (!uuid) return std::nullopt;
    // Nothing is returned as well when the station was started from outside the list.
    return player.play_list.with(
        [&](const std::vector<Bytes>& list) { return position_in(list, *uuid); });
}

void play_adjacent(const Player& player, int64_t step) {
    const App app = App::fetch();
    std::optional<Bytes> next;
    // `current_index` and the list read both track, and a command must not tie its caller to the
    // player's signals.
    qev_reactive::untracked([&] {
        const std::optional<size_t> at = current_index(player);
        if (!at) return;
        // Signed arithmetic lets a step before the start be seen: position 0 with step -1 gives -1
        // and is refused. In a list of three, position 2 with step 1 gives 3, which is refused as
        // well.
        const int64_t to = static_cast<int64_t>(*at) + step;
        player.play_list.with([&](const std::vector<Bytes>& list) {
            if (to >= 0 && static_cast<uint64_t>(to) < list.size())
                next = list[static_cast<size_t>(to)];
        });
    });
    if (!next) return;
    // The play list holds uuids alone, so the station is read from the catalog attached now, which
    // may no longer contain it.
    const std::optional<Station> station = find_station(app.catalog, *next);
    if (!station) return;
    play_station(player, *station, station_stream_url(*station), {});
}

bool is_favorite(const Player& player) {
    const std::optional<Bytes> uuid = current_uuid(player);
    if (!uuid) return false;
    // Asks the live query, not the store, so the answer also follows a favourite added or removed
    // elsewhere.
    return App::fetch().catalog.favorites_query->contains(qev_model::station_record_id(*uuid));
}

void toggle_current_favorite(const Player& player) {
    // The uuid is copied out untracked, so the toggle works on the station of this moment and the
    // caller is not subscribed.
    const std::optional<Bytes> uuid = qev_reactive::untracked([&] { return current_uuid(player); });
    if (!uuid) return;
    toggle_favorite(App::fetch().catalog.container, *uuid);
}

void open_current_station(const Player& player, const Catalog& catalog, const Scene& scene) {
    const std::optional<Bytes> uuid = qev_reactive::untracked([&] { return current_uuid(player); });
    if (!uuid) return;
    const std::optional<Station> station = find_station(catalog, *uuid);
    if (!station) return;
    // The empty list replaces the scene's list context, so the page opens without neighbours from
    // an earlier list. The row id comes from the `catalog` passed in, which has to be the one the
    // scene shows.
    scene.select_in_section(Section::Library, {}, static_cast<int64_t>(station->id));
}

}  // namespace qevapp
