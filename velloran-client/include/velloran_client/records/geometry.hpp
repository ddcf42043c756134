#pragma once
// The planar and surface geometry the server computes for the canvas: rings
// with their exact arcs (an arc is a centre and a turning sense per edge,
// never a chain of short lines), flat sets and pages of them, and the
// top-down height raster of an imported surface. Held as sent: the readers
// check no geometry (an arc list of another length than its ring, a ring of
// one vertex, rows of another length than `cols`).

#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "velloran_client/records/field.hpp"
#include "velloran_client/records/path_ref.hpp"
#include "velloran_client/records/setup.hpp"

namespace velloran_client::records {

// The arc of one ring edge from its start vertex to its end vertex.
struct EdgeArcDto {
    Vec2 center;
    bool clockwise = false;
    friend bool operator==(const EdgeArcDto&, const EdgeArcDto&) = default;
};

// A closed ring: the first vertex is not repeated at the end. Entry i of
// `edge_arcs` is the edge from vertex i to vertex i + 1 (the last to the
// first); none is a straight edge, an empty list a ring of straight edges.
// `edge_arcs` null reads as an empty list.
struct PolygonDto {
    std::vector<Vec2> vertices;
    std::vector<std::optional<EdgeArcDto>> edge_arcs;
    friend bool operator==(const PolygonDto&, const PolygonDto&) = default;
};

// Outer rings (counter-clockwise) and holes (clockwise) in one flat list.
struct PolygonSetDto {
    std::vector<PolygonDto> polygons;
    friend bool operator==(const PolygonSetDto&, const PolygonSetDto&) = default;
};

// One page of a longer ring list: its rings, the index of its first ring
// and the length of the whole list.
struct PolygonPageDto {
    std::vector<PolygonDto> polygons;
    uint64_t offset = 0;
    uint64_t total = 0;
    friend bool operator==(const PolygonPageDto&, const PolygonPageDto&) = default;
};

// A surface sampled on a grid over its footprint: rows run along +Y,
// columns along +X; none marks a cell the surface does not cover. The
// placed height of a cell is its height plus `translate_z`.
struct SurfaceGeometryDto {
    Vec3 min;
    Vec3 max;
    double step = 0.0;
    int32_t rows = 0;
    int32_t cols = 0;
    double translate_z = 0.0;
    double z_min = 0.0;
    double z_max = 0.0;
    std::vector<std::vector<std::optional<double>>> heights;
    friend bool operator==(const SurfaceGeometryDto&, const SurfaceGeometryDto&) = default;
};

const RecordSpec& record_spec(std::type_identity<EdgeArcDto>);
const RecordSpec& record_spec(std::type_identity<PolygonDto>);
const RecordSpec& record_spec(std::type_identity<PolygonSetDto>);
const RecordSpec& record_spec(std::type_identity<PolygonPageDto>);
const RecordSpec& record_spec(std::type_identity<SurfaceGeometryDto>);

// The readers of the rings' parts, each standing at its value: a point (an
// object {"x", "y"} or an array [x, y]), a list of points, the arcs of a
// ring (null is an empty list; an entry is null for a straight edge, or an
// arc as an object or [center, clockwise]) and a list of rings.
[[nodiscard]] bool read_vec2(TextReader& in, Vec2& out);
[[nodiscard]] bool read_vec2_list(TextReader& in, std::vector<Vec2>& out);
[[nodiscard]] bool read_edge_arcs(TextReader& in, std::vector<std::optional<EdgeArcDto>>& out);
[[nodiscard]] bool read_polygon_list(TextReader& in, std::vector<PolygonDto>& out);
// The rows of a raster: arrays of numbers or null.
[[nodiscard]] bool read_height_rows(TextReader& in,
                                    std::vector<std::vector<std::optional<double>>>& out);

// A flat set from the whole text of an answer.
[[nodiscard]] ReadResult<PolygonSetDto> read_polygon_set(std::string_view text);

}  // namespace velloran_client::records
