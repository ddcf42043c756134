// Boost.Geometry as an independent oracle of the boolean operations on
// straight-only inputs, and an exact check of convex intersections.

#include <gtest/gtest.h>

#include "polygon_test_support.hpp"

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "boolean_test_support.hpp"
#include "lib_polygon/boolean.hpp"

namespace lib_polygon::boolean_boost_oracle_test {
namespace {

using namespace testing;

constexpr double kPi = std::numbers::pi;
namespace bg = boost::geometry;
using BgPoint = bg::model::d2::point_xy<double>;
using BgPolygon = bg::model::polygon<BgPoint, false>;
using BgMulti = bg::model::multi_polygon<BgPolygon>;

// Sutherland–Hodgman in long double; both rings convex and counter-clockwise.
long double convex_intersection_area(const Polygon& subject, const Polygon& clip) {
    struct P {
        long double x, y;
    };
    std::vector<P> s;
    for (const Vec2& v : subject.vertices()) {
        s.push_back({v.x, v.y});
    }
    const auto& c = clip.vertices();
    // Each clip edge cuts what is left of the subject down to its own half-plane. Once nothing is
    // left the loop ends early, and the area sum below gives 0.
    for (size_t i = 0; i < c.size() && !s.empty(); ++i) {
        const P a{c[i].x, c[i].y};
        const P b{c[(i + 1) % c.size()].x, c[(i + 1) % c.size()].y};
        // Positive to the left of the line from a to b, which is the inner side of a
        // counter-clockwise ring, and zero on it. With a = (0,0), b = (2,0) and p = (1,3) it is 2
        // * 3 = 6.
        const auto side = [&](P p) {
            return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        };
        std::vector<P> out;
        for (size_t j = 0; j < s.size(); ++j) {
            const P p = s[j];
            const P q = s[(j + 1) % s.size()];
            const long double sp = side(p);
            const long double sq = side(q);
            if (sp >= 0) {
                out.push_back(p);
            }
            // Exactly one end is inside, so sp and sq differ and the division is never by zero.
            // The side value is linear along the edge: sp = 3 and sq = -1 put the crossing at t =
            // 3/4.
            if ((sp >= 0) != (sq >= 0)) {
                const long double t = sp / (sp - sq);
                out.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
            }
        }
        s = std::move(out);
    }
    long double area = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const P p = s[i];
        const P q = s[(i + 1) % s.size()];
        area += p.x * q.y - q.x * p.y;
    }
    return area / 2;
}

BgPolygon to_boost(const Polygon& p) {
    BgPolygon out;
    for (const Vec2& v : p.vertices()) {
        bg::append(out.outer(), BgPoint(v.x, v.y));
    }
    // The ring type is counter-clockwise (its false argument) and closed by default, so the first
    // vertex is repeated at the end. This needs at least one vertex.
    bg::append(out.outer(), BgPoint(p.vertices()[0].x, p.vertices()[0].y));
    bg::correct(out);
    return out;
}

TEST(BooleanOracleTest, AreasAgreeWithBoostGeometry) {
    std::mt19937_64 rng(41);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int trial = 0; trial < 150; ++trial) {
        // Non-integral convex polygons: crossings fall between grid points.
        std::vector<Vec2> va, vb;
        for (auto* v : {&va, &vb}) {
            const double cx = unit(rng) * 20, cy = unit(rng) * 20, r = 3 + unit(rng) * 10;
            // Gives 3 to 8 vertices.
            const int n = 3 + static_cast<int>(rng() % 6);
            std::vector<double> angles;
            for (int k = 0; k < n; ++k) {
                angles.push_back(unit(rng) * 2 * kPi);
            }
            // Points taken in rising angle around one circle form a convex, counter-clockwise
            // ring, which convex_intersection_area requires of both its arguments.
            std::sort(angles.begin(), angles.end());
            for (double t : angles) {
                v->push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
            }
        }
        const Polygon a = *Polygon::create(va);
        const Polygon b = *Polygon::create(vb);
        // Angles that fall close together leave slivers of almost no area; such trials are
        // skipped.
        if (std::fabs(a.signed_area()) < 1e-3 || std::fabs(b.signed_area()) < 1e-3) {
            continue;
        }
        const BgPolygon ba = to_boost(a);
        const BgPolygon bb = to_boost(b);
        BgMulti out[4];
        bg::union_(ba, bb, out[0]);
        bg::intersection(ba, bb, out[1]);
        bg::difference(ba, bb, out[2]);
        bg::sym_difference(ba, bb, out[3]);
        // The slots of out, and of exact further down, must follow the order of kOps: union,
        // intersection, difference, exclusive or.
        for (int k = 0; k < 4; ++k) {
            const RunResult mine = run({a}, {b}, kOps[k]);
            const double expected = bg::area(out[k]);
            // Boost 1.74 rescales overlay input onto an integer grid, which
            // moves its crossings by about 1e-8 of the extent.
            EXPECT_NEAR(total_area(mine.set), expected, 1e-4) << "trial " << trial << " op " << k;
        }
        // The exact intersection of two convex rings, in extended precision.
        const long double exact_i = convex_intersection_area(a, b);
        const double area_a = a.signed_area();
        const double area_b = b.signed_area();
        // All four areas follow from the overlap: areas 10 and 6 sharing 2 give 14, 2, 8 and 12.
        const double exact[4] = {static_cast<double>(area_a + area_b - exact_i),
                                 static_cast<double>(exact_i),
                                 static_cast<double>(area_a - exact_i),
                                 static_cast<double>(area_a + area_b - 2 * exact_i)};
        for (int k = 0; k < 4; ++k) {
            const RunResult mine = run({a}, {b}, kOps[k]);
            // Relative to the input areas, and far tighter than the bound against Boost, because
            // this reference has no integer grid behind it.
            EXPECT_NEAR(total_area(mine.set), exact[k], 1e-9 * (area_a + area_b))
                << "trial " << trial << " op " << k;
        }
    }
}

}  // namespace
}  // namespace lib_polygon::boolean_boost_oracle_test
