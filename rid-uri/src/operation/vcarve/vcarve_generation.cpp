#include "rid_uri/operation/vcarve/vcarve_generation.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"
#include "lib_polygon/boolean.hpp"
#include "lib_polygon/offset.hpp"
#include "rid_uri/check/validation_issue.hpp"
#include "rid_uri/operation/depth_levels.hpp"
#include "rid_uri/operation/vcarve/flat_fill.hpp"
#include "rid_uri/operation/vcarve/medial/region_input.hpp"
#include "rid_uri/operation/vcarve/vcarve_operation.hpp"
#include "rid_uri/path/region.hpp"

namespace rid_uri::operation::vcarve {
namespace {

using toolpath::plan::CuttingGroup;

// How far a radius may exceed the bit's half-width before the shape counts
// as too wide, and before a path is clipped (mm).
constexpr double kTooWide = 0.001;
constexpr double kClipSlack = 1e-4;
// A level this close below hmax is hmax.
constexpr double kLevelSlack = 1e-9;
// The tool centre stays where the radius is at least this (mm).
constexpr double kMinRadius = 0.1;

// The deepest the bit reaches along the radii: the largest positive depth
// at which it is twice a radius wide; 0 when none is.
double deepest(std::span<const double> radii, const tool::Tool& tool) {
    double depth = 0.0;
    for (const double r : radii) {
        const double d = tool.height_for_width(2.0 * r).value_or(-1.0);
        if (d > depth) {
            depth = d;
        }
    }
    return depth;
}

MedialPath clipped(const MedialPath& medial, double half) {
    const path::SharedSegments segments = medial.path->segments();
    const std::vector<double>& radii = medial.radii;
    auto radius = [&](size_t i) { return i < radii.size() ? radii[i] : radii.back(); };
    path::SegmentList out;
    out.reserve(segments->size() + 2);
    MedialPath result;
    result.radii.reserve(radii.size() + 2);
    result.radii.push_back(std::min(radius(0), half));
    for (size_t i = 0; i < segments->size(); ++i) {
        const path::PathSegment& segment = (*segments)[i];
        const double ra = radius(i);
        const double rb = radius(i + 1);
        if ((ra - half) * (rb - half) < 0.0 && !segment.is_arc()) {
            const double u = std::clamp((half - ra) / (rb - ra), 0.0, 1.0);
            const Point3D& a = segment.start;
            const Point3D& b = segment.end;
            const Point3D split{a.x + u * (b.x - a.x), a.y + u * (b.y - a.y),
                                a.z + u * (b.z - a.z)};
            out.push_back(path::PathSegment::line(a, split));
            out.push_back(path::PathSegment::line(split, b));
            result.radii.push_back(half);
        } else {
            out.push_back(segment);
        }
        result.radii.push_back(std::min(rb, half));
    }
    result.path = std::make_shared<path::BasePath>(
        path::BasePath::create(medial.path->name(), std::move(out), medial.path->closed()));
    return result;
}

}  // namespace

std::string shape_label(const path::Path& shape) {
    return shape.name().value_or(shape.id().to_string());
}

std::string uncarvable_shape_message(std::string_view name, std::string_view why) {
    return fmt::format("The shape \"{}\" cannot be V-carved: {}; separate or simplify its outlines",
                       name, why);
}

double carve_half_width(const VCarveParameters& params) {
    const tool::Tool& bit = *params.tool;
    // fmin keeps the bit's height when the depth is not a number.
    return bit.diameter_at(std::fmin(bit.cutting_height(), params.max_depth)) / 2.0;
}

double carve_min_radius(const tool::Tool& bit) {
    const double tip_radius = bit.tip_diameter() / 2.0;
    return tip_radius > kMinRadius ? tip_radius : kMinRadius;
}

std::optional<double> too_wide_radius(const MedialAxisResult& medial, double half) {
    for (const MedialPath& path : medial.paths) {
        for (const double r : path.radii) {
            if (r > half + kTooWide) {
                return r;
            }
        }
    }
    return std::nullopt;
}

std::string too_wide_message(const path::Path& shape, double radius, double half) {
    return "Shape \"" + shape_label(shape) + "\" is too wide for V-carving: inscribed radius " +
           check::format_fixed(radius, 2) + " mm exceeds tool's maximum half-width " +
           check::format_fixed(half, 2) + " mm. Use a tapered bit or turn on flat bottom.";
}

CamResult<lib_polygon::PolygonSet> inset_region(const lib_polygon::PolygonSet& region, double by) {
    lib_polygon::OffsetOptions options;
    options.execution = lib_polygon::Execution::serial();
    options.miter_limit = 2.0;
    options.verify = false;
    auto shrunk = lib_polygon::polygon_offset(region, -by, options);
    if (!shrunk) {
        return std::unexpected(CamError::from_polygon_error(shrunk.error()));
    }
    return std::move(*shrunk);
}

CamResult<std::vector<PiecePaths>> piece_paths(const lib_polygon::PolygonSet& region,
                                               const std::string& outer_name) {
    std::vector<PiecePaths> pieces;
    for (const medial::PolygonGroup& piece : medial::group_outers_with_holes(region.polygons())) {
        auto outer = path::BasePath::from_polygon(*piece.outer, outer_name, nullptr);
        if (!outer) {
            return std::unexpected(std::move(outer.error()));
        }
        if (!*outer) {
            continue;
        }
        auto holes = medial::wall_paths_of_holes(piece.holes);
        if (!holes) {
            return std::unexpected(std::move(holes.error()));
        }
        pieces.push_back({std::make_shared<path::BasePath>(std::move(**outer)), std::move(*holes)});
    }
    return pieces;
}

CamResult<lib_polygon::PolygonSet> united_shape_region(const path::Path& edge,
                                                       std::span<const path::PathPtr> islands) {
    const std::vector<lib_polygon::Polygon> outers = path::path_to_polygons(edge, true);
    auto united = lib_polygon::polygon_union_checked(outers, {});
    if (!united) {
        return std::unexpected(CamError::from_polygon_error(united.error()));
    }
    std::vector<lib_polygon::Polygon> holes;
    for (const path::PathPtr& island : islands) {
        if (!island) {
            continue;
        }
        for (lib_polygon::Polygon& ring : path::path_to_polygons(*island, false)) {
            holes.push_back(std::move(ring));
        }
    }
    if (holes.empty()) {
        return std::move(*united);
    }
    auto region = lib_polygon::polygon_difference_checked(united->polygons(), holes);
    if (!region) {
        return std::unexpected(CamError::from_polygon_error(region.error()));
    }
    return std::move(*region);
}

CamResult<MedialAxisResult> shape_medial_paths(bool parallel, const path::Path& edge,
                                               std::span<const path::PathPtr> islands) {
    const std::string name = shape_label(edge);
    auto paths = medial::medial_axis_of_region(parallel, edge, islands);
    if (paths) {
        return MedialAxisResult{std::move(*paths)};
    }
    // Outlines that cross or touch (a drawing that traces a letter twice, a
    // hole over the edge) give the medial axis no region it can read: the
    // area they enclose is united first, and each piece of it carved alone.
    const auto refused = [&](std::string_view why) {
        return CamError::invalid_state(uncarvable_shape_message(name, why));
    };
    auto region = united_shape_region(edge, islands);
    if (!region) {
        return std::unexpected(refused(region.error().message()));
    }
    auto pieces = piece_paths(*region, name);
    if (!pieces) {
        return std::unexpected(refused(pieces.error().message()));
    }
    if (pieces->empty()) {
        return std::unexpected(refused("its outlines enclose no area"));
    }
    MedialAxisResult result;
    for (const PiecePaths& piece : *pieces) {
        auto piece_paths = medial::medial_axis_of_region(parallel, *piece.outer, piece.holes);
        if (!piece_paths) {
            return std::unexpected(
                refused("its outlines cross or touch where no medial axis can be built"));
        }
        for (MedialPath& p : *piece_paths) {
            result.paths.push_back(std::move(p));
        }
    }
    return result;
}

CamResult<MedialAxisResult> band_medial_paths(bool parallel, const path::Path& edge,
                                              std::span<const path::PathPtr> islands, double fill) {
    const lib_polygon::PolygonSet region = path::paths_to_region(edge, islands);
    auto inner = inset_region(region, fill);
    if (!inner) {
        return std::unexpected(std::move(inner.error()));
    }
    const bool has_floor = std::any_of(inner->polygons().begin(), inner->polygons().end(),
                                       [](const auto& p) { return p.signed_area() > 0.0; });
    if (!has_floor) {
        return shape_medial_paths(parallel, edge, islands);
    }
    auto band = region.difference_checked(inner->polygons());
    if (!band) {
        return std::unexpected(CamError::from_polygon_error(band.error()));
    }
    if (band->empty()) {
        return shape_medial_paths(parallel, edge, islands);
    }
    auto pieces = piece_paths(*band, "vcarve-wall");
    if (!pieces) {
        return std::unexpected(std::move(pieces.error()));
    }
    MedialAxisResult result;
    for (const PiecePaths& piece : *pieces) {
        auto paths = medial::medial_axis_of_region(parallel, *piece.outer, piece.holes);
        if (!paths) {
            return std::unexpected(std::move(paths.error()));
        }
        for (MedialPath& p : *paths) {
            result.paths.push_back(std::move(p));
        }
    }
    return result;
}

std::vector<MedialPath> clip_medial_paths(std::span<const MedialPath> paths, double half) {
    std::vector<MedialPath> out;
    out.reserve(paths.size());
    for (const MedialPath& medial : paths) {
        const bool fits = std::all_of(medial.radii.begin(), medial.radii.end(),
                                      [&](double r) { return r <= half + kClipSlack; });
        if (fits || !medial.path) {
            out.push_back(medial);
            continue;
        }
        out.push_back(clipped(medial, half));
    }
    return out;
}

std::vector<medial::BranchRecord> prepare_branches(std::span<const MedialPath> paths,
                                                   const tool::Tool& tool) {
    std::vector<medial::BranchRecord> branches;
    branches.reserve(paths.size());
    for (const MedialPath& medial : paths) {
        if (!medial.path || medial.path->segments()->empty()) {
            continue;
        }
        medial::BranchRecord branch{medial.radii, medial.path, 0.0};
        if (branch.radii.size() > 1 && branch.radii.front() > branch.radii.back()) {
            branch.path = std::make_shared<path::BasePath>(medial.path->reversed());
            std::reverse(branch.radii.begin(), branch.radii.end());
        }
        branch.max_depth = deepest(branch.radii, tool);
        branches.push_back(std::move(branch));
    }
    return branches;
}

CamResult<std::vector<double>> carve_depth_levels(std::optional<double> depth_of_cut, double hmax) {
    if (!depth_of_cut || !(*depth_of_cut > 0.0) || !(hmax > *depth_of_cut)) {
        return std::vector<double>{hmax};
    }
    const double d = *depth_of_cut;
    const double count = std::ceil(hmax / d);
    if (!(count <= static_cast<double>(kMaxDepthLevels))) {
        return std::unexpected(CamError::invalid_argument(fmt::format(
            "Carving {} mm deep at a depth of cut of {} mm would need {} levels, more than the "
            "limit of {}; raise the depthOfCut",
            lib_base::format_plain(hmax), lib_base::format_plain(d), lib_base::format_plain(count),
            kMaxDepthLevels)));
    }
    std::vector<double> levels;
    levels.reserve(static_cast<size_t>(count) + 1);
    for (double level = d; level < hmax - kLevelSlack; level += d) {
        levels.push_back(level);
    }
    levels.push_back(hmax);
    return levels;
}

CamResult<std::vector<CuttingGroup>> VCarveOperation::generate() const {
    auto params = resolve_vcarve_parameters(*this);
    if (!params) {
        return std::unexpected(std::move(params.error()));
    }
    if (const path::PathPtr shape = edge(); !shape || !shape->closed()) {
        return std::unexpected(CamError::invalid_state("V-carve operation has no valid shape"));
    }
    const tool::Tool& bit = *params->tool;
    // fmin keeps the bit's height when the depth is not a number.
    const double hmax = std::fmin(bit.cutting_height(), params->max_depth);
    const double half = carve_half_width(*params);
    const double fill = 2.0 * flat_bottom_radius(*this);

    const path::PathPtr current = edge();
    const std::vector<path::PathPtr> holes = islands();
    const auto link = project();
    const bool parallel = link && link->execution().kind != lib_polygon::Execution::Kind::Serial;
    SharedMedialResult result;
    if (current && current->closed()) {
        auto found = cache_.result_for(current, holes, fill, [&]() -> CamResult<MedialAxisResult> {
            if (fill > 0.0) {
                return band_medial_paths(parallel, *current, holes, fill);
            }
            return shape_medial_paths(parallel, *current, holes);
        });
        if (!found) {
            return std::unexpected(std::move(found.error()));
        }
        result = std::move(*found);
    }
    if (!result) {
        return std::unexpected(
            CamError::invalid_state("V-carve operation produced no medial axis"));
    }
    if (result->paths.empty()) {
        return std::unexpected(
            CamError::invalid_state("V-carve operation produced no medial axis paths"));
    }
    if (!settings_.state().flat_bottom) {
        if (const std::optional<double> r = too_wide_radius(*result, half)) {
            return std::unexpected(CamError::invalid_state(too_wide_message(*current, *r, half)));
        }
    }
    const std::vector<MedialPath> paths = clip_medial_paths(result->paths, half);
    const SharedOptimizer optimizer = optimizer_for_mode(settings_.state());
    last_optimizer_.store(optimizer);
    const std::vector<medial::BranchRecord> branches = prepare_branches(paths, bit);
    auto levels = carve_depth_levels(params->depth_of_cut, hmax);
    if (!levels) {
        return std::unexpected(std::move(levels.error()));
    }
    const double min_radius = carve_min_radius(bit);
    auto groups = medial::consolidate_medial_axis(
        *optimizer, branches, *levels,
        medial::ConsolidationContext{params->tool, params->h_feed_rate, params->start_depth},
        min_radius);
    if (!groups) {
        return std::unexpected(std::move(groups.error()));
    }
    if (groups->empty()) {
        return std::unexpected(
            CamError::invalid_state("V-carve operation produced no toolpath moves"));
    }
    return groups;
}

}  // namespace rid_uri::operation::vcarve
