// QRhi's Null back end on Qt's offscreen platform: creation, pipelines,
// encoding and presentation run without drawing a pixel.

#include <QLoggingCategory>
#include <QTest>
#include <limits>

#include <gtest/gtest.h>

#include "canvas_test_support.hpp"
#include "gpu.hpp"

namespace lib_qt_canvas::null_backend_test {
namespace {

// The window is a raster one, which create_canvas allows for the Null back end, so these tests
// need no OpenGL.
class CanvasNull : public testing::CanvasFixture {
  protected:
    void SetUp() override { start("offscreen", CanvasBackend::Null, QSurface::RasterSurface); }
};

// Checks what create_canvas leaves behind: pipelines ready, but nothing that depends on a frame or
// its size.
TEST_F(CanvasNull, CreationBuildsEveryPipelineAndLogsTheDevice) {
    auto& state = pipelines().state();
    for (const auto* pipeline : {state.overlay_pipeline.get(), state.lines_pipeline.get(),
                                 state.fill_stencil_pipeline.get(), state.fill_cover_pipeline.get(),
                                 state.image_pipeline.get(), state.glyphs_pipeline.get()})
        ASSERT_NE(pipeline, nullptr);
    // Fills take two passes. The first inverts the stencil under each triangle, so a pixel covered
    // twice is back at zero and one covered once or three times is not. The second paints where
    // the stencil is not zero, and clears it for the next fill.
    EXPECT_EQ(state.fill_stencil_pipeline->stencilFront().passOp, QRhiGraphicsPipeline::Invert);
    EXPECT_EQ(state.fill_cover_pipeline->stencilFront().compareOp, QRhiGraphicsPipeline::NotEqual);
    EXPECT_EQ(state.fill_cover_pipeline->stencilBack().passOp, QRhiGraphicsPipeline::StencilZero);
    // An empty mask: the stencil pass must leave the colours alone.
    EXPECT_EQ(state.fill_stencil_pipeline->cbeginTargetBlends()->colorWrite,
              QRhiGraphicsPipeline::ColorMask());
    EXPECT_EQ(state.lines_pipeline->sampleCount(), 4);
    EXPECT_EQ(state.view_buffer->size(), 48);
    // Glyph textures are set from outside and the targets are made by the first encoded frame, so
    // both are still absent.
    EXPECT_FALSE(state.glyph_bind_group);
    EXPECT_FALSE(state.targets.has_value());
    EXPECT_EQ(sink->count_starting("the canvas draws with "), 1u);
    for (const auto& record : sink->records())
        EXPECT_NE(record.level, lib_base::log::Level::Error) << record.message;
    // The first presented frame configures the surface; until then the size reads 1 by 1.
    EXPECT_FALSE(renderer->surface.configured());
    EXPECT_EQ(renderer->surface.width(), 1u);
    EXPECT_EQ(renderer->surface.height(), 1u);
}

// The element count must be at least 1 and fit in 32 bits.
TEST_F(CanvasNull, UploadsYieldNothingForEmptyAndOverlongLists) {
    const std::vector<uint8_t> bytes(36, 1);
    const auto& device = pipelines().device();
    EXPECT_FALSE(upload_canvas_buffer(device, bytes, 0).has_value());
    // One past the largest 32-bit count; cut to 32 bits it would read as 0.
    EXPECT_FALSE(upload_canvas_buffer(device, bytes, uint64_t{1} << 32).has_value());
    const auto three = upload_canvas_buffer(device, bytes, 3);
    ASSERT_TRUE(three.has_value());
    EXPECT_EQ(three->count, 3u);
    EXPECT_EQ(canvas_buffer_size(*three), 36u);
    // The largest count is accepted with only 36 bytes behind it: the count is not checked against
    // the data, so callers must pass a true one.
    const auto most = upload_canvas_buffer(device, bytes, std::numeric_limits<uint32_t>::max());
    ASSERT_TRUE(most.has_value());
    EXPECT_EQ(most->count, std::numeric_limits<uint32_t>::max());
}

// Sends one frame with lines, fills, images, glyphs, underlay and overlay through the encoder,
// then checks when the shared targets are made again.
TEST_F(CanvasNull, EveryLayerKindEncodesAndTheTargetsFollowTheSize) {
    std::vector<uint8_t> lines;
    push_line_piece(lines, {0, 0}, {10, 10}, testing::rgba(255, 0, 0), 2);
    std::vector<uint8_t> fills;
    for (int i = 0; i < 6; ++i)
        push_fill_vertex(fills, i, i, testing::rgba(0, 255, 0));
    auto batch = std::make_shared<FillBatch>();
    batch->areas = {{"a", {0, 3}, {0, 6}}, {"b", {0, 3}, {3, 6}}};
    batch->buffer = *upload(fills, 6);
    // Four bytes serve both textures below: one Rgba8 texel, or 2 by 2 texels of R8.
    const std::vector<uint8_t> texels(4, 200);
    auto images = std::make_shared<std::vector<ImageDraw>>();
    images->push_back({create_canvas_bind_group(pipelines(), TexelFormat::Rgba8, 1, 1, texels),
                       *upload(std::vector<uint8_t>(96, 0), 6)});
    // Unset after creation, so it is supplied before a frame that carries glyphs.
    pipelines().set_glyph_bind_group(
        create_canvas_bind_group(pipelines(), TexelFormat::R8, 2, 2, texels));

    auto frame = testing::frame_of(64, 48);
    testing::push_rect(frame.underlay, 0, 0, 10, 10, 1, 1, 1);
    frame.layers.push_back(LinesLayer{upload(lines, 1)});
    frame.layers.push_back(FillsLayer{batch, {"b"}});
    frame.layers.push_back(ImagesLayer{images});
    testing::push_rect(frame.overlay, 0, 0, 10, 10, 1, 1, 1);
    frame.glyph_vertices.assign(32 * 6, 0);
    frame.glyph_count = 6;

    auto& state = pipelines().state();
    // Kept in a variable because it is read back at the end; the later targets are temporaries.
    const auto first = create_canvas_target(pipelines(), 64, 48);
    encode_canvas_frame(pipelines(), frame, {}, first);
    ASSERT_TRUE(state.targets.has_value());
    // Remembered to show that the second frame reuses the very same texture and not merely one of
    // equal size.
    const auto* colour = state.targets->colour.get();
    encode_canvas_frame(pipelines(), frame, {}, create_canvas_target(pipelines(), 64, 48));
    EXPECT_EQ(state.targets_made, 1u) << "same size, same targets";
    EXPECT_EQ(state.targets->colour.get(), colour);
    // Only the width differs, which is enough to replace the targets.
    encode_canvas_frame(pipelines(), frame, {}, create_canvas_target(pipelines(), 32, 48));
    EXPECT_EQ(state.targets_made, 2u);
    EXPECT_EQ(state.targets->width, 32u);

    // The Null back end reads back a blank texture of the right size.
    const auto image = readback_frame(*pipelines().device(), first);
    ASSERT_TRUE(image.has_value());
    // 64 x 48 x 4 is 12288 bytes. The first target keeps its own size although the shared ones are
    // now 32 wide.
    EXPECT_EQ(image->pixels.size(), 64u * 48 * 4);
    for (const auto& record : sink->records())
        EXPECT_NE(record.level, lib_base::log::Level::Error) << record.message;
}

// The sizes go 800 by 600 twice, then 1 by 1, then 1 by 500, so the configuration count runs 1, 1,
// 2, 3.
TEST_F(CanvasNull, PresentationConfiguresOnSizeChangesOnly) {
    window->show();
    // present_frame refuses a window that is not exposed, so the test waits before the first
    // frame.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto& surface = renderer->surface;
    auto frame = testing::frame_of(800, 600);
    EXPECT_TRUE(present_frame(pipelines(), surface, frame, {}));
    EXPECT_EQ(surface.state().configurations, 1u);
    EXPECT_TRUE(present_frame(pipelines(), surface, frame, {}));
    EXPECT_EQ(surface.state().configurations, 1u) << "same size";
    // Only the pixel size is changed; the frame's width and height stay 800 by 600 and play no
    // part in configuring. Zero is raised to 1 each way.
    frame.pixel_width = 0;
    frame.pixel_height = 0;
    EXPECT_TRUE(present_frame(pipelines(), surface, frame, {}));
    EXPECT_EQ(surface.width(), 1u);
    EXPECT_EQ(surface.height(), 1u);
    // A change in one direction alone configures again.
    frame.pixel_height = 500;
    EXPECT_TRUE(present_frame(pipelines(), surface, frame, {}));
    EXPECT_EQ(surface.width(), 1u);
    EXPECT_EQ(surface.height(), 500u);
    EXPECT_EQ(surface.state().configurations, 3u);

    // A hidden window gives no frame.
    window->hide();
    // Hiding reaches the window through events, so the test waits until the exposure is really
    // gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isExposed(); }));
    EXPECT_FALSE(present_frame(pipelines(), surface, frame, {}));
    EXPECT_EQ(sink->count_starting("the canvas surface gave no frame: Occluded"), 1u);
    // The refusal comes before any configuring, so the count stays at 3.
    EXPECT_EQ(surface.state().configurations, 3u);
}

TEST_F(CanvasNull, ReadbackRowsDropPaddingAndComeOutRgba) {
    auto& rhi = pipelines().device()->rhi();
    // The expected bytes below rely on this: with Y up, the two rows would come out swapped.
    ASSERT_FALSE(rhi.isYUpInFramebuffer());
    QRhiReadbackResult result;
    // Two rows in 24 bytes give a stride of 12, and the last 4 bytes of each are dropped.
    result.pixelSize = QSize(2, 2);
    // Rows of 8 bytes padded to 12.
    const uint8_t bytes[] = {10, 20, 30, 255, 1, 2,  3,  4,  0, 0, 0, 0,
                             5,  6,  7,  8,   9, 10, 11, 12, 0, 0, 0, 0};
    result.data = QByteArray(reinterpret_cast<const char*>(bytes), sizeof(bytes));
    result.format = QRhiTexture::BGRA8;
    auto image = readback_rows(rhi, result);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(image->height, 2u);
    // The first and third byte of each texel trade places: 10, 20, 30, 255 becomes 30, 20, 10,
    // 255. The second row starts at byte 12, with 5, 6, 7, 8.
    EXPECT_EQ(image->pixels,
              (std::vector<uint8_t>{30, 20, 10, 255, 3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12}));
    // The same bytes under the other format keep their order; only the padding goes.
    result.format = QRhiTexture::RGBA8;
    image = readback_rows(rhi, result);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixels,
              (std::vector<uint8_t>{10, 20, 30, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // Fewer bytes than the rows need, or no size: nothing.
    result.data.truncate(15);
    // Two rows of 8 need 16 bytes, one more than is left.
    EXPECT_FALSE(readback_rows(rhi, result).has_value());
    // A default QSize is -1 by -1, which has to be caught before the sizes are cast to unsigned.
    result.pixelSize = QSize();
    EXPECT_FALSE(readback_rows(rhi, result).has_value());
}

TEST_F(CanvasNull, BindGroupsRefuseEmptyOrShortTextures) {
    // Sixteen bytes are just enough for 2 by 2 in Rgba8 or 4 by 4 in R8. A 3 by 2 Rgba8 texture
    // needs 24, and the R8 one 65536 wide needs 65536, so both are refused.
    const std::vector<uint8_t> texels(16, 9);
    EXPECT_EQ(create_canvas_bind_group(pipelines(), TexelFormat::Rgba8, 0, 1, texels), nullptr);
    EXPECT_EQ(create_canvas_bind_group(pipelines(), TexelFormat::Rgba8, 1, 0, texels), nullptr);
    EXPECT_EQ(create_canvas_bind_group(pipelines(), TexelFormat::Rgba8, 3, 2, texels), nullptr);
    EXPECT_EQ(create_canvas_bind_group(pipelines(), TexelFormat::R8, 1u << 16, 1, texels), nullptr);
    EXPECT_NE(create_canvas_bind_group(pipelines(), TexelFormat::Rgba8, 2, 2, texels), nullptr);
    EXPECT_NE(create_canvas_bind_group(pipelines(), TexelFormat::R8, 4, 4, texels), nullptr);
}

// A Qt warning counts as the GPU layer's by either sign: the first has the category but no QRhi in
// its text, the second has the text but the default category. The third has neither and must stay
// out.
TEST_F(CanvasNull, TheGpuLayersWarningsAreLoggedAsErrors) {
    const QLoggingCategory rhi_category("qt.rhi.general");
    qCWarning(rhi_category, "Failed to build graphics pipeline state");
    qWarning("QRhiGles2: Failed to compile vertex shader");
    qWarning("a warning of someone else");
    std::vector<std::string> errors;
    // Level and target together single out the forwarded warnings from everything else the sink
    // holds.
    for (const auto& record : sink->records())
        if (record.level == lib_base::log::Level::Error && record.target == "lib_qt_canvas::draw")
            errors.push_back(record.message);
    EXPECT_EQ(errors,
              (std::vector<std::string>{"QRhi: Failed to build graphics pipeline state",
                                        "QRhi: QRhiGles2: Failed to compile vertex shader"}));
}

// Not a fixture test, since no renderer may come of it; it starts and shuts down the application
// itself. The inner block destroys the windows before the shutdown.
TEST(CanvasCreation, RefusesWindowsItCannotDrawOn) {
    lib_qt::start_application("velloran-lib-qt-canvas-test", "", "", "offscreen");
    {
        lib_qt::CanvasWindow uncreated(lib_qt::CanvasCallbacks{}, QSurface::RasterSurface);
        // No create() call, so handle() is null, and that is checked before the surface type or
        // the back end.
        auto made = create_canvas(uncreated, CanvasBackend::Null);
        ASSERT_FALSE(made.has_value());
        EXPECT_EQ(made.error(), "the canvas window has no handles");

        lib_qt::CanvasWindow raster(lib_qt::CanvasCallbacks{}, QSurface::RasterSurface);
        raster.create();
        // The same kind of window that Null accepts is turned down for OpenGL before any device is
        // requested.
        made = create_canvas(raster, CanvasBackend::OpenGl);
        ASSERT_FALSE(made.has_value());
        EXPECT_TRUE(made.error().starts_with("no surface for the canvas: ")) << made.error();

        // The offscreen platform has no OpenGL at all.
        lib_qt::CanvasWindow gl(lib_qt::CanvasCallbacks{});
        gl.create();
        // This window passes both window checks, so the refusal comes from QRhi's probe.
        made = create_canvas(gl, CanvasBackend::OpenGl);
        ASSERT_FALSE(made.has_value());
        EXPECT_TRUE(made.error().starts_with("the GPU layer found no adapter for the canvas: "))
            << made.error();
    }
    lib_qt::shutdown_application();
}

}  // namespace
}  // namespace lib_qt_canvas::null_backend_test
