/*
 * Prepares a toolpath and a scanned surface for drawing. Moves become coloured segments in two
 * passes, the first finding the depth and power ranges that the second turns into colours. A
 * surface's height grid becomes a four-byte-per-pixel image whose gaps stay transparent. Both go
 * through the same packing of colour fractions into one word with full alpha.
 */
#include "velloran_ui_canvas/levels/toolpath.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "lib_base/saturate.hpp"

namespace velloran_ui_canvas::levels {
namespace {

bool is_cut_type(std::string_view type) {
    return type == "linear" || type == "arc_cw" || type == "arc_ccw";
}

// A channel from a fraction, halves away from zero.
uint32_t channel(double value) {
    return lib_base::to_u8(std::round(value));
}

// Alpha is fixed at 255, so argb(247, 195, 79) gives 0xFFF7C34F.
uint32_t argb(double r, double g, double b) {
    return 0xFF000000u | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

}  // namespace

std::vector<MoveSegment> flatten_toolpath_moves(const std::vector<ToolMoveDto>& moves) {
    // The range starts inverted, so the first cut sets both ends. fmax and fmin pass over a NaN
    // depth.
    double z_top = -std::numeric_limits<double>::infinity();
    double z_bottom = std::numeric_limits<double>::infinity();
    int32_t max_power = 0;
    bool laser = false;
    for (const ToolMoveDto& move : moves) {
        if (move.positional && is_cut_type(move.type)) {
            z_top = std::fmax(z_top, move.target.z);
            z_bottom = std::fmin(z_bottom, move.target.z);
        }
        // A single move with a power value switches the whole toolpath to laser colours, even if
        // that move is silent or not positional.
        if (move.power) {
            laser = true;
            max_power = std::max(max_power, *move.power);
        }
    }

    std::vector<MoveSegment> segments;
    segments.reserve(moves.size());
    std::optional<XY> position;
    for (const ToolMoveDto& move : moves) {
        // Skipped moves leave `position` alone, so the next segment starts where the last drawn
        // one ended.
        if (!move.positional || move.silent) {
            continue;
        }
        const XY target{move.target.x, move.target.y};
        // The first usable move only gives a starting point, so n usable moves make n - 1
        // segments.
        if (!position) {
            position = target;
            continue;
        }
        MoveSegment segment;
        segment.start = *position;
        segment.end = target;
        if (move.arc_center && (move.type == "arc_cw" || move.type == "arc_ccw")) {
            segment.direction =
                move.type == "arc_cw" ? MoveDirection::Clockwise : MoveDirection::CounterClockwise;
            segment.center = {move.arc_center->x, move.arc_center->y};
        }
        if (laser) {
            if (!move.power || *move.power <= 0) {
                segment.colour = kLaserOffColour;
            } else {
                // The power is positive here, so max_power is too. Power 500 of 1000 gives u = 0.5
                // and the channels 224, 167 and 76.
                const double u = std::min(1.0, static_cast<double>(*move.power) / max_power);
                segment.colour = argb(192.0 + 63.0 * u, 101.0 + 132.0 * u, 21.0 + 109.0 * u);
                segment.cutting = true;
            }
        } else if (is_cut_type(move.type)) {
            segment.cutting = true;
            // Cuts at a single depth have no range to divide by.
            if (!(z_top > z_bottom)) {
                segment.colour = kRouterTopCutColour;
            } else {
                // t runs from 0 at the highest cut to 1 at the deepest. With cuts from 0 down to
                // -4, a move at -1 gives t = 0.25 and the channels 230, 160 and 83.
                const double t = std::clamp((z_top - move.target.z) / (z_top - z_bottom), 0.0, 1.0);
                segment.colour = argb(247.0 - 70.0 * t, 195.0 - 142.0 * t, 79.0 + 15.0 * t);
            }
        } else {
            segment.colour = kRouterRapidColour;
        }
        segments.push_back(segment);
        position = target;
    }
    return segments;
}

std::optional<SurfaceImage> surface_raster_image(const SurfaceGeometryDto& surface) {
    if (surface.rows <= 0 || surface.cols <= 0) {
        return std::nullopt;
    }
    const auto rows = static_cast<uint64_t>(surface.rows);
    const auto cols = static_cast<uint64_t>(surface.cols);
    // Checked before the counts are narrowed to 32 bits and the pixels are allocated.
    if (rows * cols > kMaxSurfacePixels) {
        return std::nullopt;
    }
    SurfaceImage image;
    image.width = static_cast<uint32_t>(cols);
    image.height = static_cast<uint32_t>(rows);
    image.min_x = surface.min.x;
    image.min_y = surface.min.y;
    image.max_x = surface.max.x;
    image.max_y = surface.max.y;
    image.pixels.assign(rows * cols * 4, 0);
    const bool flat = !(surface.z_max > surface.z_min);
    uint8_t* out = image.pixels.data();
    // The last grid row is written first, so it becomes the top row of the image.
    for (uint64_t r = rows; r-- > 0;) {
        const auto* row = r < surface.heights.size() ? &surface.heights[r] : nullptr;
        for (uint64_t c = 0; c < cols; ++c, out += 4) {
            // A missing row, a short row and an empty cell all keep their zero pixel. The loop
            // header still advances `out`, which keeps later cells in place.
            if (row == nullptr || c >= row->size() || !(*row)[c]) {
                continue;
            }
            uint32_t colour = kFlatSurfaceColour;
            if (!flat) {
                const double s = std::clamp(
                    (*(*row)[c] - surface.z_min) / (surface.z_max - surface.z_min), 0.0, 1.0);
                colour = argb(47.0 + 121.0 * s, 64.0 + 143.0 * s, 51.0 + 165.0 * s);
            }
            // Writing the word low byte first stores blue, green, red, alpha, whatever the host's
            // byte order.
            out[0] = static_cast<uint8_t>(colour);
            out[1] = static_cast<uint8_t>(colour >> 8);
            out[2] = static_cast<uint8_t>(colour >> 16);
            out[3] = static_cast<uint8_t>(colour >> 24);
        }
    }
    return image;
}

}  // namespace velloran_ui_canvas::levels
