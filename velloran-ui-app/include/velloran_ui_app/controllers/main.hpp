#pragma once
// The window's composition root: the MainController holds every controller
// of the window for the life of the window (the wiring builds it), and its
// shutdown stops the background tasks, detaches it from the server's open
// projects and the library, and tells the view, once.
//
// Concurrency: shutdown may be called from any thread (the GUI thread in the
// window, or whoever runs the shutdown hook); its once-flag has its own
// mutex, held only to test and set it. Listeners are taken out of their
// lists under those lists' own locks, never while another lock is held.

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "velloran_client/library/replica.hpp"
#include "velloran_client/open_projects/open_projects.hpp"
#include "velloran_ui_app/bug_report/start.hpp"
#include "velloran_ui_app/context/context.hpp"
#include "velloran_ui_app/controllers/action_states.hpp"
#include "velloran_ui_app/controllers/editors.hpp"
#include "velloran_ui_app/controllers/file.hpp"
#include "velloran_ui_app/controllers/library/machine_manager.hpp"
#include "velloran_ui_app/controllers/library/manager.hpp"
#include "velloran_ui_app/controllers/library/project_presets.hpp"
#include "velloran_ui_app/controllers/operations.hpp"
#include "velloran_ui_app/controllers/session.hpp"
#include "velloran_ui_app/keys/chord.hpp"
#include "velloran_ui_app/presenters/generation_bar.hpp"
#include "velloran_ui_app/properties/executor.hpp"
#include "velloran_ui_app/properties/refresh.hpp"
#include "velloran_ui_app/services/dialogs.hpp"
#include "velloran_ui_app/services/help.hpp"
#include "velloran_ui_app/services/machine.hpp"
#include "velloran_ui_app/services/mirror.hpp"
#include "velloran_ui_app/services/release.hpp"
#include "velloran_ui_app/services/status.hpp"
#include "velloran_ui_app/services/tabs.hpp"
#include "velloran_ui_app/tasks/manager.hpp"
#include "velloran_ui_app/tree/controller.hpp"
#include "velloran_ui_app/view.hpp"
#include "velloran_ui_app/wizard/launch_context.hpp"

namespace velloran_ui_app::controllers::main {

inline constexpr std::string_view kWiringTarget = "velloran_ui_app::controllers::main::wiring";

// The follow of the server's open projects: the replica with its
// subscription and the mirror that the window start-up registers on it.
// Closing stops the replica (its subscription closed, its threads ended)
// once, also when the record is released.
class ProjectsFollow {
  public:
    ProjectsFollow(std::shared_ptr<services::tabs::TabsService> tabs,
                   std::unique_ptr<velloran_client::open_projects::OpenProjectsReplica> replica,
                   std::shared_ptr<services::mirror::ProjectsMirror> mirror);
    ~ProjectsFollow();
    ProjectsFollow(const ProjectsFollow&) = delete;
    ProjectsFollow& operator=(const ProjectsFollow&) = delete;

    const std::shared_ptr<services::tabs::TabsService> tabs;
    const std::unique_ptr<velloran_client::open_projects::OpenProjectsReplica> replica;
    const std::shared_ptr<services::mirror::ProjectsMirror> mirror;

    // Takes the mirror out of the replica's listeners (when registered), then
    // closes the replica unless it was closed before.
    void close();

  private:
    std::atomic<bool> closed_{false};
};

// A listener the wiring registered on the library replica.
struct LibraryRegistration {
    std::shared_ptr<velloran_client::library::LibraryReplica> replica;
    std::shared_ptr<velloran_client::library::LibraryListener> listener;
};

class MainController;

// How closures made while the controller is being built reach it: empty
// until the wiring makes the controller live, and never a strong reference.
class ControllerRef {
  public:
    std::shared_ptr<MainController> lock() const;
    void set(const std::shared_ptr<MainController>& controller);

  private:
    mutable std::mutex mutex_;
    std::weak_ptr<MainController> controller_;
};

class MainController {
  public:
    explicit MainController(tasks::TaskManager tasks) : tasks(std::move(tasks)) {}
    MainController(const MainController&) = delete;
    MainController& operator=(const MainController&) = delete;

