#include "lib_mesh/bspline.hpp"

#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace lib_mesh::bspline_test {
namespace {

std::vector<std::vector<Vec3>> grid4() {
    std::vector<std::vector<Vec3>> g(4, std::vector<Vec3>(4));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            g[i][j] = {double(i), double(j), double((i * 7 + j * 3) % 5)};
    return g;
}

const std::vector<double> kClamped{0, 0, 0, 0, 1, 1, 1, 1};

// Cox–de Boor recursion, written independently of the de Boor evaluator.
double basis(const std::vector<double>& t, size_t i, size_t p, double x) {
    if (p == 0) {
        // The last non-empty span is closed on the right.
        const bool last = t[i + 1] == t.back() && t[i] < t[i + 1];
        return (t[i] <= x && (x < t[i + 1] || (last && x == t[i + 1]))) ? 1.0 : 0.0;
    }
    double a = 0.0, b = 0.0;
    if (t[i + p] - t[i] > 0)
        a = (x - t[i]) / (t[i + p] - t[i]) * basis(t, i, p - 1, x);
    if (t[i + p + 1] - t[i + 1] > 0)
        b = (t[i + p + 1] - x) / (t[i + p + 1] - t[i + 1]) * basis(t, i + 1, p - 1, x);
    return a + b;
}

TEST(BSplineSurface, ClampedCornersAndBasisOracle) {
    const auto g = grid4();
    auto s = BSplineSurface::create(g, 3, 3, kClamped, kClamped);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->evaluate(0, 0), g[0][0]);
    EXPECT_EQ(s->evaluate(1, 1), g[3][3]);
    EXPECT_EQ(s->evaluate(1, 0), g[3][0]);

    // Non-uniform knots with a double interior knot, against the recursion.
    const std::vector<double> ku{0, 0, 0, 0.3, 0.3, 1, 1, 1};
    std::vector<std::vector<Vec3>> g5(5, std::vector<Vec3>(4));
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> d(-10, 10);
    for (auto& row : g5)
        for (auto& p : row)
            p = {d(rng), d(rng), d(rng)};
    auto s2 = BSplineSurface::create(g5, 2, 3, ku, kClamped);
    ASSERT_TRUE(s2.has_value()) << s2.error();
    for (double u : {0.0, 0.1, 0.3, 0.31, 0.77, 1.0}) {
        for (double v : {0.0, 0.25, 0.5, 0.999, 1.0}) {
            Vec3 expected{};
            for (size_t i = 0; i < 5; ++i)
                for (size_t j = 0; j < 4; ++j) {
                    const double w = basis(ku, i, 2, u) * basis(kClamped, j, 3, v);
                    expected = expected + w * g5[i][j];
                }
            const Vec3 got = s2->evaluate(u, v);
            EXPECT_NEAR(got.x, expected.x, 1e-9) << u << "," << v;
            EXPECT_NEAR(got.y, expected.y, 1e-9);
            EXPECT_NEAR(got.z, expected.z, 1e-9);
        }
    }
}

TEST(BSplineSurface, DegreeZeroNaNAndExtrapolation) {
    auto one = BSplineSurface::create({{{1, 2, 3}}}, 0, 0, {5, 6}, {-1, 1});
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->evaluate(100, -100), (Vec3{1, 2, 3}));
    auto tri = one->mesh(1, 1);
    ASSERT_TRUE(tri.has_value());
    ASSERT_EQ(tri->size(), 2u);
    for (const auto& t : *tri)
        for (const auto& p : t)
            EXPECT_EQ(p, (Vec3{1, 2, 3}));

    // A straight line of control points extrapolates linearly beyond the domain.
    std::vector<std::vector<Vec3>> line = {{{0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}}};
    auto flat = BSplineSurface::create(line, 1, 1, {0, 0, 1, 1}, {0, 0, 1, 1});
    ASSERT_TRUE(flat.has_value());
    EXPECT_EQ(flat->evaluate(2, -1), (Vec3{2, -1, 0}));
    EXPECT_TRUE(std::isnan(flat->evaluate(std::nan(""), 0.5).x));
}

