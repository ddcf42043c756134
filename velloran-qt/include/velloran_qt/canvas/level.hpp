#pragma once
// The canvas's level layers: what a level of each of the six layers (part
// paths, waste areas, keep-outs, cut areas, collisions, toolpaths) holds, the
// builders that flatten a layer's source at a chord tolerance, and the GPU
// data a level receives once.
//
// Builders run on the canvas flattener thread: they flatten the source and
// pack the vertex bytes there, but GPU objects belong to the GUI thread, so a
// level's GPU slot is filled on the GUI thread, when the level is stored
// (once the renderer exists) or else when it is first drawn; at most once.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "lib_polygon/once_cell.hpp"
#include "lib_qt_canvas/frame.hpp"
#include "velloran_client/records/geometry.hpp"
#include "velloran_client/records/toolpath.hpp"
#include "velloran_ui_canvas/levels/drawing.hpp"
#include "velloran_ui_canvas/levels/level_cache.hpp"

namespace lib_qt_canvas {
class CanvasPipelines;
}

namespace velloran_qt::canvas {

namespace levels = velloran_ui_canvas::levels;
using velloran_client::records::PolygonDto;
using velloran_client::records::ToolMoveDto;

// Layer colours as canvas colour words (red in the lowest byte).
inline constexpr uint32_t kPartPathColour = 0xff7a7a7a;   // (122, 122, 122, 255)
inline constexpr uint32_t kWasteAreaColour = 0x406ea0c8;  // (200, 160, 110, 64)
inline constexpr uint32_t kKeepOutColour = 0x50008fff;    // (255, 143, 0, 80)
inline constexpr uint32_t kCutAreaColour = 0x33f7c34f;    // (79, 195, 247, 51)
inline constexpr uint32_t kCollisionColour = 0x80303bff;  // (255, 59, 48, 128)

inline constexpr float kPartPathWidth = 1.0f;
inline constexpr float kCuttingMoveWidth = 1.2f;
// Negative: the piece is marked, and shown only while rapids are shown.
inline constexpr float kRapidMoveWidth = -0.8f;

// One path of a visible part: part id, path id and its segments (absent
// while the path's geometry has not been fetched).
using CanvasPathEntry = levels::DrawnPath;

// What uploads draw on: the drawing half of the renderer (its device, queue
// and image layout).
struct CanvasUploadContext {
    std::shared_ptr<lib_qt_canvas::CanvasPipelines> pipelines;
};

// Empty until the first renderer exists, then set once for good.
class UploadContextCell {
  public:
    // False, keeping the first, when already set.
    bool set(CanvasUploadContext context);
    std::optional<CanvasUploadContext> get() const;

  private:
    mutable std::mutex mutex_;
    std::optional<CanvasUploadContext> context_;
};

// A level's GPU data: `lines` for the line layers (null without pieces),
// `fills` for the fill layers.
struct LevelGpu {
    std::shared_ptr<const lib_qt_canvas::CanvasBuffer> lines;
    std::shared_ptr<const lib_qt_canvas::FillBatch> fills;
};

// Part paths, areas (waste, keep-out, cut, collision) or toolpath chords.
using LevelGeometry = std::variant<std::vector<levels::PathLevel>, std::vector<levels::AreaLevel>,
                                   std::vector<levels::MoveLine>>;

class CanvasLevel {
  public:
    enum class Kind : uint8_t { Lines, Fills };

    // A line layer's level: `pieces` line pieces packed in `bytes`.
    CanvasLevel(LevelGeometry geometry, std::vector<uint8_t> bytes, uint64_t pieces);
    // A fill layer's level: the fill vertices packed in `bytes`, drawn by
    // the areas' ranges.
    CanvasLevel(std::vector<levels::AreaLevel> areas, std::vector<uint8_t> bytes,
                std::vector<lib_qt_canvas::FillArea> ranges);

    Kind kind() const { return kind_; }
    const LevelGeometry& geometry() const { return geometry_; }
    // The geometry of its kind, empty for another kind.
    std::span<const levels::PathLevel> paths() const;
    std::span<const levels::AreaLevel> areas() const;
    std::span<const levels::MoveLine> chords() const;

