#pragma once
// Closed paths of the shapes the engine's tests and benchmarks draw parts
// with: a rounded rectangle, a circle, an arc slot and a straight-edged
// outline, counter-clockwise, in the XY plane.

#include <cmath>
#include <memory>
#include <vector>

#include "rid_uri/path/path.hpp"

namespace rid_uri::test_support {

inline path::PathPtr closed_path(path::SegmentList segments) {
    return std::make_shared<path::BasePath>(
        path::BasePath::create("edge", std::move(segments), true));
}

// A counter-clockwise rectangle with corners rounded to radius r.
inline path::PathPtr rounded_rectangle(double x0, double y0, double w, double h, double r) {
    const double x1 = x0 + w;
    const double y1 = y0 + h;
    path::SegmentList s;
    s.push_back(path::PathSegment::line({x0 + r, y0, 0}, {x1 - r, y0, 0}));
    s.push_back(path::PathSegment::arc_from_end_points({x1 - r, y0, 0}, {x1, y0 + r, 0},
                                                       {x1 - r, y0 + r, 0}, false));
    s.push_back(path::PathSegment::line({x1, y0 + r, 0}, {x1, y1 - r, 0}));
    s.push_back(path::PathSegment::arc_from_end_points({x1, y1 - r, 0}, {x1 - r, y1, 0},
                                                       {x1 - r, y1 - r, 0}, false));
    s.push_back(path::PathSegment::line({x1 - r, y1, 0}, {x0 + r, y1, 0}));
    s.push_back(path::PathSegment::arc_from_end_points({x0 + r, y1, 0}, {x0, y1 - r, 0},
                                                       {x0 + r, y1 - r, 0}, false));
    s.push_back(path::PathSegment::line({x0, y1 - r, 0}, {x0, y0 + r, 0}));
    s.push_back(path::PathSegment::arc_from_end_points({x0, y0 + r, 0}, {x0 + r, y0, 0},
                                                       {x0 + r, y0 + r, 0}, false));
    return closed_path(std::move(s));
}

// A counter-clockwise circle of two half arcs.
inline path::PathPtr circle_path(double cx, double cy, double r) {
    const Point3D e{cx + r, cy, 0}, w{cx - r, cy, 0}, c{cx, cy, 0};
    return closed_path({path::PathSegment::arc_from_end_points(e, w, c, false),
                        path::PathSegment::arc_from_end_points(w, e, c, false)});
}

// A slot of width 2h along the arc of radius m round (cx, cy) from angle a0
// to a1 (radians, a0 < a1), with round ends.
inline path::PathPtr arc_slot(double cx, double cy, double m, double h, double a0, double a1) {
    const auto at = [&](double radius, double a) {
        return Point3D{cx + radius * std::cos(a), cy + radius * std::sin(a), 0};
    };
    const Point3D c{cx, cy, 0};
    return closed_path({
        path::PathSegment::arc_from_end_points(at(m + h, a0), at(m + h, a1), c, false),
        path::PathSegment::arc_from_end_points(at(m + h, a1), at(m - h, a1), at(m, a1), false),
        path::PathSegment::arc_from_end_points(at(m - h, a1), at(m - h, a0), c, true),
        path::PathSegment::arc_from_end_points(at(m - h, a0), at(m + h, a0), at(m, a0), false),
    });
}

// A closed straight-edged path through the corners.
inline path::PathPtr corner_path(const std::vector<Point3D>& corners) {
    path::SegmentList s;
    for (size_t i = 0; i < corners.size(); ++i) {
        s.push_back(path::PathSegment::line(corners[i], corners[(i + 1) % corners.size()]));
    }
    return closed_path(std::move(s));
}

}  // namespace rid_uri::test_support
