/*
 * Turns gestures made on the canvas into selection changes or into edits sent through the
 * context's CanvasEdits. handle_canvas_gesture dispatches on the gesture's type; selecting and
 * picking paths rest on hit_test_path and paths_in_box, which measure the segments of shown parts
 * only. The island, corner and tab picks read the present list, let a matching pending list in the
 * shared pick_cell override it, change it under the cell's mutex, store it back and then send the
 * whole list. Thus picks in a row build on each other even when the records read back don't yet
 * show the earlier ones. A Cancel gesture empties the three pending slots.
 */
#include "velloran_ui_app/selection/canvas_gestures.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "velloran_ui_canvas/levels/drawing.hpp"

namespace velloran_ui_app::selection {

namespace records = velloran_client::records;
using canvas::model::CanvasEditContext;
using canvas::model::CanvasEdits;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Points on an arc's end angles count as inside its span despite rounding.
constexpr double kSpanSlack = 1e-12;

double distance(double ax, double ay, double bx, double by) {
    return std::hypot(ax - bx, ay - by);
}

// Distance to the segment itself, not to the endless line through it. The point is projected as a
// fraction t of the way from start to end and t is held within 0 to 1, so points beyond an end
// measure to that end. For a segment from (0, 0) to (10, 0) and the point (12, 3), t is 120 / 100
// = 1.2, clamped to 1, and the result is the distance to (10, 0), about 3.61.
double line_distance(const records::PathSegmentDto& s, double x, double y) {
    const double vx = s.end.x - s.start.x;
    const double vy = s.end.y - s.start.y;
    const double len2 = vx * vx + vy * vy;
    // A segment with equal ends would make the projection divide by zero, so it is measured as a
    // point.
    if (len2 == 0.0)
        return distance(x, y, s.start.x, s.start.y);
    const double t = std::clamp(((x - s.start.x) * vx + (y - s.start.y) * vy) / len2, 0.0, 1.0);
    return distance(x, y, s.start.x + t * vx, s.start.y + t * vy);
}

// Call this only when is_arc holds, since center and clockwise are dereferenced unchecked. The
// radius comes from the start point alone. Within the arc's span the result is the gap between the
// point and the circle; outside it, the nearer of the two end points counts.
double arc_distance(const records::PathSegmentDto& s, double x, double y) {
    const double cx = s.center->x;
    const double cy = s.center->y;
    const double r = distance(s.start.x, s.start.y, cx, cy);
    const double a0 = std::atan2(s.start.y - cy, s.start.x - cx);
    double sweep = std::atan2(s.end.y - cy, s.end.x - cx) - a0;
    // The difference of two atan2 angles may have the wrong sign for the arc's direction, so a
    // full turn is added or taken away. A clockwise arc from angle 0 to pi/2 first gives +pi/2 and
    // becomes -3pi/2, the long way round. Equal start and end angles become a full circle instead
    // of an empty arc.
    if (*s.clockwise && sweep >= 0.0) {
        sweep -= kTwoPi;
    } else if (!*s.clockwise && sweep <= 0.0) {
        sweep += kTwoPi;
    }
    // The point's angle is also measured from the start and turned to the same sign as the sweep,
    // otherwise the two could not be compared.
    double u = std::atan2(y - cy, x - cx) - a0;
    bool in_span;
    if (sweep >= 0.0) {
        while (u < 0.0)
            u += kTwoPi;
        in_span = u <= sweep + kSpanSlack;
    } else {
        while (u > 0.0)
            u -= kTwoPi;
        in_span = u >= sweep - kSpanSlack;
    }
    if (in_span)
        return std::fabs(distance(x, y, cx, cy) - r);
    return std::min(distance(x, y, s.start.x, s.start.y), distance(x, y, s.end.x, s.end.y));
}

// An "arc" that lacks its direction or its center fails this test, and path_distance then measures
// it as a straight line from start to end.
bool is_arc(const records::PathSegmentDto& s) {
    return s.type == "arc" && s.clockwise.has_value() && s.center.has_value();
}

// The smallest distance over the segments. An empty path gives the largest double, which lies
// beyond any ordinary tolerance.
double path_distance(const std::vector<records::PathSegmentDto>& segments, double x, double y) {
    double d = std::numeric_limits<double>::max();
    for (const records::PathSegmentDto& segment : segments) {
        const double e =
            is_arc(segment) ? arc_distance(segment, x, y) : line_distance(segment, x, y);
        // A NaN distance is passed over, so one segment with unusable coordinates does not hide
        // the others.
        if (!std::isnan(e) && e < d)
            d = e;
    }
    return d;
}

// Liang–Barsky: whether the piece from (x0, y0) to (x1, y1) meets the
// rectangle, boundaries included.
bool piece_touches(double x0, double y0, double x1, double y1, double min_x, double min_y,
                   double max_x, double max_y) {
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const std::array<std::pair<double, double>, 4> pairs{{
        {-dx, x0 - min_x},
        {dx, max_x - x0},
        {-dy, y0 - min_y},
        {dy, max_y - y0},
    }};
    // t0 and t1 bound the part of the piece still inside the sides tested so far, as fractions of
    // its length. A piece from (0, 0) to (10, 0) against x 2 to 4 and y -1 to 1 enters at 0.2 and
    // leaves at 0.4, so it touches. Once t0 passes t1 nothing is left inside.
    double t0 = 0.0;
    double t1 = 1.0;
    for (const auto& [p, q] : pairs) {
        // The piece runs parallel to this side, so there is no crossing to compute: it is either
        // wholly outside (q below zero) or not limited by this side at all.
        if (p == 0.0) {
            if (q < 0.0)
                return false;
            continue;
        }
        const double r = q / p;
        if (p < 0.0) {
            t0 = std::max(t0, r);
        } else {
            t1 = std::min(t1, r);
        }
        if (t0 > t1)
            return false;
    }
    return true;
}

// The points are a flat list of x, y, x, y. A single point is tested against the box directly, as
// it forms no piece. Only the line counts, not the area it encloses: a box lying wholly inside a
// closed outline touches nothing.
bool polyline_touches(const std::vector<double>& points, double min_x, double min_y, double max_x,
                      double max_y) {
    const size_t n = points.size() / 2;
    if (n == 0)
        return false;
    if (n == 1) {
        const double x = points[0];
        const double y = points[1];
        return min_x <= x && x <= max_x && min_y <= y && y <= max_y;
    }
    for (size_t i = 0; i + 1 < n; ++i) {
        if (piece_touches(points[2 * i], points[2 * i + 1], points[2 * i + 2], points[2 * i + 3],
                          min_x, min_y, max_x, max_y))
            return true;
    }
    return false;
}

// A chain of layers (a part's modifiers, a path's dogbones) innermost first.
template <class Record, class Layer>
std::vector<Layer> layers_innermost_first(const Record& top,
                                          std::optional<Layer> Record::*modifier) {
    // The walk goes from the outermost record down through base, hence the reverse at the end.
    // Levels without a modifier add no entry, so an index into the result counts modifiers, not
    // levels. Gesture layer numbers and the index given to move_part_edit_layer use this
    // numbering.
    std::vector<Layer> layers;
    for (const Record* level = &top; level != nullptr;
         level = level->base ? &*level->base : nullptr) {
        if (level->*modifier)
            layers.push_back(*(level->*modifier));
    }
    std::reverse(layers.begin(), layers.end());
    return layers;
}

// Removes the first point within the tolerance of (x, y), or appends (x, y, 0).
void toggle_point(std::vector<records::Vec3>& points, double x, double y, double tolerance) {
    // The first match in list order is taken, not the nearest, and z plays no part. With points at
    // x = 0 and x = 1 on the same y, a tolerance of 1 and a pick at x = 0.9, the point at 0 is
    // removed.
    const auto near = std::find_if(points.begin(), points.end(), [&](const records::Vec3& p) {
        return distance(p.x, p.y, x, y) <= tolerance;
    });
    if (near != points.end()) {
        points.erase(near);
    } else {
        points.push_back(records::Vec3{x, y, 0.0});
    }
}

// The pointer refers into the given vector, so the caller must keep that vector alive and
// unchanged while using it.
const records::OperationDto* find_operation(const std::vector<records::OperationDto>& operations,
                                            const std::string& id) {
    const auto found = std::find_if(operations.begin(), operations.end(),
                                    [&](const records::OperationDto& op) { return op.id == id; });
    return found == operations.end() ? nullptr : &*found;
}

// Adds the path under the pointer to the operation's islands. A pick that hits no path changes
// nothing, and a path already in the list is not added again, though the list is still sent.
void pick_island(const CanvasEditContext& context, const gesture::PickIsland& g) {
    const auto hit = hit_test_path(*context.edits, g.x, g.y, g.tolerance);
    if (!hit)
        return;
    const std::vector<records::OperationDto> operations = context.edits->operations();
    std::vector<records::PathRefDto> list;
    if (const auto* op = find_operation(operations, g.operation_id))
        list = op->islands;
    {
        std::lock_guard lock(context.pick_cell->mutex);
        std::optional<canvas::PendingIslands> slot = std::move(context.pick_cell->islands);
        context.pick_cell->islands.reset();
        // A pending list counts only for the operation it was made for. One left from another
        // operation is dropped here, and the list read from the operation is used.
        if (slot && slot->operation_id == g.operation_id)
            list = std::move(slot->islands);
        if (std::find(list.begin(), list.end(), *hit) == list.end())
            list.push_back(*hit);
        context.pick_cell->islands = canvas::PendingIslands{g.operation_id, list};
    }
    // Sent after the lock is released, so the mutex is not held while the edit runs.
    context.edits->set_operation_paths(
        g.operation_id, canvas::model::OperationTarget{std::nullopt, std::move(list)});
}

// Toggles one corner marker in one modifier layer of a path, then sends all the path's layers,
// since set_dogbone_corners takes the full list. An unknown path or a layer number past the end
// changes nothing.
void pick_dogbone_corner(const CanvasEditContext& context, const gesture::PickDogboneCorner& g) {
    const std::vector<records::PartStateDto> parts = context.edits->parts();
    // Both pointers refer into parts, which therefore has to stay alive until the edit is sent.
    const records::PartStateDto* owner = nullptr;
    const records::PathDto* path = nullptr;
    for (const records::PartStateDto& part : parts) {
        const auto found =
            std::find_if(part.paths.begin(), part.paths.end(),
                         [&](const records::PathDto& p) { return p.id == g.path_id; });
        if (found != part.paths.end()) {
            owner = &part;
            path = &*found;
            break;
        }
    }
    if (path == nullptr)
        return;
    std::vector<records::PathModifierDto> layers =
        layers_innermost_first(*path, &records::PathDto::modifier);
    if (g.layer >= layers.size())
        return;
    std::vector<records::Vec3> corners = layers[g.layer].corner_markers;
    {
        std::lock_guard lock(context.pick_cell->mutex);
        std::optional<canvas::PendingCorners> slot = std::move(context.pick_cell->corners);
        context.pick_cell->corners.reset();
        // Path and layer must both match, as each layer has markers of its own.
        if (slot && slot->path_id == g.path_id && slot->layer == g.layer)
            corners = std::move(slot->corners);
        toggle_point(corners, g.x, g.y, g.tolerance);
        context.pick_cell->corners = canvas::PendingCorners{g.path_id, g.layer, corners};
    }
    layers[g.layer].corner_markers = std::move(corners);
    context.edits->set_dogbone_corners(owner->part.id, g.path_id, layers);
}

// Toggles a tab position and places the tabs in manual mode. Width and height come from the
// gesture, while split_faces is carried over from the operation's present tabs, or is false where
// it has none.
void pick_tab(const CanvasEditContext& context, const gesture::PickTab& g) {
    const std::vector<records::OperationDto> operations = context.edits->operations();
    bool split_faces = false;
    std::vector<records::Vec3> positions;
    if (const auto* op = find_operation(operations, g.operation_id); op && op->tabs) {
        split_faces = op->tabs->split_faces;
        // Positions are taken over only from manual tabs. Starting from any other mode, the first
        // pick begins with an empty list.
        if (op->tabs->mode == "manual" && op->tabs->positions && !op->tabs->positions->empty())
            positions = *op->tabs->positions;
    }
    {
        std::lock_guard lock(context.pick_cell->mutex);
        std::optional<canvas::PendingTabs> slot = std::move(context.pick_cell->tabs);
        context.pick_cell->tabs.reset();
        if (slot && slot->operation_id == g.operation_id)
            positions = std::move(slot->positions);
        toggle_point(positions, g.x, g.y, g.tolerance);
        context.pick_cell->tabs = canvas::PendingTabs{g.operation_id, positions};
    }
    records::TabsSpecDto tabs;
    tabs.mode = "manual";
    tabs.width = g.tab_width;
    tabs.height = g.tab_height;
    tabs.positions = std::move(positions);
    tabs.split_faces = split_faces;
    context.edits->place_tabs(g.operation_id, tabs);
}

// Shifts the part through its innermost transform layer, or through a new one if there is none, so
// repeated drags add up in one layer instead of stacking more.
void move_part(const CanvasEditContext& context, const gesture::MovePart& g) {
    // A drag released where it was pressed moves nothing.
    if (g.dx == 0.0 && g.dy == 0.0)
        return;
    const std::vector<records::PartStateDto> parts = context.edits->parts();
    const auto part = std::find_if(parts.begin(), parts.end(), [&](const records::PartStateDto& p) {
        return p.part.id == g.part_id;
    });
    if (part == parts.end())
        return;
    const std::vector<records::PartModifierDto> layers =
        layers_innermost_first(part->part, &records::PartDto::modifier);
    for (size_t i = 0; i < layers.size(); ++i) {
        if (layers[i].type != "transform")
            continue;
        records::PartModifierDto layer = layers[i];
        // The offset is added to what the layer holds: translate_x 5 with a drag of 3 gives 8.
        // Absent values are filled in with no shift, scale 1 and no rotation, and the other fields
        // of the layer are kept.
        layer.translate_x = layers[i].translate_x.value_or(0.0) + g.dx;
        layer.translate_y = layers[i].translate_y.value_or(0.0) + g.dy;
        layer.scale = layers[i].scale.value_or(1.0);
        layer.rotation = layers[i].rotation.value_or(0.0);
        context.edits->move_part_edit_layer(g.part_id, i, layer);
        return;
    }
    records::PartModifierDto layer;
    layer.type = "transform";
    layer.label = "Transform";
    layer.enabled = true;
    layer.translate_x = g.dx;
    layer.translate_y = g.dy;
    layer.scale = 1.0;
    layer.rotation = 0.0;
    context.edits->move_part_new_layer(g.part_id, layer);
}

}  // namespace

