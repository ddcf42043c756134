// The boolean engine's working records: y-snapping, loading, arc checks,
// coincidence, output rings and result building.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <thread>
#include <vector>

#include "clip/engine.hpp"
#include "clip/large_store.hpp"
#include "clip/merge.hpp"
#include "clip/value_sort.hpp"

namespace lib_polygon::clip::clip_engine_test {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(SnapYTest, FirstRecordedValueWins) {
    Engine e;
    EXPECT_EQ(e.snap_y(0, 1.0).y, 1.0);
    EXPECT_EQ(e.snap_y(0, 1.0 + 5e-10).y, 1.0);
    EXPECT_EQ(e.snap_y(0, 1.0 + 2e-9).y, 1.0 + 2e-9);

    Engine f;
    EXPECT_EQ(f.snap_y(0, 1.0).y, 1.0);
    EXPECT_EQ(f.snap_y(0, 1.0 + 1.5e-9).y, 1.0 + 1.5e-9);
    // The value at or below wins although the other one is nearer.
    EXPECT_EQ(f.snap_y(0, 1.0 + 8e-10).y, 1.0);
    EXPECT_EQ(f.snap_y(0, 1.0 + 1.2e-9).y, 1.0 + 1.5e-9);
    EXPECT_EQ(f.snap_y(7, -0.0).x, 7.0);
    EXPECT_FALSE(std::signbit(f.snap_y(0, 0.0).y));
}

// snap_all sorts the heights and takes runs of near ones together: it must
// give what snap of one after the other gives, in the order given, also
// where a run holds several values, +0 and −0, values recorded before, keys
// that saturate or values that are not finite.
TEST(SnapYTest, AllAtOnceAsOneAfterTheOther) {
    std::mt19937_64 rng(5);
    std::uniform_int_distribution<int> grid(0, 60);
    std::uniform_int_distribution<int> step(-3, 3);
    std::uniform_real_distribution<double> unit(0, 1);
    const auto family = [&](int kind, size_t n) {
        std::vector<double> v;
        for (size_t i = 0; i < n; ++i) {
            const double g = grid(rng) * 0.25;
            switch (kind) {
                case 0:  // copies of grid heights
                    v.push_back(g);
                    break;
                case 1:  // runs of heights a fraction of the distance apart
                    v.push_back(g + step(rng) * 4e-10);
                    break;
                case 2:  // near the distance itself, and zeros of both signs
                    v.push_back(i % 7 == 0 ? (i % 2 ? -0.0 : 0.0) : g + step(rng) * 9.9e-10);
                    break;
                case 3:  // far heights (keys that saturate) and tiny ones
                    v.push_back(i % 2 ? 3e10 + grid(rng) * 1e-3 : grid(rng) * 1e-300);
                    break;
                default:  // a long chain of heights below the distance apart
                    v.push_back(1 + static_cast<double>(i) * 6e-10 * unit(rng));
                    break;
            }
        }
        return v;
    };
    int moved = 0;
    for (int kind = 0; kind < 5; ++kind) {
        for (const size_t before : {size_t{0}, size_t{40}}) {
            const std::vector<double> earlier = family(kind, before);
            std::vector<double> ys = family((kind + 1) % 5, 500);
            if (kind == 4) {
                ys.insert(ys.end(), {std::numeric_limits<double>::infinity(), 2.0});
            }
            SnapTable one;
            SnapTable all;
            for (const double y : earlier) {
                EXPECT_EQ(std::bit_cast<uint64_t>(one.snap(y)),
                          std::bit_cast<uint64_t>(all.snap(y)));
            }
            std::vector<double> expected;
            for (const double y : ys) {
                expected.push_back(one.snap(y));
            }
            const std::vector<double> given = ys;
            all.snap_all(ys);
            ASSERT_EQ(ys.size(), expected.size());
            for (size_t i = 0; i < ys.size(); ++i) {
                ASSERT_EQ(std::bit_cast<uint64_t>(ys[i]), std::bit_cast<uint64_t>(expected[i]))
                    << "family " << kind << ", " << before << " recorded before, height " << i;
                // Not vacuous: heights that moved onto another value.
                moved += std::bit_cast<uint64_t>(ys[i]) != std::bit_cast<uint64_t>(given[i]);
            }
            // What each recorded afterwards: the same again.
            for (const double y : family(kind, 200)) {
                ASSERT_EQ(std::bit_cast<uint64_t>(one.snap(y)),
                          std::bit_cast<uint64_t>(all.snap(y)));
            }
        }
    }
    EXPECT_GT(moved, 300);
}

// A load of rings without arcs snaps its heights at once: the same nodes as
// rings loaded one at a time.
TEST(LoadTest, RingsLoadedAtOnceAsOneAtATime) {
    std::mt19937_64 rng(9);
    std::uniform_int_distribution<int> grid(0, 40);
    std::uniform_int_distribution<int> step(-2, 2);
    std::vector<Polygon> rings;
    for (int r = 0; r < 60; ++r) {
        std::vector<Vec2> v;
        for (int k = 0; k < 5; ++k) {
            v.push_back({grid(rng) * 0.5, grid(rng) * 0.5 + step(rng) * 4e-10});
        }
        rings.push_back(*Polygon::create(v));
    }
    rings.push_back(
        Polygon::from_parts_unchecked({{1, 1}, {std::nan(""), 2}, {3, 1}}, {}));  // refused
    Engine all;
    all.add_paths(rings, PathRole::Subject);
    all.add_paths(rings, PathRole::Clip);
    Engine one;
    for (const PathRole role : {PathRole::Subject, PathRole::Clip}) {
        for (const Polygon& p : rings) {
            one.add_paths(std::span<const Polygon>(&p, 1), role);
        }
    }
    ASSERT_EQ(all.nodes().size(), one.nodes().size());
    for (size_t i = 0; i < all.nodes().size(); ++i) {
        EXPECT_EQ(all.nodes()[i].y, one.nodes()[i].y) << i;
        EXPECT_EQ(all.nodes()[i].next, one.nodes()[i].next) << i;
        EXPECT_EQ(all.nodes()[i].flags, one.nodes()[i].flags) << i;
    }
    ASSERT_EQ(all.local_maxima().size(), one.local_maxima().size());
    ASSERT_TRUE(all.failure().has_value());
    EXPECT_EQ(all.failure()->message, one.failure()->message);
}

TEST(SnapYTest, TableDoublesWhenHalfFull) {
    Engine e;
    for (int i = 0; i < 32; ++i) {
        e.snap_y(0, i * 1.0);
    }
    EXPECT_EQ(e.snap_table().slot_count(), 64u);
    // A value whose cell is already in use still doubles the table first.
    e.snap_y(0, 5.0 + 1.5e-9 + 1e-12);
    EXPECT_EQ(e.snap_table().slot_count(), 128u);
}

// A beam's crossings are ordered highest first, and by x where heights lie
// within the tolerance of each other; that order is not transitive, so only
// crossings at heights at least the tolerance apart are sorted by height
// alone, and any others are left in the order found for the engine's own
// sort.
TEST(IntersectionOrderTest, HeightsApartSortByHeightAndNearOnesByTheEnginesSort) {
    const auto tags = [](const std::vector<IntersectNode>& v) {
        std::vector<uint32_t> out;
        for (const IntersectNode& n : v) {
            out.push_back(n.first);
        }
        return out;
    };
    struct Case {
        const char* name;
        std::vector<Vec2> crossings;  // (x, y), tagged by position
        bool by_height;
        std::vector<uint32_t> expected;
    };
    const std::vector<Case> cases{
        {"apart", {{5, 1}, {1, 3}, {2, -1}, {4, 2}, {3, 2 - 1.5e-9}}, true, {1, 3, 4, 0, 2}},
        {"one pair within the tolerance",
         {{5, 1}, {1, 3}, {2, 2 + 4e-10}, {4, 2}, {3, -1}},
         false,
         {1, 2, 3, 0, 4}},
        {"a chain of near heights", {{3, 1}, {2, 1 + 6e-10}, {1, 1 + 1.2e-9}}, false, {2, 1, 0}},
        {"equal heights", {{3, 1}, {1, 1}}, false, {1, 0}},
    };
    for (const Case& c : cases) {
        Engine e;
        std::vector<IntersectNode> given;
        for (uint32_t i = 0; i < c.crossings.size(); ++i) {
            given.push_back({c.crossings[i].x, c.crossings[i].y, i, kNil});
        }
        e.intersections() = given;
        EXPECT_EQ(e.sort_intersections_by_height(), c.by_height) << c.name;
        if (!c.by_height) {
            // Left as it was, for the engine's sort.
            EXPECT_EQ(tags(e.intersections()), tags(given)) << c.name;
            e.sort_intersections();
        }
        EXPECT_EQ(tags(e.intersections()), c.expected) << c.name;
    }
}

// The sort by buckets against a comparison sort, where the values fill the
// buckets evenly, bunch into a few (copies, a spread over magnitudes, one
// value far off), mix +0 and −0, and where one is not finite.
TEST(ValueSortTest, AsAComparisonSortWhateverTheSpread) {
    struct Item {
        double v;
        uint32_t tag;
    };
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> unit(0, 1);
    const auto value = [](const Item& i) { return i.v; };
    for (int spread = 0; spread < 6; ++spread) {
        for (const size_t n : {size_t{2}, size_t{17}, size_t{300}, size_t{5000}}) {
            std::vector<Item> items;
            for (uint32_t i = 0; i < n; ++i) {
                const double u = unit(rng);
                double v = u;
                if (spread == 1) {
                    v = std::round(u * 8);  // copies
                } else if (spread == 2) {
                    v = std::exp(80 * u - 40) * (u < 0.5 ? -1 : 1);
                } else if (spread == 3) {
                    v = i == 0 ? -1e300 : u;
                } else if (spread == 4) {
                    v = i % 3 == 0 ? 0.0 : (i % 3 == 1 ? -0.0 : u - 0.5);
                } else if (spread == 5) {
                    v = i == n / 2 ? std::numeric_limits<double>::infinity() : u;
                }
                items.push_back({v, i});
            }
            const std::vector<Item> given = items;
            std::vector<Item> scratch;
            std::vector<uint32_t> counts;
            const bool ok = sort_by_value(items, scratch, counts, value);
            ASSERT_EQ(ok, spread != 5) << spread << " " << n;
            if (!ok) {
                for (size_t i = 0; i < n; ++i) {
                    ASSERT_EQ(items[i].tag, given[i].tag);
                }
                continue;
            }
            std::vector<uint32_t> tags;
            for (size_t i = 0; i < n; ++i) {
                tags.push_back(items[i].tag);
                ASSERT_EQ(items[i].v, given[items[i].tag].v);
                if (i > 0) {
                    ASSERT_LE(detail::total_order_key(items[i - 1].v),
                              detail::total_order_key(items[i].v))
                        << spread << " " << n << " at " << i;
                }
            }
            std::sort(tags.begin(), tags.end());
            for (uint32_t i = 0; i < n; ++i) {
                ASSERT_EQ(tags[i], i);  // each record once
            }
        }
    }
}

// Lists long enough for the sort by buckets: heights apart come out highest
// first, and a list with two heights within the tolerance (or equal, or not
// finite) is refused and left as it was, whatever the spread of the others.
TEST(IntersectionOrderTest, LongListsByHeight) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> unit(0, 1);
    int sorted = 0;
    for (const size_t n : {size_t{32}, size_t{100}, size_t{700}}) {
        for (int spread = 0; spread < 4; ++spread) {
            for (int flaw = 0; flaw < 4; ++flaw) {
                std::vector<IntersectNode> given;
                for (uint32_t i = 0; i < n; ++i) {
                    // Even, bunched near one end, spread over magnitudes,
                    // and a narrow band with one far height.
                    const double u = unit(rng);
                    double y = 10 * u;
                    if (spread == 1) {
                        y = std::pow(u, 8);
                    } else if (spread == 2) {
                        y = std::exp(40 * u - 20);
                    } else if (spread == 3) {
                        y = i == 0 ? 1e6 : 5 + 1e-3 * u;
                    }
                    given.push_back({unit(rng), y, i, kNil});
                }
                if (flaw == 1) {
                    given[n / 2].y = given[n / 3].y + 5e-10;
                } else if (flaw == 2) {
                    given[n - 1].y = given[0].y;
                } else if (flaw == 3) {
                    given[n / 4].y = std::nan("");
                }
                std::vector<IntersectNode> expected = given;
                std::sort(expected.begin(), expected.end(),
                          [](const IntersectNode& a, const IntersectNode& b) { return a.y > b.y; });
                bool apart = flaw == 0;
                for (size_t i = 1; i < n && apart; ++i) {
                    apart = expected[i - 1].y - expected[i].y >= kTol;
                }
                Engine e;
                e.intersections() = given;
                ASSERT_EQ(e.sort_intersections_by_height(), apart)
                    << n << " spread " << spread << " flaw " << flaw;
                const std::vector<IntersectNode>& out = e.intersections();
                const std::vector<IntersectNode>& want = apart ? expected : given;
                ASSERT_EQ(out.size(), n);
                for (size_t i = 0; i < n; ++i) {
                    ASSERT_EQ(out[i].first, want[i].first)
                        << n << " spread " << spread << " flaw " << flaw << " at " << i;
                }
                sorted += apart ? 1 : 0;
            }
        }
    }
    EXPECT_GE(sorted, 6);
}

