/*
 * Builds a centred page from the synchroniser's status: an icon, a fixed heading and a status
 * line, then a progress bar and a retry button that each exist in one kind of status only. The
 * closures hold their own copies of the catalog and sync objects and read the status again when it
 * changes, so no caller has to push updates into the page. Pressing retry passes the same catalog
 * to the synchroniser's check.
 */
#include "pages/catalog_state_page.hpp"

#include <algorithm>
#include <utility>

#include "pages/page_colours.hpp"
#include "pages/settings_page.hpp"
#include "qev_pieces/containers.hpp"
#include "qev_pieces/image.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/structure.hpp"
#include "qev_pieces/tr.hpp"

namespace qevapp {

namespace {

bool is(const CatalogSync& sync, CatalogStatus::Kind kind) {
    return sync.status.with([&](const CatalogStatus& s) { return s.kind == kind; });
}

}  // namespace

double catalog_progress_value(const CatalogStatus& status) {
    // Testing the total first also keeps the division below defined. 300 bytes received of 1200
    // gives 0.25, and 1300 of 1200 gives 1.0 instead of about 1.08.
    if (status.kind != CatalogStatus::Kind::Downloading || status.total == 0) return 0.0;
    return std::min(1.0, static_cast<double>(status.received) / static_cast<double>(status.total));
}

qev_pieces::Piece catalog_state_page(Catalog catalog, CatalogSync sync) {
    using namespace qev_pieces;
    using Kind = CatalogStatus::Kind;
    auto icon = Image::named("radio")
                    .tint_of(accent_colour)
                    .frame(72.0, 72.0)
                    .padding(16.0)
                    .background(accent_at(0.12))
                    .container(20.0);
    auto heading = Label(tr("catalog_fetching"))
                       .style(TextStyle::Heading)
                       .aligned(TextAlignment::Centre)
                       .id("catalog-title");
    auto state = Label([sync] { return catalog_status_text(sync.status.get()); })
                     .style(TextStyle::Detail)
                     .dim()
                     .aligned(TextAlignment::Centre)
                     .id("catalog-state")
                     .max_width(320.0);
    // A status has one kind at a time, so this bar and the retry button below are never shown
    // together.
    auto progress = Show([sync] { return is(sync, Kind::Downloading); },
                         [sync] {
                             // The value is a closure over the status, so a new byte count moves
                             // the existing bar; the Show rebuilds it only when its condition
                             // flips.
                             return Progress(NumberSource([sync] {
                                        return sync.status.with(catalog_progress_value);
                                    }))
                                 .id("catalog-progress")
                                 .frame(240.0, 8.0);
                         });
    auto retry = Show([sync] { return is(sync, Kind::Failed); },
                      [sync, catalog] {
                          return Button(tr("catalog_retry"))
                              .look(ButtonLook::Accent)
                              .on_press([sync, catalog] { sync.check(catalog); })
                              .id("catalog-retry");
                      });
    return Container(12.0, Alignment::Centre,
                     {std::move(icon), std::move(heading), std::move(state), std::move(progress),
                      std::move(retry)})
        .expand(Expand::Both)
        .padding(24.0);
}

}  // namespace qevapp
