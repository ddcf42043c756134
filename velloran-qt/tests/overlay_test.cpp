// The per-frame converters: chrome primitives into triangles, outline
// segments into line instances, and the glyph atlas's texture, rasterised
// once per pixel ratio (on QRhi's Null back end).

#include "velloran_qt/canvas/overlay.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "canvas_test_support.hpp"

namespace velloran_qt::overlay_test {
namespace {

using namespace velloran_qt::canvas;
namespace lqc = lib_qt_canvas;

double radius(const lqc::OverlayVertex& v, double cx, double cy) {
    return std::hypot(v.x - cx, v.y - cy);
}

TEST(CanvasOverlay, LinesAreQuadsWithSquareCaps) {
    const auto vertices =
        tessellate_overlay({{{255, 0, 51, 255}, ChromeLine{2.0, 10, 20, 30, 20}}});
    ASSERT_EQ(vertices.size(), 6u);
    // c0, c1, c2, c0, c2, c3: the quad reaches 1 px beyond each end.
    const float expected[6][2] = {{9, 21}, {31, 21}, {31, 19}, {9, 21}, {31, 19}, {9, 19}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(vertices[i].x, expected[i][0]) << i;
        EXPECT_EQ(vertices[i].y, expected[i][1]) << i;
        EXPECT_EQ(vertices[i].r, 1.0f);
        EXPECT_EQ(vertices[i].g, 0.0f);
        EXPECT_EQ(vertices[i].b, 0.2f);
        EXPECT_EQ(vertices[i].a, 1.0f);
    }
}

TEST(CanvasOverlay, AZeroLengthLineIsASquareAlongX) {
    const auto vertices = tessellate_overlay({{{1, 2, 3, 4}, ChromeLine{3.0, 5, 7, 5, 7}}});
    ASSERT_EQ(vertices.size(), 6u);
    float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
    for (const auto& v : vertices) {
        min_x = std::min(min_x, v.x);
        max_x = std::max(max_x, v.x);
        min_y = std::min(min_y, v.y);
        max_y = std::max(max_y, v.y);
    }
    EXPECT_EQ(min_x, 3.5f);
    EXPECT_EQ(max_x, 6.5f);
    EXPECT_EQ(min_y, 5.5f);
    EXPECT_EQ(max_y, 8.5f);
}

TEST(CanvasOverlay, DiscsAndAnnuliAreTwentyFourStepsRound) {
    const auto disc = tessellate_overlay({{{0, 0, 0, 255}, ChromeDisc{4.0, 50, 60}}});
    ASSERT_EQ(disc.size(), 72u);
    for (size_t i = 0; i < disc.size(); i += 3) {
        EXPECT_EQ(disc[i].x, 50.0f);
        EXPECT_EQ(disc[i].y, 60.0f);
        EXPECT_NEAR(radius(disc[i + 1], 50, 60), 4.0, 1e-5);
        EXPECT_NEAR(radius(disc[i + 2], 50, 60), 4.0, 1e-5);
    }
    EXPECT_NEAR(disc[1].x, 54.0f, 1e-5);  // theta 0

    const auto ring = tessellate_overlay({{{0, 0, 0, 255}, ChromeAnnulus{5.0, 2.0, 0, 0}}});
    ASSERT_EQ(ring.size(), 144u);
    double inner = 1e9, outer = 0;
    for (const auto& v : ring) {
        inner = std::min(inner, radius(v, 0, 0));
        outer = std::max(outer, radius(v, 0, 0));
    }
    EXPECT_NEAR(inner, 4.0, 1e-5);
    EXPECT_NEAR(outer, 6.0, 1e-5);

    // In primitive order, exactly sized.
    const auto both = tessellate_overlay(
        {{{0, 0, 0, 255}, ChromeRect{0, 0, 1, 1}}, {{0, 0, 0, 255}, ChromeDisc{1, 0, 0}}});
    EXPECT_EQ(both.size(), 78u);
    EXPECT_EQ(both.capacity(), 78u);
}

TEST(CanvasOverlay, LineInstancesAreTwentyFourBytesEach) {
    EXPECT_TRUE(build_line_instances({}, 2.0).empty());
    const auto bytes = build_line_instances({{1, 2, 3, 4, 0xff00ccff}, {5, 6, 7, 8, 7}}, 2.0);
    ASSERT_EQ(bytes.size(), 48u);
    float f[4];
    uint32_t colour;
    float width;
    std::memcpy(f, bytes.data() + 24, 16);
    std::memcpy(&colour, bytes.data() + 40, 4);
    std::memcpy(&width, bytes.data() + 44, 4);
    EXPECT_EQ(f[0], 5.0f);
    EXPECT_EQ(f[3], 8.0f);
    EXPECT_EQ(colour, 7u);
    EXPECT_EQ(width, 2.0f);
}

class CanvasGlyphTexture : public lqc::testing::CanvasFixture {
  protected:
    void SetUp() override { start("offscreen", lqc::CanvasBackend::Null, QSurface::RasterSurface); }
};

TEST_F(CanvasGlyphTexture, TheAtlasIsRasterisedOncePerPixelRatio) {
    std::vector<double> asked;
    const GlyphRasteriser rasteriser = [&](double ratio) {
        asked.push_back(ratio);
        lib_qt::GlyphAtlas atlas;
        atlas.scale = ratio;
        atlas.width = 3;
        atlas.height = 2;
        atlas.coverage = {0, 255, 0, 255, 0, 255};
        return atlas;
    };
    std::optional<lib_qt::GlyphAtlas> cache;
    for (double ratio : {1.0, 1.0, 1.0, 1.25, 1.25}) {
        cache = ensure_glyph_texture(std::move(cache), ratio, pipelines(), rasteriser);
        EXPECT_EQ(cache->scale, ratio);
    }
    EXPECT_EQ(asked, (std::vector<double>{1.0, 1.25}));

    // An atlas without columns still makes its one-texel texture.
    const GlyphRasteriser empty = [](double ratio) {
        lib_qt::GlyphAtlas atlas;
        atlas.scale = ratio;
        atlas.width = 0;
        atlas.height = 0;
        return atlas;
    };
    EXPECT_EQ(ensure_glyph_texture(std::nullopt, 2.0, pipelines(), empty).width, 0u);
}

}  // namespace
}  // namespace velloran_qt::overlay_test
