#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::toolpath::plan::cut_seg_test {
namespace {

Point3D pt(double x, double y, double z = 0) {
    return {x, y, z};
}

TEST(CutRecords, EmptyRunsAreRefusedAndANewLineTakesNoCompensation) {
    EXPECT_EQ(CuttingLoop::create({}).error().message(),
              "CuttingLoop requires at least one segment");
    EXPECT_EQ(CuttingLine::create({}).error().message(),
              "CuttingLine requires at least one segment");
    auto line = CuttingLine::create({CutSegment::line(pt(0, 0), pt(1, 0))});
    ASSERT_TRUE(line);
    EXPECT_EQ(line->compensation_side, 2);
    // A loop of one full-circle arc is valid; copies share the run.
    auto loop = CuttingLoop::create({CutSegment::arc(pt(1, 0), pt(1, 0), pt(0, 0), false)});
    ASSERT_TRUE(loop);
    const CuttingLoop copy = *loop;
    EXPECT_EQ(copy.run().get(), loop->run().get());
}

TEST(CutRecords, RingFromVertices) {
    const std::vector<Point3D> two{pt(0, 0), pt(2, 0)};
    auto lines = CuttingLoop::from_vertices(two, std::nullopt);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->segments().size(), 2u);
    EXPECT_EQ(lines->segments()[1], CutSegment::line(pt(2, 0), pt(0, 0)));

    const std::vector<std::optional<SegmentArc>> halves{SegmentArc{pt(1, 0), false},
                                                        SegmentArc{pt(1, 0), false}};
    auto circle = CuttingLoop::from_vertices(two, halves);
    ASSERT_TRUE(circle);
    EXPECT_EQ(circle->segments()[0], CutSegment::arc(pt(0, 0), pt(2, 0), pt(1, 0), false));
    EXPECT_EQ(circle->segments()[1], CutSegment::arc(pt(2, 0), pt(0, 0), pt(1, 0), false));

    const std::vector<std::optional<SegmentArc>> absent(2);
    const auto straight = CuttingLoop::from_vertices(two, absent);
    ASSERT_TRUE(straight);
    for (const CutSegment& s : straight->segments()) {
        EXPECT_FALSE(s.is_arc());
        EXPECT_EQ(s.power, std::nullopt);
    }
    // A repeated first vertex gives a zero-length closing segment.
    const std::vector<Point3D> repeated{pt(0, 0), pt(1, 0), pt(0, 0)};
    EXPECT_EQ(CuttingLoop::from_vertices(repeated, std::nullopt)->segments()[2],
              CutSegment::line(pt(0, 0), pt(0, 0)));
}

TEST(CutRecords, ChainFromVerticesCarriesArcsAndPowers) {
    const std::vector<Point3D> three{pt(0, 0), pt(1, 1), pt(2, 0)};
    const std::vector<std::optional<SegmentArc>> arcs{std::nullopt, SegmentArc{pt(2, 1), true}};
    const std::vector<std::optional<uint32_t>> powers{700u, std::nullopt};
    auto chain = CuttingLine::from_vertices(three, arcs, powers);
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->size(), 2u);
    EXPECT_EQ((*chain)[0], CutSegment::line(pt(0, 0), pt(1, 1), 700u));
    EXPECT_EQ((*chain)[1], CutSegment::arc(pt(1, 1), pt(2, 0), pt(2, 1), true, std::nullopt));
    auto plain = CuttingLine::from_vertices(std::vector<Point3D>{pt(0, 0), pt(3, 0)}, std::nullopt,
                                            std::nullopt);
    ASSERT_EQ(plain->size(), 1u);
    EXPECT_EQ(plain->front(), CutSegment::line(pt(0, 0), pt(3, 0)));
}

TEST(CutRecords, FromVerticesMessages) {
    const std::vector<Point3D> one{pt(0, 0)};
    const std::vector<Point3D> three{pt(0, 0), pt(1, 0), pt(2, 0)};
    const std::vector<std::optional<SegmentArc>> no_arcs;
    const std::vector<std::optional<SegmentArc>> three_arcs(3);
    const std::vector<std::optional<SegmentArc>> two_arcs(2);
    const std::vector<std::optional<uint32_t>> one_power(1);

    EXPECT_EQ(CuttingLine::from_vertices(one, std::nullopt, std::nullopt).error().message(),
              "CuttingLine requires at least 2 vertices");
    EXPECT_EQ(CuttingLoop::from_vertices(one, std::nullopt).error().message(),
              "CuttingLoop requires at least 2 vertices");
    EXPECT_EQ(CuttingLine::from_vertices(three, three_arcs, std::nullopt).error().message(),
              "arcs size (3) must equal vertices size - 1 (2)");
    EXPECT_EQ(CuttingLine::from_vertices(three, no_arcs, std::nullopt).error().message(),
              "arcs size (0) must equal vertices size - 1 (2)");
    EXPECT_EQ(CuttingLine::from_vertices(three, two_arcs, one_power).error().message(),
              "segmentPowers size (1) must equal vertices size - 1 (2)");
    // The arc check runs before the power check.
    EXPECT_EQ(CuttingLine::from_vertices(three, no_arcs, one_power).error().message(),
              "arcs size (0) must equal vertices size - 1 (2)");
    EXPECT_EQ(CuttingLoop::from_vertices(three, two_arcs).error().message(),
              "arcs size (2) must equal vertices size (3)");
    EXPECT_EQ(CuttingLoop::from_vertices(three, no_arcs).error().message(),
              "arcs size (0) must equal vertices size (3)");
    EXPECT_EQ(CuttingLoop::from_vertices(three, two_arcs).error().kind(),
              CamError::Kind::InvalidArgument);
}

}  // namespace
}  // namespace rid_uri::toolpath::plan::cut_seg_test
