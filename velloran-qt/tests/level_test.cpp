// The level builders of the six layers and their packed GPU forms, without a
// GPU: flattening, fan and cover ranges, colours and widths.

#include "velloran_qt/canvas/level.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "velloran_ui_canvas/levels/toolpath.hpp"

namespace velloran_qt::level_test {
namespace {

using namespace velloran_qt::canvas;
using velloran_client::records::EdgeArcDto;
using velloran_client::records::Vec2;
using velloran_client::records::Vec3;

PolygonDto polygon(std::vector<Vec2> vertices, std::vector<std::optional<EdgeArcDto>> arcs = {}) {
    return {std::move(vertices), std::move(arcs)};
}

struct FillVertex {
    float x;
    float y;
    uint32_t colour;
};

FillVertex fill_vertex(std::span<const uint8_t> bytes, size_t index) {
    FillVertex v{};
    std::memcpy(&v.x, bytes.data() + 12 * index, 4);
    std::memcpy(&v.y, bytes.data() + 12 * index + 4, 4);
    std::memcpy(&v.colour, bytes.data() + 12 * index + 8, 4);
    return v;
}

struct LinePiece {
    float ax, ay, bx, by;
    uint32_t colour;
    float width;
};

LinePiece line_piece(std::span<const uint8_t> bytes, size_t index) {
    LinePiece p{};
    std::memcpy(&p, bytes.data() + 24 * index, 24);
    return p;
}

TEST(RegionLevels, RingsCloseOnTheirFirstVertexAndArcsStayOnTheirCircle) {
    // A half disc: the straight edge from (1, 0) to (-1, 0), then the arc
    // back over the top, clockwise about the origin.
    RegionMap regions;
    regions["op-b"] = {polygon({{1, 0}, {-1, 0}}, {std::nullopt, EdgeArcDto{{0, 0}, true}})};
    regions["op-a"] = {polygon({{0, 0}, {2, 0}, {2, 2}})};
    const double tolerance = 0.01;
    const auto areas = build_region_levels(regions, tolerance);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0].label, "op-a");  // key order
    EXPECT_EQ(areas[0].rings[0], (levels::PointList{0, 0, 2, 0, 2, 2, 0, 0}));
    EXPECT_EQ(areas[0].bounds, (levels::Bounds{-0.01, -0.01, 2.01, 2.01}));

    const auto& ring = areas[1].rings.at(0);
    ASSERT_GE(ring.size(), 10u);
    EXPECT_EQ(ring[0], 1.0);
    EXPECT_EQ(ring[2], -1.0);
    EXPECT_EQ(ring[ring.size() - 2], 1.0);  // back on the first vertex
    EXPECT_EQ(ring[ring.size() - 1], 0.0);
    int on_arc = 0;
    for (size_t i = 4; i + 1 < ring.size(); i += 2) {
        EXPECT_NEAR(std::hypot(ring[i], ring[i + 1]), 1.0, 1e-12);
        EXPECT_GE(ring[i + 1], -1e-12);  // over the top, not under
        ++on_arc;
    }
    EXPECT_GT(on_arc, 4);
    EXPECT_NEAR(areas[1].bounds[3], 1.0 + tolerance, 1e-12);
}

TEST(RegionLevels, EmptyPolygonsYieldNoRingAndNaNsStayOutOfTheBounds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    RegionMap regions;
    regions["empty"] = {polygon({}), polygon({})};
    regions["nan"] = {polygon({{0, 0}, {nan, 5}, {3, nan}, {3, 4}})};
    regions["none"] = {};
    const auto areas = build_region_levels(regions, 0.5);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].label, "nan");
    EXPECT_EQ(areas[0].bounds, (levels::Bounds{-0.5, -0.5, 3.5, 5.5}));
    // A tolerance that is not positive is the finest level's.
    const auto finest = build_region_levels(regions, -1.0);
    EXPECT_EQ(finest[0].bounds[0], -levels::kFinestTolerance);
}

