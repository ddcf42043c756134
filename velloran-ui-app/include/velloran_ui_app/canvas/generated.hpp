#pragma once
// The generated layer: what the canvas shows that only the server can
// compute (the planned toolpath front and back, the collision footprint,
// the cut areas, holding-tab markers and surface rasters), built from one
// refresh's snapshot on the canvas fetch thread and handed to the view on
// the GUI thread. The toolpath is read only when the server says "ready",
// and only when the project's revision or two-sided setup changed since the
// last check or a refresh was forced; otherwise the lists already held are
// shared again.
//
// Concurrency: a build holds its state's layer lock from start to end,
// server reads included, so a forced refresh waits for a running build. The
// hand-over takes the hooks lock on the GUI thread, never inside the layer
// lock. The layer and its lists are read-only once built.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "velloran_client/records/geometry.hpp"
#include "velloran_client/records/tab_positions.hpp"
#include "velloran_ui_app/canvas/fetch.hpp"
#include "velloran_ui_app/canvas/records.hpp"
#include "velloran_ui_app/canvas/regions.hpp"

namespace velloran_ui_app::canvas::generated {

struct GeneratedLayer {
    // The whole job of a one-sided project, the front of a two-sided one.
    SharedMoves front_moves;
    // Absent when no ring was met.
    SharedPolygons front_collisions;
    // Absent for a one-sided project.
    SharedMoves back_moves;
    SharedPolygons back_collisions;
    RegionMap regions;
    // The ids inside the group whose side is "BOTTOM".
    std::set<std::string> back_side_ids;
    std::map<std::string, records::TabPositionsDto> tab_markers;
    std::map<std::string, records::SurfaceGeometryDto> surface_rasters;
};

struct ToolpathGeometry {
    SharedMoves front_moves;
    SharedPolygons front_collisions;
    SharedMoves back_moves;
    SharedPolygons back_collisions;
};

// The ids of the shown operations: a node's own flag and every ancestor
// group's on (a walk that meets a node again or an unknown parent ends as
// shown).
std::unordered_set<std::string> shown_operation_ids(
    const std::vector<records::OperationDto>& operations);

// Front (or the whole job for a one-sided project) then back: moves, then
// collisions, on each side. A failed read leaves its list absent; an empty
// move list stays as an empty list.
ToolpathGeometry fetch_toolpath_geometry(bool two_sided, const SessionHandle& session);
// Every ring of the side; absent after a failed read or without a ring.
SharedPolygons fetch_side_collisions(const SessionHandle& session, ToolpathSide side);

// Builds the layer of the job under its state's layer lock (reading the
// status, the toolpath, the regions, the tabs and the surfaces as needed),
// then posts apply_generated_layer to the session's GUI executor.
void build_generated_layer(GeneratedLayerJob job);
// The task a refresh posts to the fetch thread.
void run_generated_layer_job(GeneratedLayerJob job);

// On the GUI thread: hands the layer to the view's layer_ready hook, or drops
// it when the canvas was unbound meanwhile.
void apply_generated_layer(const CanvasBinding& binding,
                           std::shared_ptr<const GeneratedLayer> layer);

}  // namespace velloran_ui_app::canvas::generated
