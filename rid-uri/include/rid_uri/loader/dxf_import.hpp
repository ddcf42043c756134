#pragma once
// DXF entities turned into millimetre geometry: a LINE becomes a loose line,
// ARC, CIRCLE, ELLIPSE, LWPOLYLINE, POLYLINE and SPLINE become paths of
// straight edges and exact arcs, and an INSERT places the pieces of its
// block. Entities are converted one at a time; a POLYLINE consumes the
// VERTEX and SEQEND entities that follow it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib_polygon/fitted_path.hpp"
#include "lib_polygon/flatten.hpp"
#include "lib_polygon/polygon_error.hpp"

namespace rid_uri::loader {

// Imported coordinates beyond this magnitude (mm, after scaling) are refused;
// exactly this value passes.
inline constexpr double kDxfCoordinateLimit = 100000.0;
// Polylines whose first and last vertex lie closer than this are closed.
inline constexpr double kDxfClosingDistance = 0.1;
// Splines of a higher degree are refused: their evaluation grows with the
// square of the degree, and drawings stay far below.
inline constexpr std::int32_t kDxfMaxSplineDegree = 32;

// One group pair: the code line and the value line's text. Names and values
// are views into the text the entity was read from (DxfDocument::text), which
// must outlive them.
struct DxfGroup {
    std::int32_t code = 0;
    std::string_view value;
};

// One entity of the ENTITIES section: its group-0 name ("LINE", compared
// byte for byte) and its other group pairs in file order.
struct DxfEntity {
    std::string_view name;
    std::vector<DxfGroup> groups;
    // The line of the text (from 1) that holds the name; 0 when unknown.
    std::size_t line = 0;

    // The first value of `code`, if any.
    std::optional<std::string_view> first_value(std::int32_t code) const;
    // Every value of `code`, in file order.
    std::vector<std::string_view> values(std::int32_t code) const;

