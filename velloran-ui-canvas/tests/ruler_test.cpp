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
    // Shapes already in the list stay first.
    overlay.shapes.emplace_back(OverlayRect{.colour = 7});
    ruler_tick_primitives(overlay, ticks(), false, 375.0, kMinor, kMajor);

    const uint32_t major = canvas_colour_word(kMajor);
    const uint32_t minor = canvas_colour_word(kMinor);
    const std::vector<OverlayShape> shapes{OverlayRect{.colour = 7},
                                           OverlayLine{major, 1.0, 30.0, 375.0, 30.0, 383.0},
                                           OverlayLine{minor, 1.0, 40.0, 375.0, 40.0, 379.0},
                                           OverlayLine{major, 1.0, 80.0, 375.0, 80.0, 383.0}};
    EXPECT_EQ(overlay.shapes, shapes);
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
    const std::vector<OverlayShape> shapes{OverlayLine{major, 1.0, 17.0, 30.0, 25.0, 30.0},
                                           OverlayLine{minor, 1.0, 21.0, 40.0, 25.0, 40.0},
                                           OverlayLine{major, 1.0, 17.0, 80.0, 25.0, 80.0}};
    EXPECT_EQ(overlay.shapes, shapes);
    const std::vector<OverlayLabel> labels{{"0", 0.0, 28.0, 1}, {"-12.5", 0.0, 78.0, 1}};
    EXPECT_EQ(overlay.labels, labels);
}

}  // namespace
}  // namespace velloran_ui_canvas::levels::ruler_test
