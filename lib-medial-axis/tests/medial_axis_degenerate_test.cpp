// Valid but degenerate regions, each with the spokes its axis must have:
// the ends at radius zero (the corners the axis runs into) and the branch
// points, in every circle mode, with every piece on the axis.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "lib_medial_axis/input.hpp"
#include "lib_medial_axis/medial_axis.hpp"
#include "lib_polygon/edge_arc.hpp"
#include "lib_polygon/polygon.hpp"
#include "medial_check.hpp"

namespace lib_medial_axis {
namespace {

using lib_polygon::Vec2;
using testing::Rings;

struct DegenerateCase {
    const char* name;
    Rings rings;
    // Where the axis reaches the boundary; no other end has radius zero.
    std::vector<Vec2> corners;
    // Points where spokes meet; each is a piece end.
    std::vector<Vec2> branches;
};

Rings nearly_collinear_chain() {
    // A 10 x 4 rectangle whose bottom runs through 50 segments that turn by
    // 1e-12 mm either way.
    std::vector<Vec2> ring;
    for (int i = 0; i < 50; ++i) {
        ring.push_back({0.2 * i, i % 2 == 0 ? 0.0 : 1e-12});
    }
    for (const Vec2 p : {Vec2{10, 0}, Vec2{10, 4}, Vec2{0, 4}}) {
        ring.push_back(p);
    }
    return {ring};
}

bool near(Vec2 a, Vec2 b, double tol) {
    return std::hypot(a.x - b.x, a.y - b.y) <= tol;
}

TEST(MedialAxisDegenerateTest, ValidDegenerateRegionsKeepTheirSpokes) {
    const std::vector<Vec2> square_corners{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const std::vector<DegenerateCase> cases{
        {"V notch 1e-9 deep",
         {{{0, 0}, {4, 0}, {5, 1e-9}, {6, 0}, {10, 0}, {10, 10}, {0, 10}}},
         square_corners,
         {{5, 5}}},
        {"two vertices 1e-13 apart",
         {{{0, 0}, {10, 0}, {10, 1e-13}, {10, 10}, {0, 10}}},
         square_corners,
         {{5, 5}}},
        {"hole vertex on the inside of an outer edge",
         {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{5, 0}, {3, 4}, {7, 4}}},
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 0}},
         {}},
        {"chain of nearly collinear segments",
         nearly_collinear_chain(),
         {{0, 0}, {10, 0}, {10, 4}, {0, 4}},
         {{2, 2}, {8, 2}}},
    };
    for (const DegenerateCase& c : cases) {
        for (CircleMode mode : {CircleMode::Hybrid, CircleMode::Fast, CircleMode::Exact}) {
            const std::string context =
                std::string(c.name) + " mode " + std::to_string(static_cast<int>(mode));
            MedialAxisInput input;
            input.circle_mode = mode;
            for (size_t i = 0; i < c.rings.size(); ++i) {
                input.add_ring(c.rings[i], i == 0);
            }
            const auto r = medial_axis_compute(input);
            ASSERT_TRUE(r) << context << ": " << r.error().to_string();
            testing::expect_medial(c.rings, *r, context);
            const double tol = 1e-6;
            std::vector<Vec2> ends;
            for (const MedialEdge& e : *r) {
                for (const auto& [p, radius] :
                     {std::pair{e.start, e.start_radius}, std::pair{e.end, e.end_radius}}) {
                    ends.push_back(p);
                    if (radius > tol) {
                        continue;
                    }
                    bool expected = false;
                    for (const Vec2 q : c.corners) {
                        expected = expected || near(p, q, tol);
                    }
                    EXPECT_TRUE(expected) << context << ": a spoke into (" << p.x << ", " << p.y
                                          << ") that is no corner";
                }
            }
            for (const Vec2 q : c.corners) {
                bool found = false;
                for (const Vec2 p : ends) {
                    found = found || near(p, q, tol);
                }
                EXPECT_TRUE(found) << context << ": no spoke into (" << q.x << ", " << q.y << ")";
            }
            for (const Vec2 q : c.branches) {
                bool found = false;
                for (const Vec2 p : ends) {
                    found = found || near(p, q, tol);
                }
                EXPECT_TRUE(found)
                    << context << ": no branch point at (" << q.x << ", " << q.y << ")";
            }
        }
    }
}

// A lens of two arcs of radius 600.685 mm (each sweeping 332 degrees)
// drawn with its second vertex repeated six times, as the fuzzer found it:
// about 70,000 chords of 0.1 mm. Every arc used to be listed in every grid
// cell its box covered, so each distance query from inside measured both
// arcs in thousands of cells: minutes per region.
TEST(MedialAxisDegenerateTest, LargeLensWithRepeatedVerticesEndsQuickly) {
    std::vector<Vec2> v{{0, 291.375}};
    v.insert(v.end(), 6, Vec2{0, 0});
    std::vector<lib_polygon::EdgeArc> arcs;
    for (size_t i = 0; i < v.size(); ++i) {
        const Vec2 a = v[i];
        const Vec2 b = v[(i + 1) % v.size()];
        // The centre two chord lengths off the chord's middle.
        arcs.push_back(lib_polygon::EdgeArc::active(
            {(a.x + b.x) / 2 + 2 * (b.y - a.y), (a.y + b.y) / 2 - 2 * (b.x - a.x)}, false));
    }
    const auto lens = lib_polygon::Polygon::from_parts_unchecked(std::move(v), std::move(arcs));
    const double disc_radius = std::hypot(582.75, 145.6875);
    for (CircleMode mode : {CircleMode::Fast, CircleMode::Hybrid}) {
        const auto start = std::chrono::steady_clock::now();
        MedialAxisInput input;
        input.circle_mode = mode;
        ASSERT_TRUE(medial_axis_builder(input, lens, true));
        ASSERT_GT(input.segments.size(), 60000U);
        const auto r = medial_axis_compute(input);
        ASSERT_TRUE(r) << r.error().to_string();
        // Seconds under the sanitizers; it took minutes before.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
        // The axis reaches both discs' centres and never lies farther from
        // the boundary than they do.
        double largest = 0;
        for (const MedialEdge& e : *r) {
            for (const double radius : {e.start_radius, e.end_radius}) {
                EXPECT_GE(radius, 0.0);
                EXPECT_LE(radius, disc_radius * (1 + 1e-9));
                largest = std::max(largest, radius);
            }
        }
        EXPECT_NEAR(largest, disc_radius, 1e-3);
    }
}

}  // namespace
}  // namespace lib_medial_axis
