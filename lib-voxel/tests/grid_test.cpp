/*
 * Checks a sparse voxel grid and its cursor through their public calls: a grid is created from a
 * box in millimetres and a resolution, filled with stock regions in voxel coordinates, then read
 * back by point, voxel, chunk or cursor. Material is 0 for background and 1 after a stock fill.
 * Creation allocates no chunks; a fill adds the ones its region meets, so a read before a fill
 * gives 0. Voxel boxes include both their end voxels, and the expected numbers below depend on
 * that. The tests build their own grids and share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "lib_voxel/voxel_cursor.hpp"
#include "lib_voxel/voxel_grid.hpp"

namespace lib_voxel::grid_test {
namespace {

VoxelGrid make_grid(const std::array<double, 6>& box, double resolution) {
    auto g = VoxelGrid::create(box, resolution);
    // The error text is streamed only when the expectation fails, so error() is not called on a
    // result that holds a grid.
    EXPECT_TRUE(g.has_value()) << g.error().to_string();
    return std::move(*g);
}

TEST(VoxelGrid, ChunkEdgeIsAQuarterOfTheLargestExtentWithinLimits) {
    struct Case {
        double extent_mm;
        int32_t chunk;
        int32_t root;
    };
    for (const Case c : {Case{100, 32, 128}, Case{256, 64, 256}, Case{5000, 1024, 8192},
                         Case{1, 32, 1}, Case{3, 32, 4}, Case{255, 32, 256}}) {
        // At 1 mm per voxel the extent is also the voxel count, and the other two axes hold one
        // voxel, so x alone decides the chunk size.
        const VoxelGrid g = make_grid({0, 0, 0, c.extent_mm, 1, 1}, 1.0);
        EXPECT_EQ(g.chunk_size(), c.chunk) << c.extent_mm;
        // The mask equals size minus one because the size is a power of two; it picks out the
        // position within a chunk.
        EXPECT_EQ(g.chunk_mask(), c.chunk - 1);
        EXPECT_EQ(g.root_size(), c.root) << c.extent_mm;
        EXPECT_EQ(g.max()[0], static_cast<int32_t>(c.extent_mm) - 1);
    }
}

TEST(VoxelGrid, BoundsTakeTheVoxelsWhoseCentresLieInTheBox) {
    const VoxelGrid g = make_grid({0, -1.0, 2.0, 10.0, 1.0, 2.05}, 0.5);
    // On x, voxel 19 has its centre at 9.75 and is the last one inside 10. On z, voxel 4 has its
    // centre at 2.25, past 2.05, so no centre lies in the box and the voxel holding the minimum
    // 2.0 is taken.
    EXPECT_EQ(g.bounds(), (VoxelBox{0, -2, 4, 19, 1, 4}));
    // Thinner than one voxel centre: the voxel holding the minimum.
    const VoxelGrid thin = make_grid({0, 0, 0.2, 10, 10, 0.3}, 1.0);
    EXPECT_EQ(thin.min()[2], 0);
    EXPECT_EQ(thin.max()[2], 0);
    EXPECT_DOUBLE_EQ(thin.voxels_per_mm(), 1.0);
    EXPECT_EQ(thin.chunk_count(), 0u);
}

// Callers see these texts, so they are compared whole. The two size limits are separate: 1000 mm
// at 0.001 is a million voxels per axis, 10^18 in all, which breaks the voxel limit of 2^38. The
// long thin box has just 10^8 voxels, but in chunks of 1024 that is 97656.25, rounded up to 97657
// chunks.
TEST(VoxelGrid, RefusesBadSettingsWithTheirTexts) {
    struct Case {
        std::array<double, 6> box;
        double resolution;
        std::string text;
    };
    const Case cases[] = {
        {{0, 0, 0, 1, 1, 1}, 0.0, "resolution must be positive, got: 0"},
        {{0, 0, 0, 1, 1, 1}, -0.25, "resolution must be positive, got: -0.25"},
        {{0, 0, 0, 1, 1, 1}, std::nan(""), "resolution must be positive, got: NaN"},
        {{0, 0, 2, 1, 1, 1}, 1.0, "inverted bounds: max must be >= min"},
        {{0, 0, 0, 1000, 1000, 1000},
         0.001,
         "stock grid too large: it would hold 1000000000000000000 voxels, more than the limit "
         "of 274877906944; use a coarser resolution or a smaller stock"},
        {{0, 0, 0, 100000, 0.001, 0.001},
         0.001,
         "stock grid too large: it would hold 97657 chunks, more than the limit of 65536; use a "
         "coarser resolution or a smaller stock"},
    };
    for (const Case& c : cases) {
        const auto g = VoxelGrid::create(c.box, c.resolution);
        // The fatal form ends the test here, so error() below is not read from a result that holds
        // a grid.
        ASSERT_FALSE(g.has_value()) << c.text;
        EXPECT_EQ(g.error().to_string(), c.text);
    }
    // The argument sets the number of decimals. 0.125 is exact in binary, and the tie goes to the
    // even digit, giving 0.12 and not 0.13.
    EXPECT_EQ(VoxelError::resolution(0.125).to_string(2), "resolution must be positive, got: 0.12");
    EXPECT_EQ(VoxelError::chunk_shift(11).to_string(), "chunkSizeShift must be 1-10, got: 11");
    EXPECT_EQ(VoxelError::shift_range(0, 12).to_string(),
              "shift range must be within 1-10, got: 0-12");
    EXPECT_EQ(VoxelError::iterations().to_string(), "iterations must be >= 1, got: 0");
    EXPECT_EQ(VoxelError::max_depth(-1.5).to_string(), "maxDepth must be positive, got: -1.5");
}

TEST(VoxelGrid, ReadsOutsideTheBoundsOrChunksGiveTheBackground) {
    VoxelGrid g = make_grid({0, 0, 0, 100, 100, 10}, 1.0);
    EXPECT_EQ(g.material_at_point(5, 5, 5), 0);
    g.fill_stock(StockRegion(g.bounds()));
    EXPECT_EQ(g.material_at_point(5, 5, 5), 1);
    EXPECT_EQ(g.material_at_point(99.5, 99.5, 9.5), 1);
    EXPECT_EQ(g.material_at_point(100.0, 5, 5), 0);
    // The coordinate is floored, giving voxel -1. Truncating towards zero would give voxel 0,
    // which is filled and would read 1.
    EXPECT_EQ(g.material_at_point(-0.01, 5, 5), 0);
    // The value is far beyond any integer voxel index, so the read must settle it as outside
    // without a wrapped index landing in the grid.
    EXPECT_EQ(g.material_at_point(5, 5, 1e300), 0);
    EXPECT_EQ(g.material_at_point(std::nan(""), 5, 5), 1);  // NaN maps to voxel 0
}

TEST(VoxelGrid, StockFillKeepsInsideChunksWholeAndSubdividesTheBorder) {
    VoxelGrid g = make_grid({0, 0, 0, 100, 100, 100}, 1.0);  // chunks of 32, the last reaches 128
    g.fill_stock(StockRegion(g.bounds()));
    const auto chunks = g.chunks();
    // 100 voxels in chunks of 32 need four chunks per axis, and 4 × 4 × 4 = 64.
    EXPECT_EQ(chunks.size(), 64u);
    for (const auto& [key, chunk] : chunks) {
        // A key packs three chunk indices of 21 bits: x lowest, y from bit 21, z from bit 42. The
        // indices count from the grid's anchor.
        const int64_t c[3] = {static_cast<int64_t>(key & 0x1FFFFF),
                              static_cast<int64_t>((key >> 21) & 0x1FFFFF),
                              static_cast<int64_t>(key >> 42)};
        // Chunks 0 to 2 end at voxel 95 and lie wholly in the bounds. Chunk 3 spans 96 to 127, of
        // which only 96 to 99 are filled.
        const bool inside = c[0] < 3 && c[1] < 3 && c[2] < 3;
        if (inside) {
            // A uniform chunk keeps no tree: its root is None and the fill value answers for all
            // its voxels.
            EXPECT_EQ(chunk->root.kind(), OctreeNode::Kind::None);
            EXPECT_EQ(chunk->fill, 1);
        } else {
            EXPECT_EQ(chunk->root.kind(), OctreeNode::Kind::Internal);
        }
    }
    const auto border = g.find_chunk(VoxelGrid::chunk_key(3, 3, 3));
    ASSERT_TRUE(border);
    const std::shared_lock lock(border->lock);
    EXPECT_EQ(border->material_at(3, 3, 3, lock), 1);  // voxel 99
    EXPECT_EQ(border->material_at(4, 3, 3, lock), 0);  // voxel 100, past the bounds
    EXPECT_EQ(border->material_at(31, 31, 31, lock), 0);
}

// Counts the packed leaves below a node by walking its internal nodes; a node of any other kind,
// such as the None root of a uniform chunk, adds nothing.
size_t packed_leaves(const OctreeNode& node) {
    if (node.kind() == OctreeNode::Kind::PackedLeaf) {
        return 1;
    }
    if (node.kind() != OctreeNode::Kind::Internal) {
        return 0;
    }
    size_t n = 0;
    for (const OctreeNode& child : node.children()) {
        n += packed_leaves(child);
    }
    return n;
}

// A read that needs a lock takes the proof of that very lock: a chunk's
// material under another chunk's lock, or a chunk looked up under a lock
// that is not the map's, stops the sanitizer trees.
TEST(VoxelGrid, ReadsUnderALockTakeTheProofOfTheirOwnLock) {
    VoxelGrid g = make_grid({0, 0, 0, 100, 100, 100}, 1.0);
    g.fill_stock(StockRegion(g.bounds()));
    const auto chunk = g.find_chunk(VoxelGrid::chunk_key(0, 0, 0));
    const auto other = g.find_chunk(VoxelGrid::chunk_key(1, 0, 0));
    ASSERT_TRUE(chunk && other);
    {
        // The map's lock is taken before the chunk's, and the scope releases both. The lookup
        // under a held lock must return the same chunk as the one made without a proof.
        const auto map_lock = g.lock_map_shared();
        EXPECT_EQ(g.find_chunk(VoxelGrid::chunk_key(0, 0, 0), map_lock), chunk);
        const std::shared_lock lock(chunk->lock);
        EXPECT_EQ(chunk->material_at(0, 0, 0, lock), 1);
    }
#if defined(VELLORAN_CHECKS)
    // EXPECT_DEATH runs its statement in a child process, so the check that stops the program
    // there leaves this test running.
    const std::shared_lock lock(other->lock);
    EXPECT_DEATH(static_cast<void>(chunk->material_at(0, 0, 0, lock)),
                 "a lock proof of another mutex");
    EXPECT_DEATH(static_cast<void>(g.find_chunk(VoxelGrid::chunk_key(0, 0, 0), lock)),
                 "a lock proof of another mutex");
#endif
}

// Filling out to whole leaves avoids packed ones, at the price of material beyond the bounds;
// reads must still give 0 there. Bottom starts the leaves at z -60, so the fourth ends at 3.
// LeafTop moves the anchor down to -64, so the last leaf ends at -1, level with the top of the
// bounds.
TEST(VoxelGrid, StockFillOfWholeLeavesPacksNoLeafAndReadsAsTheBounds) {
    // 200 × 150 × 60 voxels in chunks of 32 and leaves of 16: no extent is a
    // whole number of leaves.
    const std::array<double, 6> box{0, 0, -12, 40, 30, 0};
    struct Case {
        ChunkAnchor anchor;
        bool whole_leaves;
        VoxelBox filled;
        size_t packed;
    };
    // The bounds alone pack every leaf they cut: 13 × 10 × 4 leaves less the
    // 12 × 9 × 3 they hold whole.
    for (const Case& c : {Case{ChunkAnchor::Bottom, false, {0, 0, -60, 199, 149, -1}, 196},
                          Case{ChunkAnchor::Bottom, true, {0, 0, -60, 207, 159, 3}, 0},
                          Case{ChunkAnchor::LeafTop, false, {0, 0, -60, 199, 149, -1}, 196},
                          Case{ChunkAnchor::LeafTop, true, {0, 0, -64, 207, 159, -1}, 0}}) {
        auto made = VoxelGrid::create(box, 0.2, c.anchor);
        ASSERT_TRUE(made.has_value());
        VoxelGrid& g = *made;
        ASSERT_EQ(g.bounds(), (VoxelBox{0, 0, -60, 199, 149, -1}));
        EXPECT_EQ(g.anchor()[2], c.anchor == ChunkAnchor::LeafTop ? -64 : -60);
        const VoxelBox region = c.whole_leaves ? g.whole_leaf_bounds() : g.bounds();
        EXPECT_EQ(region, c.filled);
        g.fill_stock(StockRegion(region));
        size_t leaves = 0;
        for (const auto& [key, chunk] : g.chunks()) {
            leaves += packed_leaves(chunk->root);
        }
        EXPECT_EQ(leaves, c.packed);
        // The first chunk starts at the anchor, which under LeafTop is -64, below the lowest voxel
        // of the bounds at -60.
        const std::vector<ChunkPosition> first = g.chunks_in_box(g.bounds(), std::nullopt);
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first.front().origin[2], g.anchor()[2]);
        // The samples straddle leaf borders (191 and 192, 143 and 144) and the bounds. Voxels such
        // as x 200 or z -61 can lie in a filled leaf outside the bounds, where a read that skipped
        // the bounds check would return 1.
        for (const int32_t x : {0, 77, 191, 192, 199, 200}) {
            for (const int32_t y : {0, 31, 143, 144, 149, 150}) {
                for (const int32_t z : {-65, -61, -60, -17, -16, -1, 0}) {
                    const bool in = x <= 199 && y <= 149 && z >= -60 && z <= -1;
                    EXPECT_EQ(g.material_at_voxel(x, y, z), in ? 1 : 0)
                        << x << "," << y << "," << z << " " << c.whole_leaves;
                }
            }
        }
    }
}

TEST(VoxelGrid, StockFillOfASubRegionWithClipAndPrune) {
    VoxelGrid g = make_grid({0, 0, 0, 64, 64, 64}, 1.0);
    const StockRegion r({10, 10, 10, 20, 20, 20}, {15, 0, 0, 63, 63, 63});
    g.fill_stock(r);
    // The box ends at voxel 20 on each axis, inside the first chunk of 32, so the other seven are
    // not created.
    EXPECT_EQ(g.chunk_count(), 1u);
    for (int x = 0; x < 64; x += 3) {
        for (int y = 8; y < 24; ++y) {
            // Box and clip intersect: x runs from 15, set by the clip, to 20, set by the box. The
            // z of 12 lies in both.
            const bool in = x >= 15 && x <= 20 && y >= 10 && y <= 20;
            EXPECT_EQ(g.material_at_voxel(x, y, 12), in ? 1 : 0) << x << "," << y;
        }
    }
    // A region wholly outside the grid creates nothing; one reaching past it
    // creates only the grid's own chunks.
    g.fill_stock(StockRegion({500, 500, 500, 600, 600, 600}));
    EXPECT_EQ(g.chunk_count(), 1u);
    g.fill_stock(StockRegion({-1000000, -1000000, -1000000, 1000000, 1000000, 1000000}));
    EXPECT_EQ(g.chunk_count(), 8u);
    EXPECT_EQ(g.material_at_voxel(63, 63, 63), 1);
}

TEST(VoxelGrid, StockFillSetsExactlyTheVoxelsOfBoxAndClip) {
    // Regions that meet leaves in part on one, two or three axes, cover
    // their rows or layers whole, or reach past the grid; each filled over
    // what the earlier ones left, every voxel checked.
    struct Case {
        VoxelBox box;
        std::optional<VoxelBox> clip;
    };
    const std::vector<Case> cases = {
        {{3, 5, 7, 40, 50, 29}, std::nullopt},
        {{0, 0, 20, 63, 63, 27}, std::nullopt},
        {{0, 17, 33, 63, 30, 60}, std::nullopt},
        {{-9, -9, -9, 90, 90, 2}, VoxelBox{1, 2, -5, 62, 61, 100}},
        {{50, 1, 40, 50, 62, 40}, VoxelBox{0, 0, 0, 63, 31, 63}},
        {{16, 16, 48, 31, 47, 63}, std::nullopt},
    };
    VoxelGrid g = make_grid({0, 0, 0, 64, 64, 64}, 1.0);
    // One byte per voxel, x running fastest. It is not reset between cases, so a fill that wiped
    // earlier material would show as a mismatch.
    std::vector<uint8_t> expected(64 * 64 * 64, 0);
    const auto holds = [](const VoxelBox& b, int x, int y, int z) {
        return x >= b.min_x && x <= b.max_x && y >= b.min_y && y <= b.max_y && z >= b.min_z &&
               z <= b.max_z;
    };
    for (const Case& c : cases) {
        g.fill_stock(c.clip ? StockRegion(c.box, *c.clip) : StockRegion(c.box));
        for (int z = 0; z < 64; ++z) {
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 64; ++x) {
                    if (holds(c.box, x, y, z) && (!c.clip || holds(*c.clip, x, y, z))) {
                        expected[static_cast<size_t>(x + 64 * (y + 64 * z))] = 1;
                    }
                }
            }
        }
        // Mismatches are summed and checked once per region, as a failure for each of the 262144
        // voxels would swamp the output.
        size_t wrong = 0;
        for (int z = 0; z < 64; ++z) {
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 64; ++x) {
                    const uint8_t want = expected[static_cast<size_t>(x + 64 * (y + 64 * z))];
                    wrong += g.material_at_voxel(x, y, z) != want ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << "after the region " << c.box.min_x << "," << c.box.min_y << ","
                             << c.box.min_z;
    }
}

TEST(VoxelGrid, CursorReadsNeighboursAcrossChunkBorders) {
    VoxelGrid g = make_grid({0, 0, 0, 64, 64, 64}, 1.0);  // 2 × 2 × 2 chunks of 32
    g.fill_stock(StockRegion({32, 0, 0, 63, 63, 63}));    // the +x half
    g.fill_stock(StockRegion({5, 6, 7, 5, 6, 7}));        // a single voxel in chunk 0
    // The three numbers are chunk indices, while seek takes a position within that chunk. For
    // chunk 0 the two coordinate systems agree.
    VoxelCursor cursor(g, 0, 0, 0);
    cursor.seek(31, 4, 4);
    EXPECT_EQ(cursor.value(), 0);
    // The neighbourhood is 3 × 3 × 3 chunks with the cursor's own at index 13, and a step along x
    // moves the index by one. Voxel 31 + 1 = 32 falls in that next chunk.
    EXPECT_EQ(cursor.neighbour(1, 0, 0), 1);  // first voxel of the chunk at index 14
    EXPECT_TRUE(cursor.neighbourhood()[14]);
    EXPECT_EQ(cursor.neighbour(-32, 0, 0), 0);  // chunk -1 does not exist
    EXPECT_EQ(cursor.neighbour(65, 0, 0), 0);   // beyond the neighbourhood
    cursor.seek(5, 6, 7);
    // The single voxel makes this leaf mixed, so it is expanded; the empty leaf around (20, 20,
    // 20) is not.
    EXPECT_TRUE(cursor.leaf_expanded());
    EXPECT_EQ(cursor.value(), 1);
    EXPECT_EQ(cursor.neighbour(1, 0, 0), 0);
    EXPECT_EQ(cursor.neighbour(0, 0, 0), 1);
    cursor.seek(20, 20, 20);
    EXPECT_FALSE(cursor.leaf_expanded());
    EXPECT_EQ(cursor.value(), 0);
    // From (20, 20, 20) the offset leads back to (5, 6, 7), in another leaf of the same chunk.
    EXPECT_EQ(cursor.neighbour(-15, -14, -13), 1);  // outside the cached leaf
    // The grid has two chunks per axis, so index 5 names none, and the cursor must read background
    // instead of failing.
    VoxelCursor absent(g, 5, 5, 5);
    absent.seek(0, 0, 0);
    EXPECT_EQ(absent.value(), 0);
}

}  // namespace
}  // namespace lib_voxel::grid_test
