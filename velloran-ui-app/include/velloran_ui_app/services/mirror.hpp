#pragma once
// Follows the server's list of open projects: a project another client
// opens gains a tab here, and a tab goes when the server closes its
// project, unless this window holds unsaved changes of it.
//
// Concurrency: the open-projects replica calls the listener on its notify
// thread; the listener only copies and posts, so the tab work runs on the
// GUI thread in the order of the events.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib_ui_kit/task.hpp"
#include "velloran_client/open_projects/open_projects.hpp"
#include "velloran_ui_app/services/tabs.hpp"

namespace velloran_ui_app::services::mirror {

inline constexpr std::string_view kLogTarget = "velloran_ui_app::services::mirror";

using velloran_client::open_projects::ProjectSummaryDto;

class ProjectsMirror final : public velloran_client::open_projects::OpenProjectsListener {
  public:
    ProjectsMirror(std::shared_ptr<tabs::TabsService> tabs, lib_ui_kit::Executor ui_executor)
        : tabs_(std::move(tabs)), ui_executor_(std::move(ui_executor)) {}

    void on_projects(const std::vector<ProjectSummaryDto>& projects) override;
    void on_project_created(const ProjectSummaryDto& project) override;
    void on_project_renamed(const ProjectSummaryDto& project) override;
    void on_project_closed(const std::string& project_id) override;

  private:
    std::shared_ptr<tabs::TabsService> tabs_;
    lib_ui_kit::Executor ui_executor_;
};

// Opens a tab for the project unless one exists; its replica does not
// release the project on the server when the tab closes.
void mirror_project(tabs::TabsService& tabs, const ProjectSummaryDto& project);
// Closes the project's tab unless this window holds unsaved changes of it.
void close_mirrored_tab(tabs::TabsService& tabs, std::string_view project_id);

}  // namespace velloran_ui_app::services::mirror
