/*
 * Turns the synchroniser's state and the attached catalog into the texts and controls of the
 * settings page. The text functions read signals when called, so the labels wrap them in closures
 * that can run again after a change. The source field edits a local signal seeded from the
 * preferences; a watch offers each edit to the synchroniser and puts back the last accepted text
 * when one is refused. The update button starts a check, and its progress comes back through the
 * status label.
 */
#include "pages/settings_page.hpp"

#include <fmt/format.h>

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "pages/station_text.hpp"
#include "qev_part_prefs/prefs.hpp"
#include "qev_piece_settings/settings.hpp"
#include "qev_pieces/containers.hpp"
#include "qev_pieces/inputs.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/tr.hpp"
#include "qev_reactive/watch.hpp"

namespace qevapp {

namespace {

constexpr std::string_view source_key = "catalog.base";
constexpr std::array<qev_piece_settings::Language, 1> languages{{{"en", "en"}}};

// One MB is 1024 * 1024 bytes here, so 1572864 bytes give "1.5".
std::string megabytes(uint64_t bytes) {
    return fmt::format("{:.1f}", static_cast<double>(bytes) / 1048576.0);
}

}  // namespace

std::string download_progress_text(uint64_t received, uint64_t total) {
    // A total of 0 stands for an unknown size, so only the received amount is shown. With 1572864
    // of 10485760 bytes the text is "1.5 / 10.0 MB", the unit written once.
    if (total == 0) return megabytes(received) + " MB";
    return megabytes(received) + " / " + megabytes(total) + " MB";
}

std::string catalog_status_text(const CatalogStatus& status) {
    using Kind = CatalogStatus::Kind;
    switch (status.kind) {
        case Kind::Idle:
            return qev_pieces::tr_now("catalog_idle");
        case Kind::Checking:
            return qev_pieces::tr_now("catalog_checking");
        case Kind::Downloading:
            return qev_pieces::tr_now(
                "catalog_downloading",
                {{"progress", download_progress_text(status.received, status.total)}});
        case Kind::Verifying:
            return qev_pieces::tr_now("catalog_verifying");
        case Kind::UpToDate:
            return qev_pieces::tr_now("catalog_up_to_date");
        case Kind::Failed:
            return qev_pieces::tr_now("catalog_failed", {{"reason", status.reason}});
    }
    // Reached only if `kind` holds a value outside the cases above, which then reads as idle.
    return qev_pieces::tr_now("catalog_idle");
}

std::string catalog_installed_line(std::string_view count, std::string_view date) {
    return qev_pieces::tr_now("catalog_installed_line", {{"count", count}, {"date", date}});
}

std::string installed_catalog_text(const App& app) {
    // The attached catalog's count is that of the stations a listener can
    // find and play, the one the Search hint gives; the manifest counts every
    // row of the publication, those without a stream too, and stands in only
    // until the catalog is attached.
    const bool attached = app.catalog.attached.get();
    // The count signal is read only while a catalog is attached; the 0 is a filler that neither
    // branch below uses.
    const int64_t stations = attached ? app.catalog.station_count.get() : 0;
    std::optional<std::string> line =
        app.sync.installed.with([&](const std::optional<Manifest>& m) {
            // Both returns spell out the optional type because a lambda with a deduced result
            // needs the same type from each.
            if (!m) return std::optional<std::string>();
            const int64_t count = attached ? stations : static_cast<int64_t>(m->count);
            // The day is the first ten characters of the timestamp. `substr` from 0 accepts a
            // shorter text and gives all of it. The view points into the manifest, so the line is
            // built before `with` returns.
            return std::optional(catalog_installed_line(
                format_votes(count), std::string_view(m->generated_at).substr(0, 10)));
        });
    if (line) return *line;
    // A catalog can be attached with no manifest recorded; its own count is then shown without a
    // day.
    if (attached) {
        return qev_pieces::tr_now("browse_count", {{"count", stations}});
    }
    return qev_pieces::tr_now("catalog_none");
}

qev_pieces::Piece catalog_settings_section() {
    using namespace qev_pieces;
    const App app = App::fetch();
    // With nothing stored the text is empty, which lets the placeholder show the default base.
    const auto source = qev_reactive::Signal<std::string>::create(
        qev_part_prefs::prefs_get(source_key).value_or(std::string()));
    // Building the page stores nothing: only later edits are stored. A text
    // that cannot be stored is not taken: the field shows the last one that
    // was.
    auto accepted = std::make_shared<std::string>(source.get_untracked());
    // Putting the old text back changes the signal and can bring this callback round again. The
    // comparison with `accepted` ends that: if the restored text were refused too, it would equal
    // `accepted` and nothing more would be set.
    qev_reactive::watch([source] { return source.get(); },
                        [source, sync = app.sync, accepted](const std::string& text) {
                            if (sync.set_base_url(text)) {
                                *accepted = text;
                            } else if (text != *accepted) {
                                source.set(*accepted);
                            }
                        },
                        qev_reactive::structural_priority);

    // The closure holds its own copy of `app`, since the label outlives this call.
    auto installed = Label([app] { return installed_catalog_text(app); })
                         .style(TextStyle::Body)
                         .id("catalog-installed");
    auto status = Label([sync = app.sync] { return catalog_status_text(sync.status.get()); })
                      .style(TextStyle::Body)
                      .id("catalog-status");
    auto field =
        TextField(source).placeholder(std::string(default_catalog_base)).id("catalog-source");
    auto check = Button(tr("catalog_check"))
                     .on_press([sync = app.sync, catalog = app.catalog] { sync.check(catalog); })
                     .id("catalog-check");
    auto catalog = PageSection({FormRow(tr("catalog_installed"), std::move(installed)),
                                FormRow(tr("catalog_status"), std::move(status)),
                                FormRow(tr("catalog_source"), std::move(field)), std::move(check)})
                       .title(tr("catalog_section"));
    return Container::column(
        12.0,
        {qev_piece_settings::section("app.theme", "app.locale", languages), std::move(catalog)});
}

qev_pieces::Piece settings_page() {
    using namespace qev_pieces;
    auto title = Label(tr("nav_settings")).style(TextStyle::Title).id("settings-title");
    return Container::column(12.0, {std::move(title), catalog_settings_section()}).padding(16.0);
}

}  // namespace qevapp
