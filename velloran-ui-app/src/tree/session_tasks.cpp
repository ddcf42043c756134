#include "velloran_ui_app/tree/session_tasks.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "lib_base/log.hpp"
#include "velloran_client/project/replica.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_client/rest/parts.hpp"
#include "velloran_client/rest/project_write.hpp"
#include "velloran_ui_app/services/tabs.hpp"
#include "velloran_ui_app/tree/controller.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_app::tree::controller {

namespace rest = velloran_client::rest;
namespace project = velloran_client::project;
using velloran_client::fmt_client_error;

namespace {

// The guard under the call name, then the write with the tab's replica as
// the scope to wait on.
template <typename Write>
TreeTask guarded(std::string_view label, std::string_view call_name, Write write) {
    return TreeTask{
        label,
        [call_name, write = std::move(write)](
            const std::shared_ptr<SessionHandle>& session) mutable -> ClientResult<void> {
            if (auto ok = session->begin_call(call_name); !ok)
                return ok;
            auto done = write(rest::ProjectScope::of(session->core().replica));
            if (!done)
                return std::unexpected(std::move(done.error()));
            return {};
        }};
}

std::string groups_path(std::string_view project_id) {
    return "/projects/" + std::string(project_id) + "/groups";
}

nlohmann::ordered_json name_body(const std::string& name) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["name"] = name;
    return body;
}

}  // namespace

void post_tree_task(std::shared_ptr<SessionHandle> session, TreeTask task) {
    auto run = [session, task = std::move(task)]() mutable {
        if (auto done = task.write(session); !done) {
            lib_base::log::warn(kLogTarget, "cannot {}: {}", task.label,
                                fmt_client_error(done.error()));
        }
    };
    session->background_executor(std::move(run));
}

TreeTask delete_operation_task(std::string operation_id) {
    return guarded("delete the operation", "delete_operation",
                   [id = std::move(operation_id)](const rest::ProjectScope& scope) {
                       return rest::delete_operation(scope, id);
                   });
}

TreeTask set_operation_enabled_task(std::string operation_id, bool enabled) {
    // The handle's own write passes the guard and waits itself.
    return TreeTask{"enable the operation", [id = std::move(operation_id), enabled](
                                                const std::shared_ptr<SessionHandle>& session) {
                        return session->set_operation_enabled(id, enabled);
                    }};
}

TreeTask reorder_operations_task(std::vector<std::string> order) {
    return guarded("reorder the operations", "reorder_operations",
                   [order = std::move(order)](const rest::ProjectScope& scope) {
                       return rest::request_operation_reorder(scope, std::nullopt, order);
                   });
}

TreeTask reorder_operations_in_group_task(std::string group_id, std::vector<std::string> order) {
    return guarded("reorder the group", "reorder_operations_in_group",
                   [group = std::optional<std::string>(std::move(group_id)),
                    order = std::move(order)](const rest::ProjectScope& scope) {
                       return rest::request_operation_reorder(scope, group, order);
                   });
}

TreeTask move_operation_to_group_task(std::string operation_id,
                                      std::optional<std::string> group_id) {
    return guarded("move the operation", "move_operation_to_group",
                   [id = std::move(operation_id),
                    group = std::move(group_id)](const rest::ProjectScope& scope) {
                       return rest::move_operation_to_group(scope, id, group);
                   });
}

TreeTask create_group_task(std::string name) {
    return TreeTask{"create the group",
                    [name = std::move(name)](
                        const std::shared_ptr<SessionHandle>& session) -> ClientResult<void> {
                        if (auto ok = session->begin_call("create_group"); !ok)
                            return ok;
                        const project::ProjectReplica& replica = session->core().replica;
                        const rest::CreatingWrite write = rest::begin_creating_write(replica);
                        auto revision = rest::send_project_write(
                            write.scope, "POST", groups_path(replica.project_id), name_body(name));
                        if (!revision)
                            return std::unexpected(std::move(revision.error()));
                        auto group =
                            project::find_created_group(write.replica, write.revision_before,
                                                        rest::replica_revision_of(*revision));
                        if (!group)
                            return std::unexpected(std::move(group.error()));
                        return {};
                    }};
}

TreeTask delete_group_task(std::string group_id) {
    return guarded("delete the group", "delete_group",
                   [id = std::move(group_id)](const rest::ProjectScope& scope) {
                       return rest::send_project_write(
                           scope, "DELETE", groups_path(scope.project_id) + "/" + id, std::nullopt);
                   });
}

