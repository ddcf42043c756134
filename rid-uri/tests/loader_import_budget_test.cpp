// What the budgets of the drill program and of a drawing's blocks count
// holds for the whole import, from the file's text to the part's paths: the
// peak allocation of imports of many holes, of a long routed slot and of
// arrays of placed blocks stays within what the budget counts for them.
// Peak allocation is counted by the sanitizer's allocator hooks, or read
// as the process's peak resident size where the tests run without them.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "allocation_meter.hpp"
#include "lib_excellon/excellon.hpp"
#include "rid_uri/loader/dxf_load.hpp"
#include "rid_uri/loader/pcb_load.hpp"
#include "temp_dir.hpp"

namespace rid_uri::loader::loader_import_budget_test {
namespace {

namespace fs = std::filesystem;

uint64_t peak_allocation(const std::function<void()>& work) {
    EXPECT_TRUE(lib_base::test::allocation_hooks_installed());
    return lib_base::test::measure_allocation(work).peak;
}

fs::path write(test_support::TempDir& dir, const std::string& name, const std::string& text) {
    const fs::path file = dir.file(name);
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

TEST(ImportBudget, DrillProgramsTakeNoMoreThanTheirBudgetCounts) {
    test_support::TempDir dir{"drill-budget"};
    constexpr int kHoles = 20000;
    std::string holes = "M48\nMETRIC\nT1C0.8\nT2C1.2\n%\nT1\n";
    for (int i = 0; i < kHoles; ++i) {
        holes += "X" + std::to_string(i % 200) + ".5Y" + std::to_string(i / 200) + ".5\n";
        if (i == kHoles / 2) {
            holes += "T2\n";
        }
    }
    const fs::path many = write(dir, "holes.drl", holes + "M30\n");
    std::size_t paths = 0;
    const uint64_t holes_peak = peak_allocation([&] {
        auto loaded = load_excellon_part(many);
        ASSERT_TRUE(loaded) << loaded.error().message();
        paths = loaded->parts[0]->paths().size();
    });
    EXPECT_EQ(paths, static_cast<std::size_t>(kHoles));
    const uint64_t holes_counted = kHoles * lib_excellon::kBytesPerHole;
    EXPECT_LT(holes_peak, holes_counted) << holes_peak / kHoles << " bytes a hole at the peak";

    constexpr int kPoints = 20000;
    std::string route = "M48\nMETRIC\nT1C2\n%\nT1\nG00X0Y0\nM15\n";
    for (int i = 1; i <= kPoints; ++i) {
        route += "G01X" + std::to_string(i) + ".0Y" + std::to_string(i % 2) + ".0\n";
    }
    const fs::path slot = write(dir, "slot.drl", route + "M16\nM30\n");
    const uint64_t slot_peak = peak_allocation([&] {
        auto loaded = load_excellon_part(slot);
        ASSERT_TRUE(loaded) << loaded.error().message();
        paths = loaded->parts[0]->paths().size();
    });
    EXPECT_EQ(paths, 1u);
    // The route's points, the first at M15, and the slot.
    const uint64_t slot_counted = (kPoints + 2) * lib_excellon::kBytesPerSlotPoint;
    EXPECT_LT(slot_peak, slot_counted) << slot_peak / kPoints << " bytes a point at the peak";
}

// The drawing of one INSERT placing 100 × 100 copies of block B, made of
// `body`.
std::string arrayed(const std::string& body) {
    return "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nB\n70\n0\n10\n0\n20\n0\n" + body +
           "0\nENDBLK\n8\n0\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n8\n0\n2\nB\n10\n0\n"
           "20\n0\n70\n100\n71\n100\n44\n5\n45\n5\n0\nENDSEC\n0\nEOF\n";
}

std::string line(int x1, int y1, int x2, int y2) {
    return "0\nLINE\n8\n0\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) + "\n11\n" +
           std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
}

TEST(ImportBudget, PlacedBlocksTakeNoMoreThanTheirBudgetCounts) {
    test_support::TempDir dir{"block-budget"};
    const struct {
        const char* what;
        std::string body;
        uint64_t vertices;  // of one copy
        std::size_t paths;  // of one copy
    } cases[] = {
        // A square of lines, a circle and an open polyline with an arc.
        {"pieces that chain",
         line(0, 0, 1, 0) + line(1, 0, 1, 1) + line(1, 1, 0, 1) + line(0, 1, 0, 0) +
             "0\nCIRCLE\n8\n0\n10\n2\n20\n0.5\n40\n0.3\n"
             "0\nLWPOLYLINE\n8\n0\n90\n3\n70\n0\n10\n3\n20\n0\n10\n3\n20\n0.5\n42\n0.5\n10\n"
             "3.5\n20\n1\n",
         8 + 3 + 3, 3},
        // Lines apart, each its own path.
        {"lines apart", line(0, 0, 1, 0) + line(0, 1, 1, 1) + line(0, 2, 1, 2) + line(0, 3, 1, 3),
         8, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = write(dir, "blocks.dxf", arrayed(c.body));
        const uint64_t placed = 100 * 100 * c.vertices;
        std::size_t paths = 0;
        const uint64_t peak = peak_allocation([&] {
            auto loaded = load_dxf_part(file, true);
            ASSERT_TRUE(loaded) << loaded.error().message();
            paths = loaded->parts[0]->paths().size();
        });
        EXPECT_EQ(paths, 100 * 100 * c.paths);
        EXPECT_LT(peak, placed * kDxfBytesPerPlacedVertex)
            << peak / placed << " bytes a vertex at the peak";
    }
}

}  // namespace
}  // namespace rid_uri::loader::loader_import_budget_test
