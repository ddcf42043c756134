// wire_ui: every controller of the window built once, in a fixed order,
// and connected. Closures that notifiers outside the controller hold take
// weak references, so no notifier keeps the window's logic alive.

#include <utility>

#include "lib_base/log.hpp"
#include "lib_ui_kit/ui_timer.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_ui_app/controllers/help_actions.hpp"
#include "velloran_ui_app/controllers/library/library_link.hpp"
#include "velloran_ui_app/controllers/library/manager.hpp"
#include "velloran_ui_app/controllers/library/tool_shelf.hpp"
#include "velloran_ui_app/controllers/main.hpp"
#include "velloran_ui_app/controllers/recent_files.hpp"
#include "velloran_ui_app/services/version.hpp"
#include "velloran_ui_app/tree/session_tasks.hpp"

namespace velloran_ui_app::controllers::main {
namespace {

namespace client_library = velloran_client::library;
using velloran_client::records::MachineDto;

std::optional<lib_ui_kit::Executor> executor_of(
    const std::optional<std::shared_ptr<lib_ui_kit::TaskThread>>& thread) {
    if (thread && *thread)
        return lib_ui_kit::background_executor(*thread);
    return std::nullopt;
}

// Over the controller's members; the picker reads the library the window
// connected to.
operations::OperationCommands operation_commands(
    const MainController& controller, std::shared_ptr<services::dialogs::Dialogs> dialogs,
    const std::optional<services::ServerConnection>& connection,
    std::shared_ptr<controllers::library::SharedToolShelf> shelf) {
    return {
        .active = controller.active,
        .selection = controller.tree->selection_slot,
        .dialogs = std::move(dialogs),
        .status = controller.status_sink,
        .operation_types = controller.operation_types,
        .picker = {.library = connection ? connection->library : nullptr,
                   .shelf = std::move(shelf),
                   .operation_types = controller.operation_types,
                   .add_tool = {}},
    };
}

// The chords create through the "op:" actions' command, show their hint in
// the status line and start only when the current machine runs their kind
// of operation.
std::optional<keys::chord::ChordContext> key_chords(
    const operations::OperationCommands& commands,
    std::shared_ptr<services::status::StatusSink> status,
    const std::shared_ptr<services::machine::MachineState>& machines) {
    std::shared_ptr<lib_ui_kit::UiTimer> timer = lib_ui_kit::ui_timer();
    if (!timer)
        return std::nullopt;
    const std::weak_ptr<services::machine::MachineState> weak = machines;
    return keys::chord::ChordContext{
        .state = std::make_shared<keys::chord::ChordState>(),
        .scheduler = std::move(timer),
        .create_operation =
            [commands](std::string_view kind) {
                operations::add_operation_of_kind(commands, kind);
            },
        .show_hint = std::make_shared<const keys::chord::ShowHint>(
            [status = std::move(status)](std::string_view text) {
                services::status::show_status_message(*status, text);
            }),
        .endmill_allowed =
            [weak] {
                const auto held = weak.lock();
                return held && services::machine::machine_supports_spindle(*held);
            },
        .laser_allowed =
            [weak] {
                const auto held = weak.lock();
                return held && services::machine::machine_supports_laser(*held);
            },
    };
}

// What the wizard actions share, over the controller's members; none
// without the window's dialogs, which every wizard opens through. A wizard
// that saved presets refreshes an open tool library through the link's
// presets hook (the hook holds the open model weakly and posts to the GUI
// thread itself); with no tool library open, nothing is refreshed.
std::optional<wizard::WizardLaunchContext> wizard_launch_context(const MainController& controller,
                                                                 const UiHooks& hooks) {
    if (!hooks.dialogs)
        return std::nullopt;
    wizard::WizardLaunchContext launch{
        .app = controller.context,
        .machines = controller.machines,
        .dialogs = hooks.dialogs,
        .library_executor = controller.library_executor,
        .ui_executor = hooks.ui_executor,
    };
    if (controller.tool_library && controller.tool_library->context.link) {
        const std::weak_ptr<controllers::library::LibraryLink> link =
            controller.tool_library->context.link;
        lib_bug_report::set_change_listener(
            *launch.presets_saved, [link] { controllers::library::forward_presets_changed(link); });
    }
    return launch;
}

// The current-machine service over the library replica: a change of the
// library's machines runs the service's listeners with the machine as it
// stands.
std::shared_ptr<services::machine::MachineState> machine_service(
    const std::optional<services::ServerConnection>& connection,
    std::optional<LibraryRegistration>& registration) {
    auto machines = std::make_shared<services::machine::MachineState>();
    machines->set_connection(connection);
    if (connection && connection->library) {
        machines->add_machines_observer(
            [weak = std::weak_ptr<services::machine::MachineState>(machines)] {
                if (auto state = weak.lock())
                    state->notify_listeners();
            });
        auto listener = std::make_shared<controllers::library::MachineStateListener>(machines);
        client_library::add_library_listener(*connection->library->core(), listener);
        registration = LibraryRegistration{connection->library, listener};
    }
    return machines;
}

// The library link with its listener, whose hooks the tool library fills.
std::shared_ptr<controllers::library::LibraryLink> library_link(
    const std::optional<services::ServerConnection>& connection,
    std::optional<LibraryRegistration>& registration) {
    auto link = std::make_shared<controllers::library::LibraryLink>(
        connection ? controllers::library::OptionalConnection(
                         std::make_shared<const services::ServerConnection>(*connection))
                   : std::nullopt);
    if (connection && connection->library) {
        auto listener = std::make_shared<controllers::library::LibraryLinkListener>(link);
        client_library::add_library_listener(*connection->library->core(), listener);
        registration = LibraryRegistration{connection->library, listener};
    }
    return link;
}

// The tabs service with the client and the project-mutations executor; a
// new project takes the preferences' stock and the machine the service
// would assign.
std::shared_ptr<services::tabs::TabsService> tabs_service(
    context::AppContext& app, const UiHooks& hooks,
    std::shared_ptr<const velloran_client::rest::ApiClient> client,
    const std::shared_ptr<services::machine::MachineState>& machines) {
    auto tabs = services::tabs::TabsService::create(hooks.ui_executor, std::move(client),
                                                    executor_of(app.project_mutations.force()));
    tabs->update_hooks([&](services::tabs::TabHooks& tab_hooks) {
        tab_hooks.new_project_stock = std::make_shared<const services::tabs::StockHook>(
            [preferences = app.preferences]() -> std::optional<velloran_client::records::Vec3> {
                const prefs::Preferences now = preferences->current_preferences();
                return velloran_client::records::Vec3{now.default_stock_x, now.default_stock_y,
                                                      now.default_stock_z};
            });
        tab_hooks.new_project_machine = std::make_shared<const services::tabs::MachineHook>(
            [weak = std::weak_ptr(machines)]() -> std::optional<std::string> {
                auto service = weak.lock();
                return service ? services::machine::machine_to_assign(*service, std::nullopt)
                               : std::nullopt;
            });
    });
    return tabs;
}

// The follow of the server's open projects; none without a client or when
// the replica cannot start (logged). The window start-up registers the
// mirror once the main window exists.
std::unique_ptr<ProjectsFollow> follow_open_projects(
    const std::shared_ptr<const velloran_client::rest::ApiClient>& client,
    const std::shared_ptr<services::tabs::TabsService>& tabs, const UiHooks& hooks) {
    if (!client)
        return nullptr;
    auto mirror = std::make_shared<services::mirror::ProjectsMirror>(tabs, hooks.ui_executor);
    auto replica = velloran_client::open_projects::OpenProjectsReplica::start(client);
    if (!replica) {
        lib_base::log::error(kWiringTarget, "cannot follow the open projects: {}",
                             velloran_client::fmt_client_error(replica.error()));
        return nullptr;
    }
    return std::make_unique<ProjectsFollow>(tabs, std::move(*replica), std::move(mirror));
}

// The file actions with the recent files (their hooks are the tabs
// service's). Where finished tasks report: a saved file goes to the front
// of the recent files, a success message to the window once it registers
// its notice, an imported part asks for the debounced refresh, and a
// failure text to the status sink.
std::shared_ptr<file::FileController> file_controller(
    const context::AppContext& app, const std::shared_ptr<tasks::TaskContext>& task_context,
    const std::shared_ptr<services::tabs::TabsService>& tabs,
    const std::shared_ptr<view::ViewSlot>& view,
    const std::shared_ptr<file::MessageSinkForwarder>& message_sink,
    const std::shared_ptr<services::status::StatusSink>& status_sink) {
    auto files = std::make_shared<file::FileController>(file::FileControllerParts{
        .recent_section = prefs::SettingsSection("recent", app.store),
        .tasks = task_context,
        .delay_scheduler = lib_ui_kit::ui_timer(),
        .tabs = tabs,
        .view = view,
    });
    files->recent_files = file::read_recent_files(*app.store, "recent");
    task_context->hooks->set_saved_file_sink(
        [weak = std::weak_ptr(files)](const std::string& path) {
            if (auto held = weak.lock())
                file::remember_recent_file(*held, path);
        });
    task_context->hooks->set_message_sink(
        [message_sink](const std::string& text) { (*message_sink)(text); });
    task_context->hooks->set_part_sink(file::part_sink_handler(files));
    task_context->hooks->set_status_message_sink([status_sink](const std::string& text) {
        services::status::show_status_message(*status_sink, text);
    });
    return files;
}

// The property panel; it follows the tree's focus and the current machine.
std::shared_ptr<properties::PropertyPanel> property_panel(
    const std::shared_ptr<context::AppContext>& app, const UiHooks& hooks,
    const std::shared_ptr<session::OperationTypes>& operation_types,
    const std::shared_ptr<tree::controller::TreeController>& tree,
    services::machine::MachineState& machines) {
    auto panel = properties::PropertyPanel::create(
        hooks.ui_executor,
        properties::PanelSources{
            .library = [app] { return app->connection.library(); },
            .operation_types = [operation_types] { return operation_types->get(); },
            .preferences =
                [preferences = app->preferences] {
                    return preferences ? preferences->current_preferences() : prefs::Preferences{};
                },
        });
    properties::follow_tree_focus(panel, tree);
    machines.add_listener([weak = std::weak_ptr(panel)](const auto&) {
        if (auto held = weak.lock())
            held->request_panel_refresh();
    });
    return panel;
}

// The release check; a change of its status refreshes a showing About
// dialog on the GUI thread.
std::shared_ptr<services::release::ReleaseCheck> release_check(const context::AppContext& app,
                                                               const UiHooks& hooks) {
    auto check =
        std::make_shared<services::release::ReleaseCheck>(services::release::ReleaseCheck::Services{
            .ui_executor = hooks.ui_executor,
            .dialogs = hooks.dialogs,
            .opener = hooks.opener,
            .preferences = app.preferences,
        });
    check->set_status_listener([ui = hooks.ui_executor, dialogs = std::weak_ptr(hooks.dialogs),
                                weak = std::weak_ptr(check)] {
        ui([dialogs, weak] {
            auto live = weak.lock();
            auto shown = dialogs.lock();
            if (live && shown)
                help_actions::refresh_about(live, *shown);
        });
    });
    return check;
}

// The controller's operation commands: the picker shares the tool
// library's shelf, and opens the tool library where it finds no tool an
// operation can use; the chords and the panel's edits go through them.
void add_operation_commands(MainController& controller, const UiHooks& hooks,
                            const std::optional<services::ServerConnection>& connection,
                            std::shared_ptr<controllers::library::SharedToolShelf> shelf,
                            const std::shared_ptr<ControllerRef>& ref) {
    controller.operation_commands =
        operation_commands(controller, hooks.dialogs, connection, std::move(shelf));
    controller.operation_commands.picker.add_tool =
        [weak = std::weak_ptr<ControllerRef>(ref)](controllers::library::ToolKind kind) {
            const std::shared_ptr<ControllerRef> held = weak.lock();
            const std::shared_ptr<MainController> live = held ? held->lock() : nullptr;
            if (live && live->tool_library)
                controllers::library::open_tool_library_to_add(*live->tool_library, kind);
        };
    controller.editors = {.active = controller.active,
                          .selection = controller.tree->selection_slot,
                          .dialogs = hooks.dialogs};
    controller.key_chords =
        key_chords(controller.operation_commands, controller.status_sink, controller.machines);
    // The effects of the panel's edits, over the active tab, the tree's
    // selection and the window's dialogs.
    controller.property_effects =
        std::make_shared<properties::EffectContext>(properties::EffectContext{
            .app = controller.context,
            .active_session = controller.active,
            .pick_hook = std::make_shared<properties::PickHookSlot>(),
            .dialogs = hooks.dialogs,
            .operations = controller.operation_commands,
        });
}

// What every opening of the tool library, the machine manager, a wizard
// and the project presets shares; an export's critical issue opens the
// machines through the controller once it is live.
void add_library_controllers(MainController& controller, const UiHooks& hooks,
                             std::shared_ptr<controllers::library::LibraryLink> link,
                             controllers::library::ToolShelfHandle tool_shelf,
                             const std::shared_ptr<ControllerRef>& ref) {
    controller.tool_library.emplace(controllers::library::ToolLibraryServices{
        .context = {.app = controller.context,
                    .link = std::move(link),
                    .shelf = std::move(tool_shelf)},
        .library_executor = controller.library_executor,
        .ui_executor = hooks.ui_executor,
        .dialogs = hooks.dialogs,
    });
    controller.machine_manager.emplace(controllers::library::MachineManagerServices{
        .machines = controller.machines,
        .library_executor = controller.library_executor,
        .ui_executor = hooks.ui_executor,
        .dialogs = hooks.dialogs,
    });
    // A critical issue stops the export; its dialog selects the operation
    // the issue names or opens the machines.
    controller.files->selection = controller.tree->selection_slot;
    controller.files->open_machines.set([weak = std::weak_ptr<ControllerRef>(ref)] {
        const std::shared_ptr<ControllerRef> held = weak.lock();
        const std::shared_ptr<MainController> live = held ? held->lock() : nullptr;
        if (live && live->machine_manager)
            controllers::library::open_machine_manager(*live->machine_manager);
    });
    controller.wizard_launch = wizard_launch_context(controller, hooks);
    controller.project_presets.emplace(controllers::library::ProjectPresetsServices{
        .background = controller.project_mutations,
        .gui = hooks.ui_executor,
        .dialogs = hooks.dialogs,
    });
}

// The bug reports: the outbox folder and its handle, the hourly courier,
// and the starter of every report.
void add_bug_reports(MainController& controller, const UiHooks& hooks) {
    const std::shared_ptr<context::AppContext>& app = controller.context;
    controller.bug_reports = std::make_shared<bug_report::BugReportService>(
        bug_report::start_bug_report_service(app->data_dir, hooks.ui_executor));
    controller.report_starter = std::make_shared<const bug_report::ReportStarter>(
        bug_report::ReportStarter{.outbox = controller.bug_reports->outbox,
                                  .sources = {.app = app,
                                              .view = controller.view,
                                              .active = controller.active,
                                              .selection = controller.tree->selection_slot},
                                  .dialogs = hooks.dialogs});
}

}  // namespace

std::optional<MachineDto> first_current_machine(const std::vector<MachineDto>& machines) {
    for (const MachineDto& machine : machines)
        if (machine.is_default_machine)
            return machine;
    for (const MachineDto& machine : machines)
        if (machine.enabled)
            return machine;
    return std::nullopt;
}

void offer_crash_reports(const MainController& controller) {
    if (controller.report_starter)
        bug_report::offer_crash_report(*controller.report_starter);
}

std::expected<std::shared_ptr<MainController>, std::error_code> wire_ui(
    std::shared_ptr<context::AppContext> app, UiHooks hooks,
    const context::TaskThreadStarter& starter) {
    // 1. The background thread; nothing else is built without it.
    auto background = starter ? starter(std::string(tasks::kThreadName))
                              : lib_ui_kit::spawn_task_thread(std::string(tasks::kThreadName));
    if (!background)
        return std::unexpected(background.error());

    // 2. The task manager.
    auto task_context = std::make_shared<tasks::TaskContext>();
    task_context->task_thread = *background;
    task_context->ui_executor = hooks.ui_executor;
    tasks::TaskManager manager(task_context);

    // 3. The current-machine service; the library link; the user's tool
    // shelf, loaded once.
    const std::optional<services::ServerConnection> connection = app->connection.get();
    std::optional<LibraryRegistration> machines_registration;
    auto machines = machine_service(connection, machines_registration);
    std::optional<LibraryRegistration> library_registration;
    auto link = library_link(connection, library_registration);
    controllers::library::ToolShelfHandle tool_shelf =
        controllers::library::load_tool_shelf(prefs::SettingsSection("toolShelf", app->store));

    // 4. and 5. The tabs service; 6. the follow of the open projects.
    std::shared_ptr<const velloran_client::rest::ApiClient> client =
        connection ? connection->client : nullptr;
    auto tabs = tabs_service(*app, hooks, client, machines);
    std::unique_ptr<ProjectsFollow> projects_follow = follow_open_projects(client, tabs, hooks);

    // 7. The window title; 8. the status sink.
    auto active = std::make_shared<services::tabs::ActiveSessionSlot>(
        services::version::app_name() + " - " + std::string(session::kNewProjectName));
    auto status_sink = std::make_shared<services::status::StatusSink>();

    // 10. The project tree, built for "no project"; its commands write
    // through whichever tab is active when they run.
    auto tree = tree::controller::TreeController::create(
        hooks.ui_executor, std::make_shared<tree::state::HiddenIds>(std::set<std::string>{}),
        std::make_shared<selection::SelectionSlot>());
    tree->actions = std::make_shared<tree::controller::SessionTreeActions>(active);

    // 12. The action states follow the current machine.
    auto view = std::make_shared<view::ViewSlot>();
    auto action_states = action_states::ActionStateController::create(view, machines);
    machines->add_listener([weak = std::weak_ptr(action_states)](const std::optional<MachineDto>&) {
        if (auto states = weak.lock())
            states->refresh_action_states();
    });

    // The file actions; the session controller saves through them on close.
    task_context->dialogs = hooks.dialogs;
    task_context->active_session = active;
    task_context->tabs = tabs;
    task_context->machines = machines;
    auto message_sink = std::make_shared<file::MessageSinkForwarder>();
    auto files = file_controller(*app, task_context, tabs, view, message_sink, status_sink);

    // The generation control; the bar follows the active tab.
    presenters::generation_bar::GenerationParts generation =
        presenters::generation_bar::make_generation_control(active, view, lib_ui_kit::ui_timer());

    // 16. The session controller, with the property panel it binds to the
    // active tab.
    auto operation_types = std::make_shared<session::OperationTypes>();
    auto panel = property_panel(app, hooks, operation_types, tree, *machines);
    auto session_controller = session::SessionController::create({
        .tabs = tabs,
        .active = active,
        .machines = machines,
        .dialogs = hooks.dialogs,
        .file_controller = files,
        .view = view,
        .tree = tree,
        .action_states = action_states,
        .operation_types = operation_types,
        .active_changed =
            [weak = std::weak_ptr(generation.bar)] {
                if (auto bar = weak.lock())
                    bar->attach_active_session();
            },
        .property_panel = panel,
    });

    // 17. The executors of the members built from here on.
    lib_ui_kit::Executor project_mutations =
        context::executor_or_inline(app->project_mutations.force());
    lib_ui_kit::Executor library_executor = context::executor_or_inline(app->library.force());
    auto release = release_check(*app, hooks);

    // 18. The controller, reached by weak reference until it is live.
    auto ref = std::make_shared<ControllerRef>();

    auto controller = std::make_shared<MainController>(std::move(manager));
    controller->context = app;
    controller->status_sink = std::move(status_sink);
    controller->message_sink = std::move(message_sink);
    controller->tabs = tabs;
    controller->active = active;
    controller->machines = machines;
    controller->tree = tree;
    controller->action_states = action_states;
    controller->operation_types = operation_types;
    controller->session = session_controller;
    controller->property_panel = panel;
    add_operation_commands(*controller, hooks, connection, tool_shelf.shelf, ref);
    controller->files = files;
    controller->generation = std::move(generation);
    controller->render_reports = app->data_dir / "render-reports";
    controller->project_mutations = std::move(project_mutations);
    controller->library_executor = std::move(library_executor);
    controller->projects_follow = std::move(projects_follow);
    controller->machines_registration = std::move(machines_registration);
    add_library_controllers(*controller, hooks, std::move(link), std::move(tool_shelf), ref);
    controller->library_registration = std::move(library_registration);
    controller->view = view;
    controller->opener = hooks.opener;
    controller->release_check = std::move(release);
    controller->shutdown_hook = make_shutdown_hook(ref);
    add_bug_reports(*controller, hooks);

    // 21. Live: the session controller's hooks on the tabs.
    ref->set(controller);
    session_controller->install_hooks();

    // 22. The first current machine.
    if (connection && connection->library) {
        if (auto snapshot = client_library::library_snapshot(*connection->library->core()))
            if (auto first = first_current_machine(snapshot->machines))
                machines->set_current_machine(std::move(*first));
    }
    return controller;
}

}  // namespace velloran_ui_app::controllers::main
