/*
 * Draws characters with Qt into a coverage image of one byte per pixel and lays labels out as
 * textured triangles over it. rasterize_glyphs puts the characters in one row of cells, and
 * build_glyph_atlas keeps those of kLabelCharacters together with the image. Measuring and layout
 * both look up a text's cells through find_cells, so they agree on which characters count. Cell
 * positions and widths are physical pixels, while advances and label coordinates are logical ones;
 * the atlas's scale converts between them.
 */
#include "lib_qt/glyph_atlas.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cmath>
#include <cstring>

#include "lib_base/saturate.hpp"
#include "lib_base/unicode.hpp"

namespace lib_qt {
namespace {

// The surrogates 0xD800 to 0xDFFF are no characters by themselves. A character above 0xFFFF
// reaches the raster as two of them, and build_glyph_atlas drops both cells.
bool is_scalar_value(uint32_t code) {
    return code < 0xD800 || (code > 0xDFFF && code <= 0x10FFFF);
}

// The bytes keep the machine's own order.
void push_f32(std::vector<uint8_t>& bytes, float value) {
    uint8_t raw[4];
    std::memcpy(raw, &value, 4);
    bytes.insert(bytes.end(), raw, raw + 4);
}

// The physical pixel grid: halves away from zero.
double snap(double value, double scale) {
    // At scale 1.5 the value 1.1 becomes 1.65, rounds to 2 physical pixels and returns as 1.333.
    return std::round(value * scale) / scale;
}

}  // namespace

GlyphRaster rasterize_glyphs(const std::string& text, double scale, double pixel_size) {
    // A pixel_size of zero or less keeps this system font. A positive one takes the application's
    // font at a whole size of at least 1, as Qt accepts no smaller pixel size: 12.5 gives 13 and
    // 0.3 gives 1.
    QFont font = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
    if (pixel_size > 0.0) {
        font = QGuiApplication::font();
        font.setPixelSize(std::max(1, lib_base::to_i32(std::round(pixel_size))));
    }
    const QFontMetricsF metrics(font);
    const QString units = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));

    GlyphRaster raster;
    raster.line_height = metrics.height();
    raster.ascent = metrics.ascent();
    int32_t pen = 0;
    // The step is one UTF-16 unit, not one character, so a surrogate pair takes two cells.
    for (const QChar unit : units) {
        const double advance = metrics.horizontalAdvance(unit);
        const int32_t w = lib_base::to_i32(std::ceil(scale * advance));
        // The two extra pixels leave a margin on either side of the advance. At scale 1.5 an
        // advance of 7.2 gives ceil(10.8) = 11, so the cell is 13 wide and the next one starts 13
        // further on.
        raster.cells.push_back({unit.unicode(), pen, w + 2, advance});
        pen += w + 2;
    }
    // An empty text still gets one column, because a QImage of zero width is null.
    raster.width = units.isEmpty() ? 1u : static_cast<uint32_t>(std::max(pen, 1));
    raster.height = lib_base::to_u32(std::ceil(raster.line_height * scale));

    QImage image(static_cast<int>(raster.width), static_cast<int>(raster.height),
                 QImage::Format_Alpha8);
    image.fill(Qt::transparent);
    // A null image, from a zero height or a failed allocation, cannot be painted on. The loops
    // below then add nothing and coverage stays empty.
    if (!image.isNull()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        // From here on the painter takes logical units, which is why the physical cell.x is
        // divided by scale below: at scale 2 a cell at 13 is drawn at 7, physical pixel 14.
        painter.scale(scale, scale);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // The baseline lies one ascent below the top; each character starts
        // one physical pixel inside its cell.
        for (const GlyphRasterCell& cell : raster.cells) {
            painter.drawText(QPointF((cell.x + 1) / scale, raster.ascent),
                             QString(QChar(static_cast<char16_t>(cell.code))));
        }
        painter.end();
    }
    raster.coverage.reserve(static_cast<size_t>(raster.width) * raster.height);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Reading pixel by pixel leaves exactly width bytes a row; QImage pads its own rows to
            // four bytes.
            raster.coverage.push_back(static_cast<uint8_t>(qAlpha(image.pixel(x, y))));
        }
    }
    return raster;
}

GlyphAtlas build_glyph_atlas(double scale) {
    GlyphRaster raster = rasterize_glyphs(kLabelCharacters, scale, 0.0);
    GlyphAtlas atlas;
    for (const GlyphRasterCell& cell : raster.cells) {
        // Dropping a cell leaves its pixels in the image, so the x of the other cells stays right.
        if (is_scalar_value(cell.code)) {
            atlas.glyphs.push_back({cell.advance, cell.x, cell.width, char32_t{cell.code}});
        }
    }
    atlas.coverage = std::move(raster.coverage);
    atlas.scale = scale;
    atlas.width = raster.width;
    atlas.height = raster.height;
    atlas.line_height = raster.line_height;
    atlas.ascent = raster.ascent;
    return atlas;
}