    // Line pieces, or fill vertices (the last area's cover end).
    uint64_t element_count() const { return count_; }
    const std::vector<lib_qt_canvas::FillArea>& fill_ranges() const { return ranges_; }
    // The packed elements; emptied by the upload. GUI thread, as gpu().
    std::span<const uint8_t> packed_bytes() const { return bytes_; }

    // The GPU data, uploaded by the first call; GUI thread.
    const LevelGpu& gpu(const CanvasUploadContext& context) const;
    bool uploaded() const { return gpu_.is_built(); }

  private:
    Kind kind_;
    LevelGeometry geometry_;
    uint64_t count_ = 0;
    std::vector<lib_qt_canvas::FillArea> ranges_;
    // Released inside the slot's one build.
    mutable std::vector<uint8_t> bytes_;
    lib_polygon::OnceCell<LevelGpu> gpu_;
};

using CanvasLevelPtr = std::shared_ptr<const CanvasLevel>;
using CanvasLevelCache = levels::LevelCache<CanvasLevel>;
using LevelBuilder = CanvasLevelCache::Builder;

// Cut areas by operation id, collisions by "collisions-front"/"-back".
using RegionMap = std::map<std::string, std::vector<PolygonDto>>;

// A toolpath source: one program's moves as fetched.
using ToolpathMoves = std::shared_ptr<const std::vector<ToolMoveDto>>;

// The toolpath layer's source: the shown programs and their merged segment
// list, computed by the first level built and shared by the rest.
class ToolpathSource {
  public:
    explicit ToolpathSource(std::vector<ToolpathMoves> programs);
    const std::vector<levels::MoveSegment>& segments() const;
    bool segments_built() const { return segments_.is_built(); }

  private:
    std::vector<ToolpathMoves> programs_;
    lib_polygon::OnceCell<std::vector<levels::MoveSegment>> segments_;
};

// Region flattening (cut areas, collisions): one area per entry in key
// order, each polygon's edges (arcs flattened) closed on its first vertex;
// entries without a ring are left out. Bounds ignore coordinates that are not
// numbers and are moved out by the tolerance, as the other areas'.
[[nodiscard]] std::vector<levels::AreaLevel> build_region_levels(const RegionMap& regions,
                                                                 double tolerance);

// The packing of the two GPU forms.
[[nodiscard]] CanvasLevel fill_level(std::vector<levels::AreaLevel> areas, uint32_t colour);
[[nodiscard]] CanvasLevel path_level(std::vector<levels::PathLevel> paths);
[[nodiscard]] CanvasLevel toolpath_level(std::vector<levels::MoveLine> chords);

// The six layers' builders, each holding its source data.
[[nodiscard]] std::shared_ptr<const LevelBuilder> part_path_builder(
    std::shared_ptr<const std::vector<CanvasPathEntry>> paths);
[[nodiscard]] std::shared_ptr<const LevelBuilder> waste_area_builder(
    std::shared_ptr<const std::vector<CanvasPathEntry>> paths,
    std::shared_ptr<const std::vector<velloran_client::records::WasteAreaDto>> areas,
    std::array<double, 4> stock);
[[nodiscard]] std::shared_ptr<const LevelBuilder> keep_out_builder(
    std::shared_ptr<const std::vector<CanvasPathEntry>> paths,
    std::shared_ptr<const std::vector<velloran_client::records::KeepOutDto>> keep_outs);
[[nodiscard]] std::shared_ptr<const LevelBuilder> cut_area_builder(
    std::shared_ptr<const RegionMap> regions);
[[nodiscard]] std::shared_ptr<const LevelBuilder> collision_builder(
    std::shared_ptr<const RegionMap> regions);
[[nodiscard]] std::shared_ptr<const LevelBuilder> toolpath_builder(
    std::shared_ptr<const ToolpathSource> source);

}  // namespace velloran_qt::canvas
