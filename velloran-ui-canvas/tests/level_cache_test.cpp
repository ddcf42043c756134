#include "velloran_ui_canvas/levels/level_cache.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "lib_polygon/once_cell.hpp"
#include "test_support.hpp"

namespace velloran_ui_canvas::levels::level_cache_test {
namespace {

// A level that names its source and level number, with a GPU slot filled
// once.
struct TestLevel {
    std::string source;
    double tolerance = 0.0;
    lib_polygon::OnceCell<int> gpu;
};

using Cache = LevelCache<TestLevel>;

// A flattener and a UI thread that run only when the test says so.
struct Fixture {
    std::deque<lib_ui_kit::Task> jobs;
    std::deque<lib_ui_kit::Task> ui;
    int repaints = 0;
    int uploads = 0;
    std::shared_ptr<Cache> cache = Cache::create({
        [this](FlattenJob job) { jobs.push_back(std::move(job)); },
        [this](lib_ui_kit::Task task) { ui.push_back(std::move(task)); },
        [this] { ++repaints; },
        [this](const TestLevel& level) { upload(level); },
    });

    void upload(const TestLevel& level) {
        level.gpu.get_or_init([this] { return ++uploads; });
    }

    static std::shared_ptr<const Cache::Builder> builder(std::string source) {
        return std::make_shared<const Cache::Builder>([source](double tolerance) {
            auto level = std::make_shared<TestLevel>();
            level->source = source;
            level->tolerance = tolerance;
            return level;
        });
    }

    // Runs the oldest job and hands its level to the UI thread, stored or
    // dropped there.
    void run_job() {
        ASSERT_FALSE(jobs.empty());
        auto job = std::move(jobs.front());
        jobs.pop_front();
        job();
        ASSERT_FALSE(ui.empty());
        auto store = std::move(ui.front());
        ui.pop_front();
        store();
    }
    void run_all() {
        while (!jobs.empty()) {
            run_job();
        }
    }
};

double zoom_of_level(int level) {
    return std::ldexp(1.5, level);
}

TEST(LevelCache, ASourceRequestsItsLevelAndBothNeighbours) {
    Fixture f;
    EXPECT_EQ(f.cache->level_for_zoom(8.0), nullptr);  // no source: nothing asked
    EXPECT_TRUE(f.jobs.empty());
    f.cache->set_source(Fixture::builder("a"), zoom_of_level(3));
    EXPECT_EQ(f.jobs.size(), 3u);
    // Pending levels send no second job.
    f.cache->request(3);
    f.cache->request(4);
    EXPECT_EQ(f.cache->level_for_zoom(zoom_of_level(2)), nullptr);
    EXPECT_EQ(f.jobs.size(), 3u);
    f.run_all();
    EXPECT_EQ(f.repaints, 3);
    const auto level = f.cache->level_for_zoom(zoom_of_level(3));
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->tolerance, 0.2 / 16.0);
    // Drawing level 3 prefetches 2 and 4, already built; built levels send
    // no job.
    EXPECT_TRUE(f.jobs.empty());
    f.cache->request(2);
    EXPECT_TRUE(f.jobs.empty());
    // Drawing level 4 asks for 5 only.
    ASSERT_NE(f.cache->level_for_zoom(zoom_of_level(4)), nullptr);
    EXPECT_EQ(f.jobs.size(), 1u);
}

// Queued jobs and stores hold the cache weakly: once the canvas lets it go
// the cache is gone, and its jobs build and store nothing.
TEST(LevelCache, QueuedWorkDoesNotKeepTheCache) {
    Fixture f;
    int built = 0;
    f.cache->set_source(std::make_shared<const Cache::Builder>([&](double) {
                            ++built;
                            return std::make_shared<TestLevel>();
                        }),
                        zoom_of_level(3));
    ASSERT_EQ(f.jobs.size(), 3u);
    f.jobs.front()();  // built; its store waits on the UI thread
    f.jobs.pop_front();
    ASSERT_EQ(f.ui.size(), 1u);
    const std::weak_ptr<Cache> weak = f.cache;
    f.cache.reset();
    EXPECT_TRUE(weak.expired());
    while (!f.jobs.empty()) {
        f.jobs.front()();
        f.jobs.pop_front();
    }
    f.ui.front()();
    EXPECT_EQ(built, 1);
    EXPECT_EQ(f.ui.size(), 1u);
    EXPECT_EQ(f.repaints, 0);
    EXPECT_EQ(f.uploads, 0);
}

TEST(LevelCache, TheNearestLevelIsDrawnTheFinerWinningATie) {
    Fixture f;
    f.cache->set_source(Fixture::builder("a"), zoom_of_level(2));
    f.run_all();  // levels 1, 2, 3
    f.cache->set_source(Fixture::builder("b"), zoom_of_level(4));
    f.run_job();  // level 4 of b stored: a's levels are dropped
    f.jobs.clear();
    f.cache->request(2);
    f.run_job();  // levels 2 and 4 built
    const auto at3 = f.cache->level_for_zoom(zoom_of_level(3));
    ASSERT_NE(at3, nullptr);
    EXPECT_EQ(at3->source, "b");
    EXPECT_EQ(at3->tolerance, level_tolerance(4));
    // Level 3 is still pending from the source change: no second job.
    EXPECT_TRUE(f.jobs.empty());

    Fixture g;
    g.cache->set_source(Fixture::builder("a"), zoom_of_level(-10));
    g.jobs.clear();
    g.cache->request(1);
    g.cache->request(4);
    g.run_all();
    EXPECT_EQ(g.cache->level_for_zoom(zoom_of_level(3))->tolerance, level_tolerance(4));
    EXPECT_EQ(g.cache->level_for_zoom(zoom_of_level(2))->tolerance, level_tolerance(1));
}

TEST(LevelCache, ANewSourceDrawsThePreviousLevelsUntilItsFirstIsStored) {
    Fixture f;
    f.cache->set_source(Fixture::builder("a"), zoom_of_level(0));
    f.run_all();
    f.cache->set_source(Fixture::builder("b"), zoom_of_level(5));
    // The old source's nearest level (1) stands in for level 5.
    auto drawn = f.cache->level_for_zoom(zoom_of_level(5));
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->source, "a");
    EXPECT_EQ(drawn->tolerance, level_tolerance(1));
    f.run_job();  // b's level 5
    drawn = f.cache->level_for_zoom(zoom_of_level(0));
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->source, "b");  // the nearest of b's; a's are gone
}

