#include "lib_voxel/leaf_rows.hpp"

#include <bit>

namespace lib_voxel {

LeafRowReader::LeafRowReader(const PackedLeaf& leaf, const StateSet& states)
    : leaf_(leaf), states_(states) {
    const int32_t bits = leaf.bits;
    plain_ = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    packed_ = bits == 1 || bits == 2 || bits == 4;
    if (plain_) {
        per_word_log_ = 6 - static_cast<size_t>(std::countr_zero(static_cast<uint32_t>(bits)));
        in_word_ = (size_t{1} << per_word_log_) - 1;
        cell_mask_ = (uint64_t{1} << bits) - 1;
    }
    if (!packed_) {
        // Bytes read as themselves (and a width no leaf is packed at through
        // PackedLeaf::material): any cell may hold one.
        may_hold_ = true;
        return;
    }
    for (size_t k = 0; k < leaf.palette.size(); ++k) {
        if (states.has(leaf.palette[k])) {
            palette_ |= uint32_t{1} << k;
        }
    }
    // The indices a cell of the leaf's width can hold.
    const auto held = static_cast<uint32_t>((uint64_t{1} << (1 << bits)) - 1);
    may_hold_ = (palette_ & held) != 0;
    if (std::popcount(palette_ & held) == 1) {
        only_ = leaf.palette[static_cast<size_t>(std::countr_zero(palette_ & held))];
    }
}

}  // namespace lib_voxel
