// The layer's memory budget: what a file asks for is refused, naming the
// budget and the line, before it is allocated; what is read within it takes
// no more than the budget's own estimate. Peak allocation is counted by the
// sanitizer's allocator hooks, or read as the process's peak resident size
// where the tests run without them.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include "lib_gerber/gerber.hpp"
#include "support.hpp"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator interface (GCC ships no header for it).
extern "C" {
size_t __sanitizer_get_allocated_size(const volatile void* pointer);
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
}
#define VELLORAN_COUNTS_ALLOCATIONS 1
#endif

namespace lib_gerber::memory_budget_test {
namespace {

using test::parse_ok;

#if VELLORAN_COUNTS_ALLOCATIONS
std::atomic<bool> counting{false};
std::atomic<int64_t> live{0};
std::atomic<int64_t> peak{0};

void on_malloc(const volatile void*, size_t size) {
    if (!counting.load(std::memory_order_relaxed)) {
        return;
    }
    const int64_t now = live.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
    int64_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}

void on_free(const volatile void* pointer) {
    if (counting.load(std::memory_order_relaxed) && pointer != nullptr) {
        live.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(pointer)));
    }
}

// The most bytes `work` held allocated at once.
uint64_t peak_allocation(const std::function<void()>& work) {
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    EXPECT_TRUE(installed);
    live = 0;
    peak = 0;
    counting = true;
    work();
    counting = false;
    return static_cast<uint64_t>(std::max<int64_t>(peak.load(), 0));
}
#else
uint64_t resident_peak() {
    std::ifstream status("/proc/self/status");
    std::string key;
    uint64_t kib = 0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> kib;
            break;
        }
        status.ignore(4096, '\n');
    }
    return kib * 1024;
}

// The growth of the process's peak resident size while `work` ran, its peak
// reset first.
uint64_t peak_allocation(const std::function<void()>& work) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const uint64_t before = resident_peak();
    work();
    const uint64_t after = resident_peak();
    return after > before ? after - before : 0;
}
#endif

// Eight blocks, each of `copies` copies a micrometre apart of a flash of a
// 4096-gon, the blocks 10 mm apart.
std::string repeated_4096_gons(int copies) {
    std::string text = "%FSLAX33Y33*%%MOMM*%%ADD10P,1X4096*%D10*\n";
    for (int block = 0; block < 8; ++block) {
        text += "%SRX" + std::to_string(copies) + "Y1I0.001J0*%\nX" +
                std::to_string(block * 10000) + "Y0D03*\n%SR*%\n";
    }
    return text;
}

TEST(MemoryBudget, RepeatedBlocksAreReadWithinTheBudgetOrRefused) {
    // 8 × 1024 copies of 4096 vertices: about 6 GB for their union. Refused
    // at the %SR of the block whose copies the budget no longer pays for,
    // before they are made; nothing near the budget is allocated first.
    const std::string big = repeated_4096_gons(1024);
    std::optional<GerberError> error;
    const uint64_t refused_peak = peak_allocation([&] {
        auto layer = parse_gerber(big);
        if (!layer) {
            error = layer.error();
        }
    });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->to_string(),
              "line 8: step and repeat %SRX1024Y1I0.001J0*%: 1024 copies of a block of 4096 "
              "vertices would need about 768 MiB more, beyond the layer's memory budget of 2 GiB "
              "(511 MiB left); import one copy of the block");
    EXPECT_LT(refused_peak, kLayerBudgetBytes / 16);

    // Eight copies each: read, and within what the budget counted for it.
    const std::string small = repeated_4096_gons(8);
    size_t shapes = 0;
    const uint64_t read_peak = peak_allocation([&] {
        const GerberLayer layer = parse_ok(small);
        shapes = test::copper(layer).size();
    });
    EXPECT_EQ(shapes, 8u);
    const uint64_t counted = 8 * 8 * 4096 * kBytesPerDrawnVertex;
    EXPECT_LT(read_peak, counted) << read_peak << " bytes at the peak";
}

}  // namespace
}  // namespace lib_gerber::memory_budget_test
