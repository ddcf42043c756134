#include "lib_voxel/flag_clear.hpp"

#include <algorithm>
#include <bit>

#include "internal/cell_bits.hpp"
#include "internal/leaf_edit.hpp"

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

// Reserves a slot for the value after `change` of every slot in use among
// `among` (bit k for slot k), and the table that sends each of them to the
// slot of its changed value; every other slot stays where it is.
template <typename Change>
PaletteRemap remap_values(PackedLeaf& leaf, Change change, uint32_t among = ~uint32_t{0}) {
    if (leaf.byte_mode()) {
        return identity_table();
    }
    std::array<bool, 16> used{};
    std::array<uint8_t, 16> changed{};
    std::array<uint8_t, 16> wanted{};
    size_t n = 0;
    for (size_t k = 0; k < 16; ++k) {
        used[k] = leaf.counts[k] != 0 && (among >> k & 1u) != 0;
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

// One edit of a leaf's words: the slots that move and their targets, or the
// flags of a byte leaf.
class WordEdit {
  public:
    WordEdit(PackedLeaf& leaf, bool direct, const PaletteRemap& table, uint8_t flags, bool set,
             StateCensus* changed)
        : leaf_(leaf),
          direct_(direct),
          table_(table),
          set_(set),
          changed_(changed),
          bits_(leaf.bits),
          low_(cell_bits::low_bits(leaf.bits)),
          cell_mask_(cell_bits::width_mask(leaf.bits)),
          pattern_(static_cast<uint64_t>(flags) * cell_bits::low_bits(8)) {
        if (direct_) {
            return;
        }
        for (size_t v = 0; v <= cell_mask_ && v < 16; ++v) {
            if (table_[v] != v && leaf_.counts[v] != 0) {
                // A slot may move to another slot of the same value (the
                // first one holding it): those cells keep their state.
                const uint8_t t = table_[v];
                counted_[mover_count_] = t > 15 || leaf_.palette[t] != leaf_.palette[v];
                movers_[mover_count_++] = static_cast<uint8_t>(v);
            }
        }
    }

    // Whether some cell can change at all.
    bool any() const { return direct_ || mover_count_ != 0; }

    // Edits the cells of word w under the bit mask m.
    void word(size_t w, uint64_t m) {
        const uint64_t old = leaf_.words[w];
        if (direct_) {
            const uint64_t edited = set_ ? old | (pattern_ & m) : old & ~(pattern_ & m);
            leaf_.words[w] = edited;
            if (changed_ != nullptr) {
                for (uint64_t diff = old ^ edited; diff != 0;) {
                    const unsigned byte = static_cast<unsigned>(std::countr_zero(diff)) / 8;
                    ++(*changed_)[(old >> (8 * byte)) & 0xFF];
                    diff &= ~(0xFFull << (8 * byte));
                }
            }
            return;
        }
        // Every cell is matched against the old word, so a cell moved to a
        // slot that itself moves is not moved twice.
        uint64_t out = old;
        for (size_t i = 0; i < mover_count_; ++i) {
            const uint8_t v = movers_[i];
            const uint8_t t = table_[v];
            const uint64_t hits = ~cell_bits::any_bit_per_cell(old ^ (v * low_), bits_) & low_ & m;
            if (hits == 0) {
                continue;
            }
            const uint64_t cells = hits * cell_mask_;
            out = (out & ~cells) | ((t * low_) & cells);
            moved_[i] += cell_bits::count_ones(hits);
        }
        leaf_.words[w] = out;
    }

    // word() for a palette leaf of cells `Bits` wide, the width known here.
    template <int32_t Bits>
    void slot_word(size_t w, uint64_t m) {
        constexpr uint64_t kLow = cell_bits::low_bits(Bits);
        constexpr uint64_t kCell = cell_bits::width_mask(Bits);
        const uint64_t old = leaf_.words[w];
        uint64_t out = old;
        for (size_t i = 0; i < mover_count_; ++i) {
            const uint8_t v = movers_[i];
            const uint64_t hits = ~cell_bits::any_bit_per_cell(old ^ (v * kLow), Bits) & kLow & m;
            if (hits == 0) {
                continue;
            }
            const uint64_t cells = hits * kCell;
            out = (out & ~cells) | ((table_[v] * kLow) & cells);
            moved_[i] += cell_bits::count_ones(hits);
        }
        leaf_.words[w] = out;
    }

    // The number of slots whose cells move.
    size_t mover_count() const { return mover_count_; }

    // The words of a palette leaf of cells `Bits` wide that hold chosen
    // cells, for an edit of one moving slot: slot_word() with the slot, its
    // target and the count of moved cells held in registers (the words'
    // stores could otherwise alias the byte tables).
    template <int32_t Bits>
    void one_mover_cells(std::span<const uint64_t> cells) {
        constexpr uint64_t kLow = cell_bits::low_bits(Bits);
        constexpr uint64_t kCell = cell_bits::width_mask(Bits);
        constexpr auto kPerWordLog = static_cast<unsigned>(6 - std::countr_zero(unsigned{Bits}));
        const uint64_t from = movers_[0] * kLow;
        const uint64_t to = table_[movers_[0]] * kLow;
        uint64_t* words = leaf_.words.data();
        uint32_t moved = 0;
        for_each_chosen_word(leaf_, cells, kPerWordLog, [&](size_t w, uint64_t chosen) {
            const uint64_t old = words[w];
            const uint64_t hits = ~cell_bits::any_bit_per_cell(old ^ from, Bits) & kLow &
                                  cell_bits::spread_cells(chosen, Bits);
            const uint64_t moving = hits * kCell;
            words[w] = (old & ~moving) | (to & moving);
            moved += cell_bits::count_ones(hits);
        });
        moved_[0] += moved;
    }

    // Moves the palette counts (and counts the changed cells) of the cells
    // the words' edits moved; once, after the last word.
    void finish() {
        for (size_t i = 0; i < mover_count_; ++i) {
            const uint8_t v = movers_[i];
            const uint8_t t = table_[v];
            const auto moved = static_cast<uint16_t>(moved_[i]);
            if (changed_ != nullptr && counted_[i]) {
                (*changed_)[leaf_.palette[v]] += moved;
            }
            leaf_.counts[v] = static_cast<uint16_t>(leaf_.counts[v] - moved);
            if (t <= 15) {
                leaf_.counts[t] = static_cast<uint16_t>(leaf_.counts[t] + moved);
            }
            moved_[i] = 0;
        }
    }

  private:
    PackedLeaf& leaf_;
    bool direct_;
    const PaletteRemap& table_;
    bool set_;
    StateCensus* changed_;
    int32_t bits_;
    uint64_t low_;
    uint64_t cell_mask_;
    uint64_t pattern_;
    std::array<uint8_t, 16> movers_{};
    std::array<bool, 16> counted_{};
    std::array<uint32_t, 16> moved_{};
    size_t mover_count_ = 0;
};

// Moves the cells [from, to) through `table`, or (a byte leaf) sets or clears
// `flags` in them.
void edit_range(PackedLeaf& leaf, size_t from, size_t to, bool direct, const PaletteRemap& table,
                uint8_t flags, bool set, StateCensus* changed) {
    to = std::min(to, static_cast<size_t>(leaf.cell_count));
    if (from >= to || leaf.words.empty()) {
        return;
    }
    WordEdit edit(leaf, direct, table, flags, set, changed);
    if (!edit.any()) {
        return;
    }
    const auto b = static_cast<unsigned>(leaf.bits);
    cell_bits::for_each_range_word(from, to, leaf.words.size(), b,
                                   [&](size_t w, unsigned c0, unsigned c1) {
                                       edit.word(w, cell_bits::cell_range_mask(c0, c1, b));
                                       return false;
                                   });
    edit.finish();
}

}  // namespace

PaletteRemap block_clear_flags(PackedLeaf& leaf, uint8_t flags) {
    const auto keep = static_cast<uint8_t>(~flags);
    return remap_values(leaf, [keep](uint8_t v) { return static_cast<uint8_t>(v & keep); });
}

PaletteRemap set_flags_remap(PackedLeaf& leaf, uint8_t flags) {
    return remap_values(leaf, [flags](uint8_t v) { return static_cast<uint8_t>(v | flags); });
}

bool edit_widens(const PackedLeaf& leaf, uint8_t flags, bool set) {
    if (leaf.byte_mode()) {
        return false;
    }
    // reserve_palette's search, on a copy of the palette.
    std::array<uint8_t, 16> palette = leaf.palette;
    std::array<bool, 16> in_use{};
    for (size_t k = 0; k < 16; ++k) {
        in_use[k] = leaf.counts[k] != 0;
    }
    int len = leaf.palette_len;
    uint32_t reserved = 0;
    for (size_t k = 0; k < 16; ++k) {
        if (leaf.counts[k] == 0) {
            continue;
        }
        const uint8_t v = set ? static_cast<uint8_t>(leaf.palette[k] | flags)
                              : static_cast<uint8_t>(leaf.palette[k] & ~flags);
        int slot = -1;
        for (int j = 0; j < len && slot < 0; ++j) {
            if (palette[static_cast<size_t>(j)] == v && in_use[static_cast<size_t>(j)]) {
                slot = j;
            }
        }
        for (int j = 0; j < len && slot < 0; ++j) {
            if (palette[static_cast<size_t>(j)] == v) {
                slot = j;
            }
        }
        for (int j = 0; j < len && j <= 15 && slot < 0; ++j) {
            if (!in_use[static_cast<size_t>(j)] && (reserved >> j & 1u) == 0) {
                palette[static_cast<size_t>(j)] = v;
                slot = j;
            }
        }
        if (slot < 0) {
            if (len >= 16 || len >= (1 << leaf.bits)) {
                return true;
            }
            slot = len++;
            palette[static_cast<size_t>(slot)] = v;
        }
        reserved |= 1u << slot;
    }
    return false;
}

PaletteRemap edit_flags_remap(PackedLeaf& leaf, uint8_t flags, bool set, uint32_t slots) {
    if (set) {
        return remap_values(
            leaf, [flags](uint8_t v) { return static_cast<uint8_t>(v | flags); }, slots);
    }
    const auto keep = static_cast<uint8_t>(~flags);
    return remap_values(
        leaf, [keep](uint8_t v) { return static_cast<uint8_t>(v & keep); }, slots);
}

void block_clear_flags_range(PackedLeaf& leaf, size_t from, size_t to, bool direct,
                             const PaletteRemap& table, uint8_t flags, StateCensus* changed) {
    edit_range(leaf, from, to, direct, table, flags, /*set=*/false, changed);
}

void set_flags_range(PackedLeaf& leaf, size_t from, size_t to, bool direct,
                     const PaletteRemap& table, uint8_t flags, StateCensus* changed) {
    edit_range(leaf, from, to, direct, table, flags, /*set=*/true, changed);
}

namespace {

// The words of a palette leaf of cells `Bits` wide that hold chosen cells,
// each edited once (edit_flags_in_cells with the width known).
template <int32_t Bits>
void edit_slot_cells(WordEdit& edit, const PackedLeaf& leaf, std::span<const uint64_t> cells) {
    if (edit.mover_count() == 1) {
        edit.one_mover_cells<Bits>(cells);
        return;
    }
    constexpr auto kPerWordLog = static_cast<unsigned>(6 - std::countr_zero(unsigned{Bits}));
    for_each_chosen_word(leaf, cells, kPerWordLog, [&](size_t w, uint64_t chosen) {
        edit.slot_word<Bits>(w, cell_bits::spread_cells(chosen, Bits));
    });
}

}  // namespace

void edit_flags_in_cells(PackedLeaf& leaf, std::span<const uint64_t> cells, bool direct,
                         const PaletteRemap& table, uint8_t flags, bool set, StateCensus* changed) {
    WordEdit edit(leaf, direct, table, flags, set, changed);
    if (!edit.any()) {
        return;
    }
    if (!direct && (leaf.bits == 1 || leaf.bits == 2 || leaf.bits == 4)) {
        switch (leaf.bits) {
            case 1:
                edit_slot_cells<1>(edit, leaf, cells);
                break;
            case 2:
                edit_slot_cells<2>(edit, leaf, cells);
                break;
            default:
                edit_slot_cells<4>(edit, leaf, cells);
                break;
        }
        edit.finish();
        return;
    }
    const auto per_word_log =
        6 - static_cast<unsigned>(std::countr_zero(static_cast<unsigned>(leaf.bits)));
    for_each_chosen_word(leaf, cells, per_word_log, [&](size_t w, uint64_t chosen) {
        edit.word(w, cell_bits::spread_cells(chosen, leaf.bits));
    });
    edit.finish();
}

}  // namespace lib_voxel
