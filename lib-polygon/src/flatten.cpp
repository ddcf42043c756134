#include "lib_polygon/flatten.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>

#include "lib_base/number_text.hpp"
#include "lib_base/saturate.hpp"
#include "tessellation.hpp"

namespace lib_polygon {
namespace {

using detail::invalid_argument;
using detail::midpoint;
using lib_base::format_short;

PolygonError bezier_limit_error(double tolerance) {
    return invalid_argument("a Bézier tessellation within " + format_short(tolerance) +
                            " exceeds the limit of " + std::to_string(kTessellationLimit) +
                            " segments");
}

double cross_to_chord(Vec2 p0, Vec2 p, Vec2 p3) {
    return (p.x - p0.x) * (p3.y - p0.y) - (p.y - p0.y) * (p3.x - p0.x);
}

// Both inner control points lie within t of the chord's line (or of p0 when
// the chord has no length).
bool is_flat(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double t) {
    const double dx = p3.x - p0.x;
    const double dy = p3.y - p0.y;
    const double l2 = dx * dx + dy * dy;
    const double t2 = t * t;
    if (l2 < 1e-18) {
        const double d1 = (p1.x - p0.x) * (p1.x - p0.x) + (p1.y - p0.y) * (p1.y - p0.y);
        const double d2 = (p2.x - p0.x) * (p2.x - p0.x) + (p2.y - p0.y) * (p2.y - p0.y);
        return d1 <= t2 && d2 <= t2;
    }
    const double c1 = cross_to_chord(p0, p1, p3);
    const double c2 = cross_to_chord(p0, p2, p3);
    return c1 * c1 <= l2 * t2 && c2 * c2 <= l2 * t2;
}

}  // namespace

namespace detail {

PolygonError arc_tessellation_limit_error(std::int64_t segments) {
    return invalid_argument("an arc tessellation of " + std::to_string(segments) +
                            " segments exceeds the limit of " + std::to_string(kTessellationLimit));
}

}  // namespace detail

std::int64_t TessellationBudget::total_with(std::int64_t segments) const {
    return used_ + segments;
}

bool TessellationBudget::take(std::int64_t segments) {
    if (segments < 0 || segments > kTessellationLimit - used_) {
        return false;
    }
    used_ += segments;
    return true;
}

std::expected<void, PolygonError> flatten_cubic_bezier(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3,
                                                       double tolerance, unsigned depth,
                                                       std::vector<Vec2>& out) {
    TessellationBudget budget;
    return flatten_cubic_bezier(p0, p1, p2, p3, tolerance, depth, out, budget);
}

namespace {

// The four control points of the halves of a cubic split at t = 1/2.
struct Halves {
    Vec2 p01, p012, m, p123, p23;
};

Halves split(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3) {
    const Vec2 p01 = midpoint(p0, p1);
    const Vec2 p12 = midpoint(p1, p2);
    const Vec2 p23 = midpoint(p2, p3);
    const Vec2 p012 = midpoint(p01, p12);
    const Vec2 p123 = midpoint(p12, p23);
    return {p01, p012, midpoint(p012, p123), p123, p23};
}

std::expected<void, PolygonError> subdivide(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double tolerance,
                                            unsigned depth, std::vector<Vec2>& out,
                                            TessellationBudget& budget) {
    if (is_flat(p0, p1, p2, p3, tolerance)) {
        return {};
    }
    // The split below appends one point: charge it before going deeper.
    if (depth > 63 || out.size() > static_cast<std::size_t>(kTessellationLimit) ||
        !budget.take(1)) {
        return std::unexpected(bezier_limit_error(tolerance));
    }
    const Halves h = split(p0, p1, p2, p3);
    if (auto ok = subdivide(p0, h.p01, h.p012, h.m, tolerance, depth + 1, out, budget); !ok) {
        return ok;
    }
    out.push_back(h.m);
    return subdivide(h.m, h.p123, h.p23, p3, tolerance, depth + 1, out, budget);
}

// The subdivision above walked without its points: how many it appends
// and how many budget units it takes, to its end or to its failure.
struct Walk {
    std::size_t held = 0;
    std::int64_t available = 0;
    std::size_t appended = 0;
    std::int64_t taken = 0;
};

bool walk(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double tolerance, unsigned depth, Walk& w) {
    if (is_flat(p0, p1, p2, p3, tolerance)) {
        return true;
    }
    if (depth > 63 || w.held + w.appended > static_cast<std::size_t>(kTessellationLimit) ||
        w.taken >= w.available) {
        return false;
    }
    ++w.taken;
    const Halves h = split(p0, p1, p2, p3);
    if (!walk(p0, h.p01, h.p012, h.m, tolerance, depth + 1, w)) {
        return false;
    }
    ++w.appended;
    return walk(h.m, h.p123, h.p23, p3, tolerance, depth + 1, w);
}

// Whether the subdivision certainly ends within `room` points and depth
// 63. A piece of parameter length h has second differences of at most
// h² M (M the larger of the cubic's two), and its inner control points lie
// within that of its chord's line; so every piece of depth k with
// 4^-k M ≤ t/2 is flat, and at most 2^k - 1 points come before. The half
// of t left over, and the bounds on t, cover the rounding of the splits
// and of the flatness test.
bool surely_fits(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double t, unsigned depth, std::int64_t room) {
    const double m = std::max(std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y),
                              std::hypot(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y));
    double magnitude = 0;
    for (const Vec2 p : {p0, p1, p2, p3}) {
        magnitude = std::max({magnitude, std::fabs(p.x), std::fabs(p.y)});
    }
    if (!std::isfinite(m) || !std::isfinite(magnitude) || !(t >= 1e-8) ||
        !(t >= 1e-12 * magnitude)) {
        return false;
    }
    unsigned k = 0;
    double deviation = m;
    while (deviation > t / 2) {
        deviation /= 4;
        ++k;
        if (depth + k > 63 || (std::int64_t{1} << k) - 1 > room) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::expected<void, PolygonError> flatten_cubic_bezier(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3,
                                                       double tolerance, unsigned depth,
                                                       std::vector<Vec2>& out,
                                                       TessellationBudget& budget) {
    // A curve that might pass the limit is walked first without its points,
    // so that one refused is refused before millions of points are stored.
    const std::int64_t left = kTessellationLimit - budget.used();
    const auto held = static_cast<std::int64_t>(out.size());
    const std::int64_t room = std::min(left, kTessellationLimit + 1 - held);
    if (!surely_fits(p0, p1, p2, p3, tolerance, depth, room)) {
        Walk w{out.size(), left, 0, 0};
        if (!walk(p0, p1, p2, p3, tolerance, depth, w)) {
            // What the subdivision would have charged before failing.
            [[maybe_unused]] const bool taken = budget.take(w.taken);
            assert(taken);
            return std::unexpected(bezier_limit_error(tolerance));
        }
        out.reserve(out.size() + w.appended);
    }
    return subdivide(p0, p1, p2, p3, tolerance, depth, out, budget);
}

namespace {

std::expected<void, PolygonError> check_semi_axes(double a, double b) {
    if (a <= 0) {
        return std::unexpected(invalid_argument("a must be > 0, got " + format_short(a)));
    }
    if (b <= 0) {
        return std::unexpected(invalid_argument("b must be > 0, got " + format_short(b)));
    }
    return {};
}

}  // namespace

std::expected<EllipticalArc, PolygonError> EllipticalArc::create(double center_x, double center_y,
                                                                 double a, double b,
                                                                 double rotation,
                                                                 double start_angle, double sweep) {
    if (auto ok = check_semi_axes(a, b); !ok) {
        return std::unexpected(ok.error());
    }
    if (sweep == 0) {
        return std::unexpected(invalid_argument("sweepAngle must not be zero"));
    }
    if (std::abs(sweep) > kTwoPi + 1e-9) {
        return std::unexpected(
            invalid_argument("|sweepAngle| must not exceed 2*PI, got " + format_short(sweep)));
    }
    return EllipticalArc(Vec2{center_x, center_y}, a, b, rotation, start_angle, sweep);
}

std::expected<EllipticalArc, PolygonError> EllipticalArc::full_ellipse(double center_x,
                                                                       double center_y, double a,
                                                                       double b, double rotation) {
    if (auto ok = check_semi_axes(a, b); !ok) {
        return std::unexpected(ok.error());
    }
    return EllipticalArc(Vec2{center_x, center_y}, a, b, rotation, 0.0, kTwoPi);
}

Vec2 EllipticalArc::point_at(double t) const {
    const double cr = std::cos(rotation_);
    const double sr = std::sin(rotation_);
    const double ac = a_ * std::cos(t);
    const double bs = b_ * std::sin(t);
    return Vec2{center_.x + cr * ac - sr * bs, center_.y + sr * ac + cr * bs};
}

std::expected<std::vector<Vec2>, PolygonError> EllipticalArc::flatten(double max_deviation) const {
    TessellationBudget budget;
    return flatten(max_deviation, budget);
}

std::expected<std::vector<Vec2>, PolygonError> EllipticalArc::flatten(
    double max_deviation, TessellationBudget& budget) const {
    // Written so that NaN is rejected too.
    if (!(max_deviation > 0)) {
        return std::unexpected(
            invalid_argument("maxDeviation must be > 0, got " + format_short(max_deviation)));
    }
    // The step whose chord deviates by e from the circle of the larger
    // semi-axis also keeps the chords of the ellipse within e.
    const double r = std::max(a_, b_);
    const double e = std::min(max_deviation, r);
    const double theta = 2 * std::acos(1 - e / r);
    const std::int32_t n =
        std::max<std::int32_t>(lib_base::to_i32(std::ceil(std::abs(sweep_) / theta)), 1);
    if (n > kTessellationLimit || !budget.take(n)) {
        return std::unexpected(detail::arc_tessellation_limit_error(budget.total_with(n)));
    }
    std::vector<Vec2> points;
    points.reserve(static_cast<std::size_t>(n) + 1);
    for (std::int32_t i = 0; i < n; ++i) {
        const double f = static_cast<double>(i) / static_cast<double>(n);
        points.push_back(point_at(start_angle_ + sweep_ * f));
    }
    points.push_back(point_at(start_angle_ + sweep_));
    return points;
}

std::expected<FittedPath, PolygonError> EllipticalArc::to_fitted_path() const {
    TessellationBudget budget;
    return to_fitted_path(budget);
}

std::expected<FittedPath, PolygonError> EllipticalArc::to_fitted_path(
    TessellationBudget& budget) const {
    auto points = flatten(0.0025, budget);
    if (!points) {
        return std::unexpected(points.error());
    }
    return fit_arcs(*points, 0.01, false);
}

std::expected<Polygon, PolygonError> EllipticalArc::to_polygon() const {
    TessellationBudget budget;
    return to_polygon(budget);
}

std::expected<Polygon, PolygonError> EllipticalArc::to_polygon(TessellationBudget& budget) const {
    if (std::abs(std::abs(sweep_) - kTwoPi) > 1e-9) {
        return std::unexpected(
            invalid_argument("toPolygon requires a full ellipse (|sweepAngle| = 2*PI)"));
    }
    auto points = flatten(0.0025, budget);
    if (!points) {
        return std::unexpected(points.error());
    }
    return fit_closed_polygon(*points, 0.01);
}

}  // namespace lib_polygon

namespace lib_polygon {
namespace {

// The chord count of one arc edge, or the chord-length error.
struct ArcChords {
    double theta;
    std::int32_t k;
};

ArcChords arc_chords(const CircularArc& arc, double max_chord_length) {
    const double theta = 2 * std::asin(std::min(max_chord_length / (2 * arc.radius), 1.0));
    return ArcChords{theta, lib_base::to_i32(std::floor(std::abs(arc.sweep) / theta))};
}

}  // namespace

std::expected<Polygon, PolygonError> Polygon::flatten_arcs(double max_chord_length) const {
    TessellationBudget budget;
    return flatten_arcs(max_chord_length, budget);
}

std::expected<Polygon, PolygonError> Polygon::flatten_arcs(double max_chord_length,
                                                           TessellationBudget& budget) const {
    if (!has_active_arcs()) {
        return *this;
    }
    const auto& vertices = this->vertices();
    const auto& slots = edge_arcs();
    const auto& geometry = edges();
    const std::size_t n = vertices.size();

    // Count every arc's chords before building any: a call that would exceed
    // the budget fails without first allocating millions of points.
    std::size_t reserve = n;
    for (std::size_t i = 0; i < n; ++i) {
        if (!slots[i].is_active() || !geometry[i].is_arc()) {
            continue;
        }
        // Written so that NaN is rejected too.
        if (!(max_chord_length > 0)) {
            return std::unexpected(invalid_argument("maxChordLength must be > 0, got " +
                                                    format_short(max_chord_length)));
        }
        const std::int32_t k = arc_chords(geometry[i].arc, max_chord_length).k;
        const std::int64_t segments = std::max<std::int64_t>(k, 1);
        if (k > kTessellationLimit || !budget.take(segments)) {
            return std::unexpected(
                detail::arc_tessellation_limit_error(budget.total_with(segments)));
        }
        reserve += static_cast<std::size_t>(segments);
    }

    std::vector<Vec2> out_vertices;
    std::vector<EdgeArc> out_slots;
    out_vertices.reserve(reserve);
    out_slots.reserve(reserve);
    for (std::size_t i = 0; i < n; ++i) {
        if (!slots[i].is_active() || !geometry[i].is_arc()) {
            out_vertices.push_back(vertices[i]);
            out_slots.push_back(slots.empty() ? EdgeArc::straight() : slots[i]);
            continue;
        }
        const CircularArc& arc = geometry[i].arc;
        const Vec2 c = arc.center;
        const double r = arc.radius;
        const double alpha = arc.start_angle;
        const double sweep = arc.sweep;
        const EdgeArc chord_slot = EdgeArc::flattened(c, slots[i].clockwise);
        const Vec2 end{c.x + r * std::cos(alpha + sweep), c.y + r * std::sin(alpha + sweep)};
        const ArcChords chords = arc_chords(arc, max_chord_length);
        if (chords.k < 1) {
            out_vertices.push_back(Vec2{c.x + r * std::cos(alpha), c.y + r * std::sin(alpha)});
            out_slots.push_back(chord_slot);
            continue;
        }
        const double step = chords.theta * (sweep < 0 ? -1.0 : 1.0);
        // Points 0..k-1 always stay; point k stays unless the end point
        // replaces it, and the end itself is the next edge's start vertex.
        for (std::int32_t j = 0; j < chords.k; ++j) {
            const double phi = alpha + j * step;
            out_vertices.push_back(Vec2{c.x + r * std::cos(phi), c.y + r * std::sin(phi)});
            out_slots.push_back(chord_slot);
        }
        const double phi = alpha + chords.k * step;
        const Vec2 last{c.x + r * std::cos(phi), c.y + r * std::sin(phi)};
        const double dx = end.x - last.x;
        const double dy = end.y - last.y;
        if (dx * dx + dy * dy > 1e-18) {
            out_vertices.push_back(last);
            out_slots.push_back(chord_slot);
        }
    }
    return Polygon::from_parts_unchecked(std::move(out_vertices), std::move(out_slots));
}

}  // namespace lib_polygon
