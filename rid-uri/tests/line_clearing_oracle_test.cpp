// Scan-line clipping measured against Boost.Geometry on the same region with
// its round holes flattened to chords: per line, the pieces' total length.
// (Boost.Geometry 1.74 itself misplaces crossings on rings of very short
// chords, so the chords are 0.2 mm long.)

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/multi_linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <cmath>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "lib_polygon/polygon.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/operation/pocket/clearing/line_clearing.hpp"

namespace rid_uri::operation::pocket::clearing::line_clearing_oracle_test {
namespace {

namespace bg = boost::geometry;
using BgPoint = bg::model::d2::point_xy<double>;
using BgPolygon = bg::model::polygon<BgPoint>;
using BgLine = bg::model::linestring<BgPoint>;
using lib_polygon::Polygon;
using lib_polygon::PolygonSet;
using lib_polygon::Vec2;

// Degrees to radians: clip_scan_lines takes its angle in degrees, std::cos and std::sin take
// radians.
constexpr double kDegrees = 0.017453292519943295;

TEST(LineClearingOracle, PieceLengthsMatchBoostGeometryPerLine) {
    // Counter-clockwise with its peak at (30, 48), so the bounding box is 60 by 48.
    std::vector<Polygon> rings{*Polygon::create({{0, 0}, {60, 0}, {60, 40}, {30, 48}, {0, 40}})};
    BgPolygon flat;
    for (const Vec2& v : rings.front().vertices()) {
        flat.outer().emplace_back(v.x, v.y);
    }
    for (int i = 0; i < 6; ++i) {
        const double x = 8 + 9.0 * i;
        const double y = 10 + 4.0 * (i % 3);
        // Centres lie at least 9 apart and radii are 2 or 2.5, so holes touch neither each other
        // nor the outer ring. Reversing gives a hole the opposite winding to the outer ring;
        // flattening before both regions are built gives them the same vertices.
        rings.push_back(*Polygon::circle(x, y, 2.0 + 0.5 * (i % 2))->reversed().flatten_arcs(0.2));
        std::vector<BgPoint> hole;
        for (const Vec2& v : rings.back().vertices()) {
            hole.emplace_back(v.x, v.y);
        }
        flat.inners().emplace_back(hole.begin(), hole.end());
    }
    // Boost's default polygon expects a clockwise, closed outer ring, but the one copied above
    // runs counter-clockwise; without this call the intersection could take outside for inside.
    bg::correct(flat);
    const PolygonSet region(rings);
    const auto& box = region.bounds();

    for (const double angle : {0.0, 30.0, 90.0, 117.5}) {
        const double spacing = 0.83;
        auto pieces = clip_scan_lines(region, spacing, angle, lib_polygon::Execution::serial());
        ASSERT_TRUE(pieces);
        const double a = angle * kDegrees;
        const Vec2 d{std::cos(a), std::sin(a)};
        const Vec2 n{-std::sin(a), std::cos(a)};
        double t_lo = INFINITY;
        double t_hi = -INFINITY;
        for (const Vec2 c : {Vec2{box.min_x, box.min_y}, Vec2{box.max_x, box.min_y},
                             Vec2{box.max_x, box.max_y}, Vec2{box.min_x, box.max_y}}) {
            // The corners projected on the normal bound the line offsets: at 30 degrees n is about
            // (-0.5, 0.866), so t runs from -30 at (60, 0) to about 41.6 at (0, 48).
            t_lo = std::min(t_lo, c.x * n.x + c.y * n.y);
            t_hi = std::max(t_hi, c.x * n.x + c.y * n.y);
        }
        std::map<long, double> ours;
        for (const ScanPiece& piece : *pieces) {
            const double t =
                (piece.start.x + piece.end.x) / 2 * n.x + (piece.start.y + piece.end.y) / 2 * n.y;
            // Holes split a line into several pieces, so lengths add up under the line's index;
            // rounding absorbs float error in the offset.
            ours[std::lround((t - t_lo) / spacing)] +=
                std::hypot(piece.end.x - piece.start.x, piece.end.y - piece.start.y);
        }
        const double reach = 2 * std::max(box.width(), box.height());
        const Vec2 centre{(box.min_x + box.max_x) / 2, (box.min_y + box.max_y) / 2};
        const double t_c = centre.x * n.x + centre.y * n.y;
        long lines = 0;
        // Lines on the bounding box's own edges are left out: what a line
        // along the boundary yields is the clipping's boundary rule.
        for (long k = 1; t_lo + static_cast<double>(k) * spacing < t_hi - 1e-9; ++k) {
            const double t = t_lo + static_cast<double>(k) * spacing;
            // n has unit length, so this shift puts p at offset t. The line then runs 120 each
            // way, well past the box's half diagonal of about 38.
            const Vec2 p = centre + (t - t_c) * n;
            BgLine line{{p.x - reach * d.x, p.y - reach * d.y},
                        {p.x + reach * d.x, p.y + reach * d.y}};
            bg::model::multi_linestring<BgLine> out;
            bg::intersection(line, flat, out);
            const double expected = bg::length(out);
            ++lines;
            // A line without pieces reads as 0 from the map, so one that the clipping missed fails
            // here instead of being skipped.
            EXPECT_NEAR(ours[k], expected, 1e-7) << "angle " << angle << " line " << k;
        }
        // Keeps the loop from passing on few comparisons; angle 0 has the fewest lines, 57 from 48
        // / 0.83.
        EXPECT_GT(lines, 40);
    }
}

}  // namespace
}  // namespace rid_uri::operation::pocket::clearing::line_clearing_oracle_test
