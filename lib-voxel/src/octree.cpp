#include "lib_voxel/octree.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <type_traits>
#include <utility>

#include "internal/cell_bits.hpp"

namespace lib_voxel {
namespace {

using cell_bits::any_bit_per_cell;
using cell_bits::count_ones;
using cell_bits::low_bits;
using cell_bits::width_mask;

// Spreads the 32 low bits of x, in units of `unit` bits, into slots twice as
// wide.
constexpr uint64_t spread(uint64_t x, int32_t unit) {
    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
    if (unit <= 8)
        x = (x | x << 8) & 0x00FF00FF00FF00FFull;
    if (unit <= 4)
        x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Full;
    if (unit <= 2)
        x = (x | x << 2) & 0x3333333333333333ull;
    if (unit <= 1)
        x = (x | x << 1) & 0x5555555555555555ull;
    return x;
}

// Cell by cell, the 1-bit index that `table` gives each 2-bit index, as a
// mask per 2-bit index: all ones where it gives 1.
struct NarrowMasks {
    std::array<uint64_t, 4> ones{};
    // Where the index's low bit turns the answer: 2-bit indices 0 and 1,
    // and 2 and 3.
    uint64_t flip_low = 0;
    uint64_t flip_low_high = 0;

    explicit NarrowMasks(const std::array<uint64_t, 16>& table) {
        for (size_t v = 0; v < ones.size(); ++v) {
            ones[v] = 0 - (table[v] & 1u);
        }
        flip_low = ones[0] ^ ones[1];
        flip_low_high = ones[2] ^ ones[3];
    }

    // The lowest bit of every cell of a word of 2-bit indices: its 1-bit
    // index, chosen by the cell's low bit between the answers for 0 and 1
    // and for 2 and 3, then by its high bit between those two.
    uint64_t low_bits_of(uint64_t word) const {
        constexpr uint64_t kLow = 0x5555555555555555ull;
        const uint64_t of_low = ones[0] ^ (flip_low & word);
        const uint64_t of_high = ones[2] ^ (flip_low_high & word);
        return (of_low ^ ((of_low ^ of_high) & (word >> 1))) & kLow;
    }

