/*
 * Builds the drawable levels of the canvas layers for a given tolerance. A builder captures its
 * inputs by shared pointer; when called with a tolerance it flattens them and passes the result to
 * path_level, fill_level or toolpath_level, which pack vertex bytes. CanvasLevel keeps the
 * geometry for readers on the CPU and holds the bytes until gpu() uploads them. UploadContextCell
 * carries the context that upload needs behind a mutex, and ToolpathSource keeps merged moves for
 * reuse between tolerances.
 */
#include "velloran_qt/canvas/level.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "lib_qt_canvas/buffer.hpp"
#include "lib_qt_canvas/pipelines.hpp"
#include "velloran_ui_canvas/levels/toolpath.hpp"

namespace velloran_qt::canvas {
namespace {

using levels::AreaLevel;
using levels::Bounds;
using levels::PointList;
using levels::XY;

// Each fan and cover vertex: x, y and the colour word.
void push_vertex(std::vector<uint8_t>& bytes, double x, double y, uint32_t colour) {
    lib_qt_canvas::push_fill_vertex(bytes, x, y, colour);
}

// Flattens a polygon into a closed ring of x, y pairs whose first point is repeated at the end. No
// vertices give no ring, which also keeps the modulo below from dividing by zero. A triangle with
// straight edges gives 4 points, 8 numbers, the size reserved here; arcs can add more.
std::optional<PointList> polygon_ring(const PolygonDto& polygon, double tolerance) {
    const auto& v = polygon.vertices;
    if (v.empty()) {
        return std::nullopt;
    }
    PointList ring;
    ring.reserve(2 * (v.size() + 1));
    ring.push_back(v[0].x);
    ring.push_back(v[0].y);
    for (size_t i = 0; i < v.size(); ++i) {
        const XY start{v[i].x, v[i].y};
        // Edge i runs from vertex i to the next one, and the modulo makes the last edge return to
        // vertex 0.
        const auto& next = v[(i + 1) % v.size()];
        const XY end{next.x, next.y};
        // edge_arcs may be shorter than the vertex list or have empty entries; such edges are
        // straight.
        if (i < polygon.edge_arcs.size() && polygon.edge_arcs[i]) {
            const auto& arc = *polygon.edge_arcs[i];
            levels::flatten_arc(ring, start, end, {arc.center.x, arc.center.y}, !arc.clockwise,
                                tolerance);
        } else {
            // Only the end is added, since the edge's start is already the ring's last point.
            ring.push_back(end.x);
            ring.push_back(end.y);
        }
    }
    return ring;
}

std::shared_ptr<const LevelBuilder> builder_of(LevelBuilder build) {
    return std::make_shared<const LevelBuilder>(std::move(build));
}

std::shared_ptr<const CanvasLevel> shared(CanvasLevel level) {
    return std::make_shared<const CanvasLevel>(std::move(level));
}

}  // namespace

// The first context wins: later calls return false and leave the stored one as it was.
bool UploadContextCell::set(CanvasUploadContext context) {
    std::lock_guard lock(mutex_);
    if (context_) {
        return false;
    }
    context_ = std::move(context);
    return true;
}

// Returns a copy made under the lock, so the caller can use it without holding the mutex. It is
// empty until set has succeeded.
std::optional<CanvasUploadContext> UploadContextCell::get() const {
    std::lock_guard lock(mutex_);
    return context_;
}

CanvasLevel::CanvasLevel(LevelGeometry geometry, std::vector<uint8_t> bytes, uint64_t pieces)
    : kind_(Kind::Lines),
      geometry_(std::move(geometry)),
      count_(pieces),
      bytes_(std::move(bytes)) {}

// The cover of the last area ends the vertex list, so its end is the vertex count: ranges of {0,
// 9} and {9, 15} give 15. count_ reads the ranges parameter before ranges_ takes it over, and
// members are initialised in declaration order, so the class must declare count_ ahead of ranges_.
CanvasLevel::CanvasLevel(std::vector<levels::AreaLevel> areas, std::vector<uint8_t> bytes,
                         std::vector<lib_qt_canvas::FillArea> ranges)
    : kind_(Kind::Fills),
      geometry_(std::move(areas)),
      count_(ranges.empty() ? 0 : ranges.back().cover.end),
      ranges_(std::move(ranges)),
      bytes_(std::move(bytes)) {}

// The geometry variant holds one kind at a time. Asking for another kind gives an empty span
// instead of an exception, so callers need not check the kind first. The span points into this
// level and must not outlive it.
std::span<const levels::PathLevel> CanvasLevel::paths() const {
    const auto* paths = std::get_if<std::vector<levels::PathLevel>>(&geometry_);
    return paths != nullptr ? std::span<const levels::PathLevel>(*paths)
                            : std::span<const levels::PathLevel>();
}

std::span<const levels::AreaLevel> CanvasLevel::areas() const {
    const auto* areas = std::get_if<std::vector<levels::AreaLevel>>(&geometry_);
    return areas != nullptr ? std::span<const levels::AreaLevel>(*areas)
                            : std::span<const levels::AreaLevel>();
}

std::span<const levels::MoveLine> CanvasLevel::chords() const {
    const auto* chords = std::get_if<std::vector<levels::MoveLine>>(&geometry_);
    return chords != nullptr ? std::span<const levels::MoveLine>(*chords)
                             : std::span<const levels::MoveLine>();
}

const LevelGpu& CanvasLevel::gpu(const CanvasUploadContext& context) const {
    // The lambda empties bytes_ after the upload, so it depends on get_or_init keeping the first
    // result and not running it again.
    return gpu_.get_or_init([&] {
        LevelGpu made;
        const auto& device = context.pipelines->device();
        std::optional<lib_qt_canvas::CanvasBuffer> buffer =
            lib_qt_canvas::upload_canvas_buffer(device, bytes_, count_);
        // A line level without a buffer leaves made.lines null. A fill level still gets a batch,
        // with its ranges and an empty buffer, so readers of fills have to test the buffer inside.
        if (kind_ == Kind::Lines) {
            if (buffer) {
                made.lines =
                    std::make_shared<const lib_qt_canvas::CanvasBuffer>(std::move(*buffer));
            }
        } else {
            made.fills = std::make_shared<const lib_qt_canvas::FillBatch>(
                lib_qt_canvas::FillBatch{ranges_, std::move(buffer)});
        }
        // The GPU holds them now.
        std::vector<uint8_t>().swap(bytes_);
        return made;
    });
}

ToolpathSource::ToolpathSource(std::vector<ToolpathMoves> programs)
    : programs_(std::move(programs)) {}

// Merges the moves of the programs in their given order, skipping null ones. The list doesn't
// depend on a tolerance, so builds for different zooms can share it.
const std::vector<levels::MoveSegment>& ToolpathSource::segments() const {
    return segments_.get_or_init([&] {
        std::vector<levels::MoveSegment> merged;
        for (const ToolpathMoves& program : programs_) {
            if (!program) {
                continue;
            }
            std::vector<levels::MoveSegment> segments = levels::flatten_toolpath_moves(*program);
            merged.insert(merged.end(), std::make_move_iterator(segments.begin()),
                          std::make_move_iterator(segments.end()));
        }
        return merged;
    });
}

std::vector<AreaLevel> build_region_levels(const RegionMap& regions, double tolerance) {
    // The cleaned tolerance is used both for the arcs and for widening the bounds below, so the
    // two agree.
    tolerance = levels::usable_tolerance(tolerance);
    std::vector<AreaLevel> areas;
    for (const auto& [key, polygons] : regions) {
        std::vector<PointList> rings;
        for (const PolygonDto& polygon : polygons) {
            if (std::optional<PointList> ring = polygon_ring(polygon, tolerance)) {
                rings.push_back(std::move(*ring));
            }
        }
        // A region with no usable ring gets no area; otherwise its bounds would stay at the
        // infinite starting values.
        if (rings.empty()) {
            continue;
        }
        constexpr double inf = std::numeric_limits<double>::infinity();
        // The minimums start at plus infinity and the maximums at minus infinity, so the first
        // real point replaces them.
        Bounds b{inf, inf, -inf, -inf};
        for (const PointList& ring : rings) {
            for (size_t i = 0; i + 1 < ring.size(); i += 2) {
                // fmin/fmax keep the number when one side is NaN.
                b[0] = std::fmin(b[0], ring[i]);
                b[1] = std::fmin(b[1], ring[i + 1]);
                b[2] = std::fmax(b[2], ring[i]);
                b[3] = std::fmax(b[3], ring[i + 1]);
            }
        }
        // The margin of one tolerance keeps the box clear of the ring's edge. A ring from 0 to 10
        // with tolerance 0.1 gets bounds from -0.1 to 10.1.
        b = {b[0] - tolerance, b[1] - tolerance, b[2] + tolerance, b[3] + tolerance};
        areas.push_back({key, std::move(rings), b});
    }
    return areas;
}

// Writes for each area a triangle fan per ring, then two triangles over its bounds, and records
// both vertex ranges. A lone square, closed with 5 points, gives 3 fan triangles: vertices 0 to 9
// for the fan and 9 to 15 for the cover. The third triangle has no surface, because the ring ends
// on its first point.
CanvasLevel fill_level(std::vector<AreaLevel> areas, uint32_t colour) {
    std::vector<uint8_t> bytes;
    std::vector<lib_qt_canvas::FillArea> ranges;
    ranges.reserve(areas.size());
    uint32_t vertices = 0;
    for (const AreaLevel& area : areas) {
        const uint32_t first = vertices;
        for (const PointList& ring : area.rings) {
            const size_t points = ring.size() / 2;
            // Every triangle starts at the ring's first point. A ring of fewer than three points
            // adds none. For a concave ring the fan also reaches outside the outline, so the fan
            // alone is not the filled shape.
            for (size_t k = 1; k + 1 < points; ++k) {
                push_vertex(bytes, ring[0], ring[1], colour);
                push_vertex(bytes, ring[2 * k], ring[2 * k + 1], colour);
                push_vertex(bytes, ring[2 * k + 2], ring[2 * k + 3], colour);
                vertices += 3;
            }
        }
        // The fans of all the area's rings form one range, so outer rings and holes go to the
        // renderer together.
        const uint32_t end = vertices;
        const auto& [minx, miny, maxx, maxy] = area.bounds;
        for (const auto& [x, y] : {std::pair{minx, miny},
                                   {maxx, miny},
                                   {maxx, maxy},
                                   {minx, miny},
                                   {maxx, maxy},
                                   {minx, maxy}}) {
            push_vertex(bytes, x, y, colour);
        }
        vertices += 6;
        // The ranges are half-open and count vertices, not bytes. The cover must follow its fan
        // directly, and vertices has to advance by the number pushed, or every later range would
        // shift.
        ranges.push_back({area.label, {first, end}, {end, end + 6}});
    }
    return CanvasLevel(std::move(areas), std::move(bytes), std::move(ranges));
}

// Packs one line piece for each pair of neighbouring points, so a path of n points adds n - 1
// pieces and a path of one point adds none.
CanvasLevel path_level(std::vector<levels::PathLevel> paths) {
    std::vector<uint8_t> bytes;
    uint64_t pieces = 0;
    for (const levels::PathLevel& path : paths) {
        const PointList& p = path.points;
        for (size_t i = 0; i + 3 < p.size(); i += 2) {
            lib_qt_canvas::push_line_piece(
                bytes, {static_cast<float>(p[i]), static_cast<float>(p[i + 1])},
                {static_cast<float>(p[i + 2]), static_cast<float>(p[i + 3])}, kPartPathColour,
                kPartPathWidth);
            ++pieces;
        }
    }
    return CanvasLevel(LevelGeometry(std::move(paths)), std::move(bytes), pieces);
}

CanvasLevel toolpath_level(std::vector<levels::MoveLine> chords) {
    std::vector<uint8_t> bytes;
    bytes.reserve(chords.size() * 24);
    for (const levels::MoveLine& chord : chords) {
        // Chord colours go through canvas_colour_word here, while path_level passes its constant
        // on as it is.
        lib_qt_canvas::push_line_piece(bytes, {chord.x0, chord.y0}, {chord.x1, chord.y1},
                                       levels::canvas_colour_word(chord.colour),
                                       chord.cutting ? kCuttingMoveWidth : kRapidMoveWidth);
    }
    // The count is taken before the move, since chords can't be relied on for its size afterwards.
    const uint64_t pieces = chords.size();
    return CanvasLevel(LevelGeometry(std::move(chords)), std::move(bytes), pieces);
}

// The lambda shares ownership of the entries, so it can run long after the caller has let go of
// them. It dereferences the pointer unchecked: an empty list is fine, a null pointer is not. The
// other builders follow the same rule.
std::shared_ptr<const LevelBuilder> part_path_builder(
    std::shared_ptr<const std::vector<CanvasPathEntry>> paths) {
    return builder_of([paths = std::move(paths)](double tolerance) {
        return shared(path_level(levels::build_path_levels(*paths, tolerance)));
    });
}

std::shared_ptr<const LevelBuilder> waste_area_builder(
    std::shared_ptr<const std::vector<CanvasPathEntry>> paths,
    std::shared_ptr<const std::vector<velloran_client::records::WasteAreaDto>> areas,
    std::array<double, 4> stock) {
    // The stock rectangle is captured by value, so a later change of stock needs a new builder.
    return builder_of(
        [paths = std::move(paths), areas = std::move(areas), stock](double tolerance) {
            return shared(fill_level(levels::build_waste_levels(*paths, *areas, stock, tolerance),
                                     kWasteAreaColour));
        });
}

std::shared_ptr<const LevelBuilder> keep_out_builder(
    std::shared_ptr<const std::vector<CanvasPathEntry>> paths,
    std::shared_ptr<const std::vector<velloran_client::records::KeepOutDto>> keep_outs) {
    return builder_of(
        [paths = std::move(paths), keep_outs = std::move(keep_outs)](double tolerance) {
            return shared(fill_level(levels::build_keep_out_levels(*paths, *keep_outs, tolerance),
                                     kKeepOutColour));
        });
}

// Differs from collision_builder only in the colour; both flatten their regions anew for each
// tolerance.
std::shared_ptr<const LevelBuilder> cut_area_builder(std::shared_ptr<const RegionMap> regions) {
    return builder_of([regions = std::move(regions)](double tolerance) {
        return shared(fill_level(build_region_levels(*regions, tolerance), kCutAreaColour));
    });
}

std::shared_ptr<const LevelBuilder> collision_builder(std::shared_ptr<const RegionMap> regions) {
    return builder_of([regions = std::move(regions)](double tolerance) {
        return shared(fill_level(build_region_levels(*regions, tolerance), kCollisionColour));
    });
}

std::shared_ptr<const LevelBuilder> toolpath_builder(std::shared_ptr<const ToolpathSource> source) {
    // Only the split into chords depends on the tolerance; the merged segments come from the
    // shared source.
    return builder_of([source = std::move(source)](double tolerance) {
        return shared(toolpath_level(
            levels::move_segment_lines(source->segments(), levels::usable_tolerance(tolerance))));
    });
}

}  // namespace velloran_qt::canvas