// A link past the ring nodes is a fault of the engine, not of the input: the
// sanitizer trees stop on it, and an optimised build fails the boolean with
// the store named rather than answer rings built from a zeroed record.
TEST(StoreIndexTest, AnIndexBeyondAStoreFailsTheBoolean) {
    const std::vector<Polygon> squares = {
        *Polygon::create({{0, 0}, {4, 0}, {4, 4}, {0, 4}}),
        *Polygon::create({{2, 2}, {6, 2}, {6, 6}, {2, 6}}),
    };
    const auto broken_run = [&] {
        Engine e;
        e.add_paths(squares, PathRole::Subject);
        ASSERT_GT(e.nodes().size(), 2u);
        e.nodes()[1].next = static_cast<uint32_t>(e.nodes().size() + 7);
        const PolygonSet result = e.run(BooleanOp::Union, FillRule::NonZero);
        EXPECT_FALSE(e.succeeded());
        ASSERT_TRUE(e.failure().has_value());
        EXPECT_EQ(e.failure()->kind, PolygonError::Kind::Degenerate);
        EXPECT_EQ(e.failure()->message,
                  "the boolean operation reached past its ring node store, an internal fault; "
                  "its result would be wrong");
        EXPECT_TRUE(result.polygons().empty());
    };
#if defined(VELLORAN_CHECKS)
    EXPECT_DEATH(broken_run(), "ring node");
#else
    broken_run();
#endif
    // The same rings unbroken unite.
    Engine sound;
    sound.add_paths(squares, PathRole::Subject);
    EXPECT_EQ(sound.run(BooleanOp::Union, FillRule::NonZero).polygons().size(), 1u);
    EXPECT_FALSE(sound.failure().has_value());
}

