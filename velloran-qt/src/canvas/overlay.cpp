/*
 * Turns overlay shapes into coloured triangles, packs highlight segments as line pieces, and keeps
 * the glyph texture in step with the pixel ratio. tessellate_overlay sizes its output with
 * vertex_count, then visits each shape so that overload resolution picks the matching tessellate.
 * Coordinates stay in double until a vertex is written. ensure_glyph_texture works apart from
 * these: it replaces the renderer's glyph bind group when the scale changes.
 */
#include "velloran_qt/canvas/overlay.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "lib_qt_canvas/buffer.hpp"
#include "lib_qt_canvas/pipelines.hpp"

namespace velloran_qt::canvas {
namespace {

using lib_qt_canvas::OverlayVertex;

struct P {
    double x;
    double y;
};

struct Colour {
    float r, g, b, a;
};

// Maps 0 to 255 onto 0.0 to 1.0; alpha is carried separately and not multiplied into the colours.
Colour colour_of(Rgba c) {
    return {static_cast<float>(c[0] / 255.0), static_cast<float>(c[1] / 255.0),
            static_cast<float>(c[2] / 255.0), static_cast<float>(c[3] / 255.0)};
}

// The corners must come in order around the quad, because it is split along the diagonal from c0
// to c2. Swapping two neighbours would fold it into a bow tie.
void push_overlay_quad(std::vector<OverlayVertex>& out, P c0, P c1, P c2, P c3, Colour c) {
    for (const P& p : {c0, c1, c2, c0, c2, c3}) {
        out.push_back({static_cast<float>(p.x), static_cast<float>(p.y), c.r, c.g, c.b, c.a});
    }
}

void push_triangle(std::vector<OverlayVertex>& out, P a, P b, P d, Colour c) {
    for (const P& p : {a, b, d}) {
        out.push_back({static_cast<float>(p.x), static_cast<float>(p.y), c.r, c.g, c.b, c.a});
    }
}

// Step j is a fraction of the full turn, so j equal to kCircleSteps lands back on the start, up to
// rounding.
P on_circle(double cx, double cy, double r, int j) {
    const double theta = 2.0 * std::numbers::pi * j / kCircleSteps;
    return {cx + r * std::cos(theta), cy + r * std::sin(theta)};
}

// Has to match what the tessellate overloads push: three vertices per disc step, six per annulus
// step, and six for a line or rectangle. The sum only sizes a reservation, so a wrong count would
// cost reallocations, not vertices.
size_t vertex_count(const OverlayPrimitive& primitive) {
    if (std::holds_alternative<ChromeDisc>(primitive.shape)) {
        return 3 * kCircleSteps;
    }
    if (std::holds_alternative<ChromeAnnulus>(primitive.shape)) {
        return 6 * kCircleSteps;
    }
    return 6;
}

// Draws a line as a rectangle that extends half the width beyond both ends. From (0, 0) to (10, 0)
// with width 2, h is 1 and the corners are (-1, 1), (11, 1), (11, -1) and (-1, -1).
void tessellate(std::vector<OverlayVertex>& out, const ChromeLine& line, Colour c) {
    const double h = line.width / 2.0;
    const double dx = line.x1 - line.x0;
    const double dy = line.y1 - line.y0;
    const double length = std::hypot(dx, dy);
    // A line of zero length has no direction, and dividing by it would give NaN. The x axis stands
    // in, so the result is a square as wide as the line.
    const P u = length > 0.0 ? P{dx / length, dy / length} : P{1.0, 0.0};
    const P n{-u.y, u.x};
    const P p0{line.x0, line.y0};
    const P p1{line.x1, line.y1};
    push_overlay_quad(out, {p0.x - h * u.x + h * n.x, p0.y - h * u.y + h * n.y},
                      {p1.x + h * u.x + h * n.x, p1.y + h * u.y + h * n.y},
                      {p1.x + h * u.x - h * n.x, p1.y + h * u.y - h * n.y},
                      {p0.x - h * u.x - h * n.x, p0.y - h * u.y - h * n.y}, c);
}

void tessellate(std::vector<OverlayVertex>& out, const ChromeRect& r, Colour c) {
    push_overlay_quad(out, {r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h},
                      c);
}

void tessellate(std::vector<OverlayVertex>& out, const ChromeDisc& disc, Colour c) {
    for (int j = 0; j < kCircleSteps; ++j) {
        push_triangle(out, {disc.cx, disc.cy}, on_circle(disc.cx, disc.cy, disc.radius, j),
                      on_circle(disc.cx, disc.cy, disc.radius, j + 1), c);
    }
}

void tessellate(std::vector<OverlayVertex>& out, const ChromeAnnulus& ring, Colour c) {
    // The radius marks the middle of the band: radius 10 with thickness 4 fills from 8 to 12.
    const double inner = ring.radius - ring.thickness / 2.0;
    const double outer = ring.radius + ring.thickness / 2.0;
    for (int j = 0; j < kCircleSteps; ++j) {
        const P i0 = on_circle(ring.cx, ring.cy, inner, j);
        const P i1 = on_circle(ring.cx, ring.cy, inner, j + 1);
        const P o0 = on_circle(ring.cx, ring.cy, outer, j);
        const P o1 = on_circle(ring.cx, ring.cy, outer, j + 1);
        // The two triangles share the diagonal from i0 to o1 and together fill one step of the
        // band.
        push_triangle(out, i0, o0, o1, c);
        push_triangle(out, i0, o1, i1, c);
    }
}

}  // namespace

std::vector<OverlayVertex> tessellate_overlay(const std::vector<OverlayPrimitive>& primitives) {
    size_t total = 0;
    for (const OverlayPrimitive& primitive : primitives) {
        total += vertex_count(primitive);
    }
    std::vector<OverlayVertex> out;
    out.reserve(total);
    for (const OverlayPrimitive& primitive : primitives) {
        const Colour c = colour_of(primitive.colour);
        // A new shape type in the variant needs its own tessellate overload, or this visit won't
        // compile; vertex_count would silently count it as 6.
        std::visit([&](const auto& shape) { tessellate(out, shape, c); }, primitive.shape);
    }
    return out;
}

// The one width applies to all segments, while each keeps its own colour.
std::vector<uint8_t> build_line_instances(const std::vector<HighlightSegment>& segments,
                                          double width) {
    std::vector<uint8_t> bytes;
    bytes.reserve(segments.size() * 24);
    for (const HighlightSegment& s : segments) {
        lib_qt_canvas::push_line_piece(bytes, {s.x0, s.y0}, {s.x1, s.y1}, s.colour,
                                       static_cast<float>(width));
    }
    return bytes;
}

// Returns the cached atlas if it was made for this pixel ratio; otherwise it rasterises a new one
// and gives the renderer a matching texture. The caller should keep the returned atlas and pass it
// in next time, since cached is taken by value and used up.
lib_qt::GlyphAtlas ensure_glyph_texture(std::optional<lib_qt::GlyphAtlas> cached,
                                        double pixel_ratio,
                                        lib_qt_canvas::CanvasPipelines& renderer,
                                        const GlyphRasteriser& rasteriser) {
    // Comparing bits lets a NaN ratio match itself, where == would rebuild the atlas on every
    // call. It also treats 0.0 and -0.0 as different. On a match the renderer's bind group is left
    // alone.
    if (cached && std::bit_cast<uint64_t>(cached->scale) == std::bit_cast<uint64_t>(pixel_ratio)) {
        return std::move(*cached);
    }
    // Frees the old atlas before the new one is made, so both are not held by this function at
    // once.
    cached.reset();
    lib_qt::GlyphAtlas atlas = rasteriser ? rasteriser(pixel_ratio) : lib_qt::GlyphAtlas{};
    // Only the texture's size is raised to at least 1; the atlas keeps its own, possibly zero,
    // size.
    const uint32_t width = std::max<uint32_t>(atlas.width, 1);
    const uint32_t height = std::max<uint32_t>(atlas.height, 1);
    // Rows of exactly the texture's width; an atlas with no columns or rows
    // still gets its one texel.
    std::vector<uint8_t> texels(size_t{width} * height, 0);
    for (uint32_t row = 0; row < atlas.height; ++row) {
        for (uint32_t col = 0; col < atlas.width; ++col) {
            const size_t from = size_t{row} * atlas.width + col;
            // Coverage may be shorter than width times height; the texels it doesn't reach stay 0.
            if (from < atlas.coverage.size()) {
                texels[size_t{row} * width + col] = atlas.coverage[from];
            }
        }
    }
    renderer.set_glyph_bind_group(lib_qt_canvas::create_canvas_bind_group(
        renderer, lib_qt_canvas::TexelFormat::R8, width, height, texels,
        lib_qt_canvas::TexelFilter::Nearest));
    return atlas;
}

}  // namespace velloran_qt::canvas
