/*
 * Works out which paths, corner markers and hidden ids the canvas should show for the current
 * project and pointer, and stores them in the canvas content. The inputs are copied under the
 * lock, the results computed without it and stored under a second lock, and then a repaint is
 * requested. Without a project all the results are empty, which clears earlier highlights.
 */
#include "velloran_qt/canvas/highlights.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velloran_qt/canvas/state.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_qt::canvas {
namespace {

namespace records = velloran_client::records;

// Carries the results from the unlocked computation to the locked store.
struct Highlights {
    std::unordered_set<std::string> selected_ids;
    std::unordered_set<std::string> operation_path_ids;
    std::vector<CanvasPoint> corner_markers;
    std::set<std::string> hidden_ids;
};

std::unordered_set<std::string> operation_path_ids(const CanvasProject& project) {
    std::unordered_set<std::string> ids;
    if (!project.selected_operation_ids || !project.session) {
        return ids;
    }
    const std::vector<std::string> selected = project.selected_operation_ids->get();
    for (const records::OperationDto& operation : project.session->operations->items()) {
        // An operation counts only if it is selected and has matched paths. The ids go into a set,
        // so a path matched by two selected operations appears once.
        if (std::find(selected.begin(), selected.end(), operation.id) == selected.end() ||
            !operation.matched_paths) {
            continue;
        }
        for (const records::PathRefDto& ref : *operation.matched_paths) {
            ids.insert(ref.path_id);
        }
    }
    return ids;
}

// The path's dogbone layers, innermost (the one wrapping the bare path)
// first.
std::vector<const records::PathModifierDto*> dogbone_layers(const records::PathDto& path) {
    std::vector<const records::PathModifierDto*> layers;
    for (const records::PathDto* level = &path; level != nullptr;
         level = level->base ? &*level->base : nullptr) {
        if (level->modifier) {
            layers.push_back(&*level->modifier);
        }
    }
    // The walk goes from the outermost path down through its bases, so the list is turned round.
    // With modifier A around B around the bare path, B gets index 0 and A index 1; a level without
    // a modifier takes no index.
    std::reverse(layers.begin(), layers.end());
    return layers;
}

// Returns a pointer into `parts`, so the vector must outlive it. If an id occurs twice, the first
// path wins.
const records::PathDto* find_path(const std::vector<records::PartStateDto>& parts,
                                  const std::string& path_id) {
    for (const records::PartStateDto& part : parts) {
        for (const records::PathDto& path : part.paths) {
            if (path.id == path_id) {
                return &path;
            }
        }
    }
    return nullptr;
}

void append_markers(std::vector<CanvasPoint>& out, const records::PathModifierDto& layer) {
    for (const auto& marker : layer.corner_markers) {
        out.push_back({marker.x, marker.y});
    }
}

std::vector<CanvasPoint> corner_markers(const CanvasProject& project,
                                        const std::optional<PointerPath>& pointer) {
    std::vector<CanvasPoint> markers;
    if (!project.session) {
        return markers;
    }
    // A local copy keeps the paths and modifiers alive while the pointers from find_path() and
    // dogbone_layers() are in use.
    const std::vector<records::PartStateDto> parts = project.session->parts->items();
    // A path under the pointer takes precedence and shows one layer only. If the path or the layer
    // is not found, the result stays empty and does not fall back to the path cell.
    if (pointer) {
        if (const records::PathDto* path = find_path(parts, pointer->path_id)) {
            const auto layers = dogbone_layers(*path);
            // The pointer's layer number may exceed what the path has now, so it is checked before
            // indexing.
            if (pointer->layer < layers.size()) {
                append_markers(markers, *layers[pointer->layer]);
            }
        }
        return markers;
    }
    if (!project.path_cell) {
        return markers;
    }
    const std::optional<std::string> cell = project.path_cell->get();
    if (!cell) {
        return markers;
    }
    // Without a pointer path, the path named by the cell shows the markers of all its layers.
    if (const records::PathDto* path = find_path(parts, *cell)) {
        for (const records::PathModifierDto* layer : dogbone_layers(*path)) {
            append_markers(markers, *layer);
        }
    }
    return markers;
}

Highlights highlights_of(const CanvasProject& project, const std::optional<PointerPath>& pointer) {
    Highlights out;
    if (project.selected_ids) {
        for (std::string& id : project.selected_ids->get()) {
            out.selected_ids.insert(std::move(id));
        }
    }
    out.operation_path_ids = operation_path_ids(project);
    out.corner_markers = corner_markers(project, pointer);
    if (project.hidden_ids) {
        out.hidden_ids = project.hidden_ids->get();
    }
    return out;
}

}  // namespace

void refresh_canvas_highlights(const std::shared_ptr<CanvasState>& state) {
    std::optional<CanvasProject> project;
    std::optional<PointerPath> pointer;
    {
        auto content = state->lock();
        // Copied so that the project's values can be read after the lock is released.
        project = content->project;
        pointer = content->pointer.pointer_path;
    }
    Highlights fresh = project ? highlights_of(*project, pointer) : Highlights{};
    {
        auto content = state->lock();
        content->selected_ids = std::move(fresh.selected_ids);
        content->operation_path_ids = std::move(fresh.operation_path_ids);
        content->corner_markers = std::move(fresh.corner_markers);
        // A new constant set replaces the old one as a whole, so a holder of the earlier pointer
        // keeps an unchanged set.
        content->hidden_ids =
            std::make_shared<const std::set<std::string>>(std::move(fresh.hidden_ids));
    }
    // Requested after the lock is released and the new values are in place.
    request_canvas_repaint(state);
}

}  // namespace velloran_qt::canvas
