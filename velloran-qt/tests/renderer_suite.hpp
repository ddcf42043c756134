#pragma once
// What the canvas's pixel tests share: one OpenGL renderer on Mesa's
// software driver for the whole suite, as the window keeps one, with no
// error in its log after each test, and its pipelines handed to a canvas
// state as the frame task would hand them.

#include <memory>

#include <gtest/gtest.h>

#include "canvas_state_fixture.hpp"
#include "canvas_test_support.hpp"
#include "lib_qt/glyph_atlas.hpp"
#include "velloran_qt/canvas/state.hpp"

namespace velloran_qt::testing {

class RendererSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        canvas = new lib_qt_canvas::testing::Canvas("", lib_qt_canvas::CanvasBackend::OpenGl,
                                                    QSurface::OpenGLSurface);
    }
    static void TearDownTestSuite() {
        delete canvas;
        canvas = nullptr;
    }
    void SetUp() override { ASSERT_NE(canvas->renderer, nullptr); }
    void TearDown() override {
        for (const auto& record : canvas->sink->records())
            EXPECT_NE(record.level, lib_base::log::Level::Error) << record.message;
    }

    // The suite's pipelines, owned by its renderer.
    static std::shared_ptr<lib_qt_canvas::CanvasPipelines> pipelines() {
        return {std::shared_ptr<void>(), &canvas->renderer->pipelines};
    }
    // The renderer as the fixture's state's, as the frame task would store
    // it.
    static void give_renderer(CanvasStateFixture& f) {
        (void)f.state->upload_context->set({pipelines()});
        f.state->lock()->renderer = pipelines();
    }
    // The window's glyph rasteriser, for the labels.
    static canvas::CanvasCallables callables() {
        canvas::CanvasCallables c;
        c.glyph_rasteriser = [](double ratio) { return lib_qt::build_glyph_atlas(ratio); };
        return c;
    }

    static inline lib_qt_canvas::testing::Canvas* canvas = nullptr;
};

}  // namespace velloran_qt::testing
