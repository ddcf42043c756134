#pragma once
// The window's open project tabs: one per open project, in display order,
// with the active one, the server's client and the controllers' hooks on
// tab events. Opening starts the tab's session over a replica its caller has
// just opened; closing stops the session (which closes the replica) once.
//
// Concurrency: any thread. The list, `active` and the hooks each have their
// own lock and no two are held at once; every listener and hook runs after
// the lock it was read under was released, so it may call back in. open_tab
// and close_tab run on their caller's thread (the GUI thread in the window).

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib_ui_kit/observable.hpp"
#include "lib_ui_kit/task.hpp"
#include "velloran_client/project/replica.hpp"
#include "velloran_client/records/path_ref.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_ui_app/selection/selection.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_app::services::tabs {

inline constexpr std::string_view kLogTarget = "velloran_ui_app::services::tabs";
inline constexpr std::string_view kNoServer = "the Velloran server is not running";
inline constexpr std::string_view kNoProjectOpen = "no project is open";
inline constexpr std::string_view kNoTimer = "the timer thread could not be started";

using velloran_ui_session::handle::SessionHandle;
// A failure's text, shown as it is.
template <typename T>
using TabResult = std::expected<T, std::string>;

class ProjectTab {
    struct Private {};

  public:
    ProjectTab(Private, uint64_t id, std::shared_ptr<SessionHandle> session,
               selection::Selection selection, std::optional<std::string> path);
    ~ProjectTab();
    ProjectTab(const ProjectTab&) = delete;
    ProjectTab& operator=(const ProjectTab&) = delete;

    // From one process-wide counter starting at 1; never reused.
    const uint64_t id;
    const std::shared_ptr<SessionHandle> session;
    const selection::Selection selection;
    // Follow the session's unsaved-changes flag and project name.
    const std::shared_ptr<lib_ui_kit::Observable<bool>> modified;
    const std::shared_ptr<lib_ui_kit::Observable<std::string>> name;

    // The file the project was opened from; none before its first save.
    std::optional<std::string> path() const;
    void set_path(std::optional<std::string> path);

  private:
    friend class TabsService;

    mutable std::mutex path_mutex_;
    std::optional<std::string> path_;
    lib_ui_kit::SubscriptionId modified_forwarder_ = 0;
    lib_ui_kit::SubscriptionId name_forwarder_ = 0;
};

using TabHandle = std::shared_ptr<ProjectTab>;
using OptionalTab = std::optional<TabHandle>;
// Inserted with the index and the tab, or Removed with the index.
using TabListChange = lib_ui_kit::ListChange<TabHandle>;

// One-shot: true closes the tab, false keeps it.
using CloseDone = std::move_only_function<void(bool close)>;
using TabHook = std::function<void(const TabHandle& tab)>;
using ConfirmCloseHook = std::function<void(const TabHandle& tab, CloseDone done)>;
using StockHook = std::function<std::optional<velloran_client::records::Vec3>()>;
using MachineHook = std::function<std::optional<std::string>()>;

// The controllers' callbacks, each empty until the wiring sets it.
struct TabHooks {
    std::shared_ptr<const TabHook> on_tab_opened;
    std::shared_ptr<const TabHook> on_tab_closed;
    // When activate_tab makes a different tab active.
    std::shared_ptr<const TabHook> on_tab_activated;
    // Asked before a tab with unsaved changes closes.
    std::shared_ptr<const ConfirmCloseHook> confirm_tab_close;
    // Read by the new-project action, never by the service.
    std::shared_ptr<const StockHook> new_project_stock;
    std::shared_ptr<const MachineHook> new_project_machine;
};

class TabsService : public std::enable_shared_from_this<TabsService> {
    struct Private {};

  public:
    // `client` null: the window has no server. `mutations_executor` is the
    // "velloran-project-mutations" executor when it could be started.
    static std::shared_ptr<TabsService> create(
        lib_ui_kit::Executor ui_executor,
        std::shared_ptr<const velloran_client::rest::ApiClient> client,
        std::optional<lib_ui_kit::Executor> mutations_executor);
    TabsService(Private, lib_ui_kit::Executor ui_executor,
                std::shared_ptr<const velloran_client::rest::ApiClient> client,
                std::optional<lib_ui_kit::Executor> mutations_executor);
    TabsService(const TabsService&) = delete;
    TabsService& operator=(const TabsService&) = delete;

    const lib_ui_kit::Executor ui_executor;
    const std::shared_ptr<lib_ui_kit::ObservableList<TabHandle>> tabs;
    const std::shared_ptr<lib_ui_kit::Observable<OptionalTab>> active;
    const std::shared_ptr<const velloran_client::rest::ApiClient> client;
    const std::optional<lib_ui_kit::Executor> mutations_executor;

    // A copy of the hooks; `change` edits them under the hooks lock.
    TabHooks hooks() const;
    void update_hooks(const std::function<void(TabHooks&)>& change);

    // Starts the tab's session over the replica (moved in; closed on every
    // failure), appends the tab and activates it. `path`: the project's
    // file, none for a project never saved.
    [[nodiscard]] TabResult<TabHandle> open_tab(velloran_client::project::ProjectReplica replica,
                                                std::optional<std::string> path);
    // A tab that is not listed is ignored by these three.
    void activate_tab(const TabHandle& tab);
    void close_tab(const TabHandle& tab);
    // Asks confirm_tab_close first when the project has unsaved changes on
    // the server and the hook is set; otherwise closes at once.
    void request_close_tab(const TabHandle& tab);
    // The first listed tab of that project.
    OptionalTab find_tab(std::string_view project_id) const;
    [[nodiscard]] TabResult<std::shared_ptr<const velloran_client::rest::ApiClient>> api_client()
        const;

  private:
    std::optional<size_t> index_of(uint64_t id) const;

    mutable std::mutex hooks_mutex_;
    TabHooks hooks_;
};

// The window's title and unsaved mark, and the active tab's session, which
// the session controller writes and every project action reads.
class ActiveSessionSlot {
  public:
    explicit ActiveSessionSlot(std::string title);

    const std::shared_ptr<lib_ui_kit::Observable<std::string>> title;
    const std::shared_ptr<lib_ui_kit::Observable<bool>> modified;

    std::shared_ptr<SessionHandle> session() const;
    void set_session(std::shared_ptr<SessionHandle> session);

    // The session whose name and unsaved flag feed the title, with the ids
    // of the two listeners that do it.
    struct TitleBinding {
        std::shared_ptr<SessionHandle> session;
        lib_ui_kit::SubscriptionId name_listener = 0;
        lib_ui_kit::SubscriptionId dirty_listener = 0;
    };
    std::optional<TitleBinding> take_title_binding();
    void set_title_binding(TitleBinding binding);

  private:
    mutable std::mutex session_mutex_;
    std::shared_ptr<SessionHandle> session_;
    std::mutex title_mutex_;
    std::optional<TitleBinding> title_binding_;
};

// The active tab's session, or "no project is open".
[[nodiscard]] TabResult<std::shared_ptr<SessionHandle>> active_session(
    const ActiveSessionSlot& slot);

}  // namespace velloran_ui_app::services::tabs
