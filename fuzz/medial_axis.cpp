// Fuzz harness of the medial axis: a region from the bytes, either fuzzed
// rings (the first the boundary, the others holes; most are refused as no
// region) or a star-shaped boundary, always simple, with an optional square
// hole at its centre. Non-finite input must be refused with
// InvalidArgument; an accepted region's axis has finite pieces whose every
// end lies at its stated radius from the nearest boundary segment or arc.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "fuzz_input.hpp"
#include "lib_medial_axis/input.hpp"
#include "lib_medial_axis/medial_axis.hpp"
#include "lib_polygon/circular_arc.hpp"
#include "polygon_rings.hpp"

namespace {

using lib_polygon::Vec2;

constexpr size_t kMaxSegments = 1000;

// A star-shaped ring around the origin: radii from the bytes at evenly
// spaced angles, counter-clockwise, or clockwise when `clockwise`.
lib_polygon::Polygon star(velloran_fuzz::FuzzInput& in, double scale, bool clockwise) {
    const int n = 3 + in.byte() % 30;
    std::vector<Vec2> v;
    for (int i = 0; i < n; ++i) {
        const double radius = (64 + in.byte()) * scale;
        const double angle = 2 * std::numbers::pi * i / n;
        v.push_back({radius * std::cos(angle), radius * std::sin(angle)});
    }
    if (clockwise) {
        std::reverse(v.begin(), v.end());
    }
    return lib_polygon::Polygon::from_parts_unchecked(std::move(v), {});
}

double distance_to_segment(Vec2 p, const lib_medial_axis::InputSegment& s) {
    const Vec2 a{s.x0, s.y0};
    const Vec2 b{s.x1, s.y1};
    const Vec2 d = b - a;
    const double l2 = lib_polygon::length_squared(d);
    double t = l2 > 0 ? lib_polygon::dot(p - a, d) / l2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return lib_polygon::length(p - (a + d * t));
}

// The segments the radii are measured to: the boundary's and the holes',
// but for holes that are one point (every vertex within 1e-10 of the
// region's size of the first), which the axis closes up like any edge that
// short and so does not see.
std::vector<lib_medial_axis::InputSegment> measured_segments(
    const lib_medial_axis::MedialAxisInput& input) {
    const lib_medial_axis::Bounds& b = input.bounds;
    const double shortest = 1e-10 * std::hypot(b.max_x - b.min_x, b.max_y - b.min_y);
    std::vector<lib_medial_axis::InputSegment> out = input.boundary;
    for (const auto& hole : input.inner_rings) {
        const bool point = std::all_of(hole.begin(), hole.end(), [&](const auto& s) {
            return std::hypot(s.x1 - hole[0].x0, s.y1 - hole[0].y0) < shortest;
        });
        if (!point) {
            out.insert(out.end(), hole.begin(), hole.end());
        }
    }
    return out;
}

// The radius is the distance to the boundary as the input holds it: its
// segments (arcs flattened into chords) and the arcs themselves, which lie
// nearer than their chords on their concave side.
void check_radius(Vec2 p, double radius, const lib_medial_axis::MedialAxisInput& input,
                  const std::vector<lib_medial_axis::InputSegment>& segments, double tolerance) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(radius) || radius < 0) {
        std::abort();
    }
    double nearest = INFINITY;
    for (const auto& s : segments) {
        nearest = std::min(nearest, distance_to_segment(p, s));
    }
    for (const auto& a : input.arcs) {
        const lib_polygon::CircularArc arc{
            {a.center_x, a.center_y}, a.radius, a.start_angle, a.sweep};
        nearest = std::min(nearest, arc.distance_to_point(p.x, p.y));
    }
    if (std::fabs(nearest - radius) > tolerance) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velloran_fuzz::FuzzInput in(data, size);
    const std::uint8_t mode = in.byte();
    std::vector<lib_polygon::Polygon> rings;
    bool non_finite = false;
    double extent = 0;
    if ((mode & 1) == 0) {
        const velloran_fuzz::FuzzRings fuzzed = velloran_fuzz::read_rings(in, 4);
        rings = fuzzed.rings;
        non_finite = fuzzed.non_finite;
        extent = fuzzed.extent;
    } else {
        const double scale = velloran_fuzz::kScales[(mode >> 1) % 8];
        rings.push_back(star(in, scale, false));
        if ((mode & 0x40) != 0) {
            const double h = 16 * scale;
            rings.push_back(lib_polygon::Polygon::from_parts_unchecked(
                {{-h, -h}, {-h, h}, {h, h}, {h, -h}}, {}));
        }
        extent = 320 * scale;
    }
    // Arcs long against the chords of 0.1 mm become more chords than the
    // limit below even before the axis is computed.
    // So do the finite arcs of a region that also has a coordinate that is
    // not finite: they are flattened before the computation refuses it.
    {
        double chords = 0;
        for (const lib_polygon::Polygon& ring : rings) {
            chords += static_cast<double>(ring.vertices().size());
            for (std::size_t j = 0; j < ring.vertices().size(); ++j) {
                const lib_polygon::EdgeGeometry edge = ring.edge(j);
                const double length = std::fabs(edge.arc.radius * edge.arc.sweep);
                if (edge.is_arc() && std::isfinite(length)) {
                    chords += length / 0.1;
                }
            }
        }
        if (!(chords <= 2.0 * kMaxSegments)) {
            return 0;
        }
    }
    lib_medial_axis::MedialAxisInput input;
    input.circle_mode = static_cast<lib_medial_axis::CircleMode>((mode >> 4) % 3);
    for (std::size_t i = 0; i < rings.size(); ++i) {
        const auto added = lib_medial_axis::medial_axis_builder(input, rings[i], i == 0);
        if (!added) {
            if (non_finite &&
                added.error().kind != lib_medial_axis::MedialAxisApiError::Kind::InvalidArgument) {
                std::abort();
            }
            return 0;
        }
    }
    // A region flattened into thousands of chords (long arcs at 0.1 mm)
    // takes seconds under the sanitizers, longer than the fuzzer's time
    // limit per input, most of all where every circle event is decided in
    // decimals; the unit tests time such regions, the fuzzer looks for
    // faults in smaller ones.
    if (input.segments.size() > kMaxSegments) {
        return 0;
    }
    const auto axis = lib_medial_axis::medial_axis_compute(input);
    if (non_finite) {
        if (axis ||
            axis.error().kind != lib_medial_axis::MedialAxisApiError::Kind::InvalidArgument) {
            std::abort();
        }
        return 0;
    }
    if (!axis) {
        return 0;
    }
    // The radii are distances to the flattened boundary, so the tolerance
    // follows the size of the region.
    const double tolerance = 1e-6 * std::max(extent, 1e-3);
    const std::vector<lib_medial_axis::InputSegment> segments = measured_segments(input);
    for (const lib_medial_axis::MedialEdge& edge : *axis) {
        check_radius(edge.start, edge.start_radius, input, segments, tolerance);
        check_radius(edge.end, edge.end_radius, input, segments, tolerance);
    }
    return 0;
}