// Finds the nearest path of the shown parts within the tolerance, or nothing. Paths for which no
// segments are available are skipped.
std::optional<records::PathRefDto> hit_test_path(const CanvasEdits& edits, double x, double y,
                                                 double tolerance) {
    double best = tolerance;
    std::optional<records::PathRefDto> result;
    for (const records::PartStateDto& part : edits.parts()) {
        if (!edits.is_shown(part.part.id))
            continue;
        for (const records::PathDto& path : part.paths) {
            const auto segments = edits.path_segments(path.id);
            if (!segments)
                continue;
            const double d = path_distance(*segments, x, y);
            // Since best starts at the tolerance, a path exactly that far away still counts. On a
            // tie the later path wins: with tolerance 5 and distances 3, 3 and 4, the second path
            // is returned.
            if (best >= d) {
                result = records::PathRefDto{part.part.id, path.id};
                best = d;
            }
        }
    }
    return result;
}

// Collects every shown path that meets the box, in the order of parts and paths. Touching is
// enough; a path need not lie fully inside.
std::vector<std::string> paths_in_box(const CanvasEdits& edits, double min_x, double min_y,
                                      double max_x, double max_y) {
    std::vector<std::string> ids;
    for (const records::PartStateDto& part : edits.parts()) {
        if (!edits.is_shown(part.part.id))
            continue;
        for (const records::PathDto& path : part.paths) {
            const auto segments = edits.path_segments(path.id);
            if (!segments)
                continue;
            if (polyline_touches(velloran_ui_canvas::levels::path_polyline(*segments), min_x, min_y,
                                 max_x, max_y))
                ids.push_back(path.id);
        }
    }
    return ids;
}

