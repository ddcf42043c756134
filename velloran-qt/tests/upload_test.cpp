// Uploads of levels and images on QRhi's Null back end (Qt's offscreen
// platform): what each GPU slot receives, and that it receives it once.

#include <gtest/gtest.h>

#include <deque>

#include "canvas_test_support.hpp"
#include "velloran_qt/canvas/images.hpp"
#include "velloran_qt/canvas/level.hpp"
#include "velloran_qt/canvas/state.hpp"

namespace velloran_qt::upload_test {
namespace {

using namespace velloran_qt::canvas;
namespace lqc = lib_qt_canvas;

// Runs the uploads against a back end that draws nothing, so the tests can check buffers, counts
// and sizes but not pixels.
class CanvasUploads : public lqc::testing::CanvasFixture {
  protected:
    void SetUp() override { start("offscreen", lqc::CanvasBackend::Null, QSurface::RasterSurface); }
    // The window's renderer, owned by the fixture.
    CanvasUploadContext context() {
        // The aliasing constructor with an empty owner makes a pointer that refers to the
        // pipelines without owning them. Dropping a context therefore never deletes them, and no
        // context may be used after the fixture is gone.
        return {std::shared_ptr<lqc::CanvasPipelines>(std::shared_ptr<void>(), &pipelines())};
    }
};

// Outlines are flat x, y lists, followed by the bounds. "a" has four points, which fan into 2
// triangles or 6 vertices; "b" has two points and adds no triangle. With a quad of 6 vertices for
// each area, the total is 6 + 6 + 6 = 18.
std::vector<levels::AreaLevel> two_areas() {
    std::vector<levels::AreaLevel> areas;
    areas.push_back({"a", {{0, 0, 4, 0, 4, 4, 0, 0}}, {0, 0, 4, 4}});
    areas.push_back({"b", {{5, 5, 6, 6}}, {5, 5, 6, 6}});
    return areas;
}

TEST_F(CanvasUploads, ALevelIsUploadedOnceAndLetsGoOfItsBytes) {
    const CanvasLevel fills = fill_level(two_areas(), kCutAreaColour);
    EXPECT_FALSE(fills.uploaded());
    // Building the level only packed its bytes; this first request for the GPU data uploads them.
    const LevelGpu& gpu = fills.gpu(context());
    EXPECT_TRUE(fills.uploaded());
    ASSERT_NE(gpu.fills, nullptr);
    EXPECT_EQ(gpu.lines, nullptr);
    ASSERT_EQ(gpu.fills->areas.size(), 2u);
    EXPECT_EQ(gpu.fills->areas[1].cover.end, 18u);  // 6 fan vertices, two quads
    ASSERT_TRUE(gpu.fills->buffer.has_value());
    EXPECT_EQ(gpu.fills->buffer->count, 18u);
    // Each vertex takes 12 bytes, 216 in all.
    EXPECT_EQ(lqc::canvas_buffer_size(*gpu.fills->buffer), 18u * 12u);
    EXPECT_TRUE(fills.packed_bytes().empty());
    // The second draw finds the same data.
    EXPECT_EQ(&fills.gpu(context()), &gpu);
    EXPECT_EQ(fills.gpu(context()).fills, gpu.fills);

    const CanvasLevel moves = toolpath_level({{0, 0, 1, 1, 0xFF00FF00, true}});
    const LevelGpu& lines = moves.gpu(context());
    ASSERT_NE(lines.lines, nullptr);
    // Counts moves, not vertices: one move is one record of 24 bytes.
    EXPECT_EQ(lines.lines->count, 1u);
    EXPECT_EQ(lqc::canvas_buffer_size(*lines.lines), 24u);
}

TEST_F(CanvasUploads, EmptyLevelsGetNoBuffer) {
    const CanvasLevel no_areas = fill_level({}, kKeepOutColour);
    const LevelGpu& fills = no_areas.gpu(context());
    // Emptiness shows differently by kind: a fill level still has its fills object, only without a
    // buffer, while a path or toolpath level has null lines.
    ASSERT_NE(fills.fills, nullptr);
    EXPECT_TRUE(fills.fills->areas.empty());
    EXPECT_FALSE(fills.fills->buffer.has_value());
    const CanvasLevel no_paths = path_level({});
    EXPECT_EQ(no_paths.gpu(context()).lines, nullptr);
    const CanvasLevel no_moves = toolpath_level({});
    EXPECT_EQ(no_moves.gpu(context()).lines, nullptr);
}

TEST_F(CanvasUploads, LevelsStoredOnceTheRendererExistsAreUploadedThen) {
    // Two hand-run queues take the place of the UI thread and the background work, so nothing
    // happens until drain() is called.
    std::deque<lib_ui_kit::Task> ui;
    std::deque<levels::FlattenJob> jobs;
    auto state = CanvasState::create({
        .callables = {},
        .ui_executor = [&](lib_ui_kit::Task task) { ui.push_back(std::move(task)); },
        .frame_task = [](const std::shared_ptr<CanvasState>&) {},
        .flatten = [&](levels::FlattenJob job) { jobs.push_back(std::move(job)); },
    });
    const auto drain = [&] {
        // A flatten job may queue UI work and the other way round, so both queues are emptied in
        // turn until neither has anything left. A task is popped only after it ran; appending to a
        // deque leaves the running one in place.
        while (!jobs.empty() || !ui.empty()) {
            for (; !jobs.empty(); jobs.pop_front())
                jobs.front()();
            for (; !ui.empty(); ui.pop_front())
                ui.front()();
        }
    };
    auto regions =
        std::make_shared<const RegionMap>(RegionMap{{"op", {{{{0, 0}, {1, 0}, {1, 1}}, {}}}}});
    state->collisions->set_source(collision_builder(regions), 4.0);
    drain();
    const CanvasLevelPtr before = state->collisions->level_for_zoom(4.0);
    ASSERT_NE(before, nullptr);
    // No upload context is set yet, so the level is built but stays in memory.
    EXPECT_FALSE(before->uploaded());

    // Only a change reports true: the second context points at the same pipelines and is turned
    // down.
    ASSERT_TRUE(state->upload_context->set(context()));
    EXPECT_FALSE(state->upload_context->set(context()));
    // Setting the source again builds a new level even from the same regions, this time with a
    // context to upload it to.
    state->collisions->set_source(collision_builder(regions), 4.0);
    drain();
    const CanvasLevelPtr after = state->collisions->level_for_zoom(4.0);
    ASSERT_NE(after, nullptr);
    ASSERT_NE(after, before);
    // Uploaded although the test has not asked this level for its GPU data.
    EXPECT_TRUE(after->uploaded());
    EXPECT_TRUE(after->packed_bytes().empty());
    // The level built before the renderer is uploaded by its first draw.
    EXPECT_NE(before->gpu(context()).fills->buffer, std::nullopt);
}

CanvasImage solid_image(uint32_t width, uint32_t height) {
    CanvasImage image;
    image.width = width;
    image.height = height;
    // Four bytes a pixel, all 200, alpha included: 2 by 3 pixels make 24 bytes. Starting from
    // size_t keeps the product from wrapping at 32 bits.
    image.pixels.assign(size_t{4} * width * height, 200);
    image.x1 = 1;
    image.y1 = 1;
    return image;
}

TEST_F(CanvasUploads, EachImageGetsItsOwnTextureAndQuadOnce) {
    CanvasImageLayer layer({solid_image(2, 3), solid_image(1, 1)});
    EXPECT_FALSE(layer.uploaded());
    const auto& draws = layer.draws(context());
    ASSERT_NE(draws, nullptr);
    ASSERT_EQ(draws->size(), 2u);
    EXPECT_NE((*draws)[0].bind_group, (*draws)[1].bind_group);
    for (const auto& draw : *draws) {
        ASSERT_NE(draw.bind_group, nullptr);
        EXPECT_EQ(draw.quad.count, 6u);
        // Six vertices of 16 bytes, the two triangles of one quad.
        EXPECT_EQ(lqc::canvas_buffer_size(draw.quad), 96u);
    }
    EXPECT_EQ(layer.draws(context()), draws);
    // One the GPU layer cannot take is left out.
    CanvasImage short_of_bytes = solid_image(4, 4);
    // A 4 by 4 image needs 64 bytes and keeps 8 here; it is skipped and the result is empty.
    short_of_bytes.pixels.resize(8);
    EXPECT_TRUE(upload_canvas_images({short_of_bytes}, context()).empty());
}

TEST(CanvasImages, SurfacePicturesTurnIntoRedFirstBytes) {
    velloran_client::records::SurfaceGeometryDto surface;
    surface.min = {1, 2, 0};
    surface.max = {3, 5, 0};
    // One row of two columns becomes a picture 2 wide and 1 high: the first cell has height 0, the
    // second has none. The corners come from min and max, so it spans (1, 2) to (3, 5).
    surface.rows = 1;
    surface.cols = 2;
    surface.heights = {{0.0, std::nullopt}};
    const auto raster = levels::surface_raster_image(surface);
    ASSERT_TRUE(raster.has_value());
    const CanvasImage image = canvas_image(*raster);
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 1u);
    EXPECT_EQ(image.x0, 1.0);
    EXPECT_EQ(image.y0, 2.0);
    EXPECT_EQ(image.x1, 3.0);
    EXPECT_EQ(image.y1, 5.0);
    // A flat surface is (168, 207, 216); an uncovered cell is transparent.
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{168, 207, 216, 255, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace velloran_qt::upload_test
