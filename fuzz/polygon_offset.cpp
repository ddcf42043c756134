// Fuzz harness of offsetting and open-polyline widening: a set of rings from
// the bytes offset by a distance from a table of decimal values (or a raw
// double), and the first ring's points widened as an open polyline.
// Non-finite input must be refused; finite input must give finite points.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lib_polygon/offset.hpp"
#include "polygon_rings.hpp"

namespace {

constexpr double kDistances[] = {0.001, 0.07, 0.5, 1, 2.5, 12.7, 100, 1e-9};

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
    const auto offset = lib_polygon::polygon_offset(set, distance, options);
    if (non_finite) {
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
