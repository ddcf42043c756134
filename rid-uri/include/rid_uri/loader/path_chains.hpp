#pragma once
// Joining the loose pieces of a drawing end to end: the lines and open paths
// of a DXF file, the strokes of a board outline. Where a piece's end lies
// within a tenth of a millimetre of another's, the two become one path; a
// chain whose ends meet is closed. Pieces drawn again over an earlier one
// are left out first, so that no chain runs along a piece and back.

#include <cstddef>
#include <vector>

#include "rid_uri/loader/dxf_import.hpp"

namespace rid_uri::loader {

// Ends of loose lines and open paths closer than this (mm) join into one
// path.
inline constexpr double kChainTolerance = 0.1;

// Two pieces whose every point (ends, vertices, arc centres) lies within
// this (mm) of the other's are one piece drawn twice: they differ by the
// rounding of the program that wrote them, not by anything a tool can cut.
inline constexpr double kRepeatTolerance = 1e-6;

// Drops every repeat of an earlier piece, the lines among the lines and the
// paths among the paths: a line with the same two ends, a path with the
// same vertices and arcs (closed alike), either way round, within
// kRepeatTolerance. A drawing's piece drawn twice would otherwise chain
// into a path that runs along it and back. Returns how many were dropped;
// the rest keep their order.
std::size_t drop_duplicate_pieces(std::vector<DxfPath>& paths, std::vector<DxfLine>& lines);

// The paths and loose lines chained end to end, so that an outline drawn as
// separate LINE, ARC and open polyline or curve entities becomes one path.
// The pieces are the open paths in entity order, then the lines; a piece
// may join backwards, its vertices reversed and each arc turned about its
// own centre. Closed paths keep their places; an open path not yet taken by
// an earlier chain starts a chain in its place; the chains of the lines
// left over follow, each started by the first line left.
//
// A chain grows at its end while some piece left has an end within
// kChainTolerance of it, taking the piece whose end lies nearest (the first
// in order among equals, its start before its end), then at its start the
// same way. Where two pieces meet, the earlier one's end is kept unless
// only the later one starts with an arc, whose start is kept instead: arcs
// keep their ends. Two arcs that meet within the tolerance but off one
// point are joined by a short line, so that no join moves an arc's end,
// centre or radius, and no end moves farther than the tolerance; a line of
// the drawing between them is nearer, and is taken first. A chain whose
// last end meets its first start is closed, ending exactly on its first
// point, when it has more than one piece or an arc (an ARC of nearly a
// whole turn closes by a short line) and encloses some area; a path nothing
// joins and that does not close comes back as it was.
//
// The ends are found through a hash of the points where ends coincide and a
// grid of cells as wide as the tolerance, so that each join costs the few
// ends near the chain's own, whatever the size of the drawing.
std::vector<DxfPath> chain_paths(std::vector<DxfPath> paths, std::vector<DxfLine> lines);

}  // namespace rid_uri::loader
