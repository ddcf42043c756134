// Volumes with leaning walls over a region: the tapered pocket and the reach
// of a tapered ball-end tool.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "lib_base/saturate.hpp"
#include "lib_voxel/tapered_volume.hpp"

namespace lib_voxel {

using lib_polygon::Polygon;

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

int32_t floor_i32(double v) {
    return lib_base::to_i32(std::floor(v));
}
int32_t ceil_i32(double v) {
    return lib_base::to_i32(std::ceil(v));
}

// The cap below the top layer when the top lies on a voxel centre.
TaperCap make_cap(double top_mm, double voxels_per_mm, int32_t lowest, double top) {
    // Voxel k has its centre at index k, so the top in index space is top_mm times the scale less
    // 0.5. The line finds the last layer clearly below it. With scale 1, a top of 10.5 mm gives
    // 10, then ceil(9.999999) - 1 = 9: layer 10, whose centre lies on the top, is cut off. The
    // 1e-6 absorbs rounding, and the 64-bit type keeps the subtraction from wrapping at the lowest
    // int32.
    const int64_t first_below = int64_t{ceil_i32(top_mm * voxels_per_mm - 0.5 - 1e-6)} - 1;
    const int32_t z_cap = static_cast<int32_t>(std::max<int64_t>(first_below, lowest));
    TaperCap cap;
    // A top between centres needs no cap. At 10 mm and scale 1 the top is 9.5, and both floor(9.5)
    // and z_cap are 9.
    cap.present = std::floor(top) > z_cap;
    // x and y stay unbounded, so the cap limits a volume only from above.
    cap.box = {kMin, kMin, kMin, kMax, kMax, z_cap};
    return cap;
}

VoxelBox intersect(const VoxelBox& a, const TaperCap& cap) {
    if (!cap.present) {
        return a;
    }
    const VoxelBox& c = cap.box;
    return {std::max(a.min_x, c.min_x), std::max(a.min_y, c.min_y), std::max(a.min_z, c.min_z),
            std::min(a.max_x, c.max_x), std::min(a.max_y, c.max_y), std::min(a.max_z, c.max_z)};
}

bool misses(const VoxelBox& a, const VoxelBox& b) {
    // Both ends of a box belong to it: ranges 0-4 and 4-8 share layer 4, while 0-4 and 5-8 miss
    // each other.
    return a.max_x < b.min_x || a.min_x > b.max_x || a.max_y < b.min_y || a.min_y > b.max_y ||
           a.max_z < b.min_z || a.min_z > b.max_z;
}

bool within(const VoxelBox& a, const VoxelBox& b) {
    return a.min_x >= b.min_x && a.max_x <= b.max_x && a.min_y >= b.min_y && a.max_y <= b.max_y &&
           a.min_z >= b.min_z && a.max_z <= b.max_z;
}

// A capped volume answers 0 for a box missing the cap and 1 only for a box
// inside it.
int apply_cap(const TaperCap& cap, const VoxelBox& box, int uncapped) {
    if (!cap.present) {
        return uncapped;
    }
    // Both classify methods return kOutside for a box missing the cap before they get here, so
    // only kInside can still be too strong an answer.
    if (uncapped == kInside && !within(box, cap.box)) {
        return kPartial;
    }
    return uncapped;
}

bool misses_bbox(const VoxelBox& box, const OutlineBbox& b) {
    return box.max_x < b.min_x || box.min_x > b.max_x || box.max_y < b.min_y || box.min_y > b.max_y;
}

double half_diagonal(const VoxelBox& box) {
    // Measured between the centres of the corner voxels, so a single column gives 0, and x 0-3
    // with y 0-4 gives 2.5. No point of the box is farther than this from its nearest corner,
    // which is what lets classify_uncapped judge a whole box by four distances. Subtracting as
    // double avoids int32 overflow on very wide boxes.
    const double dx = static_cast<double>(box.max_x) - box.min_x;
    const double dy = static_cast<double>(box.max_y) - box.min_y;
    return 0.5 * std::sqrt(dx * dx + dy * dy);
}

std::array<std::pair<double, double>, 4> corners(const VoxelBox& box) {
    return {{{box.min_x, box.min_y},
             {box.max_x, box.min_y},
             {box.min_x, box.max_y},
             {box.max_x, box.max_y}}};
}

int32_t widen(int32_t v, int64_t by) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + by, kMin, kMax));
}

}  // namespace

