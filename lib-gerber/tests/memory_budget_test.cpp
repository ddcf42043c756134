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

#include "allocation_meter.hpp"
#include "lib_gerber/gerber.hpp"
#include "support.hpp"

namespace lib_gerber::memory_budget_test {
namespace {

using test::parse_ok;

// The most bytes `work` held allocated at once.
uint64_t peak_allocation(const std::function<void()>& work) {
    EXPECT_TRUE(lib_base::test::allocation_hooks_installed());
    return lib_base::test::measure_allocation(work).peak;
}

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
              "vertices would need about 896 MiB more, beyond the layer's memory budget of 2 GiB "
              "(255 MiB left); import one copy of the block");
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
