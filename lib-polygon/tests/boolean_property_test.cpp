// Randomized properties of the boolean operations, with Clipper 6.4 as an
// independent oracle on straight-only inputs.

#include <gtest/gtest.h>

#include "polygon_test_support.hpp"

#include <cmath>
#include <numbers>
#include <polyclipping/clipper.hpp>
#include <random>
#include <vector>

#include "boolean_test_support.hpp"
#include "lib_polygon/boolean.hpp"

namespace lib_polygon::boolean_property_test {
namespace {

using namespace testing;

constexpr double kPi = std::numbers::pi;
// Three draws in ten give a circle, three a rounded rectangle and four a turned square. The tests
// use signed_area() of the result as its plain area, so any shape added here must be
// counter-clockwise.
Polygon random_shape(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> pos(0, 20), size(1, 12), unit(0, 1);
    const double x = pos(rng), y = pos(rng), s = size(rng);
    const double pick = unit(rng);
    if (pick < 0.3) {
        return *Polygon::circle(x, y, s / 2);
    }
    if (pick < 0.6) {
        const double h = size(rng);
        // The radius is never zero and always fits: with a shorter side of 1 it is at most 0.3 +
        // 0.05 = 0.35, below half that side.
        return rounded_rectangle(x, y, s, h, std::min(s, h) * 0.3 * unit(rng) + 0.05);
    }
    // A square turned by a random angle.
    const double a = unit(rng) * kPi / 2;
    std::vector<Vec2> v;
    for (int k = 0; k < 4; ++k) {
        const double t = a + k * kPi / 2;
        // The corners lie s / 2 from the centre, so s is the diagonal and not the side: s = 10
        // gives sides of about 7.07.
        v.push_back({x + s / 2 * std::cos(t), y + s / 2 * std::sin(t)});
    }
    return *Polygon::create(v);
}

// Distance from p to the boundary of a polygon (arcs exact).
double boundary_distance(const Polygon& poly, Vec2 p) {
    // Stays infinite for a polygon without vertices, which then counts as far from every point.
    double best = std::numeric_limits<double>::infinity();
    const auto& v = poly.vertices();
    for (size_t i = 0; i < v.size(); ++i) {
        const EdgeGeometry g = poly.edge(i);
        if (g.is_arc()) {
            best = std::min(best, g.arc.distance_to_point(p.x, p.y));
            continue;
        }
        const Vec2 a = v[i];
        const Vec2 b = v[(i + 1) % v.size()];
        const Vec2 e = b - a;
        const double l = length_squared(e);
        // Projects p onto the edge and clamps to its ends. For a = (0,0), b = (4,0) and p = (6,3),
        // t = 24 / 16 = 1.5 becomes 1, and the distance is that from (4,0), about 3.6. A
        // zero-length edge takes t = 0 and measures to a, avoiding a division by zero.
        double t = l > 0 ? dot(p - a, e) / l : 0;
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, length(p - (a + e * t)));
    }
    return best;
}

// The answer for a single point, given whether it lies in the subject (a) and in the clip (b).
// Only the difference depends on which is which.
bool expected_inside(BooleanOp op, bool a, bool b) {
    switch (op) {
        case BooleanOp::Union:
            return a || b;
        case BooleanOp::Intersection:
            return a && b;
        case BooleanOp::Difference:
            return a && !b;
        case BooleanOp::Xor:
            return a != b;
    }
    return false;
}

// Checks each result in two ways: by areas, which must satisfy the set identities, and by probe
// points. The areas alone would accept a region of the right size in the wrong place.
TEST(BooleanPropertyTest, ArcShapesAreasOrientationAndLocation) {
    std::mt19937_64 rng(11);
    // Centres lie in 0 to 20 and a turned square reaches at most 6 from its centre, so this range
    // also yields points outside the shapes.
    std::uniform_real_distribution<double> probe(-8, 34);
    for (int trial = 0; trial < 150; ++trial) {
        const std::vector<Polygon> a{random_shape(rng)};
        const std::vector<Polygon> b{random_shape(rng)};
        const PolygonSet sa(a);
        const PolygonSet sb(b);
        RunResult results[4];
        // The results are read by position below: 0 is the union, 1 the intersection, 2 the
        // difference and 3 the exclusive or, so kOps has to keep that order.
        for (int k = 0; k < 4; ++k) {
            results[k] = run(a, b, kOps[k]);
            ASSERT_TRUE(results[k].succeeded) << "trial " << trial << " op " << k;
        }
        const double area_a = a[0].signed_area();
        const double area_b = b[0].signed_area();
        const double u = total_area(results[0].set);
        const double i = total_area(results[1].set);
        const double scale = area_a + area_b;
        // Areas of 100 and 50 that share 20 give a union of 130, an intersection of 20, a
        // difference of 80 and an exclusive or of 110; 130 + 20 equals 100 + 50.
        EXPECT_NEAR(u + i, area_a + area_b, 1e-9 * scale) << "trial " << trial;
        EXPECT_NEAR(total_area(results[2].set), area_a - i, 1e-9 * scale) << "trial " << trial;
        EXPECT_NEAR(total_area(results[3].set), u - i, 1e-9 * scale) << "trial " << trial;

        for (int q = 0; q < 60; ++q) {
            const Vec2 p{probe(rng), probe(rng)};
            // This close to an input boundary, rounding may put the point on either side, so the
            // input and the result could rightly disagree.
            if (boundary_distance(a[0], p) < 1e-6 || boundary_distance(b[0], p) < 1e-6) {
                continue;
            }
            const bool in_a = sa.locate_point(p.x, p.y, FillRule::NonZero) == PointLocation::Inside;
            const bool in_b = sb.locate_point(p.x, p.y, FillRule::NonZero) == PointLocation::Inside;
            for (int k = 0; k < 4; ++k) {
                // Overlapping outer rings would give 2 here, and a clockwise ring with no outer
                // around it -1.
                const int32_t w = results[k].set.winding_number(p.x, p.y);
                // Outers counter-clockwise and holes clockwise never overlap.
                ASSERT_TRUE(w == 0 || w == 1) << "trial " << trial << " op " << k;
                ASSERT_EQ(w == 1, expected_inside(kOps[k], in_a, in_b))
                    << "trial " << trial << " op " << k << " at " << p.x << "," << p.y;
            }
        }
    }
}

// The shapes within one family may overlap, so adding up their own areas would count shared parts
// twice. Each family is therefore first united with an empty clip, and the identity is tested on
// the areas of those unions: two equal squares of area 4 count as 4, not 8.
TEST(BooleanPropertyTest, ManyShapesPerFamily) {
    std::mt19937_64 rng(23);
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<Polygon> a, b;
        for (int k = 0; k < 5; ++k) {
            a.push_back(random_shape(rng));
            b.push_back(random_shape(rng));
        }
        const RunResult ua = run(a, {}, BooleanOp::Union);
        const RunResult ub = run(b, {}, BooleanOp::Union);
        const RunResult u = run(a, b, BooleanOp::Union);
        const RunResult i = run(a, b, BooleanOp::Intersection);
        ASSERT_TRUE(ua.succeeded && ub.succeeded && u.succeeded && i.succeeded) << trial;
        const double area_a = total_area(ua.set);
        const double area_b = total_area(ub.set);
        EXPECT_NEAR(total_area(u.set) + total_area(i.set), area_a + area_b,
                    1e-9 * (area_a + area_b))
            << "trial " << trial;
    }
}

