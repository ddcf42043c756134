#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "path_test_support.hpp"
#include "rid_uri/operation/vcarve/medial_cache.hpp"
#include "rid_uri/operation/vcarve/optimizer.hpp"
#include "rid_uri/operation/vcarve/vcarve_settings.hpp"
#include "rid_uri/property/property_value.hpp"

namespace rid_uri::operation::vcarve::vcarve_records_test {
namespace {

using path::PathPtr;
using path::testing::square;
using property::PropertyValue;

// One fresh settings object per row, with the settings applied in order. In custom mode the first,
// second and fifth expected numbers follow zTolerance, maxZRaise and significanceThreshold; the
// third and fourth stay at 0.005.
struct ToleranceRow {
    const char* name;
    std::vector<std::pair<const char*, property::OptionalValue>> settings;
    Tolerances expected;
};

// Custom mode falls back to the unset values number by number: with zTolerance 0.03 alone, the
// first value becomes 0.03 and the other four match the row where nothing is set. The other modes
// accept the numbers but do not use them.
TEST(VCarveTolerances, FollowTheModeAndReadTheNumbersOnlyInCustom) {
    const std::vector<ToleranceRow> rows = {
        {"nothing set", {}, {0.05, 0.05, 0.005, 0.005, 0.01}},
        {"strict",
         {{"toleranceMode", PropertyValue::of_text("STRICT")}},
         {0.02, 0.02, 0.003, 0.003, 0.005}},
        {"smooth",
         {{"toleranceMode", PropertyValue::of_text("SMOOTH")}},
         {0.1, 0.1, 0.008, 0.008, 0.02}},
        {"custom, zTolerance only",
         {{"toleranceMode", PropertyValue::of_text("CUSTOM")},
          {"zTolerance", PropertyValue::of_double(0.03)}},
         {0.03, 0.05, 0.005, 0.005, 0.01}},
        {"custom, every number",
         {{"toleranceMode", PropertyValue::of_text("CUSTOM")},
          {"zTolerance", PropertyValue::of_double(0.04)},
          {"maxZRaise", PropertyValue::of_double(0.2)},
          {"significanceThreshold", PropertyValue::of_double(0.3)}},
         {0.04, 0.2, 0.005, 0.005, 0.3}},
        {"normal ignores the numbers",
         {{"toleranceMode", PropertyValue::of_text("NORMAL")},
          {"zTolerance", PropertyValue::of_double(0.03)},
          {"maxZRaise", PropertyValue::of_double(0.2)},
          {"significanceThreshold", PropertyValue::of_double(0.3)}},
         {0.05, 0.05, 0.005, 0.005, 0.01}},
        {"strict ignores the numbers",
         {{"toleranceMode", PropertyValue::of_text("STRICT")},
          {"zTolerance", PropertyValue::of_double(0.03)}},
         {0.02, 0.02, 0.003, 0.003, 0.005}},
    };
    for (const ToleranceRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Declared before the settings that are constructed from it, so it is destroyed after
        // them.
        property::PropertyChangeSupport events;
        VCarveSettings settings(events);
        for (const auto& [key, value] : row.settings) {
            ASSERT_TRUE(settings.set(key, value).has_value()) << key;
        }
        const SharedOptimizer optimizer = optimizer_for_mode(settings.state());
        EXPECT_EQ(optimizer->tolerances(), row.expected);
        // A new optimizer starts with untouched counters, whatever its mode.
        EXPECT_EQ(optimizer->diagnostics(), OptimizerDiagnostics{});
    }
}

// Unset settings read as no value, although a usable tolerance set is still derived from them.
TEST(VCarveTolerances, ANewOperationReadsNoFloorStepover) {
    property::PropertyChangeSupport events;
    VCarveSettings settings(events);
    EXPECT_FALSE(settings.get("floorStepover").has_value());
    EXPECT_FALSE(settings.get("toleranceMode").has_value());
}

TEST(LastOptimizer, KeepsTheLatestAndReleasesTheOneBefore) {
    LastOptimizer last;
    EXPECT_EQ(last.get(), nullptr);
    // A weak pointer watches the first optimizer without keeping it alive, which a shared pointer
    // here would do.
    std::weak_ptr<MedialAxisOptimizer> first;
    {
        SharedOptimizer a = optimizer_for_mode({});
        first = a;
        last.store(a);
    }
    // The block's own reference is gone, so the slot alone keeps the optimizer alive.
    EXPECT_FALSE(first.expired());
    SharedOptimizer b = optimizer_for_mode({});
    last.store(b);
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(last.get(), b);
}

// The increment is a plain +=, so the total holds only if with_diagnostics runs its callback
// exclusively. Four threads of 1000 steps must give 4000; a lost update would give less.
TEST(MedialAxisOptimizer, CountersAddUpAcrossThreads) {
    MedialAxisOptimizer optimizer(Tolerances{});
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                optimizer.with_diagnostics([](OptimizerDiagnostics& d) { d.branches += 1; });
            }
        });
    }
    // Destroying a jthread joins it, so all increments are finished before the count is read.
    threads.clear();
    EXPECT_EQ(optimizer.diagnostics().branches, 4000U);
}

// Each call makes a new object with equal geometry, which lets the tests tell identity apart from
// equality.
PathPtr shared_square() {
    return std::make_shared<path::BasePath>(square());
}

