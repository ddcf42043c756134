#include "lib_mesh/drop_cutter.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace lib_mesh::drop_cutter_test {
namespace {

// A grid of heights z(x, y) over [0, w] × [0, w], two triangles a cell.
template <typename Height>
std::shared_ptr<const Heightfield> grid_mesh(double w, int cells, Height&& z) {
    std::vector<Triangle> t;
    const double s = w / cells;
    for (int j = 0; j < cells; ++j) {
        for (int i = 0; i < cells; ++i) {
            const double x0 = i * s, y0 = j * s, x1 = x0 + s, y1 = y0 + s;
            const Vec3 a{x0, y0, z(x0, y0)}, b{x1, y0, z(x1, y0)}, c{x1, y1, z(x1, y1)},
                d{x0, y1, z(x0, y1)};
            t.push_back({a, b, c});
            t.push_back({a, c, d});
        }
    }
    return std::make_shared<const Heightfield>(t);
}

TEST(MeshDropCutter, RestsOnPlanesRidgesAndPeaksAsTheCutterIsShaped) {
    // A plane rising 1 in 2 along x.
    const double m = 0.5;
    const auto plane = grid_mesh(20, 4, [&](double x, double) { return m * x; });
    const double sin = m / std::sqrt(1 + m * m);
    const double cos = 1 / std::sqrt(1 + m * m);
    // A roof along x = 10 falling 3 in 1 to each side, and a lone peak.
    const auto roof = grid_mesh(20, 4, [](double x, double) { return -3 * std::fabs(x - 10); });
    const auto peak = std::make_shared<const Heightfield>(std::vector<Triangle>{
        {Vec3{8, 8, 0}, Vec3{12, 8, 0}, Vec3{10, 10, 5}},
        {Vec3{12, 8, 0}, Vec3{12, 12, 0}, Vec3{10, 10, 5}},
        {Vec3{12, 12, 0}, Vec3{8, 12, 0}, Vec3{10, 10, 5}},
        {Vec3{8, 12, 0}, Vec3{8, 8, 0}, Vec3{10, 10, 5}},
    });
    struct Case {
        const char* what;
        std::shared_ptr<const Heightfield> mesh;
        CutterShape shape;
        double x;
        double expected;
    };
    const Case cases[] = {
        // On a plane the touch lies uphill, where the profile is as steep.
        {"ball on a plane", plane, {0, 2}, 5, m * 5 + 2 / cos - 2},
        {"flat end on a plane", plane, {2, 0}, 5, m * 7},
        {"bull nose on a plane", plane, {1, 1}, 5, m * (5 + 1 + sin) - (1 - cos)},
        // Over a sharp ridge the ball rests on the edge 0.5 mm off its axis.
        {"ball on a ridge", roof, {0, 2}, 10.5, -(2 - std::sqrt(4 - 0.25))},
        {"flat end on a ridge", roof, {2, 0}, 10.5, 0},
        {"bull nose on a ridge", roof, {1, 1}, 11.5, -(1 - std::sqrt(1 - 0.25))},
        // A peak under the flat end holds it at its top; beside a ball it
        // touches the ball's side.
        {"flat end over a peak", peak, {2, 0}, 11.5, 5},
        {"ball beside a peak", peak, {0, 2}, 11.5, 5 - (2 - std::sqrt(4 - 2.25))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(MeshDropCutter(c.mesh, c.shape).height(c.x, 10), c.expected, 1e-9);
    }
    // Beyond its reach of every triangle there is nothing to rest on.
    EXPECT_TRUE(std::isnan(MeshDropCutter(peak, {0, 2}).height(20, 10)));
    EXPECT_TRUE(std::isnan(MeshDropCutter(plane, {0, 2}).height(-2.5, 10)));
}

// Against the points of a fine lattice on every triangle: the cutter never
// rests below any of them (none sinks into it) and not far above the
// highest (it rests on the mesh, not on air; the lattice, 0.025 mm apart on
// facets up to 3 in 1, misses the very rim of a flat end by that much).
TEST(MeshDropCutter, NeverBelowAnyPointOfTheMeshAndRestingOnIt) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto wavy = grid_mesh(12, 12, [](double x, double y) {
        return 2.0 * std::sin(x * 0.9) * std::cos(y * 0.7) + (x > 6 ? 3.0 : 0.0);
    });
    const CutterShape shapes[] = {
        {0, 1.5}, {1.5, 0}, {1, 0.5}, {0, 0.5, 0.6, 4}, {0.3, 0, 1.0, 3},
    };
    constexpr int kLattice = 40;
    std::vector<Vec3> points;
    for (const Triangle& t : wavy->triangles()) {
        for (int u = 0; u <= kLattice; ++u) {
            for (int v = 0; u + v <= kLattice; ++v) {
                points.push_back(t[0] + (t[1] - t[0]) * (double(u) / kLattice) +
                                 (t[2] - t[0]) * (double(v) / kLattice));
            }
        }
    }
    int checked = 0;
    for (const CutterShape& shape : shapes) {
        const MeshDropCutter cutter(wavy, shape);
        for (int k = 0; k < 60; ++k) {
            const double x = 1 + 10 * unit(rng);
            const double y = 1 + 10 * unit(rng);
            double sampled = -INFINITY;
            for (const Vec3& p : points) {
                const double rho = std::hypot(p.x - x, p.y - y);
                if (rho <= cutter.reach())
                    sampled = std::max(sampled, p.z - cutter.profile(rho));
            }
            const double exact = cutter.height(x, y);
            EXPECT_GE(exact, sampled - 1e-9) << x << ", " << y << " r " << cutter.reach();
            EXPECT_LE(exact, sampled + 0.05) << x << ", " << y << " r " << cutter.reach();
            ++checked;
        }
    }
    EXPECT_EQ(checked, 300);
}

// The answer is the plain scan's, bit for bit, over meshes where ties and
// rounding decide it: terraces whose levels many touches reach exactly, a
// level field at zero with corners at -0, a soup of large, steep and sliver
// triangles, a block whose rounded edge drops 40 down a cliff one cell wide
// (tall steep triangles, whose planes bound their touches far below their
// highest corners), and a wavy field far from the origin and one a
// thousandth the size; queries at random points and on the corners
// themselves. Started from a hint (where the query before ended, or one a
// step beside it, as a grid's rows and an outline's crossings ask), the
// answer is the same; asked above a height, the same where it rests above
// it; told it may stop once a touch stands surely above a height, it
// compares with that height as the answer does.
TEST(MeshDropCutter, AnswersThePlainScanBitForBit) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto terraces = grid_mesh(12, 24, [](double x, double y) {
        return std::floor(x / 3.0) * 0.75 + (y > 6.0 ? 1.0 : 0.0);
    });
    const auto zero = grid_mesh(12, 12, [](double x, double y) {
        return x < 4.0 ? -0.0 : (x < 8.0 ? 0.0 : -std::fabs(y - 6.0) * 0.5);
    });
    const auto cliff = grid_mesh(12, 24, [](double x, double y) {
        const double d = std::fmax(x - 5.0, 0.0) + std::fmax(y - 8.0, 0.0);
        return d > 1.0 ? -40.0 : -d * d;
    });
    std::vector<Triangle> soup;
    for (int k = 0; k < 300; ++k) {
        const Vec3 a{12 * unit(rng), 12 * unit(rng), 4 * unit(rng)};
        const Vec3 b = a + Vec3{4 * unit(rng) - 2, 4 * unit(rng) - 2, 6 * unit(rng) - 3};
        // Every third a sliver: its third corner almost on the line a b.
        const double f = unit(rng);
        const Vec3 c = k % 3 == 0 ? a + (b - a) * f + Vec3{1e-7 * unit(rng), 0, unit(rng)}
                                  : a + Vec3{4 * unit(rng) - 2, 4 * unit(rng) - 2, 8 * unit(rng)};
        soup.push_back({a, b, c});
    }
    const auto mixed = std::make_shared<const Heightfield>(soup);
    const auto far = grid_mesh(
        12, 30, [](double x, double y) { return 2.0 * std::sin(x * 0.9) * std::cos(y * 0.7); });
    std::vector<Triangle> moved = far->triangles();
    std::vector<Triangle> small = far->triangles();
    for (Triangle& t : moved) {
        for (Vec3& v : t) {
            v = v + Vec3{10000, -10000, 500};
        }
    }
    for (Triangle& t : small) {
        for (Vec3& v : t) {
            v = v * 1e-3;
        }
    }
    struct Mesh {
        const char* what;
        std::shared_ptr<const Heightfield> mesh;
        double scale;
    };
    const Mesh meshes[] = {
        {"terraces", terraces, 1},
        {"zero with -0 corners", zero, 1},
        {"soup with slivers", mixed, 1},
        {"rounded block over a cliff", cliff, 1},
        {"wavy", far, 1},
        {"wavy far from the origin", std::make_shared<const Heightfield>(moved), 1},
        {"wavy a thousandth the size", std::make_shared<const Heightfield>(small), 1e-3},
    };
    const CutterShape shapes[] = {
        {0, 1.5}, {1.5, 0}, {1, 0.5}, {0, 0.5, 0.6, 4}, {0.3, 0, 1.0, 3}, {2, 0.25},
    };
    int answered = 0;
    int hinted = 0;
    int stopped = 0;
    for (const Mesh& m : meshes) {
        SCOPED_TRACE(m.what);
        const double x0 = m.mesh->min_x(), y0 = m.mesh->min_y();
        const double w = m.mesh->max_x() - x0, d = m.mesh->max_y() - y0;
        for (const CutterShape& shape : shapes) {
            const CutterShape scaled{shape.flat_radius * m.scale, shape.corner_radius * m.scale,
                                     shape.taper_slope, shape.side_height * m.scale};
            const MeshDropCutter cutter(m.mesh, scaled);
            std::vector<std::pair<double, double>> points;
            for (int k = 0; k < 150; ++k) {
                points.push_back({x0 - 1.5 * m.scale + (w + 3 * m.scale) * unit(rng),
                                  y0 - 1.5 * m.scale + (d + 3 * m.scale) * unit(rng)});
            }
            for (size_t k = 0; k < m.mesh->triangles().size(); k += 7) {
                const Vec3& v = m.mesh->triangles()[k][k % 3];
                points.push_back({v.x, v.y});
            }
            MeshDropCutter::Hint before;
            for (const auto& [x, y] : points) {
                const double fast = cutter.height(x, y);
                const double scanned = cutter.height_scanned(x, y);
                // From the query before (anywhere on the mesh), and from one
                // a twentieth of the reach beside it.
                const double after_any = cutter.height(x, y, before);
                MeshDropCutter::Hint beside;
                cutter.height(x + cutter.reach() / 20, y - cutter.reach() / 40, beside);
                const double after_beside = cutter.height(x, y, beside);
                if (std::isnan(scanned)) {
                    EXPECT_TRUE(std::isnan(fast)) << x << ", " << y;
                    EXPECT_TRUE(std::isnan(after_any)) << x << ", " << y;
                    EXPECT_TRUE(std::isnan(after_beside)) << x << ", " << y;
                    continue;
                }
                EXPECT_EQ(std::bit_cast<uint64_t>(fast), std::bit_cast<uint64_t>(scanned))
                    << std::hexfloat << x << ", " << y << ": " << fast << " against " << scanned;
                EXPECT_EQ(std::bit_cast<uint64_t>(after_any), std::bit_cast<uint64_t>(scanned))
                    << std::hexfloat << x << ", " << y << ": " << after_any << " against "
                    << scanned;
                EXPECT_EQ(std::bit_cast<uint64_t>(after_beside), std::bit_cast<uint64_t>(scanned))
                    << std::hexfloat << x << ", " << y << ": " << after_beside << " against "
                    << scanned;
                hinted += beside.kind != MeshDropCutter::Hint::Kind::None;
                // Asked whether it rests above a height: the same answer
                // where it surely does, -inf where it surely does not, and
                // either where a touch ties the height.
                for (const double z : {scanned - m.scale, std::nextafter(scanned, -INFINITY),
                                       scanned, scanned + m.scale}) {
                    const double above = cutter.height_above(x, y, z, beside);
                    if (above == -INFINITY) {
                        EXPECT_LE(scanned, z) << std::hexfloat << x << ", " << y;
                    } else {
                        EXPECT_EQ(std::bit_cast<uint64_t>(above), std::bit_cast<uint64_t>(scanned))
                            << std::hexfloat << x << ", " << y << " over " << z;
                    }
                    if (z < scanned - m.scale / 2) {
                        EXPECT_NE(above, -INFINITY) << std::hexfloat << x << ", " << y;
                    }
                    if (z > scanned + m.scale / 2) {
                        EXPECT_EQ(above, -INFINITY) << std::hexfloat << x << ", " << y;
                    }
                    // Compared only with heights up to a stop: the same,
                    // or, where it surely rests above the stop, a height
                    // between the stop and the rest.
                    for (const double stop : {z, z + m.scale / 4}) {
                        const double ended = cutter.height_above(x, y, z, stop, beside);
                        if (ended == -INFINITY) {
                            EXPECT_LE(scanned, z) << std::hexfloat << x << ", " << y;
                        } else if (std::bit_cast<uint64_t>(ended) !=
                                   std::bit_cast<uint64_t>(scanned)) {
                            EXPECT_GT(ended, stop) << std::hexfloat << x << ", " << y;
                            EXPECT_LE(ended, scanned) << std::hexfloat << x << ", " << y;
                            ++stopped;
                        }
                        EXPECT_EQ(ended > stop, scanned > stop)
                            << std::hexfloat << x << ", " << y << " over " << stop;
                    }
                }
                ++answered;
            }
        }
    }
    EXPECT_GT(answered, 5000);
    EXPECT_GT(hinted, 4000);
    EXPECT_GT(stopped, 2000);
}

}  // namespace
}  // namespace lib_mesh::drop_cutter_test
