/*
 * Pins how PolygonSet::islands splits a set into groups made of one counter-clockwise outer ring
 * and the clockwise holes that belong to it. The helpers fix each ring's orientation through
 * corner order, and contents unpacks the islands so that one comparison covers both the order of
 * the islands and the order of rings inside each.
 */
#include <gtest/gtest.h>

#include <vector>

#include "lib_polygon/polygon.hpp"
#include "lib_polygon/polygon_set.hpp"

namespace lib_polygon::islands_test {
namespace {

// Needs x0 < x1 and y0 < y1: the corners then run counter-clockwise and the signed area is
// positive, which is what makes the ring an outer.
Polygon outer(double x0, double y0, double x1, double y1) {
    return *Polygon::create({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// Takes the same corners the other way round, so the signed area is negative and the ring counts
// as a hole.
Polygon hole(double x0, double y0, double x1, double y1) {
    return *Polygon::create({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
}

std::vector<std::vector<Polygon>> contents(const std::vector<PolygonSet>& islands) {
    std::vector<std::vector<Polygon>> out;
    for (const PolygonSet& island : islands) {
        out.push_back(island.polygons());
    }
    return out;
}

TEST(Islands, EmptySetGivesNoIslands) {
    EXPECT_TRUE(PolygonSet().islands().empty());
}

TEST(Islands, FewerThanTwoOutersGiveTheWholeSetAsOneIsland) {
    // Two vertices enclose no area, so this ring is neither an outer nor a hole.
    const Polygon flat = *Polygon::create({{0, 0}, {5, 0}});
    const std::vector<std::vector<Polygon>> sets = {
        {hole(1, 1, 2, 2), hole(5, 5, 6, 6)},
        {hole(20, 20, 30, 30), outer(0, 0, 10, 10), flat, hole(2, 2, 3, 3)},
    };
    // Nothing is filtered or reordered here: the hole at (20, 20) stays although it lies outside
    // the only outer, and so does the flat ring.
    for (const auto& polygons : sets) {
        const std::vector<PolygonSet> islands = PolygonSet(polygons).islands();
        ASSERT_EQ(islands.size(), 1u);
        EXPECT_EQ(islands[0].polygons(), polygons);
    }
}

TEST(Islands, EachHoleJoinsItsOuterInInputOrder) {
    const Polygon a = outer(0, 0, 10, 10);
    const Polygon b = outer(20, 0, 30, 10);
    const Polygon hole_b = hole(22, 2, 24, 4);
    const Polygon hole_a1 = hole(2, 2, 4, 4);
    const Polygon hole_a2 = hole(6, 6, 8, 8);
    const Polygon stray = hole(40, 40, 45, 45);
    const Polygon flat = *Polygon::create({{1, 1}, {3, 1}});
    const PolygonSet set({hole_b, a, hole_a2, stray, b, flat, hole_a1});
    // With two outers the assignment does run: the stray hole lies in neither outer and the flat
    // ring has no orientation, so both are dropped. Islands follow their outers' input order, even
    // though hole_b comes first in the set.
    const std::vector<std::vector<Polygon>> expected = {{a, hole_a2, hole_a1}, {b, hole_b}};
    EXPECT_EQ(contents(set.islands()), expected);
}

TEST(Islands, NestedOutersTakeTheHolesOfSmallestArea) {
    const Polygon big = outer(0, 0, 100, 100);
    const Polygon moat = hole(10, 10, 90, 90);
    const Polygon inner = outer(20, 20, 80, 80);
    const Polygon pit = hole(30, 30, 70, 70);
    const PolygonSet set({pit, inner, moat, big});
    // The pit starts at (30, 30), inside both outers, and goes to inner because 3600 is less than
    // 10000. The moat starts at (10, 10), which only big contains.
    const std::vector<std::vector<Polygon>> expected = {{inner, pit}, {big, moat}};
    EXPECT_EQ(contents(set.islands()), expected);
}

TEST(Islands, AFirstVertexOnAnOuterEdgeCountsAsInside) {
    const Polygon a = outer(0, 0, 10, 10);
    const Polygon b = outer(20, 0, 30, 10);
    // The ring starts at (10, 5), exactly on the right edge of a, while its other two vertices are
    // inside.
    const Polygon touching = *Polygon::create({{10, 5}, {8, 3}, {8, 7}});  // clockwise
    ASSERT_LT(touching.signed_area(), 0);
    const std::vector<std::vector<Polygon>> expected = {{a, touching}, {b}};
    EXPECT_EQ(contents(PolygonSet({a, b, touching}).islands()), expected);
}

TEST(Islands, EqualAreasGoToTheOuterListedFirst) {
    const Polygon left = outer(0, 0, 10, 10);
    const Polygon right = outer(5, 0, 15, 10);
    // Its first vertex (6, 2) is inside both outers and each has area 100, so only the input order
    // can decide.
    const Polygon shared = hole(6, 2, 8, 4);
    {
        const std::vector<std::vector<Polygon>> expected = {{left, shared}, {right}};
        EXPECT_EQ(contents(PolygonSet({left, right, shared}).islands()), expected);
    }
    {
        const std::vector<std::vector<Polygon>> expected = {{right, shared}, {left}};
        EXPECT_EQ(contents(PolygonSet({right, left, shared}).islands()), expected);
    }
}

TEST(Islands, ArcOutersLocateHolesAgainstTheExactArc) {
    // The hole's first vertex lies outside the circle's inscribed square but
    // inside the circle itself.
    const Polygon circle = *Polygon::circle(0, 0, 10);
    const Polygon other = outer(30, 30, 40, 40);
    const Polygon near_rim = hole(8, 1, 9.5, 2);
    // The first vertex has 9.5 + 1 = 10.5 > 10, so it is beyond the chord from (10, 0) to (0, 10),
    // yet 9.5² + 1² = 91.25 < 100 puts it inside the circle. A test against chords would lose this
    // hole.
    const Polygon first_at = *Polygon::create({{9.5, 1}, {8, 1}, {8, 2}});
    ASSERT_LT(first_at.signed_area(), 0);
    const std::vector<std::vector<Polygon>> expected = {{circle, near_rim, first_at}, {other}};
    EXPECT_EQ(contents(PolygonSet({circle, other, near_rim, first_at}).islands()), expected);
}

}  // namespace
}  // namespace lib_polygon::islands_test
