// libFuzzer harness of the SVG path-data reader. The first byte picks a
// transform (identity, mirror, non-uniform scale, shear); the rest is the
// data. A result must be well-formed: every subpath has an edge, one slot
// per vertex with the last one straight, a closed subpath ends on its first
// vertex, and every arc's end lies on its circle (within the fitting tolerance
// for refitted arcs).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib_svg/path_data.hpp"

namespace lib_svg::fuzz {

inline int path_one_input(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static const SvgMatrix kMatrices[] = {
        {1, 0, 0, 1, 0, 0}, {1, 0, 0, -1, 0, 10}, {2, 0, 0, 0.5, 3, 4}, {1, 0, 0.7, 1, 0, 0}};
    const SvgMatrix& m = kMatrices[data[0] % 4];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto parsed = parse_svg_path_data(text, SvgTransformContext::create(m, 0.005));
    if (!parsed) {
        if (parsed.error().kind != SvgError::Kind::InvalidArgument) {
            std::abort();
        }
        return 0;
    }
    for (const SvgSubpath& s : *parsed) {
        if (s.vertices.size() < 2 || s.edge_arcs.size() != s.vertices.size() ||
            !s.edge_arcs.back().is_straight()) {
            std::abort();
        }
        // Z adds no vertex when the pen is within 1e-9 of the start already.
        const lib_polygon::Vec2 gap = s.vertices.front() - s.vertices.back();
        if (s.closed && std::isfinite(gap.x) && std::isfinite(gap.y) &&
            lib_polygon::length(gap) > 1e-8) {
            std::abort();
        }
        for (std::size_t i = 0; i + 1 < s.vertices.size(); ++i) {
            const lib_polygon::EdgeArc& arc = s.edge_arcs[i];
            if (!arc.is_active()) {
                continue;
            }
            const double r0 = lib_polygon::length(s.vertices[i] - arc.center);
            const double r1 = lib_polygon::length(s.vertices[i + 1] - arc.center);
            // Far from the origin the radii lose their digits: judge only
            // modest coordinates.
            const bool modest = std::abs(arc.center.x) < 1e6 && std::abs(arc.center.y) < 1e6 &&
                                r0 < 1e6 && r0 > 1e-3;
            // Exact arcs end on their circle; refitted ones within the
            // fitting tolerance of it.
            if (modest && std::abs(r0 - r1) > 0.005 + 1e-6 * std::max(1.0, r0)) {
                std::abort();
            }
        }
    }
    return 0;
}

}  // namespace lib_svg::fuzz

#ifndef LIB_SVG_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return lib_svg::fuzz::path_one_input(data, size);
}
#endif
