#pragma once
// The server writes behind the tree's commands, each run with the active
// tab's session handle: the UI-thread guard under the command's call name,
// one request with a fresh Idempotency-Key and no If-Match, then the wait
// until the tab's replica holds the acknowledged revision. A task that fails
// logs "cannot <label>: <error>" at warn level; it never shows anything.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/rest/request.hpp"
#include "velloran_ui_app/tree/actions.hpp"

namespace velloran_ui_session::handle {
class SessionHandle;
}
namespace velloran_ui_app::services::tabs {
class ActiveSessionSlot;
}

namespace velloran_ui_app::tree::controller {

using velloran_client::rest::ClientResult;
using velloran_ui_session::handle::SessionHandle;

// One command's write, run once on the tab's task thread.
struct TreeTask {
    // The warning's wording: "delete the operation", ...
    std::string_view label;
    std::move_only_function<ClientResult<void>(const std::shared_ptr<SessionHandle>& session)>
        write;
};

// Posts the task to the session's task thread, or runs it at once without
// one; logs its failure under the tree controller's target.
void post_tree_task(std::shared_ptr<SessionHandle> session, TreeTask task);

TreeTask delete_operation_task(std::string operation_id);
TreeTask set_operation_enabled_task(std::string operation_id, bool enabled);
TreeTask reorder_operations_task(std::vector<std::string> order);
TreeTask reorder_operations_in_group_task(std::string group_id, std::vector<std::string> order);
TreeTask move_operation_to_group_task(std::string operation_id,
                                      std::optional<std::string> group_id);
// Succeeds once the replica holds the group the write created, found through
// its log of created entities.
TreeTask create_group_task(std::string name);
TreeTask delete_group_task(std::string group_id);
TreeTask rename_group_task(std::string group_id, std::string name);
TreeTask delete_part_task(std::string part_id);
TreeTask rename_path_task(std::string part_id, std::string path_id, std::string name);

// The session's set_waste_areas on its task thread (or at once); a failure
// calls `failed` once on the GUI thread with the error's text, a success
// releases it uncalled.
void post_waste_areas(std::shared_ptr<SessionHandle> session,
                      std::vector<velloran_client::records::WasteAreaDto> waste_areas,
                      WasteAreasFailed failed);

// The tree's commands on the window's active tab: each takes the slot's
// session (none: nothing is sent or logged) and posts one task. Holds
// nothing else; commands keep no state between calls.
class SessionTreeActions final : public TreeActions {
  public:
    explicit SessionTreeActions(std::shared_ptr<services::tabs::ActiveSessionSlot> slot)
        : slot_(std::move(slot)) {}

    std::vector<velloran_client::records::OperationDto> operations_snapshot() override;
    void delete_operation(std::string_view operation_id) override;
    void set_operation_enabled(std::string_view operation_id, bool enabled) override;
    void reorder_operations(const std::vector<std::string>& order) override;
    void reorder_operations_in_group(std::string_view group_id,
                                     const std::vector<std::string>& order) override;
    void move_operation_to_group(std::string_view operation_id,
                                 const std::optional<std::string>& group_id) override;
    void create_group(std::string_view name) override;
    void delete_group(std::string_view group_id) override;
    void rename_group(std::string_view group_id, std::string_view name) override;
    void delete_part(std::string_view part_id) override;
    void rename_path(std::string_view part_id, std::string_view path_id,
                     std::string_view name) override;
    void set_waste_areas(std::vector<velloran_client::records::WasteAreaDto> waste_areas,
                         WasteAreasFailed failed) override;

  private:
    // Builds the task only when a tab is active.
    template <typename MakeTask>
    void post(MakeTask make_task);

    const std::shared_ptr<services::tabs::ActiveSessionSlot> slot_;
};

// Undo or redo the active tab's last change on its task thread; nothing
// without an active tab. A failure is logged by the session handle.
void undo_active_project(const services::tabs::ActiveSessionSlot& slot);
void redo_active_project(const services::tabs::ActiveSessionSlot& slot);

}  // namespace velloran_ui_app::tree::controller
