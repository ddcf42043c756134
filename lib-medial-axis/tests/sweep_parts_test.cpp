// The pieces of the sweep and of the medial-axis selection on small cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "beach_line.hpp"
#include "check/region_prepare.hpp"
#include "distance.hpp"
#include "lib_medial_axis/medial_axis.hpp"
#include "selection.hpp"
#include "site.hpp"
#include "sweep/circle_events.hpp"
#include "sweep/sweep.hpp"
#include "voronoi_diagram.hpp"

namespace lib_medial_axis::sweep_parts_test {
namespace {

using lib_polygon::Vec2;

Site point(double x, double y, uint64_t index = 0) {
    return Site{x, y, x, y, index, 0, static_cast<uint32_t>(SiteCategory::SegmentStart)};
}

Site segment(double x0, double y0, double x1, double y1, uint64_t index = 0) {
    return Site{x0, y0, x1, y1, index, 0, static_cast<uint32_t>(SiteCategory::InitialSegment)};
}

TEST(SitesTest, DuplicatesAndZeroLengthSegmentsCollapse) {
    const InputSegment twice[] = {{0, 0, 1, 1}, {0, 0, 1, 1}};
    const auto sites = build_sites(twice);
    ASSERT_EQ(sites.size(), 3U);
    for (size_t i = 0; i < sites.size(); ++i) {
        EXPECT_EQ(sites[i].initial_index, 0U);
        EXPECT_EQ(sites[i].sorted_index, i);
    }
    const InputSegment dot[] = {{2, 3, 2, 3}};
    const auto one = build_sites(dot);
    ASSERT_EQ(one.size(), 1U);
    EXPECT_TRUE(one[0].is_point());

    VoronoiDiagram d;
    uint64_t fallbacks = 0;
    ASSERT_TRUE(sweep(one, CircleMode::Hybrid, d, fallbacks));
    EXPECT_EQ(d.cells.size(), 1U);
    EXPECT_TRUE(d.edges.empty());
}

TEST(SitesTest, OrderAtOneX) {
    // A point before a non-vertical segment starting there; of two segments
    // from one start the steeper first; a reversed segment keeps its input
    // index with the reverse category.
    const InputSegment segs[] = {{0, 0, 5, 1}, {0, 0, 5, 4}, {3, 3, 0, 0}};
    const auto sites = build_sites(segs);
    ASSERT_GE(sites.size(), 4U);
    EXPECT_TRUE(sites[0].is_point());
    EXPECT_EQ(sites[1].y1, 3.0);  // the steepest
    EXPECT_EQ(sites[1].category(), static_cast<uint32_t>(SiteCategory::ReverseSegment));
    EXPECT_EQ(sites[1].initial_index, 2U);
    EXPECT_EQ(sites[2].y1, 4.0);
    EXPECT_EQ(sites[3].y1, 1.0);
}

TEST(CircleEventTest, PointTriples) {
    const CircleEvent c = fast_circle(CircleKind::PPP, point(0, 0), point(1, 1), point(2, 0));
    EXPECT_DOUBLE_EQ(c.x, 1.0);
    EXPECT_DOUBLE_EQ(c.y, 0.0);
    EXPECT_DOUBLE_EQ(c.event_x, 2.0);
    const auto e = exact_circle(CircleKind::PPP, point(0, 0), point(1, 1), point(2, 0));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->x, 1.0);
    EXPECT_EQ(e->event_x, 2.0);
    EXPECT_TRUE(exact_circle(CircleKind::PPP, point(0, 0), point(1, 1), point(2, 2))->is_none());