    std::shared_ptr<context::AppContext> context;
    // The window's status line, once the window installs it.
    std::shared_ptr<services::status::StatusSink> status_sink;
    // Where a finished background task's success message goes: the
    // window's notice, once the window registers it.
    std::shared_ptr<file::MessageSinkForwarder> message_sink;
    tasks::TaskManager tasks;
    std::shared_ptr<services::tabs::TabsService> tabs;
    // The active tab's session, the window title and its unsaved mark.
    std::shared_ptr<services::tabs::ActiveSessionSlot> active;
    std::shared_ptr<services::machine::MachineState> machines;
    std::shared_ptr<tree::controller::TreeController> tree;
    std::shared_ptr<action_states::ActionStateController> action_states;
    std::shared_ptr<session::OperationTypes> operation_types;
    std::shared_ptr<session::SessionController> session;
    // The "op:" actions, the chords and Ctrl+D: creation from the selected
    // paths and duplicates of the selected operations on the active tab.
    operations::OperationCommands operation_commands;
    // The transform, dogbone, keep-out and waste editors' reach.
    editors::EditorContext editors;
    // The two-key operation chords; none when the UI timer could not start.
    std::optional<keys::chord::ChordContext> key_chords;
    // The Properties area's rows, following the active tab and the tree.
    std::shared_ptr<properties::PropertyPanel> property_panel;
    // What the property panel's edits are carried out with.
    std::shared_ptr<properties::EffectContext> property_effects;
    // The recent files and the background file tasks.
    std::shared_ptr<file::FileController> files;
    // The generation controller, its listener and the generation bar.
    presenters::generation_bar::GenerationParts generation;
    // Where rendering reports are written: the data folder's
    // "render-reports".
    std::filesystem::path render_reports;
    // The executors of the context's two lazily started threads, or inline
    // executors when they could not start.
    lib_ui_kit::Executor project_mutations;
    lib_ui_kit::Executor library_executor;
    // Absent without a client, or when the follow failed.
    std::unique_ptr<ProjectsFollow> projects_follow;
    // The current-machine service's listener on the library replica.
    std::optional<LibraryRegistration> machines_registration;
    // What every opening of the tool library shares: the library link and
    // the tool shelf, the two executors and the dialogs. Set by the wiring.
    std::optional<library::ToolLibraryServices> tool_library;
    // What every opening of the machine manager shares. Set by the wiring.
    std::optional<library::MachineManagerServices> machine_manager;
    // What every wizard action ("bit-tuning", "material-tuning", ...) hands
    // its launcher: the window's application context, current machine,
    // dialogs and executors. Its saved-presets listener refreshes an open
    // tool library. Set by the wiring when the window has a dialog port;
    // each wizard row of the dispatcher passes it to its opening function.
    std::optional<wizard::WizardLaunchContext> wizard_launch;
    // What every opening of the project presets manager shares: the
    // project-mutations executor, the GUI executor and the dialogs. Set by
    // the wiring.
    std::optional<library::ProjectPresetsServices> project_presets;
    // The library link's listener on the library replica.
    std::optional<LibraryRegistration> library_registration;
    std::shared_ptr<view::ViewSlot> view = std::make_shared<view::ViewSlot>();
    // The desktop's web-address opener (documentation, release pages).
    services::help::Opener opener;
    // The check for a newer release; the About dialog shows its status.
    std::shared_ptr<services::release::ReleaseCheck> release_check;
    // Runs shutdown when the controller still lives.
    std::function<void()> shutdown_hook;
    // The bug report outbox (none when its folder cannot be prepared) with
    // its hourly courier, and what every road to a report starts from.
    std::shared_ptr<bug_report::BugReportService> bug_reports;
    std::shared_ptr<const bug_report::ReportStarter> report_starter;

    // The background tasks' bounded waits and the thread's stop, the
    // release check's I/O stopped and joined (within 1 s), then the mirror
    // and the library listener taken out, then the view's shutdown.
    // Runs once; later calls return at once.
    void shutdown();

  private:
    std::mutex shutdown_mutex_;
    bool shut_down_ = false;
};

// The hook: shutdown through the reference, nothing once the controller
// is gone.
std::function<void()> make_shutdown_hook(std::shared_ptr<const ControllerRef> controller);

// What the window hands to the wiring.
struct UiHooks {
    // Runs a task on the GUI thread.
    lib_ui_kit::Executor ui_executor;
    // The window's messages, questions and file choosers.
    std::shared_ptr<services::dialogs::Dialogs> dialogs;
    // Opens a web address in the desktop's browser.
    services::help::Opener opener = nullptr;
};

// Builds every controller of the window and connects them, on the GUI
// thread before the main window exists. Fails only when the
// "velloran-background" thread cannot start (`starter` none: the real
// start), and then builds nothing else.
[[nodiscard]] std::expected<std::shared_ptr<MainController>, std::error_code> wire_ui(
    std::shared_ptr<context::AppContext> context, UiHooks hooks,
    const context::TaskThreadStarter& starter = nullptr);

// The window's first project, on the GUI thread once the main window
// exists. First, a settings file that could not be read is told in one box
// ("Settings Not Read", naming the file and where it is kept). A kept file is opened through the
// file actions (the user is asked about unsaved changes it holds) and nothing else. Without one,
// the server's open projects are followed from now on and each gets a tab; when no tab is open
// then, a new project is made and the view reset. A project that cannot be made is logged ("cannot
// open a project: ...") and shown
// ("Cannot open a project: ..."); the window stays without one.
void open_first_project(MainController& controller,
                        const std::optional<std::filesystem::path>& file);

// At start-up, once the window shows: the report offered for the crash
// reports an earlier run left ("Velloran stopped"), when there are any.
void offer_crash_reports(const MainController& controller);

// The first current machine of a library's list: the first default
// machine, else the first enabled one, else none.
std::optional<velloran_client::records::MachineDto> first_current_machine(
    const std::vector<velloran_client::records::MachineDto>& machines);

}  // namespace velloran_ui_app::controllers::main
