// The canvas state: its initial values, the coalescing repaint request, the
// zoom's bounds and the level caches' road back to a repaint, with the UI
// thread and the flattener driven by hand (and, once, by real threads).

#include "velloran_qt/canvas/state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>

#include "test_support.hpp"

namespace velloran_qt::state_test {
namespace {

using namespace velloran_qt::canvas;

// A UI thread and a flattener that run only when the test says so, and a
// frame body that counts.
struct Fixture {
    // Tasks the state has posted to its UI thread. The size of the queue tells a test how many are
    // waiting.
    std::deque<lib_ui_kit::Task> ui;
    std::deque<lib_ui_kit::Task> jobs;
    int frames = 0;
    // Runs inside the frame body when set, so a test can change the state while a frame is being
    // built.
    std::function<void(const std::shared_ptr<CanvasState>&)> during_frame;
    // Declared last because its callbacks use the members above: they exist before the state is
    // created and are still there while it is destroyed.
    std::shared_ptr<CanvasState> state = CanvasState::create({
        .callables = {},
        .ui_executor = [this](lib_ui_kit::Task task) { ui.push_back(std::move(task)); },
        .frame_task =
            [this](const std::shared_ptr<CanvasState>& s) {
                ++frames;
                if (during_frame)
                    during_frame(s);
            },
        .flatten = [this](levels::FlattenJob job) { jobs.push_back(std::move(job)); },
    });

