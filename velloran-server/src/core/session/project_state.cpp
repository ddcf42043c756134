/*
 * Turns a live session into the records sent to clients, from a short summary up to the full
 * project state. `build_project_state` holds the session's `write_lock` shared while it gathers
 * parts, groups and operations, and then calls `build_project_dto` for the project's own settings.
 * The two smaller builders do not take that lock themselves.
 */
#include "velloran_server/core/session/project_state.hpp"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "common/json_text.hpp"
#include "velloran_server/core/session/operation_records.hpp"
#include "velloran_server/records/operation_builders.hpp"
#include "velloran_server/records/part_builders.hpp"
#include "velloran_server/records/setup_builders.hpp"

namespace velloran_server::core::session {

namespace engine = rid_uri::project;

namespace {

std::optional<std::string> offset_text(const std::optional<engine::WorkOffset>& offset) {
    if (!offset)
        return std::nullopt;
    return std::string(engine::to_string(*offset));
}

}  // namespace

// The text is for showing, not for opening the file: a path whose bytes are not valid UTF-8 is
// altered to fit into JSON. None means the session has no save location.
std::optional<std::string> save_path_string(const ProjectSession& session) {
    const auto location = session_save_path(session);
    if (!location)
        return std::nullopt;
    return detail::to_valid_utf8(location->string());
}

// The fields are read one after another, each with its own lock or atomic load, so they need not
// all belong to the same moment.
records::ProjectSummaryDto project_summary(const std::string& id, ProjectSession& session) {
    records::ProjectSummaryDto summary;
    summary.id = id;
    summary.name = session.project()->name();
    summary.path = save_path_string(session);
    summary.revision = session.revision();
    summary.clients = session.clients.load();
    summary.subscribers = session.subscribers.load();
    summary.dirty = session.dirty.load();
    return summary;
}

// Does not lock the project, so a caller that needs settings and revision to agree must hold
// `write_lock`, as `build_project_state` does. It must not hold `state_mutex`, which `revision`
// takes.
records::ProjectDto build_project_dto(const std::string& id, ProjectSession& session) {
    const engine::Project& project = *session.project();
    records::ProjectDto dto;
    dto.summary.id = id;
    dto.summary.name = project.name();
    dto.summary.path = save_path_string(session);
    dto.summary.revision = session.revision();
    dto.summary.dirty = session.dirty.load();
    dto.summary.clients = session.clients.load();
    dto.summary.subscribers = session.subscribers.load();
    if (const auto machine = project.machine())
        dto.machine_id = machine->id.to_string();
    dto.material = project.material();
    const engine::Vec3 stock = project.stock();
    dto.stock = {stock.x, stock.y, stock.z};
    const engine::Xy zero = project.xy_zero();
    dto.xy_zero = {zero.x, zero.y};
    dto.clearance = project.clearance();
    dto.safe_z = project.safe_z();
    dto.skim_lifts = project.skim_lifts();
    dto.notes = project.notes();
    // An unset project strategy plunges.
    dto.entry_strategy = records::entry_strategy_dto(
        project.entry_strategy().value_or(rid_uri::property::EntryStrategy::plunge()));
    dto.optimization = records::optimization_config_dto(project.optimization());
    dto.z_datum = std::string(engine::to_string(project.z_datum()));
    dto.work_offset = offset_text(project.work_offset());
    dto.back_work_offset = offset_text(project.back_work_offset());
    if (const auto two_sided = project.two_sided())
        dto.two_sided = records::two_sided_dto(*two_sided);
    dto.waste_areas = records::waste_area_dtos(project.waste_areas());
    dto.keep_outs = records::keep_out_dtos(project.keep_outs());
    return dto;
}

records::ProjectStateDto build_project_state(const std::string& id, ProjectSession& session) {
    // Held to the end, so that a writer taking `write_lock` exclusively cannot change the project
    // between the parts, the operations and the revision read last.
    std::shared_lock read(session.write_lock);
    std::map<lib_base::Uuid, PartSource> sources;
    {
        // The sources have a mutex of their own, taken inside `write_lock`; code that needs both
        // must keep this order. Copying the map keeps the mutex free while the parts are built.
        std::lock_guard lock(session.part_sources_mutex);
        sources = session.part_sources;
    }
    const engine::Project& project = *session.project();
    records::ProjectStateDto state;
    for (const auto& part : project.parts()) {
        std::optional<records::PartSourceDto> source;
        // A part with no recorded source is still listed, with its source left as none.
        if (const auto it = sources.find(part->id()); it != sources.end())
            source = records::PartSourceDto{it->second.kind, it->second.origin_path};
        state.parts.push_back(
            {records::part_record(*part, std::move(source)), records::path_dtos(part->paths())});
    }
    const auto& root = project.root_group();
    records::collect_groups(*root, state.groups);
    cache_operation_dtos(nullptr, *root, project, session.operation_cache(), state.operations);
    state.project = build_project_dto(id, session);
    return state;
}

}  // namespace velloran_server::core::session
