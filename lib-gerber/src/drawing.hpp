#pragma once
// The drawing operations: D01 strokes, arcs, region contours and outline
// segments; D02 moves; D03 flashes; G37 closes a region. Drawn polygons are
// collected per polarity and net and united only at the end.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "aperture_def.hpp"
#include "coords.hpp"
#include "lib_gerber/gerber_error.hpp"
#include "lib_polygon/polygon.hpp"
#include "lib_polygon/vec2.hpp"

namespace lib_gerber {

enum class InterpolationMode : uint8_t { Linear = 1, Clockwise = 2, CounterClockwise = 3 };

// One edge of an outline chain; `clockwise` and `center` mean something only
// for an arc.
struct OutlineSegment {
    bool is_arc = false;
    bool clockwise = false;
    lib_polygon::Vec2 start;
    lib_polygon::Vec2 end;
    lib_polygon::Vec2 center;
};

// Polygons of one polarity drawn under one net (empty text: no net; clear
// polygons carry none) in one run of that polarity. A run ends where the
// polarity changes: a clear polygon removes what every earlier run drew,
// and nothing drawn after it.
struct DrawnGroup {
    std::string net;
    uint32_t run = 0;
    bool dark = true;
    std::vector<lib_polygon::Polygon> polygons;
};

// Objects of one kind that the reader skipped for one reason: "3 flashes of
// aperture D12 skipped: macro primitive 9 is not supported".
struct SkippedObjects {
    std::string singular;  // "flash of aperture D12"
    std::string plural;    // "flashes of aperture D12"
    std::string reason;
    uint64_t count = 0;

    std::string to_string() const;
};

// A block of step and repeat (%SR): what was drawn before it began, and
// its copies.
struct StepRepeat {
    uint64_t copies_x = 1;
    uint64_t copies_y = 1;
    lib_polygon::Vec2 step;
    // Per drawn group (in order) and for the outline chains, how many were
    // there when the block began.
    std::vector<size_t> group_sizes;
    size_t chain_count = 0;
    // The line and the %SR statement that began the block, for a refusal
    // of its copies at the end of the file.
    uint64_t line = 0;
    std::string statement;
};

// The copies of a repeated block, kept as offsets until the layer is
// united: the block's polygons of one drawn group, and where each further
// copy lies. The copies take the group's polarity run: a clear object of
// the block removes what every copy drew before the block ended.
struct RepeatedPolygons {
    size_t group = 0;
    size_t begin = 0;
    size_t end = 0;
    std::vector<lib_polygon::Vec2> offsets;
};

struct DrawingState {
    std::vector<ApertureEntry> apertures;
    std::vector<lib_polygon::Vec2> region_contour;
    std::vector<std::vector<OutlineSegment>> outline_chains;
    std::vector<OutlineSegment> current_chain;
    // Every stored polygon has straight edges and is counter-clockwise (a
    // flash's shapes once the layer is assembled). Groups in order of first
    // use; runs never decrease along the list.
    std::vector<DrawnGroup> groups;
    // The polarity run being drawn, and its polarity once anything is drawn.
    uint32_t run = 0;
    std::optional<bool> run_dark;
    std::optional<Aperture> current_aperture;
    // The D code last selected, defined or not.
    std::optional<int32_t> current_code;
    // "top", "bottom" or "outline".
    std::optional<std::string> file_function;
    std::optional<std::string> net;
    CoordinateFormat format;
    lib_polygon::Vec2 current_point;
    uint64_t flashes_without_aperture = 0;
    InterpolationMode interpolation = InterpolationMode::Linear;
    // G74: the offsets of an arc are magnitudes and it turns at most 90°;
    // the format's default when the file gives neither G74 nor G75.
    bool single_quadrant = true;
    // Whether G74 or G75 has been given.
    bool quadrant_given = false;
    bool dark = true;
    bool region_mode = false;
    // Vertices drawn so far, the copies of repeated blocks included, whose
    // cost (kBytesPerDrawnVertex each) the layer's budget bounds.
    uint64_t drawn_vertices = 0;
    // Repeated blocks, in order.
    std::vector<RepeatedPolygons> repeats;
    // Whether any statement draws or flashes (D01, D03).
    bool draws = false;
    // Whether an end of file (M02, or the older M00) has been read.
    bool ended = false;
    // The line of the statement being read, for warnings.
    uint64_t line = 0;
    // The lines of arcs whose end lies off the circle through their start
    // by more than the coordinate resolution; the first few, and how many.
    std::vector<uint64_t> off_circle_arc_lines;
    uint64_t off_circle_arcs = 0;
    // What was skipped, in order of first occurrence.
    std::vector<SkippedObjects> skipped;
    std::optional<StepRepeat> step_repeat;
    // %IPNEG: the layer is the extent of the drawing less what is drawn.
    bool negative_image = false;
    // The file states no unit (no %MO, G70 or G71): it is read in inches.
    bool unit_assumed = false;

