#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clipper_oracle.hpp"
#include "lib_polygon/edge_arc.hpp"
#include "lib_polygon/polygon.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "operation/pocket/clearing/ring_queries.hpp"
#include "rid_uri/operation/pocket/clearing/offset_clearing.hpp"
#include "rid_uri/operation/pocket/clearing/offset_rings.hpp"
#include "rid_uri/operation/pocket/clearing/spiral_crossing.hpp"
#include "rid_uri/operation/pocket/clearing/stretch_tree.hpp"
#include "rid_uri/operation/pocket/clearing/stretches.hpp"
#include "rid_uri/path/path_polygon.hpp"

namespace rid_uri::operation::pocket::clearing::offset_clearing_test {
namespace {

using lib_polygon::EdgeArc;
using lib_polygon::Execution;
using lib_polygon::Polygon;
using lib_polygon::PolygonSet;
using lib_polygon::Vec2;
using test_support::clipper_inset_area;
using toolpath::plan::CutSegment;
using toolpath::plan::CuttingPath;

constexpr double kPi = std::numbers::pi;

Polygon rect(double x0, double y0, double x1, double y1) {
    return *Polygon::create({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

Polygon hole_rect(double x0, double y0, double x1, double y1) {
    return *Polygon::create({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
}

Polygon disc(Vec2 c, double r) {
    return *Polygon::with_arcs({{c.x + r, c.y}, {c.x - r, c.y}},
                               {EdgeArc::active(c, false), EdgeArc::active(c, false)});
}

path::BasePath ring_path(const Polygon& polygon, const std::string& name) {
    return **path::BasePath::from_polygon(polygon, name, nullptr);
}

double level_area(const RingLevel& level) {
    double area = 0.0;
    for (const path::BasePath& ring : level) {
        area += path::segments_signed_area(ring.segment_span());
    }
    return area;
}

// Every cut continues where the previous piece ended.
void expect_continuous(std::span<const CutSegment> segments) {
    for (std::size_t i = 1; i < segments.size(); ++i) {
        EXPECT_NEAR(segments[i].start.x, segments[i - 1].end.x, 1e-6) << i;
        EXPECT_NEAR(segments[i].start.y, segments[i - 1].end.y, 1e-6) << i;
    }
}

std::multiset<std::string> cut_keys(const CutList& cuts) {
    std::multiset<std::string> keys;
    for (const CuttingPath& cut : cuts) {
        std::string key = cut.is_loop() ? "loop" : "line";
        for (const CutSegment& s : cut.segments()) {
            key += " " + s.start.to_string();
        }
        keys.insert(key);
    }
    return keys;
}

TEST(OffsetClearing, CornerRadiusBitForBit) {
    EXPECT_EQ(offset_corner_radius(6.0, 2.4), 5.6620519420888265);
    EXPECT_EQ(offset_corner_radius(6.0, 3.0), 3.818376618407355);
    EXPECT_EQ(offset_corner_radius(6.0, 4.5), 0.0);
    EXPECT_EQ(offset_corner_radius(std::nan(""), 1.0), 0.0);
}

// With no rounding every level is the region's plain inset by k stepovers.
TEST(OffsetRings, UnroundedLevelsAreThePlainInsets) {
    const PolygonSet region({rect(0, 0, 40, 30), hole_rect(10, 10, 18, 16)});
    const double s = 2.5;
    auto levels = offset_rings(region, s, 0.0, Execution::serial());
    ASSERT_TRUE(levels);
    ASSERT_GE(levels->size(), 3u);
    for (std::size_t k = 0; k < levels->size(); ++k) {
        const RingLevel& level = (*levels)[k];
        ASSERT_FALSE(level.empty());
        const std::string name = *level.front().name();
        if (name.starts_with("offset-center-")) {
            EXPECT_EQ(k + 1, levels->size());
            EXPECT_NEAR(level_area(level),
                        clipper_inset_area(region, (static_cast<double>(k) - 0.5) * s), 1e-3);
            continue;
        }
        EXPECT_EQ(name, "offset-" + std::to_string(k) + "_0");
        EXPECT_NEAR(level_area(level), clipper_inset_area(region, static_cast<double>(k) * s),
                    1e-3 * std::max(1.0, level_area(level)));
    }
}

TEST(OffsetRings, SquareEndsWithTheCentreRing) {
    // Side 10, s = 3: insets 0, 3 (4 wide), then 6 is empty; the centre ring
    // lies 1.5 inside the last ring.
    const PolygonSet square({rect(0, 0, 10, 10)});
    auto levels = offset_rings(square, 3.0, 0.0, Execution::serial());
    ASSERT_TRUE(levels);
    ASSERT_EQ(levels->size(), 3u);
    EXPECT_EQ(*(*levels)[0].front().name(), "offset-0_0");
    EXPECT_EQ(*(*levels)[1].front().name(), "offset-1_0");
    EXPECT_EQ(*(*levels)[2].front().name(), "offset-center-1_0");
    EXPECT_NEAR(level_area((*levels)[2]), 1.0, 1e-9);
    // Each ring gets its own fresh id.
    EXPECT_NE((*levels)[0].front().id(), (*levels)[1].front().id());

    // A first shrink that is already empty: offset-0 and the centre ring.
    auto narrow = offset_rings(PolygonSet({rect(0, 0, 4, 4)}), 3.0, 0.0, Execution::serial());
    ASSERT_TRUE(narrow);
    ASSERT_EQ(narrow->size(), 2u);
    EXPECT_EQ(*(*narrow)[1].front().name(), "offset-center-0_0");
    // Too small even for the centre ring: offset-0 alone.
    auto tiny = offset_rings(PolygonSet({rect(0, 0, 2, 2)}), 3.0, 0.0, Execution::serial());
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->size(), 1u);
}

// The tool-centre region of a surface roughing level on a turned part: a
// sliver a few microns wide runs beside its long edges. Opening its first
// inset to round the corners answered a vertex 7.7 m away, and the pocket
// fed the tool there. Every ring stays inside the region's box, and the
// clearing cuts only there.
TEST(OffsetRings, RingsOfASliverRegionStayInsideIt) {
    std::ifstream in(std::string(VELLORAN_TEST_DATA) + "/sliver_pocket_region.txt");
    std::vector<Vec2> points;
    for (double x = 0, y = 0; in >> x >> y;)
        points.push_back({x, y});
    ASSERT_EQ(points.size(), 354u);
    auto outline = Polygon::create(points);
    ASSERT_TRUE(outline);
    const PolygonSet region({*outline});
    const auto& box = region.bounds();
    // Within the offsets' own tolerance of the box.
    constexpr double kNear = 0.05;
    const auto inside = [&](const Point3D& p) {
        return p.x >= box.min_x - kNear && p.x <= box.max_x + kNear && p.y >= box.min_y - kNear &&
               p.y <= box.max_y + kNear;
    };
    const double tool = 6.35;
    const double stepover = 3.175;
    auto levels =
        offset_rings(region, stepover, offset_corner_radius(tool, stepover), Execution::serial());
    ASSERT_TRUE(levels) << levels.error().message();
    ASSERT_FALSE(levels->empty());
    for (const RingLevel& level : *levels) {
        for (const path::BasePath& ring : level) {
            for (const auto& segment : ring.segment_span())
                EXPECT_TRUE(inside(segment.end)) << segment.end.x << ", " << segment.end.y;
        }
    }
    auto tree = inside_out_tree(region, tool, stepover, Execution::serial());
    ASSERT_TRUE(tree) << tree.error().message();
    auto lists = inside_out_lists(*tree);
    ASSERT_TRUE(lists);
    std::size_t cut_segments = 0;
    for (const CutList& cuts : *lists) {
        for (const CuttingPath& cut : cuts) {
            for (const CutSegment& segment : cut.segments()) {
                EXPECT_TRUE(inside(segment.start) && inside(segment.end))
                    << segment.start.x << ", " << segment.start.y << " -> " << segment.end.x << ", "
                    << segment.end.y;
                ++cut_segments;
            }
        }
    }
    EXPECT_GT(cut_segments, 0u);
}

TEST(OffsetRings, OnlyHolesGiveNoLevels) {
    const PolygonSet holes({hole_rect(0, 0, 10, 10)});
    auto levels = offset_rings(holes, 1.0, 0.0, Execution::serial());
    ASSERT_TRUE(levels);
    EXPECT_TRUE(levels->empty());
    for (const ClearingOrder order :
         {ClearingOrder::InsideOut, ClearingOrder::OutsideIn, ClearingOrder::Optimal}) {
        auto lists = clear_area_offset({order, Execution::serial()}, holes, 6.0, 2.0);
        ASSERT_TRUE(lists);
        ASSERT_EQ(lists->size(), 1u);
        EXPECT_TRUE(lists->front().empty());
    }
    auto empty =
        clear_area_offset({ClearingOrder::InsideOut, Execution::serial()}, PolygonSet{}, 6.0, 2.0);
    ASSERT_TRUE(empty);
    ASSERT_EQ(empty->size(), 1u);
    EXPECT_TRUE(empty->front().empty());
}

// A region needing more than the level limit is refused rather than left
// with its middle uncut.
TEST(OffsetRings, LevelLimitFailsWhenAreaWouldBeLeft) {
    auto many = offset_rings(PolygonSet({rect(0, 0, 2200, 2200)}), 1.0, 0.0, Execution::serial());
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error().kind(), CamError::Kind::InvalidState);
    EXPECT_NE(many.error().message().find("1000 rings"), std::string::npos);
    auto enough = offset_rings(PolygonSet({rect(0, 0, 1990, 1990)}), 1.0, 0.0, Execution::serial());
    ASSERT_TRUE(enough);
}

// A neck narrower than twice the radius would be cut away by the opening:
// the radius is halved until the neck survives.
TEST(OffsetRings, NarrowNeckHalvesTheRoundingRadius) {
    const PolygonSet dumbbell({*Polygon::create({{0, 0},
                                                 {20, 0},
                                                 {20, 9},
                                                 {30, 9},
                                                 {30, 0},
                                                 {50, 0},
                                                 {50, 20},
                                                 {30, 20},
                                                 {30, 11},
                                                 {20, 11},
                                                 {20, 20},
                                                 {0, 20}})});
    auto rounded = round_ring_corners(dumbbell, 5.0, ring_offset_options(Execution::serial()));
    ASSERT_TRUE(rounded);
    ASSERT_EQ(rounded->size(), 1u);
    double area = 0.0;
    for (const Polygon& p : rounded->polygons()) {
        area += p.signed_area();
    }
    // Only corners are rounded: far less lost than the neck's 20 mm².
    EXPECT_GT(area, 820.0 - 5.0);
    EXPECT_LT(area, 820.0);

    // A plain square keeps its rounding at full radius: (4 − π)·r² lost.
    auto square = round_ring_corners(PolygonSet({rect(0, 0, 20, 20)}), 2.0,
                                     ring_offset_options(Execution::serial()));
    ASSERT_TRUE(square);
    EXPECT_NEAR(square->polygons().front().signed_area(), 400.0 - (4.0 - kPi) * 4.0, 1e-6);
}

TEST(OffsetClearing, OutsideInEqualsOptimalAndInsideOutWalksTheSameCuts) {
    const PolygonSet region({rect(0, 0, 40, 30)});
    auto outside =
        clear_area_offset({ClearingOrder::OutsideIn, Execution::serial()}, region, 6.0, 2.4);
    auto optimal =
        clear_area_offset({ClearingOrder::Optimal, Execution::serial()}, region, 6.0, 2.4);
    ASSERT_TRUE(outside && optimal);
    ASSERT_EQ(outside->size(), 1u);
    ASSERT_EQ(optimal->size(), 1u);
    EXPECT_EQ(cut_keys(outside->front()), cut_keys(optimal->front()));
    for (const CuttingPath& cut : outside->front()) {
        EXPECT_TRUE(cut.is_loop());
    }

    auto inside =
        clear_area_offset({ClearingOrder::InsideOut, Execution::serial()}, region, 6.0, 2.4);
    ASSERT_TRUE(inside);
    ASSERT_EQ(inside->size(), 2u);
    EXPECT_EQ(cut_keys((*inside)[0]), cut_keys((*inside)[1]));
    // A rectangle's rings nest one in the next: one continuous cut, starting
    // inside and ending on the outermost ring.
    ASSERT_EQ((*inside)[0].size(), 1u);
    const CuttingPath& run = (*inside)[0].front();
    EXPECT_FALSE(run.is_loop());
    expect_continuous(run.segments());
    const Point3D end = run.segments().back().end;
    EXPECT_TRUE(std::fabs(end.x) < 1e-6 || std::fabs(end.x - 40) < 1e-6 ||
                std::fabs(end.y) < 1e-6 || std::fabs(end.y - 30) < 1e-6);
}

// Two lobes joined by a narrow neck: the lobe nearer the start is cut first,
// then the other from where the first ends, then the rings round both.
TEST(Stretches, TwoLobesNearerFirstThenRoot) {
    const PolygonSet dumbbell({*Polygon::create({{0, 0},
                                                 {30, 0},
                                                 {30, 12},
                                                 {40, 12},
                                                 {40, 0},
                                                 {70, 0},
                                                 {70, 30},
                                                 {40, 30},
                                                 {40, 18},
                                                 {30, 18},
                                                 {30, 30},
                                                 {0, 30}})});
    auto levels = offset_rings(dumbbell, 2.0, 0.0, Execution::serial());
    ASSERT_TRUE(levels);
    auto tree = build_stretch_tree(*levels, 1.0, Execution::serial());
    ASSERT_TRUE(tree);
    std::vector<std::size_t> roots;
    for (std::size_t i = 0; i < tree->nodes.size(); ++i) {
        if (!tree->nodes[i].has_parent) {
            roots.push_back(i);
        }
    }
    ASSERT_EQ(roots.size(), 1u);
    const StretchNode& root = tree->nodes[roots.front()];
    ASSERT_EQ(root.children.size(), 2u);

    for (const double start_x : {5.0, 65.0}) {
        auto stretches = order_stretches(*tree, Point3D{start_x, 15.0, 0.0});
        ASSERT_TRUE(stretches);
        ASSERT_EQ(stretches->size(), 3u);
        const double first_x = (*stretches)[0].front().segments().front().start.x;
        const double second_x = (*stretches)[1].front().segments().front().start.x;
        EXPECT_EQ(first_x < 35.0, start_x < 35.0);
        EXPECT_NE(first_x < 35.0, second_x < 35.0);
        EXPECT_EQ(cut_keys((*stretches)[2]), cut_keys(root.cuts));
    }
    // No start anywhere: nothing to walk.
    StretchTree no_start = *tree;
    no_start.start.reset();
    auto none = order_stretches(no_start, std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(RingChain, CircularRingsCrossBySpiralAfterOneRound) {
    std::vector<RingEntry> entries;
    entries.push_back({ring_path(disc({0, 0}, 8), "offset-0_0"), 0, false, std::nullopt, 1});
    entries.push_back({ring_path(disc({0, 0}, 6), "offset-1_0"), 1, false, 0, 0});
    const std::vector<std::size_t> chain = ring_chain(entries, 1);
    ASSERT_EQ(chain, (std::vector<std::size_t>{1, 0}));
    auto cuts = link_ring_chain(entries, chain, 1.0, ring_offset_options(Execution::serial()));
    ASSERT_TRUE(cuts);
    ASSERT_EQ(cuts->size(), 1u);
    const CuttingPath& run = cuts->front();
    EXPECT_FALSE(run.is_loop());
    expect_continuous(run.segments());
    // A full round of the inner circle from its first vertex comes first.
    EXPECT_NEAR(run.segments().front().start.x, 6.0, 1e-9);
    double round = 0.0;
    std::size_t i = 0;
    for (; i < run.segments().size() && run.segments()[i].is_arc(); ++i) {
        const CutSegment& s = run.segments()[i];
        EXPECT_NEAR(std::hypot(s.start.x, s.start.y), 6.0, 1e-9);
        round += 6.0 * std::fabs(std::atan2(s.start.x * s.end.y - s.start.y * s.end.x,
                                            s.start.x * s.end.x + s.start.y * s.end.y));
    }
    EXPECT_NEAR(round, 2 * kPi * 6.0, 1e-6);
    // Then the spiral's straight steps out to the outer circle, and a round
    // of it.
    ASSERT_LT(i, run.segments().size());
    EXPECT_FALSE(run.segments()[i].is_arc());
    const Point3D end = run.segments().back().end;
    EXPECT_NEAR(std::hypot(end.x, end.y), 8.0, 1e-6);
}

TEST(RingChain, StraightRingsJoinBySCurves) {
    std::vector<RingEntry> entries;
    entries.push_back({ring_path(rect(0, 0, 40, 40), "offset-0_0"), 0, false, std::nullopt, 1});
    entries.push_back({ring_path(rect(2, 2, 38, 38), "offset-1_0"), 1, false, 0, 0});
    auto cuts = link_ring_chain(entries, std::vector<std::size_t>{1, 0}, 3.0,
                                ring_offset_options(Execution::serial()));
    ASSERT_TRUE(cuts);
    ASSERT_EQ(cuts->size(), 1u);
    const auto segments = cuts->front().segments();
    expect_continuous(segments);
    std::size_t arcs = 0;
    for (const CutSegment& s : segments) {
        arcs += s.is_arc() ? 1 : 0;
    }
    EXPECT_EQ(arcs, 2u);
}

// The innermost ring that the tool sweeps whole is dropped when the next ring
// out also encloses nothing a tool-radius shrink leaves.
TEST(RingChain, SweptInnerRingsAreDropped) {
    std::vector<RingEntry> entries;
    entries.push_back({ring_path(rect(0, 0, 30, 30), "offset-0_0"), 0, false, std::nullopt, 1});
    entries.push_back({ring_path(rect(13, 13, 17, 17), "offset-1_0"), 1, false, 0, 1});
    entries.push_back({ring_path(rect(14, 14, 16, 16), "offset-2_0"), 2, false, 1, 0});
    entries[1].parent = 0;
    // Tool radius 2.5: the 2 and 4 mm squares vanish, the 30 mm one does not;
    // the 4 mm ring is kept and covers the 2 mm one.
    auto cuts = link_ring_chain(entries, std::vector<std::size_t>{2, 1, 0}, 2.5,
                                ring_offset_options(Execution::serial()));
    ASSERT_TRUE(cuts);
    ASSERT_FALSE(cuts->empty());
    double min_x = 1e9;
    for (const CuttingPath& cut : *cuts) {
        for (const CutSegment& s : cut.segments()) {
            min_x = std::min(min_x, std::min(s.start.x, s.end.x));
            EXPECT_FALSE(std::fabs(s.start.x - 14.0) < 1e-9 && std::fabs(s.start.y - 14.0) < 1e-9);
        }
    }
    EXPECT_LT(min_x, 1e-9);
}

TEST(SpiralCrossing, TurnsGrowWithTheGapRatio) {
    // An off-centre inner circle: gaps from 1 to 5 mm round the ring take
    // ⌈5 / 2⌉ = 3 turns.
    const path::BasePath inner = ring_path(disc({2, 0}, 5), "inner");
    const path::BasePath outer = ring_path(disc({0, 0}, 8), "outer");
    auto crossing = ring_spiral_crossing(inner, outer, 0.0);
    ASSERT_TRUE(crossing);
    ASSERT_TRUE(*crossing);
    const auto& segments = (*crossing)->segments;
    expect_continuous(segments);
    EXPECT_NEAR(segments.front().start.x, 7.0, 1e-9);
    EXPECT_NEAR(std::hypot(segments.back().end.x, segments.back().end.y), 8.0, 1e-6);
    double turned = 0.0;
    for (const CutSegment& s : segments) {
        turned += std::atan2(s.start.x * s.end.y - s.start.y * s.end.x,
                             s.start.x * s.end.x + s.start.y * s.end.y);
    }
    EXPECT_NEAR(std::fabs(turned), 3 * 2 * kPi, 0.05);

    // Distances sample lines every 2 mm.
    const path::BasePath square = ring_path(rect(0, 0, 4, 4), "square");
    EXPECT_EQ(ring_sample_distances(square, 1.0), (std::vector<double>{0, 2, 4, 6, 8, 10, 12, 14}));
}

// Nearest points on a square jump across its corners by far more than 4 mm
// near the end of the turn; matching by rays from the inner ring's centre
// gives the spiral instead, every step within 4 mm.
TEST(SpiralCrossing, SquareOuterRingFallsBackToRays) {
    const path::BasePath inner = ring_path(disc({0, 0}, 1), "inner");
    const path::BasePath outer = ring_path(rect(-21, -21, 21, 21), "outer");
    auto crossing = ring_spiral_crossing(inner, outer, 0.0);
    ASSERT_TRUE(crossing);
    ASSERT_TRUE(*crossing);
    const auto& segments = (*crossing)->segments;
    expect_continuous(segments);
    for (const CutSegment& s : segments) {
        EXPECT_LE(std::hypot(s.end.x - s.start.x, s.end.y - s.start.y), 4.0);
    }
    const Point3D end = segments.back().end;
    EXPECT_NEAR(std::max(std::fabs(end.x), std::fabs(end.y)), 21.0, 1e-6);
}

TEST(RingQueries, AnswerAsTheOneOffQueriesBitForBit) {
    // The spiral crossing reads both rings once per sample; the queries
    // that file a ring's segments by place must give the one-off queries'
    // answers exactly, or the cuts would change.
    std::vector<Vec2> star;
    for (int i = 0; i < 3000; ++i) {
        const double a = 2.0 * kPi * i / 3000.0;
        const double r = 20.0 + 3.0 * std::sin(7.0 * a);
        star.push_back({r * std::cos(a), r * std::sin(a)});
    }
    const std::vector<path::BasePath> rings = {
        ring_path(*Polygon::create(star), "star"), ring_path(disc({2, -1}, 8), "disc"),
        ring_path(rect(0, 0, 40, 0.5), "sliver"), ring_path(hole_rect(-5, -5, 5, 5), "hole")};
    std::mt19937 rng(205);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    size_t compared = 0;
    for (const path::BasePath& ring : rings) {
        SCOPED_TRACE(ring.name().value_or(""));
        const RingQueries queries(ring);
        const double length = ring.length();
        std::vector<Point3D> points;
        for (int i = 0; i < 400; ++i) {
            points.push_back({-30.0 + 70.0 * unit(rng), -30.0 + 60.0 * unit(rng), 0.0});
        }
        points.push_back({1000.0, -2000.0, 0.0});
        for (const path::PathSegment& s : ring.segment_span()) {
            points.push_back(s.start);
        }
        std::vector<double> distances{-1.0, 0.0, length, 2.5 * length};
        for (int i = 0; i < 400; ++i) {
            distances.push_back(-0.1 * length + 2.2 * length * unit(rng));
        }
        double walked = 0.0;
        for (const path::PathSegment& s : ring.segment_span()) {
            distances.push_back(walked);
            walked += s.length();
        }
        for (const Point3D& p : points) {
            const auto want = ring_closest_point(ring, p);
            const auto got = queries.closest(p);
            ASSERT_TRUE(want.has_value() && got.has_value());
            EXPECT_EQ(got->point, want->point);
            EXPECT_EQ(got->distance, want->distance);
            ++compared;
        }
        for (const double d : distances) {
            const auto want = ring_point_at(ring, d);
            const auto got = queries.point_at(d);
            ASSERT_TRUE(want.has_value() && got.has_value());
            EXPECT_EQ(*got, *want) << d;
            ++compared;
        }
    }
    EXPECT_GT(compared, 4000u);
}

TEST(Stretches, CutEndPoints) {
    auto loop = toolpath::plan::CuttingLoop::create({CutSegment::line({0, 0, 0}, {1, 0, 0}),
                                                     CutSegment::line({1, 0, 0}, {1, 1, 0}),
                                                     CutSegment::line({1, 1, 0}, {0, 0, 0})});
    auto line = toolpath::plan::CuttingLine::create({CutSegment::line({0, 0, 0}, {3, 4, 0})});
    ASSERT_TRUE(loop && line);
    EXPECT_EQ(cut_end_point(CuttingPath(*loop)), (Point3D{1, 1, 0}));
    EXPECT_EQ(cut_end_point(CuttingPath(*line)), (Point3D{3, 4, 0}));
}

}  // namespace
}  // namespace rid_uri::operation::pocket::clearing::offset_clearing_test
