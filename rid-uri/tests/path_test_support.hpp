/*
 * Builds points, segment lists and whole paths from plain coordinates, giving each path a fresh
 * random id, so tests can compare geometry but not ids.
 */
#pragma once
// Small fixtures shared by the path tests.

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/path/path.hpp"

namespace rid_uri::path::testing {

inline Point3D pt(double x, double y, double z = 0.0) {
    return Point3D{x, y, z};
}

// A polyline through the points; closed back to the first when asked.
inline SegmentList polyline(const std::vector<Point3D>& points, bool closed) {
    SegmentList segments;
    // Adding to i avoids size() - 1, which would wrap round for an empty list.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        segments.push_back(PathSegment::line(points[i], points[i + 1]));
    }
    // A single point gets no closing segment, which would have zero length.
    if (closed && points.size() > 1) {
        segments.push_back(PathSegment::line(points.back(), points.front()));
    }
    return segments;
}

// The counter-clockwise square (0,0) (10,0) (10,10) (0,10).
inline BasePath square(bool closed = true, std::optional<std::string> name = "square") {
    // The fourth edge is there whatever the closed argument says; that argument only sets the
    // path's flag.
    SegmentList segments = polyline({pt(0, 0), pt(10, 0), pt(10, 10), pt(0, 10)}, /*closed=*/true);
    return BasePath(Uuid::new_v4(), std::move(name), std::move(segments), closed);
}

inline BasePath path_of(SegmentList segments, bool closed,
                        std::optional<std::string> name = std::nullopt) {
    return BasePath(Uuid::new_v4(), std::move(name), std::move(segments), closed);
}

// Each axis is checked on its own, so a failure shows which coordinate is off.
inline void expect_point_near(const Point3D& a, const Point3D& b, double tol = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

}  // namespace rid_uri::path::testing
