#include "rid_uri/toolpath/plan/arc_check.hpp"

#include <cmath>
#include <numeric>

#include "lib_base/number_text.hpp"

namespace rid_uri::toolpath::plan {
namespace {

double xy_length(const Point3D& from, const Point3D& to) {
    return std::hypot(to.x - from.x, to.y - from.y);
}

}  // namespace

CamResult<std::optional<SegmentArc>> check_arc_center(const Point3D& start, const Point3D& end,
                                                      const std::optional<SegmentArc>& arc) {
    if (!arc) {
        return std::optional<SegmentArc>();
    }
    const Point3D& c0 = arc->center;
    // std::midpoint halves before adding, so huge coordinates cannot overflow.
    const double mx = std::midpoint(start.x, end.x);
    const double my = std::midpoint(start.y, end.y);
    const double dx = end.x - start.x;
    const double dy = end.y - start.y;
    const double chord_squared = dx * dx + dy * dy;
    if (chord_squared < 1e-18) {
        // A whole turn: nothing to move the centre onto.
        if (xy_length(start, c0) < kDegenerateArc) {
            return std::optional<SegmentArc>();
        }
        return arc;
    }
    const double chord = std::sqrt(chord_squared);
    const double nx = -dy / chord;
    const double ny = dx / chord;
    const double s = (c0.x - mx) * nx + (c0.y - my) * ny;
    const Point3D moved{mx + s * nx, my + s * ny, c0.z};
    const double adjustment = xy_length(c0, moved);
    if (adjustment > kMaxArcCenterAdjustment) {
        return std::unexpected(CamError::invalid_state(
            "Arc center adjustment " + lib_base::format_fixed_half_up(adjustment, 4) +
            "mm exceeds maximum " + lib_base::format_fixed_half_up(kMaxArcCenterAdjustment, 4) +
            "mm — arc geometry is invalid (start=" + start.to_string() +
            ", end=" + end.to_string() + ", center=" + c0.to_string() + ")"));
    }
    if (xy_length(start, moved) < kDegenerateArc) {
        return std::optional<SegmentArc>();
    }
    return std::optional<SegmentArc>(SegmentArc{moved, arc->clockwise});
}

}  // namespace rid_uri::toolpath::plan
