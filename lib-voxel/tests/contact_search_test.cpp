/*
 * Checks the search for material met by a tool sweep, and the marking of that material, against
 * plain loops that ask the sweep volume about every voxel. Two tests build random cubes both as
 * dense arrays and as chunk trees and compare the results. The others run the calls on a whole
 * grid and on a single palette leaf. Counters at the end of the loops make sure that the random
 * cases really covered both outcomes.
 */
#include "lib_voxel/contact_search.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <shared_mutex>
#include <vector>

#include "lib_voxel/sweep_volume.hpp"
#include "support/dense_tree.hpp"

namespace lib_voxel::contact_search_test {
namespace {

using testing::DenseCube;

// Has to match the chunks built below with VoxelChunk(5, 0), whose edge is 2^5 = 32.
constexpr int32_t kEdge = 32;
// The three numbers belong together: shift 4, edge 2^4 = 16 and 16^3 = 4096 cells.
constexpr LeafSizes kLeaf{4, 16, 4096};

// Blocks of one state with noisy blocks mixed in, so that the tree holds
// uniform nodes, eight-value nodes, palette leaves and byte leaves.
DenseCube blocky_cube(std::mt19937& rng, int trial) {
    static constexpr std::array<uint8_t, 8> kStates = {0, 1, 3, 5, 8, 9, 13, 2};
    DenseCube d;
    // Blocks of 4, 8 or 16 voxels in turn. The small ones split the 16-voxel leaves, and the
    // largest fill a leaf exactly.
    const int32_t block = 4 << (trial % 3);
    std::vector<uint8_t> block_state(512);
    for (uint8_t& s : block_state) {
        s = kStates[rng() % kStates.size()];
    }
    for (int32_t z = 0; z < kEdge; ++z) {
        for (int32_t y = 0; y < kEdge; ++y) {
            for (int32_t x = 0; x < kEdge; ++x) {
                // Eight blocks per axis is the most that occurs, at block size 4, so each block
                // has its own index below 512.
                const size_t b =
                    static_cast<size_t>((x / block) + 8 * (y / block) + 64 * (z / block)) %
                    block_state.size();
                // Every fifth index draws a new state for each voxel. With block 4, voxel (9, 4,
                // 0) lies in block 2 + 8 = 10 and is noisy.
                const bool noisy = b % 5 == 0;
                d.at(x, y, z) = noisy ? kStates[rng() % kStates.size()] : block_state[b];
            }
        }
    }
    return d;
}

std::unique_ptr<Volume> some_sweep(std::mt19937& rng, const std::array<int32_t, 3>& o) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const std::array<SweepProfile, 3> profiles = {
        SweepProfile{0, 9, 3, 3, 0}, SweepProfile{0, 12, 4, 4, 4}, SweepProfile{3, 14, 2, 6, 0}};
    const SweepProfile& p = profiles[rng() % profiles.size()];
    // Starts 2 to 28 above the cube's origin; about half the sweeps then descend by up to 6 and
    // the others stay level.
    const double z0 = o[2] + 2 + 26 * u(rng);
    const double z1 = rng() % 2 ? z0 : z0 - 6 * u(rng);
    if (rng() % 2) {
        // Both ends range from 6 before the origin to 38 past it, so a sweep can enter, leave or
        // pass beside the 32-voxel cube.
        return sweep_volume(ToolSweep::line(1.0, o[0] - 6 + 44 * u(rng), o[1] - 6 + 44 * u(rng),
                                            o[0] - 6 + 44 * u(rng), o[1] - 6 + 44 * u(rng), z0, z1,
                                            p));
    }
    lib_polygon::CircularArc arc;
    arc.center = {o[0] + 32 * u(rng), o[1] + 32 * u(rng)};
    arc.radius = 2 + 12 * u(rng);
    arc.start_angle = 6 * u(rng);
    // Runs from -2 pi to 2 pi, which gives both directions and arcs of up to a full turn.
    arc.sweep = (u(rng) - 0.5) * 4 * std::numbers::pi;
    return sweep_volume(ToolSweep::arc(1.0, arc, z0, z1, p));
}

// Random trees and sweeps, with and without a clip box: the hit search and
// the marking agree with a plain loop over contains.
TEST(ContactSearch, SearchAndMarkingMatchADenseLoop) {
    std::mt19937 rng(11);
    uint64_t marked = 0;
    int hits = 0;
    int misses = 0;
    for (int trial = 0; trial < 120; ++trial) {
        DenseCube d = blocky_cube(rng, trial);
        // Seven x origins from -40 to 14, some negative and some not multiples of the edge, so a
        // mix-up of chunk-local and grid indexes would show.
        const std::array<int32_t, 3> origin = {-40 + 9 * (trial % 7), 32, -20};
        const auto volume = some_sweep(rng, origin);
        VolumeQuery query{volume.get(), std::nullopt};
        // Clipped trials always have 8-voxel blocks, because both choices depend on trial % 3.
        if (trial % 3 == 1) {
            const int32_t x0 = origin[0] + static_cast<int32_t>(rng() % 16);
            const int32_t y0 = origin[1] + static_cast<int32_t>(rng() % 16);
            const int32_t z0 = origin[2] + static_cast<int32_t>(rng() % 16);
            query.clip = VoxelBox{x0,
                                  y0,
                                  z0,
                                  x0 + 3 + static_cast<int32_t>(rng() % 20),
                                  y0 + 3 + static_cast<int32_t>(rng() % 20),
                                  z0 + 3 + static_cast<int32_t>(rng() % 20)};
        }
        const LocatedQuery q{&query, origin};
        // The reference answer for one chunk-local voxel: it must lie in the clip box, if there is
        // one, and in the volume.
        const auto inside = [&](int32_t x, int32_t y, int32_t z) {
            const int32_t gx = origin[0] + x;
            const int32_t gy = origin[1] + y;
            const int32_t gz = origin[2] + z;
            if (query.clip) {
                const VoxelBox& c = *query.clip;
                if (gx < c.min_x || gx > c.max_x || gy < c.min_y || gy > c.max_y || gz < c.min_z ||
                    gz > c.max_z) {
                    return false;
                }
            }
            return volume->contains(gx, gy, gz);
        };
        // Four masks against three block sizes: every pairing comes up once in 12 trials.
        static constexpr std::array<uint8_t, 4> kMasks = {kMaterialBit, kWasteBit,
                                                          kMaterialBit | kWasteBit, kMarkedBit};
        const uint8_t mask = kMasks[static_cast<size_t>(trial) % kMasks.size()];
        bool want_hit = false;
        for (int32_t z = 0; z < kEdge; ++z) {
            for (int32_t y = 0; y < kEdge; ++y) {
                for (int32_t x = 0; x < kEdge; ++x) {
                    want_hit = want_hit || ((d.at(x, y, z) & mask) != 0 && inside(x, y, z));
                }
            }
        }
        (want_hit ? hits : misses) += 1;
        VoxelChunk chunk(5, 0);
        chunk.root = d.tree(kLeaf.leaf_shift);
        const QueryCube cube{0, 0, 0, kEdge};
        // Searched before the marking below changes the tree, so the expected value comes from the
        // same states.
        EXPECT_EQ(chunk_meets_material(chunk, q, StateSet::any_bit(mask)), want_hit)
            << "trial " << trial;

        // Taken once the search is done and kept to the end of the trial, since both the marking
        // and material_at are handed it.
        const std::unique_lock chunk_lock(chunk.lock);
        mark_met_in_node(kLeaf, chunk.root, cube, q, mask, chunk_lock);
        for (int32_t z = 0; z < kEdge; ++z) {
            for (int32_t y = 0; y < kEdge; ++y) {
                for (int32_t x = 0; x < kEdge; ++x) {
                    uint8_t want = d.at(x, y, z);
                    // Only a met voxel with a bit of the mask gains the collision bit; every other
                    // voxel must read back unchanged. Voxels that already had the bit are not
                    // counted, so marked holds new marks only.
                    if (inside(x, y, z) && (want & mask) != 0 && (want & kCollisionBit) == 0) {
                        want = static_cast<uint8_t>(want | kCollisionBit);
                        ++marked;
                    }
                    ASSERT_EQ(chunk.material_at(x, y, z, chunk_lock), want)
                        << "trial " << trial << " at " << x << "," << y << "," << z;
                }
            }
        }
    }
    // Without these limits the test would also pass if the sweeps hardly touched the cubes, or
    // never missed them.
    EXPECT_GT(marked, 10000u);
    EXPECT_GT(hits, 20);
    EXPECT_GT(misses, 5);
}

// Sparse material among cleared and marked cells, as beside an earlier
// pass: rows that hold material but where the sweep runs past it must not
// count as a hit. Some cubes hold more states than a palette takes.
TEST(ContactSearch, SparseMaterialBesideTheSweepIsNoHit) {
    std::mt19937 rng(23);
    int hits = 0;
    int misses = 0;
    for (int trial = 0; trial < 160; ++trial) {
        DenseCube d;
        const bool many_states = trial % 4 == 3;
        // Between 3 and 42 in 10,000, which is roughly 10 to 138 material voxels among the cube's
        // 32,768.
        const int per_10k = 3 + static_cast<int>(rng() % 40);
        for (int32_t z = 0; z < kEdge; ++z) {
            for (int32_t y = 0; y < kEdge; ++y) {
                for (int32_t x = 0; x < kEdge; ++x) {
                    uint8_t v = rng() % 3 == 0 ? kMarkedBit : 0;
                    if (many_states) {
                        v = static_cast<uint8_t>(v | (rng() % 24) << 4);
                    }
                    if (static_cast<int>(rng() % 10000) < per_10k) {
                        v = static_cast<uint8_t>(v | kMaterialBit);
                    }
                    d.at(x, y, z) = v;
                }
            }
        }
        // With the origin at zero, local and grid indexes are the same, so contains can be asked
        // with the loop's own x, y and z.
        const std::array<int32_t, 3> origin = {0, 0, 0};
        const auto volume = some_sweep(rng, origin);
        const VolumeQuery query{volume.get(), std::nullopt};
        const LocatedQuery q{&query, origin};
        bool want_hit = false;
        for (int32_t z = 0; z < kEdge; ++z) {
            for (int32_t y = 0; y < kEdge; ++y) {
                for (int32_t x = 0; x < kEdge; ++x) {
                    want_hit = want_hit ||
                               ((d.at(x, y, z) & kMaterialBit) != 0 && volume->contains(x, y, z));
                }
            }
        }
        (want_hit ? hits : misses) += 1;
        VoxelChunk chunk(5, 0);
        chunk.root = d.tree(kLeaf.leaf_shift);
        EXPECT_EQ(chunk_meets_material(chunk, q, StateSet::any_bit(kMaterialBit)), want_hit)
            << "trial " << trial;
    }
    // Both outcomes must be well represented: a search that gave the same answer each time would
    // fail in the trials of the other kind.
    EXPECT_GT(hits, 20);
    EXPECT_GT(misses, 20);
}

// Lists every voxel state of the grid with x running fastest, then y, then z. A caller that walks
// the list with a running index must loop in the same order.
std::vector<uint8_t> snapshot(const VoxelGrid& grid) {
    std::vector<uint8_t> out;
    for (int32_t z = grid.min()[2]; z <= grid.max()[2]; ++z) {
        for (int32_t y = grid.min()[1]; y <= grid.max()[1]; ++y) {
            for (int32_t x = grid.min()[0]; x <= grid.max()[0]; ++x) {
                out.push_back(grid.material_at_voxel(x, y, z));
            }
        }
    }
    return out;
}

TEST(ContactSearch, GridMarkingCreatesNothingInAirAndIsIdempotent) {
    auto grid = VoxelGrid::create({0, 0, -12, 60, 40, 0}, 1.0);
    ASSERT_TRUE(grid.has_value());
    const SweepProfile band{2, 12, 3, 5, 0};
    const SweepAxisLine axis{10, 10, 50, 25, -8, -10};
    // No stock at all, and a sweep wholly outside the grid: nothing met,
    // no chunk created.
    EXPECT_FALSE(sweep_meets_material(*grid, kMaterialBit, axis, band));
    EXPECT_FALSE(mark_met_material(*grid, kMaterialBit, axis, band));
    EXPECT_EQ(grid->chunk_count(), 0u);

    // Filled only after the checks on the empty grid. The stock ends at x = 40, so the part of the
    // grid beyond it stays air.
    grid->fill_stock(StockRegion(VoxelBox{0, 0, -12, 40, 39, -1}));
    const SweepAxisLine far{500, 500, 520, 500, -8, -8};
    EXPECT_FALSE(mark_met_material(*grid, kMaterialBit, far, band));
    // Taken before any marking that should succeed, as the baseline for the expected states.
    const std::vector<uint8_t> before = snapshot(*grid);

    // Sticking out of the grid: only voxels inside it are marked.
    const SweepAxisLine out{30, 35, 70, 35, -6, -6};
    ASSERT_TRUE(mark_met_material(*grid, kMaterialBit, out, band));
    // Builds the volume for the same axis and band directly, so that the expected marks do not
    // come from the code under test.
    const ToolSweep sweep = ToolSweep::line(1.0, out.start_x, out.start_y, out.end_x, out.end_y,
                                            out.z_start, out.z_end, band);
    const LineSweepVolume volume(sweep.as_line());
    size_t i = 0;
    uint64_t flagged = 0;
    for (int32_t z = grid->min()[2]; z <= grid->max()[2]; ++z) {
        for (int32_t y = grid->min()[1]; y <= grid->max()[1]; ++y) {
            // i advances with x, in the order snapshot used, so before[i] is the earlier state of
            // this voxel.
            for (int32_t x = grid->min()[0]; x <= grid->max()[0]; ++x, ++i) {
                uint8_t want = before[i];
                if ((want & kMaterialBit) != 0 && volume.contains(x, y, z)) {
                    want |= kCollisionBit;
                    ++flagged;
                }
                ASSERT_EQ(grid->material_at_voxel(x, y, z), want) << x << "," << y << "," << z;
            }
        }
    }
    EXPECT_GT(flagged, 100u);
    // Air beyond the stock (x > 40) was met by the sweep but holds nothing:
    // no chunk there keeps existing as plain background.
    for (const auto& [key, chunk] : grid->chunks()) {
        std::shared_lock lock(chunk->lock);
        EXPECT_FALSE(chunk->root.kind() == OctreeNode::Kind::None && chunk->fill == 0) << key;
    }
    const std::vector<uint8_t> once = snapshot(*grid);
    // Returns true again although nothing is left to change: the result tells whether material was
    // met, not whether a voxel was altered.
    EXPECT_TRUE(mark_met_material(*grid, kMaterialBit, out, band));
    EXPECT_EQ(snapshot(*grid), once);
    // The collision bit does not hide the material from a later search.
    EXPECT_TRUE(sweep_meets_material(*grid, kMaterialBit, out, band));
}

TEST(ContactSearch, PaletteOfOneAndFiveMergesOrRepoints) {
    // A leaf of states 1 and 5 (material, material already met), mask 1.
    DenseCube d;
    // One cube of 16 voxels, the size of a single leaf, filled with state 1 before some columns
    // are changed.
    d.edge = 16;
    d.v.assign(16 * 16 * 16, 1);
    for (int32_t z = 0; z < 16; ++z) {
        for (int32_t y = 0; y < 16; ++y) {
            // x = 1, 4, 7, 10 and 13 get state 5, so each row mixes both states and the leaf
            // cannot start out uniform.
            for (int32_t x = 1; x < 16; x += 3) {
                d.at(x, y, z) = 5;
            }
        }
    }
    // A very short sweep in the corner of the leaf that meets some of its cells. The one below is
    // wide enough to meet them all.
    const auto part = sweep_volume(
        ToolSweep::line(1.0, 0.5, 0.5, 0.5, 0.5, -5, -5, SweepProfile{0, 40, 6, 6, 0}));
    const auto whole =
        sweep_volume(ToolSweep::line(1.0, 8, 8, 8.5, 8, -5, -5, SweepProfile{0, 40, 30, 30, 0}));
    // The leaf stands for a chunk's tree, edited under the chunk's lock.
    std::shared_mutex chunk_mutex;
    const std::unique_lock chunk_lock(chunk_mutex);
    for (const Volume* v : {whole.get(), part.get()}) {
        // Built anew for each volume, because the marking edits the leaf in place.
        OctreeNode leaf = d.tree(4);
        ASSERT_EQ(leaf.kind(), OctreeNode::Kind::PackedLeaf);
        const VolumeQuery query{v, std::nullopt};
        const LocatedQuery q{&query, {0, 0, 0}};
        mark_met_in_node(kLeaf, leaf, {0, 0, 0, 16}, q, kMaterialBit, chunk_lock);
        // When every cell is met, the 1s turn into 5 and join the cells that were 5 already, so
        // the leaf shrinks to a uniform node.
        if (v == whole.get()) {
            ASSERT_EQ(leaf.kind(), OctreeNode::Kind::Uniform);
            EXPECT_EQ(leaf.value(), 5);
            continue;
        }
        ASSERT_EQ(leaf.kind(), OctreeNode::Kind::PackedLeaf);
        int covered = 0;
        for (int32_t z = 0; z < 16; ++z) {
            for (int32_t y = 0; y < 16; ++y) {
                for (int32_t x = 0; x < 16; ++x) {
                    const bool in = v->contains(x, y, z);
                    covered += in ? 1 : 0;
                    // A covered cell reads 5 whether it began as 1 or 5, and the rest keep their
                    // state.
                    EXPECT_EQ(leaf.material_at(16, 4, 0, x, y, z), in ? 5 : d.at(x, y, z));
                }
            }
        }
        // Confirms that the sweep covers part of the leaf and not all of it, as this branch needs.
        EXPECT_GT(covered, 0);
        EXPECT_LT(covered, 16 * 16 * 16);
        // Only two values remain, in two entries in use.
        int in_use = 0;
        for (size_t k = 0; k < 16; ++k) {
            // An entry is in use when its cell count is not zero. If the newly marked cells had an
            // entry of their own beside the old 5, the sum would be 3.
            in_use += leaf.leaf().counts[k] != 0 ? 1 : 0;
        }
        EXPECT_EQ(in_use, 2);
    }
}

}  // namespace
}  // namespace lib_voxel::contact_search_test
