/*
 * Checks offsetting of paths, where a positive distance grows a closed outline, a negative one
 * shrinks it, and an open path becomes a closed outline around its line. offset_paths returns
 * every resulting path, while offset and offset_with return just the longest. Their results have
 * two layers: an error when the offset could not be computed, and an empty optional when nothing
 * is left. The tests compare lengths, arcs, names and ids with values worked out by hand.
 */
#include "rid_uri/path/path_offset.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "lib_polygon/boolean.hpp"
#include "path/path_offset_pick.hpp"
#include "path_test_support.hpp"
#include "rid_uri/path/dogbone_path.hpp"

namespace rid_uri::path::path_offset_test {
namespace {

using namespace testing;
constexpr double kPi = std::numbers::pi;

// The limits start inverted at infinity so that the first point sets all four. A path without
// segments leaves min above max.
struct Box {
    double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
};

// Looks at segment end points only, so the bulge of an arc is not counted. That is enough for the
// grown square, whose straight edges already reach the extremes.
Box box_of(const BasePath& path) {
    Box b;
    for (const PathSegment& s : path.segment_span()) {
        for (const Point3D& p : {s.start, s.end}) {
            b.min_x = std::min(b.min_x, p.x);
            b.min_y = std::min(b.min_y, p.y);
            b.max_x = std::max(b.max_x, p.x);
            b.max_y = std::max(b.max_y, p.y);
        }
    }
    return b;
}

TEST(PathOffset, ClosedPathsGrowOutwardWhicheverWayTheyRun) {
    const BasePath ccw = square();
    const BasePath cw = ccw.reversed();
    for (const BasePath* path : {&ccw, &cw}) {
        auto grown = path->offset(1.0);
        ASSERT_TRUE(grown);
        // The outer check rules out an error and this one an empty result; both must hold before
        // the double dereference below.
        ASSERT_TRUE(grown->has_value());
        const BasePath& out = **grown;
        EXPECT_TRUE(out.closed());
        // Holds for the clockwise input as well: the outline comes back counterclockwise whichever
        // way the source ran.
        EXPECT_FALSE(out.is_clockwise());
        // Four moved edges and four quarter circles about the corners.
        EXPECT_NEAR(out.length(), 40 + 2 * kPi, 1e-9);
        int arcs = 0;
        for (const PathSegment& s : out.segment_span()) {
            if (s.is_arc()) {
                ++arcs;
                EXPECT_NEAR(s.radius, 1.0, 1e-9);
            }
        }
        EXPECT_EQ(arcs, 4);
        const Box b = box_of(out);
        EXPECT_NEAR(b.min_x, -1, 1e-9);
        EXPECT_NEAR(b.max_y, 11, 1e-9);

        auto shrunk = path->offset(-1.0);
        ASSERT_TRUE(shrunk && shrunk->has_value());
        // Taking 1 off every side leaves an 8 by 8 square, 4 * 8 = 32, with no corner arcs to add.
        EXPECT_NEAR((*shrunk)->length(), 32, 1e-9);
    }
}

TEST(PathOffset, JoinStyles) {
    auto miter = square().offset_with(1.0, OffsetJoin::Miter);
    ASSERT_TRUE(miter && miter->has_value());
    // Mitred corners extend the edges until they meet, giving a 12 by 12 square with a length of
    // 48.
    EXPECT_NEAR((*miter)->length(), 48, 1e-9);
    for (const PathSegment& s : (*miter)->segment_span())
        EXPECT_FALSE(s.is_arc());
    auto bevel = square().offset_with(1.0, OffsetJoin::Bevel);
    ASSERT_TRUE(bevel && bevel->has_value());
    for (const PathSegment& s : (*bevel)->segment_span())
        EXPECT_FALSE(s.is_arc());
    // A bevel cuts the corner, so the length must lie between the four moved edges alone (40) and
    // the mitred outline (48).
    EXPECT_LT((*bevel)->length(), 48);
    EXPECT_GT((*bevel)->length(), 40);
}

TEST(PathOffset, TinyOffsetsAndNames) {
    const BasePath path = square(true, "outline").with_attributes({{"id", "a"}});
    // A distance this small counts as no offset at all: the path comes back with its id, name,
    // segments and attributes.
    auto same = path.offset_paths(0.00005, OffsetJoin::Round);
    ASSERT_TRUE(same);
    ASSERT_EQ(same->size(), 1u);
    EXPECT_EQ((*same)[0].id(), path.id());
    EXPECT_EQ((*same)[0].name(), "outline");
    EXPECT_EQ(*(*same)[0].segments(), *path.segments());
    EXPECT_EQ((*same)[0].attributes()->at("id"), "a");

    // From 0.0001 on the offset is carried out. The result is a new path with a new id, a name
    // with a numbered suffix, and none of the source's attributes.
    auto moved = path.offset_paths(0.0001, OffsetJoin::Round);
    ASSERT_TRUE(moved);
    ASSERT_EQ(moved->size(), 1u);
    EXPECT_NE((*moved)[0].id(), path.id());
    EXPECT_EQ((*moved)[0].name(), "outline_offset_0");
    EXPECT_TRUE((*moved)[0].attributes()->empty());

    // Nothing left is a valid answer, given as an empty list here and as an empty optional by
    // offset. In the last case 6 mm comes off both sides of a 10 mm square, and 10 - 12 is below
    // zero.
    EXPECT_TRUE(path_of({}, true).offset_paths(1, OffsetJoin::Round)->empty());
    EXPECT_EQ(path_of({}, true).offset(1).value(), std::nullopt);
    // A closed path of one segment makes no polygon: nothing, not an error.
    EXPECT_TRUE(path_of(polyline({pt(0, 0), pt(1, 0)}, false), true)
                    .offset_paths(1, OffsetJoin::Round)
                    ->empty());
    // Shrunk away entirely.
    EXPECT_EQ(square().offset(-6).value(), std::nullopt);
}

TEST(PathOffset, OpenPathsBecomeRoundEndedOutlines) {
    const BasePath open = path_of(polyline({pt(0, 0), pt(10, 0), pt(10, 10)}, false), false);
    auto outline = open.offset_paths(1.0, OffsetJoin::Round);
    ASSERT_TRUE(outline);
    ASSERT_EQ(outline->size(), 1u);
    const BasePath& ring = (*outline)[0];
    EXPECT_EQ(ring.name(), "null_offset_0");
    EXPECT_TRUE(ring.closed());
    // Round ends: half circles of radius 1 about both end points.
    bool start_cap = false;
    bool end_cap = false;
    for (const PathSegment& s : ring.segment_span()) {
        if (!s.is_arc())
            continue;
        EXPECT_NEAR(s.radius, 1.0, 1e-9);
        // The limit 3.14 lies just under pi, so only a half turn passes, and fabs accepts either
        // direction. Arcs about the bend at (10, 0) match neither centre.
        start_cap = start_cap || (s.center == pt(0, 0) && std::fabs(s.sweep) > 3.14);
        end_cap = end_cap || (s.center == pt(10, 10) && std::fabs(s.sweep) > 3.14);
    }
    EXPECT_TRUE(start_cap);
    EXPECT_TRUE(end_cap);
    // Every corner of the outline lies 1 mm from the centre line, or at the
    // miter point sqrt(2) from the bend.
    for (const PathSegment& s : ring.segment_span()) {
        // Start points suffice because the ring is closed, so each segment's end is the start of
        // the next. For example, the inner corner (9, 1) has (9, 0) as a nearest point at distance
        // 1, while an outer mitre at (11, -1) would be sqrt(2) from (10, 0).
        const auto nearest = open.closest_position(s.start.x, s.start.y);
        ASSERT_TRUE(nearest);
        const Point3D q = *open.point_at(*nearest);
        const double d = std::hypot(q.x - s.start.x, q.y - s.start.y);
        EXPECT_TRUE(std::fabs(d - 1.0) < 1e-9 || std::fabs(d - std::sqrt(2.0)) < 1e-9) << d;
    }
}

// A union cut short would be a smaller region than the offset, machined as
// if it were the offset: every form of the offset fails instead.
TEST(PathOffset, AnIncompleteUnionIsAnErrorNeverASmallerRegion) {
    const BasePath closed = square();
    const BasePath open = path_of(polyline({pt(0, 0), pt(10, 0), pt(10, 10)}, false), false);
    // Closed and open paths fail with different messages, so each kind of path needs its own row.
    const struct {
        const BasePath* path;
        const char* message;
    } cases[] = {
        {&closed, "degenerate input: the union of the offset rings could not be completed"},
        {&open, "degenerate input: the union of the widened outline could not be completed"},
    };
    for (const auto& c : cases) {
        {
            // The guard acts only until the end of this block. The second block makes a new one,
            // so that its call is cut short as well.
            lib_polygon::ScopedIncompleteBooleanRuns cut_short(1);
            auto all = c.path->offset_paths(1.0, OffsetJoin::Round);
            ASSERT_FALSE(all.has_value()) << c.message;
            EXPECT_EQ(all.error().kind(), CamError::Kind::InvalidState);
            EXPECT_EQ(all.error().message(), c.message);
        }
        {
            lib_polygon::ScopedIncompleteBooleanRuns cut_short(1);
            // The error must pass through offset as an error. An empty optional would read as a
            // shape that has shrunk away.
            auto longest = c.path->offset(0.5);
            ASSERT_FALSE(longest.has_value()) << c.message;
            EXPECT_EQ(longest.error().message(), c.message);
        }
        // With both guards gone the same path offsets normally, so nothing of the forced failure
        // lingers.
        EXPECT_TRUE(c.path->offset(1.0).has_value());
    }
}

TEST(PathOffset, ASplitShapeGivesOnePathPerIslandAndTheLongestIsChosen) {
    // Two squares of different sizes joined by a thin neck: shrinking by 1
    // cuts the neck and leaves two islands.
    const BasePath dumbbell =
        path_of(polyline({pt(0, 0), pt(10, 0), pt(10, 4), pt(14, 4), pt(14, 0), pt(30, 0),
                          pt(30, 16), pt(14, 16), pt(14, 5), pt(10, 5), pt(10, 10), pt(0, 10)},
                         true),
                true, "d");
    // The neck is 1 mm high, from y = 4 to y = 5, and loses 1 mm on both sides, so it vanishes.
    // The 10 mm square shrinks to 8 mm with a length near 32, the 16 mm one to 14 mm with a length
    // near 56.
    auto islands = dumbbell.offset_paths(-1.0, OffsetJoin::Round);
    ASSERT_TRUE(islands);
    ASSERT_EQ(islands->size(), 2u);
    // rfind with position 0 tests for a prefix. The number after it is left open, so the test does
    // not depend on the order of the islands.
    EXPECT_EQ((*islands)[0].name().value().rfind("d_offset_", 0), 0u);
    EXPECT_NE((*islands)[0].name(), (*islands)[1].name());
    auto longest = dumbbell.offset_with(-1.0, OffsetJoin::Round);
    ASSERT_TRUE(longest && longest->has_value());
    const double a = (*islands)[0].length();
    const double b = (*islands)[1].length();
    EXPECT_EQ((*longest)->length(), std::max(a, b));
    // The loose tolerance leaves room for the small arcs where the neck met the square: two arcs
    // of pi / 6 replace 1 mm of straight edge, about 56.05 in all.
    EXPECT_NEAR((*longest)->length(), 56, 0.5);
}

TEST(PathOffset, TheFirstOfEquallyLongPathsIsChosen) {
    // All three are 40 long, the open one included, so only the tie rule decides: a later path
    // must be strictly longer to win. The 50 mm line added below does win, at index 3.
    std::vector<BasePath> paths{square(true, "a"), square(true, "b"), square(false, "c")};
    EXPECT_EQ(longest_path_index(paths), 0u);
    paths.push_back(path_of(polyline({pt(0, 0), pt(50, 0)}, false), false, "d"));
    EXPECT_EQ(longest_path_index(paths), 3u);
    EXPECT_EQ(longest_path_index({}), std::nullopt);
}

}  // namespace
}  // namespace rid_uri::path::path_offset_test

