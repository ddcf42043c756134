#pragma once
// A point in millimetres.

#include <string>

#include "lib_polygon/vec2.hpp"

namespace rid_uri {

struct Point3D {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    // "Point3D(x=1.0, y=-2.5, z=1e-5)": each coordinate in the short
    // round-trip form.
    std::string to_string() const;

    // The point seen from above.
    lib_polygon::Vec2 xy() const { return {x, y}; }

    friend bool operator==(const Point3D&, const Point3D&) = default;
};

// Distance in the XY plane, and in space.
double xy_distance(const Point3D& a, const Point3D& b);
double distance_3d(const Point3D& a, const Point3D& b);

}  // namespace rid_uri
