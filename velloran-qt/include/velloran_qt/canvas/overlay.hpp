#pragma once
// The frame's per-frame bytes: chrome primitives as screen-space triangles,
// highlight and dragged segments as line-piece instances, and the glyph
// atlas's texture kept in step with the display's pixel ratio.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "lib_qt/glyph_atlas.hpp"
#include "lib_qt_canvas/frame.hpp"
#include "velloran_qt/canvas/chrome.hpp"
#include "velloran_ui_canvas/levels/drawing.hpp"

namespace velloran_qt::canvas {

// One outline piece in millimetres with its colour word.
using HighlightSegment = velloran_ui_canvas::levels::OutlineLine;

inline constexpr int kCircleSteps = 24;

// Lines get square caps (the quad reaches half the width beyond each end; a
// line of no length is a square along x), discs 24 triangles, annuli 48.
[[nodiscard]] std::vector<lib_qt_canvas::OverlayVertex> tessellate_overlay(
    const std::vector<OverlayPrimitive>& primitives);

// 24 bytes a segment: x0, y0, x1, y1, the colour word and the width.
[[nodiscard]] std::vector<uint8_t> build_line_instances(
    const std::vector<HighlightSegment>& segments, double width);

using GlyphRasteriser = std::function<lib_qt::GlyphAtlas(double pixel_ratio)>;

// The atlas for `pixel_ratio`: the cached one when it was made at exactly
// that ratio, else a new one rasterised and bound as the renderer's glyph
// texture. GUI thread.
[[nodiscard]] lib_qt::GlyphAtlas ensure_glyph_texture(std::optional<lib_qt::GlyphAtlas> cached,
                                                      double pixel_ratio,
                                                      lib_qt_canvas::CanvasPipelines& renderer,
                                                      const GlyphRasteriser& rasteriser);

}  // namespace velloran_qt::canvas
