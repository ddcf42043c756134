#pragma once
// The canvas's ruler numbers as textured quads: the label characters are
// rasterised once per pixel ratio into a one-channel coverage atlas with Qt's
// font engine, and every frame lays its labels out against that atlas into
// glyph vertices (position, atlas coordinate, colour; 32 bytes each).
//
// Logical pixels are the canvas's units; physical pixels are logical pixels
// times the scale (the window's device-pixel ratio). Atlas coordinates are
// physical.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lib_qt {

struct GlyphRasterCell {
    uint32_t code = 0;     // the UTF-16 code unit
    int32_t x = 0;         // left edge in the atlas, physical pixels
    int32_t width = 0;     // physical pixels, one of padding on each side included
    double advance = 0.0;  // logical pixels
};

struct GlyphRaster {
    uint32_t width = 1;  // physical pixels, at least 1
    uint32_t height = 0;
    std::vector<uint8_t> coverage;       // rows from the top; 0 empty, 255 covered
    std::vector<GlyphRasterCell> cells;  // one per UTF-16 code unit, in order
    double line_height = 0.0;            // logical pixels
    double ascent = 0.0;                 // logical pixels
};

struct GlyphCell {
    double advance = 0.0;  // logical pixels
    int32_t x = 0;         // physical
    int32_t width = 0;     // physical
    char32_t character = 0;
};

struct GlyphAtlas {
    std::vector<uint8_t> coverage;
    std::vector<GlyphCell> glyphs;
    // The pixel ratio it was rasterised at; the canvas compares it bit for
    // bit with the current one.
    double scale = 1.0;
    uint32_t width = 1;
    uint32_t height = 0;
    double line_height = 0.0;
    double ascent = 0.0;
};

// One label: the anchor is the top-left of a horizontal label's line box, or
// the bottom-left of a vertical label's box (the left ruler's numbers, turned
// a quarter counter-clockwise so they read upwards, as a number still).
struct CanvasLabel {
    std::string text;  // UTF-8
    double x = 0.0;
    double y = 0.0;
    bool vertical = false;
};

// Six glyph vertices per laid-out character.
struct LabelQuads {
    std::vector<uint8_t> bytes;
    uint32_t count = 0;
};

inline constexpr const char* kLabelCharacters = "0123456789-.";
inline constexpr size_t kGlyphVertexBytes = 32;

// Draws each UTF-16 unit of `text` once into a coverage image. With a pixel
// size above 0 the application font at that size is used, else the system's
// smallest readable font. GUI thread: needs the application.
[[nodiscard]] GlyphRaster rasterize_glyphs(const std::string& text, double scale,
                                           double pixel_size);

// The atlas of the label characters at `scale`. GUI thread.
[[nodiscard]] GlyphAtlas build_glyph_atlas(double scale);

// The box a label's characters cover, in logical pixels (y down).
struct LabelBox {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
};

// How far the text's quads run along its line: the advances of all but its
// last character, then the last one's cell; characters without a cell count
// nothing.
[[nodiscard]] double label_extent(std::string_view text, const GlyphAtlas& atlas);

// The box layout_label_quads fills for `label` (before snapping to the
// physical grid): its extent along the line, the line's height across.
[[nodiscard]] LabelBox label_box(const CanvasLabel& label, const GlyphAtlas& atlas);

// The labels' glyph vertices; characters without a cell are skipped and do
// not move the pen. Colour bytes are R, G, B, A.
[[nodiscard]] LabelQuads layout_label_quads(const std::vector<CanvasLabel>& labels,
                                            std::array<uint8_t, 4> colour, const GlyphAtlas& atlas);

}  // namespace lib_qt
