#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "velloran_qt/canvas/state.hpp"
#include "velloran_ui_canvas/levels/drawing.hpp"

namespace velloran_qt::canvas {
namespace {

// Half the largest double: a sum of two coordinates above it may overflow.
constexpr double kHalfMaxDouble = 8.988465674311579e307;
// The strip along the left and bottom edges that fitting leaves free (the
// rulers), and how much of the usable area the drawing fills.
constexpr double kFitMargin = 25.0;
constexpr double kFitFill = 0.9;
constexpr double kMinFitExtent = 0.000001;

double midpoint(double a, double b) {
    if (std::abs(a) > kHalfMaxDouble || std::abs(b) > kHalfMaxDouble)
        return 0.5 * a + 0.5 * b;
    return (a + b) * 0.5;
}

// The union of boxes; a coordinate that is not a number never replaces one
// that is.
struct BoundsUnion {
    double min_x = std::numeric_limits<double>::infinity();
    double min_y = std::numeric_limits<double>::infinity();
    double max_x = -std::numeric_limits<double>::infinity();
    double max_y = -std::numeric_limits<double>::infinity();
    bool any = false;

    void add(double x0, double y0, double x1, double y1) {
        min_x = std::fmin(min_x, x0);
        min_y = std::fmin(min_y, y0);
        max_x = std::fmax(max_x, x1);
        max_y = std::fmax(max_y, y1);
        any = true;
    }
};

// What the canvas draws: its path entries' segments and the stock.
std::optional<BoundsUnion> drawing_bounds(const CanvasContent& content) {
    BoundsUnion bounds;
    for (const CanvasPathEntry& entry : content.path_entries) {
        if (!entry.segments)
            continue;
        for (const auto& segment : *entry.segments) {
            const auto b = velloran_ui_canvas::levels::segment_bounds(segment);
            bounds.add(b[0], b[1], b[2], b[3]);
        }
    }
    if (content.stock) {
        const auto& s = *content.stock;
        bounds.add(std::min(s[0], s[2]), std::min(s[1], s[3]), std::max(s[0], s[2]),
                   std::max(s[1], s[3]));
    }
    if (!bounds.any)
        return std::nullopt;
    return bounds;
}

void mirror_range(double& lo, double& hi, double axis) {
    const double a = 2.0 * axis - lo;
    const double b = 2.0 * axis - hi;
    lo = std::min(a, b);
    hi = std::max(a, b);
}

}  // namespace

void fit_view_to_drawing(CanvasContent& content) {
    CanvasView& view = content.view;
    const double w = view.width;
    const double h = view.height;
    const auto bounds = drawing_bounds(content);
    if (!bounds || !(w - kFitMargin > 0.0) || !(h - kFitMargin > 0.0)) {
        place_view_at_origin(view);
        // Before its first size the canvas has no area to fit into yet: the
        // first size fits instead of placing the origin.
        view.fit_pending = bounds.has_value() && !view.initialised;
        return;
    }
    view.fit_pending = false;
    double min_x = bounds->min_x;
    double max_x = bounds->max_x;
    double min_y = bounds->min_y;
    double max_y = bounds->max_y;
    if (view.applied_mirror == 1)
        mirror_range(min_x, max_x, view.applied_mirror_axis);
    else if (view.applied_mirror == 2)
        mirror_range(min_y, max_y, view.applied_mirror_axis);
    const double extent_x = std::max(max_x - min_x, kMinFitExtent);
    const double extent_y = std::max(max_y - min_y, kMinFitExtent);
    const double zoom =
        std::min((w - kFitMargin) / extent_x, (h - kFitMargin) / extent_y) * kFitFill;
    view.zoom = std::min(kMaxZoom, std::max(kMinZoom, zoom));
    const double cx = midpoint(min_x, max_x);
    const double cy = midpoint(min_y, max_y);
    view.pan_x = (w - kFitMargin) * 0.5 + kFitMargin - view.zoom * cx;
    view.pan_y = (h - kFitMargin) * 0.5 + view.zoom * cy;
}

}  // namespace velloran_qt::canvas