    SweepState state;
    state.mode = CircleMode::Hybrid;
    const uint32_t node = state.beach.insert(point(0, 0), point(1, 1), kNone);
    ASSERT_TRUE(activate_circle_event(state, point(0, 0), point(1, 1), point(2, 0), node));
    EXPECT_EQ(state.circles.size(), 1U);
    // The double circle touches the three points: no decimal one is needed.
    EXPECT_EQ(state.exact_fallbacks, 0U);
    EXPECT_EQ(state.beach.nodes[node].circle_event, 0U);
    // The left turn has no event; neither have collinear points.
    ASSERT_TRUE(activate_circle_event(state, point(2, 0), point(1, 1), point(0, 0), node));
    ASSERT_TRUE(activate_circle_event(state, point(0, 0), point(1, 1), point(2, 2), node));
    EXPECT_EQ(state.circles.size(), 1U);
}

// Neighbouring chords of a 100,000-gon are nearly parallel: their circles
// lose most of their digits in doubles, but the wide evaluation of the
// same formulas touches the three sites as the sweep demands, and it is the
// decimal computation's circle (the triple fixes the centre only to some
// 1e-8 of its size: a tangent circle moves far along nearly parallel lines
// for a small change of its distances to them).
TEST(CircleEventTest, WideCirclesOfNearlyParallelChords) {
    const int n = 100000;
    const double radius = 1591.5494309189535;
    auto vertex = [&](int i) {
        const double a = 2 * M_PI * i / n;
        return Vec2{radius * std::cos(a), radius * std::sin(a)};
    };
    auto chord = [&](int i) {
        const Vec2 p = vertex(i), q = vertex(i + 1);
        Site s = segment(p.x, p.y, q.x, q.y);
        if (q.x < p.x) {
            s.invert();
        }
        return s;
    };
    struct Case {
        const char* name;
        CircleKind kind;
        Site s1, s2, s3;
    };
    const int i = 30011;
    const Vec2 v = vertex(i + 1);
    const Case cases[] = {
        {"three chords", CircleKind::SSS, chord(i), chord(i + 1), chord(i + 2)},
        {"two chords and their shared vertex", CircleKind::SPS, chord(i), point(v.x, v.y),
         chord(i + 1)},
        {"a chord and a vertex two chords on", CircleKind::SSP, chord(i), chord(i + 1),
         point(vertex(i + 3).x, vertex(i + 3).y)},
    };
    int doubles_doubtful = 0;
    for (const Case& c : cases) {
        const auto exact = exact_circle(c.kind, c.s1, c.s2, c.s3);
        ASSERT_TRUE(exact) << c.name;
        ASSERT_FALSE(exact->is_none()) << c.name;
        const CircleEvent wide = fast_circle(c.kind, c.s1, c.s2, c.s3, Precision::Wide);
        const double tol = 1e-7 * std::max(radius, std::fabs(exact->event_x));
        EXPECT_NEAR(wide.x, exact->x, tol) << c.name;
        EXPECT_NEAR(wide.y, exact->y, tol) << c.name;
        EXPECT_NEAR(wide.event_x, exact->event_x, tol) << c.name;
        EXPECT_TRUE(circle_touches_sites(wide, c.s1, c.s2, c.s3, kHybridTangency)) << c.name;
        const CircleEvent narrow = fast_circle(c.kind, c.s1, c.s2, c.s3);
        doubles_doubtful += circle_touches_sites(narrow, c.s1, c.s2, c.s3, kHybridTangency) ? 0 : 1;
    }
    // The case for the wide stage: doubles alone cannot decide some of them.
    EXPECT_GT(doubles_doubtful, 0);
}

// The wide lines the sweep keeps per segment give the circles of lines
// taken afresh, to the bit, whichever way round a site comes (first kept
// one way, then asked the other) and for sites whose index another site
// held before.
TEST(CircleEventTest, KeptWideLinesGiveTheCirclesOfFreshOnes) {
    std::mt19937_64 rng(181);
    std::uniform_real_distribution<double> coordinate(-50.0, 50.0);
    auto random_segment = [&](uint64_t index) {
        return segment(coordinate(rng), coordinate(rng), coordinate(rng), coordinate(rng), index);
    };
    WideLines lines;
    size_t compared = 0;
    size_t circles = 0;
    for (int round = 0; round < 3; ++round) {
        std::vector<Site> sites;
        for (uint64_t k = 0; k < 12; ++k) {
            sites.push_back(random_segment(k));
        }
        for (int t = 0; t < 400; ++t) {
            Site triple[3];
            for (Site& s : triple) {
                s = sites[rng() % sites.size()];
                if (rng() % 2 == 0) {
                    s.invert();
                }
            }
            const CircleEvent fresh =
                fast_circle(CircleKind::SSS, triple[0], triple[1], triple[2], Precision::Wide);
            const CircleEvent kept = fast_circle(CircleKind::SSS, triple[0], triple[1], triple[2],
                                                 Precision::Wide, &lines);
            EXPECT_EQ(std::bit_cast<uint64_t>(kept.x), std::bit_cast<uint64_t>(fresh.x));
            EXPECT_EQ(std::bit_cast<uint64_t>(kept.y), std::bit_cast<uint64_t>(fresh.y));
            EXPECT_EQ(std::bit_cast<uint64_t>(kept.event_x),
                      std::bit_cast<uint64_t>(fresh.event_x));
            ++compared;
            circles += fresh.is_none() ? 0 : 1;
        }
    }
    EXPECT_GT(circles, compared / 2);
}

TEST(CircleEventTest, ExistenceTestsOfSegmentTriples) {
    SweepState state;
    state.mode = CircleMode::Fast;
    const uint32_t node = state.beach.insert(point(0, 0), point(1, 1), kNone);
    // A segment from the first point to the third: no event.
    ASSERT_TRUE(
        activate_circle_event(state, point(0, 0), segment(0, 0, 4, 0, 5), point(4, 0), node));
    EXPECT_TRUE(state.circles.empty());
    // Neighbouring copies of one segment: no event.
    const Site s = segment(0, 0, 4, 1, 7);
    ASSERT_TRUE(activate_circle_event(state, point(1, 3), s, s.inverted(), node));
    ASSERT_TRUE(activate_circle_event(state, s, s.inverted(), segment(0, 5, 4, 6, 8), node));
    EXPECT_TRUE(state.circles.empty());
    // SPS: a non-inverse first segment with an inverse third never forms one.
    ASSERT_TRUE(activate_circle_event(state, segment(0, 0, 4, 0, 1), point(2, 1),
                                      segment(0, 2, 4, 2, 2).inverted(), node));
    EXPECT_TRUE(state.circles.empty());
}

TEST(CircleEventTest, StaleNodeAfterThePush) {
    SweepState state;
    state.mode = CircleMode::Fast;
    state.beach.insert(point(0, 0), point(1, 1), kNone);
    const auto r = activate_circle_event(state, point(0, 0), point(1, 1), point(2, 0),
                                         state.beach.nodes.size());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, MedialAxisError::Kind::StaleNode);
    EXPECT_EQ(state.circles.size(), 1U);
    EXPECT_EQ(MedialAxisApiError::computation_failed(r.error().debug_text()).to_string(),
              "computation failed: StaleNode");
    EXPECT_EQ(MedialAxisError::of_decimal(decimal::DecimalError::NotFinite).debug_text(),
              "Decimal(NotFinite)");
}

