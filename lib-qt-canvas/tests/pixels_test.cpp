// Runs under Xvfb (CTest label gui): frames drawn by OpenGL through Mesa's
// software renderer, read back and checked at chosen pixels.

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "canvas_test_support.hpp"

namespace lib_qt_canvas::pixels_test {
namespace {

using testing::frame_of;
using testing::Pixel;
using testing::pixel_at;
using testing::push_rect;
using testing::rgba;

constexpr ClearColor kClear{0.0, 0.0, 0.0, 1.0};
// What kClear reads back as. The two must change together, since the tests use this pixel to mean
// "nothing was drawn here".
constexpr Pixel kClearPixel{0, 0, 0, 255};
constexpr uint32_t kRed = rgba(255, 0, 0);
constexpr Pixel kRedPixel{255, 0, 0, 255};

// One renderer for the whole suite, as the window keeps one: frames follow
// each other on it, and an OpenGL context with its pipelines costs seconds
// under the sanitizers.
class CanvasPixels : public ::testing::Test {
  protected:
    // GoogleTest calls this once before the first test of the suite. The suite owns the raw
    // pointer until TearDownTestSuite deletes it, so state set on the renderer carries over from
    // one test to the next.
    static void SetUpTestSuite() {
        canvas = new testing::Canvas("", CanvasBackend::OpenGl, QSurface::OpenGLSurface);
    }
    static void TearDownTestSuite() {
        delete canvas;
        canvas = nullptr;
    }
    // A fatal failure here makes GoogleTest skip the test body, so the bodies may use the renderer
    // without checking it.
    void SetUp() override { ASSERT_NE(canvas->renderer, nullptr); }
    void TearDown() override {
        // The glyph bind group lives on the shared pipelines. Left set, it would reach the next
        // test, and the check that glyphs need an atlas holds only when none is set.
        pipelines().set_glyph_bind_group(nullptr);
        // No GPU use of the test was rejected.
        for (const auto& record : canvas->sink->records())
            EXPECT_NE(record.level, lib_base::log::Level::Error) << record.message;
    }
    CanvasPipelines& pipelines() { return canvas->renderer->pipelines; }
    // The count is in the unit being drawn: one per line piece, but one per vertex for fills and
    // images.
    std::shared_ptr<const CanvasBuffer> upload(const std::vector<uint8_t>& bytes, uint64_t count) {
        return canvas->upload(bytes, count);
    }
    ReadbackImage render(const CanvasFrame& frame, const ClearColor& clear) {
        return canvas->render(frame, clear);
    }

    static testing::Canvas* canvas;

