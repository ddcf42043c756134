// The medial axis of random regions with holes at scales from 1e-4 to 1e4 mm
// and offsets up to 1e5 mm, in every circle mode: every piece inside, every
// piece end on the axis (two nearest contacts at one distance, by brute
// force), and the axis of a region scaled by ten the axis scaled by ten.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "lib_medial_axis/medial_axis.hpp"
#include "medial_check.hpp"

namespace lib_medial_axis::medial_axis_scale_test {
namespace {

using lib_polygon::Vec2;
using testing::Rings;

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

// A star of unit size with up to two star holes.
Rings random_region(std::mt19937& rng) {
    std::uniform_int_distribution<int> count(5, 18);
    std::uniform_int_distribution<int> hole_count(0, 2);
    Rings rings{star(rng, {0, 0}, 0.6, 1.0, count(rng), false)};
    const int holes = hole_count(rng);
    for (int i = 0; i < holes; ++i) {
        rings.push_back(star(rng, {i == 0 ? -0.25 : 0.25, 0.0}, 0.04, 0.15, 4 + i, true));
    }
    return rings;
}

Rings transformed(const Rings& rings, double scale, Vec2 offset) {
    Rings out = rings;
    for (auto& ring : out) {
        for (Vec2& p : ring) {
            p = {offset.x + scale * p.x, offset.y + scale * p.y};
        }
    }
    return out;
}

std::vector<MedialEdge> axis_of(const Rings& rings, CircleMode mode) {
    MedialAxisInput input;
    input.circle_mode = mode;
    for (size_t i = 0; i < rings.size(); ++i) {
        input.add_ring(rings[i], i == 0);
    }
    auto r = medial_axis_compute(input);
    EXPECT_TRUE(r) << r.error().to_string();
    return r ? *r : std::vector<MedialEdge>{};
}

// Every piece end of `a` lies within tol of a piece end of `b`.
size_t ends_missing(const std::vector<MedialEdge>& a, const std::vector<MedialEdge>& b,
                    double tol) {
    size_t missing = 0;
    for (const MedialEdge& e : a) {
        for (const Vec2 p : {e.start, e.end}) {
            bool found = false;
            for (const MedialEdge& f : b) {
                for (const Vec2 q : {f.start, f.end}) {
                    found = found || std::hypot(p.x - q.x, p.y - q.y) <= tol;
                }
            }
            missing += found ? 0 : 1;
        }
    }
    return missing;
}

const char* mode_name(CircleMode m) {
    return m == CircleMode::Fast ? "Fast" : m == CircleMode::Exact ? "Exact" : "Hybrid";
}

TEST(MedialAxisScaleTest, MedialAtEveryScaleAndOffsetInEveryMode) {
    std::mt19937 rng(2026);
    const double offsets[] = {0.0, 37.25, 1e3, 1e5};
    size_t checked = 0;
    // Every scale with every offset: a region 1e-4 across at 1e5 from the
    // origin is a feature a billion times smaller than its coordinates.
    for (int round = 0; round < 32; ++round) {
        const Rings unit = random_region(rng);
        const double scale = std::pow(10.0, round % 8 - 4);
        const double o = offsets[round / 8];
        const Rings rings = transformed(unit, scale, {o, -0.5 * o});
        const Rings ten = transformed(rings, 10.0, {0, 0});
        for (CircleMode mode : {CircleMode::Hybrid, CircleMode::Fast, CircleMode::Exact}) {
            const std::string context = std::string(mode_name(mode)) + " round " +
                                        std::to_string(round) + " scale " + std::to_string(scale) +
                                        " offset " + std::to_string(o);
            const std::vector<MedialEdge> axis = axis_of(rings, mode);
            ASSERT_FALSE(axis.empty()) << context;
            checked += testing::expect_medial(rings, axis, context);
            const std::vector<MedialEdge> scaled = axis_of(ten, mode);
            checked += testing::expect_medial(ten, scaled, context + " x10");
            std::vector<MedialEdge> expected = axis;
            for (MedialEdge& e : expected) {
                e.start = {10 * e.start.x, 10 * e.start.y};
                e.end = {10 * e.end.x, 10 * e.end.y};
            }
            const double tol = 10 * testing::medial_tolerance(ten);
            EXPECT_EQ(ends_missing(scaled, expected, tol), 0U) << context;
            EXPECT_EQ(ends_missing(expected, scaled, tol), 0U) << context;
        }
    }
    EXPECT_GT(checked, 2000U);
}

// Decimal-grid coordinates are not exact doubles: a 1 mm hexagon on a 0.1 mm
// grid and its copies scaled by powers of ten give the same axis, scaled.
TEST(MedialAxisScaleTest, DecimalGridHexagonAtEveryScale) {
    const Rings unit{{{0, 0}, {0.6, 0}, {0.9, 0.5}, {0.6, 1.0}, {0, 1.0}, {-0.3, 0.5}}};
    for (CircleMode mode : {CircleMode::Hybrid, CircleMode::Fast, CircleMode::Exact}) {
        const std::vector<MedialEdge> base = axis_of(unit, mode);
        ASSERT_FALSE(base.empty());
        testing::expect_medial(unit, base, mode_name(mode));
        for (int k = -4; k <= 4; ++k) {
            const double f = std::pow(10.0, k);
            Rings scaled = unit;
            for (Vec2& p : scaled[0]) {
                // The grid written at that scale, as a reader would parse it.
                p = {std::round(p.x * 10) / 10 * f, std::round(p.y * 10) / 10 * f};
            }
            const std::string context = std::string(mode_name(mode)) + " 1e" + std::to_string(k);
            const std::vector<MedialEdge> axis = axis_of(scaled, mode);
            testing::expect_medial(scaled, axis, context);
            std::vector<MedialEdge> expected = base;
            for (MedialEdge& e : expected) {
                e.start = {f * e.start.x, f * e.start.y};
                e.end = {f * e.end.x, f * e.end.y};
            }
            const double tol = 10 * testing::medial_tolerance(scaled);
            EXPECT_EQ(ends_missing(axis, expected, tol), 0U) << context;
            EXPECT_EQ(ends_missing(expected, axis, tol), 0U) << context;
        }
    }
}

}  // namespace
}  // namespace lib_medial_axis::medial_axis_scale_test
