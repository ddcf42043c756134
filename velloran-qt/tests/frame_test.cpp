// The frame task on QRhi's Null back end (Qt's offscreen platform): the
// renderer made once or given up for good, frames not drawn without an
// area, the view values of a mirrored frame, its layer list, and the frame
// statistics over an injected clock.

#include "velloran_qt/canvas/frame.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "canvas_state_fixture.hpp"
#include "canvas_test_support.hpp"
#include "test_support.hpp"
#include "velloran_qt/canvas/project_layers.hpp"
#include "velloran_qt/canvas/scene.hpp"
#include "velloran_qt/canvas/stats.hpp"
#include "velloran_ui_canvas/levels/flattener.hpp"

namespace velloran_qt::frame_test {
namespace {

using namespace velloran_qt::canvas;
using velloran_qt::testing::CanvasStateFixture;
namespace lqc = lib_qt_canvas;
using namespace std::chrono_literals;

// Start of the error messages these tests look for; the reason follows it. Counting by this start
// leaves unrelated log records out.
constexpr std::string_view kCannotDraw = "the canvas cannot draw: ";

class CanvasFrameTask : public lqc::testing::CanvasFixture {
  protected:
    // The Null back end draws nothing, so the tests can check what a frame is made of but not its
    // pixels.
    void SetUp() override { start("offscreen", lqc::CanvasBackend::Null, QSurface::RasterSurface); }

    // A state whose frames run render_canvas_frame and whose window is the
    // fixture's, made into a renderer by `create`.
    std::unique_ptr<CanvasStateFixture> state_with(
        std::function<std::expected<lqc::CanvasRenderer, std::string>(lib_qt::CanvasWindow&)>
            create,
        bool has_window = true) {
        CanvasCallables callables;
        // Counts how often the frame task asks for the window, which shows whether a failed start
        // is tried again. It holds `this`, so the state must not outlive the fixture.
        callables.canvas_window = [this, has_window]() -> lib_qt::CanvasWindow* {
            ++window_asked;
            return has_window ? window : nullptr;
        };
        callables.create_renderer = std::move(create);
        // An atlas with nothing but its scale is enough here, as the tests ask only whether one
        // was made.
        callables.glyph_rasteriser = [](double ratio) {
            lib_qt::GlyphAtlas atlas;
            atlas.scale = ratio;
            return atlas;
        };
        auto f = std::make_unique<CanvasStateFixture>(render_canvas_frame, std::move(callables));
        // The lock lasts until the function returns, so the view is complete before a test can ask
        // for a frame.
        auto content = f->state->lock();
        content->view.width = 120;
        content->view.height = 80;
        content->view.pixel_ratio = 1.0;
        content->view.window_usable = true;
        return f;
    }

    // Two frames asked for, one after the other.
    static void two_frames(CanvasStateFixture& f) {
        // The queue is run after each request, so the second frame meets whatever the first one
        // left behind, such as a renderer or a recorded failure.
        for (int i = 0; i < 2; ++i) {
            request_canvas_repaint(f.state);
            f.run_ui();
        }
    }

    // The Null renderer of the fixture's window.
    static std::expected<lqc::CanvasRenderer, std::string> null_renderer(lib_qt::CanvasWindow& w) {
        return lqc::create_canvas(w, lqc::CanvasBackend::Null);
    }

    CanvasUploadContext context() {
        // The shared pointer is built on an empty owner: it points at the fixture's pipelines but
        // never deletes them. It is valid only as long as the fixture is.
        return {std::shared_ptr<lqc::CanvasPipelines>(std::shared_ptr<void>(), &pipelines())};
    }

