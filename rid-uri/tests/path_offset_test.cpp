#include <cmath>

#include <gtest/gtest.h>

#include "path_test_support.hpp"
#include "rid_uri/project/dogbone_path.hpp"
#include "rid_uri/project/path_edits.hpp"

namespace rid_uri::project {
namespace {

using namespace testing;

double signed_area(const BasePath& path) {
    double sum = 0.0;
    for (const PathSegment& s : *path.segments()) sum += s.start.x * s.end.y - s.end.x * s.start.y;
    return sum / 2.0;  // chords only: enough to tell grown from shrunk
}

TEST(PathOffset, ClosedPathsOffsetOutwardWhateverTheirTurn) {
    const BasePath ccw = square();
    const BasePath cw = ccw.reversed();
    for (const BasePath* p : {&ccw, &cw}) {
        auto grown = p->offset(1.0);
        ASSERT_TRUE(grown.has_value());
        ASSERT_TRUE(grown->has_value());
        EXPECT_NEAR((*grown)->length(), 40.0 + 2.0 * M_PI, 1e-9);
        auto shrunk = p->offset_with(-1.0, OffsetJoin::Miter);
        ASSERT_TRUE(shrunk && *shrunk);
        EXPECT_NEAR((*shrunk)->length(), 32.0, 1e-9);
        EXPECT_NEAR(std::fabs(signed_area(**shrunk)), 64.0, 1e-9);
    }
    auto bevel = ccw.offset_with(1.0, OffsetJoin::Bevel);
    ASSERT_TRUE(bevel && *bevel);
    EXPECT_EQ((*bevel)->segments()->size(), 8u);
}

TEST(PathOffset, TinyDistancesCopyAndNamesCount) {
    const BasePath path = square(true, "sq");
    auto same = path.offset_paths(0.00005, OffsetJoin::Round);
    ASSERT_TRUE(same.has_value());
    ASSERT_EQ(same->size(), 1u);
    EXPECT_EQ((*same)[0].id(), path.id());
    auto moved = path.offset_paths(0.0001, OffsetJoin::Round);
    ASSERT_TRUE(moved && moved->size() == 1u);
    EXPECT_NE((*moved)[0].id(), path.id());
    EXPECT_EQ((*moved)[0].name(), "sq_offset_0");
    EXPECT_TRUE((*moved)[0].closed());

    const BasePath unnamed = path_of(polyline({pt(0, 0), pt(5, 0)}, false), false);
    auto outline = unnamed.offset_paths(1.0, OffsetJoin::Bevel);
    ASSERT_TRUE(outline && outline->size() == 1u);
    EXPECT_EQ((*outline)[0].name(), "null_offset_0");

    const BasePath empty = path_of({}, true);
    EXPECT_TRUE(empty.offset_paths(1.0, OffsetJoin::Round)->empty());
    EXPECT_FALSE(empty.offset(1.0)->has_value());
}

TEST(PathOffset, OpenPathsBecomeOutlinesWithRoundEnds) {
    const BasePath open = path_of(polyline({pt(0, 0), pt(10, 0), pt(10, 10)}, false), false, "l");
    auto outlines = open.offset_paths(1.0, OffsetJoin::Round);
    ASSERT_TRUE(outlines.has_value());
    ASSERT_EQ(outlines->size(), 1u);
    const BasePath& o = (*outlines)[0];
    EXPECT_EQ(o.name(), "l_offset_0");
    EXPECT_TRUE(o.closed());
    size_t arcs = 0;
    for (const PathSegment& s : *o.segments()) arcs += s.is_arc() ? 1 : 0;
    EXPECT_GE(arcs, 2u);  // the two round ends
}

TEST(PathOffset, ASplitShapeGivesNumberedIslandsAndTheLongestWins) {
    // A dumbbell: two squares joined by a 1 mm neck that an inset of 1 cuts.
    const BasePath bell = path_of(polyline({pt(0, 0), pt(10, 0), pt(10, 4.5), pt(20, 4.5),
                                            pt(20, 0), pt(36, 0), pt(36, 16), pt(20, 16),
                                            pt(20, 5.5), pt(10, 5.5), pt(10, 10), pt(0, 10)},
                                           true),
                                  true, "bell");
    auto islands = bell.offset_paths(-1.0, OffsetJoin::Miter);
    ASSERT_TRUE(islands.has_value());
    ASSERT_EQ(islands->size(), 2u);
    EXPECT_EQ((*islands)[0].name(), "bell_offset_0");
    EXPECT_EQ((*islands)[1].name(), "bell_offset_1");
    auto longest = bell.offset_with(-1.0, OffsetJoin::Miter);
    ASSERT_TRUE(longest && *longest);
    const double l0 = (*islands)[0].length(), l1 = (*islands)[1].length();
    EXPECT_DOUBLE_EQ((*longest)->length(), std::max(l0, l1));
    EXPECT_NEAR((*longest)->length(), 4 * 14.0, 1e-9);
}

TEST(PathOffset, DogbonePathsOffsetTheirRelievedGeometry) {
    auto base = std::make_shared<BasePath>(square(true, "pocket"));
    auto dogbone = DogbonePath::create(base, DogboneStyle::Corner, 2.0, CutSide::Inside);
    ASSERT_TRUE(dogbone.has_value());
    auto copy = (*dogbone)->offset_paths(0.00001, OffsetJoin::Round);
    ASSERT_TRUE(copy && copy->size() == 1u);
    EXPECT_EQ((*copy)[0].id(), (*dogbone)->id());
    EXPECT_EQ((*copy)[0].segments()->size(), (*dogbone)->segments()->size());
    auto grown = (*dogbone)->offset(1.0);
    ASSERT_TRUE(grown && *grown);
    EXPECT_EQ((*grown)->name(), *(*dogbone)->name() + "_offset_0");
}

}  // namespace
}  // namespace rid_uri::project
