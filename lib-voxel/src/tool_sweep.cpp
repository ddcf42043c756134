/*
 * Turns a tool move, a straight segment or a circular arc with a radius and height profile, into a
 * sweep in voxel units. ToolSweep::line and ToolSweep::arc scale the path so that voxel centres
 * fall on whole numbers, then scale the profile, and derive the covering box and the flat and ball
 * flags from both. move_arc builds an arc from centre, start and end points. sweep_row_extent
 * works on a finished LineSweep and gives the x range that a disc moved along it covers in one
 * row.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "lib_base/numeric.hpp"
#include "lib_base/saturate.hpp"
#include "lib_voxel/tool_sweep.hpp"

namespace lib_voxel {

using lib_polygon::Vec2;

namespace {

using lib_base::kTwoPi;

// fmod keeps the sign of its argument, so a negative remainder is moved up one turn: -π/2 becomes
// 3π/2.
double wrap(double a) {
    double r = std::fmod(a, kTwoPi);
    if (r < 0) {
        r += kTwoPi;
    }
    return r;
}

// Heights along the path: voxel-space heights, or for a profile of no height
// the layers that hold them.
double height_in_voxels(double z, double vpm, const SweepProfile& p) {
    // With both profile heights 0, a level path needs a whole number here: 2.5 would give
    // covering_box a lowest layer of 3 above a highest of 2. The 1e-6 keeps a product such as
    // 2.9999999 in layer 3.
    if (p.h0 == p.h1) {
        return static_cast<double>(lib_base::to_i32(std::floor(z * vpm + 1e-6)));
    }
    return z * vpm - 0.5;
}

// The covering box of a path whose XY extent is [x0, x1] × [y0, y1].
VoxelBox covering_box(double x0, double y0, double x1, double y1, double z0, double z1,
                      const SweepProfileFields& f) {
    // X and Y round outward by whole voxels, while Z rounds inward to the layers whose centres lie
    // between the ends. Heights of 2.5 with bottom 0 and top 3 give layers 3 to 5.
    const double v = std::ceil(std::fmax(f.lower_radius, f.upper_radius));
    return {lib_base::to_i32(std::floor(x0) - v),
            lib_base::to_i32(std::floor(y0) - v),
            lib_base::to_i32(std::ceil(std::fmin(z0, z1) + f.bottom)),
            lib_base::to_i32(std::ceil(x1) + v),
            lib_base::to_i32(std::ceil(y1) + v),
            lib_base::to_i32(std::floor(std::fmax(z0, z1) + f.top))};
}

void include(std::optional<std::pair<double, double>>& acc, double lo, double hi) {
    // Written as a negation so that a NaN bound is dropped along with an empty range.
    if (!(lo <= hi)) {
        return;
    }
    if (!acc) {
        acc = std::pair{lo, hi};
        return;
    }
    acc->first = std::fmin(acc->first, lo);
    acc->second = std::fmax(acc->second, hi);
}

}  // namespace

SweepProfileFields SweepProfileFields::from(const SweepProfile& p, double a) {
    SweepProfileFields f;
    const double b0 = p.h0 * a;
    const double b1 = p.h1 * a;
    f.bottom = std::fmin(b0, b1);
    f.top = std::fmax(b0, b1);
    // Each radius follows its own height: with h0 = 5 and h1 = 0, r1 is the lower radius.
    f.lower_radius = (b1 >= b0 ? p.r0 : p.r1) * a;
    f.upper_radius = (b1 >= b0 ? p.r1 : p.r0) * a;
    f.corner_radius = p.corner_radius * a;
    f.height = f.top - f.bottom;
    f.inverse_height = f.height > 0 ? 1.0 / f.height : 0.0;
    f.lower_radius2 = f.lower_radius * f.lower_radius;
    const double largest = std::fmax(f.lower_radius, f.upper_radius);
    f.max_radius2 = largest * largest;
    const double flat_bottom =
        f.corner_radius > 0 ? std::fmax(f.lower_radius - f.corner_radius, 0.0) : f.lower_radius;
    // Lower radius 5, corner 2 and upper radius 4 leave a flat bottom of 3, so inner_radius2 is 9.
    const double inner = std::fmin(flat_bottom, f.upper_radius);
    f.inner_radius2 = inner * inner;
    return f;
}

bool SweepProfileFields::flat() const {
    return lower_radius2 == upper_radius * upper_radius && corner_radius == 0;
}

bool SweepProfileFields::ball() const {
    return lower_radius2 == upper_radius * upper_radius && corner_radius > 0 &&
           std::fabs(corner_radius - lower_radius) < 1e-10;
}

ToolSweep ToolSweep::line(double vpm, double start_x, double start_y, double end_x, double end_y,
                          double z_start, double z_end, const SweepProfile& profile) {
    LineSweep s;
    s.start_x = start_x * vpm - 0.5;
    s.start_y = start_y * vpm - 0.5;
    s.end_x = end_x * vpm - 0.5;
    s.end_y = end_y * vpm - 0.5;
    s.z_start = height_in_voxels(z_start, vpm, profile);
    s.z_end = height_in_voxels(z_end, vpm, profile);
    s.dx = s.end_x - s.start_x;
    s.dy = s.end_y - s.start_y;
    s.length2 = s.dx * s.dx + s.dy * s.dy;
    // The profile must be filled before the box and the flags, which read it.
    s.profile = SweepProfileFields::from(profile, vpm);
    s.box = covering_box(std::fmin(s.start_x, s.end_x), std::fmin(s.start_y, s.end_y),
                         std::fmax(s.start_x, s.end_x), std::fmax(s.start_y, s.end_y), s.z_start,
                         s.z_end, s.profile);
    s.flat = s.profile.flat();
    s.ball = s.profile.ball();
    return ToolSweep(s);
}

ToolSweep ToolSweep::arc(double vpm, const lib_polygon::CircularArc& arc, double z_start,
                         double z_end, const SweepProfile& profile) {
    ArcSweep s;
    s.z_start = height_in_voxels(z_start, vpm, profile);
    s.z_end = height_in_voxels(z_end, vpm, profile);
    s.center_x = arc.center.x * vpm - 0.5;
    s.center_y = arc.center.y * vpm - 0.5;
    s.radius = arc.radius * vpm;
    s.start_angle = arc.start_angle;
    s.sweep = arc.sweep;
    const double a0 = arc.start_angle;
    const double sw = arc.sweep;
    // Measures how far along the sweep theta lies, in the direction of travel. From 0 with a sweep
    // of -π/2, the angle -π/2 gives 1 and passes, while π/2 gives 3 and does not. A zero sweep
    // divides to infinity or NaN and passes nothing.
    const auto passes = [&](double theta) {
        const double t = sw >= 0 ? wrap(theta - a0) / sw : wrap(a0 - theta) / -sw;
        return t >= 0 && t <= 1;
    };
    const double cx = s.center_x;
    const double cy = s.center_y;
    const double r = s.radius;
    // The order +x, +y, -x, -y is relied on by the indices used for rect_max and rect_min.
    s.axes = {SweepAxis{passes(0.0), {cx + r, cy}},
              SweepAxis{passes(std::numbers::pi / 2), {cx, cy + r}},
              SweepAxis{passes(std::numbers::pi), {cx - r, cy}},
              SweepAxis{passes(-std::numbers::pi / 2), {cx, cy - r}}};
    s.start = {cx + r * std::cos(a0), cy + r * std::sin(a0)};
    s.end = {cx + r * std::cos(a0 + sw), cy + r * std::sin(a0 + sw)};
    if (r > 1e-20) {
        s.start_dir = {(s.start.x - cx) / r, (s.start.y - cy) / r};
        s.end_dir = {(s.end.x - cx) / r, (s.end.y - cy) / r};
    }
    // An arc reaches the circle's extreme only where it crosses that axis; elsewhere an end point
    // is the limit.
    s.rect_max.x = s.axes[0].passes ? cx + r : std::fmax(s.start.x, s.end.x);
    s.rect_max.y = s.axes[1].passes ? cy + r : std::fmax(s.start.y, s.end.y);
    s.rect_min.x = s.axes[2].passes ? cx - r : std::fmin(s.start.x, s.end.x);
    s.rect_min.y = s.axes[3].passes ? cy - r : std::fmin(s.start.y, s.end.y);
    s.large = std::fabs(sw) > std::numbers::pi;
    s.full = std::fabs(sw) >= kTwoPi - 1e-10;
    s.profile = SweepProfileFields::from(profile, vpm);
    s.box = covering_box(s.rect_min.x, s.rect_min.y, s.rect_max.x, s.rect_max.y, s.z_start, s.z_end,
                         s.profile);
    s.flat = s.profile.flat();
    s.ball = s.profile.ball();
    return ToolSweep(s);
}

lib_polygon::CircularArc move_arc(double cx, double cy, double sx, double sy, double ex, double ey,
                                  bool clockwise) {
    lib_polygon::CircularArc arc;
    arc.center = {cx, cy};
    // Only the start point sets the radius; the end point contributes just its angle.
    arc.radius = std::hypot(sx - cx, sy - cy);
    arc.start_angle = std::atan2(sy - cy, sx - cx);
    double sweep = std::atan2(ey - cy, ex - cx) - arc.start_angle;
    if (clockwise) {
        // Coinciding start and end angles become a full turn, not an empty arc. Counterclockwise
        // from 170° to -170°, the difference of -340° becomes 20°.
        if (sweep >= 0.0) {
            sweep -= kTwoPi;
        }
    } else if (sweep <= 0.0) {
        sweep += kTwoPi;
    }
    arc.sweep = sweep;
    return arc;
}

const VoxelBox& ToolSweep::box() const {
    return is_line() ? as_line().box : as_arc().box;
}

const SweepProfileFields& ToolSweep::profile() const {
    return is_line() ? as_line().profile : as_arc().profile;
}

// The covered area is a disc at each end joined by a rectangle. It is convex, so the hull that
// include builds over the pieces adds nothing outside it.
std::optional<std::pair<double, double>> sweep_row_extent(const LineSweep& s, double y, double r2) {
    const double x0 = s.start_x;
    const double y0 = s.start_y;
    const double x1 = s.end_x;
    const double y1 = s.end_y;
    const double e = y - y0;
    std::optional<std::pair<double, double>> out;
    if (s.length2 < 1e-20) {
        if (r2 < e * e) {
            return std::nullopt;
        }
        const double h = std::sqrt(r2 - e * e);
        return std::pair{x0 - h, x0 + h};
    }
    if (r2 >= e * e) {
        const double h = std::sqrt(r2 - e * e);
        include(out, x0 - h, x0 + h);
    }
    const double e1 = y - y1;
    if (r2 >= e1 * e1) {
        const double h = std::sqrt(r2 - e1 * e1);
        include(out, x1 - h, x1 + h);
    }
    // A level segment is handled apart because the slanted case divides by dy.
    if (std::fabs(s.dy) < 1e-20) {
        if (r2 >= e * e) {
            include(out, std::fmin(x0, x1), std::fmax(x0, x1));
        }
        return out;
    }
    const double x_line = x0 + s.dx * e / s.dy;
    // Half the row's width between the two long sides: dx = 3, dy = 4 and r2 = 4 give 10 / 4 =
    // 2.5.
    const double half = std::sqrt(r2 * s.length2) / std::fabs(s.dy);
    double lo = x_line - half;
    double hi = x_line + half;
    if (std::fabs(s.dx) < 1e-20) {
        // On a vertical segment the position along it depends on y alone, so the row is either
        // between the ends or not.
        const double t = e * s.dy / s.length2;
        if (!(t >= 0 && t <= 1)) {
            return out;
        }
    } else {
        // The x values where the row meets the perpendiculars through the start and end; they swap
        // order with the sign of dx. If the clipped range is empty, include ignores it.
        const double p0 = x0 - e * s.dy / s.dx;
        const double p1 = x0 + (s.length2 - e * s.dy) / s.dx;
        lo = std::fmax(lo, std::fmin(p0, p1));
        hi = std::fmin(hi, std::fmax(p0, p1));
    }
    include(out, lo, hi);
    return out;
}

}  // namespace lib_voxel
