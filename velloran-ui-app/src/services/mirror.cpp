#include "velloran_ui_app/services/mirror.hpp"

#include <utility>

#include "lib_base/log.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/project/replica.hpp"

namespace velloran_ui_app::services::mirror {

namespace project = velloran_client::project;

void ProjectsMirror::on_projects(const std::vector<ProjectSummaryDto>& /*projects*/) {}

void ProjectsMirror::on_project_created(const ProjectSummaryDto& project) {
    ui_executor_([tabs = tabs_, project] { mirror_project(*tabs, project); });
}

void ProjectsMirror::on_project_renamed(const ProjectSummaryDto& /*project*/) {}

void ProjectsMirror::on_project_closed(const std::string& project_id) {
    ui_executor_([tabs = tabs_, project_id] { close_mirrored_tab(*tabs, project_id); });
}

void mirror_project(tabs::TabsService& tabs, const ProjectSummaryDto& project) {
    if (tabs.find_tab(project.id))
        return;
    const auto failed = [&](std::string_view error) {
        lib_base::log::warn(kLogTarget, "cannot follow project {}: {}", project.id, error);
    };
    auto client = tabs.api_client();
    if (!client) {
        failed(client.error());
        return;
    }
    auto replica = project::open_project_replica(*client, project.id, false);
    if (!replica) {
        failed(velloran_client::fmt_client_error(replica.error()));
        return;
    }
    if (auto tab = tabs.open_tab(std::move(*replica), project.path); !tab)
        failed(tab.error());
}

void close_mirrored_tab(tabs::TabsService& tabs, std::string_view project_id) {
    const tabs::OptionalTab tab = tabs.find_tab(project_id);
    if (!tab)
        return;
    if (project::replica_project(*(*tab)->session->core().replica.core).dirty) {
        lib_base::log::warn(tabs::kLogTarget,
                            "the server reported project {} closed while this window holds "
                            "unsaved changes; keeping the tab so no work is lost",
                            project_id);
        return;
    }
    tabs.close_tab(*tab);
}

}  // namespace velloran_ui_app::services::mirror