TEST(LoadTest, UnusableRingsAddNothing) {
    Engine e;
    e.add_polygon(*Polygon::create({{0, 0}, {5e-10, 0}, {0, 3e-10}}), PathRole::Subject);
    EXPECT_TRUE(e.local_maxima().empty());
    // Flat ring: nodes but no local maxima.
    e.add_polygon(*Polygon::create({{0, 1}, {5, 1 + 5e-10}, {9, 1}}), PathRole::Subject);
    EXPECT_TRUE(e.local_maxima().empty());
}

TEST(LoadTest, ClosingDuplicateIsDropped) {
    Engine e;
    e.add_polygon(*Polygon::create({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 1e-10}}), PathRole::Clip);
    ASSERT_EQ(e.local_maxima().size(), 1u);
    EXPECT_EQ(e.local_maxima()[0].role, PathRole::Clip);
    // The ring closes over four nodes.
    uint32_t n = 0;
    uint32_t count = 0;
    do {
        n = e.successor(n);
        ++count;
    } while (n != 0 && count < 10);
    EXPECT_EQ(count, 4u);
}

TEST(LoadTest, HalfArcCircleIsSplitAtTopAndBottom) {
    Engine e;
    e.add_polygon(*Polygon::with_arcs({{2, 0}, {-2, 0}}, {EdgeArc::active({0, 0}, false),
                                                          EdgeArc::active({0, 0}, false)}),
                  PathRole::Subject);
    ASSERT_EQ(e.nodes().size(), 4u);
    EXPECT_EQ(e.nodes()[2].flags & kArcSplit, kArcSplit);
    EXPECT_EQ(e.nodes()[2].y, 2.0);
    EXPECT_EQ(e.nodes()[3].y, -2.0);
    ASSERT_EQ(e.local_maxima().size(), 1u);
    EXPECT_EQ(e.local_maxima()[0].node, 2u);
    EXPECT_EQ(e.successor(0), 2u);
    EXPECT_EQ(e.successor(2), 1u);
    EXPECT_EQ(e.predecessor(0), 3u);
}