TEST(CircleEventTest, VerticalSegmentsBoundTheCentre) {
    const Site v = segment(0, 0, 0, 10);
    EXPECT_TRUE(circle_within_vertical_segments({3, 10.0 + 1e-10, 5}, v, point(3, 3), point(4, 4)));
    EXPECT_FALSE(circle_within_vertical_segments({3, 10.001, 5}, v, point(3, 3), point(4, 4)));
    EXPECT_FALSE(circle_within_vertical_segments({3, 5, -std::numeric_limits<double>::infinity()},
                                                 v, point(3, 3), point(4, 4)));
    // A segment ending at y = 0 below the origin: a centre one unit in the
    // last place below its lower end (a circle of its size through that
    // end, rounded) still stands.
    const Site below = segment(0, -1.6e6, 0, 0);
    EXPECT_TRUE(circle_within_vertical_segments({-1606061.6674141763, -1600000.0000000002, -0.0},
                                                below, point(0, -1.6e6), point(4, 4)));
    EXPECT_FALSE(circle_within_vertical_segments({-1606061.6674141763, -1600001, -0.0}, below,
                                                 point(0, -1.6e6), point(4, 4)));
}

// The test a double circle passes before it is used: relative to the size of
// the triple, so a tiny triple far from the origin is held to its own size.
TEST(CircleEventTest, TangencyIsJudgedAgainstTheCircleSize) {
    const Site s = segment(0, 0, 4, 0);
    EXPECT_TRUE(circle_touches_sites({1, 1, 2}, point(0, 1), point(2, 1), s, 1e-10));
    EXPECT_FALSE(circle_touches_sites({1, 1 + 1e-6, 2}, point(0, 1), point(2, 1), s, 1e-10));
    EXPECT_FALSE(circle_touches_sites({std::nan(""), 1, 2}, point(0, 1), point(2, 1), s, 1e-10));
    EXPECT_FALSE(circle_touches_sites(CircleEvent::none(), point(0, 1), point(2, 1), s, 1e-10));
    // The same triple 2 um across at 1e4: an error of 1e-3 of the
    // coordinates (the old agreement test) is far outside the circle.
    const double o = 1e4, u = 1e-3;
    const Site far = segment(o, o, o + 4 * u, o);
    EXPECT_TRUE(circle_touches_sites({o + u, o + u, o + 2 * u}, point(o, o + u),
                                     point(o + 2 * u, o + u), far, 1e-10));
    EXPECT_FALSE(circle_touches_sites({o + u, o + 1.5 * u, o + 2 * u}, point(o, o + u),
                                      point(o + 2 * u, o + u), far, 1e-10));
}

TEST(CircleQueueTest, TolerantOrder) {
    CircleQueue q;
    q.push({0, 5, 1.0, 0, 0});
    q.push({0, 1, 1.0 + 1e-14, 1, 0});  // equal lower_x: y decides
    q.push({0, 9, 0.5, 2, 0});
    EXPECT_EQ(q.pop().id, 2U);
    EXPECT_EQ(q.pop().id, 1U);
    EXPECT_EQ(q.pop().id, 0U);
    // An entry equal to the root in both stays below it.
    q.push({0, 1, 1.0, 3, 0});
    q.push({0, 1, 1.0, 4, 0});
    EXPECT_EQ(q.top().id, 3U);
}

