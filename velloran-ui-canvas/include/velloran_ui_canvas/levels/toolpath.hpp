#pragma once
// The generated toolpath and a surface's height raster as the canvas draws
// them: moves with their arc sense, colour and cutting flag, and the raster
// shaded by height. Colours are 0xAARRGGBB.

#include <cstdint>
#include <optional>
#include <vector>

#include "velloran_client/records/geometry.hpp"
#include "velloran_client/records/toolpath.hpp"
#include "velloran_ui_canvas/levels/drawing.hpp"

namespace velloran_ui_canvas::levels {

using velloran_client::records::SurfaceGeometryDto;
using velloran_client::records::ToolMoveDto;

inline constexpr uint32_t kRouterRapidColour = 0xFF5053EF;
inline constexpr uint32_t kRouterTopCutColour = 0xFFF7C34F;
inline constexpr uint32_t kLaserOffColour = 0xFF006DFF;
inline constexpr uint32_t kFlatSurfaceColour = 0xFFA8CFD8;

// The most pixels a surface image may hold (256 MiB of colour): a raster
// whose declared size is larger is not drawn.
inline constexpr uint64_t kMaxSurfacePixels = uint64_t{1} << 26;

// One move list in program order as drawable segments: a laser job (any move
// with a power) is coloured by power, any other by cut depth. Moves that are
// not positional, and silent tool changes, are skipped.
[[nodiscard]] std::vector<MoveSegment> flatten_toolpath_moves(
    const std::vector<ToolMoveDto>& moves);

// `height` rows of `width` pixels (4 bytes each, 0xAARRGGBB little-endian: blue,
// green, red, alpha), the first row the surface's top edge (largest Y).
struct SurfaceImage {
    std::vector<uint8_t> pixels;
    double min_x = 0.0;
    double min_y = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Nothing when the raster has no cells (or more than kMaxSurfacePixels).
[[nodiscard]] std::optional<SurfaceImage> surface_raster_image(const SurfaceGeometryDto& surface);

}  // namespace velloran_ui_canvas::levels
