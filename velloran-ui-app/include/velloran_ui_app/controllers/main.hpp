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
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "velloran_client/library/replica.hpp"
#include "velloran_client/open_projects/open_projects.hpp"
#include "velloran_ui_app/services/mirror.hpp"
#include "velloran_ui_app/services/tabs.hpp"
#include "velloran_ui_app/tasks/manager.hpp"
#include "velloran_ui_app/view.hpp"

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

    tasks::TaskManager tasks;
    // Absent without a client, or when the follow failed.
    std::unique_ptr<ProjectsFollow> projects_follow;
    // The current-machine service's listener on the library replica.
    std::optional<LibraryRegistration> machines_registration;
    std::shared_ptr<view::ViewSlot> view = std::make_shared<view::ViewSlot>();
    // Runs shutdown when the controller still lives.
    std::function<void()> shutdown_hook;

    // The background tasks' bounded waits and the thread's stop, then the
    // mirror and the library listener taken out, then the view's shutdown.
    // Runs once; later calls return at once.
    void shutdown();

  private:
    std::mutex shutdown_mutex_;
    bool shut_down_ = false;
};

// The hook: shutdown through the reference, nothing once the controller
// is gone.
std::function<void()> make_shutdown_hook(std::shared_ptr<const ControllerRef> controller);

}  // namespace velloran_ui_app::controllers::main
