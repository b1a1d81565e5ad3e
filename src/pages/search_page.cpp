/*
 * Lays out the search field, two messages and the result list in one column, all driven by the
 * scene's text signal. The field writes the signal, the live query follows it, and the messages
 * depend on the text and on the number of results.
 */
#include "pages/search_page.hpp"

#include <utility>

#include "pages/page_queries.hpp"
#include "pages/station_list.hpp"
#include "qev/utf8.hpp"
#include "qev_fluent/tr_message.hpp"
#include "qev_pieces/containers.hpp"
#include "qev_pieces/inputs.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/structure.hpp"
#include "qev_pieces/tr.hpp"

namespace qevapp {

qev_pieces::Piece search_page(Scene scene) {
    using namespace qev_pieces;
    const App app = App::fetch();
    // Copied out now because `scene` is moved into the list further down.
    const auto text = scene.search_text;
    const auto blank = [text] {
        return text.with(
            [](const std::string& t) { return qev::utf8::trim_white_space(t).empty(); });
    };
    std::shared_ptr<qev_persistence::LiveQuery> results = search_stations(app.catalog, text);

    auto field = TextField(text)
                     .placeholder(tr("search_hint"))
                     .id("search-field")
                     .padding({.top = 8.0, .leading = 12.0, .bottom = 4.0, .trailing = 12.0});
    auto hint = Show(blank, [count = app.catalog.station_count] {
        return Label(tr("search_empty", {{"count", count}}))
            .style(TextStyle::Detail)
            .dim()
            .id("search-hint")
            .padding({.top = 0.0, .leading = 14.0, .bottom = 4.0, .trailing = 14.0});
    });
    // Blank text is ruled out first, so this message and the hint never show together, even when a
    // blank search has no results.
    auto none = Show([blank, results] { return !blank() && results->len() == 0; },
                     [text] {
                         // The signal itself is passed, not a text read once when the label is
                         // made.
                         return Label(tr("search_none", {{"query", text}}))
                             .dim()
                             .id("search-none")
                             .padding(14.0);
                     });
    auto list = station_list(std::move(scene), results, "search-list").expand(Expand::Both);
    return Container::column(0.0,
                             {std::move(field), std::move(hint), std::move(none), std::move(list)})
        .expand(Expand::Both);
}

}  // namespace qevapp