TEST(BeachLineOrderTest, PointArcsOnOneVerticalLine) {
    EXPECT_TRUE(distance_predicate(point(0, 0, 0), point(0, 2, 1), 3, 1.5));
    EXPECT_FALSE(distance_predicate(point(0, 0, 0), point(0, 2, 1), 3, 0.5));
    // A new point on a segment's line takes the first fast answer.
    const Site s = segment(0, 0, 4, 4, 1);
    EXPECT_TRUE(distance_predicate(point(1, 0, 0), s, 5, 5));
    EXPECT_FALSE(distance_predicate(point(1, 0, 0), s.inverted(), 5, 5));
}

TEST(DiagramTest, CoincidentEventsShareOneVertex) {
    VoronoiDiagram d;
    const Site a = point(0, 0, 0), b = point(1, 1, 1), c = point(2, 0, 2), e = point(3, 1, 3);
    for (const Site& s : {a, b, c, e}) {
        d.add_cell(s);
    }
    const auto ab = *d.insert_new_edge(a, b);
    const auto bc = *d.insert_new_edge(b, c);
    const auto ce = *d.insert_new_edge(c, e);
    ASSERT_TRUE(d.insert_new_edge_at_vertex(a, c, 1, 0, ab.first, bc.first));
    ASSERT_TRUE(d.insert_new_edge_at_vertex(a, e, 1 + 1e-14, 0, ab.second, ce.first));
    EXPECT_EQ(d.vertex_order.size(), 1U);
}

TEST(DiagramTest, CollinearSitesLinkAsALadder) {
    const InputSegment column[] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 2, 0, 2}};
    VoronoiDiagram d;
    uint64_t fallbacks = 0;
    ASSERT_TRUE(sweep(build_sites(column), CircleMode::Hybrid, d, fallbacks));
    d.clean_up();
    EXPECT_TRUE(d.vertex_order.empty());
    ASSERT_EQ(d.edge_order.size(), 4U);
    const auto& e = d.edge_order;
    EXPECT_EQ(d.edges[e[0]].next, e[0]);
    EXPECT_EQ(d.edges[e[1]].next, e[2]);
    EXPECT_EQ(d.edges[e[2]].prev, e[1]);
    EXPECT_EQ(d.edges[e[3]].next, e[3]);
}

TEST(DistanceTest, GridAndQueries) {
    std::vector<InputSegment> segs;
    for (int i = 0; i < 10; ++i) {
        segs.push_back({static_cast<double>(i), 0, static_cast<double>(i) + 1, 0});
    }
    const SegmentGrid g = SegmentGrid::build(segs, {});
    EXPECT_EQ(g.n, 3U);
    EXPECT_EQ(g.xs.size(), 4U);
    EXPECT_EQ(distance_to_boundary(g, 4.5, 0), 0.0);
    EXPECT_DOUBLE_EQ(distance_to_boundary(g, 4.5, 2), 2.0);
    // Far away the rings grow until the gap exceeds the best distance.
    EXPECT_DOUBLE_EQ(distance_to_boundary(g, 100, 0), 90.0);
    EXPECT_EQ(distance_to_boundary(SegmentGrid::build({}, {}), 1, 1),
              std::numeric_limits<double>::max());
    segs.push_back({std::nan(""), 0, 1, 1});
    const SegmentGrid no_grid = SegmentGrid::build(segs, {});
    EXPECT_FALSE(no_grid.has_grid);
    EXPECT_DOUBLE_EQ(distance_to_boundary(no_grid, 4.5, 2), 2.0);
    // An arc nearer than every segment.
    const ArcRecord arc{5, 5, 1, 0, M_PI};
    const SegmentGrid with_arc = SegmentGrid::build(std::span(segs).first(10), std::span(&arc, 1));
    EXPECT_DOUBLE_EQ(distance_to_boundary(with_arc, 5, 7), 1.0);
}

