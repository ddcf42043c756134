/*
 * Feeds project data into the canvas state: which side is shown, how it is mirrored, and the
 * sources of the part-path, waste-area and keep-out layers. refresh_canvas_sources copies what it
 * needs under the state's lock, then sets the mirror and the three sources without it. Changes of
 * mirror or side go through recentre_for_mirror while locked and reapply_after_unlock afterwards.
 * That order matters, because the callback and the scene update must run with the lock released.
 */
#include "velloran_qt/canvas/project_layers.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "velloran_qt/canvas/scene.hpp"
#include "velloran_qt/canvas/state.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_qt::canvas {
namespace {

namespace records = velloran_client::records;

// Mode 1 mirrors x about the axis, mode 2 mirrors y, and -1 means no mirror, in which case the
// axis has no meaning.
struct Mirror {
    int64_t mode = -1;
    double axis = 0.0;
};

Mirror mirror_of(const records::ProjectDto& project) {
    // The axis lies midway between two pins, so any other number of pins gives no mirror.
    if (!project.two_sided || project.two_sided->pins.size() != 2) {
        return {};
    }
    const auto& pins = project.two_sided->pins;
    if (project.two_sided->turn == "END_FOR_END") {
        // Pins at x = 20 and x = 100 give mode 1 with the axis at x = 60.
        return {1, safe_midpoint(pins[0].x, pins[1].x)};
    }
    if (project.two_sided->turn == "SIDE_OVER_SIDE") {
        return {2, safe_midpoint(pins[0].y, pins[1].y)};
    }
    return {};
}

// The axis counts only for modes 1 and 2; with no mirror, a different axis is not a change.
bool mirror_changed(int64_t stored, double stored_axis, int64_t mode, double axis) {
    if (mode != stored) {
        return true;
    }
    // A NaN on either side never equals.
    return (mode == 1 || mode == 2) && !(axis == stored_axis);
}

// After a change of mirror or side: tell the window and re-apply the scene,
// both without the state's lock.
void reapply_after_unlock(const std::shared_ptr<CanvasState>& state, CanvasState::Locked content) {
    // These values are copied out while content still holds the lock, since it can't be read once
    // it has been moved from. The inner block then ends the lock right there; the parameter itself
    // would last until the function returns.
    const bool two_sided = content->view.project_mirror != -1;
    const bool view_back = content->view.view_back;
    const uint8_t sides = content->view.side_choice;
    std::shared_ptr<const CanvasScene> scene = content->scene;
    { CanvasState::Locked released = std::move(content); }
    if (state->callables.side_view) {
        state->callables.side_view(two_sided, view_back, sides);
    }
    apply_canvas_scene(state, std::move(scene));
}

// The applied mirror for the view-back flag, on the state `content` holds
// locked, with the pan moved so the stock's centre keeps its screen place.
// Returns the applied mode.
int32_t recentre_for_mirror(const CanvasState::Locked& content) {
    CanvasView& view = content->view;
    double a = 0.0;
    double b = 0.0;
    if (content->stock) {
        const auto [x0, y0, x1, y1] = *content->stock;
        a = safe_midpoint(x0, x1);
        b = safe_midpoint(y0, y1);
    }
    // The project's mirror applies only when the back is in view. The drawn_x and drawn_y helpers
    // leave a coordinate alone for both -1 and 0, so either value works as no mirror.
    const int64_t c = view.view_back ? view.project_mirror : -1;
    const double d = view.project_mirror_axis;
    const int64_t e = view.applied_mirror;
    const double f = view.applied_mirror_axis;
    const double z = view.zoom;
    const auto drawn_x = [&](int64_t m, double s) { return m == 1 ? 2.0 * s - a : a; };
    const auto drawn_y = [&](int64_t m, double s) { return m == 2 ? 2.0 * s - b : b; };
    // Subtracts the shift of the drawn centre, scaled by the zoom. With zoom 2, centre x 50 and a
    // new mirror about 60, the centre goes from 50 to 70 and pan_x drops by 40, so pan_x + 2 * x
    // is unchanged. The signs for y are reversed because screen y runs against canvas y.
    view.pan_x = view.pan_x + z * drawn_x(e, f) - z * drawn_x(c, d);
    view.pan_y = view.pan_y - z * drawn_y(e, f) + z * drawn_y(c, d);
    // The applied mode uses 0 for no mirror where the project's mode uses -1. These fields are
    // overwritten only after the pan has used the old ones.
    view.applied_mirror = c == -1 ? 0 : static_cast<int32_t>(c);
    view.applied_mirror_axis = d;
    return view.applied_mirror;
}

}  // namespace

// Averages without overflow: two values near the largest double would sum to infinity, so they are
// halved first. Other values are summed first, because halving the tiniest doubles would round
// them to 0.
double safe_midpoint(double a, double b) {
    constexpr double kHalfMax = std::numeric_limits<double>::max() / 2.0;
    if (std::abs(a) > kHalfMax || std::abs(b) > kHalfMax) {
        return a / 2.0 + b / 2.0;
    }
    return (a + b) / 2.0;
}

