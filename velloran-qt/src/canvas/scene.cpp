/*
 * Installs a new scene on the canvas, or clears it when the scene is null. It takes a short
 * snapshot of the view, sorts the scene's content by the side being shown, hands the results to
 * the level caches, and swaps the rest into the state under a second lock. A repaint is requested
 * last.
 */
#include "velloran_qt/canvas/scene.hpp"

#include <utility>

#include "velloran_qt/canvas/project_layers.hpp"
#include "velloran_qt/canvas/state.hpp"
#include "velloran_ui_canvas/levels/toolpath.hpp"

namespace velloran_qt::canvas {

void apply_canvas_scene(const std::shared_ptr<CanvasState>& state,
                        std::shared_ptr<const CanvasScene> scene) {
    double zoom = 1.0;
    bool view_back = false;
    uint8_t sides = 0;
    bool two_sided = false;
    {
        // Copied out under a short lock, so the filtering below runs unlocked and each side test
        // uses the same view, even if the user changes it meanwhile.
        auto content = state->lock();
        zoom = content->view.zoom;
        view_back = content->view.view_back;
        sides = content->view.side_choice;
        two_sided = content->view.project_mirror != -1;
    }
    const auto shown = [&](bool in_back) {
        return side_shown(view_back, sides, two_sided, in_back);
    };

    auto cut_areas = std::make_shared<RegionMap>();
    auto collisions = std::make_shared<RegionMap>();
    std::vector<ToolpathMoves> programs;
    std::vector<TabMarker> tabs;
    std::vector<CanvasImage> images;
    // A null scene skips the filling, so the empty containers are installed and replace what was
    // drawn before.
    if (scene) {
        for (const auto& [id, polygons] : scene->cut_areas) {
            if (shown(scene->back_side_ids.contains(id))) {
                cut_areas->emplace(id, polygons);
            }
        }
        // Both sides can be shown together, so each needs its own key: emplace would drop a second
        // entry under the same one.
        if (shown(false) && scene->front_collisions) {
            collisions->emplace("collisions-front", *scene->front_collisions);
        }
        if (shown(true) && scene->back_collisions) {
            collisions->emplace("collisions-back", *scene->back_collisions);
        }
        if (shown(false) && scene->front_toolpath) {
            programs.push_back(scene->front_toolpath);
        }
        if (shown(true) && scene->back_toolpath) {
            programs.push_back(scene->back_toolpath);
        }
        // Markers are gathered from every entry without a side test; only the origin "manual" sets
        // the flag.
        for (const auto& [id, positions] : scene->tabs) {
            for (const auto& marker : positions.markers) {
                tabs.push_back({marker.position.x, marker.position.y, marker.origin == "manual"});
            }
        }
        for (const auto& [id, surface] : scene->surfaces) {
            if (std::optional<levels::SurfaceImage> image = levels::surface_raster_image(surface)) {
                images.push_back(canvas_image(*image));
            }
        }
    }

    // Each install starts a new generation: the previous scene's levels are
    // drawn until the first new one arrives.
    state->cut_areas->set_source(cut_area_builder(std::move(cut_areas)), zoom);
    state->collisions->set_source(collision_builder(std::move(collisions)), zoom);
    state->toolpaths->set_source(
        toolpath_builder(std::make_shared<const ToolpathSource>(std::move(programs))), zoom);

    std::shared_ptr<const CanvasImageLayer> image_layer;
    // With no images the pointer stays null, and the swap below then removes the earlier layer.
    if (!images.empty()) {
        image_layer = std::make_shared<const CanvasImageLayer>(std::move(images));
    }
    {
        // The old markers, images and scene are swapped out and freed after
        // the lock is released.
        auto content = state->lock();
        std::swap(content->tab_markers, tabs);
        std::swap(content->images, image_layer);
        std::swap(content->scene, scene);
    }
    // Requested after the swap, so the frame it leads to finds the new scene in place.
    request_canvas_repaint(state);
}

}  // namespace velloran_qt::canvas