// --- Clipper 6.4 on straight-only inputs -----------------------------------

Polygon random_convex(std::mt19937_64& rng) {
    std::uniform_int_distribution<int> coord(0, 40), count(3, 7);
    std::uniform_real_distribution<double> unit(0, 1);
    // The centre is integral, the radius is between 2 and 17, and the ring gets 3 to 7 vertices.
    const double cx = coord(rng), cy = coord(rng), r = 2 + unit(rng) * 15;
    const int n = count(rng);
    std::vector<double> angles;
    for (int k = 0; k < n; ++k) {
        angles.push_back(unit(rng) * 2 * kPi);
    }
    // Rising angles make the ring run counter-clockwise; callers that want the other sense reverse
    // it.
    std::sort(angles.begin(), angles.end());
    std::vector<Vec2> v;
    for (double t : angles) {
        // Integral coordinates keep the Clipper 6.4 input exact.
        v.push_back({std::round(cx + r * std::cos(t)), std::round(cy + r * std::sin(t))});
    }
    // Rounding can merge neighbours, so repeated vertices and rings of no area do occur. Around
    // (0,0) with r = 2, the angles 0.1 and 0.2 both round to (2,0).
    return *Polygon::create(v);
}

// Only vertices are carried over, so an arc would turn into its chord: pass straight-edged
// polygons alone. Rounding to nearest matters because a decimal times the scale may land just
// below the integer it stands for, and a plain cast would cut it down by one.
ClipperLib::Paths to_clipper(const std::vector<Polygon>& polys, double scale) {
    ClipperLib::Paths out;
    for (const Polygon& p : polys) {
        ClipperLib::Path path;
        for (const Vec2& v : p.vertices()) {
            path.push_back({static_cast<ClipperLib::cInt>(std::llround(v.x * scale)),
                            static_cast<ClipperLib::cInt>(std::llround(v.y * scale))});
        }
        out.push_back(path);
    }
    return out;
}

