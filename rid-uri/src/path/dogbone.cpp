/*
 * Works out the circular relief for each corner of a closed contour, and also formats numbers as
 * short decimals. `dogbone_reliefs` picks the corners that qualify, describes each one as a
 * `CornerFrame`, and lets the style turn that frame into a `Relief`. A relief that needs more wall
 * than there is gives way to a notch on the longer, then the shorter wall. The result is stored as
 * a `CornerJoin`, with fillets if asked for, under the index of the segment that ends at the
 * corner. Corners are judged one at a time; reliefs that collide on a shared wall are settled in
 * `dogbone_joins`.
 */
#include "rid_uri/path/dogbone.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include "lib_base/numeric.hpp"

namespace rid_uri::path {
namespace {

using lib_base::kTwoPi;
// Half the largest finite double: above it a sum of two radii could overflow.
constexpr double kHalfMax = 8.988465674311579e307;
constexpr double kMinRadius = 1e-10;
// cos 30 degrees: corners turning by less than this keep their sharp point.
constexpr double kMaxStraightDot = 0.8660254037844387;
// Sine of the turn below which two walls count as parallel. Behind the 30-degree test, this
// catches a path that doubles straight back.
constexpr double kTurnEpsilon = 1e-9;
constexpr double kFitSlack = 1e-9;
constexpr double kSeamSine = 1e-6;
constexpr double kFilletMin = 1e-9;

Point3D at(Vec2 p, double z) {
    return {p.x, p.y, z};
}

using lib_base::wrap_angle;

double mean_radius(double r1, double r2) {
    const double mean = (r1 > kHalfMax || r2 > kHalfMax) ? r1 * 0.5 + r2 * 0.5 : (r1 + r2) * 0.5;
    return std::fmax(mean, kMinRadius);
}

using lib_polygon::unit_or_zero;

// The arc about `centre` from `start` to `end` in the given turn.
ReliefArc arc_about(const Point3D& centre, const Point3D& start, const Point3D& end,
                    bool clockwise) {
    const double r1 = std::hypot(start.x - centre.x, start.y - centre.y);
    const double r2 = std::hypot(end.x - centre.x, end.y - centre.y);
    const double start_angle = std::atan2(start.y - centre.y, start.x - centre.x);
    const double end_angle = std::atan2(end.y - centre.y, end.x - centre.x);
    double sweep = 0.0;
    if (clockwise) {
        const double turn = wrap_angle(start_angle - end_angle);
        // Equal angles are read as a full circle, so the sweep never comes out as zero and
        // `fraction_along` can divide by it.
        sweep = turn == 0.0 ? -kTwoPi : -turn;
    } else {
        const double turn = wrap_angle(end_angle - start_angle);
        sweep = turn == 0.0 ? kTwoPi : turn;
    }
    return ReliefArc{start, end, centre, mean_radius(r1, r2), start_angle, sweep};
}

// Direction of travel along the arc at a point of its circle.
Vec2 travel_direction(const ReliefArc& arc, const Point3D& point) {
    const Vec2 radial = unit_or_zero(point.xy() - arc.centre.xy());
    return arc.sweep < 0.0 ? Vec2{radial.y, -radial.x} : Vec2{-radial.y, radial.x};
}

// Where `point` lies along the arc, as a fraction of its sweep; points off
// the arc's span count as its nearer end.
double fraction_along(const ReliefArc& arc, Vec2 point) {
    const double angle = std::atan2(point.y - arc.centre.y, point.x - arc.centre.x);
    const double offset =
        arc.sweep < 0.0 ? wrap_angle(arc.start_angle - angle) : wrap_angle(angle - arc.start_angle);
    const double span = std::fabs(arc.sweep);
    if (offset <= span) {
        return offset / span;
    }
    // Compares the gap past the end with the gap before the start. On a half circle, an offset of
    // 225 degrees is 45 past the end and 135 before the start, so it gives 1.
    return offset - span < kTwoPi - offset ? 1.0 : 0.0;
}

// Shoelace sum over the chords, positive for a counter-clockwise contour. The bulge of arc
// segments is left out.
double signed_chord_area(std::span<const PathSegment> segments) {
    double sum = 0.0;
    for (const PathSegment& s : segments) {
        sum += s.start.x * s.end.y - s.end.x * s.start.y;
    }
    return 0.5 * sum;
}

// Which corners the markers select; all of them without markers.
std::vector<bool> selected_corners(std::span<const PathSegment> segments,
                                   const std::vector<Point3D>& markers) {
    std::vector<bool> selected(segments.size(), markers.empty());
    for (const Point3D& m : markers) {
        std::size_t best = 0;
        double best_d = std::numeric_limits<double>::quiet_NaN();
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const double dx = segments[i].end.x - m.x;
            const double dy = segments[i].end.y - m.y;
            const double d = dx * dx + dy * dy;
            // `i == 0` seeds the search, because nothing compares less than NaN. On a tie the
            // earlier corner stays.
            if (i == 0 || d < best_d) {
                best = i;
                best_d = d;
            }
        }
        if (!segments.empty()) {
            selected[best] = true;
        }
    }
    return selected;
}

struct Relief {
    ReliefArc arc;
    double trim_in = 0.0;
    double trim_out = 0.0;
};

// The circle has the corner on its rim and its centre one radius back, against `n`. A wall meets
// that circle again at -d * dot(u, n) from the corner. For a right angle and d = 6 the dots are
// 0.707 and -0.707, so 4.24 comes off either wall.
Relief corner_relief(const CornerFrame& f, double d) {
    const double r = d / 2.0;
    const Vec2 p = f.corner.xy();
    const double z = f.corner.z;
    const Vec2 centre = p - r * f.n;
    const double t_in = -d * lib_polygon::dot(f.u_in, f.n);
    const double t_out = -d * lib_polygon::dot(f.u_out, f.n);
    const Vec2 start = p + t_in * f.u_in;
    const Vec2 end = p + t_out * f.u_out;
    return Relief{relief_arc(at(centre, z), at(start, z), at(end, z), p), std::fabs(t_in),
                  std::fabs(t_out)};
}

Relief notch(const CornerFrame& f, Wall wall, double d) {
    const TBone t = t_bone_relief(f, wall, d);
    return Relief{t.arc, t.trim_in, t.trim_out};
}

Wall longer_wall(const CornerFrame& f) {
    return f.len_out >= f.len_in ? Wall::Outgoing : Wall::Incoming;
}

// Prefers the outgoing wall on a tie, as `longer_wall` does, so with equal walls both name the
// same one.
Wall shorter_wall(const CornerFrame& f) {
    return f.len_out <= f.len_in ? Wall::Outgoing : Wall::Incoming;
}

Relief style_relief(const CornerFrame& f, DogboneStyle style, double d) {
    switch (style) {
        case DogboneStyle::Corner:
            return corner_relief(f, d);
        case DogboneStyle::Horizontal:
            // The more nearly vertical wall.
            return notch(
                f, std::fabs(f.u_out.y) >= std::fabs(f.u_in.y) ? Wall::Outgoing : Wall::Incoming,
                d);
        case DogboneStyle::Vertical:
            // The more nearly horizontal wall.
            return notch(
                f, std::fabs(f.u_out.x) >= std::fabs(f.u_in.x) ? Wall::Outgoing : Wall::Incoming,
                d);
        case DogboneStyle::LongWall:
            return notch(f, longer_wall(f), d);
        case DogboneStyle::ShortWall:
            return notch(f, shorter_wall(f), d);
    }
    return corner_relief(f, d);
}

// Looks at this corner alone: what the relief at a wall's other end takes from it is not counted.
bool fits(const Relief& r, const CornerFrame& f) {
    return r.trim_in <= f.len_in + kFitSlack && r.trim_out <= f.len_out + kFitSlack;
}

// `add_fillets` may later enlarge `trim_in` and `trim_out` and shorten `relief`. The relief-only
// trims and `relief_full` stay as set here, because `dogbone_joins` falls back on them where a
// fillet is dropped.
CornerJoin plain_join(const Relief& r) {
    CornerJoin join;
    join.trim_in = r.trim_in;
    join.trim_out = r.trim_out;
    join.relief_trim_in = r.trim_in;
    join.relief_trim_out = r.trim_out;
    join.relief = r.arc;
    join.relief_full = r.arc;
    return join;
}

void add_fillets(CornerJoin& join, const CornerFrame& f, double fillet_radius,
                 bool counter_clockwise) {
    const ReliefArc& full = join.relief_full;
    Point3D start = full.start;
    Point3D end = full.end;
    // Both seams are solved against the untrimmed arc, so neither depends on the other. The wall
    // direction must point away from the corner, hence the minus.
    if (auto in = seam_fillet(full, full.start, -f.u_in, Seam::Incoming, fillet_radius,
                              counter_clockwise)) {
        join.trim_in += in->wall_trim;
        start = in->relief_point;
        join.fillet_in = in->arc;
    }
    if (auto out = seam_fillet(full, full.end, f.u_out, Seam::Outgoing, fillet_radius,
                               counter_clockwise)) {
        join.trim_out += out->wall_trim;
        end = out->relief_point;
        join.fillet_out = out->arc;
    }
    if (join.fillet_in || join.fillet_out) {
        // The order of the two points along the arc is kept, since `seam_fillet` confines the
        // incoming one to the first half and the outgoing one to the second.
        join.relief = arc_about(full.centre, start, end, full.sweep < 0.0);
    }
}

}  // namespace