TEST(LoadTest, SlotFormsAndDegenerateArcs) {
    Engine e;
    // A quarter arc whose top lies 5e-10 from its end: not split there.
    const double r = 3;
    e.add_polygon(*Polygon::with_arcs({{0, 0}, {r, 0}, {0, r - 5e-10}},
                                      {EdgeArc::straight(), EdgeArc::active({0, 0}, false),
                                       EdgeArc::flattened({1, 1}, false)}),
                  PathRole::Subject);
    EXPECT_EQ(e.nodes().size(), 3u);
    EXPECT_TRUE(e.nodes()[1].arc.is_arc());
    EXPECT_FALSE(e.nodes()[2].arc.is_arc());  // the flattened slot is straight

    Engine f;
    f.add_polygon(
        *Polygon::with_arcs({{0, 0}, {4, 0}, {4, 4}}, {EdgeArc::active({0, 0}, false),
                                                       EdgeArc::straight(), EdgeArc::straight()}),
        PathRole::Subject);
    EXPECT_FALSE(f.nodes()[0].arc.is_arc());  // starts on its centre
}

TEST(CheckSegmentArcTest, Cases) {
    const SegmentArc arc = SegmentArc::arc({0, 0}, false);
    EXPECT_TRUE(check_segment_arc(arc, {10, 0}, {0, 10}).is_arc());
    EXPECT_FALSE(check_segment_arc(arc, {10, 0}, {0, 12}).is_arc());
    EXPECT_TRUE(check_segment_arc(arc, {10, 0}, {10, 0}).is_arc());
    EXPECT_FALSE(
        check_segment_arc(arc, {10, 0}, {10 * std::cos(1e-5), 10 * std::sin(1e-5)}).is_arc());
    EXPECT_FALSE(check_segment_arc(SegmentArc::straight(), {10, 0}, {0, 10}).is_arc());
}

