/*
 * Checks clear_flags_in_region, which removes the bits of a mask from those voxels of a chunk's
 * octree that lie in a region of z spans per column and, if given, in a clip box. Trees start as
 * one uniform node or are built from a dense cube, are cleared through clear_in_chunk and then
 * read back voxel by voxel. Regions and clip boxes use grid coordinates while trees use local
 * ones; the origin in ChunkRegionQuery joins them, grid being local plus origin. Besides the
 * values, expect_tidy checks that the tree is left without needless nodes.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <shared_mutex>
#include <vector>

#include "lib_voxel/octree.hpp"
#include "lib_voxel/volume.hpp"
#include "rid_uri/operation/region_clear.hpp"
// The dense cube and its octree, shared with the voxel model's own tests.
#include "../../lib-voxel/tests/support/dense_tree.hpp"

namespace rid_uri::operation::region_clear_test {
namespace {

using lib_voxel::OctreeNode;
using lib_voxel::VoxelBox;

constexpr int32_t kChunk = 32;
// The numbers depend on each other: 4096 is 16 * 16 * 16 and 16 is 1 << 4. With a chunk edge of
// 32, a chunk is two leaves wide on each axis.
constexpr LeafLayout kLayout{4096, 4, 16};

using Dense = lib_voxel::testing::DenseCube;

OctreeNode build(Dense& d, int32_t x0, int32_t y0, int32_t z0, int32_t e) {
    return d.tree(kLayout.shift, x0, y0, z0, e);
}

// Collapsed internal nodes and compacted leaves.
void expect_tidy(const OctreeNode& n) {
    if (n.kind() == OctreeNode::Kind::Internal) {
        bool all_uniform = true;
        for (const OctreeNode& c : n.children()) {
            all_uniform = all_uniform && c.kind() == OctreeNode::Kind::Uniform;
            expect_tidy(c);
        }
        EXPECT_FALSE(all_uniform) << "an internal node of uniform children was not collapsed";
    }
    if (n.kind() == OctreeNode::Kind::PackedLeaf) {
        const auto& leaf = n.leaf();
        // A packed leaf must hold at least two different values, otherwise a uniform node would
        // do. The scan ends at the first cell that differs from cell 0.
        bool one_value = true;
        for (size_t i = 1; i < leaf.cell_count && one_value; ++i) {
            one_value = leaf.material(i) == leaf.material(0);
        }
        EXPECT_FALSE(one_value) << "a leaf of one value was not compacted";
    }
}

// One column of spans per (x, y) of a rectangle.
std::shared_ptr<ColumnSpanRegion> region_of(
    int32_t ox, int32_t oy, int32_t cols, int32_t rows,
    const std::function<std::vector<std::pair<int32_t, int32_t>>(int32_t, int32_t)>& spans_at) {
    // Spans of all columns lie in one list, and column c owns the entries from span_offsets[c] up
    // to but not including span_offsets[c + 1]. Two columns with one and two spans give offsets 0,
    // 1, 3, so there is always one more offset than columns. Columns run along x first, making c =
    // (y - oy) * cols + (x - ox).
    auto r = std::make_shared<ColumnSpanRegion>();
    r->origin_x = ox;
    r->origin_y = oy;
    r->columns_per_row = static_cast<uint64_t>(cols);
    // All limits are inclusive, hence the - 1. The z limits start reversed so that the first span
    // sets both.
    r->bounds = {ox, oy, INT32_MAX, ox + cols - 1, oy + rows - 1, INT32_MIN};
    r->span_offsets.push_back(0);
    for (int32_t y = oy; y < oy + rows; ++y) {
        for (int32_t x = ox; x < ox + cols; ++x) {
            // Called exactly once per column, in storage order, so spans_at may draw random
            // numbers and still give a repeatable region.
            for (const auto& s : spans_at(x, y)) {
                r->spans.push_back(s);
                r->bounds.min_z = std::min(r->bounds.min_z, s.first);
                r->bounds.max_z = std::max(r->bounds.max_z, s.second);
            }
            r->span_offsets.push_back(r->spans.size());
        }
    }
    // Without spans the z limits would stay reversed. They become 0 to 0, and the region still
    // covers nothing because every column's offsets are equal.
    if (r->spans.empty()) {
        r->bounds.min_z = 0;
        r->bounds.max_z = 0;
    }
    return r;
}

// Takes local coordinates and assumes a node of the full chunk edge; a lone leaf of edge 16 has to
// be read through material_at with its own edge.
uint8_t read(const OctreeNode& root, int32_t x, int32_t y, int32_t z) {
    return root.material_at(kChunk, kLayout.shift, 0, x, y, z);
}

// The clear of a node that stands for a chunk's tree, under the chunk's
// write lock.
void clear_in_chunk(OctreeNode& node, const RegionCube& cube, const ChunkRegionQuery& query,
                    uint8_t mask) {
    // A private mutex is enough since no other thread sees the node. The callee takes the held
    // lock as an argument, and the mutex is declared first so that the lock is released before it
    // is destroyed.
    std::shared_mutex chunk_mutex;
    const std::unique_lock chunk_lock(chunk_mutex);
    clear_flags_in_region(kLayout, node, cube, query, mask, chunk_lock);
}

TEST(RegionClear, ClearsOnlyTheMaskInsideTheSpans) {
    // Chunk at grid (100, 200, -16); one column (105, 203) spans z = 5 and
    // z = 8..9 in grid terms, i.e. local 21 and 24..25.
    OctreeNode root = OctreeNode::uniform(13);
    auto region = region_of(105, 203, 1, 1, [](int32_t, int32_t) {
        return std::vector<std::pair<int32_t, int32_t>>{{5, 5}, {8, 9}};
    });
    // The origin turns grid column (105, 203) into local (5, 3) and grid z = 5 into 5 + 16 = 21.
    const ChunkRegionQuery q{region, std::nullopt, 100, 200, -16};
    clear_in_chunk(root, {0, 0, 0, kChunk}, q, 8);
    EXPECT_EQ(read(root, 5, 3, 21), 5);  // 13 without 8
    // The voxels just below and above each span, and the column beside it, keep 13, so span ends
    // are inclusive and nothing spills over.
    EXPECT_EQ(read(root, 5, 3, 20), 13);
    EXPECT_EQ(read(root, 5, 3, 22), 13);
    EXPECT_EQ(read(root, 5, 3, 24), 5);
    EXPECT_EQ(read(root, 5, 3, 25), 5);
    EXPECT_EQ(read(root, 5, 3, 26), 13);
    EXPECT_EQ(read(root, 4, 3, 21), 13);
    expect_tidy(root);
}

TEST(RegionClear, LeavesUntouchedWhatTheRegionCannotChange) {
    const auto full = [](int32_t, int32_t) {
        return std::vector<std::pair<int32_t, int32_t>>{{0, 31}};
    };
    {
        // A chunk wholly outside the region's box is not even split.
        OctreeNode root = OctreeNode::uniform(9);
        // The region begins at x = 64 and the chunk ends at x = 31, so the box alone rules it out.
        const ChunkRegionQuery q{region_of(64, 0, 32, 32, full), std::nullopt, 0, 0, 0};
        clear_in_chunk(root, {0, 0, 0, kChunk}, q, 8);
        EXPECT_EQ(root.kind(), OctreeNode::Kind::Uniform);
        EXPECT_EQ(root.value(), 9);
    }
    {
        // A value without the mask stays uniform though covered whole.
        OctreeNode root = OctreeNode::uniform(1);
        // 1 has no bit 8, so there is nothing to clear and no reason to split the node.
        const ChunkRegionQuery q{region_of(0, 0, 32, 32, full), std::nullopt, 0, 0, 0};
        clear_in_chunk(root, {0, 0, 0, kChunk}, q, 8);
        EXPECT_EQ(root.kind(), OctreeNode::Kind::Uniform);
        EXPECT_EQ(root.value(), 1);
    }
    {
        // Covered whole, a uniform chunk with the mask ends uniform cleared.
        OctreeNode root = OctreeNode::uniform(9);
        // 9 without 8 is 1 in every voxel, so any split made on the way must have been folded
        // back.
        const ChunkRegionQuery q{region_of(0, 0, 32, 32, full), std::nullopt, 0, 0, 0};
        clear_in_chunk(root, {0, 0, 0, kChunk}, q, 8);
        EXPECT_EQ(root.kind(), OctreeNode::Kind::Uniform);
        EXPECT_EQ(root.value(), 1);
    }
}

TEST(RegionClear, BrokenColumnOffsetsClearNothing) {
    // Columns 0..4 of one row: equal offsets, a good column, a closing
    // offset below the opening one, one past the span list, and no closing
    // entry at all; x = 5 lies past the row.
    auto r = std::make_shared<ColumnSpanRegion>();
    r->columns_per_row = 5;
    r->spans = {{0, 31}};
    // Read as pairs: column 0 is [0, 0), column 1 is [0, 1), column 2 is [1, 0), column 3 is [0,
    // 5) with just one span stored, and column 4 opens at 5 with no entry after it. Only column 1
    // is usable.
    r->span_offsets = {0, 0, 1, 0, 5};
    // The box reaches x = 5 although the row has five columns, so the box test lets that column
    // through and the row length has to stop it.
    r->bounds = {0, 0, 0, 5, 0, 31};
    OctreeNode root = OctreeNode::uniform(8);
    clear_in_chunk(root, {0, 0, 0, kChunk}, {r, std::nullopt, 0, 0, 0}, 8);
    for (int32_t x = 0; x < 6; ++x) {
        for (int32_t z = 0; z < 32; z += 7) {
            EXPECT_EQ(read(root, x, 0, z), x == 1 ? 0 : 8) << x << " " << z;
        }
    }
}

TEST(RegionClear, FullPaletteLeafSwitchesToBytesAndClearsExactly) {
    Dense d;
    for (int32_t z = 0; z < 16; ++z) {
        for (int32_t y = 0; y < 16; ++y) {
            for (int32_t x = 0; x < 16; ++x) {
                // Gives exactly the sixteen values 0x10 to 0x1F, which fills the palette before
                // anything is cleared.
                d.at(x, y, z) = static_cast<uint8_t>(0x10 | ((x + y + z) % 16));
            }
        }
    }
    OctreeNode leaf = build(d, 0, 0, 0, 16);
    ASSERT_EQ(leaf.kind(), OctreeNode::Kind::PackedLeaf);
    ASSERT_EQ(leaf.leaf().palette_len, 16);
    const auto spans = [](int32_t x, int32_t) {
        // Seven voxels per column, starting at a height that shifts with x: x = 7 gives z = 2 to
        // 8.
        return std::vector<std::pair<int32_t, int32_t>>{{x % 5, x % 5 + 6}};
    };
    // Only y = 0 to 7 is covered. The other half keeps all sixteen old values while the cleared
    // voxels add new ones from 0x00 to 0x0F, more than a palette of 16 can list, so the leaf must
    // change to bytes.
    const ChunkRegionQuery q{region_of(0, 0, 16, 8, spans), std::nullopt, 0, 0, 0};
    clear_in_chunk(leaf, {0, 0, 0, 16}, q, 0x10);
    ASSERT_EQ(leaf.kind(), OctreeNode::Kind::PackedLeaf);
    EXPECT_TRUE(leaf.leaf().byte_mode());
    for (int32_t z = 0; z < 16; ++z) {
        for (int32_t y = 0; y < 16; ++y) {
            for (int32_t x = 0; x < 16; ++x) {
                const bool in = y < 8 && z >= x % 5 && z <= x % 5 + 6;
                // For values 0x10 to 0x1F, keeping the low four bits is the same as removing the
                // mask 0x10.
                const uint8_t want = in ? d.at(x, y, z) & 0x0F : d.at(x, y, z);
                ASSERT_EQ(leaf.material_at(16, 4, 0, x, y, z), want) << x << y << z;
            }
        }
    }
}

// Random trees of every node kind, random columns, with and without a clip
// box, against the same clearing on the plain array.
TEST(RegionClear, MatchesADenseArray) {
    // A fixed seed, and plain remainders instead of library distributions, make every run use the
    // same trees and regions.
    std::mt19937 rng(11);
    // 8, 9 and 13 contain bit 8 and 1, 5 and 0 do not, so with mask 8 some voxels change and
    // others must be left alone.
    const std::array<uint8_t, 6> materials = {1, 9, 13, 5, 8, 0};
    int changed_voxels = 0;
    for (int trial = 0; trial < 60; ++trial) {
        Dense d;
        // Blocks of edge 4, 8 and 16 in turn, so uniform areas come both smaller than a leaf and
        // exactly leaf-sized.
        const int32_t block = 4 << (trial % 3);
        for (int32_t z = 0; z < kChunk; ++z) {
            for (int32_t y = 0; y < kChunk; ++y) {
                for (int32_t x = 0; x < kChunk; ++x) {
                    // Mixed from the block's coordinates, so all voxels of a block share it. When
                    // it divides by 5, each voxel draws its own material; otherwise the whole
                    // block gets one.
                    const uint32_t seed =
                        static_cast<uint32_t>((x / block) * 73856093 ^ (y / block) * 19349663 ^
                                              (z / block) * 83492791 ^ trial * 2654435761u);
                    const bool noisy = seed % 5 == 0;
                    d.at(x, y, z) = materials[(noisy ? rng() : seed / 7) % materials.size()];
                }
            }
        }
        OctreeNode root = build(d, 0, 0, 0, kChunk);
        // The origin has a negative and two positive parts that are no multiples of the chunk
        // edge, so a wrong sign or an assumed alignment shows up.
        const int32_t cx = -40;
        const int32_t cy = 17;
        const int32_t cz = 3;
        // Starts between 5 before and 14 after the chunk's own start, so regions may stick out on
        // the low side as well as the high side.
        const int32_t ox = cx + static_cast<int32_t>(rng() % 20) - 5;
        const int32_t oy = cy + static_cast<int32_t>(rng() % 20) - 5;
        const int32_t cols = 1 + static_cast<int32_t>(rng() % 40);
        const int32_t rows = 1 + static_cast<int32_t>(rng() % 40);
        auto region = region_of(ox, oy, cols, rows, [&](int32_t, int32_t) {
            std::vector<std::pair<int32_t, int32_t>> s;
            // Zero to two spans, which may overlap, be out of order, or reach below or above the
            // chunk's z range of cz to cz + 31.
            const int n = static_cast<int>(rng() % 3);
            for (int i = 0; i < n; ++i) {
                const int32_t lo = cz - 4 + static_cast<int32_t>(rng() % 40);
                s.emplace_back(lo, lo + static_cast<int32_t>(rng() % 12));
            }
            return s;
        });
        std::optional<VoxelBox> clip;
        if (trial % 2 == 1) {
            const int32_t x0 = cx + static_cast<int32_t>(rng() % 24);
            const int32_t y0 = cy + static_cast<int32_t>(rng() % 24);
            const int32_t z0 = cz + static_cast<int32_t>(rng() % 24);
            // Braces evaluate left to right, so the three random sizes are always drawn in the
            // same order. The upper limits are inclusive and may lie beyond the chunk.
            clip = VoxelBox{x0,
                            y0,
                            z0,
                            x0 + static_cast<int32_t>(rng() % 20),
                            y0 + static_cast<int32_t>(rng() % 20),
                            z0 + static_cast<int32_t>(rng() % 20)};
        }
        // Every fourth trial uses bit 8 alone; the others use a random byte, which may clear
        // several bits at once.
        const auto mask = static_cast<uint8_t>(trial % 4 == 0 ? 8 : (rng() & 0xFF));
        clear_in_chunk(root, {0, 0, 0, kChunk}, {region, clip, cx, cy, cz}, mask);
        for (int32_t z = 0; z < kChunk; ++z) {
            for (int32_t y = 0; y < kChunk; ++y) {
                for (int32_t x = 0; x < kChunk; ++x) {
                    const int32_t gx = x + cx;
                    const int32_t gy = y + cy;
                    const int32_t gz = z + cz;
                    bool in = gx >= ox && gx < ox + cols && gy >= oy && gy < oy + rows;
                    if (in && clip) {
                        in = gx >= clip->min_x && gx <= clip->max_x && gy >= clip->min_y &&
                             gy <= clip->max_y && gz >= clip->min_z && gz <= clip->max_z;
                    }
                    if (in) {
                        // The same column formula as in region_of. It is reached only for points
                        // inside the rectangle, so neither difference is negative before the cast
                        // to unsigned.
                        const uint64_t c = static_cast<uint64_t>((gy - oy) * cols + (gx - ox));
                        bool hit = false;
                        // Reads the stored spans; calling the generator again would draw different
                        // ones.
                        for (uint64_t k = region->span_offsets[c]; k < region->span_offsets[c + 1];
                             ++k) {
                            hit = hit ||
                                  (region->spans[k].first <= gz && gz <= region->spans[k].second);
                        }
                        in = hit;
                    }
                    uint8_t want = d.at(x, y, z);
                    if (in && (want & mask) != 0) {
                        // Only voxels that really lose a bit are counted, which feeds the check at
                        // the end.
                        want = static_cast<uint8_t>(want & ~mask);
                        ++changed_voxels;
                    }
                    ASSERT_EQ(read(root, x, y, z), want)
                        << "trial " << trial << " at " << x << "," << y << "," << z;
                }
            }
        }
        expect_tidy(root);
    }
    // Guards against a test that passes by doing nothing: if regions missed the chunk or masks hit
    // no bits, the comparison above would still succeed.
    EXPECT_GT(changed_voxels, 10000);
}

}  // namespace
}  // namespace rid_uri::operation::region_clear_test
