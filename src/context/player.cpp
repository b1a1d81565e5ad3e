/*
 * Creates the player's bundle of signals and triggers and converts its volume between a number and
 * stored text. volume_from_pref yields a number in 0..1 that suits create, and watch_volume sends
 * later changes of the volume signal back to the preferences through volume_text. The two
 * conversions have to stay inverse for values in that range, or a volume would drift between runs.
 */
#include "context/player.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "qev_part_prefs/prefs.hpp"
#include "qev_reactive/watch.hpp"

namespace qevapp {

namespace {
constexpr std::string_view volume_key = "app.volume";
}  // namespace

Player Player::create(double volume) {
    using qev_reactive::Signal;
    using qev_reactive::Trigger;
    Player p;
    p.station = Signal<std::optional<qev_model::Station>>::create(std::nullopt);
    p.stream_url = Signal<std::string>::create(std::string());
    p.state = Signal<PlayerState>::create(player_state::Idle{});
    p.metadata = Signal<std::optional<IcyMetadata>>::create(std::nullopt);
    p.play_list = Signal<std::vector<qev_model::Bytes>>::create({});
    p.volume = Signal<double>::create(volume);
    p.play = Trigger::create();
    p.pause = Trigger::create();
    p.stop = Trigger::create();
    p.load = Trigger::create();
    return p;
}

double volume_from_pref(const std::optional<std::string>& stored) {
    if (!stored) return default_volume;
    std::string_view text = *stored;
    // std::from_chars accepts a minus sign but no leading plus, so "+0.5" would fail without this
    // step.
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check rejects trailing text: "0.5x" parses as 0.5 but stops before the x. A number
    // too large for a double, such as "1e999", sets ec and gives the default too.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return default_volume;
    // A NaN would pass any clamp and reach the player unchanged.
    if (std::isnan(value)) return default_volume;
    // "1.7" and "inf" become 1, "-3" becomes 0.
    return std::clamp(value, 0.0, 1.0);
}

std::string volume_text(double volume) {
    char buffer[64];
    // Adding +0.0 turns -0.0 into 0.0, so no "-0" is stored.
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, volume + 0.0, std::chars_format::fixed);
    // Fixed notation can outgrow the buffer: 1e300 needs 301 digits. The fallback keeps six
    // decimals.
    if (ec != std::errc()) return std::to_string(volume);
    return std::string(buffer, end);
}

void watch_volume(const Player& player) {
    // The closure holds a copy of the volume handle and not the reference to player, which may be
    // gone when the watch runs again.
    qev_reactive::watch(
        [volume = player.volume] { return volume.get(); },
        [](double value) { qev_part_prefs::prefs_set(volume_key, volume_text(value)); },
        qev_reactive::structural_priority);
}

bool is_loading_or_playing(const PlayerState& state) {
    return std::holds_alternative<player_state::Loading>(state) ||
           std::holds_alternative<player_state::Playing>(state);
}

}  // namespace qevapp
