/*
 * Checks volumes made from polygon outlines between two heights, first on small shapes with
 * answers worked out by hand, then by comparing fast queries with slower ones over sweeps of cells
 * and random boxes. Outlines are given in millimetres and turned into voxel space, where integer
 * coordinates are voxel centres, so at resolution 1 the millimetre x + 0.5 is voxel x. Cell, row
 * and box queries must tell one story: a row may answer Test and a box kPartial when undecided,
 * but a definite answer must hold for the cells it covers. The sweeps count how many cases were
 * decided, so that a query which gives up too often fails as well. Random engines have fixed
 * seeds, so a failing case comes back on the next run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "lib_polygon/polygon.hpp"
#include "lib_voxel/outline_volume.hpp"

namespace lib_voxel::outline_volume_test {
namespace {

using lib_polygon::CircularArc;
using lib_polygon::EdgeArc;
using lib_polygon::Polygon;
using lib_polygon::Vec2;

// Corners run counterclockwise when x0 < x1 and y0 < y1. A hole is the same ring passed through
// reversed(), whose opposite winding cancels the outer ring's to zero.
Polygon rect(double x0, double y0, double x1, double y1) {
    auto p = Polygon::create({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    EXPECT_TRUE(p);
    return *p;
}

// The box holds the three minima and then the three maxima, in millimetres, while res is the edge
// of a voxel: the default box at 0.5 is 200 voxels wide.
VoxelGrid grid(double res, const std::array<double, 6>& box = {-50, -50, -20, 50, 50, 10}) {
    auto g = VoxelGrid::create(box, res);
    EXPECT_TRUE(g);
    return std::move(*g);
}

// A region bounded by two straight edges and two arcs, with a round hole.
std::vector<Polygon> arcs_and_hole() {
    // Entry i shapes the edge leaving vertex i, so the arcs of radius 6 join (8, -6) to (8, 6) and
    // (-10, 6) to (-10, -6). Both bulge outwards, which makes a rectangle with a half disc at each
    // end.
    auto outer = Polygon::with_arcs({{-10, -6}, {8, -6}, {8, 6}, {-10, 6}},
                                    {EdgeArc::straight(), EdgeArc::active({8, 0}, false),
                                     EdgeArc::straight(), EdgeArc::active({-10, 0}, false)});
    auto hole = Polygon::circle(1.3, 0.4, 3.1);
    // ASSERT macros need a function returning void, so a failure here is only recorded and an
    // empty region returned. Callers assert that they got two polygons before using it.
    EXPECT_TRUE(outer && hole);
    if (!outer || !hole) {
        return {};
    }
    return {*outer, hole->reversed()};
}

TEST(OutlineVolume, RectangleCoversTheVoxelsWhoseCentresItHolds) {
    const VoxelGrid g = grid(1.0);
    const Polygon r = rect(0, 0, 10, 10);
    const OutlineVolume v = OutlineVolume::create(g, {&r, 1}, -3, 0);
    // The outline spans -0.5 to 9.5 in voxel space, and the bounds round that outwards to -1 and
    // 10. They are therefore one voxel wider on each side than the cells held, 0 to 9, while the
    // layers are exact.
    EXPECT_EQ(v.bounds(), (VoxelBox{-1, -1, -3, 10, 10, -1}));
    EXPECT_EQ(v.edges.segments[0].x0, -0.5);
    EXPECT_EQ(v.edges.segments[0].x1, 9.5);
    for (int x = -2; x <= 11; ++x) {
        for (int z = -4; z <= 0; ++z) {
            const bool in = x >= 0 && x <= 9 && z >= -3 && z <= -1;
            EXPECT_EQ(v.contains(x, 4, z), in) << x << " " << z;
            EXPECT_EQ(v.contains(4, x, z), in) << x << " " << z;
        }
    }
    // A span is cut to the range asked: -5 to 20 gives the whole run 0 to 9, and 3 to 5 gives just
    // itself.
    EXPECT_EQ(v.row_span(4, -2, -5, 20), (RowSpan{RowSpan::Span, 0, 9}));
    EXPECT_EQ(v.row_span(4, -2, 3, 5), (RowSpan{RowSpan::Span, 3, 5}));
    EXPECT_EQ(v.row_span(4, 0, -5, 20).kind, RowSpan::Empty);
    EXPECT_EQ(v.row_span(-1, -2, -5, 20).kind, RowSpan::Empty);  // a row without crossings
    EXPECT_EQ(v.classify({0, 0, -3, 9, 9, -1}), kInside);
    // One layer above the top, or one column past cell 9 in the next check, is enough to turn
    // inside into partial.
    EXPECT_EQ(v.classify({0, 0, -3, 9, 9, 0}), kPartial);
    EXPECT_EQ(v.classify({0, 0, -3, 10, 9, -1}), kPartial);
    EXPECT_EQ(v.classify({11, 0, -3, 20, 9, -1}), kOutside);
    EXPECT_EQ(v.classify({0, 0, 0, 9, 9, 5}), kOutside);
}

TEST(OutlineVolume, LayersBetweenTwoHeights) {
    // The lower height is rounded down and the upper one is exclusive, so -3 to 0 gives layers -3
    // to -1, in whichever order the heights come. Equal heights still give the one layer that
    // holds them. The last argument is voxels per millimetre, not the voxel's size: -1 times 10 is
    // layer -10.
    EXPECT_EQ(layers_between(-3, 0, 1.0), (std::pair<int32_t, int32_t>{-3, -1}));
    EXPECT_EQ(layers_between(0, -3, 1.0), (std::pair<int32_t, int32_t>{-3, -1}));
    EXPECT_EQ(layers_between(-2.2, -2.2, 1.0), (std::pair<int32_t, int32_t>{-3, -3}));
    EXPECT_EQ(layers_between(-1, 0, 10.0), (std::pair<int32_t, int32_t>{-10, -1}));
}

TEST(OutlineVolume, VoxelCentreOnAnEdgeIsContained) {
    const VoxelGrid g = grid(1.0);
    // Edges through voxel centres: x = 2 and x = 7 in voxel space.
    const Polygon r = rect(2.5, 2.5, 7.5, 7.5);
    const OutlineVolume v = OutlineVolume::create(g, {&r, 1}, -1, 0);
    EXPECT_TRUE(v.contains(2, 4, -1));
    EXPECT_TRUE(v.contains(7, 4, -1));
    EXPECT_TRUE(v.contains(7, 7, -1));
    EXPECT_FALSE(v.contains(8, 4, -1));
    // Winding alone would lose the cells on a right-hand edge, so contains has to ask the boundary
    // test too. That is what makes (7, 4) contained above.
    EXPECT_FALSE(v.winding_inside(7, 4));  // the crossing at x = 7 lies to the left
    EXPECT_EQ(v.row_span(4, -1, -10, 20), (RowSpan{RowSpan::Span, 2, 7}));
}

TEST(OutlineVolume, HoleMakesBoxesPartialAndRowsUndecided) {
    const VoxelGrid g = grid(1.0);
    // In voxel space the hole runs from 7.5 to 11.5, so it takes out cells 8 to 11 in both
    // directions.
    const std::vector<Polygon> region{rect(0, 0, 20, 20), rect(8, 8, 12, 12).reversed()};
    const OutlineVolume v = OutlineVolume::create(g, region, -1, 0);
    EXPECT_FALSE(v.contains(10, 10, -1));
    EXPECT_TRUE(v.contains(5, 10, -1));
    // The corners of this box all lie in the region, yet the hole is wholly within it: looking at
    // corners alone would wrongly call it inside.
    EXPECT_EQ(v.classify({3, 3, -1, 16, 16, -1}), kPartial);
    EXPECT_EQ(v.classify({1, 1, -1, 5, 5, -1}), kInside);
    EXPECT_EQ(v.classify({9, 9, -1, 10, 10, -1}), kOutside);
    // Row 10 holds two runs, 0 to 7 and 12 to 19. A span can describe only one, so the row is left
    // to be tested cell by cell. Row 3 passes below the hole and stays a single run.
    EXPECT_EQ(v.row_span(10, -1, 0, 19).kind, RowSpan::Test);
    EXPECT_EQ(v.row_span(3, -1, 0, 19), (RowSpan{RowSpan::Span, 0, 19}));
}

TEST(OutlineVolume, ArcSplitIntoMonotonePieces) {
    const CircularArc arc{{0, 0}, 2.0, 0.0, 3 * std::numbers::pi / 2};
    // The last two arguments are the heights of the arc's start and end. Three quarters of a turn
    // from angle 0 rise on the right from 0 to 2, then fall on the left from 2 to -2. The arc ends
    // right at the lowest point, so no third piece may appear.
    const auto pieces = split_arc_monotone(arc, 0.0, -2.0);
    ASSERT_EQ(pieces.size(), 2u);
    // Direction is 1 for a piece that rises along the arc and -1 for one that falls; side is 1 for
    // the half right of the centre and -1 for the left.
    EXPECT_EQ(pieces[0].direction, 1);
    EXPECT_EQ(pieces[0].side, 1);
    EXPECT_DOUBLE_EQ(pieces[0].y_min, 0.0);
    EXPECT_DOUBLE_EQ(pieces[0].y_max, 2.0);
    EXPECT_EQ(pieces[1].direction, -1);
    EXPECT_EQ(pieces[1].side, -1);
    EXPECT_DOUBLE_EQ(pieces[1].y_min, -2.0);
    EXPECT_DOUBLE_EQ(pieces[1].y_max, 2.0);
    // Clockwise, from the top down the right side: one falling piece.
    const auto cw =
        split_arc_monotone({{0, 0}, 2.0, std::numbers::pi / 2, -std::numbers::pi}, 2.0, -2.0);
    ASSERT_EQ(cw.size(), 1u);
    EXPECT_EQ(cw[0].direction, -1);
    EXPECT_EQ(cw[0].side, 1);
}

TEST(OutlineVolume, DistanceSearchStopsAtTheLimit) {
    const VoxelGrid g = grid(1.0);
    // A 40 mm square of 1 mm edges: index cells of 3 voxels.
    std::vector<Vec2> ring;
    // Each loop stops short of the corner with which the next begins, so the ring has 160 distinct
    // points and no edge of zero length.
    for (int i = 0; i < 40; ++i)
        ring.push_back({double(i), 0});
    for (int i = 0; i < 40; ++i)
        ring.push_back({40, double(i)});
    for (int i = 40; i > 0; --i)
        ring.push_back({double(i), 40});
    for (int i = 40; i > 0; --i)
        ring.push_back({0, double(i)});
    const Polygon r = *Polygon::create(ring);
    const OutlineVolume v = OutlineVolume::create(g, {&r, 1}, -1, 0);
    EXPECT_EQ(v.index.cell, 3);
    // Nothing lies within 0.5 of the middle, and the largest double says so. A caller must read it
    // as "none within the limit", not as a distance.
    EXPECT_EQ(OutlineEdges::distance_to_boundary(v.index, v.edges, 20, 20, 0.5),
              std::numeric_limits<double>::max());
    // The outline runs from -0.5 to 39.5, so from (20, 20) the right and top sides are nearest, at
    // 19.5, against 20.5 for the others.
    EXPECT_DOUBLE_EQ(OutlineEdges::distance_to_boundary(v.index, v.edges, 20, 20, 100), 19.5);
    EXPECT_DOUBLE_EQ(OutlineEdges::distance_to_boundary(v.index, v.edges, 3, 20, 100), 3.5);
    // From outside past a corner the nearest point is the corner itself, (39.5, 39.5), and not the
    // line of either side extended.
    EXPECT_DOUBLE_EQ(OutlineEdges::distance_to_boundary(v.index, v.edges, 45, 45, 100),
                     std::hypot(5.5, 5.5));
}

TEST(OutlineVolume, BoxCrossingTests) {
    const OutlineSegment s{0, 0, 10, 10};
    EXPECT_TRUE(any_segment_crosses_box({&s, 1}, 4, 4, 6, 6));
    EXPECT_TRUE(any_segment_crosses_box({&s, 1}, -1, -1, 1, 1));
    // The box lies below the diagonal but within the segment's own bounding box, so comparing the
    // two boxes would not be enough.
    EXPECT_FALSE(any_segment_crosses_box({&s, 1}, 6, 0, 9, 3));
    // The diagonal runs through these corners, but a box whose minimum exceeds its maximum holds
    // nothing and so is crossed by nothing.
    EXPECT_FALSE(any_segment_crosses_box({&s, 1}, 6, 6, 4, 4));  // inverted
    const CircularArc arc{{0, 0}, 5, 0, std::numbers::pi / 2};
    EXPECT_TRUE(any_arc_crosses_box({&arc, 1}, 3, 3, 4, 4));       // passes (3.54, 3.54)
    EXPECT_FALSE(any_arc_crosses_box({&arc, 1}, 0, 0, 2, 2));      // inside the circle
    EXPECT_FALSE(any_arc_crosses_box({&arc, 1}, -4, -4, -3, -3));  // on the circle, off the arc
    EXPECT_TRUE(any_arc_crosses_box({&arc, 1}, -1, 4.5, 1, 6));    // holds the end point (0, 5)
}

// contains, classify and row_span agree with the polygon model's point
// location in voxel space for a region with arcs and a hole.
// box_clear asks only the edges that the index lists in the cells a box
// covers: for boxes small and large, inside, across and beyond an outline of
// many edges and arcs, it answers as every edge's own crossing test and the
// corners' boundary tests do.
TEST(OutlineVolume, BoxClearAgreesWithEveryEdge) {
    const VoxelGrid g = grid(0.5);
    std::vector<Vec2> star;
    for (int i = 0; i < 160; ++i) {
        const double t = 2.0 * std::numbers::pi * i / 160.0;
        const double r = i % 2 == 0 ? 30.0 : 26.0;
        star.push_back({r * std::cos(t), r * std::sin(t)});
    }
    auto outer = Polygon::create(star);
    ASSERT_TRUE(outer);
    std::vector<Polygon> region{*outer};
    // These holes overlap the outlines added next. That does no harm here, since only edges and
    // boundary points are compared and winding is never asked.
    for (const Vec2 c : {Vec2{-8, 3}, Vec2{9, -7}, Vec2{4, 12}}) {
        auto hole = Polygon::circle(c.x, c.y, 4.5);
        ASSERT_TRUE(hole);
        region.push_back(hole->reversed());
    }
    const std::vector<Polygon> arcs = arcs_and_hole();
    region.insert(region.end(), arcs.begin(), arcs.end());
    const OutlineVolume v = OutlineVolume::create(g, region, -2, 0);
    ASSERT_GT(v.edges.segments.size(), 150u);
    ASSERT_GT(v.edges.arcs.size(), 3u);
    const OutlineBbox& b = v.edges.bbox;
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> X(b.min_x - 12, b.max_x + 12);
    std::uniform_real_distribution<double> Y(b.min_y - 12, b.max_y + 12);
    int crossed = 0;
    int clear = 0;
    for (int i = 0; i < 4000; ++i) {
        // Integer corners as the walks ask them, and fractional ones; most
        // boxes a few index cells wide, some across the whole outline.
        const bool whole = i % 3 == 0;
        double x0 = X(rng);
        double y0 = Y(rng);
        if (whole) {
            x0 = std::floor(x0);
            y0 = std::floor(y0);
        }
        // One box in ten may reach 160 voxels, more than the star's width of about 120, so that
        // boxes covering very many index cells are tried too.
        const double span = i % 10 == 0 ? 160.0 : 12.0;
        const double x1 = x0 + span * std::uniform_real_distribution<double>(0, 1)(rng);
        const double y1 = y0 + span * std::uniform_real_distribution<double>(0, 1)(rng);
        const bool crosses = any_segment_crosses_box(v.edges.segments, x0, y0, x1, y1) ||
                             any_arc_crosses_box(v.edges.arcs, x0, y0, x1, y1);
        // The expected answer scans every segment and arc without the index, then requires that
        // none of the four corners counts as a boundary point. An edge missing from an index cell
        // would show up as a box called clear that is not.
        const bool want = !crosses && !v.edges.on_boundary(v.index, x0, y0) &&
                          !v.edges.on_boundary(v.index, x1, y0) &&
                          !v.edges.on_boundary(v.index, x0, y1) &&
                          !v.edges.on_boundary(v.index, x1, y1);
        ASSERT_EQ(v.edges.box_clear(v.index, x0, y0, x1, y1), want)
            << x0 << "," << y0 << " .. " << x1 << "," << y1;
        crossed += crosses ? 1 : 0;
        clear += want ? 1 : 0;
    }
    // Both answers have to be common, or a box_clear that always gave the same one could nearly
    // pass.
    EXPECT_GT(crossed, 1000);
    EXPECT_GT(clear, 1000);
}

TEST(OutlineVolume, AgreesWithPointLocation) {
    const VoxelGrid g = grid(0.5);
    const std::vector<Polygon> region = arcs_and_hole();
    ASSERT_EQ(region.size(), 2u);
    const OutlineVolume v = OutlineVolume::create(g, region, -2, 0);
    const lib_polygon::PolygonSet voxel_region = region_to_voxel_space(g, region);
    const VoxelBox b = v.bounds();
    int inside = 0;
    for (int32_t y = b.min_y - 1; y <= b.max_y + 1; ++y) {
        for (int32_t x = b.min_x - 1; x <= b.max_x + 1; ++x) {
            const auto loc = voxel_region.locate_point(x, y, lib_polygon::FillRule::NonZero);
            // A point on the boundary counts as contained, so everything but Outside is wanted.
            const bool want = loc != lib_polygon::PointLocation::Outside;
            ASSERT_EQ(v.contains(x, y, -1), want) << x << "," << y;
            inside += want;
        }
        const RowSpan span = v.row_span(y, -1, b.min_x - 1, b.max_x + 1);
        // Rows across the hole may answer Test, which promises nothing, so only definite spans are
        // compared.
        if (span.kind == RowSpan::Span) {
            for (int32_t x = b.min_x - 1; x <= b.max_x + 1; ++x) {
                ASSERT_EQ(v.contains(x, y, -1), x >= span.start && x <= span.end) << x << "," << y;
            }
        }
    }
    // The region covers about 216 + 113 - 30 = 299 square millimetres, and at 0.25 for each cell
    // that is nearly 1200 cells.
    EXPECT_GT(inside, 1000);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> X(b.min_x - 3, b.max_x + 3), Y(b.min_y - 3, b.max_y + 3),
        S(0, 9);
    int decided = 0;
    for (int i = 0; i < 400; ++i) {
        const int32_t x = X(rng), y = Y(rng);
        // Heights -2 to 0 at resolution 0.5 are layers -4 to -1, just the layers of this box, so
        // it can be called inside. One layer, -2, then stands for all of them in the check below.
        const VoxelBox box{x, y, -4, x + S(rng), y + S(rng), -1};
        const int c = v.classify(box);
        if (c == kPartial) {
            continue;
        }
        ++decided;
        for (int32_t yy = box.min_y; yy <= box.max_y; ++yy)
            for (int32_t xx = box.min_x; xx <= box.max_x; ++xx)
                ASSERT_EQ(v.contains(xx, yy, -2), c == kInside)
                    << xx << "," << yy << " class " << c;
    }
    EXPECT_GT(decided, 100);
}

// A box reaching past the heights is partial wherever its part between them
// meets the region, and outside where that part misses it: the cells
// beyond the heights are outside, whatever the box's columns hold.
TEST(OutlineVolume, BoxesPastTheHeightsAnswerAsTheirPartBetweenThem) {
    const VoxelGrid g = grid(0.5);
    const std::vector<Polygon> region = arcs_and_hole();
    ASSERT_EQ(region.size(), 2u);
    const OutlineVolume v = OutlineVolume::create(g, region, -2, 0);
    const VoxelBox b = v.bounds();
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> X(b.min_x - 3, b.max_x + 3), Y(b.min_y - 3, b.max_y + 3),
        S(0, 9), Z(1, 3);
    int columns_inside = 0;
    int outside = 0;
    for (int i = 0; i < 2000; ++i) {
        const int32_t x = X(rng), y = Y(rng);
        // 0 reaches below the heights, 1 above and 2 both ways, so each box passes them by one to
        // three layers on at least one side and can never be wholly inside.
        const int past = static_cast<int>(rng() % 3);
        const int32_t below = past != 1 ? Z(rng) : 0;
        const int32_t above = past != 0 ? Z(rng) : 0;
        const VoxelBox box{x, y, b.min_z - below, x + S(rng), y + S(rng), b.max_z + above};
        const VoxelBox between{box.min_x, box.min_y, b.min_z, box.max_x, box.max_y, b.max_z};
        const int c = v.classify(box);
        const int c_between = v.classify(between);
        // Inside between the heights must become partial for the taller box, while outside stays
        // outside.
        ASSERT_EQ(c, c_between == kOutside ? kOutside : kPartial) << x << "," << y;
        bool any = false;
        bool all = true;
        for (int32_t yy = box.min_y; yy <= box.max_y; ++yy) {
            for (int32_t xx = box.min_x; xx <= box.max_x; ++xx) {
                const bool in = v.contains(xx, yy, b.min_z);
                any = any || in;
                all = all && in;
                ASSERT_FALSE(v.contains(xx, yy, b.min_z - 1) || v.contains(xx, yy, b.max_z + 1));
            }
        }
        if (c == kOutside) {
            ASSERT_FALSE(any) << x << "," << y;
            ++outside;
        }
        // These boxes have every column in the region, so a classify that looked only at columns
        // would call them inside. The count below makes sure that this case really occurs.
        columns_inside += all ? 1 : 0;
    }
    EXPECT_GT(columns_inside, 300);
    EXPECT_GT(outside, 100);
}

// The walls are vertical: every layer between the heights answers as the
// lowest does, cell by cell, row by row and box by box, and the volume says
// so, so that the marking passes settle one layer of a leaf for all.
TEST(OutlineVolume, LayersBetweenTheHeightsAnswerAlike) {
    const VoxelGrid g = grid(0.5);
    const std::vector<Polygon> region = arcs_and_hole();
    ASSERT_EQ(region.size(), 2u);
    const OutlineVolume v = OutlineVolume::create(g, region, -2, 0);
    const VoxelBox b = v.bounds();
    ASSERT_EQ(v.alike_layers(), (LayerRange{b.min_z, b.max_z}));
    // With a single layer the loop below would have nothing to compare.
    ASSERT_LT(b.min_z, b.max_z);
    int compared = 0;
    for (int32_t z = b.min_z + 1; z <= b.max_z; ++z) {
        for (int32_t y = b.min_y - 1; y <= b.max_y + 1; ++y) {
            ASSERT_EQ(v.row_span(y, z, b.min_x - 1, b.max_x + 1),
                      v.row_span(y, b.min_z, b.min_x - 1, b.max_x + 1))
                << y << "," << z;
            for (int32_t x = b.min_x - 1; x <= b.max_x + 1; ++x) {
                ASSERT_EQ(v.contains(x, y, z), v.contains(x, y, b.min_z)) << x << "," << y;
                // Boxes of 5 by 5 cells, one layer thick, are classified at every third column and
                // row; cells are compared everywhere.
                if ((x - b.min_x) % 3 == 0 && (y - b.min_y) % 3 == 0) {
                    ASSERT_EQ(v.classify({x, y, z, x + 4, y + 4, z}),
                              v.classify({x, y, b.min_z, x + 4, y + 4, b.min_z}))
                        << x << "," << y;
                }
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 5000);
}

TEST(OutlineVolume, CellsAndRowRangesAnswerAsWindingOrBoundary) {
    // Edges through voxel centres (mm k + 0.5 is voxel k): a diamond whose
    // sides pass through lattice points, a round hole of radius 5 through
    // (13, 14), (15, 10), ..., and a sliver with sides of slope 1/30, so
    // that rows hold two runs and cells outside by winding lie on edges.
    const VoxelGrid g = grid(1.0);
    // In voxel space the diamond holds the cells with |x - 10| + |y - 10| at most 10. Row 1 thus
    // has the run 9 to 11, besides the sliver's run that ends at its tip (0, 1).
    auto diamond = Polygon::create({{10.5, 0.5}, {20.5, 10.5}, {10.5, 20.5}, {0.5, 10.5}});
    auto hole = Polygon::circle(10.5, 10.5, 5.0);
    auto sliver = Polygon::create({{-29.5, 0.5}, {0.5, 1.5}, {-29.5, 2.5}});
    ASSERT_TRUE(diamond && hole && sliver);
    const std::vector<Polygon> region{*diamond, hole->reversed(), *sliver};
    const OutlineVolume v = OutlineVolume::create(g, region, -1, 0);
    // The rule that contains and row_span must reproduce, built from its two parts: inside by
    // winding, or on an edge.
    const auto reference = [&](int32_t x, int32_t y) {
        return v.winding_inside(x, y) || v.edges.on_boundary(v.index, x, y);
    };
    const VoxelBox b = v.bounds();
    int on_edge_only = 0;
    int decided = 0;
    for (int32_t y = b.min_y - 1; y <= b.max_y + 1; ++y) {
        for (int32_t x = b.min_x - 2; x <= b.max_x + 2; ++x) {
            ASSERT_EQ(v.contains(x, y, -1), reference(x, y)) << x << "," << y;
            // Counts cells held only through the boundary test, such as (19, 11) on the diamond's
            // right side, where 9 + 1 = 10.
            on_edge_only += !v.winding_inside(x, y) && reference(x, y);
        }
        // Every window of 1 to 16 cells is asked from every start. A short window may see just one
        // run of a row that has two, so windows reach answers that whole rows would not.
        for (int32_t from = b.min_x - 2; from <= b.max_x + 2; ++from) {
            for (int32_t to = from; to < from + 16; ++to) {
                const RowSpan span = v.row_span(y, -1, from, to);
                if (span.kind == RowSpan::Test) {
                    continue;
                }
                ++decided;
                for (int32_t x = from; x <= to; ++x) {
                    // An Empty answer makes this false for every cell, so it is checked as
                    // strictly as a span.
                    const bool in = span.kind == RowSpan::Span && x >= span.start && x <= span.end;
                    ASSERT_EQ(in, reference(x, y)) << x << "," << y << " in " << from << ".." << to;
                }
            }
        }
    }
    EXPECT_GT(on_edge_only, 20);
    EXPECT_GT(decided, 10000);
}

TEST(OutlineVolume, RowsBeyondTheGridAreComputedWhenAsked) {
    // An outline reaching far past a small grid keeps a short row table yet
    // answers every row.
    const VoxelGrid g = grid(1.0, {0, 0, 0, 10, 10, 5});
    const Polygon r = rect(-1e6, -1e6, 5, 1e6);
    const OutlineVolume v = OutlineVolume::create(g, {&r, 1}, 0, 5);
    // The outline crosses two million rows but the grid has only ten, so the table must be sized
    // by the grid with a small margin.
    EXPECT_LE(v.crossings.size(), 13u);
    // Rows this far off have no entry in the table and must be worked out on the spot. The right
    // edge lies at 4.5, so cell 4 is in and cell 5 is out.
    EXPECT_TRUE(v.contains(0, 500000, 1));
    EXPECT_TRUE(v.contains(4, -900000, 1));
    EXPECT_FALSE(v.contains(5, -900000, 1));
    EXPECT_EQ(v.row_span(5, 1, -10, 10), (RowSpan{RowSpan::Span, -10, 4}));
}

}  // namespace
}  // namespace lib_voxel::outline_volume_test