path::PathSegment ReliefArc::to_segment() const {
    PathSegment s;
    s.kind = path::SegmentKind::Arc;
    s.start = start;
    s.end = end;
    s.center = centre;
    s.radius = radius;
    s.start_angle = start_angle;
    s.sweep = sweep;
    return s;
}

// Picks the turn that passes through `via`. With the start at 0 degrees and the end at 180, a
// `via` at 90 gives a sweep of +180 and one at 270 gives -180. The slack stops a `via` that
// coincides with the end from flipping the turn.
ReliefArc relief_arc(const Point3D& centre, const Point3D& start, const Point3D& end, Vec2 via) {
    const double start_angle = std::atan2(start.y - centre.y, start.x - centre.x);
    const double end_angle = std::atan2(end.y - centre.y, end.x - centre.x);
    const double via_angle = std::atan2(via.y - centre.y, via.x - centre.x);
    const double t_end = wrap_angle(end_angle - start_angle);
    const double t_via = wrap_angle(via_angle - start_angle);
    return arc_about(centre, start, end, !(t_via <= t_end + 1e-9));
}

// A half circle with its diameter on the chosen wall and one end at the corner. It takes d from
// that wall, nothing from the other, and bulges to the side `n` points to.
TBone t_bone_relief(const CornerFrame& f, Wall wall, double d) {
    const double r = d / 2.0;
    const Vec2 p = f.corner.xy();
    const double z = f.corner.z;
    const Vec2 w = wall == Wall::Outgoing ? f.u_out : f.u_in;
    Vec2 centre;
    Vec2 start;
    Vec2 end;
    TBone t;
    if (wall == Wall::Outgoing) {
        centre = p + r * f.u_out;
        start = p;
        end = p + d * f.u_out;
        t.trim_in = 0.0;
        t.trim_out = d;
    } else {
        centre = p - r * f.u_in;
        start = p - d * f.u_in;
        end = p;
        t.trim_in = d;
        t.trim_out = 0.0;
    }
    // The wall direction turned a quarter towards the material side.
    const Vec2 side = lib_polygon::cross(w, f.n) < 0.0 ? Vec2{w.y, -w.x} : Vec2{-w.y, w.x};
    t.arc = relief_arc(at(centre, z), at(start, z), at(end, z), centre + r * side);
    return t;
}

