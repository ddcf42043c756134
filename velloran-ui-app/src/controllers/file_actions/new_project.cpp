/*
 * Creates a project on the server and opens it in a new tab. The steps depend on each other: the
 * stock and machine hooks fill the request, the answer gives the project id, the id opens the
 * replica, and the replica becomes the tab. Each step returns early with its error, and
 * start_new_project shows that error or resets the view.
 */
#include <utility>

#include <nlohmann/json.hpp>

#include "lib_base/log.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/project/replica.hpp"
#include "velloran_client/records/project.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_client/rest/write.hpp"
#include "velloran_ui_app/controllers/file_actions.hpp"

namespace velloran_ui_app::controllers::file_actions {
namespace {

namespace rest = velloran_client::rest;
namespace records = velloran_client::records;
using services::tabs::TabResult;

// POST /projects:new: the record of the project the server made.
rest::ClientResult<records::ProjectDto> post_new_project(
    const rest::ApiClient& client, const std::optional<records::Vec3>& stock,
    const std::optional<std::string>& machine_id) {
    nlohmann::ordered_json body;
    body["name"] = kNewProjectName;
    // Absent values leave their key out of the body instead of sending null.
    if (stock)
        body["stock"] = {{"x", stock->x}, {"y", stock->y}, {"z", stock->z}};
    if (machine_id)
        body["machine_id"] = *machine_id;
    auto request = rest::new_write_request(client, "POST", "/projects:new", body);
    if (!request)
        return std::unexpected(std::move(request.error()));
    auto response = rest::send_with_retries(client, *request);
    if (!response)
        return std::unexpected(std::move(response.error()));
    return rest::read_record_answer<records::ProjectDto>(*response);
}

}  // namespace

TabResult<services::tabs::TabHandle> new_project_tab(services::tabs::TabsService& tabs) {
    const services::tabs::TabHooks hooks = tabs.hooks();
    std::optional<records::Vec3> stock;
    // Two tests are needed: the hook pointer may be null, and calling an empty std::function would
    // throw.
    if (hooks.new_project_stock && *hooks.new_project_stock)
        stock = (*hooks.new_project_stock)();
    std::optional<std::string> machine_id;
    if (hooks.new_project_machine && *hooks.new_project_machine)
        machine_id = (*hooks.new_project_machine)();

    auto client = tabs.api_client();
    if (!client)
        return std::unexpected(std::move(client.error()));
    auto project = post_new_project(**client, stock, machine_id);
    if (!project)
        return std::unexpected(velloran_client::fmt_client_error(project.error()));
    // The project already exists on the server here, so a failure from this step on means no tab,
    // not no project.
    auto replica = velloran_client::project::open_project_replica(*client, project->id, true);
    if (!replica)
        return std::unexpected(velloran_client::fmt_client_error(replica.error()));
    auto tab = tabs.open_tab(std::move(*replica), std::nullopt);
    if (!tab)
        return tab;
    lib_base::log::info(services::tabs::kLogTarget, "opened a new project tab: {}", project->id);
    return tab;
}

// A missing tab service is turned into the same kind of error as a failed creation, so one branch
// below handles both.
void start_new_project(file::FileController& controller) {
    auto tab = controller.tabs ? new_project_tab(*controller.tabs)
                               : TabResult<services::tabs::TabHandle>(
                                     std::unexpected(std::string(services::tabs::kNoServer)));
    if (!tab) {
        // The controller's tasks must be set, as they are used without a test; only the dialogs
        // may be absent.
        if (const auto dialogs = controller.tasks->dialogs)
            dialogs->show_error("Failed to create a project: " + tab.error());
        // Leaves before the reset, so a failed creation keeps the current view as it is.
        return;
    }
    if (const std::shared_ptr<view::UiView> view =
            controller.view ? controller.view->get() : nullptr)
        view->reset_view();
}

}  // namespace velloran_ui_app::controllers::file_actions
