#include "velloran_ui_canvas/levels/toolpath.hpp"

#include <gtest/gtest.h>

namespace velloran_ui_canvas::levels::toolpath_test {
namespace {

using velloran_client::records::Vec3;

ToolMoveDto move(std::string type, double x, double y, double z = 0.0) {
    ToolMoveDto m;
    m.type = std::move(type);
    m.target = {x, y, z};
    m.positional = true;
    return m;
}

ToolMoveDto unpositioned(std::string type) {
    ToolMoveDto m;
    m.type = std::move(type);
    return m;
}

uint32_t argb(uint32_t r, uint32_t g, uint32_t b) {
    return 0xFF000000u | r << 16 | g << 8 | b;
}

TEST(ToolpathMoves, MovesWithoutAPositionGiveNoSegment) {
    EXPECT_TRUE(flatten_toolpath_moves(
                    {unpositioned("comment"), unpositioned("spindle_speed"), unpositioned("dwell")})
                    .empty());
    EXPECT_TRUE(flatten_toolpath_moves({move("rapid", 1, 2)}).empty());
}

TEST(ToolpathMoves, ASilentToolChangeLeavesThePositionAlone) {
    ToolMoveDto change = move("tool_change", 50, 50);
    change.silent = true;
    const auto segments = flatten_toolpath_moves(
        {move("rapid", 1, 2), unpositioned("comment"), change, move("rapid", 3, 4)});
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].start, (XY{1, 2}));
    EXPECT_EQ(segments[0].end, (XY{3, 4}));
    EXPECT_EQ(segments[0].colour, kRouterRapidColour);
    EXPECT_FALSE(segments[0].cutting);
}

TEST(ToolpathMoves, RouterCutsDarkenWithDepth) {
    ToolMoveDto cw = move("arc_cw", 2, 0, -5);
    cw.arc_center = Vec3{1, 0, 0};
    ToolMoveDto ccw = move("arc_ccw", 4, 0, -10);
    ccw.arc_center = Vec3{3, 0, 0};
    const auto segments =
        flatten_toolpath_moves({move("rapid", 0, 0), move("linear", 0, 0, 0), cw, ccw,
                                move("arc_cw", 5, 0, -5), move("traverse", 6, 0, 7)});
    ASSERT_EQ(segments.size(), 5u);
    EXPECT_EQ(segments[0].colour, 0xFFF7C34Fu);  // at the top
    EXPECT_EQ(segments[1].colour, argb(212, 124, 87));
    EXPECT_EQ(segments[1].direction, MoveDirection::Clockwise);
    EXPECT_EQ(segments[1].center, (XY{1, 0}));
    EXPECT_EQ(segments[2].colour, 0xFFB1355Eu);
    EXPECT_EQ(segments[2].direction, MoveDirection::CounterClockwise);
    // An arc without a centre is drawn straight, still cutting.
    EXPECT_EQ(segments[3].direction, MoveDirection::Straight);
    EXPECT_TRUE(segments[3].cutting);
    EXPECT_FALSE(segments[4].cutting);
    EXPECT_EQ(segments[4].colour, kRouterRapidColour);

    // All cuts at one height: the top colour.
    const auto flat = flatten_toolpath_moves(
        {move("rapid", 0, 0, 9), move("linear", 1, 0, -3), move("linear", 2, 0, -3)});
    EXPECT_EQ(flat[0].colour, 0xFFF7C34Fu);
    EXPECT_EQ(flat[1].colour, 0xFFF7C34Fu);
}

TEST(ToolpathMoves, LaserMovesAreColouredByPower) {
    const auto powered = [](std::string type, double x, int32_t power) {
        ToolMoveDto m = move(std::move(type), x, 0);
        m.power = power;
        return m;
    };
    const auto segments = flatten_toolpath_moves(
        {move("rapid", 0, 0), powered("linear", 1, 0), powered("linear", 2, 500),
         powered("linear", 3, 1000), move("rapid", 4, 0), powered("rapid", 5, -3)});
    ASSERT_EQ(segments.size(), 5u);
    EXPECT_EQ(segments[0].colour, kLaserOffColour);
    EXPECT_FALSE(segments[0].cutting);
    EXPECT_EQ(segments[1].colour, argb(224, 167, 76));  // u = 0.5, halves rounded up
    EXPECT_TRUE(segments[1].cutting);
    EXPECT_EQ(segments[2].colour, argb(255, 233, 130));
    EXPECT_EQ(segments[2].colour, 0xFFFFE982u);
    // The laser's rapids are not drawn in the router's rapid colour.
    EXPECT_EQ(segments[3].colour, kLaserOffColour);
    EXPECT_EQ(segments[4].colour, kLaserOffColour);
    EXPECT_FALSE(segments[4].cutting);
}

SurfaceGeometryDto raster(int32_t rows, int32_t cols) {
    SurfaceGeometryDto s;
    s.min = {1, 2, 0};
    s.max = {4, 6, 0};
    s.rows = rows;
    s.cols = cols;
    s.z_min = 0.0;
    s.z_max = 10.0;
    return s;
}

TEST(SurfaceImage, RowsRunFromTheTopEdgeDown) {
    SurfaceGeometryDto s = raster(2, 3);
    s.heights = {{0.0, 5.0, std::nullopt}, {10.0, 20.0, -1.0}};
    const auto image = surface_raster_image(s);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 3u);
    EXPECT_EQ(image->height, 2u);
    EXPECT_EQ((std::array{image->min_x, image->min_y, image->max_x, image->max_y}),
              (std::array{1.0, 2.0, 4.0, 6.0}));
    const std::vector<uint8_t> expected{
        216, 207, 168, 255, 216, 207, 168, 255, 51, 64, 47, 255,  // row index 1, clamped
        51,  64,  47,  255, 134, 136, 108, 255, 0,  0,  0,  0,    // row index 0
    };
    EXPECT_EQ(image->pixels, expected);
}

TEST(SurfaceImage, MissingCellsAreTransparentAndAFlatRangeIsOneColour) {
    SurfaceGeometryDto s = raster(3, 2);
    s.z_max = s.z_min;
    s.heights = {{1.0}};
    const auto image = surface_raster_image(s);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->pixels.size(), 24u);
    // Only the last pixel (row 0, column 0) is covered.
    EXPECT_EQ(std::vector<uint8_t>(image->pixels.begin(), image->pixels.begin() + 16),
              std::vector<uint8_t>(16, 0));
    EXPECT_EQ(std::vector<uint8_t>(image->pixels.begin() + 16, image->pixels.begin() + 20),
              (std::vector<uint8_t>{0xD8, 0xCF, 0xA8, 0xFF}));
    EXPECT_EQ(std::vector<uint8_t>(image->pixels.begin() + 20, image->pixels.end()),
              std::vector<uint8_t>(4, 0));

    EXPECT_FALSE(surface_raster_image(raster(0, 3)).has_value());
    EXPECT_FALSE(surface_raster_image(raster(3, -1)).has_value());
    // A declared size beyond the pixel limit is not allocated.
    EXPECT_FALSE(surface_raster_image(raster(1 << 20, 1 << 20)).has_value());
}

}  // namespace
}  // namespace velloran_ui_canvas::levels::toolpath_test
