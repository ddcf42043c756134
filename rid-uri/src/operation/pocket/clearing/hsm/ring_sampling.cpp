/*
 * Opens a region without losing its narrow connections, and turns rings and polylines into point
 * lists. The opening insets and regrows the region, then puts back those lost pieces that link the
 * remainder. The two samplers are independent of it: one replaces arcs by chords, the other spaces
 * points evenly by arc length. Failures of the region operations are returned to the caller, while
 * the samplers have no error path.
 */
#include "rid_uri/operation/pocket/clearing/hsm/ring_sampling.hpp"

#include <algorithm>
#include <cmath>

#include "hsm_math.hpp"
#include "lib_base/saturate.hpp"
#include "polygon_ops.hpp"

namespace rid_uri::operation::pocket::clearing::hsm {

using lib_polygon::PolygonSet;

namespace {

// Grown removed pieces must touch the opened region this far across.
constexpr double kBridgeTouch = 0.05;
// Greatest gap allowed between an arc and the chord that replaces it.
constexpr double kArcSagitta = 0.005;

// ceil(x) as a count of at least 1, or 1 when x is not a positive finite number.
size_t count_at_least_one(double x) {
    const double c = std::ceil(x);
    if (!std::isfinite(c) || c <= 0.0) {
        return 1;
    }
    return std::max<size_t>(1, lib_base::to_usize(c));
}

}  // namespace

CamResult<PolygonSet> open_region_keeping_bridges(const PolygonSet& region, double stepover,
                                                  const lib_polygon::OffsetOptions& options) {
    // The inset removes any neck narrower than 2q, half a stepover: with a stepover of 2, q is 0.5
    // and necks under 1 wide vanish.
    const double q = 0.25 * stepover;
    auto inset = offset_region(region, -q, options);
    if (!inset) {
        return std::unexpected(inset.error());
    }
    auto opened = offset_region(*inset, q, options);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    auto removed = subtract_regions(region, *opened);
    if (!removed) {
        return std::unexpected(removed.error());
    }
    PolygonSet result = *opened;
    // A lost piece that meets the opened region in two or more separate places is a bridge and is
    // added back at its original size; one that meets it once, such as a corner sliver, stays out.
    // The contact is tested against `opened`, not the growing `result`, so the outcome for one
    // piece doesn't depend on those before it.
    for (const PolygonSet& island : removed->islands()) {
        auto grown = offset_region(island, kBridgeTouch, options);
        if (!grown) {
            return std::unexpected(grown.error());
        }
        auto touch = intersect_regions(*grown, *opened);
        if (!touch) {
            return std::unexpected(touch.error());
        }
        if (touch->islands().size() >= 2) {
            auto joined = unite_regions(result, island);
            if (!joined) {
                return std::unexpected(joined.error());
            }
            result = std::move(*joined);
        }
    }
    return result;
}

std::vector<Vec2> polygon_ring_points(const lib_polygon::Polygon& polygon) {
    const auto& vertices = polygon.vertices();
    std::vector<Vec2> out;
    out.reserve(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        out.push_back(vertices[i]);
        if (!polygon.has_active_arcs()) {
            continue;
        }
        const lib_polygon::EdgeGeometry edge = polygon.edge(i);
        if (!edge.is_arc()) {
            continue;
        }
        const auto& arc = edge.arc;
        // A chord spanning 2 * acos(1 - s / r) lies s away from its arc at the middle. For r = 1
        // that is about 0.2 rad, so a quarter circle takes ceil(1.571 / 0.2) = 8 chords. The clamp
        // keeps acos in its domain when the radius is smaller than the sagitta.
        const double g = std::clamp(1.0 - kArcSagitta / arc.radius, -1.0, 1.0);
        const double half_step = std::acos(g);
        const size_t k = count_at_least_one(std::abs(arc.sweep) / (2.0 * half_step));
        // Only the inner points are added here; the arc's end is the next vertex, or the first one
        // for the last edge.
        for (size_t j = 1; j < k; ++j) {
            const double a =
                arc.start_angle + arc.sweep * static_cast<double>(j) / static_cast<double>(k);
            out.push_back(arc.center + Vec2{std::cos(a), std::sin(a)} * arc.radius);
        }
    }
    return out;
}

std::vector<Vec2> resample_polyline(std::span<const Vec2> points, bool closed, double spacing) {
    if (points.empty()) {
        return {};
    }
    std::vector<Vec2> work(points.begin(), points.end());
    if (closed) {
        work.push_back(points.front());
    }
    if (!closed && work.size() == 1) {
        return work;
    }
    double total = 0.0;
    for (size_t i = 1; i < work.size(); ++i) {
        total += lib_polygon::length(work[i] - work[i - 1]);
    }
    if (total <= kSamePoint) {
        return {work.front()};
    }
    // Rounding the count up makes the real step at most `spacing`: a length of 10 at spacing 3
    // gives n = 4 and a step of 2.5, hence five points when open and four when closed.
    const size_t n = count_at_least_one(total / spacing);
    std::vector<Vec2> out;
    out.reserve(n + 1);
    size_t k = 0;
    double before = 0.0;
    for (size_t i = 1; i < work.size() && k <= n; ++i) {
        const Vec2 p = work[i - 1];
        const Vec2 d = work[i] - p;
        const double u = lib_polygon::length(d);
        // One long segment can hold several targets and a short one none, so k advances separately
        // from i.
        while (k <= n) {
            const double s = total * static_cast<double>(k) / static_cast<double>(n);
            if (!(s <= before + u + kSamePoint)) {
                break;
            }
            const double t = u <= kSamePoint ? 0.0 : std::clamp((s - before) / u, 0.0, 1.0);
            out.push_back(p + d * t);
            ++k;
        }
        before += u;
    }
    if (closed) {
        // The last sample of a closed line falls on the first point again and is dropped.
        if (!out.empty()) {
            out.pop_back();
        }
    } else if (out.size() < n + 1) {
        out.push_back(points.back());
    }
    return out;
}

}  // namespace rid_uri::operation::pocket::clearing::hsm