// Looks for a circle of `fillet_radius` that touches both the wall line and the relief circle. Its
// centre must lie on the wall line shifted sideways by that radius, and also at rr plus or minus
// that radius from the relief's centre. Of the crossings that pass the tests below, the one taking
// the least wall wins; with none, the seam stays sharp. `wall_dir` must be a unit vector.
std::optional<SeamFillet> seam_fillet(const ReliefArc& relief, const Point3D& wall_point,
                                      Vec2 wall_dir, Seam seam, double fillet_radius,
                                      bool counter_clockwise) {
    const bool incoming = seam == Seam::Incoming;
    const Vec2 travel = travel_direction(relief, wall_point);
    // The incoming wall runs towards the corner, against wall_dir.
    const double turn =
        incoming ? lib_polygon::cross(-wall_dir, travel) : lib_polygon::cross(travel, wall_dir);
    // Only seams that turn the way the path turns are blended.
    if (std::fabs(turn) < kSeamSine || (turn > 0.0) != counter_clockwise) {
        return std::nullopt;
    }
    const Vec2 w = wall_point.xy();
    const Vec2 g = relief.centre.xy();
    const double z = wall_point.z;
    const double rr = relief.radius;
    const Vec2 forward = incoming ? -wall_dir : travel;

    std::optional<SeamFillet> best;
    double best_t = 0.0;
    for (const double side : {-1.0, 1.0}) {
        const Vec2 v = side * fillet_radius * Vec2{-wall_dir.y, wall_dir.x};
        for (const double circle : {rr + fillet_radius, rr - fillet_radius}) {
            if (circle <= kFilletMin) {
                continue;
            }
            const Vec2 q = w + v - g;
            const double h = lib_polygon::dot(wall_dir, q);
            // Solves |q + t * wall_dir| = circle for t. For a half-circle relief with rr = 3 and a
            // fillet of 0.6, h is 3 and q has squared length 9.36. The circle of 3.6 then gives
            // disc = 12.6 and t = 0.55, the length taken off the wall.
            const double disc = h * h - (lib_polygon::length_squared(q) - circle * circle);
            if (disc < 0.0) {
                continue;
            }
            const double root = std::sqrt(disc);
            for (const double t : {-h - root, root - h}) {
                if (!(t > 1e-9)) {
                    continue;
                }
                const Vec2 k = w + t * wall_dir;
                const Vec2 cf = k + v;
                const Vec2 to_centre = cf - g;
                const double dist = lib_polygon::length(to_centre);
                const Vec2 m = dist < 1e-9 ? g : g + (rr / dist) * to_centre;
                const double p = fraction_along(relief, m);
                // Besides keeping the two fillets apart, these bounds reject touch points off the
                // arc, which `fraction_along` reports as exactly 0 or 1.
                const bool on_half =
                    incoming ? (p > 1e-9 && p < 0.5) : (p > 0.5 && p < 0.999999999);
                if (!on_half) {
                    continue;
                }
                const Point3D from = incoming ? at(k, z) : at(m, z);
                const Point3D to = incoming ? at(m, z) : at(k, z);
                const Vec2 c = cf;
                const bool clockwise = lib_polygon::cross(from.xy() - c, to.xy() - c) < 0.0;
                const ReliefArc arc = arc_about(at(c, z), from, to, clockwise);
                // A fillet that sets off against the direction of travel would leave a cusp in the
                // path.
                if (!(lib_polygon::dot(travel_direction(arc, from), forward) > 0.0)) {
                    continue;
                }
                if (!best || t < best_t) {
                    best = SeamFillet{arc, t, at(m, z)};
                    best_t = t;
                }
            }
        }
    }
    return best;
}

