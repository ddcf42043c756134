#pragma once
// Which built levels a frame draws at the current zoom, and what it draws
// over them that no level holds: highlighted outlines and, during a drag,
// the part paths with the dragged part moved.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "velloran_qt/canvas/overlay.hpp"
#include "velloran_qt/canvas/state.hpp"

namespace velloran_qt::canvas {

inline constexpr uint32_t kSelectedPathColour = 0xff00ccff;   // (255, 204, 0, 255)
inline constexpr uint32_t kOperationPathColour = 0xffaef069;  // (105, 240, 174, 255)

struct CanvasLayerSelection {
    std::vector<HighlightSegment> highlight_segments;
    // Present while a part is dragged and the part-path level exists.
    std::optional<std::vector<HighlightSegment>> dragged_segments;
    std::shared_ptr<const std::set<std::string>> hidden_ids;
    CanvasLevelPtr part_paths;
    CanvasLevelPtr waste_areas;
    CanvasLevelPtr keep_outs;
    CanvasLevelPtr cut_areas;  // null while cut areas are hidden
    CanvasLevelPtr collisions;
    CanvasLevelPtr toolpaths;  // null while toolpaths are hidden
    std::shared_ptr<const CanvasImageLayer> images;
    bool show_rapids = false;
};

// Under the state's lock, each cache's lock taken inside it for the lookup;
// missing levels are requested from the flattener. GUI thread.
[[nodiscard]] CanvasLayerSelection select_canvas_layers(const std::shared_ptr<CanvasState>& state);

}  // namespace velloran_qt::canvas
