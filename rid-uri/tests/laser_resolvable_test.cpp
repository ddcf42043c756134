#include "rid_uri/operation/laser/resolvable.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace rid_uri::operation::laser_resolvable_test {
namespace {

using path::BasePath;
using path::PathSegment;

BasePath polygon(const std::vector<Point3D>& points, bool closed) {
    path::SegmentList s;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        s.push_back(PathSegment::line(points[i], points[i + 1]));
    }
    if (closed) {
        s.push_back(PathSegment::line(points.back(), points.front()));
    }
    return BasePath::create("shape", std::move(s), closed);
}

TEST(Row, NeedsOneMorePowerThanSweepsAndSlices) {
    EXPECT_TRUE(Row::create(1.0, {0, 2}, {300}).has_value());
    for (const auto& [sweeps, powers] :
         std::vector<std::pair<std::vector<double>, std::vector<uint32_t>>>{
             {{0}, {}}, {{0, 1, 2}, {1, 2, 3}}}) {
        const auto refused = Row::create(0.0, sweeps, powers);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind(), CamError::Kind::InvalidArgument);
        EXPECT_EQ(refused.error().message(),
                  "Row needs ≥2 sweeps and powers.length == sweeps.length - 1");
    }
    const Row row = Row::create(4.0, {0, 1, 3, 6}, {10, 0, 30}).value();
    EXPECT_EQ(row.slice(2, 2), std::nullopt);
    EXPECT_EQ(row.slice(0, 3), row);
    EXPECT_EQ(row.slice(1, 4), std::nullopt);
    EXPECT_EQ(row.slice(2, 1), std::nullopt);
    const auto middle = row.slice(1, 3);
    ASSERT_TRUE(middle.has_value());
    EXPECT_EQ(std::vector<double>(middle->sweeps().begin(), middle->sweeps().end()),
              (std::vector<double>{1, 3, 6}));
    EXPECT_EQ(std::vector<uint32_t>(middle->powers().begin(), middle->powers().end()),
              (std::vector<uint32_t>{0, 30}));
    EXPECT_EQ(middle->y(), 4.0);
}

TEST(ResolvablePath, ShortLinesMergeDownToTheFloor) {
    // A quadrilateral with one 0.5 mm side: its previous neighbour (10 mm,
    // shorter than the next) absorbs it, leaving a triangle.
    const BasePath quad = polygon({{0, 0, 0}, {10, 0, 0}, {10, 0.5, 0}, {0, 10, 0}}, true);
    const BasePath triangle = resolvable_path(quad, 1.0);
    EXPECT_TRUE(triangle.closed());
    EXPECT_NE(triangle.id(), quad.id());
    EXPECT_EQ(triangle.name(), "shape");
    ASSERT_EQ(triangle.segment_span().size(), 3u);
    EXPECT_EQ(triangle.segment_span()[0], PathSegment::line({0, 0, 0}, {10, 0.5, 0}));
    EXPECT_EQ(triangle.segment_span()[1], quad.segment_span()[2]);

    // Three segments are the floor of a closed path, one of an open path.
    const BasePath thin = polygon({{0, 0, 0}, {10, 0, 0}, {10, 0.001, 0}}, true);
    EXPECT_EQ(resolvable_path(thin, 1.0).segment_span().size(), 3u);
    const BasePath stub = polygon({{0, 0, 0}, {0.2, 0, 0}}, false);
    EXPECT_EQ(resolvable_path(stub, 1.0).segment_span()[0], stub.segment_span()[0]);

    // Equal straight neighbours: the previous one takes the short side.
    const BasePath zig = polygon({{0, 0, 0}, {5, 0, 0}, {5, 0.5, 0}, {10, 0.5, 0}}, false);
    const BasePath merged = resolvable_path(zig, 1.0);
    ASSERT_EQ(merged.segment_span().size(), 2u);
    EXPECT_EQ(merged.segment_span()[0], PathSegment::line({0, 0, 0}, {5, 0.5, 0}));
}

TEST(ResolvablePath, ArcsBecomeChordsOrGiveUpOne) {
    // A short arc becomes its chord even when nothing else changes.
    const PathSegment tiny =
        PathSegment::arc_from_end_points({1, 0, 0}, {0, 1, 0}, {0, 0, 0}, false);
    const BasePath alone = BasePath::create("a", {tiny}, false);
    EXPECT_EQ(resolvable_path(alone, 2.0).segment_span()[0],
              PathSegment::line({1, 0, 0}, {0, 1, 0}));

    // A 0.5 mm line between a quarter circle (15.7 mm) and a half circle
    // (31.4 mm): the quarter gives up a chord of arc length 1 at the shared
    // end, and the chord and the short line merge.
    const double pi = std::numbers::pi;
    const PathSegment quarter =
        PathSegment::arc_from_end_points({-10, 0, 0}, {0, 10, 0}, {0, 0, 0}, true);
    const PathSegment gap = PathSegment::line({0, 10, 0}, {0.5, 10, 0});
    const PathSegment half =
        PathSegment::arc_from_end_points({0.5, 10, 0}, {0.5, -10, 0}, {0.5, 0, 0}, true);
    const BasePath p = BasePath::create("p", {quarter, gap, half}, false);
    const BasePath out = resolvable_path(p, 1.0);
    const auto s = out.segment_span();
    ASSERT_EQ(s.size(), 3u);
    ASSERT_TRUE(s[0].is_arc());
    EXPECT_EQ(s[0].center, quarter.center);
    EXPECT_TRUE(s[0].clockwise());
    EXPECT_NEAR(s[0].length(), 10 * pi / 2 - 1.0, 1e-9);
    EXPECT_FALSE(s[1].is_arc());
    EXPECT_EQ(s[1].start, s[0].end);
    EXPECT_EQ(s[1].end, gap.end);
    EXPECT_EQ(s[2], half);
}

TEST(ResolvableCuts, RoundTripKeepsTheKind) {
    const BasePath quad = polygon({{0, 0, -1}, {10, 0, -1}, {10, 0.5, -1}, {0, 10, -1}}, true);
    std::vector<toolpath::plan::CutSegment> pieces;
    for (const PathSegment& s : quad.segment_span()) {
        pieces.push_back(toolpath::plan::CutSegment::line(s.start, s.end));
    }
    const std::vector<toolpath::plan::CuttingPath> cuts = {
        toolpath::plan::CuttingLoop::create(pieces).value(),
        toolpath::plan::CuttingLine::create({pieces[0]}).value()};
    const auto out = resolvable_cuts(cuts, 2.0);
    ASSERT_EQ(out.size(), 2u);
    ASSERT_TRUE(out[0].has_value() && out[1].has_value());
    EXPECT_TRUE(out[0]->is_loop());
    EXPECT_EQ(out[0]->segments().size(), 3u);
    EXPECT_FALSE(out[1]->is_loop());
    EXPECT_EQ(out[1]->segments()[0], pieces[0]);
}

}  // namespace
}  // namespace rid_uri::operation::laser_resolvable_test
