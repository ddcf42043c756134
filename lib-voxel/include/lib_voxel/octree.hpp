#pragma once
// The octree inside a voxel chunk and its bit-packed leaves.
//
// A node is a kind byte and a payload: uniform (one material everywhere),
// packed leaf (at leaf level only), eight values (one material per octant,
// above leaf level), internal (eight children) or none (the chunk's fill).
// Children and octant values are in octant order: octant = (x ≥ s/2) +
// 2·(y ≥ s/2) + 4·(z ≥ s/2) on node-local coordinates of a node of edge s.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace lib_voxel {

// The cells of one octree leaf, packed against a small palette. In palette
// mode a cell holds a palette index of 1, 2 or 4 bits and counts[i] is the
// number of cells holding index i (an entry with count 0 is free for reuse);
// past 16 distinct materials the leaf switches to byte mode, where a cell
// holds its material and the palette is unused.
//
// Cell order: x + (y << leaf_shift) + (z << 2·leaf_shift). Cell j lives in
// word j / (64 / bits), from the lowest bits upward.
struct PackedLeaf {
    static constexpr int32_t kByteMode = 8;
    static constexpr size_t kMaxExpandedCells = 4096;

    std::vector<uint64_t> words;
    std::array<uint8_t, 16> palette{};
    std::array<uint16_t, 16> counts{};
    int32_t bits = 1;
    uint16_t cell_count = 0;
    uint8_t palette_len = 0;

    // A 1-bit leaf of `cells` cells that all hold `value`.
    static PackedLeaf uniform(uint16_t cells, uint8_t value);

    bool byte_mode() const { return bits == kByteMode; }

    // The stored cell: a palette index, or the material in byte mode. A cell
    // beyond the words reads 0.
    uint8_t cell(size_t index) const;
    // The material of a cell; a palette index above 15 reads as material 0.
    uint8_t material(size_t index) const;

    // Finds a slot (palette index, or the material itself in byte mode) for
    // each value, the values of one call getting distinct slots: an entry
    // holding the value (one in use first), else a free entry, else a new
    // entry, widening the cells when the palette outgrows them. A leaf that
    // needs a seventeenth entry switches to byte mode; from then on every slot
    // is its value. `slots` must be as long as `values`.
    void reserve_palette(std::span<const uint8_t> values, std::span<uint8_t> slots);
    uint8_t reserve_palette(uint8_t value);

    // Writes `index` into the cells [from, min(to, cell_count)), keeping the
    // palette counts.
    void set_range(size_t from, size_t to, uint8_t index);

    // Repacks every cell at `new_bits` (1, 2, 4 or 8); 8 turns palette
    // indices into their materials and empties the palette.
    void widen(int32_t new_bits);
    // Repacks every palette cell at `new_bits`, narrower than the cells are,
    // storing remap[index] for each index (0 for an index above 15).
    void narrow(int32_t new_bits, const std::array<uint8_t, 16>& remap);

    // Expands every cell to its material in `into`; a leaf of more cells than
    // `into` holds expands nothing. Returns the cell count.
    size_t unpack(std::span<uint8_t, kMaxExpandedCells> into) const;
};

class OctreeNode {
  public:
    enum class Kind : uint8_t {
        Uniform = 0,
        PackedLeaf = 1,
        EightValues = 2,
        Internal = 3,
        None = 255,
    };

    OctreeNode() noexcept : kind_(Kind::None) {}
    ~OctreeNode() { release(); }
    OctreeNode(OctreeNode&& other) noexcept;
    OctreeNode& operator=(OctreeNode&& other) noexcept;
    OctreeNode(const OctreeNode&) = delete;
    OctreeNode& operator=(const OctreeNode&) = delete;

    static OctreeNode uniform(uint8_t value) noexcept;
    static OctreeNode eight_values(const std::array<uint8_t, 8>& values) noexcept;
    static OctreeNode packed_leaf(PackedLeaf leaf);
    // An internal node of eight none children, for the caller to set.
    static OctreeNode internal();

    Kind kind() const noexcept { return kind_; }
    // The material of a uniform node.
    uint8_t value() const noexcept { return payload_.values[0]; }
    // The octant materials of an eight-values node.
    std::array<uint8_t, 8> values() const noexcept;
    PackedLeaf& leaf() noexcept { return *payload_.leaf; }
    const PackedLeaf& leaf() const noexcept { return *payload_.leaf; }
    // The eight children of an internal node, in octant order.
    std::span<OctreeNode, 8> children() noexcept {
        return std::span<OctreeNode, 8>(payload_.children, 8);
    }
    std::span<const OctreeNode, 8> children() const noexcept {
        return std::span<const OctreeNode, 8>(payload_.children, 8);
    }

    // Releases the contents and becomes uniform(value) or none.
    void set_uniform(uint8_t value) noexcept;
    void set_none() noexcept;

    // The material at node-local (x, y, z) of a node of edge `size`; kind
    // none reads `fill`. A packed leaf reads its cell with `leaf_shift`.
    uint8_t material_at(int32_t size, int32_t leaf_shift, uint8_t fill, int32_t x, int32_t y,
                        int32_t z) const noexcept;

    // uniform(v) → internal of eight uniform(v); eight values → internal of
    // eight uniform children; other kinds unchanged.
    void subdivide();
    // An internal node of eight uniform children → uniform (all equal) or
    // eight values; other nodes unchanged.
    void collapse() noexcept;
    // After edits of a packed leaf: a leaf of one value becomes uniform, a
    // palette leaf using fewer entries is repacked narrower.
    void compact();
    // uniform(v) → a 1-bit packed leaf of min(leaf_cells, 65535) cells all v.
    void into_packed_leaf(uint64_t leaf_cells);

  private:
    void release() noexcept;

    Kind kind_;
    union Payload {
        uint8_t values[8];
        PackedLeaf* leaf;
        OctreeNode* children;
    } payload_{};
};

static_assert(sizeof(OctreeNode) == 16);

// The octant of node-local (x, y, z) in a node whose half edge is `half`.
constexpr int octant_of(int32_t x, int32_t y, int32_t z, int32_t half) noexcept {
    return (x >= half ? 1 : 0) + (y >= half ? 2 : 0) + (z >= half ? 4 : 0);
}

// The node holding node-local voxel (x, y, z) of a node of edge `size`,
// walked down through internal nodes while they are larger than `stop`
// (1 for the voxel's own node): the node, its edge, and the voxel's
// coordinates local to it.
struct LocalNode {
    const OctreeNode* node;
    int32_t size;
    int32_t x;
    int32_t y;
    int32_t z;
};
inline LocalNode descend_to(const OctreeNode& root, int32_t size, int32_t x, int32_t y, int32_t z,
                            int32_t stop) noexcept {
    LocalNode at{&root, size, x, y, z};
    while (at.node->kind() == OctreeNode::Kind::Internal && at.size > stop) {
        const int32_t half = at.size >> 1;
        at.node = &at.node->children()[static_cast<size_t>(octant_of(at.x, at.y, at.z, half))];
        at.x &= half - 1;
        at.y &= half - 1;
        at.z &= half - 1;
        at.size = half;
    }
    return at;
}

}  // namespace lib_voxel
