/*
 * Derives the toolbar from the player's signals. transport_toolbar first asks whether the toolkit
 * has toolbars, then transport_items reads the state, station, favourite and play list and builds
 * a fresh list from them. Nothing is cached or updated in place: a press acts on the player, and
 * the signals it changes cause the next run.
 */
#include "shell/transport.hpp"

#include <utility>
#include <variant>

#include "context/commands.hpp"
#include "pages/station_text.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_pieces/tr.hpp"

namespace qevapp {

namespace {

// A transport button: its text is also its tooltip.
template <class F>
qev_pieces::ToolbarItem button(std::string id, std::string text, qev_core::menu::MenuIcon icon,
                               bool enabled, F action) {
    // text is copied into the button because the tooltip needs it again; only id and action can be
    // moved.
    qev_pieces::ToolbarItem item = qev_pieces::ToolbarItem::button(std::move(id), text)
                                       .with_tooltip(text)
                                       .on_press(std::move(action));
    item.icon = std::move(icon);
    item.enabled = enabled;
    return item;
}

}  // namespace

std::string now_playing_status(const App& app) {
    const Player& player = app.player;
    const std::optional<std::string> name = player.station.with(
        [](const std::optional<Station>& s) { return s ? std::optional(s->name) : std::nullopt; });
    // Returns before the state and metadata are read, so without a station this function depends
    // on the station signal alone. Once a station is set, the next run reads the others.
    if (!name) return {};
    const PlayerState state = player.state.get();
    std::string suffix;
    if (std::holds_alternative<player_state::Loading>(state)) {
        suffix = qev_pieces::tr_now("playing_state_loading");
    } else if (std::holds_alternative<player_state::Error>(state)) {
        suffix = qev_pieces::tr_now("station_offline");
    } else {
        // Reached in all states but loading and error, so an announced title is never shown next
        // to those. A station "Jazz" with the title "Blue" reads "Jazz · Blue"; an empty title
        // leaves just "Jazz".
        suffix = player.metadata.with(
            [](const std::optional<IcyMetadata>& m) { return m ? m->display : std::string(); });
    }
    if (suffix.empty()) return *name;
    return *name + std::string(detail_separator) + suffix;
}

std::vector<qev_pieces::ToolbarItem> transport_toolbar(const Player& player, const App& app) {
    // Tested before any player signal is read, so where toolbars are unavailable the caller gains
    // no dependency on the player.
    if (qev_core::tree::native_capability(qev_core::tree::NativeCapability::WindowToolbars) ==
        qev_core::tree::Capability::Unavailable)
        return {};
    return transport_items(player, app);
}

// The buttons follow player but the status text follows app.player, so both arguments must stand
// for the same player, as they do in app_root.
std::vector<qev_pieces::ToolbarItem> transport_items(const Player& player, const App& app) {
    using qev_pieces::ToolbarItem;
    using qev_pieces::ToolbarPlacement;
    using qev_spec::BuiltinIcon;
    const bool busy = is_loading_or_playing(player.state.get());
    const bool has_station =
        player.station.with([](const std::optional<Station>& s) { return s.has_value(); });
    const bool favorite = is_favorite(player);
    const std::optional<size_t> index = current_index(player);
    const size_t length =
        player.play_list.with([](const std::vector<Bytes>& l) { return l.size(); });

    std::vector<ToolbarItem> items;
    // Read here, tracked, so that the list follows the announced title too.
    items.push_back(
        ToolbarItem::text("tb-now", now_playing_status(app)).placed(ToolbarPlacement::Start));
    // Without an index, when the current station has no place in the play list, both this button
    // and next are disabled. In a list of three, index 0 disables previous and index 2 disables
    // next.
    items.push_back(button("tb-previous", qev_pieces::tr_now("playing_previous"),
                           std::string("skip_previous"), index && *index > 0,
                           [player] { play_adjacent(player, -1); }));
    // Loading counts as busy, so the button already offers pause while the stream is connecting.
    // The action is the same toggle either way; only the label and icon change.
    items.push_back(button("tb-play", qev_pieces::tr_now(busy ? "cmd_pause" : "cmd_play"),
                           busy ? BuiltinIcon::Pause : BuiltinIcon::Play, has_station,
                           [player] { toggle_playback(player); }));
    // Written as index plus one, since length is unsigned and length minus one would wrap to a
    // huge number for an empty list.
    items.push_back(button("tb-next", qev_pieces::tr_now("playing_next"), std::string("skip_next"),
                           index && *index + 1 < length, [player] { play_adjacent(player, 1); }));
    items.push_back(button("tb-stop", qev_pieces::tr_now("cmd_stop"), BuiltinIcon::Stop,
                           has_station, [stop = player.stop] { stop.notify(); }));
    items.push_back(button("tb-favorite",
                           qev_pieces::tr_now(favorite ? "cmd_unfavorite" : "cmd_favorite"),
                           favorite ? BuiltinIcon::Star : BuiltinIcon::Bookmark, has_station,
                           [player] { toggle_current_favorite(player); }));
    return items;
}

}  // namespace qevapp