    bool is_outline() const { return file_function && *file_function == "outline"; }
};

// D01 to (x, y); an arc when the interpolation is circular and both offsets
// are given.
[[nodiscard]] std::expected<void, GerberError> interpolate(DrawingState& state, double x, double y,
                                                           std::optional<double> i,
                                                           std::optional<double> j);
// D02.
[[nodiscard]] std::expected<void, GerberError> move_to(DrawingState& state, double x, double y);
// D03; the caller then moves the current point to (x, y).
[[nodiscard]] std::expected<void, GerberError> flash(DrawingState& state, double x, double y);
// Counts one object skipped for a reason.
void skip(DrawingState& state, std::string singular, std::string plural, std::string reason);
// The name of the selected aperture for messages: "aperture D12".
std::string aperture_name(const DrawingState& state);
// %SR: ends the open block (repeating it) and opens a new one unless both
// counts are 1.
[[nodiscard]] std::expected<void, GerberError> step_and_repeat(DrawingState& state,
                                                               uint64_t copies_x, uint64_t copies_y,
                                                               lib_polygon::Vec2 step);
// Repeats the open block, if any, and closes it.
[[nodiscard]] std::expected<void, GerberError> close_step_repeat(DrawingState& state);
// G37, and D02 inside a region.
[[nodiscard]] std::expected<void, GerberError> close_region(DrawingState& state);
// Files one drawn polygon by polarity and net, counter-clockwise.
[[nodiscard]] std::expected<void, GerberError> add_polygon(DrawingState& state,
                                                           lib_polygon::Polygon polygon);
// The same for a flash's shape moved to its place, taken as it comes: the
// layer's assembly finds its area and turns it should the move have left
// a sliver clockwise.
[[nodiscard]] std::expected<void, GerberError> add_placed_polygon(DrawingState& state,
                                                                  lib_polygon::Polygon polygon);
// One straight pen stroke: a rectangle and two 48-gon caps.
[[nodiscard]] std::expected<void, GerberError> stroke_segment(DrawingState& state,
                                                              lib_polygon::Vec2 from,
                                                              lib_polygon::Vec2 to,
                                                              double half_width);
// One straight stroke of a pen shaped as the convex `outline` (about the
// pen's centre): the outline swept from `from` to `to`, which is the convex
// hull of the outline placed at both ends.
[[nodiscard]] std::expected<void, GerberError> sweep_segment(
    DrawingState& state, std::span<const lib_polygon::Vec2> outline, lib_polygon::Vec2 from,
    lib_polygon::Vec2 to);
// The arc from `start` about `center` in steps of at most 7.5°, both ends
// included; a zero sweep is a full turn.
std::vector<lib_polygon::Vec2> arc_points(lib_polygon::Vec2 start, lib_polygon::Vec2 end,
                                          lib_polygon::Vec2 center, bool clockwise);

}  // namespace lib_gerber
