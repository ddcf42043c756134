// Properties of the medial axis on random regions with holes: every radius
// is the distance to the boundary, and every piece lies in the region.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "lib_medial_axis/medial_axis.hpp"
#include "lib_polygon/polygon.hpp"
#include "medial_check.hpp"

namespace lib_medial_axis::medial_axis_property_test {
namespace {

using lib_polygon::Polygon;
using lib_polygon::Vec2;

// Vertex i sits at (i + jitter) steps of 2π/n with jitter below 0.7, so the angles strictly
// increase and the ring cannot cross itself. With n = 4 neighbours are at most 1.7 * 90 = 153
// degrees apart, under 180, so c stays inside. The clockwise flag negates the angles.
std::vector<Vec2> star(std::mt19937& rng, Vec2 c, double r_lo, double r_hi, int n, bool clockwise) {
    std::uniform_real_distribution<double> jitter(0.0, 0.7);
    std::uniform_real_distribution<double> radius(r_lo, r_hi);
    std::vector<Vec2> ring;
    for (int i = 0; i < n; ++i) {
        const double a = (i + jitter(rng)) * 2 * M_PI / n * (clockwise ? -1 : 1);
        const double r = radius(rng);
        ring.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return ring;
}

// Inside the outer ring and outside every hole, or on the boundary.
bool in_region(const std::vector<std::vector<Vec2>>& rings, Vec2 p, double boundary_distance) {
    // Pieces may end on the boundary itself, for example at a corner, where rounding would decide
    // the crossing test below.
    if (boundary_distance < 1e-9) {
        return true;
    }
    auto inside = [&](const std::vector<Vec2>& ring) {
        bool in = false;
        // Even-odd rule: each edge crossed by a ray from p towards larger x flips the answer. j
        // trails i by one, starting at the closing edge. A horizontal edge fails the first
        // comparison, so the division never sees a zero height.
        for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
            if ((ring[i].y > p.y) != (ring[j].y > p.y) &&
                p.x < (ring[j].x - ring[i].x) * (p.y - ring[i].y) / (ring[j].y - ring[i].y) +
                          ring[i].x) {
                in = !in;
            }
        }
        return in;
    };
    if (!inside(rings[0])) {
        return false;
    }
    for (size_t i = 1; i < rings.size(); ++i) {
        if (inside(rings[i])) {
            return false;
        }
    }
    return true;
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this function, so
// the caller goes on with its next input. Only the two ends of a piece are tested, not the points
// between them.
void check(const MedialAxisInput& input, const std::vector<std::vector<Vec2>>& rings,
           const std::vector<MedialEdge>& pieces, int round) {
    for (const MedialEdge& e : pieces) {
        for (const auto& [p, r] :
             {std::pair{e.start, e.start_radius}, std::pair{e.end, e.end_radius}}) {
            const double expected = testing::boundary_distance(input, p);
            ASSERT_NEAR(r, expected, 1e-9)
                << "round " << round << " at (" << p.x << ", " << p.y << ")";
            ASSERT_TRUE(in_region(rings, p, expected))
                << "round " << round << " at (" << p.x << ", " << p.y << ")";
        }
    }
}

TEST(MedialAxisPropertyTest, RadiiAreBoundaryDistancesAndPiecesStayInside) {
    // The fixed seed makes a failing round repeatable with the same standard library; adding or
    // reordering draws changes every later region.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> count(5, 24);
    std::uniform_int_distribution<int> hole_count(0, 2);
    std::uniform_real_distribution<double> size(5.0, 60.0);
    for (int round = 0; round < 60; ++round) {
        const double s = size(rng);
        const Vec2 c{s * 0.3, -s * 0.2};
        std::vector<std::vector<Vec2>> rings{star(rng, c, 0.6 * s, s, count(rng), false)};
        const int holes = hole_count(rng);
        for (int i = 0; i < holes; ++i) {
            // Hole centres lie 0.5 s apart and each hole reaches at most 0.15 s, so two holes keep
            // at least 0.2 s between them.
            const Vec2 hc{c.x + (i == 0 ? -0.25 : 0.25) * s, c.y};
            rings.push_back(star(rng, hc, 0.04 * s, 0.15 * s, 4 + i, true));
        }
        // Far from the origin, Hybrid compares the double circle with the
        // decimal one instead of taking the decimal one alone.
        std::vector<std::vector<Vec2>> far = rings;
        for (auto& ring : far) {
            for (Vec2& p : ring) {
                p = {p.x + 400, p.y + 250};
            }
        }
        // Pointers spare a copy of the rings; both targets outlive the loop.
        for (const auto& [mode, use] :
             {std::pair{CircleMode::Hybrid, &rings}, std::pair{CircleMode::Exact, &rings},
              std::pair{CircleMode::Hybrid, &far}}) {
            // add_ring accumulates, so each mode starts from a fresh input.
            MedialAxisInput input;
            input.circle_mode = mode;
            for (size_t i = 0; i < use->size(); ++i) {
                input.add_ring((*use)[i], i == 0);
            }
            const auto r = medial_axis_compute(input);
            ASSERT_TRUE(r) << r.error().to_string();
            ASSERT_FALSE(r->empty()) << round;
            // The rings passed must be the ones fed to input: the shifted copy has to be checked
            // against shifted coordinates.
            check(input, *use, *r, round);
        }
    }
}

TEST(MedialAxisPropertyTest, RegionsWithArcs) {
    // A rounded slot with a circular hole: radii also measure to the arcs.
    const std::vector<Vec2> vertices{{0, 0}, {30, 0}, {30, 12}, {0, 12}};
    // Entry i belongs to the edge leaving vertex i, so the sides at x = 30 and x = 0 are curved.
    // (30, 6) is 6 away from both (30, 0) and (30, 12), which makes that end a half circle of
    // radius 6.
    const std::vector<lib_polygon::EdgeArc> arcs{
        lib_polygon::EdgeArc::straight(), lib_polygon::EdgeArc::active({30, 6}, false),
        lib_polygon::EdgeArc::straight(), lib_polygon::EdgeArc::active({0, 6}, false)};
    for (bool arcs_out : {false, true}) {
        MedialAxisInput input;
        // Either setting can share the checks below, since boundary_distance measures to both the
        // segments and the arcs held by input.
        input.curved_as_arcs = arcs_out;
        ASSERT_TRUE(medial_axis_builder(input, *Polygon::with_arcs(vertices, arcs), true));
        ASSERT_TRUE(medial_axis_builder(input, Polygon::circle(15, 6, 2)->reversed(), false));
        const auto r = medial_axis_compute(input);
        ASSERT_TRUE(r) << r.error().to_string();
        ASSERT_FALSE(r->empty());
        for (const MedialEdge& e : *r) {
            EXPECT_NEAR(e.start_radius, testing::boundary_distance(input, e.start), 1e-9);
            EXPECT_NEAR(e.end_radius, testing::boundary_distance(input, e.end), 1e-9);
        }
    }
}

}  // namespace
}  // namespace lib_medial_axis::medial_axis_property_test