// With sides 0 only the side in view is shown, 1 shows the front, 2 the back, and any other value
// both. A project that isn't two-sided ignores the choice.
bool side_shown(bool view_back, uint8_t sides, bool two_sided, bool in_back) {
    if (!two_sided) {
        return true;
    }
    switch (sides) {
        case 0:
            return in_back == view_back;
        case 1:
            return !in_back;
        case 2:
            return in_back;
        default:
            return true;
    }
}

void set_canvas_mirror(const std::shared_ptr<CanvasState>& state, int64_t mode, double axis) {
    auto content = state->lock();
    CanvasView& view = content->view;
    const bool changed = mirror_changed(view.project_mirror, view.project_mirror_axis, mode, axis);
    // Both values are stored even when nothing changed in effect, so an axis given without a
    // mirror is still recorded. The comparison has to come first, as it needs the old ones.
    view.project_mirror = mode;
    view.project_mirror_axis = axis;
    if (!changed) {
        return;
    }
    // Needs the lock still held, and must precede the scene update so that the pan and applied
    // mirror are already in place.
    recentre_for_mirror(content);
    reapply_after_unlock(state, std::move(content));
}

void set_canvas_side_view(const std::shared_ptr<CanvasState>& state, bool view_back,
                          uint8_t sides) {
    auto content = state->lock();
    CanvasView& view = content->view;
    // Returning early on an unchanged view avoids a needless callback and scene update.
    if (view.view_back == view_back && view.side_choice == sides) {
        return;
    }
    view.view_back = view_back;
    view.side_choice = sides;
    recentre_for_mirror(content);
    reapply_after_unlock(state, std::move(content));
}

void refresh_canvas_sources(const std::shared_ptr<CanvasState>& state) {
    std::optional<CanvasProject> project;
    auto paths = std::make_shared<std::vector<CanvasPathEntry>>();
    std::array<double, 4> stock{};
    double zoom = 1.0;
    {
        auto content = state->lock();
        if (!content->project_sources_dirty) {
            return;
        }
        // Cleared under the same lock that reads the project. If the flag is set again while the
        // sources are being replaced below, that mark survives for the next call.
        content->project_sources_dirty = false;
        project = content->project;
        if (!project || !project->session) {
            content->path_entries.clear();
            content->stock.reset();
            zoom = content->view.zoom;
            // Makes a project without a session look like no project, so the test after the block
            // covers both.
            project.reset();
        } else {
            // Without a hidden_ids source no part counts as hidden.
            const std::set<std::string> hidden =
                project->hidden_ids ? project->hidden_ids->get() : std::set<std::string>{};
            for (const records::PartStateDto& part : project->session->parts->items()) {
                if (hidden.contains(part.part.id)) {
                    continue;
                }
                for (const records::PathDto& path : part.paths) {
                    paths->push_back(
                        {part.part.id, path.id, project->session->cached_path_segments(path.id)});
                }
            }
            // The state gets its own copy, because the list in paths is handed to the builders
            // further down.
            content->path_entries = *paths;
            const records::ProjectDto record = project->session->project->get();
            // The stock is placed relative to the project's zero point: a zero at (10, 5) in a
            // stock of 100 by 50 gives the rectangle -10, -5, 90, 45.
            const double x0 = -record.xy_zero.x;
            const double y0 = -record.xy_zero.y;
            stock = {x0, y0, x0 + record.stock.x, y0 + record.stock.y};
            content->stock = stock;
            zoom = content->view.zoom;
        }
    }
    if (!project) {
        // set_canvas_mirror takes the state's lock itself, so it is called only after the block
        // above has released it.
        set_canvas_mirror(state, -1, 0.0);
        // A closed project's paths, waste areas and keep-outs would stay on
        // screen with their old sources.
        auto none = std::make_shared<const std::vector<CanvasPathEntry>>();
        state->keep_outs->set_source(
            keep_out_builder(none, std::make_shared<const std::vector<records::KeepOutDto>>()),
            zoom);
        state->part_paths->set_source(part_path_builder(none), zoom);
        state->waste_areas->set_source(
            waste_area_builder(none, std::make_shared<const std::vector<records::WasteAreaDto>>(),
                               stock),
            zoom);
        return;
    }
    const records::ProjectDto record = project->session->project->get();
    const Mirror mirror = mirror_of(record);
    set_canvas_mirror(state, mirror.mode, mirror.axis);
    // The three builders share this one list through a pointer to const, so nothing may alter it
    // from here on. Hidden parts are already missing from it.
    std::shared_ptr<const std::vector<CanvasPathEntry>> shared = std::move(paths);
    state->keep_outs->set_source(
        keep_out_builder(
            shared, std::make_shared<const std::vector<records::KeepOutDto>>(record.keep_outs)),
        zoom);
    state->part_paths->set_source(part_path_builder(shared), zoom);
    state->waste_areas->set_source(
        waste_area_builder(
            shared, std::make_shared<const std::vector<records::WasteAreaDto>>(record.waste_areas),
            stock),
        zoom);
}

}  // namespace velloran_qt::canvas