// The measure against true arcs skips arcs that cannot be the nearest and
// reads each arc's ends found once: the distance must be the least of the
// arcs' own measures, to the digit, near and far from the arcs, their ends
// and centres, at every scale.
TEST(DistanceTest, ArcsMeasureAsTheArcsThemselves) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(0, 1);
    int checked = 0;
    for (const double scale : {1e-4, 1.0, 1e4}) {
        // Small holes as arcs of a quarter to a whole turn either way, and
        // the box's corners as segments (the grid spans them).
        std::vector<ArcRecord> arcs;
        std::vector<lib_polygon::CircularArc> whole;
        for (int i = 0; i < 60; ++i) {
            const double sweep = (unit(rng) < 0.5 ? -1 : 1) * (0.5 + 1.5 * unit(rng)) * M_PI;
            const ArcRecord a{(1 + 8 * unit(rng)) * scale, (1 + 8 * unit(rng)) * scale,
                              (0.05 + 0.3 * unit(rng)) * scale, (2 * unit(rng) - 1) * M_PI, sweep};
            arcs.push_back(a);
            whole.push_back({{a.center_x, a.center_y}, a.radius, a.start_angle, a.sweep});
        }
        const std::vector<InputSegment> box{{0, 0, 10 * scale, 0},
                                            {10 * scale, 0, 10 * scale, 10 * scale}};
        const SegmentGrid g = SegmentGrid::build_arcs(box, arcs);
        for (int k = 0; k < 400; ++k) {
            // Points about a random arc: on its circle, near an end, at its
            // centre, or anywhere in the box.
            const lib_polygon::CircularArc& a = whole[static_cast<size_t>(k) % whole.size()];
            Vec2 p{10 * scale * unit(rng), 10 * scale * unit(rng)};
            const double t = a.start_angle + a.sweep * (1.4 * unit(rng) - 0.2);
            const double r = a.radius * (0.5 + unit(rng));
            switch (k % 4) {
                case 0:
                    p = {a.center.x + r * std::cos(t), a.center.y + r * std::sin(t)};
                    break;
                case 1:
                    p = a.end_point();
                    p.x += a.radius * 1e-3 * (unit(rng) - 0.5);
                    break;
                case 2:
                    p = a.center;
                    break;
                default:
                    break;
            }
            double least = std::numeric_limits<double>::infinity();
            for (const lib_polygon::CircularArc& b : whole) {
                EXPECT_EQ(arc_distance(b, ArcEnds(b), p.x, p.y), b.distance_to_point(p.x, p.y));
                least = std::min(least, b.distance_to_point(p.x, p.y));
            }
            ASSERT_EQ(distance_to_boundary(g, p.x, p.y, std::numeric_limits<double>::infinity()),
                      least)
                << scale << " at " << k;
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000);
}

