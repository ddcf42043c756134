#include "lib_voxel/octree.hpp"

#include <algorithm>
#include <utility>

namespace lib_voxel {
namespace {

constexpr uint64_t width_mask(int32_t bits) { return bits >= 64 ? ~0ull : (1ull << bits) - 1; }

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
    const size_t b = static_cast<size_t>(bits);
    const size_t per_word = 64 / b;
    const uint64_t mask = width_mask(bits);
    const uint64_t value = index & mask;
    const bool palette_mode = !byte_mode();
    for (size_t c = from; c < to; ++c) {
        const size_t w = c / per_word;
        if (w >= words.size()) {
            break;
        }
        const size_t shift = (c % per_word) * b;
        const uint64_t old = (words[w] >> shift) & mask;
        if (old == value) {
            continue;
        }
        words[w] = (words[w] & ~(mask << shift)) | (value << shift);
        if (palette_mode) {
            if (old <= 15) {
                --counts[old];
            }
            ++counts[value];
        }
    }
}

std::vector<uint8_t> PackedLeaf::raw_cells() const {
    std::vector<uint8_t> raw(cell_count);
    const size_t b = static_cast<size_t>(bits);
    const size_t per_word = 64 / b;
    const uint64_t mask = width_mask(bits);
    for (size_t c = 0; c < raw.size(); ++c) {
        const size_t w = c / per_word;
        if (w >= words.size()) {
            break;
        }
        raw[c] = static_cast<uint8_t>((words[w] >> ((c % per_word) * b)) & mask);
    }
    return raw;
}

void PackedLeaf::pack(std::span<const uint8_t> raw) {
    const size_t b = static_cast<size_t>(bits);
    const size_t per_word = 64 / b;
    const uint64_t mask = width_mask(bits);
    words.assign((raw.size() + per_word - 1) / per_word, 0);
    for (size_t c = 0; c < raw.size(); ++c) {
        words[c / per_word] |= (raw[c] & mask) << ((c % per_word) * b);
    }
}

void PackedLeaf::widen(int32_t new_bits) {
    std::vector<uint8_t> raw = raw_cells();
    if (new_bits == kByteMode && !byte_mode()) {
        for (uint8_t& c : raw) {
            c = c <= 15 ? palette[c] : 0;
        }
        palette.fill(0);
        counts.fill(0);
        palette_len = 0;
    }
    bits = new_bits;
    pack(raw);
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
    std::fill(into.begin() + static_cast<std::ptrdiff_t>(c), into.begin() + static_cast<std::ptrdiff_t>(n),
              uint8_t{0});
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

void OctreeNode::set_none() noexcept { release(); }

uint8_t OctreeNode::material_at(int32_t size, int32_t leaf_shift, uint8_t fill, int32_t x, int32_t y,
                                int32_t z) const noexcept {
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
                const int64_t cell = static_cast<int64_t>(x) + (static_cast<int64_t>(y) << leaf_shift) +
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
    std::vector<uint8_t> raw = leaf.raw_cells();
    for (uint8_t& c : raw) {
        c = c <= 15 ? remap[c] : 0;
    }
    leaf.palette = palette;
    leaf.counts = counts;
    leaf.palette_len = len;
    leaf.bits = new_bits;
    leaf.pack(raw);
}

void OctreeNode::into_packed_leaf(uint64_t leaf_cells) {
    if (kind_ != Kind::Uniform) {
        return;
    }
    const uint16_t n = static_cast<uint16_t>(std::min<uint64_t>(leaf_cells, 65535));
    *this = packed_leaf(PackedLeaf::uniform(n, payload_.values[0]));
}

}  // namespace lib_voxel