// A result the computations below hand out, told apart by its size.
MedialAxisCache::Compute counting(int& calls, size_t paths = 1) {
    // The counter is captured by reference and must outlive the returned function; the path count
    // is copied.
    return [&calls, paths]() -> CamResult<MedialAxisResult> {
        ++calls;
        MedialAxisResult result;
        result.paths.resize(paths);
        return result;
    };
}

TEST(MedialAxisCache, ReusesOnlyTheSameObjectsAndTheSameOffsetBits) {
    const PathPtr edge = shared_square();
    const PathPtr a = shared_square();
    const PathPtr b = shared_square();
    MedialAxisCache cache;
    int calls = 0;
    auto compute = counting(calls);
    std::vector<PathPtr> islands{a, b};

    const auto first = cache.result_for(edge, islands, 0.0, compute);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(calls, 1);
    const auto again = cache.result_for(edge, islands, 0.0, compute);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(calls, 1);
    // Equal pointers: the second call returns the same result object, not an equal one.
    EXPECT_EQ(*again, *first);

    struct Change {
        const char* name;
        PathPtr edge;
        std::vector<PathPtr> islands;
        double offset;
    };
    // An equal copy of an island, a reordering, a dropped island, another
    // edge and a moved offset (a flat bottom switched on, or -0 for 0) each
    // compute afresh; the unchanged call after each reuses.
    const PathPtr b_copy = std::make_shared<path::BasePath>(static_cast<path::BasePath&>(*b));
    // The rows run in order, each compared with the one before, because a single entry is kept.
    // Offset 0.0 with islands a and b was computed at the start, yet it is computed again after
    // the -0.0 row. That row also shows that the bits are compared, since -0.0 == 0.0 as numbers.
    const std::vector<Change> changes = {
        {"flat bottom on", edge, {a, b}, 2.5},
        {"negative zero", edge, {a, b}, -0.0},
        {"flat bottom off", edge, {a, b}, 0.0},
        {"equal new island", edge, {a, b_copy}, 0.0},
        {"reordered islands", edge, {b_copy, a}, 0.0},
        {"island dropped", edge, {b_copy}, 0.0},
        {"other edge", shared_square(), {b_copy}, 0.0},
    };
    // Starts at 1 for the call made above; the seven rows add one each and end at 8.
    int expected_calls = 1;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        ASSERT_TRUE(cache.result_for(change.edge, change.islands, change.offset, compute));
        EXPECT_EQ(calls, ++expected_calls);
        ASSERT_TRUE(cache.result_for(change.edge, change.islands, change.offset, compute));
        EXPECT_EQ(calls, expected_calls);
        const Cached cached = cache.snapshot();
        EXPECT_EQ(cached.edge, change.edge);
        EXPECT_EQ(cached.islands, change.islands);
        EXPECT_FALSE(cached.paths_only.has_value());
    }
    cache.clear();
    const Cached cleared = cache.snapshot();
    EXPECT_FALSE(cleared.result);
    EXPECT_FALSE(cleared.edge);
    EXPECT_TRUE(cleared.islands.empty());
    EXPECT_EQ(cleared.fill_offset, 0.0);
    // The offset was already 0.0 before the first clear, so that check could not tell a reset from
    // a kept value. Repeating it with 2.5 shows that clear() drops the result but keeps the
    // offset.
    ASSERT_TRUE(cache.result_for(edge, islands, 2.5, compute));
    cache.clear();
    EXPECT_EQ(cache.snapshot().fill_offset, 2.5);
    EXPECT_FALSE(cache.snapshot().result);
}

TEST(MedialAxisCache, AFailedComputationLeavesTheCacheAsItWas) {
    const PathPtr edge = shared_square();
    MedialAxisCache cache;
    int calls = 0;
    ASSERT_TRUE(cache.result_for(edge, {}, 0.0, counting(calls, 3)));
    // A different edge misses the cache and forces the failing computation to run; with the cached
    // edge it would not be called.
    const auto failed = cache.result_for(shared_square(), {}, 0.0, [] {
        return CamResult<MedialAxisResult>(std::unexpected(CamError::invalid_state("no axis")));
    });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), CamError::invalid_state("no axis"));
    const Cached cached = cache.snapshot();
    EXPECT_EQ(cached.edge, edge);
    ASSERT_NE(cached.result, nullptr);
    // Three paths identify the earlier result as the survivor.
    EXPECT_EQ(cached.result->paths.size(), 3U);

    cache.clear();
    EXPECT_EQ(cache.snapshot().result, nullptr);
    ASSERT_TRUE(cache.result_for(edge, {}, 0.0, counting(calls, 3)));
    // The failing function does not count, so 2 means the first computation and the one after the
    // clear.
    EXPECT_EQ(calls, 2);
}

TEST(MedialAxisCache, ComputesOnceWhenTwoGenerationsAskTogether) {
    const PathPtr edge = shared_square();
    MedialAxisCache cache;
    // Atomic because a cache that let two computations overlap would increment it from several
    // threads.
    std::atomic<int> calls = 0;
    auto slow = [&]() -> CamResult<MedialAxisResult> {
        ++calls;
        // Keeps the first computation running long enough for the other threads to arrive while it
        // is unfinished; they must wait for its result rather than start their own.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return MedialAxisResult{};
    };
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] { ASSERT_TRUE(cache.result_for(edge, {}, 0.0, slow)); });
        }
    }
    EXPECT_EQ(calls.load(), 1);
}

}  // namespace
}  // namespace rid_uri::operation::vcarve::vcarve_records_test
