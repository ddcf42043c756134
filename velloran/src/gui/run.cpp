#include "velloran/gui/run.hpp"

#include <system_error>
#include <utility>
#include <variant>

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

namespace velloran::gui {

namespace instance = lib_ui_kit::instance;
namespace prefs = velloran_ui_app::prefs;
using velloran_qt::ui::WindowHandle;

namespace {

constexpr std::string_view kContextTarget = "velloran_ui_app::context";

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
    lib_qt::start_application(std::string(kApplicationName), running_application_id(), "",
                              environment.qt_platform);
    auto quit = std::make_shared<const std::function<void()>>([] { lib_qt::quit_application(); });
    auto built = velloran_qt::ui::build_ui(shell.wire(context), lib_qt::ui_executor(), quit);
    if (!built)
        return std::unexpected(std::move(built.error().message));
    WindowRun run;
    run.handle = std::make_shared<const WindowHandle>(std::move(*built));

    if (shell.open_first_project)
        shell.open_first_project(*run.handle, file);

    auto shared_shell = std::make_shared<const WindowShell>(shell);
    auto listener = instance::start_handoff_listener(
        context.data_dir, kInstanceName,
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
    velloran_qt::bridge::empty_main_window();
    run.handle.reset();
    lib_qt::shutdown_application();
    if (run.status != 0)
        return std::unexpected("the UI stopped with status " + std::to_string(run.status));
    return {};
}

// The window's library connection: the server checked once more, then the
// library subscribed, fetched and kept current. Without it the window runs
// without library data.
std::shared_ptr<const velloran_ui_app::services::ServerConnection> connect_library(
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
        return nullptr;
    }
    return std::make_shared<const velloran_ui_app::services::ServerConnection>(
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

    RunContext context{data_dir, prefs::load_settings_store(data_dir), link_client(start->link),
                       nullptr, options.experimental};
    if (std::error_code ec; !std::filesystem::create_directories(data_dir, ec) && ec) {
        lib_base::log::error(kContextTarget, "cannot create {}: {}", data_dir.string(),
                             ec.message());
    }
    for (const auto& name : options.experimental)
        lib_base::log::info(kContextTarget, "experimental feature enabled: {}", name);
    context.connection = connect_library(context.client);

    auto window = run_window(shell, environment, context, start->file_to_open);
    const auto outcome = window ? take_window_down(std::move(*window), shell)
                                : std::expected<void, std::string>(std::unexpected(window.error()));
    if (shell.close_connection)
        shell.close_connection();
    // Before the embedded server stops: the replica's own subscription
    // closes cleanly instead of being cut off.
    if (context.connection && context.connection->library)
        velloran_client::library::close_library_replica(*context.connection->library);
    context.connection.reset();
    stop_link_server(start->link, true);
    if (auto saved = prefs::write_settings_file(*context.settings); !saved)
        lib_base::log::warn(kGuiTarget, "cannot save the preferences: {}", saved.error());
    if (lock)
        instance::release_instance_lock(std::move(*lock));
    return outcome;
}

}  // namespace velloran::gui
