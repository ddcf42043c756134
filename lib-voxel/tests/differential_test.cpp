// The octree grid against a dense byte array after random stock fills and
// leaf edits, read point by point, through cursors and across chunk borders.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "lib_voxel/voxel_cursor.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "support/dense_grid.hpp"
#include "support/row_writer.hpp"

namespace lib_voxel::differential_test {
namespace {

using testing::Dense;

// Both ends of the box belong to it, so a box from 0 to 63 holds 64 voxels a side. The coordinates
// are 64-bit like the loops that call this.
bool in_box(const VoxelBox& b, int64_t x, int64_t y, int64_t z) {
    return x >= b.min_x && x <= b.max_x && y >= b.min_y && y <= b.max_y && z >= b.min_z &&
           z <= b.max_z;
}

// Structural invariants a reader relies on, checked over every chunk.
void check_node(const OctreeNode& n, int32_t size, int32_t leaf_size, bool root) {
    using K = OctreeNode::Kind;
    switch (n.kind()) {
        case K::None:
            // A root without a node stands for a chunk of a single value, which is kept in
            // chunk->fill. Below the root there is no such field, so the kind is refused there.
            ASSERT_TRUE(root);
            break;
        case K::Uniform:
            break;
        case K::EightValues:
            ASSERT_GT(size, leaf_size);
            break;
        case K::Internal: {
            ASSERT_GT(size, leaf_size);
            // Eight uniform children are refused whatever their values are, equal or not. That
            // makes this check stricter than one that only looks for equal children.
            bool all_uniform = true;
            for (const OctreeNode& c : n.children()) {
                // Each level halves the edge, so a child that is a packed leaf must arrive at
                // exactly leaf_size. A failed ASSERT inside returns from that call only, and the
                // loop here goes on to the next child.
                check_node(c, size / 2, leaf_size, false);
                all_uniform = all_uniform && c.kind() == K::Uniform;
            }
            ASSERT_FALSE(all_uniform) << "internal node left uncollapsed";
            break;
        }
        case K::PackedLeaf: {
            ASSERT_EQ(size, leaf_size);
            const PackedLeaf& leaf = n.leaf();
            // A leaf in byte mode is not held to palette counts or a width, so the checks below
            // apply to palette leaves only.
            if (leaf.byte_mode()) {
                break;
            }
            std::array<int, 16> hist{};
            for (size_t c = 0; c < leaf.cell_count; ++c) {
                // The index is tested against the palette length before it is used to index hist.
                ASSERT_LT(leaf.cell(c), leaf.palette_len);
                ++hist[leaf.cell(c)];
            }
            int used = 0;
            // All 16 entries are compared, not just the first palette_len, so an entry that no
            // cell uses any more must have a count of zero. An entry that every cell uses means
            // the leaf holds one value and should have become a uniform node.
            for (size_t j = 0; j < 16; ++j) {
                ASSERT_EQ(hist[j], leaf.counts[j]) << "palette count of entry " << j;
                ASSERT_NE(hist[j], leaf.cell_count) << "single-valued leaf left packed";
                used += hist[j] > 0;
            }
            // The width follows the entries in use, not palette_len: 2 used entries need 1 bit, 3
            // need 2 bits and 5 need 4 bits. A leaf that drops from five states to four must
            // therefore have been narrowed as well.
            ASSERT_EQ(leaf.bits, used <= 2   ? 1
                                 : used <= 4 ? 2
                                             : 4)
                << "leaf wider than its palette";
            break;
        }
        default:
            FAIL() << "unknown node kind";
    }
}

// Checks the structure first, then point reads, then cursor reads. The neighbour offsets come from
// the caller's rng, so adding or removing a draw here also changes the random edits that follow
// for the same seed.
void check_grid(VoxelGrid& g, Dense& dense, std::mt19937& rng) {
    for (const auto& [key, chunk] : g.chunks()) {
        ASSERT_FALSE(chunk->root.kind() == OctreeNode::Kind::None && chunk->fill == 0)
            << "unpruned chunk";
        check_node(chunk->root, chunk->size, chunk->leaf_size, true);
        // A fatal failure in check_node leaves only that function, so it has to be asked for here;
        // otherwise the reads below would run on a broken tree.
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
    const VoxelBox b = g.bounds();
    // The loops run one voxel past the bounds on every side, so point reads just outside the grid
    // are compared too.
    for (int64_t z = b.min_z - 1; z <= b.max_z + 1; ++z) {
        for (int64_t y = b.min_y - 1; y <= b.max_y + 1; ++y) {
            for (int64_t x = b.min_x - 1; x <= b.max_x + 1; ++x) {
                ASSERT_EQ(g.material_at_voxel(static_cast<int32_t>(x), static_cast<int32_t>(y),
                                              static_cast<int32_t>(z)),
                          dense.get(x, y, z))
                    << x << "," << y << "," << z;
            }
        }
    }
    // Cursor reads of every voxel of every chunk, with random neighbours.
    std::uniform_int_distribution<int> off(-3, 3);
    // Chunk coordinates count up from 0, so the coordinate of the highest voxel on each axis is
    // the last one to visit. The loops go by coordinate and not through g.chunks(), so a cursor is
    // also opened where the grid stores no chunk.
    const int64_t last[3] = {g.chunk_coord(0, b.max_x), g.chunk_coord(1, b.max_y),
                             g.chunk_coord(2, b.max_z)};
    for (int64_t cz = 0; cz <= last[2]; ++cz) {
        for (int64_t cy = 0; cy <= last[1]; ++cy) {
            for (int64_t cx = 0; cx <= last[0]; ++cx) {
                VoxelCursor cur(g, cx, cy, cz);
                const int64_t o[3] = {g.chunk_origin(0, cx), g.chunk_origin(1, cy),
                                      g.chunk_origin(2, cz)};
                // A border chunk can extend past the upper bound, so its end is cut to the last
                // voxel of the grid.
                for (int64_t z = o[2]; z < std::min<int64_t>(o[2] + g.chunk_size(), b.max_z + 1);
                     ++z) {
                    for (int64_t y = o[1];
                         y < std::min<int64_t>(o[1] + g.chunk_size(), b.max_y + 1); ++y) {
                        for (int64_t x = o[0];
                             x < std::min<int64_t>(o[0] + g.chunk_size(), b.max_x + 1); ++x) {
                            // One cursor serves the whole chunk, so each seek starts from the
                            // state that the previous seek and neighbour read left behind.
                            cur.seek(static_cast<int32_t>(x), static_cast<int32_t>(y),
                                     static_cast<int32_t>(z));
                            ASSERT_EQ(cur.value(), dense.get(x, y, z)) << x << "," << y << "," << z;
                            // Offsets of up to 3 voxels reach into adjoining chunks near a border:
                            // from the last x of a chunk, dx = 1 already reads the next one.
                            const int dx = off(rng), dy = off(rng), dz = off(rng);
                            const int64_t nx = x + dx, ny = y + dy, nz = z + dz;
                            // Past the bounds the chunks still hold what was written
                            // there; compare inside the bounds only.
                            if (dense.in(nx, ny, nz)) {
                                ASSERT_EQ(cur.neighbour(dx, dy, dz), dense.get(nx, ny, nz))
                                    << x << "," << y << "," << z << " + " << dx << "," << dy << ","
                                    << dz;
                            }
                        }
                    }
                }
            }
        }
    }
}

// Two corners are drawn for each axis and then sorted, so min never exceeds max. A positive margin
// lets the box stick out of b; with a margin of 0 it stays inside.
VoxelBox random_box(std::mt19937& rng, const VoxelBox& b, int margin) {
    std::uniform_int_distribution<int> x(b.min_x - margin, b.max_x + margin);
    std::uniform_int_distribution<int> y(b.min_y - margin, b.max_y + margin);
    std::uniform_int_distribution<int> z(b.min_z - margin, b.max_z + margin);
    int x0 = x(rng), x1 = x(rng), y0 = y(rng), y1 = y(rng), z0 = z(rng), z1 = z(rng);
    return {std::min(x0, x1), std::min(y0, y1), std::min(z0, z1),
            std::max(x0, x1), std::max(y0, y1), std::max(z0, z1)};
}

TEST(VoxelGridDifferential, MatchesADenseArrayAfterFillsAndLeafEdits) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // An unaligned grid: 83 × 70 × 45 voxels from index (-13, 4, -9),
        // chunks of 32 with partly outside border chunks.
        auto created = VoxelGrid::create({-13.2, 4.0, -9.0, 69.6, 73.9, 36.0}, 1.0);
        ASSERT_TRUE(created);
        VoxelGrid g = std::move(*created);
        const VoxelBox b = g.bounds();
        ASSERT_EQ(b, (VoxelBox{-13, 4, -9, 69, 73, 35}));
        Dense dense(b);
        std::uniform_int_distribution<int> kind(0, 9);
        std::uniform_int_distribution<int> value(0, 23);
        for (int step = 0; step < 60; ++step) {
            const int k = kind(rng);
            // Of the ten equally likely kinds, 0 is a plain stock fill, 1 a clipped one, 2 to 5
            // write few values and 6 to 9 write many.
            if (k < 2) {
                const VoxelBox box = random_box(rng, b, 6);
                const bool clip = k == 1;
                // The clip box is drawn even when it goes unused, so both kinds of fill take the
                // same number of draws.
                const VoxelBox c = random_box(rng, b, 6);
                g.fill_stock(clip ? StockRegion(box, c) : StockRegion(box));
                for (int64_t z = b.min_z; z <= b.max_z; ++z)
                    for (int64_t y = b.min_y; y <= b.max_y; ++y)
                        for (int64_t x = b.min_x; x <= b.max_x; ++x)
                            if (in_box(box, x, y, z) && (!clip || in_box(c, x, y, z)))
                                dense.at(x, y, z) = 1;
            } else {
                // A slab of runs with few distinct values, or many to force
                // byte mode, written row by row.
                const VoxelBox box = random_box(rng, b, 0);
                // Values run from 0 to 23. Modulo 3 leaves 0, 1 and 2, while modulo 24 leaves them
                // all, more than the 16 entries of a palette. Zero is among them, so these runs
                // erase as well as write.
                const int spread = k < 6 ? 3 : 24;
                // At most four layers are written: a box from z 5 to 20 fills 5 to 8, and one from
                // 5 to 6 fills both of its layers. Its margin of 0 matters, since the writes to
                // dense have no bounds test here.
                for (int32_t z = box.min_z; z <= box.min_z + std::min(3, box.max_z - box.min_z);
                     ++z) {
                    for (int32_t y = box.min_y; y <= box.max_y; ++y) {
                        const auto v = static_cast<uint8_t>(value(rng) % spread);
                        testing::write_run(g, y, z, box.min_x, box.max_x, v);
                        for (int64_t x = box.min_x; x <= box.max_x; ++x)
                            dense.at(x, y, z) = v;
                    }
                }
            }
            // Checks run after steps 14, 29, 44 and 59, so the last edits are compared before
            // everything is cleared.
            if (step % 15 == 14) {
                check_grid(g, dense, rng);
                ASSERT_FALSE(HasFatalFailure()) << "step " << step;
            }
        }
        // Clearing everything leaves no chunk behind.
        for (int32_t z = b.min_z; z <= b.max_z; ++z)
            for (int32_t y = b.min_y; y <= b.max_y; ++y)
                testing::write_run(g, y, z, b.min_x, b.max_x, 0);
        // Chunks reaching past the bounds may keep what a fill put there.
        for (const auto& [key, chunk] : g.chunks()) {
            // A key packs x into the low 21 bits, y into the next 21 and z above them; x 2 and y 1
            // give 2 + 2097152. A chunk may remain only if its exclusive end passes the bound on
            // some axis: with max_x 69, one ending at 70 still counts as inside.
            EXPECT_TRUE(
                g.chunk_origin(0, static_cast<int64_t>(key & 0x1FFFFF)) + g.chunk_size() >
                    b.max_x + 1 ||
                g.chunk_origin(1, static_cast<int64_t>((key >> 21) & 0x1FFFFF)) + g.chunk_size() >
                    b.max_y + 1 ||
                g.chunk_origin(2, static_cast<int64_t>(key >> 42)) + g.chunk_size() > b.max_z + 1);
        }
    }
}

// Readers run point lookups, cursors and neighbourhoods while a writer fills
// and edits one half of the grid; the other half never changes, and every
// value read in the edited half is one the writer wrote.
TEST(VoxelGridConcurrency, ReadersSeeConsistentValuesWhileAWriterEdits) {
    auto created = VoxelGrid::create({0, 0, 0, 128, 64, 32}, 1.0);
    ASSERT_TRUE(created);
    VoxelGrid g = std::move(*created);
    // The static half: stock in x < 64 with a pattern of holes.
    g.fill_stock(StockRegion({0, 0, 0, 63, 63, 31}));
    // The holes are single rows at y == z for z 0, 5 up to 30. Each spans x 3 to 40 and so crosses
    // the chunk border at 32. The lambda below must describe the same pattern.
    for (int32_t z = 0; z < 32; z += 5) {
        testing::write_run(g, z, z, 3, 40, 9);
    }
    const auto expected_static = [](int32_t x, int32_t y, int32_t z) -> uint8_t {
        if (z % 5 == 0 && y == z && x >= 3 && x <= 40)
            return 9;
        return x < 64 ? 1 : 0;
    };
    // Readers only count errors, and the main thread checks the total after the join, because a
    // fatal assertion in a reader would return from its lambda without ending the test.
    std::atomic<bool> stop{false};
    std::atomic<int> errors{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            // Each reader has its own generator and distributions, since neither may be shared
            // between threads without a lock.
            std::mt19937 rng(100 + static_cast<unsigned>(t));
            std::uniform_int_distribution<int32_t> X(0, 127), Y(0, 63), Z(0, 31);
            while (!stop.load()) {
                for (int i = 0; i < 200; ++i) {
                    const int32_t x = X(rng), y = Y(rng), z = Z(rng);
                    const uint8_t v = g.material_at_voxel(x, y, z);
                    // In the edited half no single value can be expected, so any value the writer
                    // uses passes: 0 cleared, 1 stock, 5 and 6 from the runs.
                    if (x < 64 ? v != expected_static(x, y, z)
                               : (v != 0 && v != 1 && v != 5 && v != 6)) {
                        ++errors;
                    }
                }
                const int32_t cx = X(rng) & 1, cy = Y(rng) >> 5;
                VoxelCursor cur(g, cx, cy, 0);  // a chunk of the static half
                for (int32_t i = 0; i < 500; ++i) {
                    // Masking with 31 gives an offset within a chunk of 32: a draw of 70 becomes
                    // 6, which in chunk 1 is x 38.
                    const int32_t x = cx * 32 + (X(rng) & 31), y = cy * 32 + (Y(rng) & 31),
                                  z = Z(rng);
                    cur.seek(x, y, z);
                    if (cur.value() != expected_static(x, y, z))
                        ++errors;
                    // At x 63 this reads across into the half being edited. The read is still
                    // made, but its value is not judged, as it may change at any moment.
                    const uint8_t n = cur.neighbour(1, 0, 0);
                    if (x + 1 < 64 && n != expected_static(x + 1, y, z))
                        ++errors;
                }
                // Index 13 is the middle of the 3 by 3 by 3 block (1 + 3 + 9), which is chunk (1,
                // 1, 0) itself. It lies in the static half and holds stock, so it must be present.
                if (!g.chunk_neighbourhood(1, 1, 0)[13])
                    ++errors;
            }
        });
    }
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> X(64, 127), Y(0, 63), Z(0, 31);
    for (int round = 0; round < 40; ++round) {
        g.fill_stock(
            StockRegion({64, 0, 0, 127, 63, 31}, random_box(rng, {64, 0, 0, 127, 63, 31}, 0)));
        for (int i = 0; i < 30; ++i) {
            const int32_t x0 = X(rng), x1 = X(rng);
            testing::write_run(g, Y(rng), Z(rng), std::min(x0, x1), std::max(x0, x1),
                               static_cast<uint8_t>(5 + i % 2));
        }
        // Every round ends with the edited half cleared, so the next one builds it up from nothing
        // while readers look on. The final check for 0 at x 100 relies on this.
        for (int32_t z = 0; z < 32; ++z)
            for (int32_t y = 0; y < 64; ++y)
                testing::write_run(g, y, z, 64, 127, 0);
    }
    // The readers hold references to g, stop and errors, so they must be joined before those go
    // out of scope. Destroying a thread that is still joinable ends the program, so nothing
    // between the start and the join may return early.
    stop = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(errors.load(), 0);
    EXPECT_EQ(g.material_at_voxel(100, 10, 10), 0);
    EXPECT_EQ(g.material_at_voxel(10, 10, 11), 1);
}

}  // namespace
}  // namespace lib_voxel::differential_test
