#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "lib_mesh/heightfield.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/operation/surface_slice.hpp"
#include "surface_test_support.hpp"

namespace rid_uri::operation::surface_slice_test {
namespace {

using lib_mesh::Triangle;
using lib_mesh::Vec3;
using surface_test::mesh_of;

double total_area(const lib_polygon::PolygonSet& s) {
    double a = 0.0;
    for (const auto& p : s.polygons()) {
        a += p.signed_area();
    }
    return a;
}

TEST(SteppedPositions, EndsAtTheEnd) {
    struct Case {
        double s, e, d;
        std::vector<double> want;
    };
    const std::vector<Case> cases = {
        {0, 10, 3, {0, 3, 6, 9, 10}},
        {0, 10, 5, {0, 5, 10}},
        {5, 5, 1, {5, 5}},
        // A position past the end, or not a number, is the end.
        {0, 1, NAN, {1, 1}},
        {2, 1, 0.5, {1, 1}},
    };
    for (const Case& c : cases) {
        auto got = stepped_positions(c.s, c.e, c.d);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.want) << c.s << " " << c.e << " " << c.d;
    }
}

TEST(SteppedPositions, RefusesAStepTooFineForTheSampleBudget) {
    auto got = stepped_positions(0, 300, 1e-6);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind(), CamError::Kind::InvalidArgument);
    EXPECT_NE(got.error().message().find("sample step of 1e-6 mm"), std::string::npos)
        << got.error().message();
    lib_mesh::Heightfield flat(mesh_of(0, 0, 300, 300, 300, [](double, double) { return 1.0; }));
    auto slice = surface_slice_region(flat, 0, {{0, 0, 0}, {300, 300, 1}}, 0.05, 0.5);
    ASSERT_FALSE(slice.has_value());
    EXPECT_NE(slice.error().message().find("raise the sample step"), std::string::npos);
}

TEST(SurfaceSlice, PeakGivesOneCounterClockwiseRing) {
    // A cone of height 10 at (20, 20) on a floor at 0, sliced at 5: a ring of
    // radius about 5.
    lib_mesh::Heightfield cone(mesh_of(0, 0, 40, 40, 1, [](double x, double y) {
        return std::fmax(0.0, 10.0 - std::hypot(x - 20, y - 20));
    }));
    auto slice = surface_slice_region(cone, 0, {{0, 0, 0}, {40, 40, 10}}, 0.5, 5);
    ASSERT_TRUE(slice.has_value());
    ASSERT_EQ(slice->polygons().size(), 1u);
    EXPECT_GT(slice->polygons()[0].signed_area(), 0.0);
    EXPECT_NEAR(total_area(*slice), 25 * std::numbers::pi, 25 * std::numbers::pi * 0.03);
}

TEST(SurfaceSlice, CraterGivesARingWithAHole) {
    // A ring wall (5 high between radius 5 and 10) on a floor at 0, sliced at
    // 2: an annulus.
    lib_mesh::Heightfield crater(mesh_of(0, 0, 40, 40, 0.5, [](double x, double y) {
        const double r = std::hypot(x - 20, y - 20);
        return r >= 5 && r <= 10 ? 5.0 : 0.0;
    }));
    auto slice = surface_slice_region(crater, 0, {{0, 0, 0}, {40, 40, 5}}, 0.25, 2);
    ASSERT_TRUE(slice.has_value());
    int outer = 0;
    int holes = 0;
    for (const auto& p : slice->polygons()) {
        (p.signed_area() > 0 ? outer : holes) += 1;
    }
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(holes, 1);
    EXPECT_NEAR(total_area(*slice), 75 * std::numbers::pi, 75 * std::numbers::pi * 0.05);
}