// Area is signed and Clipper orients holes against their outers, so the plain sum is the net area.
// The scale enters once per axis: a 2 by 3 rectangle at scale 1000 measures 6,000,000, which
// divided by 1000 * 1000 is 6.
double clipper_area(const ClipperLib::Paths& paths, double scale) {
    double a = 0;
    for (const auto& p : paths) {
        a += ClipperLib::Area(p);
    }
    return a / (scale * scale);
}

ClipperLib::PolyFillType to_fill_type(FillRule rule) {
    switch (rule) {
        case FillRule::NonZero:
            return ClipperLib::pftNonZero;
        case FillRule::EvenOdd:
            return ClipperLib::pftEvenOdd;
        case FillRule::Positive:
            return ClipperLib::pftPositive;
        case FillRule::Negative:
            return ClipperLib::pftNegative;
    }
    return ClipperLib::pftNonZero;
}

ClipperLib::ClipType to_clip_type(BooleanOp op) {
    switch (op) {
        case BooleanOp::Union:
            return ClipperLib::ctUnion;
        case BooleanOp::Intersection:
            return ClipperLib::ctIntersection;
        case BooleanOp::Difference:
            return ClipperLib::ctDifference;
        case BooleanOp::Xor:
            return ClipperLib::ctXor;
    }
    return ClipperLib::ctUnion;
}

TEST(BooleanOracleTest, AreasAgreeWithClipper64) {
    std::mt19937_64 rng(31);
    constexpr double kScale = 1e6;
    for (int trial = 0; trial < 150; ++trial) {
        std::vector<Polygon> a, b;
        const int na = 1 + static_cast<int>(rng() % 4);
        const int nb = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < na; ++k) {
            // About one subject shape in four is clockwise, so that windings of both signs occur
            // and the four fill rules give different regions. The clip shapes all stay
            // counter-clockwise, which leaves the clip region empty under the Negative rule.
            a.push_back(rng() % 4 == 0 ? random_convex(rng).reversed() : random_convex(rng));
        }
        for (int k = 0; k < nb; ++k) {
            b.push_back(random_convex(rng));
        }
        for (FillRule rule :
             {FillRule::NonZero, FillRule::EvenOdd, FillRule::Positive, FillRule::Negative}) {
            for (BooleanOp op : kOps) {
                const RunResult mine = run(a, b, op, rule);
                ASSERT_TRUE(mine.succeeded);
                ClipperLib::Clipper c;
                c.AddPaths(to_clipper(a, kScale), ClipperLib::ptSubject, true);
                c.AddPaths(to_clipper(b, kScale), ClipperLib::ptClip, true);
                ClipperLib::Paths solution;
                const ClipperLib::PolyFillType fill = to_fill_type(rule);
                // The fill type is given twice, for subject and clip, since run applies one rule
                // to both families.
                c.Execute(to_clip_type(op), solution, fill, fill);
                const double expected = clipper_area(solution, kScale);
                const double got = total_area(mine.set);
                // Clipper 6.4 rounds its crossings to the integer grid (1e-6 here).
                EXPECT_NEAR(got, expected, 1e-4)
                    << "trial " << trial << " op " << static_cast<int>(op) << " rule "
                    << static_cast<int>(rule);
            }
        }
    }
}