TEST(FillLevels, FansThenACoverQuadPerAreaInOneBuffer) {
    std::vector<levels::AreaLevel> areas;
    // A closed square (five points: three fan triangles) and a second ring of
    // two points, which adds no triangle.
    areas.push_back({"a", {{0, 0, 4, 0, 4, 4, 0, 4, 0, 0}, {1, 1, 2, 2}}, {0, 0, 4, 4}});
    areas.push_back({"b", {{5, 5, 6, 6}}, {5, 5, 6, 6}});
    const CanvasLevel level = fill_level(std::move(areas), kCutAreaColour);
    EXPECT_EQ(level.kind(), CanvasLevel::Kind::Fills);
    ASSERT_EQ(level.fill_ranges().size(), 2u);
    const auto& a = level.fill_ranges()[0];
    const auto& b = level.fill_ranges()[1];
    EXPECT_EQ(a.key, "a");
    EXPECT_EQ(a.stencil.first, 0u);
    EXPECT_EQ(a.stencil.end, 9u);
    EXPECT_EQ(a.cover.first, 9u);
    EXPECT_EQ(a.cover.end, 15u);
    EXPECT_EQ(b.stencil.first, 15u);
    EXPECT_EQ(b.stencil.end, 15u);
    EXPECT_EQ(b.cover.first, 15u);
    EXPECT_EQ(b.cover.end, 21u);
    EXPECT_EQ(level.element_count(), 21u);
    const auto bytes = level.packed_bytes();
    ASSERT_EQ(bytes.size(), 21u * 12u);
    // The fans: (p0, pk, pk+1).
    const float fans[9][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 0}, {4, 4},
                              {0, 4}, {0, 0}, {0, 4}, {0, 0}};
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(fill_vertex(bytes, i).x, fans[i][0]) << i;
        EXPECT_EQ(fill_vertex(bytes, i).y, fans[i][1]) << i;
    }
    // The cover quad over the bounds.
    const float cover[6][2] = {{5, 5}, {6, 5}, {6, 6}, {5, 5}, {6, 6}, {5, 6}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(fill_vertex(bytes, 15 + i).x, cover[i][0]) << i;
        EXPECT_EQ(fill_vertex(bytes, 15 + i).y, cover[i][1]) << i;
    }
    for (size_t i = 0; i < 21; ++i) {
        EXPECT_EQ(fill_vertex(bytes, i).colour, kCutAreaColour);
    }

    const CanvasLevel empty = fill_level({}, kCutAreaColour);
    EXPECT_EQ(empty.element_count(), 0u);
    EXPECT_TRUE(empty.fill_ranges().empty());
    EXPECT_TRUE(empty.packed_bytes().empty());
}

TEST(LineLevels, PathEdgesAndToolpathChordsBecomePieces) {
    std::vector<levels::PathLevel> paths;
    paths.push_back({"part", "p1", {0, 0, 1, 0, 1, 1}, {}});
    paths.push_back({"part", "p2", {7, 7}, {}});  // one point: no piece
    const CanvasLevel outline = path_level(std::move(paths));
    EXPECT_EQ(outline.kind(), CanvasLevel::Kind::Lines);
    ASSERT_EQ(outline.element_count(), 2u);
    ASSERT_EQ(outline.paths().size(), 2u);
    const LinePiece second = line_piece(outline.packed_bytes(), 1);
    EXPECT_EQ(second.ax, 1.0f);
    EXPECT_EQ(second.by, 1.0f);
    EXPECT_EQ(second.colour, kPartPathColour);
    EXPECT_EQ(second.width, 1.0f);

    const levels::MoveLine cut{0, 0, 1, 0, 0xFF112233, true};
    const levels::MoveLine rapid{1, 0, 2, 0, levels::kRouterRapidColour, false};
    const CanvasLevel moves = toolpath_level({cut, rapid});
    ASSERT_EQ(moves.element_count(), 2u);
    EXPECT_EQ(moves.chords().size(), 2u);
    EXPECT_TRUE(moves.paths().empty());
    const LinePiece p0 = line_piece(moves.packed_bytes(), 0);
    const LinePiece p1 = line_piece(moves.packed_bytes(), 1);
    EXPECT_EQ(p0.width, 1.2f);
    EXPECT_EQ(p1.width, -0.8f);         // marked: hidden with the rapids
    EXPECT_EQ(p0.colour, 0xFF332211u);  // R, G, B, A in memory
    EXPECT_EQ(p1.colour, levels::canvas_colour_word(levels::kRouterRapidColour));

    const CanvasLevel nothing = toolpath_level({});
    EXPECT_EQ(nothing.element_count(), 0u);
}

