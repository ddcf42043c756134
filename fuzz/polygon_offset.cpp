// Fuzz harness of offsetting and open-polyline widening: a set of rings from
// the bytes offset by a distance from a table of decimal values (or a raw
// double), and the first ring's points widened as an open polyline.
// Non-finite input, and coordinates or distances beyond 1e150 in magnitude
// (where the offset's arithmetic overflows), must be refused; other finite
// input must give finite points.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lib_polygon/offset.hpp"
#include "polygon_rings.hpp"

namespace {

using lib_polygon::Vec2;

constexpr double kDistances[] = {0.001, 0.07, 0.5, 1, 2.5, 12.7, 100, 1e-9};

// The magnitude past which offsetting refuses a coordinate or distance.
constexpr double kMaxOffsetMagnitude = 1e150;

bool beyond_range(Vec2 p) {
    return std::fabs(p.x) > kMaxOffsetMagnitude || std::fabs(p.y) > kMaxOffsetMagnitude;
}

bool beyond_range(const std::vector<lib_polygon::Polygon>& rings, double distance) {
    if (std::fabs(distance) > kMaxOffsetMagnitude) {
        return true;
    }
    for (const lib_polygon::Polygon& ring : rings) {
        for (std::size_t i = 0; i < ring.vertices().size(); ++i) {
            const lib_polygon::EdgeArc a = ring.edge_arc(i);
            if (beyond_range(ring.vertices()[i]) || (a.is_active() && beyond_range(a.center))) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velloran_fuzz::FuzzInput in(data, size);
    const std::uint8_t codes = in.byte();
    double distance = kDistances[codes % 8] * ((codes & 8) != 0 ? -1 : 1);
    if ((codes & 0x80) != 0) {
        distance = in.raw_double();
    }
    lib_polygon::OffsetOptions options;
    options.join = static_cast<lib_polygon::JoinStyle>((codes >> 4) % 3);
    options.verify = (codes & 0x40) != 0;
    const velloran_fuzz::FuzzRings input = velloran_fuzz::read_rings(in, 4);
    const lib_polygon::PolygonSet set(input.rings);

    const bool non_finite = input.non_finite || !std::isfinite(distance);
    const bool refused = non_finite || beyond_range(input.rings, distance);
    const auto offset = lib_polygon::polygon_offset(set, distance, options);
    if (refused) {
        if (offset || offset.error().kind != lib_polygon::PolygonError::Kind::InvalidArgument) {
            std::abort();
        }
    } else if (offset && !velloran_fuzz::all_finite(*offset)) {
        std::abort();
    } else if (!offset && offset.error().kind == lib_polygon::PolygonError::Kind::InvalidArgument) {
        std::abort();
    }

    if (input.rings.empty()) {
        return 0;
    }
    const std::vector<lib_polygon::Vec2>& points = input.rings.front().vertices();
    lib_polygon::StrokeOptions stroke;
    stroke.cap = static_cast<lib_polygon::CapStyle>(in.byte() % 3);
    stroke.join = static_cast<lib_polygon::StrokeJoin>(in.byte() % 3);
    const double half_width = std::fabs(distance);
    const lib_polygon::PolygonSet band =
        lib_polygon::offset_open_polyline(points, half_width, stroke);
    if (!velloran_fuzz::all_finite(band)) {
        std::abort();
    }
    return 0;
}
