#pragma once
// Makes every per-project part of the window follow the active tab: the
// title, the current project file, the selection, the project tree, the
// action states, the cached operation types and the view; keeps the
// window's current machine and the active project's machine one (a project
// with a library machine makes it current, a newly chosen machine goes to
// the project, a project without a usable machine gets the current one);
// and asks before a tab with unsaved changes closes.
//
// The controller owns no thread. Its hooks run on the GUI thread; the
// server calls it starts (save, machine, operation types) run on the
// project-mutations executor and come back through the session's UI
// executor. Each member has its own lock, held only to copy or swap; the
// view and every listener are called outside them.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_ui_kit/observable.hpp"
#include "velloran_client/records/operation_type.hpp"
#include "velloran_ui_app/controllers/action_states.hpp"
#include "velloran_ui_app/controllers/file.hpp"
#include "velloran_ui_app/controllers/file_actions.hpp"
#include "velloran_ui_app/properties/refresh.hpp"
#include "velloran_ui_app/selection/selection.hpp"
#include "velloran_ui_app/services/dialogs.hpp"
#include "velloran_ui_app/services/machine.hpp"
#include "velloran_ui_app/services/tabs.hpp"
#include "velloran_ui_app/tree/controller.hpp"
#include "velloran_ui_app/view.hpp"

namespace velloran_ui_app::controllers::session {

inline constexpr std::string_view kLogTarget = "velloran_ui_app::controllers::session";
inline constexpr std::string_view kOperationsTarget = "velloran_ui_app::controllers::operations";
inline constexpr std::string_view kNewProjectName = file_actions::kNewProjectName;
inline constexpr std::string_view kClosePromptInformative =
    "Save the project before closing its tab?";
inline constexpr std::string_view kCloseSaveFailed =
    "Failed to save the project. Save it manually, then close the tab.";

using services::tabs::ActiveSessionSlot;
using services::tabs::CloseDone;
using services::tabs::SessionHandle;
using services::tabs::TabHandle;

// The server's operation types for the active project, shared with the
// property panel. The types are read on the mutations thread; a read that ends after its
// tab was unbound must not fill the cache again, so a read is stored only
// while its session is still the bound one.
class OperationTypes {
  public:
    std::vector<velloran_client::records::OperationTypeDto> get() const;
    void set(std::vector<velloran_client::records::OperationTypeDto> types);
    // The session whose reads may be stored from now on; none empties the
    // cache and refuses every read until the next bind.
    void bind(const std::shared_ptr<SessionHandle>& session);
    // Stores `types` when `session` is the bound session; false otherwise.
    bool set_for(const std::shared_ptr<SessionHandle>& session,
                 std::vector<velloran_client::records::OperationTypeDto> types);

  private:
    mutable std::mutex mutex_;
    std::vector<velloran_client::records::OperationTypeDto> types_;
    // Held weakly: the cache must not keep a closed tab's session.
    std::weak_ptr<SessionHandle> bound_;
};

// The `done` of one close question, called exactly once: a later take finds
// it empty; dropped untaken, it is never called.
class CloseCompletion {
  public:
    explicit CloseCompletion(CloseDone done) : done_(std::move(done)) {}
    void take(bool close);

  private:
    std::mutex mutex_;
    std::optional<CloseDone> done_;
};

struct SessionControllerParts {
    std::shared_ptr<services::tabs::TabsService> tabs;
    std::shared_ptr<ActiveSessionSlot> active;
    std::shared_ptr<services::machine::MachineState> machines;
    std::shared_ptr<services::dialogs::Dialogs> dialogs;
    // Its current-file cell follows the active tab; a never-saved tab is
    // saved through its Save As on close.
    std::shared_ptr<file::FileController> file_controller;
    std::shared_ptr<view::ViewSlot> view;
    std::shared_ptr<tree::controller::TreeController> tree;
    std::shared_ptr<action_states::ActionStateController> action_states;
    std::shared_ptr<OperationTypes> operation_types;
    // Called once the active-session slot holds the newly active tab's
    // session (or none after the last tab closed): the generation bar
    // moves to it.
    std::function<void()> active_changed;
    // Follows the active tab; none: the window has no property panel.
    std::shared_ptr<properties::PropertyPanel> property_panel;
};

class SessionController : public std::enable_shared_from_this<SessionController> {
    struct Private {};

