// The framework's launch on the GTK backend (see the header).
#include "qev_gtk/framework_launch.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lib/launch/native_services.hpp"
#include "qev_core/ambient/window_env.hpp"
#include "qev_core/autodrive.hpp"
#include "qev_core/hooks/window_root.hpp"
#include "qev_core/image/image_requests.hpp"
#include "qev_core/launch/frame_scheduler.hpp"
#include "qev_core/lifecycle/lifecycle.hpp"
#include "qev_core/menu/actions.hpp"
#include "qev_core/nav/deep_link.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_core/present/executor.hpp"
#include "qev_core/shell_services.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_core/windows/windows.hpp"
#include "qev_spec/font_files.hpp"
#include "qev_spec/renderers.hpp"

namespace qev_gtk {

// Joins the GTK run to the framework core. `launch` builds the collaborators and hands them to
// `qev_core::launch`, whose `run` step fills the service table with calls into the core and then
// enters the toolkit's `run`. The settings are split on the way: title, window name and size
// travel in the `LaunchRecord`, the toolkit options in the services. The application's build
// function passes from `launch` through the collaborators into the `build_root` service, which
// calls it with the main root.
LaunchRecord launch_record_from(const qev_core::LaunchSettings& settings) {
    LaunchRecord record;
    record.title = settings.title;
    record.window_name = settings.window_name;
    record.width = settings.window_width;
    record.height = settings.window_height;
    return record;
}

// The table is the toolkit run's way into the core. `require_services` later checks the slots the
// run cannot do without; the others are tested where they are used.
LaunchServices core_launch_services(RootBuilder build_app) {
    LaunchServices services;
    services.deliver_lifecycle = [](qev_core::lifecycle::LifecyclePhase phase) {
        qev_core::lifecycle::deliver(phase);
    };
    services.warn_undelivered_phases = [] { qev_core::lifecycle::warn_undelivered_phases(); };
    services.set_size_class = qev_core::ambient::size_class_service();
    // The first root's own handler already writes its size classes; the
    // window registry's handler on the main root answers only its close
    // requests and activity, or each resize would write them twice.
    services.register_root_handler = [](NodeId) {
        qev_core::tree::register_root_handler(
            [](const std::string& route) { qev_core::nav::navigate(route); });
    };
    services.adopt_native_window = [](const LaunchRecord& launch) {
        qev_core::windows::WindowSpec spec;
        spec.title = launch.title;
        spec.window_name = launch.window_name;
        spec.size = qev_core::Size{launch.width, launch.height};
        qev_core::windows::adopt_native_window(std::move(spec));
    };
    services.register_main_window = [](NodeId root, qev_reactive::OwnerKey owner) {
        qev_core::windows::register_main_window(root, owner);
    };
    // The request is posted to the first root as an event, so the core handles it in its own order
    // and decides what closes.
    services.request_main_window_close = [] {
        qev_core::tree::post_event(NodeId::first_root_target,
                                   qev_core::tree::events::CloseRequested{});
    };
    services.open_launch_deep_link = [] { qev_core::nav::open_launch_deep_link(); };
    services.spawn = qev_core::present::spawn_service();
    services.forget_window_root = [](NodeId root) { qev_core::ambient::forget_window_env(root); };
    // `frame_poster` keeps its callback by copy, while a frame task is handed over by move. The
    // task is therefore put in shared storage, where all copies of the callback reach the same
    // one. The frame time is not passed on.
    services.install_frame_poster = [](FramePoster poster) {
        qev_core::frame::set_frame_scheduler([poster](qev_core::frame::FrameTask task) {
            auto owned = std::make_shared<qev_core::frame::FrameTask>(std::move(task));
            poster([owned](double) {
                if (*owned) (*owned)();
            });
        });
    };
    services.autodrive = [](const std::string& commands) { qev_core::autodrive(commands); };
    // The paths are turned into plain strings, so the run can hand them to fontconfig without a
    // path type.
    services.bundled_font_files = [] {
        std::vector<std::string> files;
        for (const std::filesystem::path& file : qev_spec::assets::bundled_font_files())
            files.push_back(file.string());
        return files;
    };
    services.font_family_name = [](std::span<const uint8_t> bytes) -> std::optional<std::string> {
        std::optional<qev_spec::assets::FontNames> names = qev_spec::assets::read_font_names(bytes);
        if (!names) return std::nullopt;
        return std::move(names->family);
    };
    // The slot is filled even when the build function is empty, so the run's check passes and the
    // window opens without content.
    services.build_root = [build_app = std::move(build_app)](NodeId root) {
        if (build_app) build_app(root);
    };
    return services;
}

qev_core::LaunchCollaborators<BackendHandle> launch_collaborators(RootBuilder build_app) {
    qev_core::LaunchCollaborators<BackendHandle> collaborators;
    // The renderer registry is in place before the record is handed out, since `build_widget`
    // looks up custom kinds in it.
    collaborators.new_backend = [] {
        auto record = std::make_shared<BackendRecord>();
        record->renderers = qev_spec::build_renderer_registry();
        load_resource_bundle_from_environment();
        return record;
    };
    collaborators.locale_hook = [](BackendHandle&) { return locale_hook(); };
    collaborators.run = [build_app = std::move(build_app)](BackendHandle backend,
                                                           qev_core::LaunchSettings settings) {
        // The build function is copied and not moved, because the captures of this lambda are
        // const.
        LaunchServices services = core_launch_services(build_app);
        // Options of another type, or none, leave the services' default application id and no
        // callback for the opened window.
        if (const auto* options = settings.toolkit_options.get_if<ToolkitOptions>()) {
            services.application_id = options->application_id;
            services.did_open_main_window = options->did_open_main_window;
        }
        // These installs have to come first: `run` returns only when the application has ended.
        qev_core::lifecycle::install_pump_delivery();
        qev_core::install_shell_services();
        qev_core::image::install_pump_delivery();
        qev_core::menu::install_pump_dispatch();
        run(std::move(backend), launch_record_from(settings), std::move(services));
    };
    return collaborators;
}

void launch(qev_core::LaunchSettings settings, RootBuilder build_app) {
    qev_core::LaunchCollaborators<BackendHandle> collaborators =
        launch_collaborators(std::move(build_app));
    // Taken out before the next line moves the settings as a whole.
    collaborators.start_automation = std::move(settings.start_automation);
    qev_core::launch(std::move(settings), std::move(collaborators));
}

}  // namespace qev_gtk
