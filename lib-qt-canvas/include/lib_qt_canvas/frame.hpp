#pragma once
// One canvas frame's input and its encoding into a target texture.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "lib_qt_canvas/buffer.hpp"
#include "lib_qt_canvas/pipelines.hpp"

namespace lib_qt_canvas {

// A screen position in logical pixels and a colour, 0..1.
struct OverlayVertex {
    float x = 0;
    float y = 0;
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;
};

struct VertexRange {
    uint32_t first = 0;
    uint32_t end = 0;
};

struct FillArea {
    std::string key;
    VertexRange stencil;  // the area's triangle fans
    VertexRange cover;    // the quad over the area
};

// The fill vertices of all its areas in one buffer (none when empty).
struct FillBatch {
    std::vector<FillArea> areas;
    std::optional<CanvasBuffer> buffer;
};

struct ImageDraw {
    std::shared_ptr<CanvasBindGroup> bind_group;
    CanvasBuffer quad;  // six image vertices
};

// The long-lived batches are uploaded once by their producers and shared
// with the frame.
struct LinesLayer {
    std::shared_ptr<const CanvasBuffer> pieces;
};
struct FillsLayer {
    std::shared_ptr<const FillBatch> batch;
    std::set<std::string> skip;  // keys of the areas left out
};
struct ImagesLayer {
    std::shared_ptr<const std::vector<ImageDraw>> images;
};
using CanvasLayer = std::variant<LinesLayer, FillsLayer, ImagesLayer>;

struct CanvasFrame {
    double width = 0;   // logical pixels
    double height = 0;  // logical pixels
    std::vector<OverlayVertex> underlay;
    std::vector<CanvasLayer> layers;
    std::vector<OverlayVertex> overlay;
    uint32_t pixel_width = 0;  // physical pixels of the target
    uint32_t pixel_height = 0;
    std::vector<uint8_t> glyph_vertices;  // 32 bytes each, six per glyph
    uint32_t glyph_count = 0;
    double zoom = 1;
    double pan_x = 0;
    double pan_y = 0;
    double opacity = 1;
    bool flip_x = false;
    bool flip_y = false;
    bool show_marked = false;
};

struct ClearColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
};

struct GpuTexture;

// An off-screen target: one sample, the pipelines' format, drawn into and
// copied from.
struct CanvasTexture {
    std::shared_ptr<GpuTexture> texture;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Each side raised to at least 1.
[[nodiscard]] CanvasTexture create_canvas_target(CanvasPipelines& pipelines, uint32_t width,
                                                 uint32_t height);

// Draws the frame into the target with 4 samples per pixel, resolved at the
// end, and submits it: underlay, layers in order, overlay, glyphs. GPU
// failures are logged, never returned.
void encode_canvas_frame(CanvasPipelines& pipelines, const CanvasFrame& frame,
                         const ClearColor& clear, const CanvasTexture& target);

}  // namespace lib_qt_canvas
