/*
 * Checks counting, flag clearing and hit searches on voxel octrees against plain loops that ask
 * contains for one voxel at a time. A random cube is built both as a dense array and as a tree;
 * the tree goes through the functions under test while the array stays unchanged as the reference.
 * A query joins a volume with an optional clip box, and a located query adds the cube's global
 * origin, so the functions work in local coordinates and the volume in global ones. Smaller cases
 * fix which states count and when a cleared node collapses to a single value.
 */
#include <gtest/gtest.h>

#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <shared_mutex>
#include <vector>

#include "lib_voxel/sweep_volume.hpp"
#include "lib_voxel/tool_sweep.hpp"
#include "lib_voxel/volume_query.hpp"
#include "support/dense_tree.hpp"

namespace lib_voxel::volume_query_test {
namespace {

using testing::DenseCube;

// Twice the leaf edge, so a cube of this size splits into eight leaf-sized parts.
constexpr int32_t kEdge = 32;
// The three numbers belong together: shift 4, edge 1 << 4 = 16 and 16³ = 4096 cells.
constexpr LeafSizes kLeaf{4, 16, 4096};

// States a planning model holds: material, material with the collision or
// the marked bit, waste, empty.
constexpr std::array<uint8_t, 7> kStates = {1, 5, 3, 9, 13, 0, 8};

DenseCube random_cube(std::mt19937& rng, int trial) {
    DenseCube d;
    // Blocks of 4, 8 or 16 voxels by turns. A block of 16 fills a whole leaf, the smaller ones put
    // several blocks into one.
    const int32_t block = 4 << (trial % 3);
    for (int32_t z = 0; z < kEdge; ++z) {
        for (int32_t y = 0; y < kEdge; ++y) {
            for (int32_t x = 0; x < kEdge; ++x) {
                const auto seed =
                    static_cast<uint32_t>((x / block) * 73856093 ^ (y / block) * 19349663 ^
                                          (z / block) * 83492791 ^ trial * 977);
                // The seed depends only on the block and the trial, so a block is either filled
                // with one state or, when its seed divides by 4, drawn anew for each voxel. This
                // gives the tree both uniform and mixed parts.
                const bool noisy = seed % 4 == 0;
                d.at(x, y, z) = kStates[(noisy ? rng() : seed / 5) % kStates.size()];
            }
        }
    }
    return d;
}

std::unique_ptr<Volume> random_sweep(std::mt19937& rng, const std::array<int32_t, 3>& origin) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double ox = origin[0];
    const double oy = origin[1];
    const double oz = origin[2];
    // A flat cutter, a ball cutter with its corner equal to its radius, and a cone widening from
    // 0.5 to 7.
    const std::array<SweepProfile, 3> profiles = {
        SweepProfile{0, 12, 5, 5, 0}, SweepProfile{0, 12, 4, 4, 4}, SweepProfile{0, 10, 0.5, 7, 0}};
    const SweepProfile& p = profiles[rng() % profiles.size()];
    const double z0 = oz + 4 + 24 * u(rng);
    // About half the sweeps are level; the others descend by up to 8 voxels, so the tool's height
    // changes along the path.
    const double z1 = rng() % 2 ? z0 : z0 - 8 * u(rng);
    if (rng() % 2) {
        // The ends range from 8 below the cube to 8 above it in x and y, so a sweep may cross the
        // cube's faces or miss it.
        return sweep_volume(ToolSweep::line(1.0, ox - 8 + 48 * u(rng), oy - 8 + 48 * u(rng),
                                            ox - 8 + 48 * u(rng), oy - 8 + 48 * u(rng), z0, z1, p));
    }
    lib_polygon::CircularArc arc;
    arc.center = {ox + 32 * u(rng), oy + 32 * u(rng)};
    arc.radius = 3 + 14 * u(rng);
    arc.start_angle = 6 * u(rng);
    // The sweep lies between −2 pi and 2 pi: both directions, up to nearly a full turn.
    arc.sweep = (u(rng) - 0.5) * 4 * std::numbers::pi;
    return sweep_volume(ToolSweep::arc(1.0, arc, z0, z1, p));
}

// Both ends of the box are inclusive.
bool in_box(const VoxelBox& b, int32_t x, int32_t y, int32_t z) {
    return x >= b.min_x && x <= b.max_x && y >= b.min_y && y <= b.max_y && z >= b.min_z &&
           z <= b.max_z;
}

// Random octrees of every node kind, random sweeps, with and without a clip
// box: counts, clearing and hit searches against plain loops over contains.
TEST(VolumeQuery, CountsClearsAndHitsMatchADenseLoop) {
    std::mt19937 rng(5);
    uint64_t counted = 0;
    uint64_t cleared = 0;
    for (int trial = 0; trial < 80; ++trial) {
        DenseCube d = random_cube(rng, trial);
        // The x origin moves in steps of 7 and is often no multiple of the leaf edge, so mixing up
        // local and global coordinates shows.
        const std::array<int32_t, 3> origin = {-32 + 7 * (trial % 5), 64, -16};
        const auto volume = random_sweep(rng, origin);
        VolumeQuery query{volume.get(), std::nullopt};
        // Odd trials are clipped. The clip box starts within the cube but may end beyond it, since
        // 19 + 4 + 23 = 46 exceeds 31.
        if (trial % 2 == 1) {
            const int32_t x0 = origin[0] + static_cast<int32_t>(rng() % 20);
            const int32_t y0 = origin[1] + static_cast<int32_t>(rng() % 20);
            const int32_t z0 = origin[2] + static_cast<int32_t>(rng() % 20);
            query.clip = VoxelBox{x0,
                                  y0,
                                  z0,
                                  x0 + 4 + static_cast<int32_t>(rng() % 24),
                                  y0 + 4 + static_cast<int32_t>(rng() % 24),
                                  z0 + 4 + static_cast<int32_t>(rng() % 24)};
        }
        // q points to query, which points to the volume, so both must outlive it.
        const LocatedQuery q{&query, origin};
        // The reference answer: takes local coordinates, moves them by the origin and applies the
        // clip box before the volume.
        const auto inside = [&](int32_t x, int32_t y, int32_t z) {
            const int32_t gx = origin[0] + x;
            const int32_t gy = origin[1] + y;
            const int32_t gz = origin[2] + z;
            return (!query.clip || in_box(*query.clip, gx, gy, gz)) && volume->contains(gx, gy, gz);
        };
        const uint8_t target = trial % 3 == 0 ? 9 : 1;
        uint64_t want_count = 0;
        uint64_t want_all = 0;
        for (int32_t z = 0; z < kEdge; ++z) {
            for (int32_t y = 0; y < kEdge; ++y) {
                for (int32_t x = 0; x < kEdge; ++x) {
                    if (inside(x, y, z)) {
                        // want_all ignores the voxel states, as the two cube functions below do;
                        // want_count also needs a matching state.
                        ++want_all;
                        want_count += state_matches(d.at(x, y, z), target) ? 1 : 0;
                    }
                }
            }
        }
        // The first argument is the chunk's edge as a power of two: 2⁵ = 32 = kEdge.
        VoxelChunk chunk(5, 0);
        chunk.root = d.tree(kLeaf.leaf_shift);
        // Counted before the clearing below, which changes the tree but not d.
        EXPECT_EQ(count_voxels_in_chunk(chunk, q, target), want_count) << "trial " << trial;
        EXPECT_EQ(count_cube_in_volume(q, {0, 0, 0, kEdge}), want_all) << "trial " << trial;
        EXPECT_EQ(find_hit_in_cube(q, {0, 0, 0, kEdge}), want_all > 0) << "trial " << trial;
        counted += want_count;

        // Every fourth trial clears bit 1 alone. The others draw any of the low four bits, or
        // none, in which case nothing may change.
        const auto flags = static_cast<uint8_t>(trial % 4 == 0 ? 1 : (rng() & 0x0F));
        // Held to the end of the trial, because the clearing and the reads after it both take this
        // lock as an argument.
        const std::unique_lock chunk_lock(chunk.lock);
        clear_flags_in_volume(kLeaf, chunk.root, {0, 0, 0, kEdge}, q, flags, chunk_lock);
        for (int32_t z = 0; z < kEdge; ++z) {
            for (int32_t y = 0; y < kEdge; ++y) {
                for (int32_t x = 0; x < kEdge; ++x) {
                    uint8_t want = d.at(x, y, z);
                    if (inside(x, y, z) && (want & flags) != 0) {
                        want = static_cast<uint8_t>(want & ~flags);
                        // Counts only voxels whose state really changes.
                        ++cleared;
                    }
                    ASSERT_EQ(chunk.material_at(x, y, z, chunk_lock), want)
                        << "trial " << trial << " at " << x << "," << y << "," << z;
                }
            }
        }
    }
    // Without these totals the trials would also pass if the sweeps hardly met the cube or the
    // flags hardly met the states.
    EXPECT_GT(counted, 10000u);
    EXPECT_GT(cleared, 10000u);
}

TEST(VolumeQuery, TargetsIgnoreOnlyTheCollisionBit) {
    // Layers 0 .. 9 of a chunk of edge 16, covered whole.
    const SweepProfile plain{0, 10, 40, 40, 0};
    // The heights −0.5 to 9.5 hold ten layers, and a radius of 40 covers all 16 × 16 columns.
    const auto volume = sweep_volume(ToolSweep::line(1.0, 0, 0, 1, 0, 0, 0, plain));
    const VolumeQuery query{volume.get(), std::nullopt};
    const LocatedQuery q{&query, {0, 0, 0}};
    struct Case {
        uint8_t state;
        bool counts;
    };
    for (const Case c : {Case{1, true}, Case{1 | kCollisionBit, true}, Case{1 | kMarkedBit, false},
                         Case{1 | kWasteBit, false}}) {
        VoxelChunk chunk(4, c.state);
        // The chunk has one state throughout, so the count is all or nothing: 16 × 16 × 10 = 2560
        // or 0.
        EXPECT_EQ(count_voxels_in_chunk(chunk, q, kMaterialBit), c.counts ? 16u * 16 * 10 : 0u)
            << int{c.state};
    }
    // A query wholly outside the grid lists no chunk.
    auto grid = VoxelGrid::create({0, 0, -10, 50, 50, 0}, 1.0);
    ASSERT_TRUE(grid.has_value());
    const auto far = sweep_volume(ToolSweep::line(1.0, 500, 500, 510, 500, -2, -2, plain));
    EXPECT_TRUE(voxel_blocks_in_box(*grid, VolumeQuery::in_grid(*far, *grid)).empty());
    // The radius of 40 reaches past the grid's edge, so the clip box is needed to keep the listed
    // blocks within the grid.
    const auto near = sweep_volume(ToolSweep::line(1.0, 5, 5, 15, 5, -2, -2, plain));
    const VolumeQuery clipped = VolumeQuery::in_grid(*near, *grid);
    ASSERT_TRUE(clipped.clip.has_value());
    const auto blocks = voxel_blocks_in_box(*grid, clipped);
    ASSERT_FALSE(blocks.empty());
    for (size_t i = 1; i < blocks.size(); ++i) {
        // Strictly ascending keys also mean that no block is listed twice.
        EXPECT_LT(blocks[i - 1].key, blocks[i].key);
    }
}

TEST(VolumeQuery, TwoSlotPaletteClearedPartlyAndWhole) {
    // A leaf of slots [3, 1], cleared of 2: covered cells end 1.
    DenseCube d;
    // The edge and the cell array have to change together, before at() is used.
    d.edge = 16;
    d.v.assign(16 * 16 * 16, 1);
    for (int32_t z = 0; z < 16; ++z) {
        for (int32_t y = 0; y < 16; ++y) {
            for (int32_t x = 0; x < 16; x += 2) {
                d.at(x, y, z) = 3;
            }
        }
    }
    const SweepProfile plain{0, 40, 6, 6, 0};
    // A level cylinder over the leaf's lower corner, and one over all of it.
    const auto part = sweep_volume(ToolSweep::line(1.0, 0.5, 0.5, 0.5, 0.5, -5, -5, plain));
    const auto whole =
        sweep_volume(ToolSweep::line(1.0, 8, 8, 8.5, 8, -5, -5, SweepProfile{0, 40, 30, 30, 0}));
    // The leaf stands for a chunk's tree, edited under the chunk's lock.
    std::shared_mutex chunk_mutex;
    const std::unique_lock chunk_lock(chunk_mutex);
    for (const Volume* v : {part.get(), whole.get()}) {
        // Built anew for each volume, since clearing edits the leaf in place.
        OctreeNode leaf = d.tree(4);
        ASSERT_EQ(leaf.kind(), OctreeNode::Kind::PackedLeaf);
        // The first cell, x = 0, holds 3, so slot 0 is the one that clearing turns into 1, the
        // value slot 1 already has.
        ASSERT_EQ(leaf.leaf().palette[0], 3);
        const VolumeQuery query{v, std::nullopt};
        const LocatedQuery q{&query, {0, 0, 0}};
        clear_flags_in_volume(kLeaf, leaf, {0, 0, 0, 16}, q, 2, chunk_lock);
        if (v == whole.get()) {
            // With the whole leaf covered, both slots end as 1, and a leaf of one value must
            // collapse.
            ASSERT_EQ(leaf.kind(), OctreeNode::Kind::Uniform);
            EXPECT_EQ(leaf.value(), 1);
            continue;
        }
        for (int32_t z = 0; z < 16; ++z) {
            for (int32_t y = 0; y < 16; ++y) {
                for (int32_t x = 0; x < 16; ++x) {
                    // Both 3 and 1 become 1 without bit 2, so covered cells need no look at d.
                    const uint8_t want = v->contains(x, y, z) ? 1 : d.at(x, y, z);
                    ASSERT_EQ(leaf.material_at(16, 4, 0, x, y, z), want);
                }
            }
        }
    }
}

TEST(VolumeQuery, EightValuesInsideBecomeUniformWhenEqual) {
    const SweepProfile plain{0, 40, 60, 60, 0};
    // The farthest corner is about 22 voxels from the axis, well within the radius of 60, so the
    // node is covered whole.
    const auto v = sweep_volume(ToolSweep::line(1.0, 16, 16, 17, 16, -5, -5, plain));
    const VolumeQuery query{v.get(), std::nullopt};
    const LocatedQuery q{&query, {0, 0, 0}};
    // One node of edge 32 with a value for each of its eight parts of edge 16. Clearing 2 turns
    // each 3 into 1, and eight equal values must merge.
    OctreeNode node = OctreeNode::eight_values({1, 3, 1, 3, 1, 3, 1, 3});
    std::shared_mutex chunk_mutex;
    const std::unique_lock chunk_lock(chunk_mutex);
    clear_flags_in_volume(kLeaf, node, {0, 0, 0, 32}, q, 2, chunk_lock);
    ASSERT_EQ(node.kind(), OctreeNode::Kind::Uniform);
    EXPECT_EQ(node.value(), 1);
}

}  // namespace
}  // namespace lib_voxel::volume_query_test
