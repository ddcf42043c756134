#include "lib_voxel/leaf_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "lib_voxel/octree.hpp"

namespace lib_voxel::leaf_rows_test {
namespace {

// A leaf of 16³ cells written in runs from `values` states, packed as the
// octree packs it: 1, 2 or 4 bits a cell or bytes, by how many states it
// holds; with `compact`, narrowed after the writes as an edit leaves it.
OctreeNode random_leaf(std::mt19937& rng, const std::vector<uint8_t>& values, bool compact) {
    OctreeNode n = OctreeNode::uniform(values[0]);
    n.into_packed_leaf(4096);
    std::uniform_int_distribution<size_t> value(0, values.size() - 1);
    std::uniform_int_distribution<size_t> run(1, 40);
    for (size_t c = 0; c < 4096;) {
        const size_t end = std::min<size_t>(4096, c + run(rng));
        const uint8_t slot = n.leaf().reserve_palette(values[value(rng)]);
        n.leaf().set_range(c, end, slot);
        c = end;
    }
    if (compact) {
        n.compact();
    }
    return n;
}

// Every row and cell of leaves of each width, some with their last words
// gone (those cells read as 0), against PackedLeaf::material cell by cell,
// for sets of states of every kind.
TEST(LeafRows, RowsAndCellsReadAsMaterialDoes) {
    std::mt19937 rng(164);
    std::array<int, 9> widths{};
    int held = 0;
    int single = 0;
    for (int trial = 0; trial < 120; ++trial) {
        const size_t distinct = std::array<size_t, 6>{2, 3, 4, 7, 16, 40}[trial % 6];
        std::vector<uint8_t> values;
        while (values.size() < distinct) {
            const auto v = static_cast<uint8_t>(rng());
            if (std::find(values.begin(), values.end(), v) == values.end()) {
                values.push_back(v);
            }
        }
        OctreeNode node = random_leaf(rng, values, trial % 4 == 1);
        if (node.kind() != OctreeNode::Kind::PackedLeaf) {
            continue;
        }
        PackedLeaf leaf = node.leaf();
        if (trial % 5 == 2 && leaf.words.size() > 3) {
            leaf.words.resize(leaf.words.size() - 3);
        }
        ++widths[static_cast<size_t>(leaf.bits)];
        const uint32_t seed = rng();
        const StateSet sets[] = {
            StateSet::any_bit(static_cast<uint8_t>(seed)),
            StateSet::where([&](uint8_t s) { return ((s * 2654435761u) ^ seed) % 3 == 0; }),
            StateSet::where([&](uint8_t s) { return s == values[1]; }),
            StateSet::where([](uint8_t) { return false; }),
        };
        for (const StateSet& set : sets) {
            const LeafRowReader reader(leaf, set);
            bool any = false;
            for (size_t first = 0; first < 4096; first += kLeafRowCells) {
                uint32_t want = 0;
                for (size_t i = 0; i < kLeafRowCells; ++i) {
                    const uint8_t m = leaf.material(first + i);
                    ASSERT_EQ(reader.state(first + i), m) << "trial " << trial;
                    want |= set.has(m) ? uint32_t{1} << i : 0;
                    if (set.has(m) && reader.only_state()) {
                        ASSERT_EQ(*reader.only_state(), m) << "trial " << trial;
                    }
                }
                ASSERT_EQ(reader.row(first), want) << "trial " << trial << " row " << first;
                any = any || want != 0;
            }
            std::array<uint16_t, 256> all{};
            reader.rows(all);
            for (size_t r = 0; r < all.size(); ++r) {
                ASSERT_EQ(all[r], reader.row(r * kLeafRowCells))
                    << "trial " << trial << " row " << r;
            }
            // It may say yes where no cell holds one, never no where one does.
            EXPECT_TRUE(!any || reader.may_hold()) << "trial " << trial;
            held += any ? 1 : 0;
            single += any && reader.only_state() ? 1 : 0;
        }
    }
    for (const int bits : {1, 2, 4, 8}) {
        EXPECT_GT(widths[static_cast<size_t>(bits)], 5) << bits << " bits a cell";
    }
    EXPECT_GT(held, 100);
    EXPECT_GT(single, 20);
}

}  // namespace
}  // namespace lib_voxel::leaf_rows_test
