#pragma once
// The steps of a V-carve's generation between its shape and the
// consolidation: the medial paths of a shape or of the band along its walls,
// the paths clipped where the bit is too narrow, oriented into branches, and
// the depth levels they are carved in.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/operation/vcarve/medial/consolidate.hpp"
#include "rid_uri/operation/vcarve/medial_cache.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/tool/tool.hpp"

namespace rid_uri::operation::vcarve {

struct VCarveParameters;

// The shape as a message names it: its path's name, else its id.
std::string shape_label(const path::Path& shape);

// "The shape "<name>" cannot be V-carved: <why>; separate or simplify its
// outlines".
std::string uncarvable_shape_message(std::string_view name, std::string_view why);

// Half the bit's width at the deepest it carves: its cutting height or the
// carve depth, whichever is shallower.
double carve_half_width(const VCarveParameters& params);

// The radius below which the bit's centre does not go: half its tip, at
// least 0.1 mm. A carve whose every radius lies below it has no moves.
double carve_min_radius(const tool::Tool& bit);

// The first radius, in path order, more than 0.001 mm above `half`: the
// shape is too wide for a bit that reaches `half` either side.
std::optional<double> too_wide_radius(const MedialAxisResult& medial, double half);

// "Shape "<name>" is too wide for V-carving: inscribed radius …", both
// lengths with two decimals.
std::string too_wide_message(const path::Path& shape, double radius, double half);

// The region shrunk by `by` (serial, miter limit 2, unverified); an offset
// failure is InvalidState with the polygon error's text.
[[nodiscard]] CamResult<lib_polygon::PolygonSet> inset_region(const lib_polygon::PolygonSet& region,
                                                              double by);

// One piece of a region (an outer ring and the holes inside it) as paths.
struct PiecePaths {
    path::PathPtr outer;
    std::vector<path::PathPtr> holes;
};

// The region's pieces in order: each outer ring a closed path named
// `outer_name` under a fresh id, its holes "vcarve-wall-hole-<i>". A ring
// that makes no path is left out with its piece; invalid arc data fails.
[[nodiscard]] CamResult<std::vector<PiecePaths>> piece_paths(const lib_polygon::PolygonSet& region,
                                                             const std::string& outer_name);

// The region inside `edge` less the islands, each united first: outlines
// that overlap, touch or repeat one another become one clean region.
[[nodiscard]] CamResult<lib_polygon::PolygonSet> united_shape_region(
    const path::Path& edge, std::span<const path::PathPtr> islands);

// The medial paths of the region inside `edge` less the islands. Outlines
// the medial axis cannot take as they are (crossing or touching) are
// united first and each piece carved alone; what cannot be carved even then
// fails with InvalidState naming the edge path.
[[nodiscard]] CamResult<MedialAxisResult> shape_medial_paths(
    bool parallel, const path::Path& edge, std::span<const path::PathPtr> islands);

// The medial paths of the band between the region's walls and the region
// shrunk by `fill`, piece by piece (each outer ring a path "vcarve-wall",
// its holes "vcarve-wall-hole-<i>"); those of the whole region when the
// shrunk region has no outer ring or the band is empty. An offset or boolean
// failure is InvalidState with the polygon error's text.
[[nodiscard]] CamResult<MedialAxisResult> band_medial_paths(bool parallel, const path::Path& edge,
                                                            std::span<const path::PathPtr> islands,
                                                            double fill);

// Each path as it is when no radius exceeds half + 1e-4; otherwise a copy
// (fresh id, same name and closed flag) whose radii are capped at `half`,
// each straight segment whose ends lie on both sides of `half` split where
// the radius reaches it.
std::vector<MedialPath> clip_medial_paths(std::span<const MedialPath> paths, double half);

// The paths with segments, in order, each turned so that its first radius
// is not above its last, with the deepest the bit goes along it.
std::vector<medial::BranchRecord> prepare_branches(std::span<const MedialPath> paths,
                                                   const tool::Tool& tool);

// d, 2d, 3d … while below hmax − 1e-9, then hmax; hmax alone without a
// depth of cut above 0 and below hmax. InvalidArgument when that would be
// more than kMaxDepthLevels levels.
[[nodiscard]] CamResult<std::vector<double>> carve_depth_levels(std::optional<double> depth_of_cut,
                                                                double hmax);

}  // namespace rid_uri::operation::vcarve
