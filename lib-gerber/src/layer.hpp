#pragma once
// The layer built from a finished drawing: copper united per net with the
// clear area cut out, or the outline's chains as paths.

#include <expected>
#include <vector>

#include "drawing.hpp"
#include "lib_gerber/gerber.hpp"

namespace lib_gerber {

// Outline when the file function is "outline", copper otherwise. Fails with
// a Message when a union or difference could not complete.
[[nodiscard]] std::expected<GerberLayer, GerberError> assemble_layer(DrawingState state);

[[nodiscard]] std::expected<std::vector<CopperShape>, GerberError> assemble_copper(
    const DrawingState& state);

std::vector<OutlinePath> assemble_outline(DrawingState& state);

// Removes every polygon whose vertex cycle repeats one before it (the round
// end two strokes of a track share, a block repeated in place, a pad
// flashed twice), keeping the order of the rest. A repeat adds nothing to a
// union, but piles of coincident edges are the sweep's slowest input.
void drop_repeated_polygons(std::vector<lib_polygon::Polygon>& polygons);

}  // namespace lib_gerber
