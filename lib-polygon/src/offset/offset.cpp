// Offsetting of polygon sets: every ring offset on its own (in parallel when
// asked), the raw rings united, and the result optionally measured against
// the input.
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "finite_input.hpp"
#include "lib_base/check.hpp"
#include "lib_polygon/boolean.hpp"
#include "lib_polygon/offset.hpp"

namespace lib_polygon {

namespace {

// Below this many vertices the rings are offset on the calling thread: each
// takes microseconds, and starting workers for every small set made a
// parallel pocket's thousands of ring offsets slower than the serial ones.
constexpr size_t kParallelOffsetVertices = 16384;

// The execution the rings of `set` are offset with: `asked`, unless the set
// is too small to repay starting workers.
Execution ring_execution(const PolygonSet& set, const Execution& asked) {
    size_t vertices = 0;
    for (const Polygon& ring : set.polygons()) {
        vertices += ring.vertices().size();
    }
    return vertices < kParallelOffsetVertices ? Execution::serial() : asked;
}

struct UnionRun {
    PolygonSet set;
    bool complete = true;
    // Refused input or the union's own failure.
    std::optional<PolygonError> error;
};

UnionRun offset_set(const PolygonSet& set, double distance, const OffsetOptions& options) {
    auto refused = detail::check_finite("offset distance", distance);
    if (!refused) {
        refused = detail::check_finite("miter limit", options.miter_limit);
    }
    if (!refused) {
        refused = detail::check_finite(set.polygons());
    }
    if (!refused) {
        refused = detail::check_offset_range("offset distance", distance);
    }
    if (!refused) {
        refused = detail::check_offset_range(set.polygons());
    }
    if (refused) {
        // Refused input: nothing was united, so nothing was cut short.
        return {PolygonSet(), true, std::move(refused)};
    }
    if (std::fabs(distance) < 1e-9) {
        return {PolygonSet(set.polygons()), true, std::nullopt};
    }
    // A set without counter-clockwise rings is offset as if each ring were
    // an outer ring, so a positive distance still grows what it encloses.
    bool has_outer = false;
    for (const Polygon& ring : set.polygons()) {
        if (ring.signed_area() > 0.0) {
            has_outer = true;
            break;
        }
    }
    const double d = has_outer ? distance : -distance;
    const double miter_factor =
        options.miter_limit <= 1.0 ? 2.0 : 2.0 / (options.miter_limit * options.miter_limit);
    const OffsetParams params{d, miter_factor, options.join};

    std::vector<std::optional<Polygon>> raw =
        ring_execution(set, options.execution).map(set.polygons(), [&params](const Polygon& ring) {
            return offset_polygon(params, ring);
        });
    std::vector<Polygon> kept;
    kept.reserve(raw.size());
    for (auto& ring : raw) {
        if (ring) {
            kept.push_back(std::move(*ring));
        }
    }
    if (kept.empty()) {
        return {};
    }
    Clipper clipper;
    clipper.add_paths(kept, PathRole::Subject);
    PolygonSet united = polygon_boolean(clipper, BooleanOp::Union,
                                        has_outer ? FillRule::Positive : FillRule::Negative);
    std::optional<PolygonError> failure = clipper.failure();
    if (failure && failure->kind == PolygonError::Kind::InvalidArgument) {
        // The input was finite: a non-finite raw ring is an overflow of the
        // offset itself (a distance or coordinates near the double range).
        failure = PolygonError::degenerate("the offset overflowed: " + failure->message);
    }
    return {std::move(united), clipper.succeeded(), std::move(failure)};
}

double distance_to_edge(const Polygon& ring, size_t i, Vec2 v) {
    const auto& verts = ring.vertices();
    if (ring.has_active_arcs()) {
        const EdgeGeometry edge = ring.edge(i);
        if (edge.is_arc()) {
            return edge.arc.distance_to_point(v.x, v.y);
        }
    }
    const Vec2 a = verts[i];
    const Vec2 b = verts[(i + 1) % verts.size()];
    const double l2 = length_squared(b - a);
    if (l2 < 1e-18) {
        return length(v - a);
    }
    double s = dot(v - a, b - a) / l2;
    s = std::fmin(s, 1.0);
    if (s <= 0.0) {
        s = 0.0;
    }
    return length(v - (a + (b - a) * s));
}

}  // namespace

PolygonSet polygon_offset_unchecked(const PolygonSet& set, double distance,
                                    const OffsetOptions& options) {
    UnionRun run = offset_set(set, distance, options);
    VELLORAN_SANITIZER_CHECK(run.complete, "the union of the offset rings could not be completed");
    return std::move(run.set);
}

std::expected<PolygonSet, PolygonError> polygon_offset(const PolygonSet& set, double distance,
                                                       const OffsetOptions& options) {
    UnionRun run = offset_set(set, distance, options);
    if (run.error && run.error->kind == PolygonError::Kind::InvalidArgument) {
        return std::unexpected(std::move(*run.error));
    }
    if (!run.complete) {
        // A truncated union is not the offset region; a caller must not
        // machine it as if it were.
        return std::unexpected(
            PolygonError::degenerate("the union of the offset rings could not be completed"));
    }
    if (!options.verify) {
        return std::move(run.set);
    }
    const double r = std::fabs(distance);
    const double threshold = r - 0.01;
    for (const Polygon& out : run.set.polygons()) {
        for (const Vec2 v : out.vertices()) {
            double m = std::numeric_limits<double>::max();
            for (const Polygon& in : set.polygons()) {
                const size_t n = in.vertices().size();
                for (size_t i = 0; i < n; ++i) {
                    m = std::fmin(m, distance_to_edge(in, i, v));
                }
            }
            if (threshold > m) {
                return std::unexpected(PolygonError::offset_overshoot(m, r, v));
            }
        }
    }
    return std::move(run.set);
}

}  // namespace lib_polygon
