// What a V-carve hands the planner and the stock model: its layers when the
// shape is too wide for the bit, its floor pocket, and the volume of both.

#include <cassert>
#include <cmath>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"
#include "lib_voxel/tapered_volume.hpp"
#include "lib_voxel/union_volume.hpp"
#include "rid_uri/operation/operation_geometry.hpp"
#include "rid_uri/operation/plan_step.hpp"
#include "rid_uri/operation/pocket/clearing_region.hpp"
#include "rid_uri/operation/selector_expansion.hpp"
#include "rid_uri/operation/vcarve/flat_fill.hpp"
#include "rid_uri/operation/vcarve/vcarve_generation.hpp"
#include "rid_uri/operation/vcarve/vcarve_operation.hpp"

namespace rid_uri::operation::vcarve {
namespace {

using toolpath::plan::CuttingGroup;
using Layers = std::vector<std::shared_ptr<VCarveOperation>>;

// Layers stop once the depth reached is this close to the end (mm).
constexpr double kDepthReached = 1e-6;
// Beyond the inset by the bit's width, what must stay to make another layer.
constexpr double kInsetSlack = 0.001;
constexpr double kMinLayerArea = 1e-6;  // mm²
constexpr double kMinLayerThickness = 1e-6;

double summed_area(const lib_polygon::PolygonSet& set) {
    double area = 0.0;
    for (const lib_polygon::Polygon& p : set.polygons()) {
        area += p.signed_area();
    }
    return area;
}

// The region inset by `depth`·t split into pieces, one layer of
// `thickness` under each, topped at `depth`.
[[nodiscard]] CamResult<void> add_layers_at(const VCarveOperation& op,
                                            const lib_polygon::PolygonSet& region, double depth,
                                            double t, double thickness, Layers& layers) {
    auto shrunk = inset_region(region, depth * t);
    if (!shrunk) {
        return std::unexpected(std::move(shrunk.error()));
    }
    auto pieces = piece_paths(*shrunk, "vcarve-layer");
    if (!pieces) {
        return std::unexpected(std::move(pieces.error()));
    }
    for (PiecePaths& piece : *pieces) {
        layers.push_back(
            layer_operation(op, depth, thickness, piece.outer, std::move(piece.holes)));
    }
    return {};
}

}  // namespace

CamResult<std::optional<Layers>> VCarveOperation::plan_layers() const {
    if (settings_.state().flat_bottom || settings_.layer_shape() || has_selector()) {
        return std::optional<Layers>{};
    }
    // A shape that cannot be resolved is carved directly, whose generate
    // reports why.
    const auto params = resolve_vcarve_parameters(*this);
    const path::PathPtr shape = edge();
    const auto region = operation_region(*this);
    if (!params || !shape || !region || !*region) {
        return std::optional<Layers>{};
    }
    const tool::Tool& bit = *params->tool;
    const double height = bit.cutting_height();
    const double angle = bit.angle();
    if (!(height > 0.0) || !(angle > 0.0)) {
        return std::optional<Layers>{};
    }
    const double max_depth = params->max_depth;
    // fmin keeps the bit's height when the depth is not a number.
    const double first = std::fmin(height, max_depth);
    auto too_wide = pocket::has_clearable_area(**region, bit.diameter_at(first) / 2.0);
    if (!too_wide) {
        return std::unexpected(std::move(too_wide.error()));
    }
    if (!*too_wide) {
        return std::optional<Layers>{};
    }

    const double t = tool::half_tan(angle);
    const double tip = bit.tip_diameter();
    Layers layers{layer_operation(*this, 0.0, first, shape, islands())};
    double reached = first;
    double thickness = first;
    size_t steps = 1;
    while (reached < max_depth - kDepthReached) {
        auto left = inset_region(**region, tip / 2.0 + reached * t + kInsetSlack);
        if (!left) {
            return std::unexpected(std::move(left.error()));
        }
        if (left->empty() || summed_area(*left) < kMinLayerArea) {
            break;
        }
        const double stepover = core_.effective_stepover();
        if (const auto depth_of_cut = core_.effective_depth_of_cut()) {
            thickness = std::min(*depth_of_cut, thickness);
        }
        // The floor of a rough layer keeps ridges this tall between its rows.
        const double ridge =
            std::max((stepover * bit.diameter_at(thickness) - tip) / (2.0 * t), 0.0);
        thickness = height - ridge;
        if (thickness <= kMinLayerThickness) {
            return std::unexpected(CamError::invalid_state(
                name() +
                ": the stepover leaves ridges as tall as the bit, so no layer can go below them; "
                "use a smaller stepover"));
        }
        if (const double needed =
                static_cast<double>(steps) + std::ceil((max_depth - reached) / thickness);
            needed > static_cast<double>(kMaxVCarveLayers)) {
            return std::unexpected(CamError::invalid_argument(fmt::format(
                "{}: carving {} mm deep in layers of {} mm would need {} layers, more than the "
                "limit of {}; use a smaller stepover",
                name(), lib_base::format_plain(max_depth), lib_base::format_plain(thickness),
                lib_base::format_plain(needed), kMaxVCarveLayers)));
        }
        for (const auto& layer : layers) {
            layer->vcarve().set_rough_floor(true);
        }
        if (const double rest = max_depth - reached; !std::isnan(rest)) {
            thickness = std::min(thickness, rest);
        }
        if (auto added = add_layers_at(*this, **region, reached, t, thickness, layers); !added) {
            return std::unexpected(std::move(added.error()));
        }
        reached += thickness;
        ++steps;
    }
    return std::optional<Layers>(std::move(layers));
}

CamResult<std::vector<CuttingGroup>> VCarveOperation::plan_direct() const {
    auto groups = plan_operation(*this);
    if (!groups) {
        return groups;
    }
    // Each carve starts where the bit's cone at that depth just touches the
    // walls: a helix or a ramp beside it would cut past them, so the bit
    // enters straight down whatever the preset says.
    for (CuttingGroup& group : *groups) {
        group.entry_strategy = property::EntryStrategy::plunge();
    }
    auto fill = flat_fill(*this);
    if (!fill) {
        return std::unexpected(std::move(fill.error()));
    }
    if (!*fill) {
        return groups;
    }
    auto floor = plan_operation(**fill);
    if (!floor) {
        return floor;
    }
    for (CuttingGroup& group : *floor) {
        group.operation_id = id();
    }
    floor->insert(floor->end(), std::make_move_iterator(groups->begin()),
                  std::make_move_iterator(groups->end()));
    return floor;
}

CamResult<std::vector<CuttingGroup>> VCarveOperation::plan() const {
    if (has_selector()) {
        // Each matched shape is carved as it stands, with its own floor: a
        // selector never splits a shape into layers.
        std::vector<std::vector<CuttingGroup>> plans;
        for (const std::shared_ptr<Operation>& copy : expand_selector_matches(*this)) {
            const auto* carve = dynamic_cast<const VCarveOperation*>(copy.get());
            // A V-carve's duplicate is a V-carve.
            assert(carve != nullptr);
            auto planned = carve->plan_direct();
            if (!planned) {
                return planned;
            }
            plans.push_back(std::move(*planned));
        }
        return combine_copy_plans(std::move(plans), id());
    }
    auto layers = plan_layers();
    if (!layers) {
        return std::unexpected(std::move(layers.error()));
    }
    if (!*layers) {
        return plan_direct();
    }
    std::vector<CuttingGroup> groups;
    for (const auto& layer : **layers) {
        auto planned = layer->plan();
        if (!planned) {
            return planned;
        }
        groups.insert(groups.end(), std::make_move_iterator(planned->begin()),
                      std::make_move_iterator(planned->end()));
    }
    for (CuttingGroup& group : groups) {
        group.operation_id = id();
    }
    return groups;
}

CamResult<std::unique_ptr<lib_voxel::Volume>> VCarveOperation::volume(
    const lib_voxel::VoxelGrid& grid) const {
    std::unique_ptr<lib_voxel::Volume> carved;
    if (has_selector()) {
        auto swept = operation_cut_volume(*this, grid);
        if (!swept) {
            return swept;
        }
        carved = std::move(*swept);
    } else {
        auto region = operation_region(*this);
        if (!region) {
            return std::unexpected(std::move(region.error()));
        }
        const tool::SharedTool bit = project() ? core_.tool() : nullptr;
        if (*region && bit && bit->variable_width() && bit->angle() > 0.0) {
            double depth = bit->cutting_height();
            if (const auto end = end_depth()) {
                depth = -*end;
            } else if (const auto step = core_.effective_depth_of_cut(); step && *step > 0.0) {
                depth = *step;
            }
            if (depth > 0.0) {
                const double half_angle = bit->angle() / 2.0 * std::numbers::pi / 180.0;
                carved =
                    std::make_unique<lib_voxel::TaperedVolume>(lib_voxel::TaperedVolume::create(
                        grid, (*region)->polygons(), core_.start_depth().value_or(0.0), half_angle,
                        depth));
            }
        }
    }
    auto fill = flat_fill(*this);
    if (!fill) {
        return std::unexpected(std::move(fill.error()));
    }
    if (!*fill) {
        return carved;
    }
    auto floor = (*fill)->volume(grid);
    if (!floor) {
        return floor;
    }
    if (!carved) {
        return floor;
    }
    if (!*floor) {
        return carved;
    }
    std::vector<std::unique_ptr<lib_voxel::Volume>> both;
    both.push_back(std::move(carved));
    both.push_back(std::move(*floor));
    auto united = lib_voxel::UnionVolume::create(std::move(both));
    if (!united) {
        return std::unexpected(CamError::invalid_state(united.error().to_string()));
    }
    return std::move(*united);
}

}  // namespace rid_uri::operation::vcarve