TEST(BSplineSurface, ConstructionAndSamplingErrors) {
    const auto g = grid4();
    struct Case {
        std::vector<std::vector<Vec3>> grid;
        size_t du, dv;
        std::vector<double> ku, kv;
        std::string message;
    };
    auto ragged = g;
    ragged[2].pop_back();
    const std::vector<Case> cases = {
        {{}, 1, 1, kClamped, kClamped, "the control grid must be non-empty and rectangular"},
        {{{}}, 0, 0, {0, 1}, {0, 1}, "the control grid must be non-empty and rectangular"},
        {ragged, 3, 3, kClamped, kClamped, "the control grid must be non-empty and rectangular"},
        {g, 4, 3, {}, kClamped, "U degree 4 needs more than 4 control points"},
        {g, 3, 3, {0, 0, 0, 1, 1, 1, 1}, kClamped, "U knot vector has 7 knots, needs 8"},
        {g,
         3,
         3,
         kClamped,
         {0, 0, 0, 0, std::nan(""), 1, 1, 1},
         "V knots must be non-decreasing numbers"},
        {g, 3, 3, kClamped, {0, 0, 0, 0.5, 0.4, 1, 1, 1}, "V knots must be non-decreasing numbers"},
    };
    for (const Case& c : cases) {
        auto s = BSplineSurface::create(c.grid, c.du, c.dv, c.ku, c.kv);
        ASSERT_FALSE(s.has_value()) << c.message;
        EXPECT_EQ(s.error(), c.message);
    }
    auto s = BSplineSurface::create(g, 3, 3, kClamped, kClamped);
    EXPECT_EQ(s->mesh(0, 3).error(), "nu and nv must be >= 1");
    EXPECT_FALSE(s->mesh(100000, 100000).has_value());
    auto tris = s->mesh(3, 2);
    ASSERT_TRUE(tris.has_value());
    ASSERT_EQ(tris->size(), 12u);
    EXPECT_EQ((*tris)[0][0], s->evaluate(0, 0));
    EXPECT_EQ((*tris)[0][1], s->evaluate(1.0 / 3.0, 0));
    EXPECT_EQ((*tris)[0][2], s->evaluate(1.0 / 3.0, 0.5));
    EXPECT_EQ(tris->back()[1], s->evaluate(1, 1));
}

}  // namespace
}  // namespace lib_mesh::bspline_test

