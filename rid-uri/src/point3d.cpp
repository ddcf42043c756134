/*
 * Renders a point as text and measures the distance between two points, in the plane or in space.
 */
#include "rid_uri/point3d.hpp"

#include <cmath>

#include "lib_base/number_text.hpp"

namespace rid_uri {

std::string Point3D::to_string() const {
    return "Point3D(x=" + lib_base::format_short(x) + ", y=" + lib_base::format_short(y) +
           ", z=" + lib_base::format_short(z) + ")";
}

// Ignores z: (0, 0, 0) and (3, 4, 9) are 5 apart.
double xy_distance(const Point3D& a, const Point3D& b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

double distance_3d(const Point3D& a, const Point3D& b) {
    return std::hypot(b.x - a.x, b.y - a.y, b.z - a.z);
}

}  // namespace rid_uri