TEST(EdgesCoincideTest, StraightAndArcEdges) {
    ActiveEdge a;
    a.upper = {0, 10};
    a.lower = {10, 0};
    ActiveEdge b = a;
    b.upper = {-2, 12};
    b.lower = {12, -2};
    EXPECT_TRUE(edges_coincide_at(kTol, a, b, 5, 5));
    EXPECT_FALSE(edges_coincide_at(kTol, a, b, 5 + 2e-6, 5));

    ActiveEdge c;
    c.set_arc(SegmentArc::arc({0, 0}, true));
    c.center = {0, 0};
    c.radius = 5;
    c.side = 1;
    c.upper = {0, 5};
    c.lower = {5, 0};
    ActiveEdge d = c;
    EXPECT_TRUE(edges_coincide_at(kTol, c, d, 3, 4));
    d.side = 0;
    EXPECT_FALSE(edges_coincide_at(kTol, c, d, 3, 4));
    EXPECT_FALSE(edges_coincide_at(kTol, a, c, 3, 4));
}

TEST(OutputRingTest, FrontAndBackEdgesAddInOrder) {
    Engine e;
    auto& edges = e.edges();
    edges.resize(2);
    edges[0].current_x = 0;
    edges[1].current_x = 1;
    edges[0].next_in_ael = 1;
    edges[1].prev_in_ael = 0;
    const uint32_t f = e.start_output_ring(0, 1, {0, 0}, true);
    ASSERT_EQ(e.rings()[0].front_edge, 0u);
    const uint32_t p1 = e.add_output_point(0, 1, 1);
    const uint32_t p2 = e.add_output_point(0, 2, 2);
    EXPECT_EQ(e.rings()[0].points, p2);
    EXPECT_EQ(e.points()[f].next, p1);
    EXPECT_EQ(e.points()[p1].next, p2);
    EXPECT_EQ(e.points()[p2].next, f);
    // The same position twice still adds a point.
    const uint32_t q1 = e.add_output_point(1, 5, 5);
    const uint32_t q2 = e.add_output_point(1, 5, 5);
    EXPECT_NE(q1, q2);
    EXPECT_EQ(e.points()[p2].next, q2);
    EXPECT_EQ(e.points()[q2].next, q1);

    // Two front edges cannot end a ring together.
    Engine g;
    g.edges().resize(4);
    g.start_output_ring(0, 1, {0, 0}, true);
    g.start_output_ring(2, 3, {5, 0}, true);
    EXPECT_EQ(g.end_output_ring(0, 2, 1, 1), kNil);
    EXPECT_FALSE(g.sweep_succeeded());
}

