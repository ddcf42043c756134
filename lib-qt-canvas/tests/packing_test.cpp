/*
 * Pins the exact bytes and floats that the packing functions produce, so a changed layout fails
 * here without anything being drawn. Vertices and line pieces are appended to a byte vector, which
 * is compared byte by byte or copied back into floats. A frame is turned into twelve floats and
 * compared as a whole.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "gpu.hpp"
#include "lib_qt_canvas/buffer.hpp"

namespace lib_qt_canvas::packing_test {
namespace {

TEST(CanvasPacking, FillVerticesAreTwelveLittleEndianBytes) {
    std::vector<uint8_t> bytes;
    push_fill_vertex(bytes, 0.1, -2.0, 0xFF8040C0u);
    // 0.1f is 0x3DCCCCCD and -2.0f is 0xC0000000; both are stored low byte first, as is the
    // colour.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xCD, 0xCC, 0xCC, 0x3D, 0x00, 0x00, 0x00, 0xC0, 0xC0,
                                           0x40, 0x80, 0xFF}));
    push_fill_vertex(bytes, 1, 2, 0);
    push_fill_vertex(bytes, 3, 4, 0);
    EXPECT_EQ(bytes.size(), 36u);
}

TEST(CanvasPacking, LinePiecesEndWithTheColourAndTheWidth) {
    std::vector<uint8_t> bytes;
    push_line_piece(bytes, {1, 2}, {3, 4}, 0xFF0000FFu, -1.5f);
    ASSERT_EQ(bytes.size(), 24u);
    float ends[4];
    std::memcpy(ends, bytes.data(), sizeof(ends));
    EXPECT_EQ(ends[0], 1.0f);
    EXPECT_EQ(ends[1], 2.0f);
    EXPECT_EQ(ends[2], 3.0f);
    EXPECT_EQ(ends[3], 4.0f);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.begin() + 20),
              (std::vector<uint8_t>{0xFF, 0x00, 0x00, 0xFF}));
    float width = 0;
    std::memcpy(&width, bytes.data() + 20, sizeof(width));
    EXPECT_EQ(width, -1.5f);
}

TEST(CanvasPacking, TheViewUniformFollowsTheFrame) {
    CanvasFrame frame;
    frame.zoom = 0.1;
    frame.pan_x = 12;
    frame.pan_y = -3;
    frame.width = 640;
    frame.height = 480;
    frame.opacity = 0.25;
    frame.show_marked = true;
    frame.flip_x = true;
    const auto view = view_uniform(frame);
    static_assert(sizeof(view) == 48);
    // Slot 6 holds show_marked as 1 or 0, slots 7 and 8 hold the flips as a sign, -1 when flipped.
    EXPECT_EQ(view, (std::array<float, 12>{0.1f, 12, -3, 640, 480, 0.25f, 1, -1, 1, 0, 0, 0}));
    frame.show_marked = false;
    frame.flip_x = false;
    frame.flip_y = true;
    const auto other = view_uniform(frame);
    EXPECT_EQ(other[6], 0.0f);
    EXPECT_EQ(other[7], 1.0f);
    EXPECT_EQ(other[8], -1.0f);
}

}  // namespace
}  // namespace lib_qt_canvas::packing_test
