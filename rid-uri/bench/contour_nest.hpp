#pragma once
// A nest of 1,000 parts (40 × 25 mm outlines with round corners and a
// notch of three lines) that the contour benchmarks cut.

#include <cmath>
#include <numbers>
#include <vector>

#include "rid_uri/path/path.hpp"

namespace contour_bench {

using rid_uri::Point3D;
using rid_uri::path::BasePath;
using rid_uri::path::PathSegment;

constexpr int kParts = 1'000;

// A 40 × 25 mm part with round corners of radius 3 and a notch of three
// lines in its top side, at (x, y).
inline BasePath part(double x, double y) {
    const double r = 3.0;
    const auto p = [&](double px, double py) { return Point3D{x + px, y + py, 0}; };
    const auto corner = [&](double cx, double cy, double from, double to) {
        const double a = from * std::numbers::pi / 180, b = to * std::numbers::pi / 180;
        return PathSegment::arc_from_end_points(p(cx + r * std::cos(a), cy + r * std::sin(a)),
                                                p(cx + r * std::cos(b), cy + r * std::sin(b)),
                                                p(cx, cy), false);
    };
    return BasePath::create(
        "part",
        {PathSegment::line(p(r, 0), p(40 - r, 0)), corner(40 - r, r, -90, 0),
         PathSegment::line(p(40, r), p(40, 25 - r)), corner(40 - r, 25 - r, 0, 90),
         PathSegment::line(p(40 - r, 25), p(25, 25)), PathSegment::line(p(25, 25), p(25, 18)),
         PathSegment::line(p(25, 18), p(15, 18)), PathSegment::line(p(15, 18), p(15, 25)),
         PathSegment::line(p(15, 25), p(r, 25)), corner(r, 25 - r, 90, 180),
         PathSegment::line(p(0, 25 - r), p(0, r)), corner(r, r, 180, 270)},
        true);
}

inline const std::vector<BasePath>& nest() {
    static const std::vector<BasePath> parts = [] {
        std::vector<BasePath> out;
        for (int i = 0; i < kParts; ++i) {
            out.push_back(part(50.0 * (i % 40), 35.0 * (i / 40)));
        }
        return out;
    }();
    return parts;
}

}  // namespace contour_bench
