/*
 * Replaces a dense polyline by fewer lines and arcs that stay within a small tolerance of its
 * points. Starting at one point, the fitter extends a run point by point and keeps the last line
 * or arc that was accepted; the next run starts where that one ended, so the segments join without
 * gaps. A straight chord is tried before an arc, and either must also agree with the direction of
 * the polyline at both ends. The work is flat: all points are written at z = 0.
 */
#include "rid_uri/operation/pocket/clearing/hsm/fit_cut_segments.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "hsm_math.hpp"

namespace rid_uri::operation::pocket::clearing::hsm {

using toolpath::plan::CutSegment;

namespace {

constexpr double kFitTolerance = 0.01;
constexpr double kMaxTangentDegrees = 4.0;
constexpr double kMaxArcRadius = 5000.0;
// In radians and just under a half turn, so a full circle needs at least three arcs.
constexpr double kMaxArcTurn = 3.0;
constexpr double kDegreesPerRadian = 57.29577951308232;

Vec2 unit_or_x(Vec2 v) {
    const double len = lib_polygon::length(v);
    // Avoids dividing by zero, which would put NaN into the angle tests.
    if (len == 0.0) {
        return {1.0, 0.0};
    }
    return {v.x / len, v.y / len};
}

// Expects unit vectors. Rounding can push their dot product slightly past 1, where acos gives NaN,
// and a NaN would slip through the "greater than" tests of the callers; the clamp prevents that.
double degrees_between(Vec2 a, Vec2 b) {
    return std::acos(std::clamp(lib_polygon::dot(a, b), -1.0, 1.0)) * kDegreesPerRadian;
}

Point3D at_z0(Vec2 p) {
    return {p.x, p.y, 0.0};
}

// Measures to the segment and not to the endless line: t is held to 0..1, so a point beyond an end
// is measured from that end. When s and e coincide, distances are taken from s. For a chord from
// (0, 0) to (10, 0), the point (5, 0.02) is 0.02 away and fails.
bool within_chord(std::span<const Vec2> run, Vec2 s, Vec2 e) {
    const Vec2 c = e - s;
    const double c2 = lib_polygon::length_squared(c);
    for (const Vec2 p : run) {
        Vec2 nearest = s;
        if (c2 > 0.0) {
            const double t = std::clamp(lib_polygon::dot(p - s, c) / c2, 0.0, 1.0);
            nearest = s + c * t;
        }
        if (lib_polygon::length(p - nearest) > kFitTolerance) {
            return false;
        }
    }
    return true;
}

// The arc S → E through the run's middle point, when every rule holds.
std::optional<CutSegment> fit_arc(std::span<const Vec2> run, Vec2 m, Vec2 u_first, Vec2 u_last) {
    const Vec2 s = run.front();
    const Vec2 e = run.back();
    // Four times the signed area of the triangle s, m, e; near 0 the points lie on a line and have
    // no common circle. For (1, 0), (0, 1), (-1, 0) it is 4 and the centre comes out as (0, 0)
    // with radius 1, though that half turn of about 3.14 is later refused by the turn limit.
    const double det = 2.0 * (s.x * (m.y - e.y) + m.x * (e.y - s.y) + e.x * (s.y - m.y));
    if (std::abs(det) < 1e-12) {
        return std::nullopt;
    }
    const double s2 = lib_polygon::length_squared(s);
    const double m2 = lib_polygon::length_squared(m);
    const double e2 = lib_polygon::length_squared(e);
    const Vec2 u{(s2 * (m.y - e.y) + m2 * (e.y - s.y) + e2 * (s.y - m.y)) / det,
                 (s2 * (e.x - m.x) + m2 * (s.x - e.x) + e2 * (m.x - s.x)) / det};
    const double radius = lib_polygon::length(s - u);
    // Negated so that a NaN radius is refused as well; the turn test below is written the same way
    // for the same reason.
    if (!(radius <= kMaxArcRadius)) {
        return std::nullopt;
    }
    for (const Vec2 p : run) {
        if (std::abs(lib_polygon::length(p - u) - radius) > kFitTolerance) {
            return std::nullopt;
        }
    }
    const bool clockwise = lib_polygon::cross(m - s, e - m) < 0.0;
    const double sigma = clockwise ? -1.0 : 1.0;
    double turn = 0.0;
    for (size_t k = 0; k + 1 < run.size(); ++k) {
        const Vec2 a = run[k] - u;
        const Vec2 b = run[k + 1] - u;
        const double step = sigma * std::atan2(lib_polygon::cross(a, b), lib_polygon::dot(a, b));
        // A step against the arc's direction means the polyline doubles back, which points close
        // to the circle would not reveal.
        if (step < 0.0) {
            return std::nullopt;
        }
        turn += step;
    }
    if (!(turn < kMaxArcTurn)) {
        return std::nullopt;
    }
    auto tangent = [&](Vec2 p) {
        const Vec2 r = p - u;
        return unit_or_x(clockwise ? Vec2{r.y, -r.x} : Vec2{-r.y, r.x});
    };
    if (degrees_between(tangent(s), u_first) > kMaxTangentDegrees ||
        degrees_between(tangent(e), u_last) > kMaxTangentDegrees) {
        return std::nullopt;
    }
    return CutSegment::arc(at_z0(s), at_z0(e), at_z0(u), clockwise);
}

}  // namespace

std::vector<CutSegment> fit_cut_segments(std::span<const Vec2> points, bool closed) {
    std::vector<Vec2> p;
    p.reserve(points.size() + 1);
    auto push = [&](Vec2 v) {
        // Points closer than kSamePoint to the last kept one are dropped, so neighbours have a
        // usable direction between them.
        if (p.empty() || lib_polygon::length(v - p.back()) > kSamePoint) {
            p.push_back(v);
        }
    };
    for (const Vec2 v : points) {
        push(v);
    }
    if (closed && !points.empty()) {
        // Closes the loop by repeating the start, unless the last kept point already lies on it.
        push(points.front());
    }

    std::vector<CutSegment> out;
    size_t i = 0;
    // Fewer than two distinct points give no segments. The sum on the right avoids the wrap-around
    // that size() - 2 would have.
    while (p.size() >= i + 2) {
        const Vec2 s = p[i];
        if (p.size() == i + 2) {
            out.push_back(CutSegment::line(at_z0(s), at_z0(p[i + 1])));
            i += 1;
            continue;
        }
        // The first step is accepted as a line without any test, so end is always past i and the
        // loop moves forward.
        CutSegment accepted = CutSegment::line(at_z0(s), at_z0(p[i + 1]));
        size_t end = i + 1;
        const Vec2 u_first = unit_or_x(p[i + 1] - s);
        for (size_t j = i + 2; j < p.size(); ++j) {
            const Vec2 e = p[j];
            const Vec2 u_last = unit_or_x(p[j] - p[j - 1]);
            const std::span<const Vec2> run(p.data() + i, j - i + 1);
            if (within_chord(run, s, e)) {
                const Vec2 chord = unit_or_x(e - s);
                // A chord near enough but turned too far ends the run at once; no arc is tried for
                // it.
                if (degrees_between(chord, u_first) > kMaxTangentDegrees ||
                    degrees_between(chord, u_last) > kMaxTangentDegrees) {
                    break;
                }
                accepted = CutSegment::line(at_z0(s), at_z0(e));
            } else {
                // For runs of three or more points this index lies strictly between both ends: 1
                // for three points, 2 for four or five.
                const Vec2 m = p[i + (j - i + 1) / 2];
                auto arc = fit_arc(run, m, u_first, u_last);
                if (!arc) {
                    break;
                }
                accepted = *arc;
            }
            end = j;
        }
        out.push_back(accepted);
        i = end;
    }
    return out;
}

}  // namespace rid_uri::operation::pocket::clearing::hsm
