#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "lib_voxel/octree.hpp"

namespace lib_voxel::packed_leaf_test {
namespace {

std::vector<uint8_t> materials(const PackedLeaf& leaf) {
    std::vector<uint8_t> out(leaf.cell_count);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = leaf.material(i);
    }
    return out;
}

OctreeNode leaf_node(uint8_t value) {
    OctreeNode n = OctreeNode::uniform(value);
    n.into_packed_leaf(4096);
    return n;
}

TEST(PackedLeaf, UniformNodeBecomesAOneBitLeaf) {
    OctreeNode n = leaf_node(9);
    ASSERT_EQ(n.kind(), OctreeNode::Kind::PackedLeaf);
    const PackedLeaf& leaf = n.leaf();
    EXPECT_EQ(leaf.bits, 1);
    EXPECT_EQ(leaf.cell_count, 4096);
    EXPECT_EQ(leaf.words.size(), 64u);
    EXPECT_EQ(leaf.palette_len, 1);
    EXPECT_EQ(leaf.palette[0], 9);
    EXPECT_EQ(leaf.counts[0], 4096);
    EXPECT_EQ(n.material_at(16, 4, 0, 15, 15, 15), 9);
}

// Each new value takes the next cell; the width grows when the palette
// outgrows it: 2 bits at the 3rd value, 4 at the 5th, byte mode at the 17th.
TEST(PackedLeaf, WidensAtTheThirdFifthAndSeventeenthValue) {
    OctreeNode n = leaf_node(0);
    PackedLeaf& leaf = n.leaf();
    const std::array<int, 20> expected_bits{1, 1, 2, 2, 4, 4, 4, 4, 4, 4,
                                            4, 4, 4, 4, 4, 4, 8, 8, 8, 8};
    for (int v = 1; v <= 19; ++v) {
        const uint8_t slot = leaf.reserve_palette(static_cast<uint8_t>(v * 3));
        leaf.set_range(static_cast<size_t>(v), static_cast<size_t>(v) + 1, slot);
        EXPECT_EQ(leaf.bits, expected_bits[static_cast<size_t>(v)]) << "value " << v + 1;
        if (leaf.byte_mode()) {
            EXPECT_EQ(slot, v * 3);
            EXPECT_EQ(leaf.palette_len, 0);
        }
    }
    std::vector<uint8_t> want(4096, 0);
    for (int v = 1; v <= 19; ++v) {
        want[static_cast<size_t>(v)] = static_cast<uint8_t>(v * 3);
    }
    EXPECT_EQ(materials(leaf), want);
    // Overwriting the distinct values leaves byte mode in place.
    leaf.set_range(1, 20, 0);
    leaf.set_range(100, 200, 7);
    n.compact();
    ASSERT_EQ(n.kind(), OctreeNode::Kind::PackedLeaf);
    EXPECT_EQ(n.leaf().bits, 8);
    n.leaf().set_range(100, 200, 0);
    n.compact();
    ASSERT_EQ(n.kind(), OctreeNode::Kind::Uniform);
    EXPECT_EQ(n.value(), 0);
}

TEST(PackedLeaf, CompactNarrowsThePaletteAndKeepsItsOrder) {
    OctreeNode n = leaf_node(0);
    PackedLeaf& leaf = n.leaf();
    for (uint8_t v = 1; v <= 8; ++v) {
        leaf.set_range(v * 10u, v * 10u + 10, leaf.reserve_palette(static_cast<uint8_t>(v + 40)));
    }
    ASSERT_EQ(leaf.bits, 4);
    // Keep values 42 and 45 besides the background.
    for (uint8_t v : {1, 3, 4, 6, 7, 8}) {
        leaf.set_range(v * 10u, v * 10u + 10, 0);
    }
    const auto before = materials(leaf);
    n.compact();
    ASSERT_EQ(n.kind(), OctreeNode::Kind::PackedLeaf);
    const PackedLeaf& packed = n.leaf();
    EXPECT_EQ(packed.bits, 2);
    EXPECT_EQ(packed.palette_len, 3);
    EXPECT_EQ((std::array<uint8_t, 3>{packed.palette[0], packed.palette[1], packed.palette[2]}),
              (std::array<uint8_t, 3>{0, 42, 45}));
    EXPECT_EQ((std::array<uint16_t, 3>{packed.counts[0], packed.counts[1], packed.counts[2]}),
              (std::array<uint16_t, 3>{4076, 10, 10}));
    EXPECT_EQ(materials(packed), before);
}

TEST(PackedLeaf, ReservationsReuseFreeEntriesAndStayDistinctInOneCall) {
    OctreeNode n = leaf_node(5);
    PackedLeaf& leaf = n.leaf();
    leaf.set_range(0, 10, leaf.reserve_palette(6));  // palette [5, 6]
    leaf.set_range(0, 10, leaf.reserve_palette(5));  // 6 unused, count 0
    EXPECT_EQ(leaf.counts[1], 0);
    // An equal entry in use first, then an equal free entry, then a free one.
    const std::array<uint8_t, 3> values{5, 6, 7};
    std::array<uint8_t, 3> slots{};
    leaf.reserve_palette(values, slots);
    EXPECT_EQ(slots, (std::array<uint8_t, 3>{0, 1, 2}));
    EXPECT_EQ(leaf.bits, 2);
    // The free entry is overwritten by a value not in the palette.
    OctreeNode m = leaf_node(5);
    m.leaf().set_range(0, 10, m.leaf().reserve_palette(6));
    m.leaf().set_range(0, 10, m.leaf().reserve_palette(5));
    EXPECT_EQ(m.leaf().reserve_palette(9), 1);
    EXPECT_EQ(m.leaf().palette[1], 9);
    EXPECT_EQ(m.leaf().bits, 1);
}

TEST(PackedLeaf, OneValueLeftMakesTheLeafUniform) {
    OctreeNode n = leaf_node(0);
    const uint8_t slot = n.leaf().reserve_palette(3);
    n.leaf().set_range(0, 5000, slot);  // cut to the cell count
    EXPECT_EQ(n.leaf().counts[slot], 4096);
    n.compact();
    ASSERT_EQ(n.kind(), OctreeNode::Kind::Uniform);
    EXPECT_EQ(n.value(), 3);
}

TEST(PackedLeaf, UnpackExpandsEveryWidth) {
    for (int distinct : {2, 3, 6, 20}) {
        OctreeNode n = leaf_node(0);
        PackedLeaf& leaf = n.leaf();
        for (int c = 0; c < 4096; c += 7) {
            const auto v = static_cast<uint8_t>((c / 7) % distinct);
            leaf.set_range(static_cast<size_t>(c), static_cast<size_t>(c) + 3,
                           leaf.reserve_palette(v));
        }
        std::array<uint8_t, 4096> cells{};
        EXPECT_EQ(leaf.unpack(cells), 4096u);
        for (size_t c = 0; c < 4096; ++c) {
            ASSERT_EQ(cells[c], leaf.material(c)) << distinct << " cell " << c;
        }
        EXPECT_EQ(cells[7 * 5], 5 % distinct);
        EXPECT_EQ(cells[7 * 5 + 3], 0);
    }
}

// Leaves of every size are widened through each width and narrowed again in
// place: every cell keeps its material, and a narrowed leaf gives back the
// room of its wider words (a stock model's leaves mostly end narrow).
TEST(PackedLeaf, WidensAndNarrowsInPlaceAtEverySize) {
    for (const uint16_t cells : {8, 27, 64, 100, 512, 4096}) {
        SCOPED_TRACE(cells);
        OctreeNode n = OctreeNode::uniform(0);
        n.into_packed_leaf(cells);
        std::vector<uint8_t> want(cells, 0);
        const auto write = [&](size_t from, size_t to, uint8_t v) {
            n.leaf().set_range(from, to, n.leaf().reserve_palette(v));
            for (size_t c = from; c < std::min<size_t>(to, cells); ++c) {
                want[c] = v;
            }
        };
        for (int round = 0; round < 2; ++round) {
            // Five values (4 bits), scattered so that every word holds some.
            for (size_t c = 1; c < cells; c += 2) {
                write(c, c + 1, static_cast<uint8_t>(10 + (c / 2) % 5));
            }
            ASSERT_EQ(n.kind(), OctreeNode::Kind::PackedLeaf);
            EXPECT_EQ(n.leaf().bits, 4);
            EXPECT_EQ(materials(n.leaf()), want);
            // Back to two values: 1 bit.
            for (size_t c = 1; c < cells; c += 2) {
                write(c, c + 1, static_cast<uint8_t>((c / 2) % 2 == 0 ? 10 : 0));
            }
            n.compact();
            ASSERT_EQ(n.kind(), OctreeNode::Kind::PackedLeaf);
            EXPECT_EQ(n.leaf().bits, 1);
            EXPECT_EQ(n.leaf().words.size(), (cells + 63u) / 64u);
            EXPECT_EQ(n.leaf().words.capacity(), n.leaf().words.size());
            EXPECT_EQ(materials(n.leaf()), want);
        }
        // Past sixteen values the cells become bytes.
        if (cells < 20) {
            continue;
        }
        for (size_t c = 0; c < cells; ++c) {
            write(c, c + 1, static_cast<uint8_t>(c % 20));
        }
        EXPECT_EQ(n.leaf().bits, PackedLeaf::kByteMode);
        EXPECT_EQ(materials(n.leaf()), want);
    }
}

// A 2-bit leaf left with two values narrows to 1 bit whichever two of its
// palette slots remain: every cell keeps its material, the words shrink to
// one per 64 cells, and the bits past the last cell stay clear.
TEST(PackedLeaf, TwoBitLeafNarrowsToOneBitWhicheverSlotsRemain) {
    struct Case {
        std::vector<uint8_t> values;  // written in this order: palette slots 0, 1, ...
        std::vector<uint8_t> erased;  // replaced by the last value that remains
    };
    const std::vector<Case> cases = {
        {{0, 7, 9}, {0}},        {{0, 7, 9}, {7}},        {{0, 7, 9}, {9}},
        {{0, 7, 9, 11}, {7, 9}}, {{0, 7, 9, 11}, {0, 7}}, {{0, 7, 9, 11}, {0, 11}},
    };
    for (const uint16_t cells : {8, 27, 64, 100, 130, 4096}) {
        for (size_t k = 0; k < cases.size(); ++k) {
            SCOPED_TRACE(::testing::Message() << cells << " cells, case " << k);
            const Case& c = cases[k];
            OctreeNode n = OctreeNode::uniform(c.values[0]);
            n.into_packed_leaf(cells);
            std::vector<uint8_t> want(cells, c.values[0]);
            const auto write = [&](size_t cell, uint8_t v) {
                n.leaf().set_range(cell, cell + 1, n.leaf().reserve_palette(v));
                want[cell] = v;
            };
            // Every value in a scattered pattern that reaches every word.
            for (size_t cell = 0; cell < cells; ++cell) {
                write(cell, c.values[(cell * 7 + cell / 5) % c.values.size()]);
            }
            ASSERT_EQ(n.leaf().bits, 2);
            uint8_t kept = 0;
            for (const uint8_t v : c.values) {
                if (std::find(c.erased.begin(), c.erased.end(), v) == c.erased.end()) {
                    kept = v;
                }
            }
            for (size_t cell = 0; cell < cells; ++cell) {
                if (std::find(c.erased.begin(), c.erased.end(), want[cell]) != c.erased.end()) {
                    write(cell, kept);
                }
            }
            n.compact();
            ASSERT_EQ(n.kind(), OctreeNode::Kind::PackedLeaf);
            const PackedLeaf& leaf = n.leaf();
            EXPECT_EQ(leaf.bits, 1);
            EXPECT_EQ(leaf.words.size(), (cells + 63u) / 64u);
            EXPECT_EQ(materials(leaf), want);
            EXPECT_EQ(leaf.counts[0] + leaf.counts[1], cells);
            if (cells % 64 != 0) {
                EXPECT_EQ(leaf.words.back() >> (cells % 64), 0u);
            }
        }
    }
}

TEST(OctreeNode, SubdivideAndCollapse) {
    OctreeNode n = OctreeNode::uniform(4);
    n.subdivide();
    ASSERT_EQ(n.kind(), OctreeNode::Kind::Internal);
    n.children()[5].set_uniform(6);
    n.collapse();
    ASSERT_EQ(n.kind(), OctreeNode::Kind::EightValues);
    EXPECT_EQ(n.values(), (std::array<uint8_t, 8>{4, 4, 4, 4, 4, 6, 4, 4}));
    EXPECT_EQ(n.material_at(32, 4, 0, 20, 3, 20), 6);  // octant 1 + 4
    EXPECT_EQ(n.material_at(32, 4, 0, 20, 20, 20), 4);
    n.subdivide();
    n.children()[5].subdivide();
    n.collapse();  // a child is not uniform: unchanged
    EXPECT_EQ(n.kind(), OctreeNode::Kind::Internal);
    n.children()[5].set_uniform(4);
    n.collapse();
    ASSERT_EQ(n.kind(), OctreeNode::Kind::Uniform);
    EXPECT_EQ(n.value(), 4);
    OctreeNode none;
    EXPECT_EQ(none.material_at(32, 4, 7, 1, 2, 3), 7);
}

}  // namespace
}  // namespace lib_voxel::packed_leaf_test
