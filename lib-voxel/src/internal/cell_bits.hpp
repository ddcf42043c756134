#pragma once
// Word-level arithmetic on the bit-packed cells of octree leaves: cells of
// 1, 2, 4 or 8 bits, lowest bits first.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace lib_voxel::cell_bits {

constexpr uint64_t width_mask(int32_t bits) {
    return bits >= 64 ? ~0ull : (1ull << bits) - 1;
}

// The lowest bit of every cell of a word of `bits`-wide cells.
constexpr uint64_t low_bits(int32_t bits) {
    switch (bits) {
        case 1:
            return ~0ull;
        case 2:
            return 0x5555555555555555ull;
        case 4:
            return 0x1111111111111111ull;
        default:
            return 0x0101010101010101ull;
    }
}

// Bits set in a word, without relying on a population-count instruction
// the target may lack.
constexpr unsigned count_ones(uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<unsigned>((x * 0x0101010101010101ull) >> 56);
}

// For each cell, 1 in its lowest bit when any of its bits is set.
constexpr uint64_t any_bit_per_cell(uint64_t x, int32_t bits) {
    if (bits >= 2) {
        x |= x >> 1;
    }
    if (bits >= 4) {
        x |= x >> 2;
    }
    if (bits >= 8) {
        x |= x >> 4;
    }
    return x & low_bits(bits);
}

// The bits of the cells [c0, c1) of one word of `bits`-wide cells.
constexpr uint64_t cell_range_mask(unsigned c0, unsigned c1, unsigned bits) {
    const unsigned lo_bit = c0 * bits;
    const unsigned hi_bit = c1 * bits;
    return (hi_bit >= 64 ? ~0ull : (1ull << hi_bit) - 1) & ~((1ull << lo_bit) - 1);
}

// The cells of a word of `bits`-wide cells whose bits are set in `cells`
// (bit i for cell i, as many as the word holds), each widened to its width.
constexpr uint64_t spread_cells(uint64_t x, int32_t bits) {
    switch (bits) {
        case 1:
            return x;
        case 2:
            x &= 0xFFFFFFFFull;
            x = (x | x << 16) & 0x0000FFFF0000FFFFull;
            x = (x | x << 8) & 0x00FF00FF00FF00FFull;
            x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Full;
            x = (x | x << 2) & 0x3333333333333333ull;
            x = (x | x << 1) & 0x5555555555555555ull;
            return x * 0x3;
        case 4:
            x &= 0xFFFFull;
            x = (x | x << 24) & 0x000000FF000000FFull;
            x = (x | x << 12) & 0x000F000F000F000Full;
            x = (x | x << 6) & 0x0303030303030303ull;
            x = (x | x << 3) & 0x1111111111111111ull;
            return x * 0xF;
        default:
            x &= 0xFFull;
            x = (x | x << 28) & 0x0000000F0000000Full;
            x = (x | x << 14) & 0x0003000300030003ull;
            x = (x | x << 7) & 0x0101010101010101ull;
            return x * 0xFF;
    }
}

// Walks the words of `bits`-wide cells that hold a cell of [from, to), at
// most `word_count` of them, calling fn(word, first, past_last) with the
// cells of that word inside the range; stops at the first call that
// answers true and says whether one did. The caller keeps `from < to`.
template <class Fn>
bool for_each_range_word(size_t from, size_t to, size_t word_count, unsigned bits, Fn&& fn) {
    const unsigned per_word_log = 6 - static_cast<unsigned>(std::countr_zero(bits));
    const size_t last_word = std::min((to - 1) >> per_word_log, word_count - 1);
    for (size_t w = from >> per_word_log; w <= last_word; ++w) {
        const size_t first_cell = w << per_word_log;
        const auto c0 = static_cast<unsigned>(std::max(from, first_cell) - first_cell);
        const auto c1 = static_cast<unsigned>(
            std::min(to, first_cell + (size_t{1} << per_word_log)) - first_cell);
        if (fn(w, c0, c1)) {
            return true;
        }
    }
    return false;
}

}  // namespace lib_voxel::cell_bits