    // The 64 cells of two words of 2-bit indices, the first word's in the
    // low 32 bits: the second's bits laid in between the first's, then the
    // two sets of bits drawn apart by an outer perfect unshuffle.
    uint64_t narrow_pair(uint64_t first, uint64_t second) const {
        uint64_t x = low_bits_of(first) | low_bits_of(second) << 1;
        uint64_t t = (x ^ (x >> 1)) & 0x2222222222222222ull;
        x ^= t ^ (t << 1);
        t = (x ^ (x >> 2)) & 0x0C0C0C0C0C0C0C0Cull;
        x ^= t ^ (t << 2);
        t = (x ^ (x >> 4)) & 0x00F000F000F000F0ull;
        x ^= t ^ (t << 4);
        t = (x ^ (x >> 8)) & 0x0000FF000000FF00ull;
        x ^= t ^ (t << 8);
        t = (x ^ (x >> 16)) & 0x00000000FFFF0000ull;
        x ^= t ^ (t << 16);
        return x;
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// PackedLeaf

PackedLeaf PackedLeaf::uniform(uint16_t cells, uint8_t value) {
    PackedLeaf leaf;
    leaf.bits = 1;
    leaf.cell_count = cells;
    leaf.words.assign((static_cast<size_t>(cells) + 63) / 64, 0);
    leaf.palette[0] = value;
    leaf.counts[0] = cells;
    leaf.palette_len = 1;
    return leaf;
}

uint8_t PackedLeaf::cell(size_t index) const {
    const size_t per_word = 64 / static_cast<size_t>(bits);
    const size_t w = index / per_word;
    if (w >= words.size()) {
        return 0;
    }
    const size_t shift = (index % per_word) * static_cast<size_t>(bits);
    return static_cast<uint8_t>((words[w] >> shift) & width_mask(bits));
}

uint8_t PackedLeaf::material(size_t index) const {
    const uint8_t c = cell(index);
    if (byte_mode()) {
        return c;
    }
    return c <= 15 ? palette[c] : 0;
}

void PackedLeaf::reserve_palette(std::span<const uint8_t> values, std::span<uint8_t> slots) {
    const auto all_bytes = [&] { std::copy(values.begin(), values.end(), slots.begin()); };
    if (byte_mode()) {
        all_bytes();
        return;
    }
    uint32_t reserved = 0;  // entries handed out in this call
    for (size_t i = 0; i < values.size(); ++i) {
        const uint8_t v = values[i];
        int slot = -1;
        for (int j = 0; j < palette_len && slot < 0; ++j) {
            if (palette[j] == v && counts[j] != 0) {
                slot = j;
            }
        }
        for (int j = 0; j < palette_len && slot < 0; ++j) {
            if (palette[j] == v) {
                slot = j;
            }
        }
        for (int j = 0; j < palette_len && j <= 15 && slot < 0; ++j) {
            if (counts[j] == 0 && (reserved >> j & 1u) == 0) {
                palette[j] = v;
                slot = j;
            }
        }
        if (slot < 0) {
            if (palette_len >= 16) {
                widen(kByteMode);
                all_bytes();
                return;
            }
            if (palette_len >= (1 << bits)) {
                widen(bits * 2);
            }
            slot = palette_len++;
            palette[static_cast<size_t>(slot)] = v;
            counts[static_cast<size_t>(slot)] = 0;
        }
        reserved |= 1u << slot;
        slots[i] = static_cast<uint8_t>(slot);
    }
}

uint8_t PackedLeaf::reserve_palette(uint8_t value) {
    uint8_t slot = 0;
    reserve_palette(std::span<const uint8_t>(&value, 1), std::span<uint8_t>(&slot, 1));
    return slot;
}

void PackedLeaf::set_range(size_t from, size_t to, uint8_t index) {
    to = std::min(to, static_cast<size_t>(cell_count));
    if (from >= to) {
        return;
    }
    // Word by word: the cells of the range inside one word are compared and
    // written at once, and the palette counts move by the number of cells of
    // each old index found there.
    const unsigned b = static_cast<unsigned>(bits);
    const unsigned per_word_log = 6 - static_cast<unsigned>(std::countr_zero(b));
    const uint64_t mask = width_mask(bits);
    const uint64_t value = index & mask;
    const uint64_t low = low_bits(bits);
    const uint64_t pattern = value * low;
    const bool palette_mode = !byte_mode();
    const size_t last_word = std::min((to - 1) >> per_word_log, words.size() - 1);
    for (size_t w = from >> per_word_log; w <= last_word && w < words.size(); ++w) {
        const size_t first_cell = w << per_word_log;
        const size_t c0 = std::max(from, first_cell) - first_cell;
        const size_t c1 = std::min(to, first_cell + (size_t{1} << per_word_log)) - first_cell;
        const unsigned lo_bit = static_cast<unsigned>(c0 * b);
        const unsigned hi_bit = static_cast<unsigned>(c1 * b);
        const uint64_t m = (hi_bit >= 64 ? ~0ull : (1ull << hi_bit) - 1) & ~((1ull << lo_bit) - 1);
        const uint64_t old = words[w];
        if ((old & m) == (pattern & m)) {
            continue;
        }
        if (palette_mode) {
            const uint64_t cells_low = low & m;
            for (unsigned j = 0; j <= mask && j < 16; ++j) {
                if (j == value || counts[j] == 0) {
                    continue;
                }
                const uint64_t differs = any_bit_per_cell(old ^ (j * low), bits);
                const auto n = static_cast<uint16_t>(count_ones(~differs & cells_low));
                counts[j] = static_cast<uint16_t>(counts[j] - n);
                counts[value] = static_cast<uint16_t>(counts[value] + n);
            }
        }
        words[w] = (old & ~m) | (pattern & m);
    }
}

void PackedLeaf::widen(int32_t new_bits) {
    // In place, from the last word down: a cell's new word never lies
    // before its old one, and each new word is stored only once every cell
    // still to be read lies in an earlier old word.
    const size_t n = cell_count;
    const size_t new_per = 64 / static_cast<size_t>(new_bits);
    const size_t new_count = (n + new_per - 1) / new_per;
    const size_t old_count = words.size();
    if (!byte_mode() && new_bits == 2 * bits && new_bits < kByteMode) {
        // Doubling a palette width keeps the indices: each half of an old word
        // spreads into a new word, every cell moved into a slot twice as wide.
        words.resize(std::max(new_count, old_count), 0);
        const auto spread_all = [&](auto unit) {
            for (size_t w = old_count; w-- > 0;) {
                const uint64_t word = words[w];
                for (size_t half = 2; half-- > 0;) {
                    if (2 * w + half < new_count) {
                        words[2 * w + half] = spread(word >> (32 * half) & 0xFFFFFFFFull, unit);
                    }
                }
            }
        };
        // Most leaves widen from 1 bit: that width's loop has its steps fixed.
        if (bits == 1) {
            spread_all(std::integral_constant<int32_t, 1>{});
        } else {
            spread_all(bits);
        }
        words.resize(new_count);
        bits = new_bits;
        return;
    }
    // Cell by cell; going to byte mode turns palette indices into their
    // materials. Cells past the old words read 0.
    const bool to_bytes = new_bits == kByteMode && !byte_mode();
    const unsigned old_b = static_cast<unsigned>(bits);
    const unsigned new_b = static_cast<unsigned>(new_bits);
    const size_t old_per = 64 / old_b;
    const uint64_t old_mask = width_mask(bits);
    const uint64_t new_mask = width_mask(new_bits);
    words.resize(std::max(new_count, old_count), 0);
    const auto old_log = static_cast<unsigned>(std::countr_zero(old_per));
    const auto new_log = static_cast<unsigned>(std::countr_zero(new_per));
    uint64_t acc = 0;
    for (size_t c = n; c-- > 0;) {
        const size_t w = c >> old_log;
        uint64_t v = w < old_count ? (words[w] >> ((c & (old_per - 1)) * old_b)) & old_mask : 0;
        if (to_bytes) {
            v = v <= 15 ? palette[v] : 0;
        }
        acc |= (v & new_mask) << ((c & (new_per - 1)) * new_b);
        if ((c & (new_per - 1)) == 0) {
            words[c >> new_log] = acc;
            acc = 0;
        }
    }
    words.resize(new_count);
    if (to_bytes) {
        palette.fill(0);
        counts.fill(0);
        palette_len = 0;
    }
    bits = new_bits;
}

void PackedLeaf::narrow(int32_t new_bits, const std::array<uint8_t, 16>& remap) {
    // In place, from the first word up: a cell's new word never lies past
    // its old one, and each old word is read whole before a new word may
    // take its place. The room of the wider words is given back: most
    // leaves of a stock model end narrow, and widening one again costs one
    // allocation.
    const size_t n = cell_count;
    const auto old_b = static_cast<unsigned>(bits);
    const auto new_b = static_cast<unsigned>(new_bits);
    const size_t old_per = 64 / old_b;
    const size_t new_count = (n + 64 / new_b - 1) / (64 / new_b);
    const uint64_t old_mask = width_mask(bits);
    std::array<uint64_t, 16> table{};
    for (size_t k = 0; k < table.size(); ++k) {
        table[k] = remap[k] & width_mask(new_bits);
    }
    const size_t old_count = words.size();
    words.resize(std::max(new_count, old_count), 0);
    if (old_b == 2 && new_b == 1) {
        // Two old words a new one, 32 cells at a time (a leaf whose edit
        // brought in a third value and took one away comes back here after
        // every such edit). Cells past the old words read 0; the new
        // words' bits past the last cell stay 0.
        const NarrowMasks masks(table);
        for (size_t k = 0; k < new_count; ++k) {
            words[k] = masks.narrow_pair(2 * k < old_count ? words[2 * k] : 0,
                                         2 * k + 1 < old_count ? words[2 * k + 1] : 0);
        }
        if (n % 64 != 0) {
            words[new_count - 1] &= (uint64_t{1} << (n % 64)) - 1;
        }
        words.resize(new_count);
        words.shrink_to_fit();
        bits = new_bits;
        return;
    }
    size_t out = 0;
    uint64_t acc = 0;
    unsigned shift = 0;
    const auto put = [&](uint64_t v) {
        acc |= v << shift;
        shift += new_b;
        if (shift == 64) {
            words[out++] = acc;
            acc = 0;
            shift = 0;
        }
    };
    size_t c = 0;
    for (size_t w = 0; w < old_count && c < n; ++w) {
        uint64_t word = words[w];
        const size_t end = std::min(n, c + old_per);
        for (; c < end; ++c, word >>= old_b) {
            put(table[word & old_mask & 15u]);
        }
    }
    for (; c < n; ++c) {
        put(table[0]);  // cells past the old words read 0
    }
    if (shift != 0) {
        words[out] = acc;
    }
    words.resize(new_count);
    words.shrink_to_fit();
    bits = new_bits;
}

size_t PackedLeaf::unpack(std::span<uint8_t, kMaxExpandedCells> into) const {
    const size_t n = cell_count;
    if (n > kMaxExpandedCells) {
        return n;
    }
    const size_t b = static_cast<size_t>(bits);
    const size_t per_word = 64 / b;
    const uint64_t mask = width_mask(bits);
    std::array<uint8_t, 16> lookup{};
    if (!byte_mode()) {
        lookup = palette;
    }
    size_t c = 0;
    for (size_t w = 0; w < words.size() && c < n; ++w) {
        uint64_t word = words[w];
        const size_t end = std::min(n, c + per_word);
        for (; c < end; ++c, word >>= b) {
            const uint8_t v = static_cast<uint8_t>(word & mask);
            into[c] = byte_mode() ? v : lookup[v & 15u];
        }
    }
    std::fill(into.begin() + static_cast<std::ptrdiff_t>(c),
              into.begin() + static_cast<std::ptrdiff_t>(n), uint8_t{0});
    return n;
}

// ---------------------------------------------------------------------------
// OctreeNode

OctreeNode::OctreeNode(OctreeNode&& other) noexcept : kind_(other.kind_), payload_(other.payload_) {
    other.kind_ = Kind::None;
}

OctreeNode& OctreeNode::operator=(OctreeNode&& other) noexcept {
    if (this != &other) {
        release();
        kind_ = other.kind_;
        payload_ = other.payload_;
        other.kind_ = Kind::None;
    }
    return *this;
}

void OctreeNode::release() noexcept {
    if (kind_ == Kind::PackedLeaf) {
        delete payload_.leaf;
    } else if (kind_ == Kind::Internal) {
        delete[] payload_.children;
    }
    kind_ = Kind::None;
    payload_.children = nullptr;
}

OctreeNode OctreeNode::uniform(uint8_t value) noexcept {
    OctreeNode n;
    n.set_uniform(value);
    return n;
}

OctreeNode OctreeNode::eight_values(const std::array<uint8_t, 8>& values) noexcept {
    OctreeNode n;
    n.kind_ = Kind::EightValues;
    std::copy(values.begin(), values.end(), n.payload_.values);
    return n;
}

OctreeNode OctreeNode::packed_leaf(PackedLeaf leaf) {
    OctreeNode n;
    n.payload_.leaf = new PackedLeaf(std::move(leaf));
    n.kind_ = Kind::PackedLeaf;
    return n;
}

OctreeNode OctreeNode::internal() {
    OctreeNode n;
    n.payload_.children = new OctreeNode[8];
    n.kind_ = Kind::Internal;
    return n;
}

std::array<uint8_t, 8> OctreeNode::values() const noexcept {
    std::array<uint8_t, 8> v{};
    std::copy(payload_.values, payload_.values + 8, v.begin());
    return v;
}

void OctreeNode::set_uniform(uint8_t value) noexcept {
    release();
    kind_ = Kind::Uniform;
    payload_.values[0] = value;
}

void OctreeNode::set_none() noexcept {
    release();
}

uint8_t OctreeNode::material_at(int32_t size, int32_t leaf_shift, uint8_t fill, int32_t x,
                                int32_t y, int32_t z) const noexcept {
    const OctreeNode* node = this;
    int32_t s = size;
    for (;;) {
        switch (node->kind_) {
            case Kind::None:
                return fill;
            case Kind::Uniform:
                return node->payload_.values[0];
            case Kind::EightValues:
                return node->payload_.values[octant_of(x, y, z, s >> 1)];
            case Kind::Internal: {
                const int32_t half = std::max(s >> 1, 1);
                node = &node->payload_.children[octant_of(x, y, z, half)];
                x &= half - 1;
                y &= half - 1;
                z &= half - 1;
                s = half;
                break;
            }
            case Kind::PackedLeaf: {
                const int64_t cell = static_cast<int64_t>(x) +
                                     (static_cast<int64_t>(y) << leaf_shift) +
                                     (static_cast<int64_t>(z) << (2 * leaf_shift));
                return node->payload_.leaf->material(cell < 0 ? 0 : static_cast<size_t>(cell));
            }
            default:
                return fill;
        }
    }
}

void OctreeNode::subdivide() {
    if (kind_ == Kind::Uniform) {
        const uint8_t v = payload_.values[0];
        OctreeNode n = internal();
        for (OctreeNode& c : n.children()) {
            c.set_uniform(v);
        }
        *this = std::move(n);
    } else if (kind_ == Kind::EightValues) {
        const std::array<uint8_t, 8> v = values();
        OctreeNode n = internal();
        for (size_t i = 0; i < 8; ++i) {
            n.children()[i].set_uniform(v[i]);
        }
        *this = std::move(n);
    }
}

void OctreeNode::collapse() noexcept {
    if (kind_ != Kind::Internal) {
        return;
    }
    std::array<uint8_t, 8> v{};
    for (size_t i = 0; i < 8; ++i) {
        const OctreeNode& c = payload_.children[i];
        if (c.kind_ != Kind::Uniform) {
            return;
        }
        v[i] = c.payload_.values[0];
    }
    if (std::all_of(v.begin(), v.end(), [&](uint8_t x) { return x == v[0]; })) {
        set_uniform(v[0]);
    } else {
        *this = eight_values(v);
    }
}

void OctreeNode::compact() {
    if (kind_ != Kind::PackedLeaf) {
        return;
    }
    PackedLeaf& leaf = *payload_.leaf;
    if (leaf.byte_mode()) {
        const uint8_t first = leaf.cell(0);
        const size_t n = std::max<size_t>(leaf.cell_count, 1);
        for (size_t c = 1; c < n; ++c) {
            if (leaf.cell(c) != first) {
                return;
            }
        }
        set_uniform(first);
        return;
    }
    int used = 0;
    for (size_t j = 0; j < 16; ++j) {
        if (leaf.counts[j] != 0 && leaf.counts[j] == leaf.cell_count) {
            set_uniform(leaf.palette[j]);
            return;
        }
        used += leaf.counts[j] != 0 ? 1 : 0;
    }
    const int32_t new_bits = used <= 2 ? 1 : used <= 4 ? 2 : 4;
    if (new_bits >= leaf.bits) {
        return;
    }
    std::array<uint8_t, 16> remap{};
    std::array<uint8_t, 16> palette{};
    std::array<uint16_t, 16> counts{};
    uint8_t len = 0;
    for (size_t j = 0; j < 16; ++j) {
        if (leaf.counts[j] != 0) {
            remap[j] = len;
            palette[len] = leaf.palette[j];
            counts[len] = leaf.counts[j];
            ++len;
        }
    }
    leaf.narrow(new_bits, remap);
    leaf.palette = palette;
    leaf.counts = counts;
    leaf.palette_len = len;
}

void OctreeNode::into_packed_leaf(uint64_t leaf_cells) {
    if (kind_ != Kind::Uniform) {
        return;
    }
    const uint16_t n = static_cast<uint16_t>(std::min<uint64_t>(leaf_cells, 65535));
    *this = packed_leaf(PackedLeaf::uniform(n, payload_.values[0]));
}

}  // namespace lib_voxel
