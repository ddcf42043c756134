/*
 * Checks that parallel_map keeps results in item order and hands a worker's exception to the
 * caller with its type and text intact. The first test compares the map with a plain loop, with
 * the parallel flag off and on. The second counts completed calls and compares them with a number
 * worked out from the chunk size, so it depends on how the map divides its items.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "parallel.hpp"

namespace lib_medial_axis::parallel_test {
namespace {

std::vector<int> numbers(int n) {
    std::vector<int> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), 0);
    return v;
}

TEST(ParallelMapTest, ResultsInItemOrderParallelOrNot) {
    for (int n : {0, 1, 63, 64, 1000}) {
        const std::vector<int> items = numbers(n);
        for (bool parallel : {false, true}) {
            const auto out = parallel_map(std::span<const int>(items), parallel,
                                          [](const int& i) { return 3 * i; });
            // Ends the test on a size mismatch, because the loop below indexes items by the length
            // of out.
            ASSERT_EQ(out.size(), items.size());
            for (size_t i = 0; i < out.size(); ++i) {
                EXPECT_EQ(out[i], 3 * items[i]);
            }
        }
    }
}

// A throwing worker reaches the caller as its exception, after the other
// workers finished their chunks (none is left running on the caller's data).
TEST(ParallelMapTest, WorkerExceptionIsRaisedInCallerAfterJoin) {
    if (logical_processors() < 2) {
        GTEST_SKIP() << "one processor: the map runs serially";
    }
    const std::vector<int> items = numbers(4096);
    // Several workers add to this at once, so a plain int would be a data race.
    std::atomic<int> done{0};
    try {
        (void)parallel_map(std::span<const int>(items), true, [&](const int& i) {
            if (i == 4000) {
                throw std::runtime_error("item 4000");
            }
            done.fetch_add(1);
            return i;
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "item 4000");
    }
    // Every other chunk ran whole; the throwing chunk stopped at its item.
    const size_t p = logical_processors();
    // Rounds up. With 8 processors a chunk is 512, lo is 3584 and hi is 4096: 3584 calls from the
    // other chunks plus 416 before the throw make 4000.
    const size_t chunk = (4096 + p - 1) / p;
    const size_t lo = 4000 / chunk * chunk;
    // Rounding up can carry the last chunk past the items: with 3 processors 2732 + 1366 is 4098,
    // cut to 4096.
    const size_t hi = std::min<size_t>(4096, lo + chunk);
    EXPECT_EQ(static_cast<size_t>(done.load()), 4096 - (hi - lo) + (4000 - lo));
}

TEST(ParallelMapTest, SerialMapPassesExceptionOn) {
    const std::vector<int> items = numbers(10);
    EXPECT_THROW((void)parallel_map(std::span<const int>(items), true,
                                    [](const int& i) -> int {
                                        if (i == 5) {
                                            throw std::logic_error("five");
                                        }
                                        return i;
                                    }),
                 std::logic_error);
}

}  // namespace
}  // namespace lib_medial_axis::parallel_test
