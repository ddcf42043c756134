#pragma once
// Small fixtures shared by the polygon tests.

#include "lib_polygon/polygon.hpp"
#include "lib_polygon/polygon_set.hpp"

namespace lib_polygon::testing {

// The counter-clockwise axis-aligned rectangle (x0, y0)–(x1, y1).
inline Polygon square(double x0, double y0, double x1, double y1) {
    return *Polygon::create({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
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