TEST(BooleanOracleTest, RectangleRingCountsAgreeWithClipper64) {
    // Every rectangle side gets its own coordinate, so that no two rings
    // touch along an edge or at a corner (where either answer's ring count is
    // a valid choice).
    std::mt19937_64 rng(37);
    std::uniform_int_distribution<int> coord(0, 30), size(1, 12);
    for (int trial = 0; trial < 100; ++trial) {
        std::vector<Polygon> a, b;
        int unique = 0;
        for (int k = 0; k < 4; ++k) {
            for (auto* family : {&a, &b}) {
                const double x = coord(rng) + 0.001 * ++unique;
                const double y = coord(rng) + 0.001 * ++unique;
                const double w = size(rng) + 0.001 * ++unique;
                const double h = size(rng) + 0.001 * ++unique;
                family->push_back(
                    *Polygon::create({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}));
            }
        }
        for (BooleanOp op : kOps) {
            const RunResult mine = run(a, b, op);
            ASSERT_TRUE(mine.succeeded);
            ClipperLib::Clipper c;
            // The rectangle coordinates are multiples of 0.001, so this scale makes them whole
            // numbers. Crossings of axis-parallel sides reuse those coordinates, so Clipper has
            // nothing to round and the area bound can be tight.
            c.AddPaths(to_clipper(a, 1000), ClipperLib::ptSubject, true);
            c.AddPaths(to_clipper(b, 1000), ClipperLib::ptClip, true);
            ClipperLib::Paths solution;
            c.Execute(to_clip_type(op), solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
            const double expected = clipper_area(solution, 1000);
            // The floor of 1 keeps the bound above zero when the expected region is empty.
            EXPECT_NEAR(total_area(mine.set), expected, 1e-9 * std::max(1.0, expected))
                << "trial " << trial << " op " << static_cast<int>(op);
            // The two sides of an exclusive-or meet at every crossing point,
            // so its pieces touch there and either count is valid.
            if (op != BooleanOp::Xor) {
                // Clipper returns outers and holes alike as separate paths, so this compares the
                // number of all rings, holes included.
                EXPECT_EQ(mine.set.size(), solution.size())
                    << "trial " << trial << " op " << static_cast<int>(op);
            }
        }
    }
}

// Two long sides that close on each other slowly, apart by far more than
// the tolerance for hundreds of scan lines (set by a comb ring beside them)
// before they cross, touch or pass within a hair: where they meet is found as
// Clipper 6.4 finds it, at decimal scales.
TEST(BooleanOracleTest, SidesClosingSlowlyMeetWhereClipper64FindsThem) {
    struct Case {
        const char* name;
        // The clip's left side runs from (top_x, 1000) down to (bottom_x, 0),
        // through (middle_x, 500) when middle_x is set; the subject's right
        // side runs from (0, 1000) to (60, 0).
        double top_x;
        double middle_x;
        double bottom_x;
        // Whether the ring counts are Clipper's: where the two touch at a
        // point, either count is a valid answer.
        bool counts;
    };
    // At height y the subject's right side is at x = 60 - 0.06y. In the first case the clip's side
    // is at 59 - 0.058y, so the two meet where 1 = 0.002y, at y = 500 and x = 30. A middle_x of 30
    // puts the clip's vertex exactly on the subject's side, and 30.0001 puts it 0.0001 to the
    // right.
    const Case cases[] = {
        {"crossing at a comb height", 1, 0, 59, true},
        {"crossing between comb heights", 1, 0, 59.4, true},
        {"crossing at a hair's angle", 0.001, 0, 59.999, true},
        {"touching at a vertex", 1, 30, 1, false},
        {"passing a hair apart", 1, 30.0001, 1, true},
    };
    for (const double scale : {1e-3, 1.0, 1e3}) {
        const auto at = [scale](double x, double y) { return Vec2{x * scale, y * scale}; };
        // The comb: a ring beside the others with a vertex at every 2.5 in
        // height.
        std::vector<Vec2> comb{at(1000, 0), at(1010, 0)};
        for (int k = 1; k < 400; ++k) {
            // x alternates between 1010.5 and 1010, so no vertex lies on a straight line between
            // its neighbours. The comb starts at x = 1000 while the clip ends at 200, so the two
            // never overlap.
            comb.push_back(at(1010 + 0.5 * (k % 2), 2.5 * k));
        }
        comb.push_back(at(1010, 1000));
        comb.push_back(at(1000, 1000));
        for (const Case& c : cases) {
            const std::vector<Polygon> a{
                *Polygon::create({at(-100, 0), at(60, 0), at(0, 1000), at(-100, 1000)}),
                *Polygon::create(comb)};
            std::vector<Vec2> clip{at(c.bottom_x, 0), at(200, 0), at(200, 1000), at(c.top_x, 1000)};
            if (c.middle_x != 0) {
                // Must come last: the ring closes from here to the first vertex, so the left side
                // runs from top_x through middle_x to bottom_x.
                clip.push_back(at(c.middle_x, 500));
            }
            const std::vector<Polygon> b{*Polygon::create(clip)};
            // Clipper 6.4 on a grid of a millionth of the shapes' unit.
            const double grid = 1e6 / scale;
            for (BooleanOp op : kOps) {
                const RunResult mine = run(a, b, op);
                ASSERT_TRUE(mine.succeeded) << c.name << " at scale " << scale;
                ClipperLib::Clipper clipper;
                // The grid shrinks as the shapes grow, so Clipper gets the same integers at every
                // scale, up to rounding: x = 60 is always 60,000,000.
                clipper.AddPaths(to_clipper(a, grid), ClipperLib::ptSubject, true);
                clipper.AddPaths(to_clipper(b, grid), ClipperLib::ptClip, true);
                ClipperLib::Paths solution;
                clipper.Execute(to_clip_type(op), solution, ClipperLib::pftNonZero,
                                ClipperLib::pftNonZero);
                // Clipper 6.4 rounds its crossings to its grid.
                EXPECT_NEAR(total_area(mine.set), clipper_area(solution, grid),
                            1e-3 * scale * scale)
                    << c.name << " at scale " << scale << " op " << static_cast<int>(op);
                if (c.counts && op != BooleanOp::Xor) {
                    EXPECT_EQ(mine.set.size(), solution.size())
                        << c.name << " at scale " << scale << " op " << static_cast<int>(op);
                }
            }
        }
    }
}

}  // namespace
}  // namespace lib_polygon::boolean_property_test
