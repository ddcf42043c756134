/*
 * Clears a region with nested rings by insetting it one stepover at a time until nothing is left.
 * Each inset serves twice: a corner-rounded copy becomes a level of cutting paths, while the
 * unrounded shape is inset again, so rounding does not build up from ring to ring. An inset that
 * jumps far outside the shape it came from ends the work with an error, and a failure in any step
 * is handed up instead of a partial list of levels.
 */
#include "rid_uri/operation/pocket/clearing/offset_rings.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "rid_uri/cancellation.hpp"
#include "rid_uri/path/path_offset.hpp"

namespace rid_uri::operation::pocket::clearing {

namespace {

using lib_polygon::PolygonSet;

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrt2Minus1 = 0.41421356237309515;
// A rounding may give up less than this much area (mm²).
constexpr double kRoundingLossTolerance = 0.001;
// The radius halves on each attempt, so a start of 3.2 is tried down to 0.025 before rounding is
// given up.
constexpr int kRoundingAttempts = 8;

// A negative distance shrinks the region and a positive one grows it. Polygon errors are turned
// into CamError here so that the callers can pass them straight on.
[[nodiscard]] CamResult<PolygonSet> offset_by(const PolygonSet& region, double distance,
                                              const lib_polygon::OffsetOptions& options) {
    auto result = lib_polygon::polygon_offset(region, distance, options);
    if (!result) {
        return std::unexpected(CamError::from_polygon_error(result.error()));
    }
    return std::move(*result);
}

bool has_outer_ring(const PolygonSet& region) {
    return std::any_of(region.polygons().begin(), region.polygons().end(),
                       [](const lib_polygon::Polygon& p) { return p.signed_area() > 0.0; });
}

// Whether `inner`, made from `outer` by offsets of at most `reach`, lies near
// the box of `outer`: no farther outside it than the box is wide and four
// times the reach. An inset or an opening of a region stays near it (not
// always inside its box: where the region's rings are holes alone they grow
// as it shrinks); on a degenerate region (a sliver a few microns wide beside
// long edges) the offset has been seen to answer a vertex metres away, which
// the rings must not carry into a cut.
bool within_box_of(const PolygonSet& inner, const PolygonSet& outer, double reach) {
    if (inner.empty()) {
        return true;
    }
    const lib_polygon::BoundingBox& a = inner.bounds();
    const lib_polygon::BoundingBox& b = outer.bounds();
    // The floor of 1.0 leaves a tiny region some slack. A sliver of 0.002 by 50 offset by 3 gets
    // 50 + 12 = 62 on every side.
    const double size = std::max({1.0, b.max_x - b.min_x, b.max_y - b.min_y});
    const double slack = size + 4.0 * std::fabs(reach);
    return a.min_x >= b.min_x - slack && a.min_y >= b.min_y - slack && a.max_x <= b.max_x + slack &&
           a.max_y <= b.max_y + slack;
}

[[nodiscard]] CamResult<RingLevel> level_of(const PolygonSet& rounded, const std::string& name) {
    return path::paths_from_offset_polygons(rounded.polygons(), name);
}

}  // namespace

double offset_corner_radius(double tool_diameter, double stepover) {
    // A tool of 6 with a stepover of 3 gives (6 - 4.243) * 0.9 / 0.414, about 3.82. With a
    // stepover of 5 the excess is negative and the radius becomes 0, which turns rounding off.
    const double excess = std::fma(stepover, -kSqrt2, tool_diameter);
    const double r = excess * 0.9 / kSqrt2Minus1;
    if (std::isnan(r)) {
        return 0.0;
    }
    return std::max(0.0, r);
}

lib_polygon::OffsetOptions ring_offset_options(const lib_polygon::Execution& execution) {
    lib_polygon::OffsetOptions options;
    options.execution = execution;
    options.miter_limit = 2.0;
    options.verify = false;
    return options;
}

// Rounds by opening: shrink by r, then grow back by r. The result is accepted if growing it by a
// further half of r covers the original region again, up to the area tolerance; otherwise a
// smaller radius is tried. A radius of zero or less returns the region unchanged.
CamResult<PolygonSet> round_ring_corners(const PolygonSet& region, double radius,
                                         const lib_polygon::OffsetOptions& options) {
    double r = radius;
    for (int attempt = 0; attempt < kRoundingAttempts && r > 0.0; ++attempt) {
        auto shrunk = offset_by(region, -r, options);
        if (!shrunk) {
            return std::unexpected(std::move(shrunk.error()));
        }
        auto opened = offset_by(*shrunk, r, options);
        if (!opened) {
            return std::unexpected(std::move(opened.error()));
        }
        // The halved value has two uses: it is the growth for the coverage test below and the
        // opening radius of the next attempt. Moving this line after the test would double the
        // growth and let more area go uncut.
        r *= 0.5;
        if (opened->empty() || !within_box_of(*opened, region, r)) {
            continue;
        }
        auto grown = offset_by(*opened, r, options);
        if (!grown) {
            return std::unexpected(std::move(grown.error()));
        }
        auto lost = region.difference_checked(grown->polygons());
        if (!lost) {
            return std::unexpected(CamError::from_polygon_error(lost.error()));
        }
        // The areas are summed with their signs, so holes in the lost area count against its outer
        // rings.
        double area = 0.0;
        for (const lib_polygon::Polygon& polygon : lost->polygons()) {
            area += polygon.signed_area();
        }
        if (lost->empty() || std::fabs(area) < kRoundingLossTolerance) {
            return std::move(*opened);
        }
    }
    // No radius passed, so the corners stay as they are: full coverage matters more than smooth
    // turns.
    return region;
}

CamResult<std::vector<RingLevel>> offset_rings(const PolygonSet& region, double stepover,
                                               double corner_radius,
                                               const lib_polygon::Execution& execution) {
    std::vector<RingLevel> levels;
    if (!has_outer_ring(region)) {
        return levels;
    }
    const lib_polygon::OffsetOptions options = ring_offset_options(execution);
    PolygonSet current = region;
    std::size_t k = 0;
    while (!current.empty() && k < kMaxRingLevels) {
        if (auto go_on = check_cancelled(); !go_on) {
            return std::unexpected(std::move(go_on.error()));
        }
        auto rounded = round_ring_corners(current, corner_radius, options);
        if (!rounded) {
            return std::unexpected(std::move(rounded.error()));
        }
        auto level = level_of(*rounded, "offset-" + std::to_string(k));
        if (!level) {
            return std::unexpected(std::move(level.error()));
        }
        levels.push_back(std::move(*level));

        // The next ring comes from current and not from rounded, which keeps consecutive rings one
        // stepover apart.
        auto shrunk = offset_by(current, -stepover, options);
        if (!shrunk) {
            return std::unexpected(std::move(shrunk.error()));
        }
        if (!within_box_of(*shrunk, current, stepover)) {
            return std::unexpected(CamError::invalid_state(
                "the pocket's offset ring " + std::to_string(k + 1) +
                " reaches far outside the area it clears; the area is too thin to offset here"));
        }
        if (!shrunk->empty()) {
            current = std::move(*shrunk);
        } else {
            // A full step leaves nothing, but a strip may remain in the middle, so half a step is
            // tried. A square 10 wide with stepover 3 gives rings 10 and 4 wide, then a centre
            // ring 1 wide named offset-center-1.
            auto centre = offset_by(current, -stepover / 2.0, options);
            if (!centre) {
                return std::unexpected(std::move(centre.error()));
            }
            if (!within_box_of(*centre, current, stepover)) {
                return std::unexpected(CamError::invalid_state(
                    "the pocket's centre ring reaches far outside the area it clears; the area is "
                    "too thin to offset here"));
            }
            if (!centre->empty()) {
                auto rounded_centre = round_ring_corners(*centre, corner_radius, options);
                if (!rounded_centre) {
                    return std::unexpected(std::move(rounded_centre.error()));
                }
                auto centre_level = level_of(*rounded_centre, "offset-center-" + std::to_string(k));
                if (!centre_level) {
                    return std::unexpected(std::move(centre_level.error()));
                }
                levels.push_back(std::move(*centre_level));
            }
            // The inset is empty here, so this assignment is what ends the loop.
            current = std::move(*shrunk);
        }
        ++k;
    }
    // Reached with area left only when the level limit stopped the loop. A region used up on the
    // last allowed pass leaves current empty and succeeds.
    if (!current.empty()) {
        return std::unexpected(CamError::invalid_state(
            "Offset clearing would need more than " + std::to_string(kMaxRingLevels) +
            " rings to clear the region; raise the stepover or split the pocket"));
    }
    return levels;
}

}  // namespace rid_uri::operation::pocket::clearing