  public:
    static std::shared_ptr<SessionController> create(SessionControllerParts parts);
    SessionController(Private, SessionControllerParts parts);
    SessionController(const SessionController&) = delete;
    SessionController& operator=(const SessionController&) = delete;

    const std::shared_ptr<services::tabs::TabsService> tabs;
    const std::shared_ptr<ActiveSessionSlot> active;
    const std::shared_ptr<services::machine::MachineState> machines;
    const std::shared_ptr<services::dialogs::Dialogs> dialogs;
    const std::shared_ptr<file::FileController> file_controller;
    const std::shared_ptr<view::ViewSlot> view;
    const std::shared_ptr<tree::controller::TreeController> tree;
    const std::shared_ptr<action_states::ActionStateController> action_states;
    const std::shared_ptr<OperationTypes> operation_types;
    const std::function<void()> active_changed;
    const std::shared_ptr<properties::PropertyPanel> property_panel;

    // Installs bind_tab and confirm_close_tab as the tabs service's hooks,
    // unbind_tab on its active tab and the hand-over of each newly chosen
    // current machine to the active project. The hooks hold the controller
    // weakly: its owner keeps it for the life of the window.
    void install_hooks();

    // The active tab changed to `tab`.
    void bind_tab(const TabHandle& tab);
    // Unbinds everything when `active` holds no tab (the last one closed).
    void unbind_tab(const services::tabs::OptionalTab& active_tab);
    // Asks Save, Discard or Cancel for a tab with unsaved changes; Save of a
    // project that has no file yet makes its tab current and asks Save As.
    void confirm_close_tab(const TabHandle& tab, CloseDone done);
    // The active tab's selection; an empty one before the first tab.
    selection::Selection current_selection() const;

  private:
    void answer_close_prompt(const TabHandle& tab, std::shared_ptr<CloseCompletion> completion,
                             uint32_t answer);
    void save_then_close(const std::shared_ptr<SessionHandle>& session,
                         std::shared_ptr<CloseCompletion> completion);
    void bind_view(const TabHandle& tab);
    // The project's machine, when the library holds it switched on or as
    // its default, becomes the window's current machine.
    void adopt_project_machine(const velloran_client::records::ProjectDto& project) const;
    // The current machine goes to the active project when the project has
    // another one.
    void give_current_machine(
        const std::optional<velloran_client::records::MachineDto>& machine) const;
    // Follows the machine of the active session's project from now on.
    void follow_project_machine(const std::shared_ptr<SessionHandle>& session);
    // Runs `task` on the project-mutations executor, or here without one.
    void run_mutation(lib_ui_kit::Task task) const;

    struct ViewSubscriptions {
        std::shared_ptr<SessionHandle> session;
        lib_ui_kit::SubscriptionId undo_listener = 0;
        lib_ui_kit::SubscriptionId pending_listener = 0;
    };

    const std::string app_name_;
    mutable std::mutex selection_mutex_;
    selection::Selection selection_;
    std::mutex view_subscriptions_mutex_;
    std::optional<ViewSubscriptions> view_subscriptions_;
    struct ProjectMachineFollow {
        std::shared_ptr<SessionHandle> session;
        lib_ui_kit::SubscriptionId listener = 0;
    };
    std::mutex machine_follow_mutex_;
    std::optional<ProjectMachineFollow> machine_follow_;
};

// The title: the application name, " - ", the project name and " *" while
// the project has unsaved changes; then the window's unsaved mark.
void refresh_window_title(const lib_ui_kit::Observable<std::string>& name,
                          const lib_ui_kit::Observable<bool>& dirty, const std::string& app_name,
                          ActiveSessionSlot& active);
// Takes the title binding out and removes its two listeners.
void unbind_window_title(ActiveSessionSlot& active);

// Gives the project that machine; a failure is logged and dropped.
void give_project_machine(SessionHandle& session, const std::string& machine_id);
// Replaces the cache with the server's operation types while `session` is
// still the bound one; a failure keeps the cache and is logged at debug
// level.
void load_operation_types(const std::shared_ptr<SessionHandle>& session, OperationTypes& cache);

}  // namespace velloran_ui_app::controllers::session