TEST(SurfaceSlice, HemisphereAtHalfItsHeight) {
    // Radius 20, sliced at 10: a disc of radius sqrt(300).
    lib_mesh::Heightfield dome(mesh_of(-25, -25, 25, 25, 0.5, [](double x, double y) {
        const double r2 = x * x + y * y;
        return r2 < 400 ? std::sqrt(400 - r2) : 0.0;
    }));
    auto slice = surface_slice_region(dome, 0, {{-25, -25, 0}, {25, 25, 20}}, 0.25, 10);
    ASSERT_TRUE(slice.has_value());
    EXPECT_NEAR(total_area(*slice), 300 * std::numbers::pi, 300 * std::numbers::pi * 0.01);
}

TEST(SurfaceSlice, SurfaceAtTheLevelOnItsBoundsClosesThere) {
    // A flat plate filling its bounds, and the same plate lowered by the
    // offset below the level.
    lib_mesh::Heightfield plate(mesh_of(0, 0, 30, 20, 5, [](double, double) { return 2.0; }));
    const SurfaceBounds bounds{{0, 0, 2}, {30, 20, 2}};
    auto whole = surface_slice_region(plate, 0, bounds, 1, 1);
    ASSERT_TRUE(whole.has_value());
    EXPECT_NEAR(total_area(*whole), 600, 0.01);
    auto none = surface_slice_region(plate, -1.5, bounds, 1, 1);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->polygons().empty());
    // A vertex exactly at the level counts as up.
    auto at_level = surface_slice_region(plate, 0, bounds, 1, 2);
    ASSERT_TRUE(at_level.has_value());
    EXPECT_NEAR(total_area(*at_level), 600, 0.01);
}

TEST(SurfaceSlice, OpenEdgesKeepOnlyOutlinesThatCloseInsideTheBounds) {
    // A boss standing on a plate that fills its bounds: sliced above the
    // plate both forms give the boss; sliced through the plate the open form
    // drops the outline along the bounds and keeps nothing.
    lib_mesh::Heightfield boss(mesh_of(0, 0, 40, 40, 0.5, [](double x, double y) {
        return std::hypot(x - 20, y - 20) < 6 ? 8.0 : 2.0;
    }));
    const SurfaceBounds bounds{{0, 0, 2}, {40, 40, 8}};
    for (const double level : {3.0, 7.5}) {
        SCOPED_TRACE(level);
        auto closed = surface_slice_region(boss, 0, bounds, 0.5, level, SliceEdge::Closed);
        auto open = surface_slice_region(boss, 0, bounds, 0.5, level, SliceEdge::Open);
        ASSERT_TRUE(closed && open);
        ASSERT_EQ(open->polygons().size(), 1u);
        EXPECT_DOUBLE_EQ(total_area(*open), total_area(*closed));
        // The boss's edge lies within one mesh step of radius 6.
        EXPECT_GT(total_area(*open), 25 * std::numbers::pi);
        EXPECT_LT(total_area(*open), 49 * std::numbers::pi);
    }
    auto closed = surface_slice_region(boss, 0, bounds, 0.5, 1, SliceEdge::Closed);
    auto open = surface_slice_region(boss, 0, bounds, 0.5, 1, SliceEdge::Open);
    ASSERT_TRUE(closed && open);
    EXPECT_NEAR(total_area(*closed), 1600, 1e-6);
    EXPECT_TRUE(open->polygons().empty());
}

TEST(SurfaceSlice, MeshIslandInsideEmptySamplesIsClosedByItsOwnEdge) {
    // A 10 × 10 plate in the middle of 40 × 40 bounds with nothing around it.
    lib_mesh::Heightfield plate(mesh_of(15, 15, 25, 25, 5, [](double, double) { return 3.0; }));
    auto slice = surface_slice_region(plate, 0, {{0, 0, 3}, {40, 40, 3}}, 0.5, 1);
    ASSERT_TRUE(slice.has_value());
    ASSERT_EQ(slice->polygons().size(), 1u);
    // The contour runs between the plate's last samples and the empty ones
    // beside them: between 10 and 11 mm wide.
    EXPECT_GE(total_area(*slice), 100 - 1e-6);
    EXPECT_LE(total_area(*slice), 121 + 1e-6);
}

