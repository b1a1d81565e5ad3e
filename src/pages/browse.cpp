/*
 * Presents the catalog as four tabs, the top stations and the groups by country, genre and
 * language, with station lists stacked over them. browse_pane joins the page stack to the
 * toolbar's tab control, and the two communicate through the scene's browse_tab and browse_path.
 * Opening a group sets the path to that group's route, for which the stack builds a page with
 * browse_route_page. While the path holds a route the tab control is withdrawn, and it returns
 * once the path is empty.
 */
#include "pages/browse.hpp"

#include <utility>

#include "pages/page_queries.hpp"
#include "pages/station_list.hpp"
#include "pages/station_text.hpp"
#include "qev_pieces/containers.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/list/list.hpp"
#include "qev_pieces/page_stack.hpp"
#include "qev_pieces/structure.hpp"
#include "qev_pieces/tr.hpp"

namespace qevapp {

namespace {

constexpr double group_row_height = 44.0;

// Turns a kind of group and the key of one row into the route of its station list. Languages
// leaves the switch for the final return, so the function returns a route on every path.
BrowseRoute group_route(BrowseGroups kind, std::string key) {
    switch (kind) {
        case BrowseGroups::Countries:
            return BrowseRoute::country(std::move(key));
        case BrowseGroups::Genres:
            return BrowseRoute::tag(std::move(key));
        case BrowseGroups::Languages:
            break;
    }
    return BrowseRoute::language(std::move(key));
}

// The row receives a signal and reads it inside the label functions, so a changed name or count
// updates the text without a new row.
qev_pieces::Piece group_row(BrowseGroups kind, qev_reactive::Signal<CatalogFacet> group) {
    using namespace qev_pieces;
    auto name =
        Label([kind, group] {
            return group.with([&](const CatalogFacet& g) { return browse_group_name(kind, g); });
        }).expand(Expand::Both);
    auto count =
        Label([group] {
            return tr_now("browse_count",
                          {{"count", group.with([](const CatalogFacet& g) { return g.count; })}});
        })
            .style(TextStyle::Detail)
            .dim();
    return Grid::row(10.0, {std::move(name), std::move(count)}).padding(6.0, 14.0);
}

}  // namespace

// Countries use the facet's label for the name and its key for the flag; genres and languages
// derive their text from the key alone.
std::string browse_group_name(BrowseGroups kind, const CatalogFacet& group) {
    switch (kind) {
        case BrowseGroups::Countries:
            return flagged_name(group.key, short_country_name(group.label));
        case BrowseGroups::Genres:
            return genre_label(group.key);
        case BrowseGroups::Languages:
            break;
    }
    return language_label(group.key);
}

std::string BrowseRoute::title(const Catalog& catalog) const {
    switch (kind) {
        case Kind::Country: {
            // The payload itself is the fallback name, used when the countries are not loaded or
            // none has this key.
            std::string name = payload;
            // Untracked, so a caller that reads the title does not run again when the list of
            // countries changes.
            catalog.countries.with_untracked([&](const std::vector<CatalogFacet>& countries) {
                for (const CatalogFacet& c : countries) {
                    if (c.key == payload) {
                        name = short_country_name(c.label);
                        // Leaves the lambda only; title goes on to add the flag below.
                        return;
                    }
                }
            });
            return flagged_name(payload, name);
        }
        case Kind::Tag:
            return genre_label(payload);
        case Kind::Language:
            return language_label(payload);
        case Kind::Top:
        case Kind::Search:
            break;
    }
    return qev_pieces::tr_now("browse_top_title");
}

std::string BrowseRoute::title() const {
    return title(App::fetch().catalog);
}

qev_pieces::Piece browse_catalog_list(Scene scene, BrowseGroups kind,
                                      qev_reactive::Signal<std::vector<CatalogFacet>> groups,
                                      std::string element_id) {
    using namespace qev_pieces;
    // Rows are identified by the facet's key, and that same key is what the open handler receives.
    List<CatalogFacet, std::string> list(
        {0, group_row_height}, [groups] { return groups.get(); },
        [](const CatalogFacet& g) { return g.key; },
        [kind](RowSignals<CatalogFacet, std::string> row) { return group_row(kind, row.item); });
    // A click selects and a double click or Enter activates: either opens the
    // group, so a group chosen before going back opens again.
    const qev::SharedFn<void(std::string)> open = [path = scene.browse_path,
                                                   kind](std::string key) {
        // Replaces the whole path instead of appending to it. A double click can run this twice,
        // once for the selection and once for the activation, and still leaves a single page on
        // the stack.
        path.set({group_route(kind, std::move(key))});
    };
    list.on_select = open;
    list.on_activate = open;
    return std::move(list).id(std::move(element_id)).expand(Expand::Both);
}

// Serves the Top tab and the stacked pages alike, which therefore share the element id
// "browse-list".
qev_pieces::Piece browse_route_page(Scene scene, const BrowseRoute& route) {
    const App app = App::fetch();
    return station_list(std::move(scene), route_stations(app.catalog.container, route),
                        "browse-list")
        .expand(qev_pieces::Expand::Both);
}

qev_pieces::Piece browse_stack(Scene scene) {
    using namespace qev_pieces;
    const Catalog catalog = App::fetch().catalog;
    // Each tab's list exists only while its tab is chosen.
    const auto tab_shows = [tab = scene.browse_tab](BrowseTab shown) {
        return [tab, shown] { return tab.get() == std::to_underlying(shown); };
    };
    // The outer lambda captures by reference because it is called only within this function. The
    // builder inside it copies what it needs, since Show may run it after browse_stack has
    // returned.
    const auto group_tab = [&](BrowseTab shown, BrowseGroups kind,
                               qev_reactive::Signal<std::vector<CatalogFacet>> groups,
                               std::string id) {
        return Show(tab_shows(shown), [scene, kind, groups, id] {
            return browse_catalog_list(scene, kind, groups, id);
        });
    };
    auto root =
        Container::column(
            0.0, {Show(tab_shows(BrowseTab::Top),
                       [scene] { return browse_route_page(scene, BrowseRoute::top()); }),
                  group_tab(BrowseTab::Countries, BrowseGroups::Countries, catalog.countries,
                            "country-list"),
                  group_tab(BrowseTab::Genres, BrowseGroups::Genres, catalog.tags, "tag-list"),
                  group_tab(BrowseTab::Languages, BrowseGroups::Languages, catalog.languages,
                            "language-list")})
            .expand(Expand::Both);
    // The tabs form the root page; each route in the path is a page above it.
    PageStack<BrowseRoute> stack(scene.browse_path, std::move(root));
    return Piece(std::move(stack).page_builder(
                     [scene](const BrowseRoute& route) { return browse_route_page(scene, route); }))
        .id("browse-stack");
}

std::vector<qev_pieces::ToolbarItem> browse_tabs(
    qev_reactive::Signal<uint64_t> tab, qev_reactive::Signal<std::vector<BrowseRoute>> path) {
    using namespace qev_pieces;
    // Reading the path here lets the toolbar follow it. With a group open the list is empty, so
    // the tab cannot be switched beneath a stacked page.
    if (!path.with([](const std::vector<BrowseRoute>& p) { return p.empty(); })) return {};
    // In `BrowseTab` order.
    std::vector<SegmentItem> segments;
    // A segment's position is the number held in the tab signal: "browse_genres" is at 2, which
    // has to equal the value of BrowseTab::Genres that browse_stack compares with. Reordering one
    // side alone would show the wrong list.
    for (std::string_view key :
         {"browse_top", "browse_countries", "browse_genres", "browse_languages"})
        segments.push_back({tr(key), {}});
    std::vector<ToolbarItem> items;
    items.push_back(
        ToolbarItem::segmented("tb-cut", std::move(segments), tab).placed(ToolbarPlacement::Start));
    return items;
}

qev_pieces::Piece browse_pane(Scene scene) {
    using namespace qev_pieces;
    // The handles are copied out before the last statement moves the scene away; building this
    // function after the move would capture from a moved-from object.
    const ToolbarItemsFn tabs = [tab = scene.browse_tab, path = scene.browse_path] {
        return browse_tabs(tab, path);
    };
    return browse_stack(std::move(scene)).toolbar(toolbar_items(tabs));
}

}  // namespace qevapp
