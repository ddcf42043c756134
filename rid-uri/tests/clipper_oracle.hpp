#pragma once
// Clipper 6.4 as an oracle of insets: the area of a plain round-joined inset
// of a straight-edged region.

#include <cmath>

#include <polyclipping/clipper.hpp>

#include "lib_polygon/polygon_set.hpp"

namespace rid_uri::test_support {

// Clipper 6.4's plain inset of a straight-edged region, in mm².
inline double clipper_inset_area(const lib_polygon::PolygonSet& region, double inset) {
    constexpr double kScale = 1e6;
    ClipperLib::Paths paths;
    for (const lib_polygon::Polygon& polygon : region.polygons()) {
        ClipperLib::Path path;
        for (const lib_polygon::Vec2& v : polygon.vertices()) {
            path.push_back({static_cast<ClipperLib::cInt>(std::llround(v.x * kScale)),
                            static_cast<ClipperLib::cInt>(std::llround(v.y * kScale))});
        }
        paths.push_back(path);
    }
    ClipperLib::ClipperOffset offset(2.0, 0.0005 * kScale);
    offset.AddPaths(paths, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths out;
    offset.Execute(out, -inset * kScale);
    double area = 0.0;
    for (const auto& p : out) {
        area += ClipperLib::Area(p);
    }
    return area / (kScale * kScale);
}

}  // namespace rid_uri::test_support
