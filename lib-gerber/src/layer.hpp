#pragma once
// The layer built from a finished drawing: its copper united, clear objects
// cutting what was drawn before them, or the outline's chains as paths.

#include <expected>
#include <string>
#include <vector>

#include "drawing.hpp"
#include "lib_gerber/gerber.hpp"

namespace lib_gerber {

// Outline when the file function is "outline", copper otherwise. Fails with
// a Message when a union or difference could not complete.
[[nodiscard]] std::expected<GerberLayer, GerberError> assemble_layer(DrawingState state);

// The copper of the layer: the union of its dark objects, each clear object
// removing what was drawn before it, one shape per island named after the
// net whose copper it holds. An island that holds the copper of several
// named nets is named without a net, and `warnings` says so.
[[nodiscard]] std::expected<std::vector<CopperShape>, GerberError> assemble_copper(
    const DrawingState& state, std::vector<std::string>& warnings);

std::vector<OutlinePath> assemble_outline(DrawingState& state);

// Removes every polygon whose vertex cycle repeats one before it (the round
// end two strokes of a track share, a block repeated in place, a pad
// flashed twice), keeping the order of the rest. A repeat adds nothing to a
// union, but piles of coincident edges are the sweep's slowest input.
void drop_repeated_polygons(std::vector<lib_polygon::Polygon>& polygons);

}  // namespace lib_gerber
