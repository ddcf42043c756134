// The sweep's Voronoi vertices against Boost.Polygon's segment Voronoi
// builder, on integer boundaries where every circle event is decided in
// decimals.

#include <gtest/gtest.h>

#include <boost/polygon/polygon.hpp>
#include <boost/polygon/voronoi.hpp>
#include <cmath>
#include <random>
#include <vector>

#include "lib_medial_axis/input.hpp"
#include "site.hpp"
#include "sweep/sweep.hpp"
#include "voronoi_diagram.hpp"

namespace lib_medial_axis::voronoi_oracle_test {
namespace {

using lib_polygon::Vec2;

// A star-shaped ring around (cx, cy) with integer vertices.
std::vector<Vec2> integer_star(std::mt19937& rng, double cx, double cy, double r_lo, double r_hi,
                               int n, bool clockwise) {
    std::uniform_real_distribution<double> jitter(0.0, 0.6);
    std::uniform_real_distribution<double> radius(r_lo, r_hi);
    std::vector<Vec2> ring;
    for (int i = 0; i < n; ++i) {
        const double angle = (i + jitter(rng)) * 2 * M_PI / n * (clockwise ? -1 : 1);
        const double r = radius(rng);
        const Vec2 p{std::round(cx + r * std::cos(angle)), std::round(cy + r * std::sin(angle))};
        if (ring.empty() || !(ring.back() == p)) {
            ring.push_back(p);
        }
    }
    if (ring.size() > 1 && ring.front() == ring.back()) {
        ring.pop_back();
    }
    return ring;
}

struct Region {
    std::vector<std::vector<Vec2>> rings;
};

Region random_region(std::mt19937& rng) {
    Region r;
    std::uniform_int_distribution<int> count(6, 28);
    r.rings.push_back(integer_star(rng, 50, 50, 30, 48, count(rng), false));
    std::uniform_int_distribution<int> holes(0, 2);
    const int h = holes(rng);
    for (int i = 0; i < h; ++i) {
        r.rings.push_back(integer_star(rng, i == 0 ? 38 : 62, 50, 3, 8, 5 + i, true));
    }
    return r;
}

std::vector<InputSegment> segments_of(const Region& region) {
    MedialAxisInput input;
    for (size_t i = 0; i < region.rings.size(); ++i) {
        input.add_ring(region.rings[i], i == 0);
    }
    return input.segments;
}

bool near(double ax, double ay, double bx, double by) {
    return std::fabs(ax - bx) <= 1e-9 && std::fabs(ay - by) <= 1e-9;
}

TEST(VoronoiOracleTest, VerticesAgreeWithBoostPolygon) {
    std::mt19937 rng(42);
    for (int round = 0; round < 100; ++round) {
        const Region region = random_region(rng);
        const std::vector<InputSegment> segments = segments_of(region);

        VoronoiDiagram ours;
        uint64_t fallbacks = 0;
        SweepChecks checks{true, false};
        ASSERT_TRUE(sweep(build_sites(segments), CircleMode::Hybrid, ours, fallbacks, &checks))
            << round;
        ours.clean_up();
        EXPECT_FALSE(checks.mismatch) << "indexed search differs from the walk, round " << round;

        std::vector<boost::polygon::segment_data<int>> boost_segments;
        for (const InputSegment& s : segments) {
            boost_segments.emplace_back(
                boost::polygon::point_data<int>(static_cast<int>(s.x0), static_cast<int>(s.y0)),
                boost::polygon::point_data<int>(static_cast<int>(s.x1), static_cast<int>(s.y1)));
        }
        boost::polygon::voronoi_diagram<double> theirs;
        boost::polygon::construct_voronoi(boost_segments.begin(), boost_segments.end(), &theirs);

        size_t matched = 0;
        for (uint32_t v : ours.vertex_order) {
            const VoronoiVertex& p = ours.vertices[v];
            bool found = false;
            for (const auto& q : theirs.vertices()) {
                if (near(p.x, p.y, q.x(), q.y())) {
                    found = true;
                    break;
                }
            }
            EXPECT_TRUE(found) << "round " << round << ": vertex (" << p.x << ", " << p.y
                               << ") has no Boost counterpart";
            matched += found;
        }
        for (const auto& q : theirs.vertices()) {
            bool found = false;
            for (uint32_t v : ours.vertex_order) {
                if (near(ours.vertices[v].x, ours.vertices[v].y, q.x(), q.y())) {
                    found = true;
                    break;
                }
            }
            EXPECT_TRUE(found) << "round " << round << ": Boost vertex (" << q.x() << ", " << q.y()
                               << ") is missing";
        }
        EXPECT_EQ(ours.vertex_order.size(), theirs.vertices().size()) << round;
        EXPECT_GT(matched, segments.size() / 2);
    }
}

}  // namespace
}  // namespace lib_medial_axis::voronoi_oracle_test
