// The boolean operations are scale-free: an input scaled by a factor from
// 1e-4 to 1e4, decimal factors included, gives the same result scaled (ring
// count, orientation and area). And regions given as pieces that share edges
// come back merged, as if drawn whole.

#include <gtest/gtest.h>

#include "polygon_test_support.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "boolean_test_support.hpp"
#include "lib_polygon/boolean.hpp"

namespace lib_polygon::boolean_scale_test {
namespace {

using namespace testing;
using Ring = std::vector<Vec2>;

constexpr FillRule kRules[] = {FillRule::NonZero, FillRule::EvenOdd, FillRule::Positive,
                               FillRule::Negative};
constexpr double kFactors[] = {1e-4, 3e-4, 0.001, 0.007, 0.0125,  0.07, 0.1, 0.3,
                               2.5,  7,    13,    100,   123.456, 1000, 3e3, 1e4};

std::vector<Polygon> scaled(const std::vector<Ring>& rings, double f) {
    std::vector<Polygon> out;
    for (const Ring& r : rings) {
        Ring v;
        for (const Vec2 p : r) {
            v.push_back({p.x * f, p.y * f});
        }
        out.push_back(*Polygon::create(std::move(v)));
    }
    return out;
}

// The signed ring areas of the result, in units of the unscaled input.
std::vector<double> ring_areas(const PolygonSet& set, double f) {
    std::vector<double> areas;
    for (const Polygon& p : set.polygons()) {
        areas.push_back(p.signed_area() / (f * f));
    }
    std::sort(areas.begin(), areas.end());
    return areas;
}

struct Case {
    std::vector<Ring> subject;
    std::vector<Ring> clip;
};

// Checks every operation and fill rule at every factor from `smallest` on
// against the unscaled result; returns the number of comparisons.
int expect_scale_free(const Case& c, double smallest) {
    int checked = 0;
    for (BooleanOp op : kOps) {
        for (FillRule rule : kRules) {
            const RunResult reference = run(scaled(c.subject, 1), scaled(c.clip, 1), op, rule);
            EXPECT_TRUE(reference.succeeded);
            const std::vector<double> want = ring_areas(reference.set, 1);
            double total = 1;
            for (double a : want) {
                total += std::fabs(a);
            }
            for (double f : kFactors) {
                if (f < smallest) {
                    continue;
                }
                const RunResult got = run(scaled(c.subject, f), scaled(c.clip, f), op, rule);
                EXPECT_TRUE(got.succeeded);
                const std::vector<double> have = ring_areas(got.set, f);
                ++checked;
                bool same = have.size() == want.size();
                for (size_t i = 0; same && i < have.size(); ++i) {
                    // Same orientation (sign) and area within 1e-9 of the total.
                    same = std::fabs(have[i] - want[i]) <= 1e-9 * total;
                }
                if (!same) {
                    ADD_FAILURE() << "op " << static_cast<int>(op) << " rule "
                                  << static_cast<int>(rule) << " factor " << f << ": "
                                  << have.size() << " rings against " << want.size();
                    return checked;
                }
            }
        }
    }
    return checked;
}

Ring random_ring(std::mt19937_64& rng, int grid) {
    std::uniform_int_distribution<int> coord(0, grid), count(3, 9);
    Ring r;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
        r.push_back({static_cast<double>(coord(rng)), static_cast<double>(coord(rng))});
    }
    return r;
}

TEST(BooleanScale, TheSelfCrossingRingOfTheReportKeepsItsAreaAtDecimalScales) {
    const Ring ring{{390, 200}, {10, 510},  {360, 460}, {780, 490},
                    {20, 90},   {360, 400}, {720, 320}, {500, 470}};
    // The vertex (500, 470) lies on the edge (780, 490)–(360, 460): the
    // region touches itself there and comes back as three rings, the
    // touching ones apart, at every scale.
    for (double f : {1.0, 0.001, 0.07}) {
        const RunResult r = run(scaled({ring}, f), {}, BooleanOp::Union);
        ASSERT_TRUE(r.succeeded);
        EXPECT_EQ(r.set.size(), 3u) << f;
        EXPECT_NEAR(total_area(r.set) / (f * f), 95942.650293557, 1e-4) << f;
    }
}

TEST(BooleanScale, RandomSelfCrossingRingsAreScaleFree) {
    std::mt19937_64 rng(7);
    int checked = 0;
    for (int i = 0; i < 24; ++i) {
        Case c;
        for (int k = 0; k <= i % 2; ++k) {
            c.subject.push_back(random_ring(rng, 1000));
            c.clip.push_back(random_ring(rng, 1000));
        }
        checked += expect_scale_free(c, 1e-4);
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
    // Rings on a coarse grid: many collinear, overlapping and touching
    // edges. Below a factor of 1e-3 their crossings come closer together
    // than the engine's 1e-9 mm tolerance, where they merge by design.
    for (int i = 0; i < 16; ++i) {
        checked += expect_scale_free({{random_ring(rng, 20)}, {random_ring(rng, 20)}}, 1e-3);
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
    EXPECT_GT(checked, 5000);
}

TEST(BooleanScale, SquaresSharingEdgesAndTouchingAtCornersAreScaleFree) {
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<int> pick(0, 2);
    int checked = 0;
    for (int i = 0; i < 12; ++i) {
        Case c;
        for (int x = 0; x < 4; ++x) {
            for (int y = 0; y < 4; ++y) {
                const int p = pick(rng);
                if (p == 0) {
                    continue;
                }
                Ring r{{double(x), double(y)},
                       {double(x + 1), double(y)},
                       {double(x + 1), double(y + 1)},
                       {double(x), double(y + 1)}};
                if ((x + y + i) % 5 == 0) {
                    std::reverse(r.begin(), r.end());
                }
                (p == 1 ? c.subject : c.clip).push_back(std::move(r));
            }
        }
        checked += expect_scale_free(c, 1e-4);
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
    EXPECT_GT(checked, 2000);
}

// Whether some segment is run in both directions by the set's rings.
bool has_opposite_edges(const PolygonSet& set) {
    std::map<std::pair<std::pair<double, double>, std::pair<double, double>>, int> seen;
    for (const Polygon& p : set.polygons()) {
        const auto& v = p.vertices();
        for (size_t i = 0; i < v.size(); ++i) {
            const Vec2 a = v[i];
            const Vec2 b = v[(i + 1) % v.size()];
            seen[{{a.x, a.y}, {b.x, b.y}}] += 1;
        }
    }
    for (const auto& [edge, n] : seen) {
        if (seen.contains({edge.second, edge.first})) {
            return true;
        }
    }
    return false;
}

TEST(BooleanMerge, PiecesSharingEdgesComeBackAsTheWholeRegion) {
    // Two squares side by side, as one family and as two.
    const PolygonSet pair = polygon_union(std::vector<Polygon>{square(0, 0, 1, 1)},
                                          std::vector<Polygon>{square(1, 0, 2, 1)});
    EXPECT_EQ(pair.size(), 1u);
    EXPECT_NEAR(total_area(pair), 2, 1e-12);

    // A 3 × 3 frame around a unit hole, from eight unit squares, and from
    // four bars; against the frame drawn whole.
    std::vector<Polygon> eight;
    for (int x = 0; x < 3; ++x) {
        for (int y = 0; y < 3; ++y) {
            if (x != 1 || y != 1) {
                eight.push_back(square(x, y, x + 1, y + 1));
            }
        }
    }
    const std::vector<Polygon> bars{square(0, 0, 3, 1), square(0, 2, 3, 3), square(0, 1, 1, 2),
                                    square(2, 1, 3, 2)};
    const PolygonSet whole({square(0, 0, 3, 3), square(1, 1, 2, 2).reversed()});
    for (double f : {1.0, 0.07, 1e-4, 123.456}) {
        for (const std::vector<Polygon>* pieces : {&std::as_const(eight), &bars}) {
            std::vector<Polygon> scaled_pieces;
            for (const Polygon& p : *pieces) {
                Ring v;
                for (const Vec2 q : p.vertices()) {
                    v.push_back({q.x * f, q.y * f});
                }
                scaled_pieces.push_back(*Polygon::create(std::move(v)));
            }
            const PolygonSet u = polygon_union(scaled_pieces, {});
            ASSERT_EQ(u.size(), 2u) << f;
            EXPECT_FALSE(has_opposite_edges(u));
            EXPECT_NEAR(total_area(u) / (f * f), 8, 1e-9);
            const auto islands = u.islands();
            ASSERT_EQ(islands.size(), whole.islands().size());
            EXPECT_EQ(islands[0].size(), 2u);
            // Points inside the region, on the former shared edges.
            EXPECT_EQ(u.locate_point(1 * f, 0.5 * f, FillRule::NonZero), PointLocation::Inside);
            EXPECT_EQ(u.locate_point(0.5 * f, 1 * f, FillRule::NonZero), PointLocation::Inside);
            EXPECT_EQ(u.locate_point(1.5 * f, 1.5 * f, FillRule::NonZero), PointLocation::Outside);
        }
    }
}

TEST(BooleanMerge, RingsTouchingAtAVertexComeBackApart) {
    // Two squares meeting only at (1, 1), as one family.
    const PolygonSet u =
        polygon_union(std::vector<Polygon>{square(0, 0, 1, 1), square(1, 1, 2, 2)}, {});
    ASSERT_EQ(u.size(), 2u);
    for (const Polygon& p : u.polygons()) {
        EXPECT_NEAR(p.signed_area(), 1, 1e-12);
    }
}

TEST(BooleanMerge, TrianglesMeetingAtOneCornerEachComeBackWhole) {
    // Triangles whose only contact is one common corner. Tracing the rings
    // again turns there into the next side clockwise from the way back: in
    // a fan the sides lie far apart in direction; in a bow tie the side
    // that comes in runs on in one line with a side of the other triangle
    // going out: a turn of exactly half a turn, ordered by the angles.
    struct Case {
        const char* name;
        std::vector<Ring> triangles;
    };
    const std::vector<Case> cases{
        {"fan",
         {{{0, 0}, {4, 1}, {3, 3}},
          {{0, 0}, {-1, 4}, {-3, 2}},
          {{0, 0}, {-4, -1}, {-2, -3}},
          {{0, 0}, {2, -4}, {4, -2}}}},
        {"bow tie", {{{0, 0}, {4, 1}, {4, 3}}, {{0, 0}, {-4, -3}, {-1, -4}}}},
        {"bow tie and fan",
         {{{0, 0}, {4, 1}, {4, 3}},
          {{0, 0}, {-4, -3}, {-1, -4}},
          {{0, 0}, {-1, 4}, {-3, 2}},
          {{0, 0}, {2, -4}, {4, -2}}}},
    };
    // Rings compared as sets of vertices, the set of rings in any order.
    const auto vertex_less = [](Vec2 a, Vec2 b) { return a.x != b.x ? a.x < b.x : a.y < b.y; };
    const auto ring_less = [&](const Ring& a, const Ring& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), vertex_less);
    };
    const auto sorted = [&](Ring r) {
        std::sort(r.begin(), r.end(), vertex_less);
        return r;
    };
    for (const Case& c : cases) {
        for (double f : {1.0, 0.07, 1e-4, 123.456}) {
            std::vector<Polygon> pieces;
            std::vector<Ring> expected;
            for (const Ring& t : c.triangles) {
                Ring v;
                for (const Vec2 q : t) {
                    v.push_back({q.x * f, q.y * f});
                }
                pieces.push_back(*Polygon::create(v));
                expected.push_back(sorted(v));
            }
            const PolygonSet u = polygon_union(pieces, {});
            std::vector<Ring> got;
            for (const Polygon& p : u.polygons()) {
                EXPECT_GT(p.signed_area(), 0) << c.name << " " << f;
                got.push_back(sorted(p.vertices()));
            }
            std::sort(expected.begin(), expected.end(), ring_less);
            std::sort(got.begin(), got.end(), ring_less);
            EXPECT_EQ(got, expected) << c.name << " " << f;
        }
    }
}

}  // namespace
}  // namespace lib_polygon::boolean_scale_test
