#pragma once
// Reading a packed leaf a row at a time: which cells of a row of 16 hold a
// state of a set, as a bit per cell. At 1, 2 or 4 bits a cell the row is
// one packed word, and each palette index of the set is compared with all
// of the row's cells at once; only a leaf of bytes is read cell by cell.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "lib_voxel/contact_search.hpp"
#include "lib_voxel/octree.hpp"

namespace lib_voxel {

// The cells of a row: a chunk's leaves are 16 cells wide.
inline constexpr size_t kLeafRowCells = 16;

// Bit i set where field i of `cells` (fields of 2 or 4 bits, lowest first:
// 32 or 16 of them) holds a value of `set` (bit v for value v). A field
// equals v where the cells xor v repeated leave it zero; the fields' flags
// are then packed side by side.
inline uint32_t fields_in_set(uint64_t cells, size_t bits, uint32_t set) {
    uint64_t zero = 0;
    if (bits == 2) {
        constexpr uint64_t kLow = 0x5555'5555'5555'5555;
        for (uint32_t left = set & 0xF; left != 0; left &= left - 1) {
            const uint64_t d = cells ^ (static_cast<uint64_t>(std::countr_zero(left)) * kLow);
            zero |= ~(d | d >> 1) & kLow;
        }
        // Bits 2i → i.
        zero = (zero | zero >> 1) & 0x3333'3333'3333'3333;
        zero = (zero | zero >> 2) & 0x0F0F'0F0F'0F0F'0F0F;
        zero = (zero | zero >> 4) & 0x00FF'00FF'00FF'00FF;
        zero = (zero | zero >> 8) & 0x0000'FFFF'0000'FFFF;
        zero = (zero | zero >> 16) & 0xFFFF'FFFF;
        return static_cast<uint32_t>(zero);
    }
    constexpr uint64_t kLow = 0x1111'1111'1111'1111;
    constexpr uint64_t kBelowHigh = 0x7777'7777'7777'7777;
    for (uint32_t left = set & 0xFFFF; left != 0; left &= left - 1) {
        const uint64_t d = cells ^ (static_cast<uint64_t>(std::countr_zero(left)) * kLow);
        // A field's high bit stays clear only where the field is zero.
        zero |= ~(((d & kBelowHigh) + kBelowHigh) | d) & (kLow << 3);
    }
    // Bits 4i + 3 → i.
    zero >>= 3;
    zero = (zero | zero >> 3) & 0x0303'0303'0303'0303;
    zero = (zero | zero >> 6) & 0x000F'000F'000F'000F;
    zero = (zero | zero >> 12) & 0x0000'00FF'0000'00FF;
    zero = (zero | zero >> 24) & 0xFFFF;
    return static_cast<uint32_t>(zero);
}

// One leaf read against one set of states. The leaf must outlive the reader
// and stay as it is while the reader is used (the caller holds the chunk's
// read lock).
class LeafRowReader {
  public:
    LeafRowReader(const PackedLeaf& leaf, const StateSet& states);

    // Whether some cell may hold a state of the set: a palette index that a
    // cell of the leaf's width can hold has its state in it, or the cells
    // are bytes. False says that no row holds one.
    bool may_hold() const { return may_hold_; }

    // The state of every cell that holds one of the set, when the cells can
    // hold but one palette index whose state is in it.
    std::optional<uint8_t> only_state() const { return only_; }

    // Bit i set where cell first + i (i < 16) holds a state of the set, each
    // cell read as PackedLeaf::material reads it; `first` is a multiple of
    // 16.
    uint32_t row(size_t first) const {
        if (packed_) {
            const uint64_t cells = word(first >> per_word_log_) >>
                                   ((first & in_word_) * static_cast<size_t>(leaf_.bits));
            if (leaf_.bits == 1) {
                const uint64_t hits =
                    ((palette_ & 1) != 0 ? ~cells : 0) | ((palette_ & 2) != 0 ? cells : 0);
                return static_cast<uint32_t>(hits & 0xFFFF);
            }
            return fields_in_set(cells, static_cast<size_t>(leaf_.bits), palette_) & 0xFFFF;
        }
        uint32_t hits = 0;
        for (size_t i = 0; i < kLeafRowCells; ++i) {
            hits |= states_.has(state(first + i)) ? uint32_t{1} << i : 0;
        }
        return hits;
    }

    // Every row of the first out.size() rows, as row() reads them: at 1 or 2
    // bits a cell a word holds four or two rows, read at once.
    void rows(std::span<uint16_t> out) const {
        if (!packed_) {
            for (size_t r = 0; r < out.size(); ++r) {
                out[r] = static_cast<uint16_t>(row(r * kLeafRowCells));
            }
            return;
        }
        const auto bits = static_cast<size_t>(leaf_.bits);
        const size_t per_word = 4 / bits;
        for (size_t w = 0; w * per_word < out.size(); ++w) {
            const uint64_t cells = word(w);
            const uint64_t hits =
                bits == 1 ? ((palette_ & 1) != 0 ? ~cells : 0) | ((palette_ & 2) != 0 ? cells : 0)
                          : fields_in_set(cells, bits, palette_);
            for (size_t k = 0; k < per_word && w * per_word + k < out.size(); ++k) {
                out[w * per_word + k] = static_cast<uint16_t>(hits >> (16 * k));
            }
        }
    }

    // The state of one cell, as PackedLeaf::material reads it.
    uint8_t state(size_t index) const {
        if (!plain_) {
            return leaf_.material(index);
        }
        const auto cell =
            static_cast<uint8_t>((word(index >> per_word_log_) >>
                                  ((index & in_word_) * static_cast<size_t>(leaf_.bits))) &
                                 cell_mask_);
        return leaf_.byte_mode() ? cell : leaf_.palette[cell & 15u];
    }

  private:
    // Word w of the cells; cells past the words read as 0.
    uint64_t word(size_t w) const { return w < leaf_.words.size() ? leaf_.words[w] : 0; }

    const PackedLeaf& leaf_;
    const StateSet& states_;
    // The palette indices whose states are in the set, bit k for index k.
    uint32_t palette_ = 0;
    // Cells of 1, 2 or 4 bits (a row in one word), or of 1, 2, 4 or 8.
    bool packed_ = false;
    bool plain_ = false;
    bool may_hold_ = false;
    std::optional<uint8_t> only_;
    size_t per_word_log_ = 0;
    size_t in_word_ = 0;
    uint64_t cell_mask_ = 0;
};

}  // namespace lib_voxel
