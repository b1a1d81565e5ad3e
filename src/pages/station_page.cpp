#include "pages/station_page.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "catalog/library.hpp"
#include "context/commands.hpp"
#include "pages/now_playing.hpp"
#include "pages/page_colours.hpp"
#include "pages/station_text.hpp"
#include "qev/utf8.hpp"
#include "qev_core/present/delay.hpp"
#include "qev_pieces/containers.hpp"
#include "qev_pieces/inputs.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/record_text.hpp"
#include "qev_pieces/structure.hpp"
#include "qev_pieces/tr.hpp"

namespace qevapp {

namespace {

using namespace qev_pieces;
using qev_model::Note;

constexpr Rgba chip_background = accent_at(0.14);
constexpr Rgba link_colour{0.0, 0.478, 1.0, 1.0};
// The playback state's lines, the most a failure's reason takes.
constexpr uint8_t state_lines = 2;
// How long the tag field keeps its text after Add.
constexpr std::chrono::milliseconds tag_field_clear_ms{80};

// A fact row, left out when it has no value.
void add_fact(Children& rows, std::string_view title_key, std::string value) {
    if (value.empty()) return;
    rows.push_back(FormRow(tr(title_key), Label(std::move(value)).style(TextStyle::Body)));
}

std::vector<StreamVariant> station_variants(const App& app, const Station& station) {
    if (!app.catalog.attached.get_untracked()) return {};
    // A failed read shows the single Play button.
    auto variants = station_streams(*app.catalog.container, station.uuid);
    return variants ? std::move(*variants) : std::vector<StreamVariant>{};
}

Piece play_button(const App& app, const Scene& scene, const Station& station, TextSource label,
                  std::string url, ButtonLook look, std::string id) {
    return Button(std::move(label))
        .look(look)
        .on_press([player = app.player, list = scene.list_context, station, url = std::move(url)] {
            play_station(player, station, url, list.get_untracked());
        })
        .id(std::move(id));
}

Children play_controls(const App& app, const Scene& scene, const Station& station) {
    const std::vector<StreamVariant> variants = distinct_variants(station_variants(app, station));
    Children out;
    if (variants.size() <= 1) {
        out.push_back(play_button(app, scene, station, tr("station_play"),
                                  station_stream_url(station), ButtonLook::Accent, "station-play"));
        return out;
    }
    for (size_t i = 0; i < variants.size(); ++i) {
        const StreamVariant& v = variants[i];
        std::string label = v.label.empty() ? stream_label(v.codec, v.bitrate, v.hls) : v.label;
        out.push_back(play_button(
            app, scene, station, tr("station_play_variant", {{"label", label}}),
            stream_url(v.url, v.url_resolved), ButtonLook::Plain,
            i == 0 ? std::string("station-play") : "station-play-" + std::to_string(i)));
    }
    return out;
}

Piece genre_chip(std::string slug) {
    return Label([slug] { return genre_label(slug); })
        .style(TextStyle::Detail)
        .colour_of(accent_colour)
        .padding(3.0, 10.0)
        .background(chip_background)
        .container(11.0);
}

Piece favourite_and_homepage(const App& app, const Station& station) {
    Children items;
    items.push_back(Button([uuid = station.uuid, catalog = app.catalog] {
                        return favorite_button_label(uuid, catalog);
                    })
                        .on_press([container = app.catalog.container, uuid = station.uuid] {
                            toggle_favorite(container, uuid);
                        })
                        .id("station-favorite"));
    // Links from the catalog open only on the web.
    if (!station.homepage.empty() && is_web_url(station.homepage)) {
        items.push_back(
            Link(Label(tr("station_homepage")).style(TextStyle::Body).colour_of(link_colour),
                 station.homepage)
                .id("station-homepage"));
    }
    return Grid::flow(8.0, 12.0, std::move(items));
}

Piece user_tag_chip(const App& app, const Bytes& uuid, const std::string& tag) {
    return Button(tag + " \u00D7")
        .on_press(
            [container = app.catalog.container, uuid, tag] { remove_tag(container, uuid, tag); })
        .id(user_tag_chip_id(tag));
}

// The chips follow the station's taggings; the whole row is rebuilt when
// the list of tags changes.
Piece user_tag_chips(const App& app, const Bytes& uuid) {
    auto tags = [container = app.catalog.container,
                 taggings = user_tags(app.catalog.container, uuid)] {
        return tag_texts(container, taggings->ids());
    };
    return Keyed(std::move(tags), [app, uuid](const std::vector<std::string>& tags) {
        Children chips;
        for (const std::string& tag : tags) chips.push_back(user_tag_chip(app, uuid, tag));
        return Grid::flow(6.0, 6.0, std::move(chips)).id("station-user-tags");
    });
}

// Add stores the typed tag for this page's station. An Add with nothing
// typed cannot apply and says so below the field until a tag is typed. The
// field is cleared a moment after an add, unless something else has been
// typed into it meanwhile (the entry is the scene's, shared by every
// station page).
Piece personal_tags(const App& app, const Scene& scene, const Bytes& uuid) {
    const auto refused = qev_reactive::Signal<bool>::create(false);
    auto add =
        Button(tr("station_tag_add"))
            .on_press([container = app.catalog.container, uuid, entry = scene.tag_entry, refused] {
                const std::string typed = entry.get_untracked();
                const bool blank = qev::utf8::trim_white_space(typed).empty();
                if (!blank) add_tag(container, uuid, typed);
                refused.set(blank);
                qev_core::present::after(tag_field_clear_ms, [entry, typed] {
                    if (entry.get_untracked() == typed) entry.set(std::string());
                });
            })
            .id("station-tag-add");
    auto field = TextField(scene.tag_entry)
                     .placeholder(tr("station_tag_hint"))
                     .id("station-tag-field")
                     .expand(Expand::Width);
    auto refusal = Show(
        [refused, entry = scene.tag_entry] {
            return refused.get() && entry.with([](const std::string& typed) {
                return qev::utf8::trim_white_space(typed).empty();
            });
        },
        [] {
            return Label(tr("station_tag_empty"))
                .style(TextStyle::Detail)
                .dim()
                .id("station-tag-refused");
        });
    // The field comes first, so that chips added or removed below it never
    // move it (a click meant for it never lands on a new chip).
    return Container::column(8.0,
                             {Grid::row(8.0, {std::move(field), std::move(add)}).max_width(360.0),
                              std::move(refusal), user_tag_chips(app, uuid)});
}

}  // namespace

std::string favorite_button_label(std::span<const uint8_t> uuid, const Catalog& catalog) {
    const bool favourite = catalog.favorites_query->contains(qev_model::station_record_id(uuid));
    return tr_now(favourite ? "cmd_unfavorite" : "cmd_favorite");
}

std::vector<StreamVariant> distinct_variants(std::vector<StreamVariant> variants) {
    std::vector<StreamVariant> kept;
    for (StreamVariant& v : variants) {
        const bool seen = std::ranges::any_of(kept, [&](const StreamVariant& k) {
            return k.codec == v.codec && k.bitrate == v.bitrate && k.hls == v.hls;
        });
        if (!seen) kept.push_back(std::move(v));
    }
    return kept;
}

std::string user_tag_chip_id(std::string_view tag) {
    std::string id = "station-user-tag-";
    for (char c : tag) id += c == ' ' ? '-' : c;
    return id;
}

Piece station_page(const App& app, const Scene& scene, int64_t key) {
    std::optional<Station> found = station_with_key(app.catalog, key);
    if (!found) return Nothing();
    const Station station = std::move(*found);

    std::vector<std::string> genres;
    uint64_t genre_count = 0;
    if (app.catalog.attached.get_untracked()) {
        // A failed read shows no genres.
        if (auto slugs = station_tags(*app.catalog.container, station.uuid))
            genres = std::move(*slugs);
        genre_count = station_tag_count(*app.catalog.container, station.uuid).value_or(0);
    }
    const uint64_t unshown = genre_count > genres.size() ? genre_count - genres.size() : 0;
    Children genre_chips;
    for (std::string& slug : genres) genre_chips.push_back(genre_chip(std::move(slug)));
    // The tags past those read are counted, not shown.
    if (unshown > 0)
        genre_chips.push_back(Label(tr("station_tags_more", {{"count", unshown}}))
                                  .style(TextStyle::Detail)
                                  .dim()
                                  .id("station-tags-more"));

    const Player player = app.player;
    auto state_line = Show(
        [player, uuid = station.uuid] {
            return player.station.with([&](const std::optional<Station>& current) {
                return current && current->uuid == uuid;
            });
        },
        [player] {
            return Label([player] { return player.state.with(player_state_text); })
                .style(TextStyle::Detail)
                .colour_of(accent_colour)
                .max_lines(state_lines)
                .id("station-state")
                .expand(Expand::Width);
        });
    // The line keeps the height of its two lines whether or not it shows, so
    // that Play and a failure leave the buttons below where they were: a
    // blank label of two lines in the same font stands beside it.
    auto state_space =
        Grid::row(0.0, {std::move(state_line), Label("\u00A0\n\u00A0").style(TextStyle::Detail)});

    Children stream_rows;
    add_fact(stream_rows, "station_stream",
             stream_label(station.codec, station.bitrate, station.hls));
    add_fact(stream_rows, "station_status",
             tr_now(station.online ? "station_online" : "station_offline"));
    add_fact(stream_rows, "station_votes", format_votes(station.votes));
    Children about_rows;
    add_fact(about_rows, "station_languages", languages_line(station.languagecodes));
    add_fact(about_rows, "station_nature", station.nature);
    // A section without a fact is left out with its title.
    const auto section = [](std::string_view title_key, Children rows) -> Piece {
        if (rows.empty()) return Nothing();
        return FormSection(std::move(rows)).title(tr(title_key));
    };
    auto stream_facts = section("station_stream", std::move(stream_rows));
    auto about = section("station_about", std::move(about_rows));

    // The station's note is made when its page opens, so that every page of
    // the station edits the one record; every change is written at once.
    (void)station_note(app.catalog.container, station.uuid);
    auto note = TextArea(record_text<&Note::text>(app.catalog.container,
                                                  qev_model::station_record_id(station.uuid),
                                                  [c = app.catalog.container, uuid = station.uuid] {
                                                      return station_note(c, uuid);
                                                  }))
                    .placeholder(tr("station_notes_hint"))
                    .lines(3, 8)
                    .id("station-note");

    auto column = Container::column(
        12.0, {Label(place_line(station)).style(TextStyle::Detail).dim().id("station-place"),
               Label(station.name).style(TextStyle::Title).id("station-name"),
               std::move(state_space), Grid::flow(8.0, 8.0, play_controls(app, scene, station)),
               favourite_and_homepage(app, station),
               Grid::flow(6.0, 6.0, std::move(genre_chips)).id("station-tags"),
               std::move(stream_facts), std::move(about),
               Label(tr("station_notes")).style(TextStyle::Strong).id("station-notes-title"),
               std::move(note), Label(tr("station_tags_title")).style(TextStyle::Strong),
               personal_tags(app, scene, station.uuid)});
    return Scroll(std::move(column).padding(20.0));
}

}  // namespace qevapp