    // Runs until the queue is empty, including tasks posted on the way. A frame that asked for
    // another one every time would keep this from ending.
    void run_ui() {
        while (!ui.empty()) {
            auto task = std::move(ui.front());
            ui.pop_front();
            task();
        }
    }
    // Finished jobs post their results to the UI queue, so a test calls this first and run_ui
    // after it.
    void run_jobs() {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
    }
};

TEST(CanvasState, StartsWithTheWindowDefaults) {
    Fixture f;
    auto content = f.state->lock();
    EXPECT_EQ(content->view.zoom, 1.0);
    EXPECT_EQ(content->view.pan_x, 0.0);
    EXPECT_EQ(content->view.project_mirror, -1);
    EXPECT_TRUE(content->view.show_toolpaths && content->view.show_rapids &&
                content->view.show_cut_areas);
    EXPECT_FALSE(content->view.initialised || content->view.window_usable);
    EXPECT_EQ(content->grid_spacing, 10.0);
    EXPECT_EQ(content->colours, dark_palette());
    EXPECT_EQ(content->colours.background, (Rgba{42, 42, 42, 255}));
    EXPECT_EQ(light_palette().label, (Rgba{85, 85, 85, 255}));
    EXPECT_FALSE(content->project.has_value());
    EXPECT_FALSE(content->renderer || content->surface || content->renderer_failed);
    // Without a project the set is empty but never null, so it can be read without a check.
    ASSERT_NE(content->hidden_ids, nullptr);
    EXPECT_TRUE(content->hidden_ids->empty());
    EXPECT_FALSE(f.state->upload_context->get().has_value());
}

TEST(CanvasState, ChangesBeforeTheFrameTaskStartsShareOneFrame) {
    Fixture f;
    request_canvas_repaint(f.state);
    request_canvas_repaint(f.state);
    EXPECT_EQ(f.ui.size(), 1u);
    f.run_ui();
    EXPECT_EQ(f.frames, 1);
    // Nothing is waiting any more: the next change asks again.
    request_canvas_repaint(f.state);
    EXPECT_EQ(f.ui.size(), 1u);
    f.run_ui();
    EXPECT_EQ(f.frames, 2);
}

TEST(CanvasState, AChangeWhileAFrameIsBuiltAsksForTheNextFrame) {
    Fixture f;
    int changes = 0;
    f.during_frame = [&](const std::shared_ptr<CanvasState>& s) {
        // Just the first frame asks again; otherwise run_ui below would never finish.
        if (changes++ == 0) {
            request_canvas_repaint(s);
            request_canvas_repaint(s);
        }
    };
    request_canvas_repaint(f.state);
    // The first task is run by hand because run_ui would also run the follow-up frame and hide
    // that exactly one was queued.
    auto first = std::move(f.ui.front());
    f.ui.pop_front();
    first();
    // The waiting mark has to be cleared before the frame body runs. Cleared afterwards, both
    // requests made during the frame would be lost; as it is, they share one new task.
    EXPECT_EQ(f.ui.size(), 1u);
    f.run_ui();
    EXPECT_EQ(f.frames, 2);
    EXPECT_TRUE(f.ui.empty());
}

TEST(CanvasState, ZoomStaysWithinItsBoundsAndKeepsThePointerFixed) {
    struct Case {
        double zoom;
        double factor;
        double expected;
    };
    // The bounds are 0.1 and 100: 95 x 1.1 = 104.5 is cut to 100, and 0.105 / 1.1, about 0.095, is
    // raised to 0.1.
    for (const Case c : {Case{100.0, 1.1, 100.0}, Case{0.1, 1.0 / 1.1, 0.1}, Case{95.0, 1.1, 100.0},
                         Case{2.0, 1.1, 2.2}, Case{0.105, 1.0 / 1.1, 0.1}}) {
        CanvasView view;
        view.zoom = c.zoom;
        view.pan_x = 40.0;
        view.pan_y = 300.0;
        // The world point under the pointer at (120, 80); screen y grows downwards, world y
        // upwards. With zoom 2 it is (40, 110), so at zoom 2.2 the pan must become (32, 322) to
        // keep it there.
        const double world_x = (120.0 - view.pan_x) / view.zoom;
        const double world_y = (view.pan_y - 80.0) / view.zoom;
        zoom_view_at(view, c.factor, 120.0, 80.0);
        EXPECT_DOUBLE_EQ(view.zoom, c.expected) << c.zoom << " x " << c.factor;
        // This holds for the clamped cases too, so the pan must follow the zoom actually reached
        // and not the factor asked for.
        EXPECT_NEAR(view.pan_x + view.zoom * world_x, 120.0, 1e-9);
        EXPECT_NEAR(view.pan_y - view.zoom * world_y, 80.0, 1e-9);
    }
    CanvasView view;
    // A factor that is not a number must leave the view alone: once in the zoom or pan, it would
    // survive every later multiplication.
    zoom_view_at(view, std::numeric_limits<double>::quiet_NaN(), 5, 5);
    EXPECT_EQ(view.zoom, 1.0);
    EXPECT_EQ(view.pan_x, 0.0);
}

TEST(CanvasState, AStoredLevelAsksForARepaintAndWaitsForTheRendererToUpload) {
    Fixture f;
    auto regions =
        std::make_shared<const RegionMap>(RegionMap{{"op", {{{{0, 0}, {1, 0}, {1, 1}}, {}}}}});
    f.state->cut_areas->set_source(cut_area_builder(regions), 1.0);
    EXPECT_EQ(f.jobs.size(), 3u);  // levels 0, 1 and -1
    // Finishing a job stores nothing yet; it posts a store task to the UI thread, hence three
    // tasks and no frame.
    f.run_jobs();
    EXPECT_EQ(f.frames, 0);
    EXPECT_EQ(f.ui.size(), 3u);  // three levels to store
    // The first store queues its repaint behind the two stores still waiting, so their requests
    // fold into it.
    f.run_ui();
    // Three stores, one frame: the repaints folded while none had started.
    EXPECT_EQ(f.frames, 1);
    const CanvasLevelPtr level = f.state->cut_areas->level_for_zoom(1.0);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->areas().size(), 1u);
    // No renderer yet: the first frame that draws the level uploads it.
    EXPECT_FALSE(level->uploaded());
}

TEST(CanvasState, LevelCachesDoNotKeepTheStateAlive) {
    Fixture f;
    std::weak_ptr<CanvasState> weak = f.state;
    // This share keeps the cache alive after the state has gone, so the queued jobs still have
    // somewhere to store.
    auto cache = f.state->toolpaths;
    cache->set_source(
        toolpath_builder(std::make_shared<const ToolpathSource>(std::vector<ToolpathMoves>{})),
        1.0);
    f.state.reset();
    EXPECT_TRUE(weak.expired());
    // A level finished after the state went stores without asking anyone.
    f.run_jobs();
    f.run_ui();
    EXPECT_EQ(f.frames, 0);
    // The level is stored all the same, and a source without moves still gives a level, not null.
    EXPECT_NE(cache->level_for_zoom(1.0), nullptr);
}

// Writers on several threads and a UI thread running frame tasks: never more
// than one frame task waits, and the last frame sees the last change.
TEST(CanvasRepaintConcurrency, EveryChangeIsSeenByAFrameAndFramesNeverQueueUp) {
    std::mutex queue_mutex;
    std::condition_variable wake;
    std::deque<lib_ui_kit::Task> queue;
    std::atomic<int> waiting{0};
    std::atomic<int> most_waiting{0};
    std::atomic<bool> stop{false};
    std::atomic<int64_t> seen{-1};
    std::atomic<int> frames{0};

    auto state = CanvasState::create({
        .callables = {},
        .ui_executor =
            [&](lib_ui_kit::Task task) {
                // Counts the task before it is queued and raises the recorded maximum. When
                // another thread gets in first, the exchange reloads the maximum and the loop
                // compares again.
                const int now = ++waiting;
                int most = most_waiting.load();
                while (now > most && !most_waiting.compare_exchange_weak(most, now)) {
                }
                std::lock_guard lock(queue_mutex);
                queue.push_back(std::move(task));
                wake.notify_one();
            },
        .frame_task =
            [&](const std::shared_ptr<CanvasState>& s) {
                ++frames;
                auto content = s->lock();
                seen = static_cast<int64_t>(content->view.pan_x);
            },
        .flatten = {},
    });

    std::thread gui([&] {
        for (;;) {
            lib_ui_kit::Task task;
            {
                std::unique_lock lock(queue_mutex);
                wake.wait(lock, [&] { return stop || !queue.empty(); });
                // Leaves only when the queue is empty, so tasks queued before the stop still run.
                if (queue.empty())
                    return;
                task = std::move(queue.front());
                queue.pop_front();
            }
            // Must come before the task runs: from then on a writer may queue the next frame, and
            // counting this one as well would show two waiting.
            --waiting;
            task();
        }
    });

    constexpr int kWriters = 4;
    constexpr int kChanges = 500;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&] {
            for (int i = 0; i < kChanges; ++i) {
                {
                    auto content = state->lock();
                    content->view.pan_x += 1.0;
                }
                // The request follows the change and is made outside the lock. Made before it, the
                // request could be served by a frame that still reads the old value, and the last
                // change might go unseen.
                request_canvas_repaint(state);
            }
        });
    }
    for (auto& writer : writers)
        writer.join();
    const int64_t total = kWriters * kChanges;
    // The value only ever grows, by 1 for each of 4 x 500 changes, so a frame sees 2000 only after
    // the last one.
    const bool settled = lib_service::testing::wait_until([&] { return seen.load() == total; });
    {
        // The flag is set under the queue's mutex so that the UI thread cannot check it, miss the
        // change and then sleep through the wake-up.
        std::lock_guard lock(queue_mutex);
        stop = true;
        wake.notify_one();
    }
    // The checks wait until the thread is joined, since leaving the test with a running
    // std::thread would end the program.
    gui.join();
    EXPECT_TRUE(settled) << "last frame saw " << seen.load() << " of " << total;
    EXPECT_LE(most_waiting.load(), 1);
    EXPECT_GE(frames.load(), 1);
    // A request queues at most one frame, so there can be no more frames than changes.
    EXPECT_LE(frames.load(), total);
}

}  // namespace
}  // namespace velloran_qt::state_test