DogboneReliefs dogbone_reliefs(const path::DogboneSettings& settings,
                               std::span<const PathSegment> segments) {
    DogboneReliefs out;
    const std::size_t n = segments.size();
    // An entry that stays empty marks a corner to be left as it is.
    out.joins.resize(n);
    if (n == 0) {
        return out;
    }
    const double d = settings.diameter;
    const double fillet_radius = d * settings.fillet_ratio;
    const bool ccw = signed_chord_area(segments) > 0.0;
    const bool outside = settings.cut_side == CutSide::Outside;
    const std::vector<bool> selected = selected_corners(segments, settings.corners);

    for (std::size_t i = 0; i < n; ++i) {
        const PathSegment& in = segments[i];
        const PathSegment& next = segments[(i + 1) % n];
        if (!selected[i] || in.is_arc() || next.is_arc()) {
            continue;
        }
        CornerFrame f;
        f.corner = in.end;
        const Vec2 in_vec = in.end.xy() - in.start.xy();
        const Vec2 out_vec = next.end.xy() - next.start.xy();
        f.len_in = lib_polygon::length(in_vec);
        f.len_out = lib_polygon::length(out_vec);
        f.u_in = unit_or_zero(in_vec);
        f.u_out = unit_or_zero(out_vec);
        const double turn = lib_polygon::cross(f.u_in, f.u_out);
        const bool convex = (ccw && turn >= 0.0) || (!ccw && turn <= 0.0);
        if (convex == outside) {
            continue;
        }
        // A zero-length wall has a zero direction and so a zero turn, which drops it here too.
        // Corners that get past have a usable bisector.
        if (lib_polygon::dot(f.u_in, f.u_out) >= kMaxStraightDot ||
            std::fabs(turn) <= kTurnEpsilon) {
            continue;
        }
        const Vec2 b = unit_or_zero(f.u_in + f.u_out);
        // Perpendicular to the mean direction of travel: to its right for a counter-clockwise
        // inside cut or a clockwise outside cut, to its left otherwise.
        f.n = (ccw != outside) ? Vec2{b.y, -b.x} : Vec2{-b.y, b.x};

        Relief relief = style_relief(f, settings.style, d);
        // Example: with d = 6 a right angle in the Corner style needs 4.24 of both walls. Walls of
        // 4 and 20 fail that, but a notch on the long one needs 6 of 20 and nothing of the other.
        if (!fits(relief, f)) {
            const Relief on_long = notch(f, longer_wall(f), d);
            const Relief on_short = notch(f, shorter_wall(f), d);
            if (fits(on_long, f)) {
                relief = on_long;
            } else if (fits(on_short, f)) {
                relief = on_short;
            } else {
                out.skipped_corners.push_back(f.corner);
                continue;
            }
            out.fallback_corners.push_back(f.corner);
        }
        CornerJoin join = plain_join(relief);
        if (fillet_radius > kFilletMin) {
            add_fillets(join, f, fillet_radius, ccw);
        }
        out.joins[i] = std::move(join);
    }
    return out;
}

DogboneReliefs dogbone_reliefs(const path::DogbonePath& path,
                               std::span<const PathSegment> segments) {
    return dogbone_reliefs(path.settings(), segments);
}

std::string format_two_decimals(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    double x = value;
    const double a = std::fabs(x) * 100.0;
    // Exact halves go away from zero: 0.125 gives a = 12.5 and becomes 0.13, where `to_chars`
    // alone would round to the even 0.12. Beyond about 4.5e15 doubles hardly have halves left to
    // test.
    if (a < 4.5e15 && std::fabs(a - std::floor(a) - 0.5) < 2.220446049250313e-16) {
        x = std::copysign((std::floor(a) + 1.0) / 100.0, x);
    }
    // The largest double has 309 digits before the point, so sign, point and two decimals still
    // fit.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 2);
    std::string text(buffer, result.ptr);
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') {
            text.pop_back();
        }
        if (!text.empty() && text.back() == '.') {
            text.pop_back();
        }
    }
    // A small negative such as -0.001 prints as -0.00 and arrives here as -0.
    if (text == "-0") {
        return "0";
    }
    return text;
}

}  // namespace rid_uri::path