    // Each tuple is two world end points and a width in screen pixels. A negative width marks the
    // piece, which then shows only when the frame asks for marked pieces.
    std::shared_ptr<const CanvasBuffer> pieces(
        std::initializer_list<std::tuple<float, float, float, float, float>> list,
        uint32_t color = kRed) {
        std::vector<uint8_t> bytes;
        for (const auto& [ax, ay, bx, by, width] : list)
            push_line_piece(bytes, {ax, ay}, {bx, by}, color, width);
        return upload(bytes, list.size());
    }
};

testing::Canvas* CanvasPixels::canvas = nullptr;

TEST_F(CanvasPixels, AnEmptyFrameIsTheClearColour) {
    auto frame = frame_of(40, 30);
    // Each channel is scaled by 255: 0.2 gives 51, 0.4 gives 102 and 0.6 gives 153. The tolerance
    // of 1 allows for rounding.
    const auto image = render(frame, {0.2, 0.4, 0.6, 1.0});
    testing::save_png(image, "empty.png");
    ASSERT_EQ(image.width, 40u);
    ASSERT_EQ(image.height, 30u);
    // The two opposite corners and the middle, so a clear that covered only part of the target
    // would fail.
    for (const auto& [x, y] : {std::pair{0, 0}, {39, 29}, {20, 15}})
        EXPECT_PRED3(testing::near, pixel_at(image, x, y), (Pixel{51, 102, 153, 255}), 1)
            << x << "," << y;
}

TEST_F(CanvasPixels, LinePiecesAreWidthPixelsWideWhateverTheZoom) {
    auto frame = frame_of(100, 60);
    // World (10, 10) is screen (10, 50).
    frame.layers.push_back(LinesLayer{pieces({{10, 10, 50, 10, 3},
                                              {70, 30, 70, 30, 6},      // span 0: a square
                                              {30, 20, 60, 20, 0}})});  // width 0: nothing
    const auto image = render(frame, kClear);
    testing::save_png(image, "lines.png");
    // Width 3 about screen y = 50 spans 48.5 to 51.5. The centre of pixel row 50 lies inside,
    // those of rows 45 and 55 well outside.
    EXPECT_EQ(pixel_at(image, 30, 50), kRedPixel) << pixel_at(image, 30, 50);
    EXPECT_EQ(pixel_at(image, 30, 55), kClearPixel);
    EXPECT_EQ(pixel_at(image, 30, 45), kClearPixel);
    // Square caps reach half a width beyond each end.
    EXPECT_EQ(pixel_at(image, 9, 50), kRedPixel);
    // With caps the piece runs from x = 8.5 to 51.5, so pixels 9 and 50 (centres 9.5 and 50.5) are
    // covered and pixel 53 is not.
    EXPECT_EQ(pixel_at(image, 50, 50), kRedPixel);
    EXPECT_EQ(pixel_at(image, 53, 50), kClearPixel);
    // The span-0 piece: a 6 x 6 square centred on screen (70, 30).
    EXPECT_EQ(pixel_at(image, 70, 30), kRedPixel);
    // The square spans x 67 to 73 and y 27 to 33. Pixels 67 and 72 test its two sides from within,
    // 75 and 35 from beyond.
    EXPECT_EQ(pixel_at(image, 67, 27), kRedPixel);
    EXPECT_EQ(pixel_at(image, 72, 32), kRedPixel);
    EXPECT_EQ(pixel_at(image, 75, 30), kClearPixel);
    EXPECT_EQ(pixel_at(image, 70, 35), kClearPixel);
    // Width 0.
    EXPECT_EQ(pixel_at(image, 45, 40), kClearPixel);
}

TEST_F(CanvasPixels, MarkedPiecesShowOnRequestAndFlipMirrorsLinesNotTheOverlay) {
    auto frame = frame_of(100, 60);
    frame.layers.push_back(LinesLayer{pieces({{10, 10, 30, 10, -3}})});
    // The overlay is given in screen pixels with y downwards, unlike the layers: this blue square
    // is found at (85, 10), with no flip of y.
    push_rect(frame.overlay, 80, 5, 90, 15, 0, 0, 1);
    const auto hidden = render(frame, kClear);
    EXPECT_EQ(pixel_at(hidden, 20, 50), kClearPixel);
    frame.show_marked = true;
    const auto shown = render(frame, kClear);
    testing::save_png(shown, "marked.png");
    EXPECT_EQ(pixel_at(shown, 20, 50), kRedPixel);

    // Mirrored about screen x = 50: the piece lands at 70..90, the overlay
    // stays where it was.
    frame.flip_x = true;
    // The flip negates world x before the pan is added, so x = 10 lands at 100 - 10 = 90 and x =
    // 30 at 70. Without this pan the piece would fall left of the frame.
    frame.pan_x = 100;
    const auto flipped = render(frame, kClear);
    testing::save_png(flipped, "flipped.png");
    EXPECT_EQ(pixel_at(flipped, 80, 50), kRedPixel);
    EXPECT_EQ(pixel_at(flipped, 20, 50), kClearPixel);
    EXPECT_EQ(pixel_at(flipped, 85, 10), (Pixel{0, 0, 255, 255}));
}

// Outlines in world millimetres, fanned from their first vertex: the
// stencil's even-odd count does the rest.
struct Outline {
    std::vector<std::pair<double, double>> points;
};

// An outline of n points gives n - 2 triangles, so a square adds 6 vertices. For a concave or
// self-crossing outline the triangles overlap or reach outside it, and only the parity of the
// overlaps tells inside from outside.
void push_fan(std::vector<uint8_t>& bytes, const Outline& outline, uint32_t color) {
    const auto& p = outline.points;
    // Written as i + 1 < size because size() - 1 would wrap round on an empty outline. Fewer than
    // three points add nothing.
    for (size_t i = 1; i + 1 < p.size(); ++i) {
        push_fill_vertex(bytes, p[0].first, p[0].second, color);
        push_fill_vertex(bytes, p[i].first, p[i].second, color);
        push_fill_vertex(bytes, p[i + 1].first, p[i + 1].second, color);
    }
}

// Two triangles over a whole box. They carry the colour to every pixel the outlines could reach,
// and the stencil decides which of those pixels keep it.
void push_cover(std::vector<uint8_t>& bytes, double x0, double y0, double x1, double y1,
                uint32_t color) {
    for (const auto& [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}})
        push_fill_vertex(bytes, x, y, color);
}

// The corners go round in order and the first is not repeated, since the fan closes the outline by
// itself.
Outline square(double x0, double y0, double x1, double y1) {
    return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
}

// A fill vertex takes 12 bytes: two floats and a packed colour. As bytes are only appended, the
// result is also the index of the next vertex to be pushed.
uint32_t vertex_count(const std::vector<uint8_t>& bytes) {
    return static_cast<uint32_t>(bytes.size() / 12);
}

// Appends an area of the outlines with its cover quad to the batch's bytes.
void add_area(FillBatch& batch, std::vector<uint8_t>& bytes, const std::string& key,
              const std::vector<Outline>& outlines, uint32_t color) {
    // Ranges are half open and count vertices from the start of the batch's bytes, not of the
    // area. For a ring of two squares pushed first, the stencil range is 0 to 12 and the cover 12
    // to 18; the next area starts at 18. The stencil's end is filled in once its fans are pushed.
    FillArea area{key, {vertex_count(bytes), 0}, {}};
    // The box starts inside out, so the first point replaces all four bounds. This needs at least
    // one point, with coordinates inside plus or minus 1e9.
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const auto& outline : outlines) {
        push_fan(bytes, outline, color);
        for (const auto& [x, y] : outline.points) {
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    }
    area.stencil.end = vertex_count(bytes);
    area.cover.first = vertex_count(bytes);
    // The cover has to follow the loop, because the box is complete only after every outline has
    // been seen. It must also directly follow the fans, as its range starts where theirs ends.
    push_cover(bytes, x0, y0, x1, y1, color);
    area.cover.end = vertex_count(bytes);
    batch.areas.push_back(area);
}

TEST_F(CanvasPixels, AreasFillByTheEvenOddRuleAndLeaveTheStencilClear) {
    auto frame = frame_of(100, 60);
    FillBatch batch;
    std::vector<uint8_t> bytes;
    // A square with a square hole; then two overlapping squares in turn.
    add_area(batch, bytes, "ring", {square(5, 5, 45, 45), square(15, 15, 35, 35)}, kRed);
    // These two share the box from (65, 20) to (75, 30). Parity left in the stencil by the first
    // would turn the second's count there from odd to even, and the overlap would stay green
    // instead of turning blue.
    add_area(batch, bytes, "first", {square(55, 10, 75, 30)}, rgba(0, 255, 0));
    add_area(batch, bytes, "second", {square(65, 20, 85, 40)}, rgba(0, 0, 255));
    add_area(batch, bytes, "skipped", {square(88, 45, 98, 55)}, kRed);
    // Uploaded once, after the last area, because the ranges of all the areas index this one
    // buffer. It also has to come before the batch is moved into its const shared pointer.
    batch.buffer = *upload(bytes, vertex_count(bytes));
    frame.layers.push_back(
        FillsLayer{std::make_shared<const FillBatch>(std::move(batch)), {"skipped"}});
    const auto image = render(frame, kClear);
    testing::save_png(image, "fills.png");
    // World (x, y) is screen (x, 60 - y).
    EXPECT_EQ(pixel_at(image, 10, 30), kRedPixel);
    // World (25, 30) lies in both squares of the ring, so it is counted twice, which is even, and
    // stays unfilled.
    EXPECT_EQ(pixel_at(image, 25, 30), kClearPixel) << "the hole";
    EXPECT_EQ(pixel_at(image, 2, 30), kClearPixel);
    EXPECT_EQ(pixel_at(image, 58, 45), (Pixel{0, 255, 0, 255}));
    // World (70, 25), inside both the green and the blue square.
    EXPECT_EQ(pixel_at(image, 70, 35), (Pixel{0, 0, 255, 255})) << "the overlap is the later area";
    EXPECT_EQ(pixel_at(image, 80, 25), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(pixel_at(image, 93, 10), kClearPixel) << "a skipped area";

    // A fill batch without a buffer draws nothing and leaves later layers be.
    auto empty = frame_of(100, 60);
    // A default-made batch has no buffer and no areas. The line layer behind it shows that drawing
    // goes on past it.
    empty.layers.push_back(FillsLayer{std::make_shared<const FillBatch>(), {}});
    empty.layers.push_back(LinesLayer{pieces({{10, 10, 50, 10, 3}})});
    const auto after = render(empty, kClear);
    EXPECT_EQ(pixel_at(after, 30, 50), kRedPixel);
}

TEST_F(CanvasPixels, ASelfCrossingOutlineMatchesQPaintersOddEvenFill) {
    constexpr int kSize = 120;
    auto frame = frame_of(kSize, kSize);
    // A five-pointed star drawn in one stroke, and a loop crossing it.
    Outline star;
    for (int i = 0; i < 5; ++i) {
        // Each step turns 144 degrees, so the stroke joins every second corner and crosses itself.
        // The first corner is at the top, (60, 110), and the radius of 50 keeps the star inside
        // the 120-pixel frame.
        const double angle = std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
        star.points.push_back({60 + 50 * std::cos(angle), 60 + 50 * std::sin(angle)});
    }
    // Two diagonals that meet at (60, 60), joined by the upright sides at x = 10 and x = 110.
    const Outline crossing{{{10, 20}, {110, 100}, {110, 20}, {10, 100}}};
    FillBatch batch;
    std::vector<uint8_t> bytes;
    // Both outlines go into one area so that their counts add up: a point inside the loop and
    // inside one arm of the star is counted twice and stays clear.
    add_area(batch, bytes, "star", {star, crossing}, kRed);
    // An earlier frame with another view and another area: on OpenGL the
    // fill pipelines once kept that frame's view.
    {
        auto earlier = frame_of(kSize, kSize);
        earlier.pan_x = 30;
        FillBatch ring;
        std::vector<uint8_t> ring_bytes;
        add_area(ring, ring_bytes, "ring", {square(5, 5, 45, 45), square(15, 15, 35, 35)}, kRed);
        ring.buffer = *upload(ring_bytes, vertex_count(ring_bytes));
        earlier.layers.push_back(
            FillsLayer{std::make_shared<const FillBatch>(std::move(ring)), {}});
        // The image is dropped on purpose. The call matters only for the state it may leave on the
        // shared renderer before the frame under test.
        render(earlier, kClear);
    }
    batch.buffer = *upload(bytes, vertex_count(bytes));
    frame.layers.push_back(FillsLayer{std::make_shared<const FillBatch>(std::move(batch)), {}});
    const auto image = render(frame, kClear);
    testing::save_png(image, "even-odd.png");

    QImage mask(kSize, kSize, QImage::Format_ARGB32);
    mask.fill(Qt::black);
    {
        QPainter painter(&mask);
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        for (const Outline* outline : std::initializer_list<const Outline*>{&star, &crossing}) {
            QPolygonF polygon;
            for (const auto& [x, y] : outline->points)
                polygon << QPointF(x, kSize - y);
            path.addPolygon(polygon);
            path.closeSubpath();
        }
        painter.fillPath(path, Qt::red);
    }
    // Red fill has a red channel of 255 and the black background 0, so any threshold between them
    // separates the two.
    const auto inside = [&](int x, int y) { return qRed(mask.pixel(x, y)) > 127; };
    int compared = 0;
    int equal = 0;
    // The margin of 2 keeps the neighbourhood reads inside the mask: the loop runs from 2 to 117,
    // so reads run from 0 to 119.
    for (int y = 2; y < kSize - 2; ++y)
        for (int x = 2; x < kSize - 2; ++x) {
            // Away from edges: the mask agrees over the 5 x 5 neighbourhood.
            bool uniform = true;
            // Pixels near an edge are left out because two rasterisers may round an edge
            // differently. The uniform conditions stop both loops at the first mismatch.
            for (int dy = -2; dy <= 2 && uniform; ++dy)
                for (int dx = -2; dx <= 2 && uniform; ++dx)
                    uniform = inside(x + dx, y + dy) == inside(x, y);
            if (!uniform)
                continue;
            ++compared;
            const auto expected = inside(x, y) ? kRedPixel : kClearPixel;
            if (pixel_at(image, x, y) == expected)
                ++equal;
        }
    // Guards against a test that passes by comparing nearly nothing: more than 7200 of the 116 x
    // 116 = 13456 candidates must lie away from edges.
    EXPECT_GT(compared, kSize * kSize / 2);
    // One in a hundred may differ; with 10000 compared, 9900 must match.
    EXPECT_GE(equal, compared * 99 / 100) << equal << " of " << compared;
}

// Six corners of x, y, u, v, which is 16 bytes each and 96 in all. World y points up while texture
// rows run down, so v is 0 at y1 and the first row of the image comes out on top.
std::vector<uint8_t> image_quad(float x0, float y0, float x1, float y1) {
    std::vector<uint8_t> bytes;
    const float corners[6][4] = {{x0, y0, 0, 1}, {x1, y0, 1, 1}, {x1, y1, 1, 0},
                                 {x0, y0, 0, 1}, {x1, y1, 1, 0}, {x0, y1, 0, 0}};
    for (const auto& corner : corners) {
        const auto* raw = reinterpret_cast<const uint8_t*>(corner);
        // The loop variable is a reference to an array, so sizeof gives all 16 bytes of the four
        // floats and not the size of a pointer.
        bytes.insert(bytes.end(), raw, raw + sizeof(corner));
    }
    return bytes;
}

TEST_F(CanvasPixels, OpacityHidesImagesOnly) {
    std::vector<uint8_t> texels;
    // All four texels are the same green, so the colour read back does not depend on how the
    // texture is sampled.
    for (int i = 0; i < 4; ++i)
        texels.insert(texels.end(), {0, 255, 0, 255});
    auto group = create_canvas_bind_group(pipelines(), TexelFormat::Rgba8, 2, 2, texels);
    ASSERT_NE(group, nullptr);
    auto images = std::make_shared<std::vector<ImageDraw>>();
    images->push_back({group, *upload(image_quad(10, 10, 40, 40), 6)});
    auto frame = frame_of(100, 60);
    frame.layers.push_back(ImagesLayer{images});
    frame.layers.push_back(LinesLayer{pieces({{50, 30, 90, 30, 4}})});
    const auto opaque = render(frame, kClear);
    testing::save_png(opaque, "image.png");
    EXPECT_EQ(pixel_at(opaque, 25, 35), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(pixel_at(opaque, 70, 30), kRedPixel);
    // Only the opacity changes between the two frames. The image vanishes and the line keeps its
    // full red, so opacity must not be applied to the frame as a whole.
    frame.opacity = 0;
    const auto hidden = render(frame, kClear);
    EXPECT_EQ(pixel_at(hidden, 25, 35), kClearPixel);
    EXPECT_EQ(pixel_at(hidden, 70, 30), kRedPixel);
}

// A glyph vertex is 32 bytes: x, y, u, v and then four colour floats. Positions are screen pixels
// with y downwards, so v grows with y here, the other way round from image_quad.
void push_glyph_quad(std::vector<uint8_t>& bytes, float x0, float y0, float x1, float y1,
                     std::array<float, 4> colour) {
    const float corners[6][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1},
                                 {x0, y0, 0, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
    for (const auto& corner : corners) {
        const auto* raw = reinterpret_cast<const uint8_t*>(corner);
        bytes.insert(bytes.end(), raw, raw + sizeof(corner));
        const auto* rgba_bytes = reinterpret_cast<const uint8_t*>(colour.data());
        bytes.insert(bytes.end(), rgba_bytes, rgba_bytes + sizeof(colour));
    }
}

TEST_F(CanvasPixels, GlyphAlphaIsColourAlphaTimesCoverage) {
    auto frame = frame_of(100, 60);
    // Coverage 255 at half alpha, and coverage 102 (0.4) at full alpha.
    push_glyph_quad(frame.glyph_vertices, 10, 10, 30, 30, {1, 1, 1, 0.5f});
    // Counts vertices, not glyphs: one quad is 6. It still fits the quad pushed later, after the
    // vertices are cleared.
    frame.glyph_count = 6;
    const auto without_atlas = render(frame, kClear);
    EXPECT_EQ(pixel_at(without_atlas, 20, 20), kClearPixel) << "no atlas, no glyphs";

    const std::vector<uint8_t> full(4, 255);
    pipelines().set_glyph_bind_group(
        create_canvas_bind_group(pipelines(), TexelFormat::R8, 2, 2, full));
    const auto half = render(frame, kClear);
    // White at alpha 0.5 with full coverage over black gives 127.5, which may round either way,
    // hence the tolerance.
    EXPECT_PRED3(testing::near, pixel_at(half, 20, 20), (Pixel{128, 128, 128, 255}), 1);

    const std::vector<uint8_t> partial(4, 102);
    pipelines().set_glyph_bind_group(
        create_canvas_bind_group(pipelines(), TexelFormat::R8, 2, 2, partial));
    // Without this the half-alpha quad would stay at the front, and with a count of 6 it would be
    // drawn instead of the new one.
    frame.glyph_vertices.clear();
    push_glyph_quad(frame.glyph_vertices, 10, 10, 30, 30, {1, 1, 1, 1});
    const auto covered = render(frame, kClear);
    testing::save_png(covered, "glyphs.png");
    // Alpha 1 times coverage 102 / 255 = 0.4 gives 0.4 x 255 = 102 on black.
    EXPECT_PRED3(testing::near, pixel_at(covered, 20, 20), (Pixel{102, 102, 102, 255}), 1);
    EXPECT_EQ(pixel_at(covered, 50, 50), kClearPixel);
}

TEST_F(CanvasPixels, ReadbackRowsAreTightTopFirst) {
    // An overlay over the top half only.
    auto wide = frame_of(65, 8);
    // The yellow covers rows 0 to 3 and leaves 4 to 7 clear, so an image read back bottom row
    // first would fail.
    push_rect(wide.overlay, 0, 0, 65, 4, 1, 1, 0);
    const auto image = render(wide, kClear);
    testing::save_png(image, "wide.png");
    ASSERT_EQ(image.width, 65u);
    // A row is 65 x 4 = 260 bytes. The odd width makes padding at the row ends show up, as a
    // larger total or as shifted pixels.
    ASSERT_EQ(image.pixels.size(), 260u * 8);
    EXPECT_EQ(pixel_at(image, 0, 0), (Pixel{255, 255, 0, 255}));
    EXPECT_EQ(pixel_at(image, 64, 3), (Pixel{255, 255, 0, 255}));
    EXPECT_EQ(pixel_at(image, 0, 4), kClearPixel);
    EXPECT_EQ(pixel_at(image, 64, 7), kClearPixel);

    // The smallest frame: a single pixel must come back as exactly 4 bytes.
    const auto one = render(frame_of(1, 1), {1.0, 0.0, 1.0, 1.0});
    ASSERT_EQ(one.pixels, (std::vector<uint8_t>{255, 0, 255, 255}));
}

TEST_F(CanvasPixels, EachFrameDrawsWithItsOwnView) {
    // Every layer kind, drawn twice with the world moved 30 px to the right
    // in between: nothing may keep the earlier frame's view.
    FillBatch batch;
    std::vector<uint8_t> bytes;
    add_area(batch, bytes, "ring", {square(5, 5, 45, 45), square(15, 15, 35, 35)}, kRed);
    batch.buffer = *upload(bytes, vertex_count(bytes));
    // The buffers and the frame's layers are made once and used for every pass. Only pan_x
    // changes, so a pixel out of place points to the view and not to the uploaded data.
    const auto fills = std::make_shared<const FillBatch>(std::move(batch));
    std::vector<uint8_t> texels;
    for (int i = 0; i < 4; ++i)
        texels.insert(texels.end(), {0, 255, 0, 255});
    auto images = std::make_shared<std::vector<ImageDraw>>();
    images->push_back({create_canvas_bind_group(pipelines(), TexelFormat::Rgba8, 2, 2, texels),
                       *upload(image_quad(50, 40, 60, 50), 6)});
    auto frame = frame_of(120, 60);
    frame.layers.push_back(FillsLayer{fills, {}});
    frame.layers.push_back(ImagesLayer{images});
    frame.layers.push_back(LinesLayer{pieces({{50, 5, 60, 5, 4}})});
    // The last pass goes back to pan 0, so a view kept from the pan of 30 is caught as well as one
    // kept from 0.
    for (int x : {0, 30, 0}) {
        frame.pan_x = x;
        const auto image = render(frame, kClear);
        testing::save_png(image, "pan-" + std::to_string(x) + ".png");
        // The ring's left band spans world x 5 to 15 and its hole 15 to 35, so x + 10 is on the
        // band and x + 25 in the hole at either pan.
        EXPECT_EQ(pixel_at(image, x + 10, 30), kRedPixel) << x;
        EXPECT_EQ(pixel_at(image, x + 25, 30), kClearPixel) << "the hole, at pan " << x;
        // The image spans world y 40 to 50, which is screen y 10 to 20; the line at world y 5 is
        // at screen y 55.
        EXPECT_EQ(pixel_at(image, x + 55, 15), (Pixel{0, 255, 0, 255})) << x;
        EXPECT_EQ(pixel_at(image, x + 55, 55), kRedPixel) << x;
        // Where the ring's other band stood in the other view.
        EXPECT_EQ(pixel_at(image, x == 0 ? 70 : 10, 30), kClearPixel) << x;
    }
}

}  // namespace
}  // namespace lib_qt_canvas::pixels_test
