/*
 * Checks that a height field gives the highest surface over a point in plan, or NaN where no
 * triangle covers it, and that its grid index and bounding box hold up on awkward input. Each test
 * builds its own short triangle list, queries it and compares, so the tests share no state and can
 * run in any order. The later ones pin index size, vertical walls, extreme coordinates, NaN and
 * signed zero.
 */
#include "lib_mesh/heightfield.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace lib_mesh::heightfield_test {
namespace {

TEST(Heightfield, EmptyAndGridSizes) {
    EXPECT_FALSE(triangle_bounds({}).has_value());
    const Heightfield empty({});
    EXPECT_EQ(empty.grid(), 0);
    EXPECT_TRUE(std::isnan(empty.height_at(0, 0)));

    // The expected side is the square root of the triangle count, rounded to nearest. The counts
    // straddle each step: 2 (1.41) gives 1 and 3 (1.73) gives 2; 6 (2.45) gives 2 and 7 (2.65)
    // gives 3.
    const std::pair<size_t, int> sizes[] = {{1, 1}, {2, 1},  {3, 2}, {6, 2},
                                            {7, 3}, {12, 3}, {13, 4}};
    for (auto [n, grid] : sizes) {
        std::vector<Triangle> tris;
        for (size_t i = 0; i < n; ++i)
            tris.push_back(
                {Vec3{double(i), 0, 0}, Vec3{double(i) + 1, 0, 0}, Vec3{double(i), 1, 0}});
        EXPECT_EQ(Heightfield(tris).grid(), grid) << n;
    }
}

TEST(Heightfield, HeightsInsideOnEdgesAndOutside) {
    const std::vector<Triangle> flat = {{Vec3{0, 0, 5}, Vec3{10, 0, 5}, Vec3{0, 10, 5}}};
    const Heightfield h(flat);
    EXPECT_EQ(h.height_at(1, 1), 5);
    EXPECT_EQ(h.height_at(5, 5), 5);  // on the hypotenuse
    EXPECT_EQ(h.height_at(0, 0), 5);
    EXPECT_EQ(h.height_at(10, 0), 5);  // on max_x
    // Inside the bounding box but past the hypotenuse x + y = 10, so the NaN must come from the
    // triangle itself, not from the box.
    EXPECT_TRUE(std::isnan(h.height_at(9, 9)));
    EXPECT_TRUE(std::isnan(h.height_at(-1e-9, 1)));
    EXPECT_TRUE(std::isnan(h.height_at(std::nan(""), 1)));

    // Here z equals x. At (5, 2) the corners weigh 0.3, 0.5 and 0.2, and only the second has
    // height: 0.5 * 10 = 5.
    const std::vector<Triangle> sloped = {{Vec3{0, 0, 0}, Vec3{10, 0, 10}, Vec3{0, 10, 0}}};
    EXPECT_DOUBLE_EQ(Heightfield(sloped).height_at(5, 2), 5);
}

TEST(Heightfield, HighestOfOverlappingAndSharedEdges) {
    const std::vector<Triangle> tris = {
        {Vec3{0, 0, 1}, Vec3{10, 0, 1}, Vec3{0, 10, 1}},
        {Vec3{0, 0, 3}, Vec3{10, 0, 3}, Vec3{0, 10, 3}},    // above the first
        {Vec3{10, 0, 7}, Vec3{10, 10, 7}, Vec3{0, 10, 7}},  // shares the hypotenuse
    };
    const Heightfield h(tris);
    EXPECT_EQ(h.height_at(2, 2), 3);
    // The point lies on the hypotenuse of all three triangles, so heights 1, 3 and 7 compete and
    // the highest wins.
    EXPECT_DOUBLE_EQ(h.height_at(5, 5), 7);
    EXPECT_DOUBLE_EQ(h.height_at(8, 8), 7);
}

TEST(Heightfield, IndexEntriesAreCountedBeforeTheIndexIsBuilt) {
    // Small, large, overlapping and vertical triangles: the count equals the
    // index built from them.
    std::vector<Triangle> tris;
    for (int i = 0; i < 40; ++i) {
        const double x = (i * 7) % 23;
        const double y = (i * 5) % 17;
        const double size = 1.0 + (i % 5) * 4.0;
        tris.push_back({Vec3{x, y, 0}, Vec3{x + size, y, 1}, Vec3{x, y + size / 2, 2}});
    }
    // Zero area in plan: the count has to leave it out just as the index does, or the two sizes
    // differ.
    tris.push_back({Vec3{3, 0, 0}, Vec3{3, 5, 0}, Vec3{3, 5, 9}});
    EXPECT_EQ(Heightfield::index_entries(tris), Heightfield(tris).cell_triangles().size());
    EXPECT_EQ(Heightfield::index_entries({}), 0U);
}

TEST(Heightfield, VerticalWallsAreNotIndexed) {
    const std::vector<Triangle> walls = {{Vec3{1, 0, 0}, Vec3{1, 5, 0}, Vec3{1, 5, 9}},
                                         {Vec3{1, 0, 0}, Vec3{1, 5, 9}, Vec3{1, 0, 9}}};
    const Heightfield h(walls);
    // The walls span no width in x, yet the cell width is 1.0 and not 0.
    EXPECT_EQ(h.cell_x(), 1.0);
    EXPECT_TRUE(h.cell_triangles().empty());
    EXPECT_TRUE(std::isnan(h.height_at(1, 2)));
    // Bounds still take in walls the index leaves out.
    const auto b = triangle_bounds(walls);
    EXPECT_EQ(b->max.z, 9);
}

TEST(Heightfield, HeightsStayBetweenTheCornersOfASliver) {
    // A sliver 800 km long whose corners' heights differ by 1.7e38 (an STL
    // file's floats as the fuzzer wrote them): the rounded weights of a
    // point inside it carried the interpolated height 1e29 above its
    // highest corner. Inside a triangle the plane lies between its corners.
    const Triangle sliver{Vec3{3397.140869140625, 810702016.0, 849157.9375},
                          Vec3{2.3360385179797393e-15, 6.118078821337747e-10, 2.7683215141296387},
                          Vec3{0.0, 4.0, -1.7014118346046923e+38}};
    const std::vector<Triangle> tris{{Vec3{0, 0, 1.52587890625e-05}, Vec3{4, 0, 1}, Vec3{0, 4, 2}},
                                     sliver};
    const Heightfield field(tris);
    const Bounds3 box = *triangle_bounds(tris);
    // The box's centre falls almost on the middle of the sliver's long edge, where the third
    // corner's weight is near zero but multiplies 1.7e38.
    const double h = field.height_at(box.min.x / 2 + box.max.x / 2, box.min.y / 2 + box.max.y / 2);
    ASSERT_FALSE(std::isnan(h));
    EXPECT_LE(h, box.max.z);
    EXPECT_GE(h, box.min.z);
}

TEST(Heightfield, BoundsKeepNaNAndNegativeZero) {
    const std::vector<Triangle> t = {
        {Vec3{0.0, 1, 2}, Vec3{-0.0, std::nan(""), 2}, Vec3{0.0, 1, 2}}};
    const auto b = triangle_bounds(t);
    // The two zeros compare equal, so only the sign bit shows that the minimum took -0 and the
    // maximum +0.
    EXPECT_TRUE(std::signbit(b->min.x));
    EXPECT_FALSE(std::signbit(b->max.x));
    EXPECT_TRUE(std::isnan(b->min.y));
    EXPECT_TRUE(std::isnan(b->max.y));
}

}  // namespace
}  // namespace lib_mesh::heightfield_test
