// The framework's launch: the one entry point through which an application
// starts the framework, on the thread that becomes the main thread.
//
// The launch prepares, in a fixed order, the automation services, the toolkit
// backend and localization, resolves the window title, and hands control to
// the toolkit run, which owns the main loop:
//   1. start automation (when the build has it);
//   2. construct the toolkit backend (resource bundle, renderer registry);
//   3. hand the backend's system locale list to localization's candidates;
//   4. with a fallback locale, install the application's catalog, which
//      negotiates the locale and records the text direction;
//   5. with a title callback, replace the title by its result (so a callback
//      that translates gets the negotiated locale);
//   6. run the toolkit with the backend and the settings;
//   7. when the run returns, drop the values stored on the root owner (an
//      application's context, with what it holds open), while the reactive
//      runtime still works; then return.
//
// The core knows no toolkit: the backend type and the operations that make,
// query and run it come in as `LaunchCollaborators`, which the toolkit
// backend (or the application's main) fills. A failing step ends the launch
// with its own failure; the settings and the backend are released on the way.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qev/any_value.hpp"
#include "qev/panic.hpp"
#include "qev_l10n/catalog.hpp"

namespace qev_core {

// The application's launch settings over the framework defaults.
struct LaunchSettings {
    // The window title.
    std::string title = "Qev";
    // When set, its result replaces `title` once the catalog is installed;
    // an empty result gives an empty title.
    std::move_only_function<std::string()> title_callback;
    // The locale of the application's catalog. Its presence is what says the
    // application brings a catalog: without it `resources` is not read.
    std::optional<std::string> fallback_locale;
    // The application's Fluent sources by locale tag; the texts must outlive
    // the thread's localization state (they are normally static).
    qev_l10n::ResourceTable resources;
    // Read only by the toolkit run.
    double window_width = 480.0;
    double window_height = 640.0;
    std::optional<std::string> window_name;
    qev::AnyValue toolkit_options;
    // The automation services of a program that links them; the toolkit's
    // launch makes it the `start_automation` collaborator, so it runs first.
    std::move_only_function<void()> start_automation;
};

// What the launch needs from the layers above the core. `Backend` is the
// toolkit's own backend value, made in step 2 and moved into the run.
template <class Backend>
struct LaunchCollaborators {
    // Starts the automation services the environment asks for; left empty
    // in a build without them.
    std::move_only_function<void()> start_automation;
    // Makes the toolkit backend.
    std::move_only_function<Backend()> new_backend;
    // The system locale tags in preference order.
    std::move_only_function<std::vector<std::string>(Backend&)> locale_hook;
    // Runs the toolkit's main loop; returns when the application ends.
    std::move_only_function<void(Backend, LaunchSettings)> run;
};

namespace launch_steps {

// Connects localization's text-direction decision to the core state, hands
// the system locales to localization, installs the application's catalog
// when the settings name a fallback locale, then resolves the title.
void prepare_localization(LaunchSettings& settings, std::vector<std::string> system_locales);

// Drops the values stored on the thread's root owner.
void release_root_values();

[[noreturn]] void missing_collaborator(const char* name);

}  // namespace launch_steps

// Runs the launch sequence above. `new_backend`, `locale_hook` and `run` are
// required; a missing one is a programming error reported before any step runs.
template <class Backend>
void launch(LaunchSettings settings, LaunchCollaborators<Backend> collaborators) {
    if (!collaborators.new_backend) launch_steps::missing_collaborator("new_backend");
    if (!collaborators.locale_hook) launch_steps::missing_collaborator("locale_hook");
    if (!collaborators.run) launch_steps::missing_collaborator("run");

    if (collaborators.start_automation) collaborators.start_automation();
    Backend backend = collaborators.new_backend();
    launch_steps::prepare_localization(settings, collaborators.locale_hook(backend));
    collaborators.run(std::move(backend), std::move(settings));
    launch_steps::release_root_values();
}

}  // namespace qev_core
