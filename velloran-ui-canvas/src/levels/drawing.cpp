/*
 * Turns segments, areas, keep-outs and toolpath moves into flat x, y point lists and line records,
 * with arcs replaced by chords. A zoom becomes a level, the level becomes a tolerance, and the
 * tolerance sets the chord count in flatten_arc, which the path, waste, keep-out and move builders
 * all end up in. Path outlines are then cut from path levels that are already built, while
 * path_polyline stands apart with a fixed angular step. The functions share only constants, so a
 * result depends on the arguments alone.
 */
#include "velloran_ui_canvas/levels/drawing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "lib_base/numeric.hpp"
#include "lib_base/saturate.hpp"

namespace velloran_ui_canvas::levels {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = lib_base::kTwoPi;
// Ends closer than this are one point: the arc is a full turn.
constexpr double kFullTurnChord = 1e-9;

XY xy(const velloran_client::records::Vec3& v) {
    return {v.x, v.y};
}

// An inside-out box, so the first point widened into it sets all four sides. It stays inside-out
// when no point is added, and padding does not change that.
Bounds empty_bounds() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    return {inf, inf, -inf, -inf};
}

// fmin/fmax keep the number when one side is NaN.
void widen(Bounds& b, double x, double y) {
    b[0] = std::fmin(b[0], x);
    b[1] = std::fmin(b[1], y);
    b[2] = std::fmax(b[2], x);
    b[3] = std::fmax(b[3], y);
}

void widen(Bounds& b, const PointList& points) {
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        widen(b, points[i], points[i + 1]);
    }
}

Bounds padded(Bounds b, double margin) {
    b[0] -= margin;
    b[1] -= margin;
    b[2] += margin;
    b[3] += margin;
    return b;
}

// The signed sweep from a0 to the end's angle in the arc's sense, a full turn
// when the ends coincide (`full_turn_test`).
double arc_sweep(XY start, XY end, XY center, double a0, bool counter_clockwise,
                 bool full_turn_test) {
    // Must come before the angles are compared: for coinciding ends, rounding could leave a tiny
    // sweep of the right sign, and the circle would shrink to a dot.
    if (full_turn_test && std::hypot(end.x - start.x, end.y - start.y) < kFullTurnChord) {
        return counter_clockwise ? kTwoPi : -kTwoPi;
    }
    // Both angles come from atan2, so the difference can have the wrong sign for the arc's sense,
    // and one turn corrects it. From 170° to -170° the difference is -340°: counter-clockwise it
    // becomes 20°, clockwise it stays -340°.
    double sweep = std::atan2(end.y - center.y, end.x - center.x) - a0;
    if (counter_clockwise && sweep <= 0.0) {
        sweep += kTwoPi;
    } else if (!counter_clockwise && sweep >= 0.0) {
        sweep -= kTwoPi;
    }
    return sweep;
}

void push(PointList& points, XY p) {
    points.push_back(p.x);
    points.push_back(p.y);
}

PointList closed_rectangle(double x0, double y0, double x1, double y1) {
    return {x0, y0, x1, y0, x1, y1, x0, y1, x0, y0};
}

// The first path wins when ids repeat. The pointer leads into the caller's vector and holds only
// while that is unchanged.
const DrawnPath* find_path(const std::vector<DrawnPath>& paths, const std::string& path_id) {
    for (const DrawnPath& path : paths) {
        if (path.path_id == path_id) {
            return &path;
        }
    }
    return nullptr;
}

// An unknown path, one without segments and one with an empty segment list all give nothing, so
// callers need a single check.
std::optional<PointList> path_ring(const DrawnPath* path, double tolerance) {
    if (path == nullptr || !path->segments) {
        return std::nullopt;
    }
    return flatten_segments(*path->segments, tolerance);
}

Bounds rings_bounds(const std::vector<PointList>& rings, double margin) {
    Bounds b = empty_bounds();
    for (const PointList& ring : rings) {
        widen(b, ring);
    }
    return padded(b, margin);
}

}  // namespace

// Zero, negative and NaN all fail the comparison and get the finest tolerance. A zero passed on
// would make the arc step zero and the chord count a division by it.
double usable_tolerance(double tolerance) {
    return tolerance > 0.0 ? tolerance : kFinestTolerance;
}

