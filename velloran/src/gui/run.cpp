#include "velloran/gui/run.hpp"

#include <dlfcn.h>

#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "lib_base/log.hpp"
#include "lib_qt/application.hpp"
#include "lib_qt/ui_task_queue.hpp"
#include "lib_ui_kit/instance.hpp"
#include "lib_ui_kit/ui_thread.hpp"
#include "velloran/gui/identity.hpp"
#include "velloran/gui/instance_stage.hpp"
#include "velloran_client/library/replica.hpp"
#include "velloran_qt/bridge.hpp"
#include "velloran_qt/main_window.hpp"
#include "velloran_ui_app/prefs/preferences.hpp"

namespace velloran::gui {

namespace instance = lib_ui_kit::instance;
namespace prefs = velloran_ui_app::prefs;
using velloran_qt::ui::WindowHandle;

namespace {

// In a leak-checked build only: Mesa's software driver is unloaded when the
// last OpenGL context goes, and the leak checker at exit then cannot name the
// library behind the allocations the driver keeps for the life of the process
// (its thread pools, ICU's caches). Kept loaded, they match the checker's
// suppressions by library name and our own leaks still show.
void keep_gl_driver_loaded_for_leak_check() {
#if defined(__SANITIZE_ADDRESS__)
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libicuuc.so.72"})
        if (void* loaded = dlopen(path, RTLD_NOW | RTLD_NODELETE))
            dlclose(loaded);
#endif
}

// GUI thread: the handed file opened through the shell, then the window
// raised, with a file or without.
void deliver_launch(const WindowShell& shell, const std::shared_ptr<const WindowHandle>& handle,
                    const std::optional<std::filesystem::path>& file) {
    if (file && shell.open_file)
        shell.open_file(*handle, *file);
    velloran_qt::bridge::with_main_window(
        [](velloran_qt::MainWindow& window) { window.raise_window(); });
}

// Posts a deliver_launch task; any thread.
void post_launch(std::shared_ptr<const WindowShell> shell,
                 std::shared_ptr<const WindowHandle> handle,
                 std::optional<std::filesystem::path> file) {
    lib_qt::post_ui_task([shell = std::move(shell), handle = std::move(handle),
                          file = std::move(file)] { deliver_launch(*shell, handle, file); });
}

// What the window part of the run leaves for the shutdown.
struct WindowRun {
    std::optional<instance::HandoffListener> listener;
    std::shared_ptr<const WindowHandle> handle;
    int status = 0;
};

// Steps from the application to the event loop's return. The error is the
// wiring's; nothing of the window exists then.
std::expected<WindowRun, std::string> run_window(const WindowShell& shell,
                                                 const RunEnvironment& environment,
                                                 const RunContext& context,
                                                 const std::optional<std::filesystem::path>& file) {
    lib_ui_kit::mark_ui_thread();
    keep_gl_driver_loaded_for_leak_check();
    lib_qt::start_application(std::string(kApplicationName), running_application_id(),
                              std::string(kWindowIcon), environment.qt_platform);
    auto quit = std::make_shared<const std::function<void()>>([] { lib_qt::quit_application(); });
    auto built = velloran_qt::ui::build_ui(shell.wire(context), lib_qt::ui_executor(), quit);
    if (!built)
        return std::unexpected(std::move(built.error().message));
    WindowRun run;
    run.handle = std::make_shared<const WindowHandle>(std::move(*built));

    if (shell.open_first_project)
        shell.open_first_project(*run.handle, file);
    if (shell.setup_check) {
        if (lib_ui_kit::Task check = shell.setup_check(*run.handle))
            lib_qt::post_ui_task(std::move(check));
    }

    auto shared_shell = std::make_shared<const WindowShell>(shell);
    auto listener = instance::start_handoff_listener(
        context.app->data_dir, kInstanceName,
        [shared_shell, handle = run.handle](std::optional<std::filesystem::path> launch) {
            post_launch(shared_shell, handle, std::move(launch));
        });
    if (listener)
        run.listener = std::move(*listener);
    else
        lib_base::log::warn(kGuiTarget, "cannot listen for later launches: {}",
                            listener.error().message);

    // Requests that reached Qt before now come first, oldest first; the
    // handler only posts, as the registry asks.
    lib_qt::set_file_open_handler(
        [shared_shell, handle = run.handle](const std::filesystem::path& path) {
            post_launch(shared_shell, handle, path);
        });
    lib_base::log::info(kGuiTarget, "Velloran ready");
    run.status = lib_qt::exec_application();
    return run;
}

// The widget half of the shutdown, in order; the outcome from the status.
std::expected<void, std::string> take_window_down(WindowRun run, const WindowShell& shell) {
    run.listener.reset();
    // Like the listener's, no open request is posted while the window is
    // taken apart; later ones wait in the registry, and the handler's
    // reference to the window goes with it.
    lib_qt::set_file_open_handler(nullptr);
    if (shell.shutdown_controllers)
        shell.shutdown_controllers(*run.handle);
    // The view taken apart: the controllers let go of it, and the canvas of
    // its renderer, while the window and Qt are still there.
    if (run.handle->controllers)
        run.handle->controllers->detach_window();
    velloran_qt::bridge::empty_main_window();
    run.handle.reset();
    lib_qt::shutdown_application();
    if (run.status != 0)
        return std::unexpected("the UI stopped with status " + std::to_string(run.status));
    return {};
}

// The preferences store and the application context, with this start
// counted; the data folder is made first, so the count is saved.
std::shared_ptr<velloran_ui_app::context::AppContext> make_app_context(
    const std::filesystem::path& data_dir, const std::vector<std::string>& experimental) {
    auto store = prefs::load_settings_store(data_dir);
    if (std::error_code ec; !std::filesystem::create_directories(data_dir, ec) && ec) {
        lib_base::log::error(velloran_ui_app::context::kLogTarget, "cannot create {}: {}",
                             data_dir.string(), ec.message());
    }
    auto preferences = std::make_shared<prefs::PreferencesController>(
        prefs::SettingsSection("preferences", store), prefs::read_preferences(*store),
        prefs::read_window_state(*store));
    preferences->count_start();
    auto app = std::make_shared<velloran_ui_app::context::AppContext>(data_dir, std::move(store),
                                                                      std::move(preferences));
    for (const auto& name : experimental) {
        lib_base::log::info(velloran_ui_app::context::kLogTarget,
                            "experimental feature enabled: {}", name);
        app->experimental.enable(name);
    }
    return app;
}

// The window's library connection: the server checked once more, then the
// library subscribed, fetched and kept current, and the server told how
// toolpaths generate. Without it the window runs without library data.
void connect_library(velloran_ui_app::context::AppContext& app,
                     std::shared_ptr<const velloran_client::rest::ApiClient> client) {
    auto connected = [&]() -> velloran_client::rest::ClientResult<
                               std::shared_ptr<velloran_client::library::LibraryReplica>> {
        if (auto health = velloran_client::rest::fetch_health(*client); !health)
            return std::unexpected(std::move(health.error()));
        return velloran_client::library::start_library_replica(client);
    }();
    if (!connected) {
        lib_base::log::error(kGuiTarget, "the Velloran server did not answer: {}",
                             velloran_client::fmt_client_error(connected.error()));
        return;
    }
    velloran_ui_app::context::apply_generation_preferences(*client, *app.preferences);
    app.connection.set(
        velloran_ui_app::services::ServerConnection{std::move(client), std::move(*connected)});
}

}  // namespace

std::expected<void, std::string> run_gui(const WindowStartOptions& options,
                                         const WindowShell& shell,
                                         const RunEnvironment& environment) {
    const auto& data_dir = environment.data_dir;
    auto start = start_or_attach_server(options, data_dir, environment.server);
    if (!start)
        return std::unexpected(std::move(start.error()));
    auto role = take_lock_or_hand_off(data_dir, start->file_to_open);
    if (!role || std::holds_alternative<HandedOff>(*role)) {
        stop_link_server(start->link, false);
        if (!role)
            return std::unexpected(std::move(role.error()));
        return {};
    }
    auto lock = std::move(std::get<Primary>(*role).lock);

    const RunContext context{make_app_context(data_dir, options.experimental),
                             link_client(start->link)};
    connect_library(*context.app, context.client);

    auto window = run_window(shell, environment, context, start->file_to_open);
    const auto outcome = window ? take_window_down(std::move(*window), shell)
                                : std::expected<void, std::string>(std::unexpected(window.error()));
    // Their queued work still runs; nobody waits for it.
    context.app->project_mutations.stop();
    context.app->library.stop();
    // Before the embedded server stops: the replica's own subscription
    // closes cleanly instead of being cut off.
    if (const auto connection = context.app->connection.get()) {
        context.app->connection.set(std::nullopt);
        if (connection->library)
            velloran_client::library::close_library_replica(*connection->library);
    }
    stop_link_server(start->link, true);
    if (auto saved = prefs::write_settings_file(*context.app->store); !saved)
        lib_base::log::warn(kGuiTarget, "cannot save the preferences: {}", saved.error());
    if (lock)
        instance::release_instance_lock(std::move(*lock));
    return outcome;
}

}  // namespace velloran::gui
