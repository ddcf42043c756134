/*
 * Closing the window stops its background work, detaches its listeners and then shuts down the
 * view. The hook reaches the controller through ControllerRef, which holds it weakly, so a
 * controller that is already gone makes the hook do nothing.
 */
#include <utility>

#include "velloran_ui_app/controllers/main.hpp"

namespace velloran_ui_app::controllers::main {

ProjectsFollow::ProjectsFollow(
    std::shared_ptr<services::tabs::TabsService> tabs,
    std::unique_ptr<velloran_client::open_projects::OpenProjectsReplica> replica,
    std::shared_ptr<services::mirror::ProjectsMirror> mirror)
    : tabs(std::move(tabs)), replica(std::move(replica)), mirror(std::move(mirror)) {}

ProjectsFollow::~ProjectsFollow() {
    // The exchange lets only the first of close and the destructor stop the replica.
    if (!closed_.exchange(true) && replica)
        replica->stop();
}

void ProjectsFollow::close() {
    // The mirror is detached before the replica stops.
    if (replica && mirror)
        replica->remove_listener(mirror.get());
    if (!closed_.exchange(true) && replica)
        replica->stop();
}

std::shared_ptr<MainController> ControllerRef::lock() const {
    std::lock_guard lock(mutex_);
    return controller_.lock();
}

void ControllerRef::set(const std::shared_ptr<MainController>& controller) {
    std::lock_guard lock(mutex_);
    controller_ = controller;
}

void MainController::shutdown() {
    {
        // The lock covers only the flag, so a second call returns at once, perhaps while the first
        // is still working.
        std::lock_guard lock(shutdown_mutex_);
        if (shut_down_)
            return;
        shut_down_ = true;
    }
    tasks.shutdown();
    if (release_check)
        release_check->shutdown();
    if (bug_reports)
        bug_reports->courier.request_stop();
    if (projects_follow)
        projects_follow->close();
    // Either registration may be empty, as when there was no library to listen to.
    for (const auto& registration : {machines_registration, library_registration})
        if (registration && registration->replica)
            velloran_client::library::remove_library_listener(*registration->replica->core(),
                                                              registration->listener.get());
    if (std::shared_ptr<view::UiView> bound = view->get())
        bound->shutdown();
}

std::function<void()> make_shutdown_hook(std::shared_ptr<const ControllerRef> controller) {
    return [controller = std::move(controller)] {
        if (std::shared_ptr<MainController> live = controller->lock())
            live->shutdown();
    };
}

}  // namespace velloran_ui_app::controllers::main
