#include "lib_mesh/bspline.hpp"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace lib_mesh {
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
}  // namespace lib_mesh
