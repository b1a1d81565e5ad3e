/*
 * Creates the thread's `App` and each window's `Scene`, and sets up the effects that keep a scene
 * consistent. `App::create` opens the store, falls back to memory, registers the work done at quit
 * and then makes the synchroniser and the player. The quitting signal is kept on the root owner in
 * the same way as the `App`. Selections are written through `Scene::select`, and the watches of
 * `create_scene_resets` clear them again; the spared slot carries a station from
 * `select_in_section` to the section watch.
 */
#include "context/app.hpp"

#include <cstddef>
#include <utility>

#include "qev/log.hpp"
#include "qev/panic.hpp"
#include "qev_core/lifecycle/lifecycle.hpp"
#include "qev_part_prefs/prefs.hpp"
#include "qev_persistence/app_data.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_reactive/watch.hpp"

namespace qevapp {

App App::fetch() {
    const qev_reactive::OwnerKey root = qev_reactive::root_owner();
    if (std::optional<App> found = qev_reactive::Owner::find_value<App>(root)) return *found;
    // Created under the root owner because the first caller may be running under a window's owner,
    // and signals made there would end with that window.
    App app = qev_reactive::with_owner(root, [] { return App::create(); });
    // Stored only once `create` has returned, so nothing that `create` runs may call `fetch`: it
    // would find no value and start another `create`.
    qev_reactive::Owner::insert_value(root, app);
    return app;
}

App App::create() {
    std::expected<qev_persistence::StoreConfig, DbError> config =
        qev_persistence::app_data("lirra.db");
    // A missing configuration and a failed open end up in the same `opened`, so the one branch
    // below handles both.
    std::expected<Catalog, DbError> opened =
        config ? Catalog::open(std::move(*config)) : std::unexpected(config.error());
    std::optional<std::string> unopened;
    if (!opened) {
        unopened = opened.error().display();
        QEV_ERROR(app_log_target, "could not open the store, running in memory: {}", *unopened);
        // The same options as a file store; only the file is missing.
        qev_persistence::StoreConfig memory;
        opened = Catalog::open(std::move(memory));
        if (!opened) qev::panic("the in-memory store could not open: " + opened.error().display());
    }
    App app;
    // `opened` holds a catalog here, from the file or from memory, since a failure of both panics
    // above.
    app.catalog = std::move(*opened);
    // The pages show why the listener's data is not kept.
    if (unopened) app.catalog.container->set_last_error(std::move(unopened));
    // The callback holds a weak pointer, so registering it does not keep the container alive; if
    // the container is already gone, there is nothing to flush.
    qev_core::lifecycle::on_lifecycle(
        qev_core::lifecycle::LifecyclePhase::WillTerminate,
        [weak = std::weak_ptr<ModelContainer>(app.catalog.container)] {
            if (const std::shared_ptr<ModelContainer> container = weak.lock())
                say_unsaved_changes_at_quit(*container);
        });
    app.sync = CatalogSync::create();
    app.player = Player::create(volume_from_pref(qev_part_prefs::prefs_get("app.volume")));
    return app;
}

namespace {
// The value under which the root owner keeps the quitting signal.
struct QuittingUnsaved {
    // Wrapped in a type of its own because the owner looks values up by type, and a bare
    // `Signal<bool>` could be mixed up with another one.
    qev_reactive::Signal<bool> signal;
};
}  // namespace

qev_reactive::Signal<bool> quitting_unsaved() {
    const qev_reactive::OwnerKey root = qev_reactive::root_owner();
    if (std::optional<QuittingUnsaved> found =
            qev_reactive::Owner::find_value<QuittingUnsaved>(root))
        return found->signal;
    const QuittingUnsaved made{
        qev_reactive::with_owner(root, [] { return qev_reactive::Signal<bool>::create(false); })};
    qev_reactive::Owner::insert_value(root, made);
    return made.signal;
}

void say_unsaved_changes_at_quit(ModelContainer& container) {
    // With nothing queued there is no flush, and the quitting signal is not even created.
    if (!container.has_queued_changes()) return;
    const std::expected<void, DbError> flushed = container.flush();
    // A flush can report success and still leave changes queued, so both are checked; that case is
    // logged with the cause "still queued".
    if (flushed && !container.has_queued_changes()) return;
    const std::string cause = flushed ? std::string("still queued") : flushed.error().display();
    QEV_ERROR(app_log_target, "quitting with changes to the library that could not be saved: {}",
              cause);
    quitting_unsaved().set(true);
}

namespace {
constexpr bool sections_in_stored_order() {
    // Lets `section_info` index the table directly. Search has the value 1, so its row must be the
    // second; swapping two rows stops the build.
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (std::to_underlying(sections[i].section) != i) return false;
    return true;
}
static_assert(sections_in_stored_order(), "each section's row sits at its stored value");
}  // namespace

const SectionInfo* section_info(Section section) {
    // The value may have been cast from a number: 7 is past the five rows and gives null instead
    // of a read beyond the array.
    const std::size_t index = std::to_underlying(section);
    return index < sections.size() ? &sections[index] : nullptr;
}

std::string_view section_key(Section section) {
    const SectionInfo* info = section_info(section);
    return info ? info->key : sections.front().key;
}

LibraryList library_list_at(int64_t index) {
    return index == 0 ? LibraryList::Favorites : LibraryList::Recents;
}

Scene Scene::create() {
    using qev_reactive::Signal;
    Scene s;
    s.section = Signal<Section>::create(Section::Browse);
    s.selected_station = Signal<std::optional<int64_t>>::create(std::nullopt);
    s.list_context = Signal<std::vector<Bytes>>::create({});
    s.station_open = Signal<bool>::create(false);
    s.browse_tab = Signal<uint64_t>::create(0);
    s.browse_path = Signal<std::vector<BrowseRoute>>::create({});
    s.search_text = Signal<std::string>::create(std::string());
    s.library_segment = Signal<int64_t>::create(0);
    s.library_tag = Signal<int64_t>::create(0);
    s.tag_entry = Signal<std::string>::create(std::string());
    return s;
}

Scene Scene::fetch() {
    std::optional<Scene> found =
        qev_reactive::Owner::find_value<Scene>(qev_reactive::current_owner());
    if (!found) qev::panic("qevapp: no Scene for the window being built");
    return *found;
}

void Scene::select(std::vector<Bytes> list, std::optional<int64_t> station) const {
    // Clearing leaves the list context and the open flag as they were, and `list` is ignored.
    if (!station) {
        selected_station.set(std::nullopt);
        return;
    }
    list_context.set(std::move(list));
    selected_station.set(station);
    // The watch on this flag runs for this write too, but it clears on false alone, so the new
    // selection stands.
    station_open.set(true);
}

void Scene::select_in_section(Section to, std::vector<Bytes> list, int64_t station) const {
    // In one batch the section watch runs after `select` has written the station. Without it, the
    // watch could run while the old station is still selected and clear it.
    qev_reactive::batch([&] {
        // Sparing is tied to a real change because only a section write empties the slot. Spare 7
        // while staying in the section, and the next change would wrongly keep 7.
        if (section.get_untracked() != to) {
            spared.spare(station);
            section.set(to);
        }
        select(std::move(list), station);
    });
}

void create_scene_resets(const Scene& scene, const Catalog& catalog) {
    constexpr uint8_t priority = qev_reactive::structural_priority;
    qev_reactive::watch([s = scene.section] { return s.get(); },
                        [scene](Section) {
                            // Taken before the comparison, so the slot is emptied whatever the
                            // outcome. Spared 7 with 7 selected keeps the selection; spared 7 with
                            // 9 selected, or nothing spared, clears it.
                            const std::optional<int64_t> spared = scene.spared.take();
                            if (spared && scene.selected_station.get() == spared) return;
                            qev_reactive::batch([&] {
                                scene.selected_station.set(std::nullopt);
                                scene.station_open.set(false);
                            });
                        },
                        priority);
    qev_reactive::watch([open = scene.station_open] { return open.get(); },
                        [selected = scene.selected_station](bool open) {
                            // After a section reset the selection is already none, and writing
                            // none again changes nothing.
                            if (!open) selected.set(std::nullopt);
                        },
                        priority);
    qev_reactive::watch([tab = scene.browse_tab] { return tab.get(); },
                        [path = scene.browse_path](uint64_t) {
                            // The path is tested first because a write counts even when the value
                            // is equal, and would wake the path's watchers for nothing.
                            if (!path.with([](const auto& p) { return p.empty(); })) path.set({});
                        },
                        priority);
    // The selection is a row id of the attached catalog, and after another copy is attached the
    // same number may belong to another station.
    qev_reactive::watch(
        catalog.changed, [selected = scene.selected_station] { selected.set(std::nullopt); },
        priority);
}

}  // namespace qevapp

std::optional<qevapp::Section> qev_pieces::NavSectionKeys<qevapp::Section>::from_key(
    const std::string& key) {
    // The inverse of `key`: "library" gives Library. The match is exact, and an unknown key gives
    // nothing, not the first section, so the fallback is left to the caller.
    for (const qevapp::SectionInfo& s : qevapp::sections)
        if (s.key == key) return s.section;
    return std::nullopt;
}
