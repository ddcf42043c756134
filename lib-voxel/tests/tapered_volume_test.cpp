/*
 * Checks volumes that narrow with depth, volumes swept by a ball-ended conical tool, and unions of
 * volumes, on small polygons whose voxel answers can be worked out by hand. Lengths go in as
 * millimetres and come out in voxel space: divided by the grid's resolution and shifted down by
 * half a voxel, so that voxel centres fall on whole numbers. contains is the exact answer for one
 * voxel. classify, row_span and bounds are coarser; they may stay undecided or loose but must not
 * contradict it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "lib_polygon/polygon.hpp"
#include "lib_voxel/tapered_volume.hpp"
#include "lib_voxel/union_volume.hpp"

namespace lib_voxel::tapered_volume_test {
namespace {

using lib_polygon::EdgeArc;
using lib_polygon::Polygon;

// The corners run counter-clockwise when x0 < x1 and y0 < y1. The result of create is dereferenced
// unchecked, so pass only rectangles that it accepts.
Polygon rect(double x0, double y0, double x1, double y1) {
    return *Polygon::create({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// res is the voxel edge in mm: 0.1 gives 10 voxels per mm, 0.5 gives 2.
VoxelGrid grid(double res) {
    return std::move(*VoxelGrid::create({-20, -20, -10, 20, 20, 5}, res));
}

// Probes one voxel column through contains, both end layers included. The layers come back in
// ascending order, so a gap or a stray layer makes the comparison with range() fail.
std::vector<int32_t> column(const Volume& v, int32_t x, int32_t y, int32_t z0, int32_t z1) {
    std::vector<int32_t> layers;
    for (int32_t z = z0; z <= z1; ++z) {
        if (v.contains(x, y, z))
            layers.push_back(z);
    }
    return layers;
}

// Both ends count; a > b gives an empty list.
std::vector<int32_t> range(int32_t a, int32_t b) {
    std::vector<int32_t> r;
    for (int32_t z = a; z <= b; ++z)
        r.push_back(z);
    return r;
}

TEST(TaperedVolume, FortyFiveDegreeWallsDownToTheMaxDepth) {
    const VoxelGrid g = grid(0.1);
    const Polygon r = rect(0, 0, 8, 8);  // 80 voxels, the outline at −0.5 in voxel space
    // The top at 0 mm has height −0.5 and the depth of 2 mm is 20 voxels, so the floor lies at
    // −20.5 and −20 is the lowest layer with its centre above it.
    const TaperedVolume v = TaperedVolume::create(g, {&r, 1}, 0.0, std::numbers::pi / 4, 2.0);
    EXPECT_FALSE(v.cap.present);
    // At 45 degrees the depth equals the distance from the outline. Voxel 4 lies 4.5 voxels
    // inside, which puts the wall at −0.5 − 4.5 = −5, and layer −5 still belongs.
    EXPECT_EQ(column(v, 4, 40, -30, 2), range(-5, -1));    // 5 voxels inside the outline
    EXPECT_EQ(column(v, 29, 40, -30, 2), range(-20, -1));  // 30 voxels inside: the max depth
    EXPECT_EQ(column(v, 40, 40, -30, 2), range(-20, -1));
    EXPECT_TRUE(column(v, -1, 40, -30, 2).empty());
    // Layer −3 is 2.5 voxels below the top, so the row's end voxels, 0.5 inside the outline, are
    // out while its middle is in.
    EXPECT_EQ(v.row_span(40, -3, 0, 79).kind, RowSpan::Test);
    const VoxelBox b = v.bounds();
    EXPECT_EQ(b.max_z, -1);
    // The lower bound may be loose, but it must not cut off layer −20.
    EXPECT_LE(b.min_z, -20);
    EXPECT_EQ(v.classify({35, 35, -20, 44, 44, -1}), kInside);
    // These voxels lie at least 30.5 voxels inside and layer −20 needs only 19.5, so all are
    // contained. kPartial is a permitted cautious answer here and does not prove a mixed box.
    EXPECT_EQ(v.classify({30, 30, -20, 49, 49, -1}), kPartial);  // its far points lie shallower
    // A real mix: x = 0 is only 0.5 inside and reaches no deeper than layer −1.
    EXPECT_EQ(v.classify({0, 30, -20, 10, 49, -1}), kPartial);
    EXPECT_EQ(v.classify({-40, -40, -20, -5, -5, -1}), kOutside);
    EXPECT_EQ(v.classify({30, 30, 0, 49, 49, 3}), kOutside);
}

TEST(TaperedVolume, CapExcludesTheLayerAtTheTop) {
    const Polygon r = rect(0, 0, 10, 10);
    // Top 0 mm at 10 voxels/mm lies at −0.5: never a voxel centre.
    const TaperedVolume fine = TaperedVolume::create(grid(0.1), {&r, 1}, 0.0, 0.5, 1.0);
    EXPECT_FALSE(fine.cap.present);
    // Top 0.5 mm at 1 voxel/mm lies on the centre of layer 0.
    const TaperedVolume coarse = TaperedVolume::create(grid(1.0), {&r, 1}, 0.5, 0.5, 3.0);
    ASSERT_TRUE(coarse.cap.present);
    // The cap ends one layer below the top's own layer, so a voxel centre exactly at the top
    // height counts as outside.
    EXPECT_EQ(coarse.cap.box.max_z, -1);
    EXPECT_FALSE(coarse.contains(5, 5, 0));
    EXPECT_TRUE(coarse.contains(5, 5, -1));
    EXPECT_EQ(coarse.bounds().max_z, -1);
    EXPECT_EQ(coarse.row_span(5, 0, 0, 9).kind, RowSpan::Empty);
    EXPECT_EQ(coarse.row_span(5, -1, 0, 9).kind, RowSpan::Test);
    EXPECT_EQ(coarse.classify({4, 4, 0, 6, 6, 2}), kOutside);
    // The box holds voxel (5, 5, −1), which is contained, and layer 0, which the cap excludes.
    EXPECT_EQ(coarse.classify({4, 4, -1, 6, 6, 0}), kPartial);
}

TEST(TaperedBallVolume, NoHeightReachesOnlyTheTipLayer) {
    const Polygon r = rect(0, 0, 10, 10);
    // Tip at −2.5 mm: voxel-space height −3 at 1 voxel/mm, a voxel centre.
    const auto v = TaperedBallVolume::create(grid(1.0), {&r, 1}, -2.5, -2.5, 3.0, 0.3);
    ASSERT_TRUE(v);
    // Top and tip are equal, so the tool has no height over which to widen. The region keeps its
    // outline, −0.5 to 9.5, and x = −1 and x = 11 stay out.
    EXPECT_EQ(v->reach, 0.0);
    EXPECT_EQ(column(*v, 5, 5, -10, 5), (std::vector<int32_t>{-3}));
    EXPECT_TRUE(column(*v, -1, 5, -10, 5).empty());
    EXPECT_TRUE(column(*v, 11, 5, -10, 5).empty());
    // Tip at −2 mm lies between centres: nothing.
    const auto between = TaperedBallVolume::create(grid(1.0), {&r, 1}, -2.0, -2.0, 3.0, 0.3);
    ASSERT_TRUE(between);
    EXPECT_TRUE(column(*between, 5, 5, -10, 5).empty());
}

TEST(TaperedBallVolume, ProfileOfBallAndCone) {
    const Polygon r = rect(0, 0, 10, 10);
    const double a = 0.25;
    // The radius becomes 1.5 / 0.5 = 3 voxels and the tip's height −3 / 0.5 − 0.5 = −6.5. Layer z
    // is thus z + 6.5 above the tip: 0.5 for layer −6, 3.5 for layer −3.
    const auto v = TaperedBallVolume::create(grid(0.5), {&r, 1}, 0, -3, 1.5, a);
    ASSERT_TRUE(v);
    EXPECT_DOUBLE_EQ(v->radius, 3.0);
    // The ball gives way to the cone where the cone touches it, 3 (1 − sin a) ≈ 2.26 above the
    // tip. The ball's radius there is 3 cos a ≈ 2.91, so the profile has no step.
    EXPECT_DOUBLE_EQ(v->ball_height, 3.0 * (1 - std::sin(a)));
    // Below the tip the ball formula would take the root of 9 − 4² = −7; the profile must give
    // zero instead.
    EXPECT_DOUBLE_EQ(v->profile(-1), 0.0);
    // One voxel up, the section is 2 below the ball's centre: sqrt(3² − 2²) = sqrt(5).
    EXPECT_DOUBLE_EQ(v->profile(1.0), std::sqrt(5.0));
    EXPECT_DOUBLE_EQ(v->profile(v->ball_height), 3.0 * std::cos(a));
    // The tool is 6 voxels high. Above the ball the cone adds (6 − 2.26) tan a ≈ 0.96, which makes
    // the reach about 3.86.
    EXPECT_DOUBLE_EQ(v->reach, 3.0 * std::cos(a) + (6.0 - v->ball_height) * std::tan(a));
    // Beside the region, the tool reaches out by the profile at each height.
    EXPECT_TRUE(v->contains(-2, 10, -6));   // 1.5 voxels out, profile(0.5) ≈ 1.66
    EXPECT_FALSE(v->contains(-3, 10, -6));  // 2.5 voxels out
    EXPECT_TRUE(v->contains(-3, 10, -3));   // profile(3.5) ≈ 3.2
    // 7.5 voxels out, beyond the reach at any height.
    EXPECT_FALSE(v->contains(-8, 10, -1));
}

TEST(TaperedBallVolume, RefusesBadRadiusAndAngle) {
    const Polygon r = rect(0, 0, 10, 10);
    const auto zero = TaperedBallVolume::create(grid(1.0), {&r, 1}, 0, -1, 0.0, 0.2);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().to_string(), "radius must be positive, got: 0");
    const auto negative = TaperedBallVolume::create(grid(0.5), {&r, 1}, 0, -1, -1.5, 0.2);
    ASSERT_FALSE(negative);
    // The message gives the radius in voxels, −1.5 / 0.5 = −3, not the millimetres passed in.
    EXPECT_EQ(negative.error().to_string(), "radius must be positive, got: -3");
    // The range is half open: a right angle would make the cone flat, with no finite tangent to
    // widen by.
    const auto right =
        TaperedBallVolume::create(grid(1.0), {&r, 1}, 0, -1, 1.0, std::numbers::pi / 2);
    ASSERT_FALSE(right);
    EXPECT_EQ(right.error().to_string(),
              "taperHalfAngle must be in [0, pi/2), got: 1.5707963267948966");
    EXPECT_EQ(right.error().to_string(3), "taperHalfAngle must be in [0, pi/2), got: 1.571");
    EXPECT_FALSE(TaperedBallVolume::create(grid(1.0), {&r, 1}, 0, -1, 1.0, -0.1));
}

// classify never claims more than contains shows, and bounds hold every
// contained voxel.
void check_consistency(const Volume& v, unsigned seed) {
    // The fixed seed makes a failure repeatable. A failed ASSERT returns from this helper only, so
    // the calling test still goes on to its next volume.
    std::mt19937 rng(seed);
    const VoxelBox b = v.bounds();
    // Boxes start up to 4 voxels beyond the bounds in x and y and span 1 to 8 voxels there and 1
    // to 4 in z, so they can fall inside, outside or across the surface.
    std::uniform_int_distribution<int32_t> X(b.min_x - 4, b.max_x + 4), Y(b.min_y - 4, b.max_y + 4),
        Z(b.min_z - 3, b.max_z + 2), S(0, 7);
    int decided = 0;
    for (int i = 0; i < 300; ++i) {
        const int32_t x = X(rng), y = Y(rng), z = Z(rng);
        const VoxelBox box{x, y, z, x + S(rng), y + S(rng), z + S(rng) / 2};
        const int c = v.classify(box);
        decided += c != kPartial;
        for (int32_t zz = box.min_z; zz <= box.max_z; ++zz)
            for (int32_t yy = box.min_y; yy <= box.max_y; ++yy)
                for (int32_t xx = box.min_x; xx <= box.max_x; ++xx) {
                    const bool in = v.contains(xx, yy, zz);
                    if (c != kPartial) {
                        ASSERT_EQ(in, c == kInside)
                            << xx << "," << yy << "," << zz << " class " << c;
                    }
                    if (in) {
                        ASSERT_TRUE(xx >= b.min_x && xx <= b.max_x && yy >= b.min_y &&
                                    yy <= b.max_y && zz >= b.min_z && zz <= b.max_z);
                    }
                }
    }
    // A classify that answered kPartial throughout would pass the loop unchallenged, so more than
    // 60 of the 300 boxes must be decided.
    EXPECT_GT(decided, 60);
}

TEST(TaperedVolumes, ClassifyAgreesWithContains) {
    const VoxelGrid g = grid(0.5);
    // The second edge, from (6, −5) to (6, 5), is an arc of radius 5 about (6, 0), so distances to
    // curved walls are covered too.
    auto outer = Polygon::with_arcs({{-8, -5}, {6, -5}, {6, 5}, {-8, 5}},
                                    {EdgeArc::straight(), EdgeArc::active({6, 0}, false),
                                     EdgeArc::straight(), EdgeArc::straight()});
    ASSERT_TRUE(outer);
    // The inner ring runs against the outer one and cuts a hole into the region.
    const std::vector<Polygon> region{*outer, rect(-2, -2, 1, 1).reversed()};
    check_consistency(TaperedVolume::create(g, region, 0.0, 0.6, 2.0), 1);
    // At 2 voxels per mm the top lies at 0.25 × 2 − 0.5 = 0, exactly on a voxel centre.
    check_consistency(TaperedVolume::create(g, region, 0.25, 0.3, 4.0), 2);  // capped
    const auto ball = TaperedBallVolume::create(g, region, 0, -2.5, 1.0, 0.4);
    ASSERT_TRUE(ball);
    check_consistency(*ball, 3);
}

// A notch of the outline reaches towards the middle of a box whose corners
// all lie deeper than the reach: the corner distances must be searched far
// enough to find it, or the box would be taken as deep throughout.
TEST(TaperedVolume, NotchBetweenDeepCornersKeepsTheBoxPartial) {
    const VoxelGrid g = grid(1.0);
    std::vector<lib_polygon::Vec2> ring;
    // The points are 1 mm apart. Each side stops one step short of the corner that the next side
    // starts with, so no point is doubled.
    for (int i = 0; i < 120; ++i)
        ring.push_back({double(i) - 60, -60});
    for (int i = 0; i < 120; ++i)
        ring.push_back({60, double(i) - 60});
    for (int i = 120; i > 0; --i)
        ring.push_back({double(i) - 60, 60});
    // The left side comes down to y = 1, jumps to the notch's tip and resumes at y = 0: the notch
    // is a sliver 1 mm wide at its mouth.
    for (int i = 60; i > 0; --i)
        ring.push_back({-60, double(i)});
    ring.push_back({-9.5, 0.5});  // the notch's tip: voxel (−10, 0)
    for (int i = 0; i < 60; ++i)
        ring.push_back({-60, -double(i)});
    const Polygon region = *Polygon::create(ring);
    const TaperedVolume v = TaperedVolume::create(g, {&region, 1}, 0.0, std::numbers::pi / 4, 5.0);
    // The box's corners are at least 20 voxels from the outline, though layer −5 needs only 4.5.
    // The tip lies just beside the middle of the x = −8 side.
    const VoxelBox box{-8, -20, -5, 32, 20, -1};
    EXPECT_FALSE(v.contains(-8, 0, -5));  // 1.5 voxels from the tip
    EXPECT_EQ(v.classify(box), kPartial);
}

TEST(UnionVolume, OneMemberAnswersAsTheMemberButRowsAreUndecided) {
    EXPECT_EQ(UnionVolume::create({}).error().to_string(), "at least one volume is required");
    const VoxelGrid g = grid(1.0);
    const Polygon r = rect(0, 0, 10, 10);
    // The heights −3 to 0 mm become −3.5 to −0.5, which hold layers −3 to −1.
    const OutlineVolume member = OutlineVolume::create(g, {&r, 1}, -3, 0);
    std::vector<std::unique_ptr<Volume>> one;
    one.push_back(std::make_unique<OutlineVolume>(member));
    const auto u = UnionVolume::create(std::move(one));
    ASSERT_TRUE(u);
    EXPECT_EQ((*u)->bounds(), member.bounds());
    // x runs past both sides of the outline, at −0.5 and 9.5, and the boxes follow the diagonal,
    // so they lie across, inside and outside it.
    for (int32_t x = -2; x <= 11; ++x) {
        EXPECT_EQ((*u)->contains(x, 3, -2), member.contains(x, 3, -2));
        const VoxelBox box{x, x, -3, x + 3, x + 3, -1};
        EXPECT_EQ((*u)->classify(box), member.classify(box));
    }
    // The row lies wholly in the member, yet the union leaves it to be tested voxel by voxel.
    EXPECT_EQ((*u)->row_span(3, -2, 0, 9).kind, RowSpan::Test);

    const Polygon far = rect(30, 30, 35, 35);
    std::vector<std::unique_ptr<Volume>> two;
    two.push_back(std::make_unique<OutlineVolume>(member));
    two.push_back(std::make_unique<OutlineVolume>(OutlineVolume::create(g, {&far, 1}, -1, 2)));
    const auto both = UnionVolume::create(std::move(two));
    ASSERT_TRUE(both);
    // The outline sides are rounded outwards, −0.5 to −1 and 34.5 to 35. Layer −3 comes from the
    // first member and layer 1 from the second.
    EXPECT_EQ((*both)->bounds(), (VoxelBox{-1, -1, -3, 35, 35, 1}));
    EXPECT_TRUE((*both)->contains(32, 32, 1));
    EXPECT_EQ((*both)->classify({31, 31, 0, 33, 33, 1}), kInside);
    // Within the joint bounds but in the gap between the members, so the answer must come from the
    // members and not from the box.
    EXPECT_EQ((*both)->classify({15, 15, -3, 20, 20, 1}), kOutside);
    EXPECT_EQ((*both)->classify({5, 5, -1, 15, 15, -1}), kPartial);
}

}  // namespace
}  // namespace lib_voxel::tapered_volume_test
