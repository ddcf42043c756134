#include "lib_qt/glyph_atlas.hpp"

#include <array>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "qt_test_app.hpp"

namespace lib_qt::glyph_atlas_test {
namespace {

using GlyphAtlasTest = testing::QtApp;

struct Vertex {
    float x, y, u, v, r, g, b, a;
};

std::vector<Vertex> vertices(const LabelQuads& quads) {
    static_assert(sizeof(Vertex) == kGlyphVertexBytes);
    EXPECT_EQ(quads.bytes.size(), quads.count * kGlyphVertexBytes);
    std::vector<Vertex> out(quads.bytes.size() / sizeof(Vertex));
    std::memcpy(out.data(), quads.bytes.data(), out.size() * sizeof(Vertex));
    return out;
}

TEST_F(GlyphAtlasTest, CellsAtScaleTwoAreTheCeiledAdvancePlusPadding) {
    const GlyphAtlas atlas = build_glyph_atlas(2.0);
    ASSERT_EQ(atlas.glyphs.size(), 12u);
    EXPECT_EQ(atlas.scale, 2.0);
    EXPECT_GT(atlas.line_height, 0.0);
    EXPECT_EQ(atlas.height, static_cast<uint32_t>(std::ceil(2.0 * atlas.line_height)));
    int32_t x = 0;
    for (size_t i = 0; i < atlas.glyphs.size(); ++i) {
        const GlyphCell& cell = atlas.glyphs[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(cell.character, static_cast<char32_t>(kLabelCharacters[i]));
        EXPECT_GT(cell.advance, 0.0);
        EXPECT_EQ(cell.width, static_cast<int32_t>(std::ceil(2.0 * cell.advance)) + 2);
        EXPECT_EQ(cell.x, x);
        x += cell.width;
    }
    EXPECT_EQ(atlas.width, static_cast<uint32_t>(x));
    ASSERT_EQ(atlas.coverage.size(), static_cast<size_t>(atlas.width) * atlas.height);
    // Each digit leaves ink inside its own cell, none in its padding columns.
    for (const GlyphCell& cell : atlas.glyphs) {
        int ink = 0;
        for (uint32_t row = 0; row < atlas.height; ++row) {
            const uint8_t* line = atlas.coverage.data() + static_cast<size_t>(row) * atlas.width;
            EXPECT_EQ(line[cell.x], 0) << "left padding of " << static_cast<char>(cell.character);
            for (int32_t c = cell.x; c < cell.x + cell.width; ++c) {
                ink += line[c] > 0;
            }
        }
        EXPECT_GT(ink, 0) << static_cast<char>(cell.character);
    }

    // Rasterised at scale 1 the cells are narrower, the font the same.
    const GlyphAtlas one = build_glyph_atlas(1.0);
    EXPECT_EQ(one.line_height, atlas.line_height);
    EXPECT_EQ(one.height, static_cast<uint32_t>(std::ceil(atlas.line_height)));
    EXPECT_LT(one.width, atlas.width);
}

TEST_F(GlyphAtlasTest, AnEmptyTextIsOneColumnOfTheLinesHeight) {
    const GlyphRaster raster = rasterize_glyphs("", 2.0, 0.0);
    EXPECT_EQ(raster.width, 1u);
    EXPECT_TRUE(raster.cells.empty());
    EXPECT_EQ(raster.height, static_cast<uint32_t>(std::ceil(2.0 * raster.line_height)));
    EXPECT_EQ(raster.coverage.size(), raster.height);
}

TEST_F(GlyphAtlasTest, APixelSizeTakesTheApplicationFontAtThatSize) {
    const GlyphRaster small = rasterize_glyphs("8", 1.0, 10.0);
    const GlyphRaster large = rasterize_glyphs("8", 1.0, 40.0);
    ASSERT_EQ(small.cells.size(), 1u);
    ASSERT_EQ(large.cells.size(), 1u);
    EXPECT_GT(large.line_height, 2.0 * small.line_height);
    EXPECT_GT(large.cells[0].advance, 2.0 * small.cells[0].advance);
    // One cell per UTF-16 unit: a character beyond the basic plane is two.
    EXPECT_EQ(rasterize_glyphs("a\xF0\x9F\x98\x80", 1.0, 10.0).cells.size(), 3u);
}

// A hand-made atlas: layouts need no font.
GlyphAtlas test_atlas(double scale) {
    GlyphAtlas atlas;
    atlas.scale = scale;
    atlas.width = 40;
    atlas.height = static_cast<uint32_t>(std::ceil(14.0 * scale));
    atlas.line_height = 14.0;
    atlas.ascent = 11.0;
    atlas.glyphs = {{7.0, 0, 9, U'1'}, {6.5, 9, 9, U'2'}, {4.0, 18, 6, U'-'}};
    return atlas;
}

TEST(LabelLayout, HorizontalLabelsSnapToThePhysicalGrid) {
    for (const auto& [scale, x0] : {std::pair{1.0, 10.0}, std::pair{2.0, 10.5}}) {
        SCOPED_TRACE(scale);
        const GlyphAtlas atlas = test_atlas(scale);
        const auto v =
            vertices(layout_label_quads({{"12", 10.3, 20.0, false}}, {255, 0, 51, 255}, atlas));
        ASSERT_EQ(v.size(), 12u);
        EXPECT_EQ(v[0].x, x0);
        EXPECT_EQ(v[0].y, 20.0f);
        EXPECT_EQ(v[1].x, static_cast<float>(x0 + 9.0 / scale));
        EXPECT_EQ(v[2].y, static_cast<float>(20.0 + atlas.height / scale));
        EXPECT_EQ(v[0].u, 0.0f);
        EXPECT_EQ(v[1].u, static_cast<float>(9.0 / 40.0));
        EXPECT_EQ((std::array{v[2].v, v[5].v, v[5].u}), (std::array{1.0f, 1.0f, 0.0f}));
        EXPECT_EQ((std::array{v[0].r, v[0].g, v[0].b, v[0].a}),
                  (std::array{1.0f, 0.0f, 0.2f, 1.0f}));
        // The pen moves by the unsnapped advance: 10.3 + 7.
        EXPECT_EQ(v[6].x, static_cast<float>(std::round(17.3 * scale) / scale));
        EXPECT_EQ(v[6].u, static_cast<float>(9.0 / 40.0));
    }
}

// The left ruler's numbers read upwards, turned as one line: each glyph's
// left edge at the bottom, the pen moving up by the advance, so the digits
// of a number stand as close as along a horizontal label.
TEST(LabelLayout, VerticalLabelsAreTurnedAndRunUpFromTheirAnchor) {
    const GlyphAtlas atlas = test_atlas(1.0);
    const auto v =
        vertices(layout_label_quads({{"-12", 500.0, 100.0, true}}, {0, 0, 0, 255}, atlas));
    ASSERT_EQ(v.size(), 18u);
    // The minus: bottom at the anchor, its cell's 6 pixels up, the line's
    // 14 across; the atlas's left edge (u0) at the bottom, its top (v 0) on
    // the left.
    EXPECT_EQ((std::array{v[0].x, v[0].y, v[0].u, v[0].v}),
              (std::array{500.0f, 100.0f, 18.0f / 40.0f, 0.0f}));
    EXPECT_EQ((std::array{v[1].x, v[1].y, v[1].u, v[1].v}),
              (std::array{500.0f, 94.0f, 24.0f / 40.0f, 0.0f}));
    EXPECT_EQ((std::array{v[2].x, v[2].y, v[2].u, v[2].v}),
              (std::array{514.0f, 94.0f, 24.0f / 40.0f, 1.0f}));
    EXPECT_EQ((std::array{v[5].x, v[5].y, v[5].u, v[5].v}),
              (std::array{514.0f, 100.0f, 18.0f / 40.0f, 1.0f}));
    // The pen moves up by the advances: 100 − 4, then − 7.
    EXPECT_EQ(v[6].y, 96.0f);
    EXPECT_EQ(v[12].y, 89.0f);
    EXPECT_EQ(v[13].y, 80.0f);

    // The box covers the quads: up to the last cell's top.
    const LabelBox box = label_box({"-12", 500.0, 100.0, true}, atlas);
    EXPECT_EQ((std::array{box.x0, box.y0, box.x1, box.y1}),
              (std::array{500.0, 80.0, 514.0, 100.0}));
    const LabelBox flat = label_box({"-12", 10.0, 20.0, false}, atlas);
    EXPECT_EQ((std::array{flat.x0, flat.y0, flat.x1, flat.y1}),
              (std::array{10.0, 20.0, 30.0, 34.0}));
    EXPECT_EQ(label_extent("-12", atlas), 20.0);
    EXPECT_EQ(label_extent("x", atlas), 0.0);
}

TEST(LabelLayout, CharactersOutsideTheAtlasAreSkippedWithoutAdvancing) {
    const GlyphAtlas atlas = test_atlas(1.0);
    const auto with_letter =
        vertices(layout_label_quads({{"1x2", 0.0, 0.0, false}}, {0, 0, 0, 255}, atlas));
    const auto without =
        vertices(layout_label_quads({{"12", 0.0, 0.0, false}}, {0, 0, 0, 255}, atlas));
    ASSERT_EQ(with_letter.size(), 12u);
    EXPECT_EQ(std::memcmp(with_letter.data(), without.data(), 12 * sizeof(Vertex)), 0);
    // Vertically, too, only the found characters move the pen.
    const auto column =
        vertices(layout_label_quads({{"1\xFFz2", 0.0, 100.0, true}}, {0, 0, 0, 255}, atlas));
    ASSERT_EQ(column.size(), 12u);
    EXPECT_EQ(column[0].y, 100.0f);
    EXPECT_EQ(column[6].y, 93.0f);

    const LabelQuads none = layout_label_quads({}, {0, 0, 0, 255}, atlas);
    EXPECT_TRUE(none.bytes.empty());
    EXPECT_EQ(none.count, 0u);
}

}  // namespace
}  // namespace lib_qt::glyph_atlas_test
