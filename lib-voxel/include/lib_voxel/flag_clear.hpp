#pragma once
// Clearing or setting state bits in the cells of one packed octree leaf. A
// palette leaf is prepared once (a palette slot reserved for every changed
// value), after which runs of cells move to their new slots word by word; a
// leaf of one byte per cell changes the bits in place.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "lib_voxel/octree.hpp"

namespace lib_voxel {

// Voxels per state byte.
using StateCensus = std::array<uint64_t, 256>;

// Entry k: the palette slot to which the cells holding slot k move (k itself
// when they stay).
using PaletteRemap = std::array<uint8_t, 16>;

// Reserves palette slots for the values in use with `flags` cleared; changes
// no cell. Reserving may widen the cells or switch the leaf to one byte per
// cell, in which case (and for a byte leaf) the table is the identity: read
// PackedLeaf::byte_mode afterwards to know which form the leaf is in.
PaletteRemap block_clear_flags(PackedLeaf& leaf, uint8_t flags);

// Clears `flags` in the cells [from, min(to, cell count)). `direct` says the
// leaf stores one byte per cell (the state itself); otherwise each cell moves
// to its slot's entry of `table` and the use counts follow. Each word is
// written back once. With `changed`, every cell whose state the edit
// changes is counted there under the state it had.
void block_clear_flags_range(PackedLeaf& leaf, size_t from, size_t to, bool direct,
                             const PaletteRemap& table, uint8_t flags,
                             StateCensus* changed = nullptr);

// The set-mode twins: slots for the values in use with `flags` set, and the
// cells [from, min(to, cell count)) given `flags` (a byte leaf) or moved
// through `table` (a palette leaf).
PaletteRemap set_flags_remap(PackedLeaf& leaf, uint8_t flags);
void set_flags_range(PackedLeaf& leaf, size_t from, size_t to, bool direct,
                     const PaletteRemap& table, uint8_t flags, StateCensus* changed = nullptr);

// block_clear_flags (or, with `set`, set_flags_remap) for the palette slots
// of `slots` alone (bit k for slot k): only their changed values get a slot,
// and every other slot maps to itself, so an edit through the table moves
// no cell of them. An edit that moves the cells of a few slots reserves no
// entries for the rest, which would widen the cells and be narrowed again.
PaletteRemap edit_flags_remap(PackedLeaf& leaf, uint8_t flags, bool set, uint32_t slots);
// Whether block_clear_flags (set_flags_remap with `set`) would widen the
// leaf's cells or switch it to one byte per cell.
bool edit_widens(const PackedLeaf& leaf, uint8_t flags, bool set);

// The cells of a leaf chosen by a bit set (bit i of word i / 64 for cell i),
// edited as the range forms edit theirs, every word of the leaf once: flags
// cleared, or set when `set`; the changed cells counted as the range forms
// count them.
void edit_flags_in_cells(PackedLeaf& leaf, std::span<const uint64_t> cells, bool direct,
                         const PaletteRemap& table, uint8_t flags, bool set,
                         StateCensus* changed = nullptr);

}  // namespace lib_voxel
