// The handle's blocking calls: guard, request, and for a write the wait for
// the acknowledged revision in the replica.

#include <fmt/format.h>

#include "lib_base/log.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_client/rest/parts.hpp"
#include "velloran_client/rest/setup.hpp"
#include "velloran_client/rest/toolpaths.hpp"
#include "velloran_client/rest/write.hpp"
#include "velloran_ui_session/handle.hpp"
#include "velloran_ui_session/ui_thread.hpp"

namespace velloran_ui_session::handle {

using velloran_client::ClientError;

namespace {

rest::ProjectScope scope_of(const SessionCore& core) {
    return rest::ProjectScope{*core.client, core.project_id};
}

ClientResult<void> wait_for(const SessionCore& core, ClientResult<uint64_t> revision) {
    if (!revision)
        return std::unexpected(std::move(revision.error()));
    return project::wait_for_replica_revision(*core.replica.core, static_cast<int64_t>(*revision));
}

}  // namespace

ClientResult<void> SessionHandle::begin_call(std::string_view call_name) const {
    // A closed tab's replica applies no more events: a write would wait for
    // a revision that never arrives.
    if (closed_.load())
        return std::unexpected(ClientError::invalid_state(std::string(kTabClosed)));
    return guard_blocking_call(call_name);
}

ClientResult<void> SessionHandle::await_revision(ClientResult<uint64_t> revision) const {
    return wait_for(*core_, std::move(revision));
}

ClientResult<void> SessionHandle::set_machine(std::string_view machine_id) {
    if (auto ok = begin_call("set_machine"); !ok)
        return ok;
    return await_revision(rest::set_machine(scope_of(*core_), machine_id));
}

ClientResult<void> SessionHandle::set_starting_machine(std::string_view machine_id) {
    if (auto ok = begin_call("set_starting_machine"); !ok)
        return ok;
    return await_revision(rest::set_starting_machine(scope_of(*core_), machine_id));
}

ClientResult<void> SessionHandle::set_keep_outs(const std::vector<records::KeepOutDto>& keep_outs) {
    if (auto ok = begin_call("set_keep_outs"); !ok)
        return ok;
    return await_revision(rest::set_keep_outs(scope_of(*core_), keep_outs));
}

ClientResult<void> SessionHandle::set_waste_areas(
    const std::vector<records::WasteAreaDto>& waste_areas) {
    if (auto ok = begin_call("set_waste_areas"); !ok)
        return ok;
    return await_revision(rest::set_waste_areas(scope_of(*core_), waste_areas));
}

ClientResult<records::ToolpathStatusDto> SessionHandle::toolpath_status() {
    if (auto ok = begin_call("toolpath_status"); !ok)
        return std::unexpected(std::move(ok.error()));
    return rest::fetch_toolpath_status(*core_->client, core_->project_id);
}

ClientResult<void> SessionHandle::save() {
    if (auto ok = begin_call("save"); !ok)
        return ok;
    auto saved = rest::post_save_project(*core_->client, core_->project_id, std::nullopt, false);
    if (!saved)
        return std::unexpected(std::move(saved.error()));
    return await_revision(saved->revision);
}

ClientResult<void> SessionHandle::rename(std::string_view name) {
    if (auto ok = begin_call("rename"); !ok)
        return ok;
    return await_revision(rest::rename_project(scope_of(*core_), name));
}

ClientResult<std::vector<records::OperationTypeDto>> SessionHandle::operation_types() {
    if (auto ok = begin_call("operation_types"); !ok)
        return std::unexpected(std::move(ok.error()));
    return rest::fetch_operation_types(*core_->client, core_->project_id);
}

ClientResult<void> SessionHandle::update_pool_tool_preset(std::string_view preset_id,
                                                          const rest::ToolPresetWrite& preset) {
    if (auto ok = begin_call("update_pool_tool_preset"); !ok)
        return ok;
    return await_revision(rest::update_project_tool_preset(scope_of(*core_), preset_id, preset));
}

ClientResult<void> SessionHandle::set_operation_enabled(std::string_view operation_id,
                                                        bool enabled) {
    if (auto ok = begin_call("set_operation_enabled"); !ok)
        return ok;
    return await_revision(rest::set_operation_enabled(scope_of(*core_), operation_id, enabled));
}

ClientResult<void> SessionHandle::set_operation_tool_preset(
    const std::vector<std::string>& operation_ids, std::string_view preset_id) {
    for (const std::string& operation_id : operation_ids) {
        if (auto ok = begin_call("set_operation_tool_preset"); !ok)
            return ok;
        auto written = await_revision(
            rest::set_operation_tool_preset(scope_of(*core_), operation_id, preset_id));
        if (!written)
            return written;
    }
    return {};
}

ClientResult<records::OperationDto> SessionHandle::create_operation(
    const rest::OperationCreate& create) {
    if (auto ok = begin_call("create_operation"); !ok)
        return std::unexpected(std::move(ok.error()));
    return rest::create_operation(core_->replica, create);
}

ClientResult<void> SessionHandle::push_part_modifier(std::string_view part_id,
                                                     const records::PartModifierDto& modifier) {
    if (auto ok = begin_call("push_part_modifier"); !ok)
        return ok;
    return await_revision(rest::push_part_modifier(scope_of(*core_), part_id, modifier));
}

ClientResult<void> SessionHandle::update_part_modifier(std::string_view part_id, size_t index,
                                                       const records::PartModifierDto& modifier) {
    if (auto ok = begin_call("update_part_modifier"); !ok)
        return ok;
    return await_revision(rest::update_part_modifier(scope_of(*core_), part_id, index, modifier));
}

ClientResult<void> SessionHandle::set_operation_tabs(std::string_view operation_id,
                                                     const records::TabsSpecDto& tabs) {
    if (auto ok = begin_call("set_operation_tabs"); !ok)
        return ok;
    return await_revision(rest::set_operation_tabs(scope_of(*core_), operation_id, tabs));
}

ClientResult<void> SessionHandle::set_operation_target(std::string_view operation_id,
                                                       const rest::OperationTarget& target) {
    if (auto ok = begin_call("set_operation_target"); !ok)
        return ok;
    return await_revision(rest::set_operation_target(scope_of(*core_), operation_id, target));
}

ClientResult<void> SessionHandle::set_operation_entry_point(std::string_view operation_id,
                                                            const records::Vec3& point) {
    if (auto ok = begin_call("set_operation_entry_point"); !ok)
        return ok;
    return await_revision(rest::set_operation_entry_point(scope_of(*core_), operation_id, point));
}

ClientResult<void> SessionHandle::set_path_modifiers(
    std::string_view part_id, std::string_view path_id,
    const std::vector<records::PathModifierDto>& modifiers) {
    if (auto ok = begin_call("set_path_modifiers"); !ok)
        return ok;
    return await_revision(rest::set_path_modifiers(scope_of(*core_), part_id, path_id, modifiers));
}

ClientResult<void> SessionHandle::attach_surface(std::string_view operation_id,
                                                 std::string_view path) {
    if (auto ok = begin_call("attach_surface"); !ok)
        return ok;
    return await_revision(rest::attach_surface(scope_of(*core_), operation_id, path));
}

ClientResult<void> SessionHandle::attach_image(std::string_view operation_id,
                                               std::string_view path) {
    if (auto ok = begin_call("attach_image"); !ok)
        return ok;
    return await_revision(rest::attach_image(scope_of(*core_), operation_id, path));
}

ClientResult<void> SessionHandle::set_operation_properties(std::string_view operation_id,
                                                           const records::JsonValue& properties) {
    if (auto ok = begin_call("set_operation_properties"); !ok)
        return ok;
    return await_revision(
        rest::set_operation_properties(scope_of(*core_), operation_id, properties));
}

ClientResult<void> SessionHandle::set_operations_properties(
    const std::vector<rest::OperationProperties>& edits) {
    if (auto ok = begin_call("set_operations_properties"); !ok)
        return ok;
    return await_revision(rest::set_operations_properties(scope_of(*core_), edits));
}

ClientResult<void> SessionHandle::set_operation_selector(std::string_view operation_id,
                                                         const records::PathSelectorDto& selector) {
    if (auto ok = begin_call("set_operation_selector"); !ok)
        return ok;
    return await_revision(rest::set_operation_selector(scope_of(*core_), operation_id, selector));
}

ClientResult<void> SessionHandle::set_operation_entry_strategy(
    std::string_view operation_id, const std::optional<records::EntryStrategyDto>& strategy) {
    if (auto ok = begin_call("set_operation_entry_strategy"); !ok)
        return ok;
    return await_revision(
        rest::set_operation_entry_strategy(scope_of(*core_), operation_id, strategy));
}

ClientResult<void> SessionHandle::rename_operation(std::string_view operation_id,
                                                   std::string_view name) {
    if (auto ok = begin_call("rename_operation"); !ok)
        return ok;
    return await_revision(rest::rename_operation(scope_of(*core_), operation_id, name));
}

ClientResult<void> SessionHandle::set_group_properties(std::string_view group_id,
                                                       const records::JsonValue& properties) {
    if (auto ok = begin_call("set_group_properties"); !ok)
        return ok;
    return await_revision(rest::set_group_properties(scope_of(*core_), group_id, properties));
}

ClientResult<void> SessionHandle::remove_part_modifier(std::string_view part_id, size_t index) {
    if (auto ok = begin_call("remove_part_modifier"); !ok)
        return ok;
    return await_revision(rest::remove_part_modifier(scope_of(*core_), part_id, index));
}

ClientResult<void> SessionHandle::set_stock(const records::Vec3& size) {
    if (auto ok = begin_call("set_stock"); !ok)
        return ok;
    return await_revision(rest::set_stock(scope_of(*core_), size));
}

ClientResult<void> SessionHandle::set_xy_zero(double x, double y) {
    if (auto ok = begin_call("set_xy_zero"); !ok)
        return ok;
    return await_revision(rest::set_xy_zero(scope_of(*core_), x, y));
}

ClientResult<void> SessionHandle::set_material(const std::optional<std::string>& material) {
    if (auto ok = begin_call("set_material"); !ok)
        return ok;
    return await_revision(rest::set_material(scope_of(*core_), material));
}

ClientResult<void> SessionHandle::set_safe_z(double safe_z) {
    if (auto ok = begin_call("set_safe_z"); !ok)
        return ok;
    return await_revision(rest::set_safe_z(scope_of(*core_), safe_z));
}

ClientResult<void> SessionHandle::set_clearance(double clearance) {
    if (auto ok = begin_call("set_clearance"); !ok)
        return ok;
    return await_revision(rest::set_clearance(scope_of(*core_), clearance));
}

ClientResult<void> SessionHandle::set_skim_lifts(bool skim_lifts) {
    if (auto ok = begin_call("set_skim_lifts"); !ok)
        return ok;
    return await_revision(rest::set_skim_lifts(scope_of(*core_), skim_lifts));
}

ClientResult<void> SessionHandle::set_notes(const std::optional<std::string>& notes) {
    if (auto ok = begin_call("set_notes"); !ok)
        return ok;
    return await_revision(rest::set_notes(scope_of(*core_), notes));
}

ClientResult<void> SessionHandle::set_work_offset(const std::optional<std::string>& offset) {
    if (auto ok = begin_call("set_work_offset"); !ok)
        return ok;
    return await_revision(rest::set_work_offset(scope_of(*core_), offset));
}

ClientResult<void> SessionHandle::set_back_work_offset(const std::optional<std::string>& offset) {
    if (auto ok = begin_call("set_back_work_offset"); !ok)
        return ok;
    return await_revision(rest::set_back_work_offset(scope_of(*core_), offset));
}

ClientResult<void> SessionHandle::set_project_entry_strategy(
    const records::EntryStrategyDto& strategy) {
    if (auto ok = begin_call("set_project_entry_strategy"); !ok)
        return ok;
    return await_revision(rest::set_project_entry_strategy(scope_of(*core_), strategy));
}

ClientResult<void> SessionHandle::set_optimization(const records::OptimizationConfigDto& config) {
    if (auto ok = begin_call("set_optimization"); !ok)
        return ok;
    return await_revision(rest::set_optimization(scope_of(*core_), config));
}

ClientResult<void> SessionHandle::set_two_sided(const records::JsonValue& two_sided) {
    if (auto ok = begin_call("set_two_sided"); !ok)
        return ok;
    return await_revision(rest::set_two_sided(scope_of(*core_), two_sided));
}

ClientResult<records::JobDto> SessionHandle::toolpath_job(std::string_view job_id) {
    if (auto ok = begin_call("toolpath_job"); !ok)
        return std::unexpected(std::move(ok.error()));
    return rest::fetch_toolpath_job(*core_->client, core_->project_id, job_id);
}

ClientResult<records::ValidationReportDto> SessionHandle::validate_toolpaths() {
    if (auto ok = begin_call("validate_toolpaths"); !ok)
        return std::unexpected(std::move(ok.error()));
    return rest::validate_toolpaths(*core_->client, core_->project_id);
}

void SessionHandle::undo() {
    post_mutation("undo", "/undo");
}

void SessionHandle::redo() {
    post_mutation("redo", "/redo");
}

void SessionHandle::post_mutation(std::string_view call_name, std::string_view suffix) {
    // The job keeps the handle out of it: it holds the core only, and a
    // closed tab's job ends at the closed check it shares with the calls.
    auto job = [core = mutation_core_, call_name, suffix,
                self = weak_from_this()]() -> ClientResult<void> {
        if (auto handle = self.lock()) {
            if (auto ok = handle->begin_call(call_name); !ok)
                return ok;
        } else if (auto ok = guard_blocking_call(call_name); !ok) {
            return ok;
        }
        const std::string path = "/projects/" + core->project_id + std::string(suffix);
        return wait_for(*core,
                        rest::send_project_write(scope_of(*core), "POST", path, std::nullopt));
    };
    auto run = [job = std::move(job), call_name]() {
        if (auto done = job(); !done) {
            lib_base::log::warn(kAccessTarget, "{} failed: {}", call_name,
                                velloran_client::fmt_client_error(done.error()));
        }
    };
    if (mutation_executor_) {
        (*mutation_executor_)(std::move(run));
    } else {
        run();
    }
}

}  // namespace velloran_ui_session::handle
