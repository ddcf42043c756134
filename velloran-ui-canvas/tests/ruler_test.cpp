#include "velloran_ui_canvas/levels/ruler.hpp"

#include <gtest/gtest.h>

#include "velloran_ui_canvas/levels/drawing.hpp"

namespace velloran_ui_canvas::levels::ruler_test {
namespace {

constexpr uint32_t kMinor = 0xFF112233;  // 0xAARRGGBB
constexpr uint32_t kMajor = 0x80A0B0C0;

std::vector<RulerTick> ticks() {
    return {{"0", 30.0}, {std::nullopt, 40.0}, {"-12.5", 80.0}};
}

TEST(RulerTicks, HorizontalTicksHangFromTheBandEdgeWithLabelsBesideThem) {
    OverlayList overlay;
    // Lines already in the list stay first.
    overlay.lines.push_back({.colour = 7});
    ruler_tick_primitives(overlay, ticks(), false, 375.0, kMinor, kMajor);

    const uint32_t major = canvas_colour_word(kMajor);
    const uint32_t minor = canvas_colour_word(kMinor);
    const std::vector<OverlayLine> lines{{.colour = 7},
                                         {major, 1.0, 30.0, 375.0, 30.0, 383.0},
                                         {minor, 1.0, 40.0, 375.0, 40.0, 379.0},
                                         {major, 1.0, 80.0, 375.0, 80.0, 383.0}};
    EXPECT_EQ(overlay.lines, lines);
    const std::vector<OverlayLabel> labels{{"0", 32.0, 379.0, 0}, {"-12.5", 82.0, 379.0, 0}};
    EXPECT_EQ(overlay.labels, labels);
    // The bytes in memory are R, G, B, A: the palette's own order.
    EXPECT_EQ(major, 0x80C0B0A0u);
}

TEST(RulerTicks, VerticalTicksStandAtTheBandsRightEdgeWhateverTheBase) {
    OverlayList overlay;
    ruler_tick_primitives(overlay, ticks(), true, 375.0, kMinor, kMajor);

    const uint32_t major = canvas_colour_word(kMajor);
    const uint32_t minor = canvas_colour_word(kMinor);
    const std::vector<OverlayLine> lines{{major, 1.0, 17.0, 30.0, 25.0, 30.0},
                                         {minor, 1.0, 21.0, 40.0, 25.0, 40.0},
                                         {major, 1.0, 17.0, 80.0, 25.0, 80.0}};
    EXPECT_EQ(overlay.lines, lines);
    const std::vector<OverlayLabel> labels{{"0", 0.0, 28.0, 1}, {"-12.5", 0.0, 78.0, 1}};
    EXPECT_EQ(overlay.labels, labels);
}

}  // namespace
}  // namespace velloran_ui_canvas::levels::ruler_test