namespace rid_uri::path::path_offset_test {
namespace {

TEST(PathOffset, DogbonePathsOffsetTheirRelievedGeometry) {
    auto base = std::make_shared<BasePath>(BasePath(
        Uuid::new_v4(), "pocket",
        SegmentList{
            PathSegment::line({0, 0, 0}, {10, 0, 0}), PathSegment::line({10, 0, 0}, {10, 10, 0}),
            PathSegment::line({10, 10, 0}, {0, 10, 0}), PathSegment::line({0, 10, 0}, {0, 0, 0})},
        true));
    auto dogbone = DogbonePath::create(base, DogboneStyle::Corner, 2.0, CutSide::Inside);
    ASSERT_TRUE(dogbone.has_value());
    // Below the smallest effective distance the result keeps the dogbone's own id and all of its
    // segments, not those of the plain square it was built from.
    auto copy = (*dogbone)->offset_paths(0.00001, OffsetJoin::Round);
    ASSERT_TRUE(copy && copy->size() == 1u);
    EXPECT_EQ((*copy)[0].id(), (*dogbone)->id());
    EXPECT_EQ((*copy)[0].segments()->size(), (*dogbone)->segments()->size());
    auto grown = (*dogbone)->offset(1.0);
    ASSERT_TRUE(grown && *grown);
    // The suffix is added to the name the dogbone path itself reports.
    EXPECT_EQ((*grown)->name(), *(*dogbone)->name() + "_offset_0");
}

}  // namespace
}  // namespace rid_uri::path::path_offset_test
