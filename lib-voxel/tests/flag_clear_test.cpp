/*
 * Clears and sets flag bits in single packed leaves and compares the cells with plain byte arrays.
 * Each test builds a leaf from a list of values, asks for a remap table, which may add palette
 * entries or turn the leaf to bytes, and then applies that table to a range of cells. The order
 * matters: whether the range call works on bytes is read from the leaf after the table is made.
 * Two tests pin down the table for small known palettes, and a random one covers the sizes, masks
 * and ranges between them.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "lib_voxel/flag_clear.hpp"
#include "lib_voxel/octree.hpp"

namespace lib_voxel::flag_clear_test {
namespace {

std::vector<uint8_t> materials(const PackedLeaf& leaf) {
    std::vector<uint8_t> out(leaf.cell_count);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = leaf.material(i);
    }
    return out;
}

// A leaf holding `values` cell by cell, built through the leaf's own writes.
PackedLeaf leaf_of(const std::vector<uint8_t>& values) {
    // The leaf starts out filled with the first value, so values must not be empty and that value
    // takes palette slot 0.
    PackedLeaf leaf = PackedLeaf::uniform(static_cast<uint16_t>(values.size()), values[0]);
    for (size_t i = 0; i < values.size(); ++i) {
        // Lists of more than 16 different values go through this same loop, so the slot is asked
        // for again at each cell and handed straight to set_range.
        const uint8_t slot = leaf.reserve_palette(values[i]);
        leaf.set_range(i, i + 1, slot);
    }
    return leaf;
}

void expect_counts_consistent(const PackedLeaf& leaf) {
    if (leaf.byte_mode()) {
        return;
    }
    std::array<uint16_t, 16> seen{};
    for (size_t i = 0; i < leaf.cell_count; ++i) {
        // The mask keeps the index within the 16 counters even if a cell is wrong.
        ++seen[leaf.cell(i) & 15u];
    }
    EXPECT_EQ(seen, leaf.counts);
}

TEST(FlagClear, TwoSlotPaletteSendsTheClearedSlotToTheOneHoldingItsValue) {
    std::vector<uint8_t> values(64, 1);
    for (size_t i = 0; i < values.size(); i += 2) {
        // Even cells hold 3 and odd cells 1, so the palette reads 3, 1 in order of first use.
        values[i] = 3;
    }
    PackedLeaf leaf = leaf_of(values);
    ASSERT_EQ(leaf.palette[0], 3);
    ASSERT_EQ(leaf.palette[1], 1);
    const PaletteRemap table = block_clear_flags(leaf, 2);
    // Clearing bit 2 turns 3 into 1, which slot 1 already holds, and leaves 1 as it is. Both slots
    // therefore map to slot 1 and no new entry is needed.
    EXPECT_EQ(table[0], 1);
    EXPECT_EQ(table[1], 1);
    EXPECT_FALSE(leaf.byte_mode());
    block_clear_flags_range(leaf, 0, 32, leaf.byte_mode(), table, 2);
    for (size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(leaf.material(i), i < 32 ? 1 : values[i]) << i;
    }
    // Slot 0 should have gone from 32 cells to 16 and slot 1 from 32 to 48.
    expect_counts_consistent(leaf);
}

TEST(FlagClear, SixteenUsedSlotsWithNewClearedValuesSwitchToBytes) {
    std::vector<uint8_t> values(256);
    for (size_t i = 0; i < values.size(); ++i) {
        // The cells take the 16 values 0x80 to 0x8F, which fill the palette. Clearing the top bit
        // calls for 0 to 15 as well, and 32 states cannot fit in 16 entries.
        values[i] = static_cast<uint8_t>(0x80 | (i % 16));
    }
    PackedLeaf leaf = leaf_of(values);
    ASSERT_FALSE(leaf.byte_mode());
    ASSERT_EQ(leaf.palette_len, 16);
    const PaletteRemap table = block_clear_flags(leaf, 0x80);
    ASSERT_TRUE(leaf.byte_mode());
    for (size_t k = 0; k < 16; ++k) {
        EXPECT_EQ(table[k], k);
    }
    block_clear_flags_range(leaf, 10, 100, true, table, 0x80);
    for (size_t i = 0; i < values.size(); ++i) {
        const uint8_t want = i >= 10 && i < 100 ? values[i] & 0x7F : values[i];
        EXPECT_EQ(leaf.material(i), want) << i;
    }
}

// Random leaves of every width, random masks and ranges, against the same
// clearing (or setting) on a plain byte array; the cells each edit changes
// are counted under the states they had.
TEST(FlagClear, ClearAndSetMatchADenseArray) {
    std::mt19937 rng(7);
    int checked = 0;
    for (int trial = 0; trial < 800; ++trial) {
        const bool set = trial % 2 == 1;
        // Halving the trial number first gives a clear and a set trial of the same size in turn:
        // trials 0 and 1 use 8 cells, 2 and 3 use 64.
        const size_t cells = size_t{1} << (3 * (1 + trial / 2 % 4));  // 8 .. 4096
        const int distinct = 1 + static_cast<int>(rng() % 20);
        std::vector<uint8_t> pool(static_cast<size_t>(distinct));
        for (uint8_t& v : pool) {
            v = static_cast<uint8_t>(rng());
        }
        std::vector<uint8_t> dense(cells);
        for (uint8_t& v : dense) {
            v = pool[rng() % pool.size()];
        }
        PackedLeaf leaf = leaf_of(dense);
        const auto flags = static_cast<uint8_t>(rng());
        const PaletteRemap table =
            set ? set_flags_remap(leaf, flags) : block_clear_flags(leaf, flags);
        ASSERT_EQ(materials(leaf), dense) << "reserving changed a cell";
        // Read only after the table is made, since making it can turn the leaf to bytes. The three
        // runs share one table, so cells already edited must pass through it unchanged.
        const bool direct = leaf.byte_mode();
        for (int run = 0; run < 3; ++run) {
            // The start may equal the cell count and the end may pass it: with 8 cells, a can be 8
            // and b up to 23. Empty and overlong ranges are thus tried, and the expected loop
            // stops at the last cell.
            const size_t a = rng() % (cells + 1);
            const size_t b = a + rng() % (cells + 8);
            StateCensus counted{};
            if (set) {
                set_flags_range(leaf, a, b, direct, table, flags, &counted);
            } else {
                block_clear_flags_range(leaf, a, b, direct, table, flags, &counted);
            }
            StateCensus expected{};
            for (size_t i = a; i < std::min(b, cells); ++i) {
                const auto edited =
                    static_cast<uint8_t>(set ? dense[i] | flags : dense[i] & ~flags);
                // The count goes under the old value, so it must come before dense[i] is
                // overwritten.
                expected[dense[i]] += edited != dense[i] ? 1 : 0;
                dense[i] = edited;
            }
            ASSERT_EQ(materials(leaf), dense) << "trial " << trial;
            ASSERT_EQ(counted, expected) << "trial " << trial;
            expect_counts_consistent(leaf);
            ++checked;
        }
    }
    // 800 trials of three runs give 2400 checks.
    EXPECT_GT(checked, 2000);
}

}  // namespace
}  // namespace lib_voxel::flag_clear_test
