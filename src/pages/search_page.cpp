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

namespace qevapp {

namespace {
constexpr uint64_t hint_font_role = 9;
constexpr uint64_t none_font_role = 6;
}  // namespace

qev_pieces::Piece search_page(Scene scene) {
    using namespace qev_pieces;
    using qev_fluent::TrMessage;
    const App app = App::fetch();
    const auto text = scene.search_text;
    const auto blank = [text] {
        return text.with(
            [](const std::string& t) { return qev::utf8::trim_white_space(t).empty(); });
    };
    std::shared_ptr<qev_persistence::LiveQuery> results = search_stations(app.catalog, text);

    auto field = TextField(text)
                     .placeholder(TrMessage::make("search_hint"))
                     .id("search-field")
                     .padding(8.0, 12.0, 4.0, 12.0);
    auto hint = Show(blank, [count = app.catalog.station_count] {
        return Label(TextSource([count] {
                   return qev_fluent::tr(
                       TrMessage::make("search_empty")
                           .with_number("count", static_cast<double>(count.get())));
               }))
            .style(hint_font_role)
            .dim()
            .id("search-hint")
            .padding(0.0, 14.0, 4.0, 14.0);
    });
    auto none =
        Show([blank, results] { return !blank() && results->len() == 0; },
             [text] {
                 return Label(TextSource([text] {
                            return qev_fluent::tr(
                                TrMessage::make("search_none").with_string("query", text.get()));
                        }))
                     .style(none_font_role)
                     .dim()
                     .id("search-none")
                     .padding(14.0);
             });
    auto list = station_list(std::move(scene), results, "search-list").expand(true, true);
    return Container::column(0.0,
                             {std::move(field), std::move(hint), std::move(none), std::move(list)})
        .expand(true, true);
}

}  // namespace qevapp
