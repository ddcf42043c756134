#pragma once
// The edits the property panel makes to the project's setup and to
// operations, each one write held as an EditCall: built on the GUI thread
// with its arguments moved in, run once on a background thread with the
// tab's session handle. A call passes the UI-thread guard under its call
// name, sends one request (fresh Idempotency-Key, no If-Match) and returns
// only once the tab's replica holds the acknowledged revision, so success
// means the replica shows the change. A call never shows anything and never
// retries beyond the client's own retries: it returns its error.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velloran_client/records/field.hpp"
#include "velloran_client/records/group.hpp"
#include "velloran_client/records/operation.hpp"
#include "velloran_client/records/part.hpp"
#include "velloran_client/records/path.hpp"
#include "velloran_client/records/setup.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_client/rest/request.hpp"

namespace velloran_ui_session::handle {
class SessionHandle;
}

namespace velloran_ui_app::controllers::operations {

namespace records = velloran_client::records;
using velloran_client::rest::ClientResult;
using velloran_ui_session::handle::SessionHandle;

// One write, moved (never copied) to the task that runs it once; dropping it
// unrun releases its arguments.
using EditCall =
    std::move_only_function<ClientResult<void>(const std::shared_ptr<SessionHandle>& session)>;

// ---- the project's setup -------------------------------------------------
EditCall set_project_entry_strategy(records::EntryStrategyDto strategy);
// Copied into the body as it is.
EditCall set_two_sided(records::JsonValue two_sided);
EditCall set_work_offset(std::optional<std::string> work_offset);
EditCall set_back_work_offset(std::optional<std::string> back_work_offset);
EditCall set_material(std::optional<std::string> material);
EditCall set_notes(std::optional<std::string> notes);
EditCall set_xy_zero(double x, double y);
// A number that is not finite is written as null.
EditCall set_clearance(double clearance);
EditCall set_stock(double x, double y, double z);
EditCall set_safe_z(double safe_z);
EditCall set_optimization(records::OptimizationConfigDto optimization);
EditCall set_skim_lifts(bool skim_lifts);
EditCall remove_part_modifier(std::string part_id, size_t index);
// Keys in the order the dispatcher inserted them.
EditCall set_group_properties(std::string group_id, records::JsonValue properties);

// ---- operations ----------------------------------------------------------
EditCall rename_operation(std::string operation_id, std::string name);
// None: the operation follows the project's strategy ({"strategy": null}).
EditCall set_operation_entry_strategy(std::string operation_id,
                                      std::optional<records::EntryStrategyDto> strategy);
// One request for all of them, in list order.
EditCall set_operations_properties(
    std::vector<velloran_client::rest::OperationProperties> operations);
EditCall set_operation_properties(std::string operation_id, records::JsonValue properties);
EditCall set_operation_selector(std::string operation_id, records::PathSelectorDto selector);

// ---- the session handle's own writes -------------------------------------
EditCall set_keep_outs(std::vector<records::KeepOutDto> keep_outs);
EditCall set_machine(std::string machine_id);
EditCall rename_project(std::string name);
// The same stack of modifiers given to each path, one write per path in
// order, stopping at the first failure.
EditCall set_path_modifiers(std::string part_id, std::vector<std::string> path_ids,
                            std::vector<records::PathModifierDto> modifiers);
// One write per layer, in list order, stopping at the first failure, whose
// error is the call's.
EditCall update_part_modifiers(std::string part_id,
                               std::vector<std::pair<size_t, records::PartModifierDto>> layers);
EditCall set_operation_enabled(std::string operation_id, bool enabled);
EditCall set_operation_tabs(std::string operation_id, records::TabsSpecDto tabs);

}  // namespace velloran_ui_app::controllers::operations