TEST(ResultTest, OutputArcsAreCheckedAgainstTheirEnds) {
    // A ring of three points whose arc segment ends at radii 10 and 10.5
    // (kept, centre moved onto the bisector) or 10 and 11.2 (straight).
    for (const double far : {10.5, 11.2}) {
        Engine e;
        e.edges().resize(2);
        const uint32_t a = e.start_output_ring(0, 1, {10, 0}, true);
        e.add_output_point(0, 0, far);
        e.add_output_point(0, -20, -20);
        e.points()[a].arc = SegmentArc::arc({0, 0}, false);
        const PolygonSet out = e.build_result();
        ASSERT_EQ(out.size(), 1u);
        const Polygon& p = out.polygons()[0];
        ASSERT_EQ(p.vertices().size(), 3u);
        // The ring is read from its front point (-20, -20) on.
        ASSERT_EQ(p.vertices()[1], (Vec2{10, 0}));
        if (far == 10.5) {
            ASSERT_TRUE(p.edge_arc(1).is_active());
            const Vec2 c = p.edge_arc(1).center;
            EXPECT_NEAR(length(Vec2{10, 0} - c), length(Vec2{0, far} - c), 1e-12);
        } else {
            EXPECT_TRUE(p.edge_arcs().empty());
        }
    }
}

TEST(ResultTest, SpikesGoAndStraightContinuationsStay) {
    Engine e;
    e.edges().resize(2);
    e.start_output_ring(0, 1, {0, 0}, true);
    for (const Vec2 v : {Vec2{5, 0}, Vec2{10, 0}, Vec2{10, 10}, Vec2{10, 14}, Vec2{10, 10},
                         Vec2{0, 10}, Vec2{0, 10}}) {
        e.add_output_point(0, v.x, v.y);
    }
    const PolygonSet out = e.build_result();
    ASSERT_EQ(out.size(), 1u);
    // (5, 0) continues straight on and stays; the spike to (10, 14) and the
    // repeated corner go.
    EXPECT_EQ(out.polygons()[0].vertices().size(), 5u);
    EXPECT_NEAR(out.polygons()[0].signed_area(), 100, 1e-12);
}

