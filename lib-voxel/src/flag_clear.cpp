#include "lib_voxel/flag_clear.hpp"

#include <algorithm>
#include <bit>

#include "internal/cell_bits.hpp"

namespace lib_voxel {

namespace {

PaletteRemap identity_table() {
    PaletteRemap table{};
    for (size_t k = 0; k < table.size(); ++k) {
        table[k] = static_cast<uint8_t>(k);
    }
    return table;
}

// The first slot below the palette length holding `value`, one in use first;
// 0 when none does.
uint8_t slot_holding(const PackedLeaf& leaf, uint8_t value) {
    const size_t len = std::min<size_t>(leaf.palette_len, 16);
    for (size_t j = 0; j < len; ++j) {
        if (leaf.palette[j] == value && leaf.counts[j] != 0) {
            return static_cast<uint8_t>(j);
        }
    }
    for (size_t j = 0; j < len; ++j) {
        if (leaf.palette[j] == value) {
            return static_cast<uint8_t>(j);
        }
    }
    return 0;
}

// Reserves a slot for every value in use after `change`, and the table that
// sends each slot in use to the slot of its changed value.
template <typename Change>
PaletteRemap remap_values(PackedLeaf& leaf, Change change) {
    if (leaf.byte_mode()) {
        return identity_table();
    }
    std::array<bool, 16> used{};
    std::array<uint8_t, 16> changed{};
    std::array<uint8_t, 16> wanted{};
    size_t n = 0;
    for (size_t k = 0; k < 16; ++k) {
        used[k] = leaf.counts[k] != 0;
        if (used[k]) {
            changed[k] = change(leaf.palette[k]);
            wanted[n++] = changed[k];
        }
    }
    std::array<uint8_t, 16> slots{};
    leaf.reserve_palette(std::span<const uint8_t>(wanted.data(), n),
                         std::span<uint8_t>(slots.data(), n));
    PaletteRemap table = identity_table();
    if (leaf.byte_mode()) {
        return table;
    }
    for (size_t k = 0; k < 16; ++k) {
        if (used[k]) {
            table[k] = slot_holding(leaf, changed[k]);
        }
    }
    return table;
}

// Moves the cells [from, to) through `table`, or (a byte leaf) sets or clears
// `flags` in them.
void edit_range(PackedLeaf& leaf, size_t from, size_t to, bool direct, const PaletteRemap& table,
                uint8_t flags, bool set) {
    to = std::min(to, static_cast<size_t>(leaf.cell_count));
    if (from >= to || leaf.words.empty()) {
        return;
    }
    const int32_t bits = leaf.bits;
    const auto b = static_cast<unsigned>(bits);
    const unsigned per_word_log = 6 - static_cast<unsigned>(std::countr_zero(b));
    const uint64_t low = cell_bits::low_bits(bits);
    const uint64_t cell_mask = cell_bits::width_mask(bits);

    // The slots that move, and their targets.
    std::array<uint8_t, 16> movers{};
    size_t mover_count = 0;
    if (!direct) {
        for (size_t v = 0; v <= cell_mask && v < 16; ++v) {
            if (table[v] != v && leaf.counts[v] != 0) {
                movers[mover_count++] = static_cast<uint8_t>(v);
            }
        }
        if (mover_count == 0) {
            return;
        }
    }
    const uint64_t pattern = static_cast<uint64_t>(flags) * cell_bits::low_bits(8);
    const size_t last_word = std::min((to - 1) >> per_word_log, leaf.words.size() - 1);
    for (size_t w = from >> per_word_log; w <= last_word; ++w) {
        const size_t first_cell = w << per_word_log;
        const auto c0 = static_cast<unsigned>(std::max(from, first_cell) - first_cell);
        const auto c1 = static_cast<unsigned>(
            std::min(to, first_cell + (size_t{1} << per_word_log)) - first_cell);
        const uint64_t m = cell_bits::cell_range_mask(c0, c1, b);
        const uint64_t old = leaf.words[w];
        if (direct) {
            leaf.words[w] = set ? old | (pattern & m) : old & ~(pattern & m);
            continue;
        }
        // Every cell is matched against the old word, so a cell moved to a
        // slot that itself moves is not moved twice.
        uint64_t out = old;
        for (size_t i = 0; i < mover_count; ++i) {
            const uint8_t v = movers[i];
            const uint8_t t = table[v];
            const uint64_t hits = ~cell_bits::any_bit_per_cell(old ^ (v * low), bits) & low & m;
            if (hits == 0) {
                continue;
            }
            const uint64_t cells = hits * cell_mask;
            out = (out & ~cells) | ((t * low) & cells);
            const auto moved = static_cast<uint16_t>(cell_bits::count_ones(hits));
            leaf.counts[v] = static_cast<uint16_t>(leaf.counts[v] - moved);
            if (t <= 15) {
                leaf.counts[t] = static_cast<uint16_t>(leaf.counts[t] + moved);
            }
        }
        leaf.words[w] = out;
    }
}

}  // namespace

PaletteRemap block_clear_flags(PackedLeaf& leaf, uint8_t flags) {
    const auto keep = static_cast<uint8_t>(~flags);
    return remap_values(leaf, [keep](uint8_t v) { return static_cast<uint8_t>(v & keep); });
}

PaletteRemap set_flags_remap(PackedLeaf& leaf, uint8_t flags) {
    return remap_values(leaf, [flags](uint8_t v) { return static_cast<uint8_t>(v | flags); });
}

void block_clear_flags_range(PackedLeaf& leaf, size_t from, size_t to, bool direct,
                             const PaletteRemap& table, uint8_t flags) {
    edit_range(leaf, from, to, direct, table, flags, /*set=*/false);
}

void set_flags_range(PackedLeaf& leaf, size_t from, size_t to, bool direct,
                     const PaletteRemap& table, uint8_t flags) {
    edit_range(leaf, from, to, direct, table, flags, /*set=*/true);
}

}  // namespace lib_voxel