bool TaperCap::holds(int32_t x, int32_t y, int32_t z) const {
    return x >= box.min_x && x <= box.max_x && y >= box.min_y && y <= box.max_y && z >= box.min_z &&
           z <= box.max_z;
}

RowSpan capped_row_span(const TaperCap& cap, int32_t y, int32_t z, int32_t x_from, int32_t x_to) {
    if (!cap.present) {
        return {RowSpan::Test, 0, 0};
    }
    const VoxelBox& c = cap.box;
    // Empty is given only when the cap alone rules out the whole row. A row that passes still gets
    // Test, because the leaning walls are not looked at here.
    if (y < c.min_y || y > c.max_y || z < c.min_z || z > c.max_z || x_to < c.min_x ||
        x_from > c.max_x) {
        return {RowSpan::Empty, 0, 0};
    }
    return {RowSpan::Test, 0, 0};
}

// ---------------------------------------------------------------------------
// TaperedVolume

TaperedVolume TaperedVolume::create(const VoxelGrid& grid, std::span<const Polygon> polygons,
                                    double top_mm, double taper_half_angle, double max_depth_mm) {
    const double vpm = grid.voxels_per_mm();
    TaperedVolume v;
    v.region = region_to_voxel_space(grid, polygons);
    v.edges = OutlineEdges::from_region(v.region);
    v.index = OutlineEdgeIndex::build(v.edges, 0.0);
    v.tan_taper = std::tan(taper_half_angle);
    v.top = top_mm * vpm - 0.5;
    v.max_depth = max_depth_mm * vpm;
    const auto& b = v.region.bounds();
    // No point of the region is farther from the outline than half the diagonal of its bounds, so
    // the walls have met at this depth at the latest. Bounds of 30 by 40 with a tangent of 0.5
    // give 25 / 0.5 = 50. With upright walls the division gives infinity and fmin picks max_depth.
    const double closing =
        std::sqrt(b.width() * b.width() + b.height() * b.height()) * 0.5 / v.tan_taper;
    v.z_low = floor_i32(v.top - std::fmin(closing, v.max_depth));
    // Farther from the outline than this, the pocket has its full depth and the exact distance no
    // longer matters. The lower limit of 0.5 keeps a usable search radius when the taper is 0,
    // since contains still looks for points on the outline.
    v.reach = std::fmax(v.max_depth * v.tan_taper, 0.5);
    v.fill_rule = lib_polygon::FillRule::NonZero;
    // Needs z_low and top, so it comes after both.
    v.cap = make_cap(top_mm, vpm, v.z_low, v.top);
    return v;
}

bool TaperedVolume::region_inside(double x, double y) const {
    // The bounds test comes first and spares most far points the winding number.
    return region.bounds().contains(x, y) &&
           lib_polygon::is_inside(region.winding_number(x, y), fill_rule);
}

VoxelBox TaperedVolume::bounds() const {
    return intersect({edges.bbox.min_x, edges.bbox.min_y, z_low, edges.bbox.max_x, edges.bbox.max_y,
                      floor_i32(top)},
                     cap);
}

bool TaperedVolume::contains(int32_t x, int32_t y, int32_t z) const {
    if (cap.present && !cap.holds(x, y, z)) {
        return false;
    }
    const double zd = z;
    if (zd > top || z < z_low) {
        return false;
    }
    const double d = OutlineEdges::distance_to_boundary(index, edges, x, y, reach);
    if (region_inside(x, y)) {
        // The floor sinks with the distance from the outline. With a tangent of 0.5 and max_depth
        // 10, reach is 5: a voxel 3 from the wall has depth 6, and one 7 from it has the full 10.
        // For a zero tangent the quotient is infinite or NaN, and fmin returns max_depth in both
        // cases.
        const double depth = d > reach ? max_depth : std::fmin(d / tan_taper, max_depth);
        return zd >= top - depth;
    }
    // Off the region only a point on the outline itself counts, and only in a layer lying exactly
    // at the top, where the depth is zero.
    return zd == top && d < 1e-9;
}

