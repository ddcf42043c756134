#pragma once
// Drawing levels: pure functions that turn the project's exact geometry
// (line and arc paths, keep-outs, waste areas, toolpath moves) into what the
// canvas can draw at one chord tolerance: flat point lists, rings, padded
// bounds and GPU-ready line lists. They keep nothing and cannot fail.
//
// A point list is flat: x0, y0, x1, y1, … in millimetres. Bounds are min x,
// min y, max x, max y, and never take a NaN coordinate in place of a number.
// Colours are 0xAARRGGBB.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velloran_client/records/path_geometry.hpp"
#include "velloran_client/records/setup.hpp"

namespace velloran_ui_canvas::levels {

using velloran_client::records::KeepOutDto;
using velloran_client::records::PathSegmentDto;
using velloran_client::records::WasteAreaDto;

using PointList = std::vector<double>;
using Bounds = std::array<double, 4>;

// The chord tolerance of the finest zoom level (0.2 / 2^7 mm). A tolerance
// that is not positive, or not a number, is taken as this one: the sagitta
// rule would otherwise ask for an unbounded number of steps.
inline constexpr double kFinestTolerance = 0.2 / 128.0;

// The most chords one arc is cut into. A positive tolerance far below the
// arc's radius (a few ulps of it) would otherwise ask for billions of steps;
// at the finest level's tolerance the cap is reached only beyond a radius
// of several kilometres.
inline constexpr uint64_t kMaxArcSteps = uint64_t{1} << 20;

[[nodiscard]] double usable_tolerance(double tolerance);

// The zoom level of a zoom (screen pixels per millimetre): floor(log2 zoom)
// as a 32-bit integer; 0 when that is out of range or not a number.
[[nodiscard]] int32_t level_for_zoom(double zoom);

// 0.2 / 2^(level + 1) mm, with level + 1 saturating: a chord drawn at the
// zoom it was built for strays between 0.1 and 0.2 screen pixels.
[[nodiscard]] double level_tolerance(int32_t level);

// A colour 0xAARRGGBB as the canvas's colour word, whose bytes in memory are
// red, green, blue, alpha.
[[nodiscard]] constexpr uint32_t canvas_colour_word(uint32_t argb) {
    const uint32_t a = argb >> 24;
    const uint32_t r = (argb >> 16) & 0xFFu;
    const uint32_t g = (argb >> 8) & 0xFFu;
    const uint32_t b = argb & 0xFFu;
    return r | (g << 8) | (b << 16) | (a << 24);
}

// A path as the canvas hands it in; `segments` is absent when the canvas
// holds no geometry for the path.
struct DrawnPath {
    std::string key;
    std::string path_id;
    std::optional<std::vector<PathSegmentDto>> segments;
};

struct PathLevel {
    std::string key;
    std::string path_id;
    PointList points;
    Bounds bounds{};  // of `points`, each side moved out by the tolerance
};

// A waste area ("waste-<index>") or keep-out ("keep-out-<id>"): rings filled
// even-odd.
struct AreaLevel {
    std::string label;
    std::vector<PointList> rings;
    Bounds bounds{};  // of every ring's points, moved out by the tolerance
};

enum class MoveDirection : uint8_t { Clockwise = 0, CounterClockwise = 1, Straight = 2 };

struct XY {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const XY&, const XY&) = default;
};

// One drawable toolpath move; `center` means something for arcs only.
struct MoveSegment {
    XY center;
    MoveDirection direction = MoveDirection::Straight;
    XY start;
    XY end;
    uint32_t colour = 0;
    bool cutting = false;
    friend bool operator==(const MoveSegment&, const MoveSegment&) = default;
};

struct MoveLine {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    uint32_t colour = 0;
    bool cutting = false;
    friend bool operator==(const MoveLine&, const MoveLine&) = default;
};

struct OutlineLine {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    uint32_t colour = 0;
    friend bool operator==(const OutlineLine&, const OutlineLine&) = default;
};

inline constexpr uint32_t kOutlineColour = 0xFF7A7A7A;

// True when the segment is drawn as an arc: type exactly "arc" with both a
// centre and a sense. Anything else is the chord from start to end.
[[nodiscard]] bool is_arc(const PathSegmentDto& segment);

// The exact extent of one line or arc.
[[nodiscard]] Bounds segment_bounds(const PathSegmentDto& segment);

// Appends the arc's points after its start (which the caller already holds),
// ending with `end` itself, in as few chords as keep each sagitta within the
// tolerance, and at least one per quarter turn. Ends closer than 1e-9 make a
// full turn.
void flatten_arc(PointList& points, XY start, XY end, XY center, bool counter_clockwise,
                 double tolerance);

// The path from its first segment's start through every segment's end, arcs
// flattened; nothing for an empty list. Segments are not checked to join.
[[nodiscard]] std::optional<PointList> flatten_segments(const std::vector<PathSegmentDto>& segments,
                                                        double tolerance);

// The path sampled at fixed 3° steps (for picking and the render report).
[[nodiscard]] PointList path_polyline(const std::vector<PathSegmentDto>& segments);

[[nodiscard]] std::vector<PathLevel> build_path_levels(const std::vector<DrawnPath>& paths,
                                                       double tolerance);

// Stock rectangle as x0, y0, x1, y1.
[[nodiscard]] std::vector<AreaLevel> build_waste_levels(const std::vector<DrawnPath>& paths,
                                                        const std::vector<WasteAreaDto>& areas,
                                                        const std::array<double, 4>& stock,
                                                        double tolerance);

[[nodiscard]] std::vector<AreaLevel> build_keep_out_levels(const std::vector<DrawnPath>& paths,
                                                           const std::vector<KeepOutDto>& keep_outs,
                                                           double tolerance);

[[nodiscard]] std::vector<MoveLine> move_segment_lines(const std::vector<MoveSegment>& moves,
                                                       double tolerance);

[[nodiscard]] std::vector<OutlineLine> path_outline_lines(const std::vector<PathLevel>& paths);

}  // namespace velloran_ui_canvas::levels