TEST(LevelCache, LevelsOfAnOlderSourceAreDroppedOnArrival) {
    Fixture f;
    f.cache->set_source(Fixture::builder("a"), zoom_of_level(0));
    f.run_all();
    f.cache->set_source(Fixture::builder("b"), zoom_of_level(0));
    f.cache->set_source(Fixture::builder("c"), zoom_of_level(0));
    EXPECT_EQ(f.cache->generation(), 3u);
    // b's three jobs finish first and are not stored; a's levels, retained
    // through both changes, are still what is drawn.
    for (int i = 0; i < 3; ++i) {
        f.run_job();
    }
    EXPECT_EQ(f.repaints, 3);
    auto drawn = f.cache->level_for_zoom(zoom_of_level(0));
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->source, "a");
    f.run_all();
    EXPECT_EQ(f.cache->level_for_zoom(zoom_of_level(0))->source, "c");
}

TEST(LevelCache, TheGpuSlotIsFilledOnceWhenStoredAndNotAgainWhenDrawn) {
    Fixture f;
    f.cache->set_source(Fixture::builder("a"), zoom_of_level(0));
    f.run_all();
    EXPECT_EQ(f.uploads, 3);
    const auto level = f.cache->level_for_zoom(zoom_of_level(0));
    ASSERT_NE(level, nullptr);
    f.upload(*level);  // the frame's first draw
    EXPECT_EQ(f.uploads, 3);
    EXPECT_TRUE(level->gpu.is_built());
}

TEST(LevelCache, JobsRunOnTheProcessFlattenerWhenNoneIsGiven) {
    std::mutex mutex;
    std::deque<lib_ui_kit::Task> ui;
    auto cache = Cache::create({{},
                                [&](lib_ui_kit::Task task) {
                                    std::lock_guard lock(mutex);
                                    ui.push_back(std::move(task));
                                },
                                {},
                                {}});
    cache->set_source(Fixture::builder("a"), 1.0);
    ASSERT_TRUE(lib_service::testing::wait_until([&] {
        std::lock_guard lock(mutex);
        return ui.size() == 3;
    }));
    std::lock_guard lock(mutex);
    ASSERT_EQ(ui.size(), 3u);
    for (auto& task : ui) {
        task();
    }
    EXPECT_NE(cache->level_for_zoom(1.0), nullptr);
}

}  // namespace
}  // namespace velloran_ui_canvas::levels::level_cache_test