    int window_asked = 0;
};

TEST_F(CanvasFrameTask, NoWindowIsOneErrorAndNeverRetried) {
    auto f = state_with(null_renderer, false);
    two_frames(*f);
    // The second frame does not even ask for the window again, because the first one set
    // `renderer_failed`.
    EXPECT_EQ(window_asked, 1);
    EXPECT_EQ(sink->count_starting(std::string(kCannotDraw) + std::string(kNoNativeHandles)), 1u);
    auto content = f->state->lock();
    EXPECT_TRUE(content->renderer_failed);
    EXPECT_EQ(content->renderer, nullptr);
}

TEST_F(CanvasFrameTask, AFailedCreationIsOneErrorAndNeverRetried) {
    int created = 0;
    auto f =
        state_with([&](lib_qt::CanvasWindow&) -> std::expected<lqc::CanvasRenderer, std::string> {
            // Counts the attempts, so a second try would show even if its error were not logged.
            ++created;
            return std::unexpected("canvas device: none found");
        });
    two_frames(*f);
    EXPECT_EQ(created, 1);
    const auto records = sink->records();
    size_t errors = 0;
    // Other records may be in the log; only those with the known start are counted and compared in
    // full.
    for (const auto& record : records)
        if (record.message.starts_with(kCannotDraw)) {
            ++errors;
            EXPECT_EQ(record.message, "the canvas cannot draw: canvas device: none found");
            EXPECT_EQ(record.target, "velloran_qt::canvas::frame");
            EXPECT_EQ(record.level, lib_base::log::Level::Error);
        }
    EXPECT_EQ(errors, 1u);
}

TEST_F(CanvasFrameTask, TheRendererIsMadeOnceTheWindowIsUsable) {
    int created = 0;
    auto f = state_with([&](lib_qt::CanvasWindow& w) {
        ++created;
        return null_renderer(w);
    });
    // The lock is a temporary that ends with this statement, so it is free again when the frames
    // run.
    f->state->lock()->view.window_usable = false;
    two_frames(*f);
    // An unusable window only puts the renderer off. It does not count as a failure, or the frames
    // after the next change would make none.
    EXPECT_EQ(created, 0);
    f->state->lock()->view.window_usable = true;
    two_frames(*f);
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(f->state->upload_context->get().has_value());
    auto content = f->state->lock();
    EXPECT_NE(content->renderer, nullptr);
    EXPECT_NE(content->surface, nullptr);
    // Uploads are handed the same renderer object that the frames draw with, not a second one.
    EXPECT_EQ(f->state->upload_context->get()->pipelines, content->renderer);
    EXPECT_EQ(sink->count_starting(kCannotDraw), 0u);
}

TEST_F(CanvasFrameTask, NoPixelAreaDrawsNothing) {
    auto f = state_with(null_renderer);
    // The first two cases have a zero side. In the third, 120 * 0.004 = 0.48 and 80 * 0.004 = 0.32
    // both round to 0 pixels, and the last has a ratio of 0.
    for (auto [w, h, ratio] : {std::tuple{0.0, 80.0, 1.0}, std::tuple{120.0, 0.0, 1.0},
                               std::tuple{120.0, 80.0, 0.004}, std::tuple{120.0, 80.0, 0.0}}) {
        {
            // The inner block gives the lock back before the frame is asked for and run.
            auto content = f->state->lock();
            content->view.width = w;
            content->view.height = h;
            content->view.pixel_ratio = ratio;
        }
        request_canvas_repaint(f->state);
        f->run_ui();
        auto content = f->state->lock();
        // The renderer is made even when there is no area. The frame stops after that, before it
        // starts the statistics or makes the glyph atlas.
        EXPECT_NE(content->renderer, nullptr);
        EXPECT_FALSE(content->stats.window_start.has_value());
        EXPECT_FALSE(content->glyph_atlas.has_value());
    }
    // A drawable size builds the frame (its labels need the atlas).
    {
        auto content = f->state->lock();
        content->view.width = 120;
        content->view.height = 80;
        content->view.pixel_ratio = 1.0;
    }
    request_canvas_repaint(f->state);
    f->run_ui();
    EXPECT_TRUE(f->state->lock()->glyph_atlas.has_value());
}

TEST_F(CanvasFrameTask, AMirroredViewMovesThePanAndFlips) {
    CanvasStateFixture f;
    auto content = f.state->lock();
    // Puts a renderer in place directly, so a frame can be assembled without going through the
    // window.
    content->renderer = context().pipelines;
    content->view.width = 100;
    content->view.height = 50;
    content->view.pixel_ratio = 1.25;
    content->view.zoom = 2.0;
    content->view.pan_x = 10.0;
    content->view.pan_y = 20.0;
    content->view.applied_mirror = 1;
    content->view.applied_mirror_axis = 100.0;
    const CanvasChrome chrome = chrome_of(*content);
    auto frame = assemble_canvas_frame(*f.state, *content, chrome, {});
    ASSERT_TRUE(frame.has_value());
    // The pan moves by twice the mirror axis times the zoom: 10 + 2 * 100 * 2 = 410. The other
    // direction keeps its pan and is not flipped.
    EXPECT_EQ(frame->pan_x, 410.0);
    EXPECT_EQ(frame->pan_y, 20.0);
    EXPECT_TRUE(frame->flip_x);
    EXPECT_FALSE(frame->flip_y);
    EXPECT_EQ(frame->opacity, 0.7);
    EXPECT_EQ(frame->pixel_width, 125u);
    EXPECT_EQ(frame->pixel_height, 63u);  // 62.5 rounds away from zero
    EXPECT_EQ(frame->underlay.size(), tessellate_overlay(chrome.underlay).size());
    // Assembling the frame also fills the atlas in the locked content, which later frames can find
    // there.
    EXPECT_TRUE(content->glyph_atlas.has_value());

    // The same axis now mirrors the other direction, where the shift is subtracted: 20 - 400 =
    // -380. pan_x is back at 10, so each frame starts from the view's own pan and shifts do not
    // add up.
    content->view.applied_mirror = 2;
    frame = assemble_canvas_frame(*f.state, *content, chrome, {});
    EXPECT_EQ(frame->pan_x, 10.0);
    EXPECT_EQ(frame->pan_y, 20.0 - 400.0);
    EXPECT_TRUE(frame->flip_y);
    EXPECT_FALSE(frame->flip_x);
}

TEST_F(CanvasFrameTask, TheLayerListFollowsTheToggles) {
    CanvasStateFixture f;
    f.state->lock()->renderer = context().pipelines;
    auto scene = std::make_shared<CanvasScene>();
    scene->front_toolpath = std::make_shared<const std::vector<ToolMoveDto>>(
        std::vector<ToolMoveDto>{velloran_qt::testing::tool_move("rapid", 0, 0),
                                 velloran_qt::testing::tool_move("linear", 5, 0, -1)});
    scene->cut_areas["op"] = {velloran_qt::testing::square(0, 0, 1)};
    apply_canvas_scene(f.state, scene);
    // Applying a scene leaves work to be finished, so this comes before the layers are read.
    f.settle();
    {
        auto content = f.state->lock();
        content->view.width = 100;
        content->view.height = 50;
        content->view.pixel_ratio = 1.0;
        // The set is shared and constant, so a change means putting a new set in place rather than
        // editing the old one.
        content->hidden_ids =
            std::make_shared<const std::set<std::string>>(std::set<std::string>{"op"});
    }
    const auto layers = [&] {
        // The selection is made from the state before its content is locked, and then passed on
        // with the locked content.
        const CanvasLayerSelection selection = select_canvas_layers(f.state);
        auto content = f.state->lock();
        return assemble_canvas_frame(*f.state, *content, {}, selection);
    };
    // Cut areas (with the hidden ids left out), collisions, toolpaths.
    auto frame = layers();
    ASSERT_EQ(frame->layers.size(), 3u);
    // The hidden id is not removed from the cut areas; it travels with the layer as an id to skip.
    // The collisions in the next layer take no notice of it.
    EXPECT_EQ(std::get<lqc::FillsLayer>(frame->layers[0]).skip, (std::set<std::string>{"op"}));
    EXPECT_TRUE(std::get<lqc::FillsLayer>(frame->layers[1]).skip.empty());
    EXPECT_TRUE(std::holds_alternative<lqc::LinesLayer>(frame->layers[2]));
    EXPECT_TRUE(frame->show_marked);

    {
        auto content = f.state->lock();
        content->view.show_cut_areas = false;
        content->view.show_toolpaths = false;
        content->view.show_rapids = false;
    }
    frame = layers();
    // With these three toggles off, the list falls from three layers to one: the collisions do not
    // depend on them.
    ASSERT_EQ(frame->layers.size(), 1u);  // the collisions' fills
    EXPECT_FALSE(frame->show_marked);
}

// Scenes applied on the view model's thread while the GUI thread draws, the
// levels built on the process's flattener: every frame sees a whole scene,
// and the last scene's layers are the ones left.
class CanvasSceneConcurrency : public CanvasFrameTask {};

TEST_F(CanvasSceneConcurrency, ScenesAppliedOffTheGuiThreadWhileItDraws) {
    // Guards the queue, which other threads may add to while this thread takes tasks out. Both are
    // declared before the state, so they are destroyed after it.
    std::mutex queue_mutex;
    std::deque<lib_ui_kit::Task> queue;
    CanvasCallables callables;
    callables.canvas_window = [this] { return window; };
    callables.create_renderer = null_renderer;
    callables.glyph_rasteriser = [](double ratio) {
        lib_qt::GlyphAtlas atlas;
        atlas.scale = ratio;
        return atlas;
    };
    auto state = CanvasState::create({
        .callables = std::move(callables),
        .ui_executor =
            [&](lib_ui_kit::Task task) {
                std::lock_guard lock(queue_mutex);
                queue.push_back(std::move(task));
            },
        .frame_task = render_canvas_frame,
        .flatten = {},
    });
    {
        auto content = state->lock();
        content->view.width = 120;
        content->view.height = 80;
        content->view.pixel_ratio = 1.0;
        content->view.window_usable = true;
    }
    std::vector<std::shared_ptr<const CanvasScene>> scenes;
    // Scene n has n cut areas and n markers on "op-0". Equal counts therefore mean that markers
    // and areas come from the same scene, and a mix of two scenes shows as a difference.
    for (int n = 1; n <= 3; ++n) {
        auto scene = std::make_shared<CanvasScene>();
        for (int i = 0; i < n; ++i)
            scene->cut_areas["op-" + std::to_string(i)] = {velloran_qt::testing::square(i, 0, 1)};
        scene->tabs["op-0"].markers.resize(n);
        scenes.push_back(std::move(scene));
    }
    std::atomic<bool> done{false};
    // Goes through the scenes in turn and ends on the third, applied once more after the loop.
    // `done` is set only after that, so a true value means no newer scene can follow.
    std::thread view_model([&] {
        for (int i = 0; i < 300; ++i)
            apply_canvas_scene(state, scenes[i % 3]);
        apply_canvas_scene(state, scenes[2]);
        done = true;
    });
    const auto run_queue = [&] {
        for (;;) {
            lib_ui_kit::Task task;
            {
                // The lock covers only the taking of the task. Running it under the lock would
                // block for good as soon as the task put another one in the queue.
                std::lock_guard lock(queue_mutex);
                if (queue.empty())
                    return;
                task = std::move(queue.front());
                queue.pop_front();
            }
            task();
            // Looked at after every task rather than once the queue is empty, so a half-replaced
            // scene would be seen between two tasks.
            auto content = state->lock();
            // Markers and scene are replaced together.
            if (content->scene) {
                EXPECT_EQ(content->tab_markers.size(), content->scene->cut_areas.size());
            }
        }
    };
    const auto last_built = [&] {
        run_queue();
        // The level may not be built yet, so null is an ordinary answer here and means wait on.
        // Three areas mark the level as the last scene's, as the other two scenes have one and
        // two.
        const CanvasLevelPtr level = state->cut_areas->level_for_zoom(1.0);
        return done && level && level->areas().size() == 3 && state->lock()->scene == scenes[2];
    };
    // Runs the queue on this thread while it waits, which makes this the GUI side of the race. A
    // failure here must not leave the test, because destroying a thread that was not joined ends
    // the process.
    EXPECT_TRUE(lib_service::testing::wait_until(last_built));
    view_model.join();
    // Jobs still on the flattener would hand their levels to this test's
    // queue after it is gone: wait for every one of them (the flattener
    // keeps order) and run what they hand back.
    for (int round = 0; round < 2; ++round) {
        std::atomic<bool> reached{false};
        // This marker job runs after the jobs submitted before it, so once it is reached they are
        // done. A second round covers jobs that the tasks run in the first round may have
        // submitted.
        levels::submit_flatten_job([&reached] { reached = true; });
        EXPECT_TRUE(lib_service::testing::wait_until([&] { return reached.load(); }));
        run_queue();
    }
    EXPECT_EQ(sink->count_starting(kCannotDraw), 0u);
}

TEST(CanvasPixelSize, HalvesRoundAwayFromZeroAndZeroSidesDrawNothing) {
    // 803 * 1.25 = 1003.75 gives 1004, and the exact half 802 * 1.25 = 1002.5 on the next line
    // goes up to 1003.
    EXPECT_EQ(canvas_pixel_size(803, 600, 1.25), (PixelSize{1004, 750}));
    EXPECT_EQ(canvas_pixel_size(802, 600, 1.25), (PixelSize{1003, 750}));
    EXPECT_EQ(canvas_pixel_size(0.5, 1, 1), (PixelSize{1, 1}));
    // The size is judged after rounding: 0.49 becomes 0 and gives no size, while 0.5 above becomes
    // 1.
    EXPECT_FALSE(canvas_pixel_size(0.49, 1, 1));
    EXPECT_FALSE(canvas_pixel_size(0, 600, 1));
    // A ratio that is not a number gives no size either.
    EXPECT_FALSE(canvas_pixel_size(100, 100, std::nan("")));
    // The largest side that fits in 32 bits is accepted; one more is refused instead of wrapping
    // round to 0.
    EXPECT_EQ(canvas_pixel_size(4294967295.0, 1, 1), (PixelSize{4294967295u, 1}));
    EXPECT_FALSE(canvas_pixel_size(4294967296.0, 1, 1));
}

// Turns an offset into a point on the clock, so the tests choose the times themselves and never
// wait.
std::chrono::steady_clock::time_point at(std::chrono::nanoseconds t) {
    return std::chrono::steady_clock::time_point{} + t;
}

TEST(CanvasFrameStats, FramesSixteenMillisecondsApartReportOnceASecond) {
    CanvasStats stats;
    std::vector<std::string> reports;
    uint64_t paints = 0;
    // Makes 94 calls, from 0 to 1488 ms. The paint count goes up by one a frame, so 63 paints lie
    // between the window's first frame and the one that closes it.
    for (auto t = 0ms; t <= 1500ms; t += 16ms) {
        if (auto text = count_canvas_frame(stats, at(t), 2ms, paints++))
            reports.push_back(*text);
    }
    ASSERT_EQ(reports.size(), 1u);
    // 63 frames over 0.992 s; the frame at 1.008 s closes the window and
    // opens the next.
    EXPECT_EQ(reports[0],
              "canvas: 63 frames at 64/s, drawing 2.00 ms mean, 2.00 ms worst, 63 widget paints");
    EXPECT_EQ(*stats.window_start, at(1008ms));
    // The frames from 1008 to 1488 ms: 480 / 16 + 1 = 31. They do not fill a second, so no other
    // report comes.
    EXPECT_EQ(stats.frames, 31u);
}

TEST(CanvasFrameStats, APauseClosesTheWindowWithoutAReportForOneFrame) {
    CanvasStats stats;
    EXPECT_FALSE(count_canvas_frame(stats, at(0ms), 1ms, 5));
    // The gap of 300 ms closes a window that holds a single frame, which has no time span to take
    // a rate from. The new frame opens the next window with its own time and paint count.
    EXPECT_FALSE(count_canvas_frame(stats, at(300ms), 3ms, 9));
    EXPECT_EQ(*stats.window_start, at(300ms));
    EXPECT_EQ(stats.frames, 1u);
    EXPECT_EQ(stats.paints_at_start, 9u);

    // A gap of exactly 250 ms keeps the window; a clock running backwards
    // counts no time; the worst frame and the mean follow.
    EXPECT_FALSE(count_canvas_frame(stats, at(550ms), 5ms, 10));
    // This frame is earlier than the one before at 550 ms. It is still counted, and 500 ms becomes
    // the time of the last frame.
    EXPECT_FALSE(count_canvas_frame(stats, at(500ms), 1ms, 4));
    EXPECT_EQ(stats.frames, 3u);
    // The gap from 500 to 900 ms closes the window, and this frame belongs to the next one. The
    // mean is (3 + 5 + 1) / 3 = 3 ms, the rate 3 / 0.2 = 15, and the paints 12 - 9 = 3.
    const auto text = count_canvas_frame(stats, at(900ms), 1ms, 12);
    ASSERT_TRUE(text.has_value());
    // The window's last frame was at 500 ms: 0.2 s for three frames.
    EXPECT_EQ(*text,
              "canvas: 3 frames at 15/s, drawing 3.00 ms mean, 5.00 ms worst, 3 widget paints");

    // Fewer paints than at the start count as none.
    EXPECT_FALSE(count_canvas_frame(stats, at(910ms), 1ms, 12));
    // The window holds the frames at 900 and 910 ms, enough for a report. It began at 12 paints
    // and the count is now 0; the unsigned difference would be huge, so it is held at 0.
    const auto fewer = count_canvas_frame(stats, at(1300ms), 1ms, 0);
    ASSERT_TRUE(fewer.has_value());
    EXPECT_TRUE(fewer->ends_with(", 0 widget paints"));
}

}  // namespace
}  // namespace velloran_qt::frame_test