// Zoom 3 has log2 of about 1.58 and gives level 1. Zoom 0 gives minus infinity and a negative zoom
// NaN; the range test is written negated so that NaN lands on level 0 too, before the cast, which
// is undefined for such values.
int32_t level_for_zoom(double zoom) {
    const double level = std::floor(std::log2(zoom));
    if (!(level >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
          level <= static_cast<double>(std::numeric_limits<int32_t>::max()))) {
        return 0;
    }
    return static_cast<int32_t>(level);
}

// Level 0 gives 0.1, level 1 gives 0.05, level -1 gives 0.2. Level 1 serves zooms from 2 up to 4,
// where 0.05 is 0.1 to 0.2 pixels on screen, and the same holds at other levels. Extremely fine
// levels underflow to zero, which usable_tolerance replaces.
double level_tolerance(int32_t level) {
    // Widened to 64 bits because adding 1 to the largest level would overflow 32.
    const int64_t exponent =
        level == std::numeric_limits<int32_t>::max() ? int64_t{level} : int64_t{level} + 1;
    return std::ldexp(0.2, static_cast<int>(-exponent));
}

// Guards the dereferences of center and clockwise elsewhere. An arc that lacks either is drawn as
// a straight line to its end.
bool is_arc(const PathSegmentDto& segment) {
    return segment.type == "arc" && segment.center.has_value() && segment.clockwise.has_value();
}

// Needs no sampling: an arc can reach beyond its two ends only at the four axis directions, so it
// is enough to add those the sweep passes. A counter-clockwise quarter from (1, 0) to (0, 1) about
// the origin passes 0° and 90° and gives the box 0 to 1 both ways.
Bounds segment_bounds(const PathSegmentDto& segment) {
    Bounds b = empty_bounds();
    widen(b, segment.start.x, segment.start.y);
    widen(b, segment.end.x, segment.end.y);
    if (!is_arc(segment)) {
        return b;
    }
    const XY start = xy(segment.start);
    const XY end = xy(segment.end);
    const XY center = xy(*segment.center);
    const bool ccw = !*segment.clockwise;
    const double r = std::hypot(start.x - center.x, start.y - center.y);
    const double a0 = std::atan2(start.y - center.y, start.x - center.x);
    double sweep;
    if (std::hypot(end.x - start.x, end.y - start.y) < kFullTurnChord) {
        sweep = ccw ? kTwoPi + 1e-12 : -(kTwoPi + 1e-12);
    } else {
        sweep = arc_sweep(start, end, center, a0, ccw, false);
        // A little past the end, so that an end lying on an axis direction
        // counts that direction in spite of rounding.
        sweep += sweep < 0.0 ? -1e-12 : 1e-12;
    }
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        const double theta = quadrant * (kPi / 2.0);
        double d = theta - a0;
        bool taken;
        // Brings d to the angle travelled from the start to this direction in the arc's own sense,
        // so it compares directly with the sweep. Clockwise from 90° to 0°, the direction 180°
        // starts as d = 90°, becomes -270° and lies beyond the sweep of -90°.
        if (sweep > 0.0) {
            while (d < 0.0) {
                d += kTwoPi;
            }
            taken = d <= sweep;
        } else {
            while (d > 0.0) {
                d -= kTwoPi;
            }
            taken = d >= sweep;
        }
        if (taken) {
            widen(b, center.x + r * std::cos(theta), center.y + r * std::sin(theta));
        }
    }
    return b;
}

// Appends the points after the start; the caller must already have pushed the start itself. The
// radius is taken from the start alone.
void flatten_arc(PointList& points, XY start, XY end, XY center, bool counter_clockwise,
                 double tolerance) {
    tolerance = usable_tolerance(tolerance);
    const double r = std::hypot(start.x - center.x, start.y - center.y);
    const double a0 = std::atan2(start.y - center.y, start.x - center.x);
    const double sweep = arc_sweep(start, end, center, a0, counter_clockwise, true);
    const double turn = std::fabs(sweep);
    // At least one chord per quarter turn, so a coarse tolerance cannot flatten a circle to
    // nothing.
    uint64_t n = std::max<uint64_t>(1, lib_base::to_u64(std::ceil(turn / (kPi / 2.0))));
    // Also keeps the division below away from a zero radius. With radius 10 and tolerance 0.1 the
    // step is about 0.283 rad, so a full turn takes 23 chords.
    if (tolerance < r) {
        // The step whose chord's sagitta equals the tolerance,
        // 2·acos(1 − t/r), written as 4·asin(√(t/2r)) so that a tolerance
        // far below the radius does not vanish in 1 − t/r.
        const double step = 4.0 * std::asin(std::sqrt(tolerance / (2.0 * r)));
        n = std::max(n, lib_base::to_u64(std::ceil(turn / step)));
    }
    // Bounds the memory one arc can take; once the cap applies, chords may stray from the arc by
    // more than the tolerance.
    n = std::min(n, kMaxArcSteps);
    // Grown geometrically: an exact reserve per arc would reallocate the
    // whole path for every arc of it.
    if (points.capacity() < points.size() + 2 * n) {
        points.reserve(std::max(points.capacity() * 2, points.size() + 2 * n));
    }
    for (uint64_t k = 1; k < n; ++k) {
        const double a = a0 + sweep * static_cast<double>(k) / static_cast<double>(n);
        push(points, {center.x + r * std::cos(a), center.y + r * std::sin(a)});
    }
    // The given end is pushed, not a computed one, so the next segment joins without a rounding
    // gap.
    push(points, end);
}