int TaperedVolume::classify(const VoxelBox& box) const {
    if (cap.present && misses(box, cap.box)) {
        return kOutside;
    }
    return apply_cap(cap, box, classify_uncapped(box));
}

int TaperedVolume::classify_uncapped(const VoxelBox& box) const {
    if (static_cast<double>(box.min_z) > top || box.max_z < z_low || misses_bbox(box, edges.bbox)) {
        return kOutside;
    }
    const auto cs = corners(box);
    int inside = 0;
    for (const auto& [x, y] : cs) {
        inside += region_inside(x, y) ? 1 : 0;
    }
    const double half = half_diagonal(box);
    // Four corners inside do not prove that the box is inside, as the outline may cut between
    // them; the distance test below settles that.
    if (inside == 4 && top >= box.max_z) {
        // Searched to the reach plus half the diagonal: a corner distance cut
        // short at the reach alone could overstate how deep the box's far
        // points lie.
        double nearest = std::numeric_limits<double>::max();
        for (const auto& [x, y] : cs) {
            nearest = std::fmin(
                nearest, OutlineEdges::distance_to_boundary(index, edges, x, y, reach + half));
        }
        // A lower bound on the distance from any point of the box to the outline. With nearest 8,
        // half 2.5 and a tangent of 0.5 it is 5.5, so the whole box has at least depth 11, or
        // max_depth if that is less.
        const double l = nearest - half;
        if (l <= 0) {
            return kPartial;
        }
        return box.min_z >= top - std::fmin(l / tan_taper, max_depth) ? kInside : kPartial;
    }
    // Reached with mixed corners, or with all four inside and the box rising above the top.
    if (inside > 0) {
        return kPartial;
    }
    // With no corner inside, the region can still poke through a side or lie wholly within the
    // box, and then its outline crosses the box.
    if (any_segment_crosses_box(edges.segments, box.min_x, box.min_y, box.max_x, box.max_y) ||
        any_arc_crosses_box(edges.arcs, box.min_x, box.min_y, box.max_x, box.max_y)) {
        return kPartial;
    }
    // Mirrors the on-outline case of contains, so that a box holding such a voxel is not called
    // kOutside.
    if (top <= box.max_z) {
        for (const auto& [x, y] : cs) {
            if (OutlineEdges::distance_to_boundary(index, edges, x, y, reach) < 1e-9) {
                return kPartial;
            }
        }
    }
    return kOutside;
}

RowSpan TaperedVolume::row_span(int32_t y, int32_t z, int32_t x_from, int32_t x_to) const {
    return capped_row_span(cap, y, z, x_from, x_to);
}

// ---------------------------------------------------------------------------
// TaperedBallVolume

std::expected<TaperedBallVolume, VoxelError> TaperedBallVolume::create(
    const VoxelGrid& grid, std::span<const Polygon> polygons, double z_a_mm, double z_b_mm,
    double radius_mm, double taper_half_angle) {
    const double vpm = grid.voxels_per_mm();
    TaperedBallVolume v;
    v.region = region_to_voxel_space(grid, polygons);
    v.radius = radius_mm * vpm;
    // Written as a negation so that NaN is rejected too; the angle test below does the same.
    if (!(v.radius > 0)) {
        return std::unexpected(VoxelError::radius(v.radius));
    }
    if (!(taper_half_angle >= 0 && taper_half_angle < std::numbers::pi / 2)) {
        return std::unexpected(VoxelError::taper_half_angle(taper_half_angle));
    }
    const double top_mm = std::fmax(z_a_mm, z_b_mm);
    v.z_top = top_mm * vpm - 0.5;
    v.z_bottom = std::fmin(z_a_mm, z_b_mm) * vpm - 0.5;
    v.tan_taper = std::tan(taper_half_angle);
    // The height and half width at which the ball passes into the cone without a kink. For radius
    // 5 and an angle with sine 0.6 and cosine 0.8 they are 2 and 4, and the circle formula in
    // profile gives the same 4 at height 2.
    v.ball_height = v.radius * (1 - std::sin(taper_half_angle));
    v.ball_width = v.radius * std::cos(taper_half_angle);
    // profile reads radius, tan_taper, ball_height and ball_width, so all four must be set by now.
    // It never shrinks with height, so its value at the top is the widest.
    v.reach = v.profile(v.z_top - v.z_bottom);
    v.edges = OutlineEdges::from_region(v.region);
    const int64_t grow = lib_base::to_i64(std::ceil(v.reach));
    // The volume extends past the region by up to reach, so the box used for bounds and quick
    // rejection has to grow with it.
    v.edges.bbox = {widen(v.edges.bbox.min_x, -grow), widen(v.edges.bbox.min_y, -grow),
                    widen(v.edges.bbox.max_x, grow), widen(v.edges.bbox.max_y, grow)};
    v.index = OutlineEdgeIndex::build(v.edges, 0.0);
    v.fill_rule = lib_polygon::FillRule::NonZero;
    v.cap = make_cap(top_mm, vpm, ceil_i32(v.z_bottom), v.z_top);
    return v;
}

