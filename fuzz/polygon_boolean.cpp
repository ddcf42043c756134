// Fuzz harness of the boolean operations: rings from the bytes (grid points
// under decimal scales, raw doubles, exact arcs) as subject and clip, one
// operation under one fill rule. Non-finite input must be refused with
// InvalidArgument; finite input must end with a result of finite points
// within the inputs' reach, or with a reported failure.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lib_polygon/boolean.hpp"
#include "polygon_rings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velloran_fuzz::FuzzInput in(data, size);
    const std::uint8_t codes = in.byte();
    const auto op = static_cast<lib_polygon::BooleanOp>(codes & 3);
    const auto rule = static_cast<lib_polygon::FillRule>((codes >> 2) & 3);
    const velloran_fuzz::FuzzRings input = velloran_fuzz::read_rings(in, 6);
    std::vector<lib_polygon::Polygon> subject;
    std::vector<lib_polygon::Polygon> clip;
    for (std::size_t i = 0; i < input.rings.size(); ++i) {
        (input.is_clip[i] ? clip : subject).push_back(input.rings[i]);
    }

    lib_polygon::Clipper clipper;
    clipper.add_paths(subject, lib_polygon::PathRole::Subject);
    clipper.add_paths(clip, lib_polygon::PathRole::Clip);
    const auto result = lib_polygon::polygon_boolean_checked(clipper, op, rule);
    if (input.non_finite) {
        if (result || result.error().kind != lib_polygon::PolygonError::Kind::InvalidArgument) {
            std::abort();
        }
        return 0;
    }
    if (!result) {
        if (result.error().kind == lib_polygon::PolygonError::Kind::InvalidArgument) {
            std::abort();  // finite input is never refused
        }
        return 0;
    }
    if (!velloran_fuzz::all_finite(*result)) {
        std::abort();
    }
    // No result vertex lies beyond the reach of the input.
    const double reach = input.extent * (1 + 1e-9) + 1e-6;
    for (const lib_polygon::Polygon& p : result->polygons()) {
        for (const lib_polygon::Vec2 v : p.vertices()) {
            if (std::fabs(v.x) > reach || std::fabs(v.y) > reach) {
                std::abort();
            }
        }
    }
    return 0;
}
