#pragma once
// Small fixtures shared by the polygon tests and benchmarks.

#include "lib_polygon/polygon.hpp"
#include "lib_polygon/polygon_set.hpp"

namespace lib_polygon::testing {

// The counter-clockwise axis-aligned rectangle (x0, y0)–(x1, y1).
inline Polygon square(double x0, double y0, double x1, double y1) {
    return *Polygon::create({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// The w × h rectangle with its corner at (x, y) and its corners rounded to
// radius r: straight sides joined by counter-clockwise quarter arcs.
inline Polygon rounded_rectangle(double x, double y, double w, double h, double r) {
    return *Polygon::with_arcs({{x + r, y},
                                {x + w - r, y},
                                {x + w, y + r},
                                {x + w, y + h - r},
                                {x + w - r, y + h},
                                {x + r, y + h},
                                {x, y + h - r},
                                {x, y + r}},
                               {EdgeArc::straight(), EdgeArc::active({x + w - r, y + r}, false),
                                EdgeArc::straight(), EdgeArc::active({x + w - r, y + h - r}, false),
                                EdgeArc::straight(), EdgeArc::active({x + r, y + h - r}, false),
                                EdgeArc::straight(), EdgeArc::active({x + r, y + r}, false)});
}

// The sum of the signed areas of the set's rings.
inline double total_area(const PolygonSet& set) {
    double a = 0;
    for (const Polygon& p : set.polygons()) {
        a += p.signed_area();
    }
    return a;
}

}  // namespace lib_polygon::testing
