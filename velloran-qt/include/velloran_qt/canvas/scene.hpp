#pragma once
// The generated scene as the canvas receives it from the canvas view model:
// toolpaths, collision footprints, cut areas, holding tabs and surface
// rasters, shared and read-only once built.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "velloran_client/records/geometry.hpp"
#include "velloran_client/records/tab_positions.hpp"
#include "velloran_qt/canvas/level.hpp"

namespace velloran_qt::canvas {

using CollisionPolygons = std::shared_ptr<const std::vector<PolygonDto>>;

struct CanvasScene {
    ToolpathMoves front_toolpath;  // null when absent, as the others
    CollisionPolygons front_collisions;
    ToolpathMoves back_toolpath;
    CollisionPolygons back_collisions;
    RegionMap cut_areas;  // operation id → its cut-area polygons
    std::set<std::string> back_side_ids;
    std::map<std::string, velloran_client::records::TabPositionsDto> tabs;
    std::map<std::string, velloran_client::records::SurfaceGeometryDto> surfaces;
};

class CanvasState;

// Installs the scene's layers as the side choice shows them (a new
// generation of each cache: the old levels are drawn until new ones
// arrive), replaces the tab markers and surface images, keeps the scene as
// the current one and asks for a repaint. Any thread; the state's lock is
// never held while a cache is installed.
void apply_canvas_scene(const std::shared_ptr<CanvasState>& state,
                        std::shared_ptr<const CanvasScene> scene);

}  // namespace velloran_qt::canvas
