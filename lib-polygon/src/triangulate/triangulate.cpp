/*
 * Turns an outer ring and its holes into triangles in three stages: coordinates are checked to be
 * finite, the holes are bridged into the outer ring, and ears are clipped from the single ring
 * that results. The clipper names its corners by index into its own points, so they are resolved
 * to coordinates only at the end. Non-finite input gives an error; an empty outer ring, or a
 * merged ring of fewer than three points, gives an empty list.
 */
#include "lib_polygon/triangulate.hpp"

#include <algorithm>
#include <cstdint>

#include "finite_input.hpp"
#include "triangulate/ear_clipping.hpp"

namespace lib_polygon {
namespace {

double shoelace(std::span<const Vec2> ring) {
    double sum = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Vec2 a = ring[i];
        const Vec2 b = ring[(i + 1) % ring.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum / 2.0;
}

// The outer ring with every hole bridged into it, holes of the greatest
// rightmost x first.
std::vector<Vec2> merged_ring(std::span<const Vec2> outer, std::span<const Polygon> holes) {
    std::vector<std::span<const Vec2>> kept;
    for (const Polygon& h : holes) {
        if (h.vertices().size() >= 3) {
            kept.emplace_back(h.vertices());
        }
    }
    std::stable_sort(kept.begin(), kept.end(), detail::hole_precedes);

    BoundingBox box = BoundingBox::inverted();
    std::uint64_t expected = outer.size();
    for (const Vec2& p : outer) {
        box.include(p);
    }
    for (const auto& hole : kept) {
        for (const Vec2& p : hole) {
            box.include(p);
        }
        // The bridge to a hole repeats two points: a square with one square hole is expected to
        // hold 4 + 4 + 2 = 10.
        expected += hole.size() + 2;
    }
    expected = std::clamp<std::uint64_t>(expected, 1, EdgeGrid::kNone);

    detail::BridgedRing ring =
        detail::BridgedRing::around(outer, box, static_cast<std::size_t>(expected));
    std::vector<Vec2> reversed;
    for (const auto& hole : kept) {
        // Holes are bridged clockwise. (0,0), (1,0), (1,1) has area +0.5, so it is
        // counter-clockwise and goes in reversed.
        if (shoelace(hole) > 0) {
            reversed.assign(hole.rbegin(), hole.rend());
            ring.bridge_hole(reversed);
        } else {
            ring.bridge_hole(hole);
        }
    }
    return ring.read_out();
}

}  // namespace

std::expected<std::vector<Triangle>, PolygonError> triangulate(std::span<const Vec2> outer,
                                                               std::span<const Polygon> holes) {
    if (auto refused = detail::check_finite(outer, "outer ring vertex")) {
        return std::unexpected(std::move(*refused));
    }
    for (std::size_t h = 0; h < holes.size(); ++h) {
        if (auto refused = detail::check_finite(holes[h], h)) {
            return std::unexpected(std::move(*refused));
        }
    }
    std::vector<Triangle> triangles;
    // Tested after the finite checks, so a bad hole is refused even when the outer ring is empty.
    if (outer.empty()) {
        return triangles;
    }
    std::vector<Vec2> merged = merged_ring(outer, holes);
    if (merged.size() < 3) {
        return triangles;
    }
    detail::EarClipper clipper = detail::EarClipper::over(std::move(merged));
    // A stall gets one more pass, resumed from the value drop_degenerate returns.
    if (const auto stall = clipper.clip_ears(0)) {
        clipper.clip_ears(clipper.drop_degenerate(*stall));
    }
    triangles.reserve(clipper.triangles.size());
    for (const auto& [a, b, c] : clipper.triangles) {
        triangles.push_back({clipper.points[a], clipper.points[b], clipper.points[c]});
    }
    return triangles;
}

}  // namespace lib_polygon