// Rings far apart, convex ones among others with repeated points, spikes
// and crossings of their own: the result of a store too large for the cache (its
// rings cleaned several side by side) holds each ring as a run of that ring
// alone makes it, bit for bit.
TEST(ResultTest, RingsOfALargeStoreCleanAsEachAlone) {
    std::mt19937_64 rng(23);
    std::uniform_int_distribution<int> grid(0, 12);
    std::uniform_int_distribution<int> kind(0, 9);
    std::vector<std::vector<Vec2>> rings;
    size_t total = 0;
    while (total < 6000) {
        const double ox = static_cast<double>(rings.size() % 50) * 100;
        const double oy = static_cast<double>(rings.size() / 50) * 100;
        std::vector<Vec2> v{{ox, oy}};
        const int n = 8 + grid(rng) * 4;
        if (rings.size() % 3 == 0) {
            // A convex ring, which stands as built.
            v.clear();
            for (int k = 0; k < n; ++k) {
                const double t = 2 * kPi * k / n;
                v.push_back({ox + 5 * std::cos(t), oy + 5 * std::sin(t)});
            }
        }
        for (int k = 0; k < n && rings.size() % 3 != 0; ++k) {
            const Vec2 last = v.back();
            switch (kind(rng)) {
                case 0:
                    v.push_back(last);  // a repeat
                    break;
                case 1:
                    v.push_back({last.x + 0.5, last.y});  // a spike there and back
                    v.push_back(last);
                    break;
                default:
                    v.push_back({ox + grid(rng) * 0.5, oy + grid(rng) * 0.5});
            }
        }
        total += v.size();
        rings.push_back(std::move(v));
    }
    const auto build = [](Engine& e, std::span<const std::vector<Vec2>> some) {
        e.edges().resize(2 * some.size());
        for (size_t r = 0; r < some.size(); ++r) {
            const auto front = static_cast<uint32_t>(2 * r);
            e.start_output_ring(front, front + 1, some[r][0], true);
            for (size_t k = 1; k < some[r].size(); ++k) {
                e.add_output_point(front, some[r][k].x, some[r][k].y);
            }
        }
        return e.build_result();
    };
    std::vector<Polygon> alone;
    for (const std::vector<Vec2>& ring : rings) {
        Engine e;
        const PolygonSet one = build(e, std::span(&ring, 1));
        alone.insert(alone.end(), one.polygons().begin(), one.polygons().end());
    }
    Engine all;
    const PolygonSet together = build(all, rings);
    ASSERT_GT(all.points().size(), 4096u);
    // Rings split off come after the rings of the sweep: compared as sets,
    // by their vertices' bits.
    using Bits = std::vector<uint64_t>;
    const auto bits = [](std::span<const Polygon> polygons) {
        std::vector<Bits> out;
        for (const Polygon& p : polygons) {
            Bits& b = out.emplace_back();
            for (const Vec2 v : p.vertices()) {
                b.push_back(std::bit_cast<uint64_t>(v.x));
                b.push_back(std::bit_cast<uint64_t>(v.y));
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<Bits> a = bits(together.polygons());
    const std::vector<Bits> b = bits(alone);
    ASSERT_EQ(a.size(), b.size());
    size_t vertices = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i], b[i]) << i;
        vertices += a[i].size() / 2;
    }
    // Cleaning took points out and split rings: not every ring stood as built.
    EXPECT_GT(alone.size(), rings.size());
    EXPECT_LT(vertices, total);
}

TEST(ResultTest, SmallBowTieDisappears) {
    Engine e;
    e.edges().resize(2);
    e.start_output_ring(0, 1, {0, 0}, true);
    for (const Vec2 v : {Vec2{1, 0}, Vec2{0, 1}, Vec2{1, 1}}) {
        e.add_output_point(0, v.x, v.y);
    }
    EXPECT_TRUE(e.build_result().empty());
}

