#pragma once
// Ordering an island's pass pieces and linking them into cuts: nested rings
// become one spiral, open pieces separate lines, the walls come last.

#include <cstddef>
#include <span>
#include <vector>

#include "lib_polygon/vec2.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/operation/pocket/clearing/hsm/pass_linker.hpp"
#include "rid_uri/operation/pocket/clearing/hsm/spiral_seed.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::operation::pocket::clearing::hsm {

// The pieces of one pass within the flattened list.
struct PassRange {
    size_t first = 0;
    size_t count = 0;
};

// For each piece, the pieces of the previous pass it grew out of: those
// nearest to at least max(1, 10 %) of its samples taken every 1 mm.
std::vector<std::vector<size_t>> assign_parents(std::span<const PassPiece> pieces,
                                                std::span<const PassRange> passes);

// Cutting order: never a piece before its parents; a child of the piece just
// placed first, then the piece starting nearest to where the last one ended.
std::vector<size_t> order_pass_pieces(std::span<const PassPiece> pieces,
                                      std::span<const std::vector<size_t>> parents);

// The island's cuts: spiral and open-piece lines in the order finished, then
// the walls as loops (or the last spiral run out into a single wall).
[[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingPath>> link_pass_pieces(
    std::span<const PassPiece> pieces, std::span<const std::vector<size_t>> parents,
    std::span<const size_t> order, std::span<const std::vector<lib_polygon::Vec2>> walls,
    const SpiralSeed& seed, double d);

}  // namespace rid_uri::operation::pocket::clearing::hsm
