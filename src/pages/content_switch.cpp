/*
 * Decides what a window's content area and its station pane show by putting each candidate page
 * behind a condition over signals. Both functions fetch the window's scene and the application
 * while they run, then hand copies to closures that are evaluated later. The content side depends
 * on whether a catalog is attached and on the chosen section; the station side depends on the
 * selection, checked against the catalog, so the prompt and the station page take turns.
 */
#include "pages/content_switch.hpp"

#include <optional>
#include <utility>

#include "context/app.hpp"
#include "pages/browse.hpp"
#include "pages/catalog_state_page.hpp"
#include "pages/library_page.hpp"
#include "pages/search_page.hpp"
#include "pages/station_page.hpp"
#include "qev_pieces/containers.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/structure.hpp"
#include "qev_pieces/tr.hpp"

namespace qevapp {

namespace {

// The page, taking all the space its column gives it.
qev_pieces::Piece filling(qev_pieces::Piece page) {
    return std::move(page).expand(qev_pieces::Expand::Both);
}

// The selected station's row id while the attached catalog holds it.
std::optional<int64_t> shown_station(const App& app, const Scene& scene) {
    // A selection the catalog does not hold is reported as none, but the scene's own value is left
    // untouched. Callers therefore must not take nullopt to mean that the selection was cleared.
    const std::optional<int64_t> selected = scene.selected_station.get();
    if (!selected || !station_with_key(app.catalog, *selected)) return std::nullopt;
    return selected;
}

}  // namespace

qev_pieces::Piece content_switch() {
    using namespace qev_pieces;
    const Scene scene = Scene::fetch();
    const App app = App::fetch();
    const auto attached = app.catalog.attached;
    // Makes the condition for one section. The inner lambda copies the signals and the section
    // because it is kept by a Show and runs after this function has returned.
    const auto in = [attached, section = scene.section](Section s) {
        return [attached, section, s] { return attached.get() && section.get() == s; };
    };
    // At most one of these conditions holds: the first needs no attached catalog, the others need
    // one and compare the section with different values. A section not listed here leaves the
    // column empty.
    return Container::column(
               0.0, {Show([attached] { return !attached.get(); },
                          [app] { return filling(catalog_state_page(app.catalog, app.sync)); }),
                     Show(in(Section::Browse), [scene] { return filling(browse_pane(scene)); }),
                     Show(in(Section::Search), [scene] { return filling(search_page(scene)); }),
                     Show(in(Section::Library), [scene] { return filling(library_page(scene)); })})
        .expand(Expand::Both);
}

qev_pieces::Piece station_pane() {
    using namespace qev_pieces;
    const Scene scene = Scene::fetch();
    const App app = App::fetch();
    // The prompt and the keyed page below both ask shown_station, so the prompt appears exactly
    // when there is no key to build a page from. Changing the test in one place only would show
    // both or neither.
    auto prompt = Show([app, scene] { return !shown_station(app, scene).has_value(); },
                       [] {
                           return Container::column(0.0, {Label(tr("station_none"))
                                                              .style(TextStyle::Heading)
                                                              .dim()
                                                              .aligned(TextAlignment::Centre)
                                                              .id("station-none")
                                                              .expand(Expand::Both)})
                               .padding(24.0)
                               .expand(Expand::Both);
                       });
    // One page per selected station: another station disposes the page with
    // its owner and builds a new one; the same station keeps it.
    auto page = Keyed([app, scene] { return shown_station(app, scene); },
                      [app, scene](const int64_t& key) { return station_page(app, scene, key); });
    return Container::column(0.0, {std::move(prompt), filling(std::move(page))})
        .expand(Expand::Both);
}

}  // namespace qevapp