// Only the first segment's start is pushed; later ones are assumed to begin where the previous
// ended, and a gap is bridged by a straight line.
std::optional<PointList> flatten_segments(const std::vector<PathSegmentDto>& segments,
                                          double tolerance) {
    if (segments.empty()) {
        return std::nullopt;
    }
    PointList points;
    points.reserve(2 * segments.size() + 2);
    push(points, xy(segments.front().start));
    for (const PathSegmentDto& segment : segments) {
        if (is_arc(segment)) {
            flatten_arc(points, xy(segment.start), xy(segment.end), xy(*segment.center),
                        !*segment.clockwise, tolerance);
        } else {
            push(points, xy(segment.end));
        }
    }
    return points;
}

PointList path_polyline(const std::vector<PathSegmentDto>& segments) {
    PointList points;
    if (segments.empty()) {
        return points;
    }
    push(points, xy(segments.front().start));
    for (const PathSegmentDto& segment : segments) {
        if (is_arc(segment)) {
            const XY start = xy(segment.start);
            const XY end = xy(segment.end);
            const XY center = xy(*segment.center);
            const double rs = std::hypot(start.x - center.x, start.y - center.y);
            const double re = std::hypot(end.x - center.x, end.y - center.y);
            const double a0 = std::atan2(start.y - center.y, start.x - center.x);
            const double sweep = arc_sweep(start, end, center, a0, !*segment.clockwise, false);
            // Steps of at most 3° whatever the radius: a 10° arc gets 4 chords.
            const uint64_t h =
                std::max<uint64_t>(1, lib_base::to_u64(std::ceil(std::fabs(sweep) / (kPi / 60.0))));
            for (uint64_t k = 1; k < h; ++k) {
                const double f = static_cast<double>(k) / static_cast<double>(h);
                const double a = a0 + sweep * f;
                // The radius runs evenly from the start's to the end's, so an end slightly off the
                // circle is reached without a jump: from 10 to 10.2 it is 10.1 halfway.
                const double r = rs + (re - rs) * f;
                push(points, {center.x + r * std::cos(a), center.y + r * std::sin(a)});
            }
        }
        push(points, xy(segment.end));
    }
    return points;
}

std::vector<PathLevel> build_path_levels(const std::vector<DrawnPath>& paths, double tolerance) {
    tolerance = usable_tolerance(tolerance);
    std::vector<PathLevel> levels;
    levels.reserve(paths.size());
    for (const DrawnPath& path : paths) {
        std::optional<PointList> points = path_ring(&path, tolerance);
        // Skipped paths leave no placeholder, so results do not line up with `paths` by index;
        // match them by key or path id.
        if (!points) {
            continue;
        }
        Bounds b = empty_bounds();
        widen(b, *points);
        // Chords cut inside the arc by up to the tolerance, and the padding makes up for that in
        // the box.
        levels.push_back({path.key, path.path_id, std::move(*points), padded(b, tolerance)});
    }
    return levels;
}