namespace lib_mesh::bspline_test {
namespace {

// The largest distance, over points spread through every triangle of the
// mesh at counts `n`, between the triangle's point and the surface at the
// same parameters.
double largest_deviation(const BSplineSurface& s, SampleCounts n) {
    const size_t rows = s.rows();
    const double u0 = s.knots_u()[s.degree_u()], u1 = s.knots_u()[rows];
    const double v0 = s.knots_v()[s.degree_v()], v1 = s.knots_v()[s.columns()];
    auto at_u = [&](double i) { return u0 + (u1 - u0) * i / n.nu; };
    auto at_v = [&](double j) { return v0 + (v1 - v0) * j / n.nv; };
    double worst = 0.0;
    for (uint32_t i = 0; i < n.nu; ++i) {
        for (uint32_t j = 0; j < n.nv; ++j) {
            const Vec3 p00 = s.evaluate(at_u(i), at_v(j));
            const Vec3 p10 = s.evaluate(at_u(i + 1), at_v(j));
            const Vec3 p11 = s.evaluate(at_u(i + 1), at_v(j + 1));
            const Vec3 p01 = s.evaluate(at_u(i), at_v(j + 1));
            for (int a = 0; a <= 8; ++a) {
                for (int b = 0; b <= 8; ++b) {
                    const double x = a / 8.0, y = b / 8.0;
                    // Below the diagonal: (p00, p10, p11); above: (p00, p11, p01).
                    const Vec3 flat = y <= x ? p00 + (p10 - p00) * x + (p11 - p10) * y
                                             : p00 + (p11 - p01) * x + (p01 - p00) * y;
                    const Vec3 on = s.evaluate(at_u(i + x), at_v(j + y));
                    worst = std::fmax(worst, (on - flat).length());
                }
            }
        }
    }
    return worst;
}

BSplineSurface surface(std::vector<std::vector<Vec3>> grid, size_t du, size_t dv,
                       std::vector<double> ku, std::vector<double> kv) {
    auto s = BSplineSurface::create(std::move(grid), du, dv, std::move(ku), std::move(kv));
    EXPECT_TRUE(s.has_value()) << s.error();
    return *s;
}

// Sampling follows the error the surface has: a flat face takes one step
// each way however large, a singly curved one steps only across its
// curvature, and every count keeps the triangles within the tolerance.
TEST(BSplineSurface, SampleCountsFollowTheChordError) {
    const std::vector<double> linear{0, 0, 1, 1};
    // A cubic patch 2.5 m square whose control points are evenly spaced:
    // flat and evenly parametrised.
    std::vector<std::vector<Vec3>> flat(4, std::vector<Vec3>(4));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            flat[i][j] = {2500.0 * i / 3, 2500.0 * j / 3, 7};
    // A quarter cylinder of radius 100 along y (quadratic in u, straight in v),
    // its control points on the circle's tangents.
    const std::vector<std::vector<Vec3>> cylinder{{{100, 0, 0}, {100, 400, 0}},
                                                  {{100, 0, 100}, {100, 400, 100}},
                                                  {{0, 0, 100}, {0, 400, 100}}};
    // A bent strip: two planes meeting at a corner (degree 1, knot 0.5 once).
    const std::vector<std::vector<Vec3>> bent{
        {{0, 0, 0}, {0, 10, 0}}, {{5, 0, 5}, {5, 10, 5}}, {{10, 0, 0}, {10, 10, 0}}};
    // A saddle: a bilinear patch with its corners twisted.
    const std::vector<std::vector<Vec3>> saddle{{{0, 0, 0}, {0, 50, 10}},
                                                {{50, 0, 10}, {50, 50, 0}}};
    const struct {
        const char* name;
        BSplineSurface s;
        double tolerance;
        uint32_t nu, nv;  // 0: more than one
    } cases[] = {
        {"flat cubic 2.5 m", surface(flat, 3, 3, kClamped, kClamped), 1.0, 1, 1},
        {"flat cubic 2.5 m at 0.05", surface(flat, 3, 3, kClamped, kClamped), 0.05, 1, 1},
        {"planar bilinear",
         surface({{{0, 0, 0}, {0, 10, 0}}, {{4, 0, 1}, {4, 10, 1}}}, 1, 1, linear, linear), 1.0, 1,
         1},
        {"cylinder", surface(cylinder, 2, 1, {0, 0, 0, 1, 1, 1}, linear), 0.1, 0, 1},
        {"bent strip", surface(bent, 1, 1, {0, 0, 0.5, 1, 1}, linear), 0.5, 0, 1},
        {"saddle", surface(saddle, 1, 1, linear, linear), 0.2, 0, 0},
        {"wavy cubic", surface(grid4(), 3, 3, kClamped, kClamped), 0.05, 0, 0},
    };
    for (const auto& c : cases) {
        const SampleCounts n = c.s.sample_counts(c.tolerance);
        if (c.nu != 0) {
            EXPECT_EQ(n.nu, c.nu) << c.name;
        } else {
            EXPECT_GT(n.nu, 1u) << c.name;
        }
        if (c.nv != 0) {
            EXPECT_EQ(n.nv, c.nv) << c.name;
        } else {
            EXPECT_GT(n.nv, 1u) << c.name;
        }
        EXPECT_LE(largest_deviation(c.s, n), c.tolerance) << c.name;
        // Not far more than needed: half the steps each way strays further.
        if (n.nu > 1 && n.nv > 1) {
            EXPECT_GT(largest_deviation(c.s, {n.nu / 4 + 1, n.nv / 4 + 1}), c.tolerance / 8)
                << c.name;
        }
    }
    // A 1 mm chord error on the quarter cylinder of radius 100: the chord of
    // a step of angle a misses by 100 (1 - cos(a / 2)); about 12 steps over
    // the quarter turn are the least, and the bound stays within a few times that.
    const SampleCounts n = cases[3].s.sample_counts(1.0);
    EXPECT_GE(n.nu, 6u);
    EXPECT_LE(n.nu, 60u);
}

// Control points beyond the double range's square root make bounds that
// are not finite: the counts saturate instead of wrapping, and NaN control
// points give one step.
// Held within a number of triangles, the sampling keeps the asked tolerance
// when it fits and else doubles it until it does; mesh_into appends the
// same triangles mesh makes.
TEST(BSplineSurface, SampleCountsWithinABudgetCoarsenTheTolerance) {
    auto s = BSplineSurface::create(grid4(), 3, 3, kClamped, kClamped);
    ASSERT_TRUE(s.has_value());
    const uint64_t wanted = s->sample_counts(1e-4).triangles();
    ASSERT_GT(wanted, 2000u);
    const struct {
        uint64_t budget;
        bool coarser;
    } cases[] = {{wanted, false}, {wanted - 1, true}, {2000, true}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.budget);
        const auto within = s->sample_counts_within(1e-4, c.budget);
        ASSERT_TRUE(within.has_value());
        EXPECT_LE(within->counts.triangles(), c.budget);
        EXPECT_EQ(within->wanted_triangles, wanted);
        EXPECT_EQ(within->tolerance > 1e-4, c.coarser);
        // The tolerance is the asked one doubled, and half of it would not fit.
        const double doublings = std::log2(within->tolerance / 1e-4);
        EXPECT_NEAR(doublings, std::round(doublings), 1e-9);
        if (c.coarser) {
            EXPECT_GT(s->sample_counts(within->tolerance / 2).triangles(), c.budget);
        }
    }
    EXPECT_FALSE(s->sample_counts_within(1e-4, 1).has_value());