TEST(SurfaceSlope, ShallowOnlyBelowTheAngleAndOneSidedAtTheEdge) {
    const HeightSampler ramp = [](double x, double) { return x; };  // 45°
    EXPECT_FALSE(is_shallow_at(ramp, 0.5, 45, 0, 0));
    EXPECT_TRUE(is_shallow_at(ramp, 0.5, 46, 0, 0));
    // A plate ending at x = 0.7, rising 1 in 2 (26.6°) over x in [0, 0.7]
    // with a step of 5 at x = -0.4: the slope at the edge is taken towards
    // the plate, and neither side nor an off-plate point gives none.
    const HeightSampler edged = [](double x, double y) -> double {
        if (x > 0.7 || std::fabs(y) > 0.7) {
            return NAN;
        }
        return x < -0.4 ? -5.0 : std::fmax(x, 0.0) / 2.0;
    };
    struct Case {
        double x, y, angle;
        bool shallow;
    };
    const std::vector<Case> cases = {
        {0.6, 0, 27, true},    // one-sided towards −x: 1 in 2
        {0.6, 0, 26, false},   //
        {0.6, 0.5, 27, true},  // one-sided along both axes
        {0.8, 0, 89, false},   // off the plate
        {0.0, 0, 10, false},   // central across the step
        {0.6, 0.2, 27, true},  // central along y
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y) + " under " +
                     std::to_string(c.angle));
        EXPECT_EQ(is_shallow_at(edged, 0.5, c.angle, c.x, c.y), c.shallow);
    }
    // Alone between two points without height there is no slope.
    const HeightSampler strip = [](double x, double) { return std::fabs(x) < 0.1 ? 0.0 : NAN; };
    EXPECT_FALSE(is_shallow_at(strip, 0.5, 89, 0, 0));
    const HeightSampler holed = [](double x, double) { return x > 0.7 ? NAN : 0.0; };
    EXPECT_TRUE(std::isnan(slope_at(holed, 0.5, 0.3, 0)));
    EXPECT_DOUBLE_EQ(slope_at(ramp, 0.25, 3, 7), 45.0);
    lib_mesh::Heightfield plate(mesh_of(0, 0, 10, 10, 5, [](double, double) { return 1.0; }));
    const SurfaceHeightSampler sampler(std::make_shared<lib_mesh::Heightfield>(plate), 2.0);
    EXPECT_DOUBLE_EQ(sampler(5, 5), 3.0);
    EXPECT_TRUE(std::isnan(sampler(50, 5)));
}

TEST(SurfaceFootprint, RectangleAndStockVolume) {
    EXPECT_FALSE(bounds_rectangle_region(std::nullopt));
    EXPECT_FALSE(bounds_rectangle_region(SurfaceBounds{{0, 0, 0}, {0.0000005, 10, 0}}));
    const auto rect = bounds_rectangle_region(SurfaceBounds{{1, 2, -5}, {11, 7, 0}});
    ASSERT_TRUE(rect);
    ASSERT_EQ(rect->polygons().size(), 1u);
    EXPECT_DOUBLE_EQ(rect->polygons()[0].signed_area(), 50.0);

    auto grid = lib_voxel::VoxelGrid::create({0, 0, -10, 20, 20, 0}, 0.5);
    ASSERT_TRUE(grid.has_value());
    const SurfaceBounds b{{1, 2, -5}, {11, 7, 0}};
    EXPECT_EQ(surface_stock_volume(b, 5.0, *grid), nullptr);
    EXPECT_EQ(surface_stock_volume(b, 4.9999995, *grid), nullptr);
    auto v = surface_stock_volume(b, 2.0, *grid);
    ASSERT_NE(v, nullptr);
    // From z = −3 to 0 at 2 voxels per mm: voxel layers −6 .. −1.
    EXPECT_TRUE(v->contains(10, 10, -1));
    EXPECT_TRUE(v->contains(10, 10, -6));
    EXPECT_FALSE(v->contains(10, 10, -7));
    EXPECT_FALSE(v->contains(10, 10, 0));
    EXPECT_FALSE(v->contains(30, 10, -2));
}

}  // namespace
}  // namespace rid_uri::operation::surface_slice_test