TEST(DistanceTest, RegionTests) {
    MedialAxisInput input;
    const Vec2 outer[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const Vec2 hole[] = {{4, 4}, {4, 6}, {6, 6}, {6, 4}};
    input.add_ring(outer, true);
    input.add_ring(hole, false);
    EXPECT_TRUE(region_contains(input, 2, 2));
    EXPECT_FALSE(region_contains(input, 5, 5));
    EXPECT_FALSE(region_contains(input, 12, 5));
    EXPECT_TRUE(bounds_contain(input, 10.05, 5));
    EXPECT_FALSE(bounds_contain(input, 10.2, 5));
    EXPECT_FALSE(bounds_contain(MedialAxisInput{}, 0, 0));
    EXPECT_FALSE(region_contains(MedialAxisInput{}, 0, 0));
}

// The indexed region test answers as the count over every segment, at
// every scale, for points where the tolerances decide: on and just beside
// edges and vertices, level with nearly horizontal edges (whose crossing
// of a point's line lies far beyond their ends), beside the long sides of a
// comb, and anywhere in the box.
TEST(DistanceTest, RegionIndexAnswersAsTheFullCount) {
    std::mt19937_64 rng(181);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    size_t checked = 0;
    size_t inside = 0;
    for (const double scale : {1e-4, 1.0, 1e4}) {
        for (int round = 0; round < 4; ++round) {
            // A wavy star with four holes, one of them a sliver whose top
            // edge rises by far less than the tolerance over its length.
            MedialAxisInput input;
            std::vector<Vec2> outer;
            const int n = 60 + 20 * round;
            for (int i = 0; i < n; ++i) {
                const double a = 2 * M_PI * i / n;
                const double r = 10 * (1 + 0.3 * unit(rng));
                outer.push_back({scale * r * std::cos(a), scale * r * std::sin(a)});
            }
            input.add_ring(outer, true);
            for (int h = 0; h < 2; ++h) {
                std::vector<Vec2> hole;
                const Vec2 c{(h == 0 ? -3.0 : 3.0), 0.5 * round};
                for (int i = 0; i < 12; ++i) {
                    const double a = -2 * M_PI * i / 12;
                    hole.push_back({scale * (c.x + std::cos(a)), scale * (c.y + std::sin(a))});
                }
                input.add_ring(hole, false);
            }
            const double y = -4.0 * scale;
            const std::vector<Vec2> sliver = {{-2 * scale, y},
                                              {-2 * scale, y + 1e-13 * scale},
                                              {2 * scale, y + 3e-13 * scale},
                                              {2 * scale, y - scale}};
            input.add_ring(sliver, false);
            // And one whose top rises by a few tolerances: the line of a
            // point level with it meets its line well beyond its ends.
            const double y2 = -7.0 * scale;
            const std::vector<Vec2> steeper = {{-2 * scale, y2},
                                               {-2 * scale, y2 + 1e-13 * scale},
                                               {2 * scale, y2 + 1.6e-9 * scale},
                                               {2 * scale, y2 - scale}};
            input.add_ring(steeper, false);
            if (round == 3) {
                // A comb of leaning teeth instead: long sides that span
                // many bands, where the index counts by bound.
                input = MedialAxisInput{};
                std::vector<Vec2> comb = {{-12 * scale, -12 * scale}, {12 * scale, -12 * scale}};
                for (int t = 14; t >= 0; --t) {
                    const double left = -12 + 1.6 * t;
                    const double lean = 0.3 * unit(rng);
                    comb.push_back({scale * (left + 1 + lean), 10 * scale});
                    comb.push_back({scale * (left + lean), 10 * scale});
                    if (t > 0) {
                        comb.push_back({scale * left, -9 * scale});
                        comb.push_back({scale * (left - 0.6), -9 * scale});
                    }
                }
                input.add_ring(comb, true);
            }
            const RegionIndex region(input);

            std::vector<Vec2> points;
            for (const InputSegment& s : input.segments) {
                for (const double t : {0.0, 0.5, 1e-9, 1 - 1e-12}) {
                    const Vec2 p{s.x0 + t * (s.x1 - s.x0), s.y0 + t * (s.y1 - s.y0)};
                    for (const double dx : {0.0, -1e-11, 1e-11, -1e-3}) {
                        for (const double dy : {0.0, -1e-11, 1e-11, 2e-13}) {
                            points.push_back({p.x + dx * scale, p.y + dy * scale});
                        }
                    }
                }
            }
            for (int i = 0; i < 2000; ++i) {
                points.push_back({scale * (26 * unit(rng) - 13), scale * (26 * unit(rng) - 13)});
            }
            for (int i = 0; i < 200; ++i) {
                // Level with the sliver's top, left and right of it.
                points.push_back({scale * (20 * unit(rng) - 10), y + 2e-13 * scale * unit(rng)});
                points.push_back(
                    {scale * (20 * unit(rng) - 10), y2 + (1.4 * unit(rng) - 0.3) * 1.6e-9 * scale});
            }
            for (const Vec2 p : points) {
                const bool want = region_contains(input, p.x, p.y);
                EXPECT_EQ(region.contains(p.x, p.y), want) << p.x << ", " << p.y;
                ++checked;
                inside += want ? 1 : 0;
            }
        }
    }
    // Not vacuous: both answers are common.
    EXPECT_GT(inside, checked / 5);
    EXPECT_LT(inside, checked * 4 / 5);
}

// A region far from the origin for its size moves near it, and every
// coordinate of its box moves exactly; a region near the origin stays.
TEST(RegionFrameTest, FarRegionsMoveExactly) {
    struct Case {
        double min_x, min_y, max_x, max_y;
        bool moves_x, moves_y;
    };
    const Case cases[] = {
        {-5, -5, 60, 40, false, false},
        {1e5 - 7e-5, -5e4 - 3e-5, 1e5 + 9.3e-5, -5e4 + 1e-4, true, true},
        {0.0, 1e5, 1e-4, 1e5 + 1.7e-4, false, true},
        {-1e6 - 0.3, 2.5, -1e6 + 0.1, 2.9, true, true},
        {1e300, 1e300, 1e300, 1e300, true, true},
    };
    for (const Case& c : cases) {
        Bounds b;
        b.include(c.min_x, c.min_y);
        b.include(c.max_x, c.max_y);
        const Vec2 o = frame_origin(b);
        EXPECT_EQ(o.x != 0, c.moves_x) << c.min_x;
        EXPECT_EQ(o.y != 0, c.moves_y) << c.min_y;
        const double size = std::max(c.max_x - c.min_x, c.max_y - c.min_y);
        for (const auto& [v, origin] : {std::pair{c.min_x, o.x}, std::pair{c.max_x, o.x},
                                        std::pair{c.min_y, o.y}, std::pair{c.max_y, o.y}}) {
            const double local = v - origin;
            EXPECT_EQ(local + origin, v) << v;
            EXPECT_EQ(static_cast<long double>(local),
                      static_cast<long double>(v) - static_cast<long double>(origin))
                << v;
            if (origin != 0 && size > 0) {
                EXPECT_LE(std::fabs(local), size) << v;
            }
        }
    }
}

TEST(SelectionTest, UnionFindAndTwins) {
    VertexUnionFind uf;
    uf.make_set(1);
    uf.make_set(2);
    uf.make_set(3);
    EXPECT_EQ(uf.component_count(), 3U);
    uf.unite(uf.find(1), uf.find(2));
    EXPECT_EQ(uf.component_count(), 2U);
    EXPECT_EQ(uf.find(1), uf.find(2));

    VoronoiDiagram d;
    d.add_cell(point(0, 0, 0));
    d.add_cell(point(1, 0, 1));
    const auto pair = *d.insert_new_edge(point(0, 0, 0), point(1, 0, 1));
    const uint32_t list[] = {pair.second, pair.first, 99};
    EXPECT_EQ(one_per_twin(d, list), (std::vector<uint32_t>{pair.second, 99}));
}

TEST(MedialAxisDetailsTest, NarrowCornerBranchesAreFiltered) {
    // A nearly flat corner (170 degrees) on the bottom side: its bisector
    // branch is dropped, the rest of the axis stays.
    MedialAxisInput input;
    const Vec2 ring[] = {{0, 0}, {10, -0.87}, {20, 0}, {20, 10}, {0, 10}};
    input.add_ring(ring, true);
    const auto r = medial_axis_compute(input);
    ASSERT_TRUE(r);
    for (const MedialEdge& e : *r) {
        EXPECT_FALSE(e.start == (Vec2{10, -0.87}) || e.end == (Vec2{10, -0.87}));
    }
    EXPECT_FALSE(r->empty());
}

// One straight edge between the cells of two boundary points (0, +-h), from
// (-w, 0) to (w, 0), and a third boundary vertex q: where the radius
// interpolated between the ends reaches q, the edge is split, its radii
// taken from the two points.
struct PointPairEdge {
    std::vector<InputSegment> segments;
    VoronoiDiagram diagram;
    SegmentGrid grid;
    EdgeEmissionContext ctx;

    PointPairEdge(double w, double h, Vec2 q)
        : segments{{0, h, -1, h + 1}, {0, -h, -1, -h - 1}, {q.x, q.y, q.x + 1, q.y + 2}} {
        diagram.cells = {{0, 0, static_cast<uint32_t>(SiteCategory::SegmentStart)},
                         {1, 1, static_cast<uint32_t>(SiteCategory::SegmentStart)}};
        diagram.vertices = {{0, -w, 0}, {1, w, 0}};
        diagram.edges = {{0, 1, kNone, kNone, 0, kLinearFlag | kPrimaryFlag},
                         {1, 0, kNone, kNone, 1, kLinearFlag | kPrimaryFlag}};
        grid = SegmentGrid::build(segments, {});
        ctx.grid = &grid;
        ctx.diagram = &diagram;
        ctx.segments = segments;
        ctx.vertex_points = {{-1, -h - 1}, {-1, h + 1}, {0, -h}, {0, h}, q, {q.x + 1, q.y + 2}};
        std::sort(ctx.vertex_points.begin(), ctx.vertex_points.end(),
                  [](Vec2 a, Vec2 b) { return a.x < b.x; });
        ctx.radii_from_sites = true;
    }
    std::vector<MedialEdge> emit() {
        const double r = std::hypot(diagram.vertices[0].x, segments[0].y0);
        return emit_straight(ctx, 0, {diagram.vertices[0].x, 0}, r, {diagram.vertices[1].x, 0}, r);
    }
};

TEST(MedialAxisDetailsTest, StraightEdgesSplitWhereTheirRadiusReachesAVertex) {
    // |x - q| = sqrt(10) at x = +-sqrt(10 - 6.25).
    PointPairEdge wide(3, 1, {0, 2.5});
    const auto pieces = wide.emit();
    const double split = std::sqrt(3.75);
    bool left = false, right = false;
    for (const MedialEdge& e : pieces) {
        EXPECT_NEAR(e.start_radius, std::hypot(e.start.x, 1.0), 1e-12);
        EXPECT_NEAR(e.end_radius, std::hypot(e.end.x, 1.0), 1e-12);
        left = left || std::fabs(e.end.x + split) < 1e-9;
        right = right || std::fabs(e.end.x - split) < 1e-9;
    }
    EXPECT_TRUE(left && right);

    // A short edge far from its points: its interpolated radius exceeds the
    // true one by 5e-10 at most, far below the refinement's 0.1 %: a split
    // there would be pruned, and the edge is one piece.
    const double w = 1e-3, h = 1000;
    const double r = std::hypot(w, h);
    PointPairEdge narrow(w, h, {0, h + 0.75 * (r - h)});
    const auto one = narrow.emit();
    ASSERT_EQ(one.size(), 1U);
    EXPECT_EQ(one[0].start_radius, r);
    EXPECT_EQ(one[0].end_radius, r);
}

// A straight edge beside true arcs measures its points against the few arcs
// that can be nearest anywhere along it: every radius inside its pieces must
// be the one the search of the whole grid gives at that point, to the digit,
// at every scale, with holes of quarter arcs large and small, close and
// apart.
TEST(MedialAxisDetailsTest, StraightEdgesBesideArcsMeasureAsTheGridDoes) {
    int checked = 0;
    // (The arcs are flattened into chords of 0.1 mm: larger scales would
    // only add chords.)
    for (const double scale : {1e-2, 1.0, 10.0}) {
        MedialAxisInput input;
        const Vec2 outer[] = {{0, 0}, {20 * scale, 0}, {20 * scale, 10 * scale}, {0, 10 * scale}};
        input.add_ring(outer, true);
        const double holes[][3] = {{3, 3, 0.2},  {4.5, 3.2, 0.6}, {6, 7, 1.5},    {9, 2.5, 0.1},
                                   {10, 5, 0.3}, {13, 6, 2.0},    {16.5, 2, 0.5}, {17, 8, 0.15}};
        for (const auto& [x, y, r] : holes) {
            const auto circle = lib_polygon::Polygon::circle(x * scale, y * scale, r * scale);
            ASSERT_TRUE(circle);
            ASSERT_TRUE(medial_axis_builder(input, circle->reversed(), false));
        }
        VoronoiDiagram d;
        uint64_t fallbacks = 0;
        ASSERT_TRUE(sweep(build_sites(input.segments), CircleMode::Hybrid, d, fallbacks));
        d.clean_up();
        const SegmentGrid grid = SegmentGrid::build(input.segments, input.arcs);
        const SegmentGrid arc_grid = SegmentGrid::build_arcs(input.segments, input.arcs);
        EdgeEmissionContext ctx;
        for (const InputSegment& s : input.segments) {
            ctx.vertex_points.push_back({s.x0, s.y0});
        }
        std::sort(ctx.vertex_points.begin(), ctx.vertex_points.end(),
                  [](Vec2 p, Vec2 q) { return p.x < q.x; });
        ctx.grid = &grid;
        ctx.arc_grid = &arc_grid;
        ctx.diagram = &d;
        ctx.segments = input.segments;
        ctx.radii_from_sites = true;
        ctx.site_agreement = 1e-10 * std::hypot(20 * scale, 10 * scale);
        for (uint32_t h = 0; h < d.edges.size(); ++h) {
            const HalfEdge& e = d.edges[h];
            if (!e.is_linear() || e.twin == kNone || e.vertex0 == kNone || d.vertex1(h) == kNone) {
                continue;
            }
            const Vec2 a{d.vertices[e.vertex0].x, d.vertices[e.vertex0].y};
            const Vec2 b{d.vertices[d.vertex1(h)].x, d.vertices[d.vertex1(h)].y};
            if (!region_contains(input, a.x, a.y) || !region_contains(input, b.x, b.y)) {
                continue;
            }
            const auto pieces =
                emit_straight(ctx, h, a, edge_radius(ctx, h, a), b, edge_radius(ctx, h, b));
            for (size_t k = 0; k + 1 < pieces.size(); ++k) {
                const Vec2 p = pieces[k].end;
                ASSERT_EQ(pieces[k].end_radius, edge_radius(ctx, h, p)) << scale << " edge " << h;
                ASSERT_EQ(pieces[k + 1].start_radius, pieces[k].end_radius);
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 100);
}

TEST(MedialAxisDetailsTest, CurvedEdgesAsArcsOrSamples) {
    // A notch point facing a wall gives parabolic edges.
    MedialAxisInput input;
    const Vec2 ring[] = {{0, 0}, {20, 0}, {20, 10}, {11, 10}, {10, 6}, {9, 10}, {0, 10}};
    input.add_ring(ring, true);
    const auto samples = medial_axis_compute(input);
    input.curved_as_arcs = true;
    const auto arcs = medial_axis_compute(input);
    ASSERT_TRUE(samples && arcs);
    size_t arc_count = 0;
    for (const MedialEdge& e : *arcs) {
        if (e.kind == MedialEdgeKind::Arc) {
            ++arc_count;
            const double r0 = std::hypot(e.start.x - e.center.x, e.start.y - e.center.y);
            const double r1 = std::hypot(e.end.x - e.center.x, e.end.y - e.center.y);
            EXPECT_NEAR(r0, r1, 1e-9);
        }
    }
    EXPECT_GT(arc_count, 0U);
    EXPECT_GT(samples->size(), arcs->size());
}

}  // namespace
}  // namespace lib_medial_axis::sweep_parts_test