ToolMoveDto move(std::string type, double x, double y, double z = 0.0) {
    ToolMoveDto m;
    m.type = std::move(type);
    m.target = {x, y, z};
    m.positional = true;
    return m;
}

TEST(LayerBuilders, TheToolpathSegmentListIsMergedOnceForEveryLevel) {
    auto front = std::make_shared<const std::vector<ToolMoveDto>>(
        std::vector<ToolMoveDto>{move("rapid", 0, 0), move("linear", 10, 0, -1)});
    ToolMoveDto arc = move("arc_ccw", 0, 10, -1);
    arc.arc_center = Vec3{0, 0, 0};
    auto back = std::make_shared<const std::vector<ToolMoveDto>>(
        std::vector<ToolMoveDto>{move("rapid", 10, 0), arc});
    auto source = std::make_shared<const ToolpathSource>(std::vector<ToolpathMoves>{front, back});
    const auto builder = toolpath_builder(source);
    EXPECT_FALSE(source->segments_built());
    const CanvasLevelPtr coarse = (*builder)(levels::level_tolerance(0));
    ASSERT_TRUE(source->segments_built());
    const auto* merged = source->segments().data();
    const CanvasLevelPtr fine = (*builder)(levels::level_tolerance(6));
    EXPECT_EQ(source->segments().data(), merged);
    // Front then back: one cut, then the quarter arc in chords.
    ASSERT_EQ(source->segments().size(), 2u);
    EXPECT_EQ(source->segments()[1].direction, levels::MoveDirection::CounterClockwise);
    EXPECT_GT(fine->element_count(), coarse->element_count());
    EXPECT_GE(coarse->element_count(), 2u);
    const auto chords = fine->chords();
    EXPECT_EQ(chords.back().x1, 0.0f);
    EXPECT_EQ(chords.back().y1, 10.0f);
}

velloran_client::records::PathSegmentDto line(double x0, double y0, double x1, double y1) {
    velloran_client::records::PathSegmentDto segment;
    segment.type = "line";
    segment.start = {x0, y0, 0};
    segment.end = {x1, y1, 0};
    return segment;
}

TEST(LayerBuilders, EachLayerFillsInItsOwnColour) {
    auto entries = std::make_shared<const std::vector<CanvasPathEntry>>(
        std::vector<CanvasPathEntry>{{"part", "square",
                                      std::vector<velloran_client::records::PathSegmentDto>{
                                          line(0, 0, 5, 0), line(5, 0, 5, 5), line(5, 5, 0, 0)}},
                                     {"part", "unfetched", std::nullopt}});
    velloran_client::records::WasteAreaDto waste;
    waste.path_ids = {"square"};
    velloran_client::records::KeepOutDto clamp;
    clamp.id = "k";
    clamp.shape = "RECTANGLE";
    clamp.x1 = 1;
    clamp.y1 = 1;
    auto regions =
        std::make_shared<const RegionMap>(RegionMap{{"op", {polygon({{0, 0}, {1, 0}, {1, 1}})}}});

    const auto colour_of = [](const CanvasLevelPtr& level) {
        return fill_vertex(level->packed_bytes(), 0).colour;
    };
    const double t = levels::level_tolerance(3);
    EXPECT_EQ(colour_of((*waste_area_builder(
                  entries,
                  std::make_shared<const std::vector<velloran_client::records::WasteAreaDto>>(
                      std::vector{waste}),
                  {0, 0, 10, 10}))(t)),
              kWasteAreaColour);
    EXPECT_EQ(
        colour_of((*keep_out_builder(
            entries, std::make_shared<const std::vector<velloran_client::records::KeepOutDto>>(
                         std::vector{clamp})))(t)),
        kKeepOutColour);
    EXPECT_EQ(colour_of((*cut_area_builder(regions))(t)), kCutAreaColour);
    EXPECT_EQ(colour_of((*collision_builder(regions))(t)), kCollisionColour);

    const CanvasLevelPtr paths = (*part_path_builder(entries))(t);
    ASSERT_EQ(paths->paths().size(), 1u);  // the unfetched path is left out
    EXPECT_EQ(paths->paths()[0].path_id, "square");
    EXPECT_EQ(paths->element_count(), 3u);
}

}  // namespace
}  // namespace velloran_qt::level_test