// A large store freed by a thread is kept for the thread's next one of
// about its size, with its contents as left; one that a thread-local object
// frees after the thread's pool is gone goes straight back to the system.
// The shared-edge merge cuts an edge where another ring's vertex lies on it
// within the tolerance, strictly between its ends: a triangle's apex at or
// near a square's side, for sides in several directions and at several
// sizes. A cut square comes back with the apex as a vertex, beside the
// triangle; an apex off the side, or on its line beyond an end, leaves both
// rings as they are.
TEST(MergeTest, VertexOnAnEdgeCutsItOnlyWithinTheToleranceAndBetweenItsEnds) {
    struct Apex {
        const char* name;
        double along;   // from the side's start, as a share of its length
        double beyond;  // further along, absolute
        double off;     // out from the side, absolute
        bool cut;
    };
    const std::vector<Apex> apexes{
        {"on the middle", 0.5, 0, 0, true},
        {"a third of the tolerance out", 0.5, 0, 3e-10, true},
        {"near the start", 0, 1e-6, 3e-10, true},
        {"near the end", 1, -1e-6, -3e-10, true},
        {"three times the tolerance out", 0.5, 0, 3e-9, false},
        {"on the line beyond the end", 1, 1e-6, 0, false},
        {"on the line before the start", 0, -1e-6, 2e-10, false},
    };
    int cuts = 0;
    for (const double size : {1e-3, 1.0, 1e3}) {
        for (const double turn : {0.0, 0.5, 0.25, 1.0 / 12}) {
            const double c = std::cos(turn * kPi);
            const double s = std::sin(turn * kPi);
            // The square's first side runs from (0, 0) along u; outside is −v.
            const Vec2 u{c, s};
            const Vec2 v{-s, c};
            for (const Apex& a : apexes) {
                StraightRings rings;
                const auto add = [&](Vec2 p) { rings.points.push_back(p); };
                add({0, 0});
                add(u * size);
                add(u * size + v * size);
                add(v * size);
                rings.starts.push_back(4);
                const Vec2 apex = u * (a.along * size + a.beyond) - v * a.off;
                add(apex - u * size * 0.3 - v * size * 0.5);
                add(apex + u * size * 0.3 - v * size * 0.5);
                add(apex);
                rings.starts.push_back(7);
                std::vector<Polygon> traced;
                const bool merged = merge_shared_edges(rings, traced);
                ASSERT_EQ(merged, a.cut) << a.name << ", size " << size << ", turn " << turn;
                if (!merged) {
                    EXPECT_TRUE(traced.empty());
                    continue;
                }
                ASSERT_EQ(traced.size(), 2u) << a.name;
                EXPECT_EQ(traced[0].vertices().size() + traced[1].vertices().size(), 8u)
                    << a.name << ", size " << size << ", turn " << turn;
                ++cuts;
            }
        }
    }
    EXPECT_EQ(cuts, 4 * 3 * 4);
}

TEST(LargeStoreTest, FreedBlocksServeTheThreadsNextStores) {
    std::thread([] {
        // Constructed before the thread's pool, so destroyed after it.
        thread_local LargeStore<uint32_t> late;
        constexpr size_t kCount = (size_t{3} << 20) / sizeof(uint32_t);
        const uint32_t* first = nullptr;
        {
            LargeStore<uint32_t> store(kCount, 7);
            first = store.data();
        }
        LargeStore<uint32_t> again;
        again.reserve(kCount - 1000);
        EXPECT_EQ(again.data(), first);
        again.resize(kCount - 1000, 1);
        EXPECT_EQ(again.back(), 1u);

        late.assign(kCount, 3);
        LargeStore<uint32_t> other(kCount, 5);
        EXPECT_EQ(late.back() + other.back(), 8u);
    }).join();
}

}  // namespace
}  // namespace lib_polygon::clip::clip_engine_test
