// The chrome of one frame from the state's content: grid, machine area,
// stock and markers, rulers, axes and rubber band, in screen pixels.

#include "velloran_qt/canvas/chrome.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "qt_app.hpp"
#include "velloran_ui_canvas/levels/drawing.hpp"
#include "velloran_ui_canvas/levels/ruler.hpp"

namespace velloran_qt::chrome_test {
namespace {

using namespace velloran_qt::canvas;

CanvasContent content_of(double w, double h, double zoom, double pan_x, double pan_y) {
    CanvasContent content;
    content.view.width = w;
    content.view.height = h;
    content.view.zoom = zoom;
    content.view.pan_x = pan_x;
    content.view.pan_y = pan_y;
    return content;
}

std::vector<ChromeLine> lines_in(const std::vector<OverlayPrimitive>& list, Rgba colour) {
    std::vector<ChromeLine> out;
    for (const auto& primitive : list)
        if (const auto* line = std::get_if<ChromeLine>(&primitive.shape);
            line != nullptr && primitive.colour == colour)
            out.push_back(*line);
    return out;
}

// The x of the vertical lines (x0 == x1 spanning the canvas).
std::vector<double> vertical_xs(const std::vector<ChromeLine>& lines) {
    std::vector<double> xs;
    for (const auto& line : lines)
        if (line.x0 == line.x1)
            xs.push_back(line.x0);
    return xs;
}

std::vector<std::string> texts(const CanvasChrome& chrome, bool vertical) {
    std::vector<std::string> out;
    for (const auto& label : chrome.labels)
        if (label.vertical == vertical)
            out.push_back(label.text);
    return out;
}

TEST(CanvasChrome, GridMinorLinesAppearOnlyFromFourPixelsApart) {
    const CanvasPalette colours = dark_palette();
    CanvasContent one = content_of(45, 30, 1.0, 3.0, 0.0);
    const CanvasChrome at_one = chrome_of(one);
    EXPECT_TRUE(lines_in(at_one.underlay, colours.minor_grid).empty());
    EXPECT_EQ(vertical_xs(lines_in(at_one.underlay, colours.major_grid)),
              (std::vector<double>{3, 13, 23, 33, 43}));

    CanvasContent two = content_of(45, 30, 2.0, 3.0, 0.0);
    const CanvasChrome at_two = chrome_of(two);
    EXPECT_EQ(vertical_xs(lines_in(at_two.underlay, colours.minor_grid)),
              (std::vector<double>{3, 7, 11, 15, 19, 23, 27, 31, 35, 39, 43}));
    EXPECT_EQ(vertical_xs(lines_in(at_two.underlay, colours.major_grid)),
              (std::vector<double>{3, 23, 43}));
    for (const auto& line : lines_in(at_two.underlay, colours.minor_grid))
        EXPECT_EQ(line.width, 0.5);

    // A negative pan starts left of the canvas, as fmod keeps its sign.
    CanvasContent left = content_of(25, 30, 1.0, -3.0, 0.0);
    EXPECT_EQ(vertical_xs(lines_in(chrome_of(left).underlay, colours.major_grid)),
              (std::vector<double>{-3, 7, 17}));
}

TEST(CanvasChrome, RulerStepsAreOneTwoOrFiveTimesAPowerOfTen) {
    struct Case {
        double zoom;
        double step;
        int precision;
    };
    for (const Case& c : {Case{1.0, 50.0, 0}, Case{10.0, 5.0, 0}, Case{100.0, 0.5, 1},
                          Case{0.1, 500.0, 0}, Case{3.0, 20.0, 0}, Case{40.0, 2.0, 0}}) {
        SCOPED_TRACE(c.zoom);
        const RulerScale scale = ruler_scale(c.zoom);
        EXPECT_DOUBLE_EQ(scale.step, c.step);
        EXPECT_EQ(scale.precision, c.precision);
        EXPECT_GE(scale.step * c.zoom, 32.0);
        EXPECT_LE(scale.step * c.zoom, 80.0);
    }
    // A rounding remainder reads "0", never "-0" or "0.0".
    EXPECT_EQ(ruler_text(1e-12, ruler_scale(1.0)), "0");
    EXPECT_EQ(ruler_text(-1e-12, ruler_scale(100.0)), "0");
    EXPECT_EQ(ruler_text(0.5, ruler_scale(100.0)), "0.5");
    EXPECT_EQ(ruler_text(-1.5, ruler_scale(100.0)), "-1.5");
}

TEST(CanvasChrome, RulersLabelTheirMajorTicks) {
    // World origin at the inner corner of the two bands.
    const CanvasChrome chrome = chrome_of(content_of(300, 200, 1.0, 25.0, 175.0));
    EXPECT_EQ(texts(chrome, false),
              (std::vector<std::string>{"0", "50", "100", "150", "200", "250"}));
    EXPECT_EQ(texts(chrome, true), (std::vector<std::string>{"0", "50", "100", "150"}));
    ASSERT_FALSE(chrome.labels.empty());
    EXPECT_EQ(chrome.labels[0].x, 27.0);   // g + 2
    EXPECT_EQ(chrome.labels[0].y, 179.0);  // h - 25 + 4

    const CanvasChrome fine = chrome_of(content_of(300, 200, 100.0, 25.0, 175.0));
    const auto horizontal = texts(fine, false);
    ASSERT_GE(horizontal.size(), 3u);
    EXPECT_EQ(horizontal[0], "0");
    EXPECT_EQ(horizontal[1], "0.5");
    EXPECT_EQ(horizontal[2], "1.0");

    // Four minor ticks between majors: 50 mm apart at zoom 1, so 10 px.
    const CanvasPalette colours = dark_palette();
    const auto minors = lines_in(chrome.overlay, colours.minor_tick);
    ASSERT_GE(minors.size(), 4u);
    EXPECT_EQ(minors[0].x0, 35.0);
    EXPECT_EQ(minors[3].x0, 65.0);
}

// Under Xvfb with the labels' own font, at the default pixel ratio and at
// two: the numbers of each ruler never overlap, from a whole machine bed in
// view to a tenth of a millimetre across the screen, on both sides of the
// origin; each reads as its value, sign included.
using RulerLabels = testing::QtApp;

TEST_F(RulerLabels, NeverOverlapAtAnyZoomAndReadAsTheirValues) {
    for (const double ratio : {1.0, 2.0}) {
        const lib_qt::GlyphAtlas atlas = lib_qt::build_glyph_atlas(ratio);
        // The minus leaves ink in its cell: a negative number shows its sign.
        const auto minus = std::ranges::find(atlas.glyphs, U'-', &lib_qt::GlyphCell::character);
        ASSERT_NE(minus, atlas.glyphs.end());
        int ink = 0;
        for (uint32_t row = 0; row < atlas.height; ++row)
            for (int32_t c = minus->x; c < minus->x + minus->width; ++c)
                ink += atlas.coverage[static_cast<size_t>(row) * atlas.width + c] > 64;
        EXPECT_GT(ink, 0) << "ratio " << ratio;

        for (const double zoom : {0.013, 0.37, 1.9, 23.0, 470.0}) {
            SCOPED_TRACE(::testing::Message() << "ratio " << ratio << ", zoom " << zoom);
            // The origin in the middle of a 1600 × 1000 canvas, moved off the
            // round numbers, so both rulers show negative numbers too.
            CanvasContent content = content_of(1600, 1000, zoom, 787.3, 512.9);
            content.glyph_atlas = atlas;
            const CanvasChrome chrome = chrome_of(content);
            size_t negative = 0;
            for (const bool vertical : {false, true}) {
                std::vector<lib_qt::LabelBox> boxes;
                for (const lib_qt::CanvasLabel& label : chrome.labels) {
                    if (label.vertical != vertical)
                        continue;
                    double value = 0.0;
                    const char* end = label.text.data() + label.text.size();
                    const auto read = std::from_chars(label.text.data(), end, value);
                    EXPECT_TRUE(read.ec == std::errc{} && read.ptr == end) << label.text;
                    negative += value < 0.0 && label.text.starts_with('-');
                    boxes.push_back(lib_qt::label_box(label, atlas));
                }
                EXPECT_GE(boxes.size(), 4u) << (vertical ? "vertical" : "horizontal");
                for (size_t i = 0; i < boxes.size(); ++i) {
                    for (size_t j = i + 1; j < boxes.size(); ++j) {
                        const lib_qt::LabelBox& a = boxes[i];
                        const lib_qt::LabelBox& b = boxes[j];
                        const bool apart =
                            a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0;
                        EXPECT_TRUE(apart) << chrome.labels.size() << " labels; " << i << " and "
                                           << j << (vertical ? " of the left ruler" : "");
                    }
                }
            }
            EXPECT_GE(negative, 2u);
        }
    }
}

TEST(CanvasChrome, ANarrowCanvasRulesTheRangeBetweenItsWidthAndTheBand) {
    // w = 20: the range is [20, 25]; a tick at 22 lies in it, one at 19 not.
    EXPECT_EQ(texts(chrome_of(content_of(20, 100, 1.0, 22.0, 50.0)), false),
              (std::vector<std::string>{"0"}));
    EXPECT_TRUE(texts(chrome_of(content_of(20, 100, 1.0, 19.0, 50.0)), false).empty());
}

TEST(CanvasChrome, NoAreaGivesNothing) {
    for (auto [w, h] : {std::pair{0.0, 100.0}, std::pair{100.0, 0.0}, std::pair{-1.0, 5.0}}) {
        const CanvasChrome chrome = chrome_of(content_of(w, h, 1.0, 0.0, 0.0));
        EXPECT_TRUE(chrome.underlay.empty());
        EXPECT_TRUE(chrome.overlay.empty());
        EXPECT_TRUE(chrome.labels.empty());
    }
}

TEST(CanvasChrome, MachineAreaCornerMarksStayWithinHalfTheShorterSide) {
    CanvasContent content = content_of(300, 200, 0.02, 50.0, 150.0);
    content.machine_area = {{600.0, 400.0}};
    const auto lines = lines_in(chrome_of(content).underlay, content.colours.machine_area);
    ASSERT_EQ(lines.size(), 12u);
    // 12 x 8 px: marks of 4 px, pointing inwards.
    EXPECT_EQ(lines[0], (ChromeLine{1.0, 50, 150, 62, 150}));
    EXPECT_EQ(lines[4], (ChromeLine{2.5, 50, 150, 54, 150}));
    EXPECT_EQ(lines[5], (ChromeLine{2.5, 50, 150, 50, 146}));
    EXPECT_EQ(lines[8], (ChromeLine{2.5, 62, 142, 58, 142}));
    EXPECT_EQ(lines[9], (ChromeLine{2.5, 62, 142, 62, 146}));

    // At zoom 1 the marks reach their 14 px.
    content.view.zoom = 1.0;
    const auto full = lines_in(chrome_of(content).underlay, content.colours.machine_area);
    EXPECT_EQ(full[4], (ChromeLine{2.5, 50, 150, 64, 150}));
}

TEST(CanvasChrome, TheMirrorTurnsStockAndMarkersButNotTheFrameOfReference) {
    CanvasContent plain = content_of(400, 300, 2.0, 30.0, 250.0);
    plain.machine_area = {{100.0, 80.0}};
    plain.stock = {{0.0, 0.0, 50.0, 20.0}};
    plain.tab_markers = {{10.0, 5.0, true}, {12.0, 6.0, false}};
    plain.corner_markers = {{20.0, 8.0}};
    CanvasContent turned = plain;
    turned.view.applied_mirror = 1;
    turned.view.applied_mirror_axis = 100.0;

    const CanvasChrome a = chrome_of(plain);
    const CanvasChrome b = chrome_of(turned);
    // Grid, machine area, rulers and axes are the same.
    EXPECT_EQ(lines_in(a.underlay, plain.colours.major_grid),
              lines_in(b.underlay, plain.colours.major_grid));
    EXPECT_EQ(lines_in(a.underlay, plain.colours.machine_area),
              lines_in(b.underlay, plain.colours.machine_area));
    EXPECT_EQ(lines_in(a.overlay, {255, 0, 0, 255}), lines_in(b.overlay, {255, 0, 0, 255}));
    EXPECT_EQ(lines_in(a.overlay, {0, 128, 0, 255}), lines_in(b.overlay, {0, 128, 0, 255}));
    ASSERT_EQ(a.labels.size(), b.labels.size());
    for (size_t i = 0; i < a.labels.size(); ++i)
        EXPECT_EQ(a.labels[i].x, b.labels[i].x);

    // The stock's x = 0 edge is drawn at x = 200 mm: 30 + 2 * 200.
    const auto stock = lines_in(b.underlay, plain.colours.stock);
    ASSERT_EQ(stock.size(), 4u);
    EXPECT_EQ(stock[0], (ChromeLine{1.5, 430, 250, 330, 250}));
    EXPECT_EQ(lines_in(a.underlay, plain.colours.stock)[0], (ChromeLine{1.5, 30, 250, 130, 250}));

    ASSERT_EQ(b.overlay.size(), a.overlay.size());
    EXPECT_EQ(b.overlay[0],
              (OverlayPrimitive{{255, 238, 0, 255}, ChromeDisc{4, 30 + 2 * 190.0, 240}}));
    EXPECT_EQ(b.overlay[1],
              (OverlayPrimitive{{255, 179, 0, 255}, ChromeDisc{4, 30 + 2 * 188.0, 238}}));
    EXPECT_EQ(b.overlay[2],
              (OverlayPrimitive{{64, 196, 255, 255}, ChromeAnnulus{5, 2, 30 + 2 * 180.0, 234}}));
    EXPECT_EQ(a.overlay[2],
              (OverlayPrimitive{{64, 196, 255, 255}, ChromeAnnulus{5, 2, 30 + 2 * 20.0, 234}}));
}

TEST(CanvasChrome, TheRubberBandIsATintWithADashedEdge) {
    CanvasContent content = content_of(400, 300, 1.0, 30.0, 250.0);
    content.pointer.gesture = GestureRubberBand{130, 120, 110, 110};
    const CanvasChrome chrome = chrome_of(content);
    const auto fill = std::find(chrome.overlay.begin(), chrome.overlay.end(),
                                OverlayPrimitive{{255, 204, 0, 32}, ChromeRect{110, 110, 20, 10}});
    EXPECT_NE(fill, chrome.overlay.end());
    const std::vector<ChromeLine> dashes{{1, 110, 110, 114, 110}, {1, 118, 110, 122, 110},
                                         {1, 126, 110, 130, 110}, {1, 130, 110, 130, 114},
                                         {1, 130, 118, 130, 120}, {1, 130, 120, 126, 120},
                                         {1, 122, 120, 118, 120}, {1, 114, 120, 110, 120},
                                         {1, 110, 120, 110, 116}, {1, 110, 112, 110, 110}};
    EXPECT_EQ(lines_in(chrome.overlay, {255, 204, 0, 255}), dashes);

    // A band of no height has no dashes on its two zero-length edges.
    content.pointer.gesture = GestureRubberBand{110, 110, 126, 110};
    EXPECT_EQ(lines_in(chrome_of(content).overlay, {255, 204, 0, 255}).size(), 4u);
}

// Every shape of an overlay list reaches the overlay in its order, the
// filled rectangles too, in the colour its word holds (bytes R, G, B, A);
// the labels follow.
TEST(CanvasChrome, AnOverlayListDrawsItsLinesAndFilledRectangles) {
    namespace levels = velloran_ui_canvas::levels;
    levels::OverlayList list;
    const uint32_t red = levels::canvas_colour_word(0xFFFF0000);
    const uint32_t tint = levels::canvas_colour_word(0x80102030);
    list.shapes.emplace_back(levels::OverlayRect{tint, 5.0, 6.0, 30.0, 12.0});
    list.shapes.emplace_back(levels::OverlayLine{red, 1.0, 0.0, 2.0, 10.0, 2.0});
    list.labels.push_back({"10", 3.0, 4.0, 1});
    CanvasChrome chrome;
    take_overlay_list(chrome, std::move(list));
    const std::vector<OverlayPrimitive> expected{
        {{16, 32, 48, 128}, ChromeRect{5.0, 6.0, 30.0, 12.0}},
        {{255, 0, 0, 255}, ChromeLine{1.0, 0.0, 2.0, 10.0, 2.0}}};
    EXPECT_EQ(chrome.overlay, expected);
    ASSERT_EQ(chrome.labels.size(), 1u);
    EXPECT_EQ(chrome.labels[0].text, "10");
    EXPECT_TRUE(chrome.labels[0].vertical);
}

}  // namespace
}  // namespace velloran_qt::chrome_test