std::vector<AreaLevel> build_waste_levels(const std::vector<DrawnPath>& paths,
                                          const std::vector<WasteAreaDto>& areas,
                                          const std::array<double, 4>& stock, double tolerance) {
    tolerance = usable_tolerance(tolerance);
    std::vector<AreaLevel> levels;
    for (size_t index = 0; index < areas.size(); ++index) {
        const WasteAreaDto& area = areas[index];
        std::vector<PointList> rings;
        for (const std::string& path_id : area.path_ids) {
            if (std::optional<PointList> ring = path_ring(find_path(paths, path_id), tolerance)) {
                rings.push_back(std::move(*ring));
            }
        }
        // Tested before the stock ring is added; otherwise an outside area with no drawable path
        // would shade the whole stock.
        if (rings.empty()) {
            continue;
        }
        // Filled even-odd, the stock ring after the paths shades the stock
        // around them rather than inside them.
        if (area.side == "OUTSIDE") {
            rings.push_back(closed_rectangle(stock[0], stock[1], stock[2], stock[3]));
        }
        Bounds b = rings_bounds(rings, tolerance);
        // The number is the area's place in `areas`, so a skipped area leaves a gap in the keys.
        // The bounds are taken first because the rings are moved away here.
        levels.push_back({"waste-" + std::to_string(index), std::move(rings), b});
    }
    return levels;
}

std::vector<AreaLevel> build_keep_out_levels(const std::vector<DrawnPath>& paths,
                                             const std::vector<KeepOutDto>& keep_outs,
                                             double tolerance) {
    tolerance = usable_tolerance(tolerance);
    std::vector<AreaLevel> levels;
    for (const KeepOutDto& keep_out : keep_outs) {
        PointList ring;
        if (keep_out.shape == "RECTANGLE") {
            ring = closed_rectangle(keep_out.x0, keep_out.y0, keep_out.x1, keep_out.y1);
        } else if (keep_out.shape == "CIRCLE") {
            const XY center{keep_out.x0, keep_out.y0};
            const XY right{keep_out.x0 + keep_out.radius, keep_out.y0};
            const XY left{keep_out.x0 - keep_out.radius, keep_out.y0};
            // Two half turns, since each has distinct ends and a definite sweep. Each gets at
            // least two chords, so the coarsest circle is a closed diamond.
            push(ring, right);
            flatten_arc(ring, right, left, center, true, tolerance);
            flatten_arc(ring, left, right, center, true, tolerance);
        } else {
            // Any other shape is taken as a reference to a path and is left out when that path
            // cannot be drawn.
            if (!keep_out.path_id) {
                continue;
            }
            std::optional<PointList> path =
                path_ring(find_path(paths, *keep_out.path_id), tolerance);
            if (!path) {
                continue;
            }
            ring = std::move(*path);
        }
        std::vector<PointList> rings;
        rings.push_back(std::move(ring));
        Bounds b = rings_bounds(rings, tolerance);
        levels.push_back({"keep-out-" + keep_out.id, std::move(rings), b});
    }
    return levels;
}

std::vector<MoveLine> move_segment_lines(const std::vector<MoveSegment>& moves, double tolerance) {
    std::vector<MoveLine> lines;
    lines.reserve(moves.size());
    PointList arc;
    for (const MoveSegment& move : moves) {
        // Sampling stays in double precision; coordinates are narrowed to float only here.
        const auto line = [&](double x0, double y0, double x1, double y1) {
            lines.push_back({static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                             static_cast<float>(y1), move.colour, move.cutting});
        };
        if (move.direction == MoveDirection::Straight) {
            line(move.start.x, move.start.y, move.end.x, move.end.y);
            continue;
        }
        // The buffer is shared by all moves, so clearing it keeps its capacity and spares an
        // allocation per arc.
        arc.clear();
        push(arc, move.start);
        flatten_arc(arc, move.start, move.end, move.center,
                    move.direction == MoveDirection::CounterClockwise, tolerance);
        // Steps by one point and reads two, so neighbouring lines share an end: three points give
        // two lines.
        for (size_t i = 0; i + 3 < arc.size(); i += 2) {
            line(arc[i], arc[i + 1], arc[i + 2], arc[i + 3]);
        }
    }
    return lines;
}

// No closing line is added: an outline is closed only if its points end where they began. Separate
// paths are never joined.
std::vector<OutlineLine> path_outline_lines(const std::vector<PathLevel>& paths) {
    std::vector<OutlineLine> lines;
    for (const PathLevel& path : paths) {
        const PointList& p = path.points;
        for (size_t i = 0; i + 3 < p.size(); i += 2) {
            lines.push_back({static_cast<float>(p[i]), static_cast<float>(p[i + 1]),
                             static_cast<float>(p[i + 2]), static_cast<float>(p[i + 3]),
                             kOutlineColour});
        }
    }
    return lines;
}

}  // namespace velloran_ui_canvas::levels