    // The first value of `code` read as a decimal number (inf, infinity and
    // nan in any letter case read as non-finite values); the default when
    // there is none or it does not read.
    double float_value(std::int32_t code, double fallback) const;
    // The first value of `code` read as a signed 32-bit decimal integer; the
    // default when there is none, it does not read or it is out of range.
    std::int32_t int_value(std::int32_t code, std::int32_t fallback) const;
};

// A decimal number as DxfEntity::float_value reads one (text trimmed).
std::optional<double> parse_dxf_float(std::string_view text);
// A signed 32-bit decimal integer as DxfEntity::int_value reads one (text
// trimmed; an optional sign, then only digits).
std::optional<std::int32_t> parse_dxf_int(std::string_view text);

// Start and end point (mm) of a LINE, and the layer it was drawn on.
struct DxfLine {
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    // The entity's layer name (group 8, trimmed); empty when it names none.
    std::string layer;
};

// A path of lines and exact arcs (mm). Closed paths made from circles, full
// ellipses and polylines repeat their first vertex as their last one.
struct DxfPath {
    lib_polygon::FittedPath path;
    bool closed = false;
    // The layer of the entity it was drawn from (of its first piece once
    // chained); empty when it names none.
    std::string layer;
};

// One polyline vertex: position in mm (already scaled) and the bulge of the
// edge that leaves it (the tangent of a quarter of its included angle,
// positive counter-clockwise, zero for a straight edge; never scaled).
struct BulgeVertex {
    double x = 0;
    double y = 0;
    double bulge = 0;
};

// The vertices and edge arcs of a polyline with bulges; callers pass at least
// two vertices and keep the closed flag themselves. Fails when a curved edge
// has coincident ends or its arc cannot be built.
[[nodiscard]] std::expected<lib_polygon::FittedPath, lib_polygon::PolygonError>
fitted_path_from_bulges(std::span<const BulgeVertex> vertices, bool closed);

// Converts entities[cursor] with `scale` mm per drawing unit (lengths and
// coordinates only), appending at most one record to `paths` or `lines`.
// A POLYLINE leaves `cursor` on the last entity it consumed. Unknown names
// succeed without output. A failure appends nothing and carries the
// message: "DXF contains invalid coordinate (NaN or Infinity)", "DXF
// coordinate exceeds maximum (100000.0 mm limit): " and the value, the
// spline degree limit, or a curve constructor's error text. Every curve of
// one file flattens against the same `budget`. An ARC keeps its sweep: one
// over half a turn gets a vertex halfway along, equal angles make a closed
// full circle, and one whose sweep is zero (ends that are one point short
// of a full turn) draws nothing.
[[nodiscard]] std::expected<void, std::string> import_dxf(std::span<const DxfEntity> entities,
                                                          std::size_t& cursor, double scale,
                                                          lib_polygon::TessellationBudget& budget,
                                                          std::vector<DxfPath>& paths,
                                                          std::vector<DxfLine>& lines);

// A block of the BLOCKS section: the BLOCK entity (its name in group 2, its
// base point in groups 10 and 20) and the entities up to its ENDBLK, in
// file order.
struct DxfBlock {
    DxfEntity header;
    std::vector<DxfEntity> entities;
};

// The blocks of a drawing by name in upper case: block names are compared
// without regard to letter case.
using DxfBlocks = std::unordered_map<std::string, DxfBlock>;

// INSERTs within blocks nest at most this deep; a deeper chain (a block
// that inserts itself, directly or through others, nests without end) is
// refused.
inline constexpr std::size_t kDxfMaxInsertDepth = 16;

// The memory the pieces that INSERTs place may take, in bytes, counted at
// kDxfBytesPerPlacedVertex for every vertex of a placed path and both ends
// of a placed line, from the conversion to the imported part. A drawing
// whose INSERTs would place more is refused before anything is placed.
inline constexpr std::uint64_t kDxfInsertBudgetBytes = std::uint64_t{1} << 30;
// What one placed vertex costs from its placing to the part's paths, in
// bytes: the placed record, its share of the chained path, and the path's
// segment. Measured as the peak allocation per vertex of imports of arrays
// of blocks: about 280 where the pieces chain into paths, 470 where each
// line is a path of its own; rounded up.
inline constexpr std::uint64_t kDxfBytesPerPlacedVertex = 640;

// What a whole entity list converts into.
struct DxfGeometry {
    std::vector<DxfLine> lines;
    std::vector<DxfPath> paths;
    // ARCs left out because their sweep is zero: short of a full turn, yet
    // with ends that are one point.
    std::size_t zero_sweep_arcs = 0;
    // SPLINEs left out because they hold fit points and fewer than two
    // control points: the curve through fit points is the drawing program's
    // own construction, and the control points are what this reads.
    std::size_t fit_point_splines = 0;
    // TEXT and MTEXT entities, each placed copy counted: their letters come
    // from the drawing program's fonts, and no path of the file draws them.
    std::size_t text_entities = 0;
    // Entities of the kinds that show in the drawing but draw no path here
    // (HATCH, POINT, SOLID, DIMENSION, ...) by kind, each placed copy
    // counted.
    std::map<std::string, std::size_t> unread_entities;
    // INSERTs that name a block the drawing does not define, and the first
    // few of those names: they place nothing.
    std::size_t unknown_inserts = 0;
    std::vector<std::string> unknown_blocks;
};

// import_dxf of every entity in order with one budget, each record taking
// its entity's layer name (a POLYLINE's own); the first failure
// ends the conversion and its message is returned, with no geometry, named
// after the entity and its line: "line 14: LINE entity: DXF coordinate
// exceeds maximum (100000.0 mm limit): 150000.0".
//
// An INSERT places its block's pieces in its stead: each point p of the
// block drawn at insertion + R(rotation)·(column·spacing, row·spacing) +
// R(rotation)·S(x scale, y scale)·(p − base point), for every column and
// row of its array; the INSERTs inside the block placed the same way
// within it, at most kDxfMaxInsertDepth deep. A piece drawn on layer "0"
// takes the layer of the INSERT that places it. Arcs stay exact under
// rotation, uniform scale and mirroring; under scales that differ along
// the two axes an arc becomes the lines and arcs of its ellipse within
// 0.01 mm. Every placed coordinate is checked as drawn ones are.
[[nodiscard]] std::expected<DxfGeometry, std::string> import_dxf_entities(
    std::span<const DxfEntity> entities, double scale, const DxfBlocks& blocks = {});

}  // namespace rid_uri::loader