double TaperedBallVolume::profile(double h) const {
    // At the tip or below it, and for NaN, the half width is 0.
    if (!(h > 0)) {
        return 0.0;
    }
    if (h <= ball_height) {
        return std::sqrt(2 * radius * h - h * h);
    }
    // Continuing the example of radius 5 with a tangent of 0.75, height 6 gives 4 + 4 * 0.75 = 7.
    return ball_width + (h - ball_height) * tan_taper;
}

bool TaperedBallVolume::region_inside(double x, double y) const {
    return region.bounds().contains(x, y) &&
           lib_polygon::is_inside(region.winding_number(x, y), fill_rule);
}

VoxelBox TaperedBallVolume::bounds() const {
    return intersect({edges.bbox.min_x, edges.bbox.min_y, ceil_i32(z_bottom), edges.bbox.max_x,
                      edges.bbox.max_y, floor_i32(z_top)},
                     cap);
}

bool TaperedBallVolume::contains(int32_t x, int32_t y, int32_t z) const {
    if (cap.present && !cap.holds(x, y, z)) {
        return false;
    }
    if (z < z_bottom || z > z_top) {
        return false;
    }
    const double d =
        region_inside(x, y) ? 0.0 : OutlineEdges::distance_to_boundary(index, edges, x, y, reach);
    if (d > reach) {
        return false;
    }
    return d <= profile(z - z_bottom);
}

int TaperedBallVolume::classify(const VoxelBox& box) const {
    if (cap.present && misses(box, cap.box)) {
        return kOutside;
    }
    return apply_cap(cap, box, classify_uncapped(box));
}

int TaperedBallVolume::classify_uncapped(const VoxelBox& box) const {
    if (box.min_z > z_top || box.max_z < z_bottom || misses_bbox(box, edges.bbox)) {
        return kOutside;
    }
    const double half = half_diagonal(box);
    double nearest = std::numeric_limits<double>::max();
    double farthest = 0.0;
    for (const auto& [x, y] : corners(box)) {
        // Searching to half + reach keeps the kOutside test sound: a corner with nothing in range
        // is still more than reach away once half is taken off.
        const double d = region_inside(x, y)
                             ? 0.0
                             : OutlineEdges::distance_to_boundary(index, edges, x, y, half + reach);
        nearest = std::fmin(nearest, d);
        farthest = std::fmax(farthest, d);
    }
    // Compares the widest layer of the box, its highest one up to z_top, with the least distance a
    // point of the box can have.
    if (profile(std::fmin(box.max_z, z_top) - z_bottom) < std::fmax(nearest - half, 0.0)) {
        return kOutside;
    }
    // The reverse case: the narrowest layer, the lowest, must cover the greatest possible
    // distance. With farthest 1 and half 2.5, a half width of 4 there is enough for kInside.
    if (box.min_z >= z_bottom && box.max_z <= z_top &&
        half + farthest <= profile(box.min_z - z_bottom)) {
        return kInside;
    }
    return kPartial;
}

RowSpan TaperedBallVolume::row_span(int32_t y, int32_t z, int32_t x_from, int32_t x_to) const {
    return capped_row_span(cap, y, z, x_from, x_to);
}

}  // namespace lib_voxel