namespace {

// The atlas cells of the text's characters, in order; a character without
// one is left out.
void find_cells(std::string_view text, const GlyphAtlas& atlas,
                std::vector<const GlyphCell*>& found) {
    found.clear();
    for (size_t pos = 0; pos < text.size();) {
        // A byte that starts no character has no cell, like any other
        // character outside the atlas.
        const auto decoded = lib_base::unicode::decode_utf8(text, pos);
        pos += decoded ? decoded->length : 1;
        if (!decoded) {
            continue;
        }
        // The first match wins. The stored pointers lead into atlas.glyphs, so they hold only
        // while the atlas lives and its list is unchanged.
        for (const GlyphCell& cell : atlas.glyphs) {
            if (cell.character == decoded->code_point) {
                found.push_back(&cell);
                break;
            }
        }
    }
}

void push_vertex(LabelQuads& quads, double x, double y, double u, double v,
                 const float (&rgba)[4]) {
    // One vertex is eight floats, 32 bytes: position, texture position, then colour. Whatever
    // reads the buffer depends on this order.
    for (double value : {x, y, u, v}) {
        push_f32(quads.bytes, static_cast<float>(value));
    }
    for (float channel : rgba) {
        push_f32(quads.bytes, channel);
    }
}

}  // namespace

double label_extent(std::string_view text, const GlyphAtlas& atlas) {
    std::vector<const GlyphCell*> found;
    find_cells(text, atlas, found);
    if (found.empty()) {
        return 0.0;
    }
    // The pen moves by the advances; the last quad reaches its cell's width.
    double extent = found.back()->width / atlas.scale;
    // The last character is left out, as its width is already counted. Two characters of advance
    // 7.2 and cell width 13 at scale 1.5 give 13 / 1.5 + 7.2 = 15.87.
    for (size_t i = 0; i + 1 < found.size(); ++i) {
        extent += found[i]->advance;
    }
    return extent;
}

LabelBox label_box(const CanvasLabel& label, const GlyphAtlas& atlas) {
    const double along = label_extent(label.text, atlas);
    const double across = atlas.height / atlas.scale;
    if (label.vertical) {
        // A vertical label starts at its bottom left corner and grows upwards: at (10, 100), 30
        // long and 12 across, its box is (10, 70) to (22, 100).
        return {label.x, label.y - along, label.x + across, label.y};
    }
    return {label.x, label.y, label.x + along, label.y + across};
}

LabelQuads layout_label_quads(const std::vector<CanvasLabel>& labels, std::array<uint8_t, 4> colour,
                              const GlyphAtlas& atlas) {
    LabelQuads quads;
    const float rgba[4] = {colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f,
                           colour[3] / 255.0f};
    const double scale = atlas.scale;
    const double across = atlas.height / scale;
    std::vector<const GlyphCell*> found;
    for (const CanvasLabel& label : labels) {
        find_cells(label.text, atlas, found);
        // The pen runs rightwards along a horizontal label and upwards along
        // a vertical one.
        double pen = label.vertical ? label.y : label.x;
        for (const GlyphCell* cell : found) {
            // Texture positions are fractions of the atlas width: a cell at 13, 13 wide, in an
            // atlas of 130 spans 0.1 to 0.2.
            const double u0 = static_cast<double>(cell->x) / atlas.width;
            const double u1 = static_cast<double>(cell->x + cell->width) / atlas.width;
            const double length = cell->width / scale;
            if (label.vertical) {
                // Turned a quarter counter-clockwise: the glyph's left edge
                // lies at the bottom, its top edge on the left.
                const double x0 = snap(label.x, scale);
                const double x1 = x0 + across;
                const double bottom = snap(pen, scale);
                const double top = bottom - length;
                push_vertex(quads, x0, bottom, u0, 0.0, rgba);
                push_vertex(quads, x0, top, u1, 0.0, rgba);
                push_vertex(quads, x1, top, u1, 1.0, rgba);
                push_vertex(quads, x0, bottom, u0, 0.0, rgba);
                push_vertex(quads, x1, top, u1, 1.0, rgba);
                push_vertex(quads, x1, bottom, u0, 1.0, rgba);
                pen -= cell->advance;
            } else {
                // Only the quad is snapped, not the pen, so rounding errors do not add up along
                // the text. Its length is a whole number of physical pixels, which puts one texel
                // on each pixel.
                const double x0 = snap(pen, scale);
                const double y0 = snap(label.y, scale);
                const double x1 = x0 + length;
                const double y1 = y0 + across;
                push_vertex(quads, x0, y0, u0, 0.0, rgba);
                push_vertex(quads, x1, y0, u1, 0.0, rgba);
                push_vertex(quads, x1, y1, u1, 1.0, rgba);
                push_vertex(quads, x0, y0, u0, 0.0, rgba);
                push_vertex(quads, x1, y1, u1, 1.0, rgba);
                push_vertex(quads, x0, y1, u0, 1.0, rgba);
                pen += cell->advance;
            }
            // Two triangles without shared vertices: six vertices, 192 bytes a character.
            quads.count += 6;
        }
    }
    return quads;
}

}  // namespace lib_qt
