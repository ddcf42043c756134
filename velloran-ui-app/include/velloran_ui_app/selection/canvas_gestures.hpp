#pragma once
// A pointer gesture finished on the canvas (a click, a box, a part dragged)
// or Escape while a multi-click pick is armed, applied to the active
// project: clicks and boxes change the path selection, armed picks set an
// entry point, an edge, islands, dogbone corners or manual tabs, and a drag
// moves a part through its transform layer. The handler reads the project
// and writes through the canvas edit port only; it never talks to the
// server itself.
//
// Coordinates are drawing millimetres, y up, after the canvas undid its
// zoom, pan and two-sided mirror; a tolerance is 6 screen pixels in drawing
// units.
//
// Concurrency: GUI thread. The pending picks' mutex is held only for the
// take, change and store of one slot, and released before the write is
// handed to the port.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velloran_client/records/path_ref.hpp"
#include "velloran_ui_app/canvas/edits.hpp"

namespace velloran_ui_app::selection {

namespace gesture {
struct Select {
    double x = 0.0;
    double y = 0.0;
    double tolerance = 0.0;
    bool additive = false;  // Shift, Ctrl or Meta held
};
struct SelectBox {
    double min_x = 0.0;
    double min_y = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;
};
struct PickEntryPoint {
    std::string operation_id;
    double x = 0.0;
    double y = 0.0;
};
struct PickEdge {
    std::string operation_id;
    double x = 0.0;
    double y = 0.0;
    double tolerance = 0.0;
};
struct PickIsland {
    std::string operation_id;
    double x = 0.0;
    double y = 0.0;
    double tolerance = 0.0;
};
struct PickDogboneCorner {
    std::string path_id;
    uint32_t layer = 0;  // the dogbone layer, 0 the innermost
    double x = 0.0;
    double y = 0.0;
    double tolerance = 0.0;
};
struct PickTab {
    std::string operation_id;
    double x = 0.0;
    double y = 0.0;
    double tolerance = 0.0;
    double tab_width = 0.0;
    double tab_height = 0.0;
};
struct Cancel {};
struct MovePart {
    std::string part_id;
    double dx = 0.0;
    double dy = 0.0;
};
}  // namespace gesture

// The nine gestures, numbered in this order.
using CanvasGesture =
    std::variant<gesture::Select, gesture::SelectBox, gesture::PickEntryPoint, gesture::PickEdge,
                 gesture::PickIsland, gesture::PickDogboneCorner, gesture::PickTab, gesture::Cancel,
                 gesture::MovePart>;

// The path of a shown part nearest to (x, y) within the tolerance; equal
// distances go to the later path. Paths without cached segments are skipped.
std::optional<velloran_client::records::PathRefDto> hit_test_path(
    const canvas::model::CanvasEdits& edits, double x, double y, double tolerance);

// The ids of the shown paths that touch the rectangle (boundary included),
// in part and path order.
std::vector<std::string> paths_in_box(const canvas::model::CanvasEdits& edits, double min_x,
                                      double min_y, double max_x, double max_y);

void handle_canvas_gesture(const canvas::model::CanvasEditContext& context,
                           const CanvasGesture& gesture);

}  // namespace velloran_ui_app::selection
