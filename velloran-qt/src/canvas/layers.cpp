/*
 * Takes a snapshot of what the canvas should draw, under one hold of the state's lock. It picks
 * each layer's level for the current zoom, replaces the part paths with a moved copy while a part
 * is being dragged, and derives the highlight segments from whichever paths are drawn. The result
 * holds shared level pointers and its own segments, so it can be used after the lock is gone.
 */
#include "velloran_qt/canvas/layers.hpp"

#include <utility>

namespace velloran_qt::canvas {
namespace {

// Every part path with the dragged part's points and bounds moved.
std::vector<levels::PathLevel> dragged_copy(std::span<const levels::PathLevel> paths,
                                            const GestureDrag& drag) {
    // The level's paths are shared and read-only, so the drag is applied to a private copy and the
    // level stays valid for when the gesture ends.
    std::vector<levels::PathLevel> copy(paths.begin(), paths.end());
    for (levels::PathLevel& path : copy) {
        if (path.key != drag.part_id) {
            continue;
        }
        // Points lie flat as x, y pairs; the i + 1 test ignores an odd trailing number.
        for (size_t i = 0; i + 1 < path.points.size(); i += 2) {
            path.points[i] += drag.dx;
            path.points[i + 1] += drag.dy;
        }
        // Bounds are min x, min y, max x, max y, so entries 0 and 2 move by dx and entries 1 and 3
        // by dy.
        path.bounds[0] += drag.dx;
        path.bounds[2] += drag.dx;
        path.bounds[1] += drag.dy;
        path.bounds[3] += drag.dy;
    }
    return copy;
}

void outline(std::vector<HighlightSegment>& out, const levels::PointList& points, uint32_t colour) {
    // Each segment starts where the last one ended, hence the step of 2 and the look-ahead of 3.
    // Three points, six numbers, give i = 0 and 2, so two segments; a single point gives none.
    for (size_t i = 0; i + 3 < points.size(); i += 2) {
        out.push_back({static_cast<float>(points[i]), static_cast<float>(points[i + 1]),
                       static_cast<float>(points[i + 2]), static_cast<float>(points[i + 3]),
                       colour});
    }
}

}  // namespace

CanvasLayerSelection select_canvas_layers(const std::shared_ptr<CanvasState>& state) {
    auto content = state->lock();
    const CanvasView& view = content->view;
    CanvasLayerSelection selection;
    selection.part_paths = state->part_paths->level_for_zoom(view.zoom);
    selection.waste_areas = state->waste_areas->level_for_zoom(view.zoom);
    selection.keep_outs = state->keep_outs->level_for_zoom(view.zoom);
    // Looked up either way: the neighbours are built while the layer is
    // hidden, so showing it again finds them ready.
    CanvasLevelPtr cut_areas = state->cut_areas->level_for_zoom(view.zoom);
    selection.collisions = state->collisions->level_for_zoom(view.zoom);
    CanvasLevelPtr toolpaths = state->toolpaths->level_for_zoom(view.zoom);
    // A hidden layer leaves its pointer null in the selection.
    if (view.show_cut_areas) {
        selection.cut_areas = std::move(cut_areas);
    }
    if (view.show_toolpaths) {
        selection.toolpaths = std::move(toolpaths);
    }

    std::optional<std::vector<levels::PathLevel>> dragged;
    // With no part-path level there is nothing to move, so dragged stays empty even during a drag.
    if (const auto* drag = std::get_if<GestureDrag>(&content->pointer.gesture);
        drag != nullptr && selection.part_paths) {
        dragged = dragged_copy(selection.part_paths->paths(), *drag);
    }
    // The span owns nothing: it points into dragged or into the level that selection.part_paths
    // keeps alive, and both outlast the loop.
    const std::span<const levels::PathLevel> drawn =
        dragged ? std::span<const levels::PathLevel>(*dragged)
                : (selection.part_paths ? selection.part_paths->paths()
                                        : std::span<const levels::PathLevel>());
    for (const levels::PathLevel& path : drawn) {
        // Selection is tested first, so a path that is both selected and in the operation gets one
        // outline, in the selected colour.
        if (content->selected_ids.contains(path.path_id)) {
            outline(selection.highlight_segments, path.points, kSelectedPathColour);
        } else if (content->operation_path_ids.contains(path.path_id)) {
            outline(selection.highlight_segments, path.points, kOperationPathColour);
        }
    }
    // During a drag this holds the outlines of every path, not just those of the moved part.
    if (dragged) {
        selection.dragged_segments = levels::path_outline_lines(*dragged);
    }
    selection.hidden_ids = content->hidden_ids;
    selection.images = content->images;
    selection.show_rapids = view.show_rapids;
    return selection;
}

}  // namespace velloran_qt::canvas
