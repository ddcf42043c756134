// Reading the stock model back: the chunk slots of an index box, and the
// visit of the voxels of one state against a voxel-by-voxel scan.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "lib_voxel/flag_marking.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "lib_voxel/voxel_visit.hpp"

namespace lib_voxel::voxel_visit_test {
namespace {

using Voxel = std::tuple<int32_t, int32_t, int32_t>;

// Expands the inclusive boxes handed to the callback into single voxels. A set alone would swallow
// a voxel reported twice, so failed inserts are counted and checked apart from the comparison with
// scanned().
std::set<Voxel> visited(const VoxelGrid& grid, const VoxelBox& box, StateTest test) {
    std::set<Voxel> out;
    size_t overlaps = 0;
    visit_voxels(grid, box, test, [&](const VoxelBox& b) {
        // An inverted box would make the loops below run zero times and vanish from the result, so
        // the order of the corners is checked first.
        EXPECT_LE(b.min_x, b.max_x);
        EXPECT_LE(b.min_y, b.max_y);
        EXPECT_LE(b.min_z, b.max_z);
        for (int32_t z = b.min_z; z <= b.max_z; ++z)
            for (int32_t y = b.min_y; y <= b.max_y; ++y)
                for (int32_t x = b.min_x; x <= b.max_x; ++x)
                    overlaps += out.emplace(x, y, z).second ? 0 : 1;
    });
    EXPECT_EQ(overlaps, 0u) << "boxes overlap";
    return out;
}

// The reference answer: reads the voxels one at a time and tests each. Taking the larger minimum
// and the smaller maximum keeps the reads inside the grid; a box that misses the grid, or is
// inverted, leaves a loop whose start lies past its end and so an empty set.
std::set<Voxel> scanned(const VoxelGrid& grid, const VoxelBox& box, StateTest test) {
    std::set<Voxel> out;
    const VoxelBox g = grid.bounds();
    for (int32_t z = std::max(box.min_z, g.min_z); z <= std::min(box.max_z, g.max_z); ++z)
        for (int32_t y = std::max(box.min_y, g.min_y); y <= std::min(box.max_y, g.max_y); ++y)
            for (int32_t x = std::max(box.min_x, g.min_x); x <= std::min(box.max_x, g.max_x); ++x)
                if (test.matches(grid.material_at_voxel(x, y, z)))
                    out.emplace(x, y, z);
    return out;
}

TEST(ChunksInBox, SlotsOfTheBoxInKeyOrderClippedToTheGrid) {
    // 0.5 mm voxels over 40 × 20 × 10 mm: indexes 0..79, 0..39, -20..-1.
    auto grid = VoxelGrid::create({0, 0, -10, 40, 20, 0}, 0.5);
    ASSERT_TRUE(grid.has_value());
    const int32_t s = grid->chunk_shift();
    const VoxelBox all = grid->bounds();
    // Nothing has been filled, so slots are listed by position alone. The nullopt stands for no
    // second box to clip by.
    const auto every = grid->chunks_in_box(all, std::nullopt);
    // Index of the last voxel's chunk, counted from the grid's minimum, plus one, so that a
    // partial last chunk counts too. With a shift of 5, 80 voxels give (79 >> 5) + 1 = 3.
    const auto per_axis = [&](int a) { return ((grid->max()[a] - grid->min()[a]) >> s) + 1; };
    EXPECT_EQ(every.size(), static_cast<size_t>(per_axis(0) * per_axis(1) * per_axis(2)));
    // Strictly rising keys prove both the order and that no slot is listed twice.
    for (size_t i = 1; i < every.size(); ++i)
        EXPECT_LT(every[i - 1].key, every[i].key);
    for (const ChunkPosition& at : every) {
        // Chunks are counted from the grid's minimum and not from index 0; z starts at -20 here,
        // so the raw origin would give a different chunk index.
        const int64_t cx = (at.origin[0] - grid->min()[0]) >> s;
        const int64_t cy = (at.origin[1] - grid->min()[1]) >> s;
        const int64_t cz = (at.origin[2] - grid->min()[2]) >> s;
        EXPECT_EQ(at.key, VoxelGrid::chunk_key(cx, cy, cz));
    }
    // A box reaching past the grid lists the same slots as the grid's own box.
    const VoxelBox wide{-1000, -1000, -1000, 1000, 1000, 1000};
    EXPECT_EQ(grid->chunks_in_box(wide, std::nullopt).size(), every.size());
    // One voxel: its own chunk only.
    const auto one = grid->chunks_in_box({3, 3, -3, 3, 3, -3}, std::nullopt);
    ASSERT_EQ(one.size(), 1u);
    // Voxel -3 lies 17 above the grid's bottom at -20, so this origin holds only while a chunk is
    // more than 17 voxels high, which for a power of two means at least 32.
    EXPECT_EQ(one[0].origin, (std::array<int32_t, 3>{0, 0, grid->min()[2]}));
    // Empty on any axis, after the clip or the grid: nothing.
    EXPECT_TRUE(grid->chunks_in_box({100, 0, -5, 200, 5, -1}, std::nullopt).empty());
    // The second box starts at z 0, just above the grid's top index of -1, so the two have no
    // layer in common.
    EXPECT_TRUE(grid->chunks_in_box(all, VoxelBox{0, 0, 0, 5, 5, 5}).empty());
    EXPECT_TRUE(grid->chunks_in_box({5, 0, -5, 4, 5, -1}, std::nullopt).empty());
    // The second box narrows the first: a single voxel at the grid's lowest corner leaves one slot
    // of the whole list.
    EXPECT_EQ(grid->chunks_in_box(all, VoxelBox{0, 0, -20, 0, 0, -20}).size(), 1u);
}

TEST(VoxelVisit, EqualsAVoxelByVoxelScanOnRandomCarvings) {
    std::mt19937 rng(20261215);
    // Counts the comparisons whose expected set is not empty, so that the test cannot pass on
    // empty sets agreeing with each other.
    int checked = 0;
    for (int round = 0; round < 12; ++round) {
        // Small grids with several chunks; odd extents leave partial chunks.
        const double r = round % 2 == 0 ? 0.25 : 0.5;
        auto created = VoxelGrid::create({-3.1, 1.7, -6.3, 17.9, 13.3, 0}, r);
        ASSERT_TRUE(created.has_value());
        VoxelGrid& grid = *created;
        // The carves below only clear the material bit, so the grid has to start full.
        grid.fill_stock(StockRegion(grid.bounds()));
        const VoxelBox g = grid.bounds();
        std::uniform_int_distribution<int32_t> ux(g.min_x, g.max_x);
        std::uniform_int_distribution<int32_t> uy(g.min_y, g.max_y);
        std::uniform_int_distribution<int32_t> uz(g.min_z, g.max_z);
        // Added to an inclusive corner, this gives boxes of 1 to 10 voxels a side, which may reach
        // past the grid's upper faces.
        std::uniform_int_distribution<int32_t> span(0, 9);
        const auto random_box = [&] {
            const int32_t x = ux(rng), y = uy(rng), z = uz(rng);
            // Braces evaluate the three span draws from left to right, so the sequence of random
            // numbers maps to the axes in a fixed order.
            return VoxelBox{x, y, z, x + span(rng), y + span(rng), z + span(rng)};
        };
        for (int i = 0; i < 25; ++i) {
            mark_flags_in_volume(grid, BoxVolume(random_box()), kMarkedBit, FlagMode::Set);
            // Columns carved down from the top, and single voxels.
            VoxelBox carve = random_box();
            // Raising the top to the grid's last layer turns the random box into a cut that is
            // open from above.
            carve.max_z = g.max_z;
            mark_flags_in_volume(grid, BoxVolume(carve), kMaterialBit, FlagMode::Clear);
            const int32_t x = ux(rng), y = uy(rng), z = uz(rng);
            mark_flags_in_volume(grid, BoxVolume({x, y, z, x, y, z}), kMaterialBit,
                                 FlagMode::Clear);
            mark_flags_in_volume(grid, BoxVolume(random_box()), kCollisionBit, FlagMode::Set);
        }
        // The whole grid, a box 5 voxels larger on every side, a random box, and a slab of the
        // bottom layer. The slab's x ends are drawn independently, so they may be inverted, and
        // then both sides must come out empty.
        const VoxelBox crops[] = {
            g,
            {g.min_x - 5, g.min_y - 5, g.min_z - 5, g.max_x + 5, g.max_y + 5, g.max_z + 5},
            random_box(),
            {ux(rng), g.min_y, g.min_z, ux(rng), g.max_y, g.min_z}};
        // The first argument picks the bits and the second gives the value they must have:
        // material present, neither material nor mark, collision set.
        const StateTest tests[] = {StateTest(kMaterialBit, kMaterialBit),
                                   StateTest(kMaterialBit | kMarkedBit, 0),
                                   StateTest(kCollisionBit, kCollisionBit)};
        for (const VoxelBox& crop : crops) {
            for (const StateTest& test : tests) {
                const auto expected = scanned(grid, crop, test);
                EXPECT_EQ(visited(grid, crop, test), expected) << "round " << round;
                checked += expected.empty() ? 0 : 1;
            }
        }
    }
    // 12 rounds of 4 crops and 3 tests make 144 comparisons, of which more than 60 must have found
    // voxels.
    EXPECT_GT(checked, 60);
}

TEST(VoxelVisit, AbsentChunksReadAsTheBackground) {
    auto grid = VoxelGrid::create({0, 0, -4, 40, 40, 0}, 0.5);
    ASSERT_TRUE(grid.has_value());
    // Nothing filled: every chunk is absent and holds the background 0.
    EXPECT_TRUE(visited(*grid, grid->bounds(), StateTest(kMaterialBit, kMaterialBit)).empty());
    // x 10..40, y 10..12 and z -8..-6 hold 31 × 3 × 3 = 279 voxels. An absent chunk has to be
    // reported cut to the box, not as a whole chunk.
    const VoxelBox part{10, 10, -8, 40, 12, -6};
    EXPECT_EQ(visited(*grid, part, StateTest(kMaterialBit, 0)).size(), 31u * 3 * 3);
}

}  // namespace
}  // namespace lib_voxel::voxel_visit_test