TreeTask rename_group_task(std::string group_id, std::string name) {
    return guarded(
        "rename the group", "rename_group",
        [id = std::move(group_id), name = std::move(name)](const rest::ProjectScope& scope) {
            return rest::send_project_write(scope, "POST",
                                            groups_path(scope.project_id) + "/" + id + "/rename",
                                            name_body(name));
        });
}

TreeTask delete_part_task(std::string part_id) {
    return guarded("delete the part", "delete_part",
                   [id = std::move(part_id)](const rest::ProjectScope& scope) {
                       return rest::delete_part(scope, id);
                   });
}

TreeTask rename_path_task(std::string part_id, std::string path_id, std::string name) {
    return guarded("rename the path", "rename_path",
                   [part = std::move(part_id), path = std::move(path_id),
                    name = std::move(name)](const rest::ProjectScope& scope) {
                       return rest::rename_path(scope, part, path, name);
                   });
}

void post_waste_areas(std::shared_ptr<SessionHandle> session,
                      std::vector<velloran_client::records::WasteAreaDto> waste_areas,
                      WasteAreasFailed failed) {
    auto run = [session, waste_areas = std::move(waste_areas),
                failed = std::move(failed)]() mutable {
        auto done = session->set_waste_areas(waste_areas);
        if (done)
            return;
        session->ui_executor(
            [failed = std::move(failed), text = fmt_client_error(done.error())]() mutable {
                failed(std::move(text));
            });
    };
    session->background_executor(std::move(run));
}

template <typename MakeTask>
void SessionTreeActions::post(MakeTask make_task) {
    std::shared_ptr<SessionHandle> session = slot_->session();
    if (!session)
        return;
    post_tree_task(std::move(session), make_task());
}

std::vector<velloran_client::records::OperationDto> SessionTreeActions::operations_snapshot() {
    const std::shared_ptr<SessionHandle> session = slot_->session();
    if (!session)
        return {};
    return session->operations->items();
}

void SessionTreeActions::delete_operation(std::string_view operation_id) {
    post([&] { return delete_operation_task(std::string(operation_id)); });
}

void SessionTreeActions::set_operation_enabled(std::string_view operation_id, bool enabled) {
    post([&] { return set_operation_enabled_task(std::string(operation_id), enabled); });
}

void SessionTreeActions::reorder_operations(const std::vector<std::string>& order) {
    post([&] { return reorder_operations_task(order); });
}

void SessionTreeActions::reorder_operations_in_group(std::string_view group_id,
                                                     const std::vector<std::string>& order) {
    post([&] { return reorder_operations_in_group_task(std::string(group_id), order); });
}

void SessionTreeActions::move_operation_to_group(std::string_view operation_id,
                                                 const std::optional<std::string>& group_id) {
    post([&] { return move_operation_to_group_task(std::string(operation_id), group_id); });
}

void SessionTreeActions::create_group(std::string_view name) {
    post([&] { return create_group_task(std::string(name)); });
}

void SessionTreeActions::delete_group(std::string_view group_id) {
    post([&] { return delete_group_task(std::string(group_id)); });
}

void SessionTreeActions::rename_group(std::string_view group_id, std::string_view name) {
    post([&] { return rename_group_task(std::string(group_id), std::string(name)); });
}

void SessionTreeActions::delete_part(std::string_view part_id) {
    post([&] { return delete_part_task(std::string(part_id)); });
}

void SessionTreeActions::rename_path(std::string_view part_id, std::string_view path_id,
                                     std::string_view name) {
    post([&] {
        return rename_path_task(std::string(part_id), std::string(path_id), std::string(name));
    });
}

void SessionTreeActions::set_waste_areas(
    std::vector<velloran_client::records::WasteAreaDto> waste_areas, WasteAreasFailed failed) {
    std::shared_ptr<SessionHandle> session = slot_->session();
    if (!session)
        return;
    post_waste_areas(std::move(session), std::move(waste_areas), std::move(failed));
}

void undo_active_project(const services::tabs::ActiveSessionSlot& slot) {
    if (std::shared_ptr<SessionHandle> session = slot.session())
        session->background_executor([session] { session->undo(); });
}

void redo_active_project(const services::tabs::ActiveSessionSlot& slot) {
    if (std::shared_ptr<SessionHandle> session = slot.session())
        session->background_executor([session] { session->redo(); });
}

}  // namespace velloran_ui_app::tree::controller
