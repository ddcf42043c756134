// Widening of open polylines: the outline of the band a circle sweeps along
// the run, built as one ring and cleaned by a non-zero union.
#include <algorithm>
#include <cmath>
#include <vector>

#include "finite_input.hpp"
#include "lib_base/check.hpp"
#include "lib_polygon/boolean.hpp"
#include "lib_polygon/offset.hpp"

namespace lib_polygon {

namespace {

constexpr const char* kIncompleteUnion = "the union of the widened outline could not be completed";

Vec2 left_of(Vec2 u, double h) {
    return Vec2{-u.y, u.x} * h;
}

// Emits the left side of the run only; widen calls it again on the reversed points for the other
// side. It needs at least two points, and neighbours must differ so that each segment has a
// direction.
void offset_polyline_side(const std::vector<Vec2>& p, double h, const StrokeOptions& options,
                          OffsetRing& ring) {
    const size_t k = p.size() - 1;
    for (size_t i = 0; i < k; ++i) {
        const Vec2 a = p[i];
        const Vec2 b = p[i + 1];
        const Vec2 u = unit_or_zero(b - a);
        const Vec2 e = left_of(u, h);
        if (i == 0) {
            ring.push(a + e);
        }
        if (i + 1 == k) {
            ring.push(b + e);
            return;
        }
        // In range because the last segment has already returned above.
        const Vec2 c = p[i + 2];
        const Vec2 u2 = unit_or_zero(c - b);
        const Vec2 e2 = left_of(u2, h);
        switch (options.join) {
            case StrokeJoin::Round: {
                const double cr = cross(u, u2);
                // On a right turn the left side is the outer one, and its arc runs clockwise about
                // b. An exact reversal has no usable cross product sign; clockwise carries the
                // half circle around the tip instead of back over the band.
                const bool clockwise = cr < 0.0 || (std::fabs(cr) <= 1e-9 && dot(u, u2) < 0.0);
                ring.push(b + e, EdgeArc::active(b, clockwise));
                ring.push(b + e2);
                break;
            }
            case StrokeJoin::Miter: {
                const Vec2 x = (b + e) - (a + e);
                const Vec2 y = (c + e2) - (b + e2);
                const double den = cross(x, y);
                // Where the run goes straight on, b + e and b + e2 coincide, so one point serves,
                // and the division below is avoided.
                if (std::fabs(den) < 1e-12) {
                    ring.push(b + e);
                    break;
                }
                // For a = (0, 0), b = (10, 0), c = (10, -10) and h = 1 the moved segments meet at
                // (11, 1), a squared distance of 2 from b. A miter limit of 4 allows 16 and keeps
                // the point; a limit of 1 allows 1 and bevels through (10, 1) and (11, 0).
                const Vec2 meet = (a + e) + x * (cross((b + e2) - (a + e), y) / den);
                const double limit = options.miter_limit * h;
                if (length_squared(b - meet) <= limit * limit) {
                    ring.push(meet);
                } else {
                    ring.push(b + e);
                    ring.push(b + e2);
                }
                break;
            }
            case StrokeJoin::Bevel:
            default:
                ring.push(b + e);
                ring.push(b + e2);
                break;
        }
    }
}

// u must point out of the run at this end. Then l is the last point of the side just emitted and r
// the first point of the side still to come.
void polyline_cap(Vec2 end, Vec2 u, double h, CapStyle cap, OffsetRing& ring) {
    const Vec2 l = end + Vec2{-u.y, u.x} * h;
    const Vec2 r = end + Vec2{u.y, -u.x} * h;
    switch (cap) {
        case CapStyle::Round:
            // Clockwise from l to r passes through end + u * h, beyond the tip; the other sense
            // would cut back into the band.
            ring.push(l, EdgeArc::active(end, true));
            ring.push(r);
            return;
        case CapStyle::Square:
            ring.push(l + u * h);
            ring.push(r + u * h);
            return;
        case CapStyle::Butt:
        default:
            // Nothing to add: the two sides already end at l and r, and the straight edge between
            // them closes the band.
            return;
    }
}

// The band, or the failure that stopped it; `partial` holds what an
// incomplete union built.
struct Band {
    std::expected<PolygonSet, PolygonError> result;
    PolygonSet partial;
    // Tells a union that stopped early from refused input, which also leaves an error in `result`.
    bool union_incomplete = false;
};

Band widen(std::span<const Vec2> points, double half_width, const StrokeOptions& options) {
    const double h = half_width;
    std::optional<PolygonError> refused = detail::check_finite("half-width", h);
    if (!refused)
        refused = detail::check_finite(points, "point");
    if (!refused)
        refused = detail::check_finite("miter limit", options.miter_limit);
    if (!refused)
        refused = detail::check_offset_range("half-width", h);
    if (!refused)
        refused = detail::check_offset_range(points, "point");
    if (refused)
        return {std::unexpected(std::move(*refused)), {}};
    // A zero or negative half-width is not an error but gives an empty set. NaN has been refused
    // by the finite check before this.
    if (points.empty() || !(h > 1e-9)) {
        return {PolygonSet(), {}};
    }
    std::vector<Vec2> kept;
    kept.reserve(points.size());
    kept.push_back(points[0]);
    for (size_t i = 1; i < points.size(); ++i) {
        const Vec2 last = kept.back();
        // Compared with the last kept point, not the previous input point, so a long run of tiny
        // steps still adds a point once it has moved 1e-9 in x or y.
        if (std::fabs(points[i].x - last.x) >= 1e-9 || std::fabs(points[i].y - last.y) >= 1e-9) {
            kept.push_back(points[i]);
        }
    }
    // A run that shrinks to one point has no direction for sides or caps, so it becomes a full
    // circle under every cap style.
    if (kept.size() == 1) {
        auto circle = Polygon::circle(kept[0].x, kept[0].y, h);
        if (!circle) {
            return {std::unexpected(std::move(circle.error())), {}};
        }
        return {PolygonSet(std::vector<Polygon>{std::move(*circle)}), {}};
    }
    const size_t k = kept.size() - 1;
    const Vec2 end_direction = unit_or_zero(kept[k] - kept[k - 1]);
    const Vec2 start_direction = unit_or_zero(kept[0] - kept[1]);
    // The end points and directions are taken before `kept` is reversed below; afterwards the same
    // indices would name the opposite ends.
    const Vec2 first = kept[0];
    const Vec2 last = kept[k];

    OffsetRing ring;
    // Enough for the largest ring: n points give at most 2(n - 1) per side and 2 per cap, 4n in
    // total.
    ring.points.reserve(4 * kept.size() + 4);
    ring.slots.reserve(4 * kept.size() + 4);
    // The order makes one closed ring: left side, end cap, the other side walked backwards, start
    // cap. Such a ring runs clockwise around a simple run, hence the reversal before the union.
    offset_polyline_side(kept, h, options, ring);
    polyline_cap(last, end_direction, h, options.cap, ring);
    std::reverse(kept.begin(), kept.end());
    offset_polyline_side(kept, h, options, ring);
    polyline_cap(first, start_direction, h, options.cap, ring);

    auto outline = Polygon::with_arcs(std::move(ring.points), std::move(ring.slots));
    if (!outline) {
        return {std::unexpected(std::move(outline.error())), {}};
    }
    std::vector<Polygon> subject;
    subject.push_back(outline->signed_area() < 0.0 ? outline->reversed() : std::move(*outline));
    Clipper clipper;
    clipper.add_paths(subject, PathRole::Subject);
    PolygonSet united = polygon_boolean(clipper, BooleanOp::Union, FillRule::NonZero);
    if (!clipper.succeeded()) {
        return {std::unexpected(PolygonError::degenerate(kIncompleteUnion)), std::move(united),
                true};
    }
    return {std::move(united), {}};
}

}  // namespace

std::expected<PolygonSet, PolygonError> offset_open_polyline_checked(std::span<const Vec2> points,
                                                                     double half_width,
                                                                     const StrokeOptions& options) {
    return widen(points, half_width, options).result;
}

// Returns a set in every case: refused input gives an empty one, while an incomplete union first
// goes through the check and then yields what was built.
PolygonSet offset_open_polyline(std::span<const Vec2> points, double half_width,
                                const StrokeOptions& options) {
    Band band = widen(points, half_width, options);
    if (band.result) {
        return std::move(*band.result);
    }
    VELLORAN_SANITIZER_CHECK(!band.union_incomplete, kIncompleteUnion);
    return std::move(band.partial);
}

}  // namespace lib_polygon
