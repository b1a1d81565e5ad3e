/*
 * Turns the player's signals into toolbar items: a status text, then the buttons for previous,
 * play or pause, next, stop and favorite. transport_toolbar gives an empty list where the native
 * toolbar is unavailable and otherwise hands over to transport_items, which reads the signals and
 * makes the whole list anew on each call. Labels, icons and disabled states are therefore a
 * snapshot, while the press handlers hold copied handles to the live signals and triggers.
 */
#include "lib/transport.hpp"

#include <utility>
#include <variant>

#include "lib/commands.hpp"
#include "lib/strings.hpp"
#include "pages/station_text.hpp"
#include "qev_core/tree/tree_ops.hpp"

namespace qevapp {

namespace {

bool is_busy(const PlayerState& state) {
    return std::holds_alternative<player_state::Loading>(state) ||
           std::holds_alternative<player_state::Playing>(state);
}

qev_pieces::ToolbarItem labelled_button(std::string id, std::string text) {
    return qev_pieces::ToolbarItem::button(std::move(id), text).with_tooltip(text);
}

}  // namespace

std::string now_playing_status(const App& app) {
    const Player& player = app.player;
    const std::optional<std::string> name = player.station.with(
        [](const std::optional<Station>& s) { return s ? std::optional(s->name) : std::nullopt; });
    // Without a station the text is empty, and state and metadata are not read at all.
    if (!name) return {};
    const PlayerState state = player.state.get();
    std::string suffix;
    // Loading and error texts take precedence over the announced title, so a title left from
    // earlier does not show while a stream loads or has failed.
    if (std::holds_alternative<player_state::Loading>(state)) {
        suffix = text_of("playing_state_loading");
    } else if (std::holds_alternative<player_state::Error>(state)) {
        suffix = text_of("station_offline");
    } else {
        suffix = player.metadata.with([](const std::optional<IcyMetadata>& m) {
            return m ? m->display : std::string();
        });
    }
    // An absent or empty announced title gives the bare name, with no separator left hanging after
    // it.
    if (suffix.empty()) return *name;
    return *name + std::string(detail_separator) + suffix;
}

std::vector<qev_pieces::ToolbarItem> transport_toolbar(const Player& player, const App& app) {
    if (qev_core::tree::native_capability(toolbar_capability) == qev_core::tree::Capability::Unavailable)
        return {};
    return transport_items(player, app);
}

std::vector<qev_pieces::ToolbarItem> transport_items(const Player& player, const App& app) {
    using qev_pieces::ToolbarItem;
    namespace icons = transport_icons;
    // Loading counts as busy, so the button offers pause from the moment a stream starts to load.
    const bool busy = is_busy(player.state.get());
    const bool has_station =
        player.station.with([](const std::optional<Station>& s) { return s.has_value(); });
    const bool favorite = is_favorite(player);
    // Empty when there is no current position in the play list; previous and next are then both
    // disabled.
    const std::optional<size_t> index = current_index(player);
    const size_t length = player.play_list.with([](const std::vector<Bytes>& l) { return l.size(); });

    std::vector<ToolbarItem> items;
    // Read here, tracked, so that the list follows the announced title too.
    items.push_back(ToolbarItem::text("tb-now", now_playing_status(app)).placed(2));
    ToolbarItem previous = labelled_button("tb-previous", text_of("playing_previous"))
                               .icon_named("skip_previous")
                               .on_press([player] { play_adjacent(player, -1); });
    // The first entry has nothing before it. The index is tested for presence before it is read.
    if (!(index && *index > 0)) previous = std::move(previous).disabled();
    items.push_back(std::move(previous));

    // Label and icon show what a press will do, not the present state: a busy player shows pause.
    ToolbarItem play = labelled_button("tb-play", text_of(busy ? "cmd_pause" : "cmd_play"))
                           .icon_code(busy ? icons::pause : icons::play)
                           .on_press([player] { toggle_playback(player); });
    if (!has_station) play = std::move(play).disabled();
    items.push_back(std::move(play));

    ToolbarItem next = labelled_button("tb-next", text_of("playing_next"))
                           .icon_named("skip_next")
                           .on_press([player] { play_adjacent(player, 1); });
    // With three stations, index 2 disables next because 2 + 1 < 3 is false. Adding to the index,
    // rather than subtracting from the unsigned length, avoids wrapping round on an empty list.
    if (!(index && *index + 1 < length)) next = std::move(next).disabled();
    items.push_back(std::move(next));

    ToolbarItem stop = labelled_button("tb-stop", text_of("cmd_stop"))
                           .icon_code(icons::stop)
                           .on_press([stop = player.stop] { stop.notify(); });
    if (!has_station) stop = std::move(stop).disabled();
    items.push_back(std::move(stop));

    // The label names the action, so a station that is already a favorite offers to be removed.
    ToolbarItem fav = labelled_button("tb-favorite", text_of(favorite ? "cmd_unfavorite" : "cmd_favorite"))
                          .icon_code(favorite ? icons::star : icons::bookmark)
                          .on_press([player] { toggle_current_favorite(player); });
    if (!has_station) fav = std::move(fav).disabled();
    items.push_back(std::move(fav));
    return items;
}

}  // namespace qevapp