void handle_canvas_gesture(const CanvasEditContext& context, const CanvasGesture& gesture) {
    const CanvasEdits& edits = *context.edits;
    const Selection& selection = context.selection;
    std::visit(
        [&](const auto& g) {
            using G = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<G, gesture::Select>) {
                const auto hit = hit_test_path(edits, g.x, g.y, g.tolerance);
                // An additive click that misses keeps the selection as it is, while a plain click
                // on empty canvas clears it.
                if (hit) {
                    g.additive ? selection.toggle_path(hit->path_id)
                               : selection.select_path(hit->path_id);
                } else if (!g.additive) {
                    selection.clear_selection();
                }
            } else if constexpr (std::is_same_v<G, gesture::SelectBox>) {
                const std::vector<std::string> ids =
                    paths_in_box(edits, g.min_x, g.min_y, g.max_x, g.max_y);
                ids.empty() ? selection.clear_selection() : selection.select_paths(ids);
            } else if constexpr (std::is_same_v<G, gesture::PickEntryPoint>) {
                edits.set_entry_point(g.operation_id, records::Vec3{g.x, g.y, 0.0});
            } else if constexpr (std::is_same_v<G, gesture::PickEdge>) {
                if (const auto hit = hit_test_path(edits, g.x, g.y, g.tolerance))
                    edits.set_operation_paths(g.operation_id,
                                              canvas::model::OperationTarget{*hit, std::nullopt});
            } else if constexpr (std::is_same_v<G, gesture::PickIsland>) {
                pick_island(context, g);
            } else if constexpr (std::is_same_v<G, gesture::PickDogboneCorner>) {
                pick_dogbone_corner(context, g);
            } else if constexpr (std::is_same_v<G, gesture::PickTab>) {
                pick_tab(context, g);
            } else if constexpr (std::is_same_v<G, gesture::Cancel>) {
                // Only the pending lists are dropped; edits already sent by earlier picks stay in
                // place.
                std::lock_guard lock(context.pick_cell->mutex);
                context.pick_cell->islands.reset();
                context.pick_cell->corners.reset();
                context.pick_cell->tabs.reset();
            } else {
                // Whatever has no branch above lands here, so a new gesture type that is not a
                // MovePart fails to compile until it gets its own branch.
                move_part(context, g);
            }
        },
        gesture);
}

}  // namespace velloran_ui_app::selection
