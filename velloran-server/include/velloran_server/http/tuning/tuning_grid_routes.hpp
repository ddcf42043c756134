#pragma once
// POST /material-tuning-grid (materialTuningGrid): a test grid of cells on
// the bed, each cut with its own feed and its own power, pass count,
// spindle speed, depth of cut or strip width, built as a new open project
// from a library machine and a library tool.
//
// The request reads the library only; the grid is checked whole and built
// privately, and only a finished grid is registered: as a new project
// (project.opened on its session, project.created on the projects
// channel). The answer is 201 {project_id, mode, cells} with the cells in
// the order their operations run (bridges: row by row). Refusals: 422
// "validation_failed" for an unreadable body ("invalid or missing JSON
// body"), a mode, name or id that is missing or wrong, a missing field of
// the mode (" is required for this mode") and each builder refusal; 404
// "not_found" "no machine: " / "no tool: " and the id as sent.

#include <memory>
#include <vector>

#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/library/library_service.hpp"
#include "velloran_server/server/records.hpp"
#include "velloran_server/ws/event_hub.hpp"

namespace velloran_server::http::tuning {

struct TuningGridState {
    std::shared_ptr<core::registry::ProjectRegistry> registry;
    // None: every machine is unknown.
    std::shared_ptr<library::LibraryService> library;
    // None: no project.created broadcast.
    std::shared_ptr<ws::EventHub> events;
};

server::ApiResponse material_tuning_grid(const TuningGridState& state,
                                         const server::ApiRequest& request);

std::vector<server::RouteEntry> tuning_grid_routes(std::shared_ptr<const TuningGridState> state);

}  // namespace velloran_server::http::tuning