    std::vector<Triangle> out{Triangle{}};
    ASSERT_TRUE(s->mesh_into(3, 2, out).has_value());
    const auto made = s->mesh(3, 2);
    ASSERT_TRUE(made.has_value());
    ASSERT_EQ(out.size(), 1 + made->size());
    EXPECT_TRUE(std::equal(made->begin(), made->end(), out.begin() + 1));
}

TEST(BSplineSurface, SampleCountsSaturate) {
    const std::vector<double> quadratic{0, 0, 0, 1, 1, 1};
    const std::vector<double> linear{0, 0, 1, 1};
    const auto huge = surface({{{0, 0, 0}, {0, 1, 0}},
                               {{1e308, 0, -1e308}, {1e308, 1, -1e308}},
                               {{-1e308, 0, 1e308}, {-1e308, 1, 1e308}}},
                              2, 1, quadratic, linear);
    EXPECT_EQ(huge.sample_counts(1.0).nu, 2147483647u);
    EXPECT_EQ(huge.sample_counts(1.0).triangles(),
              2 * uint64_t{2147483647} * huge.sample_counts(1.0).nv);
    const double nan = std::nan("");
    const auto undefined =
        surface({{{0, 0, 0}, {0, 1, 0}}, {{nan, 0, 0}, {1, 1, 0}}, {{2, 0, 0}, {2, 1, 0}}}, 2, 1,
                quadratic, linear);
    EXPECT_GE(undefined.sample_counts(1.0).nu, 1u);
}

}  // namespace
}  // namespace lib_mesh::bspline_test
