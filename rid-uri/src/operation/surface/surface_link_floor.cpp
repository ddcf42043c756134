/*
 * Samples how low a cutter may pass over a surface along straight link moves, and builds that
 * sampler from a finishing or roughing operation's surface and tool. Both queries go through one
 * walk, which interpolates the move, takes the lifted cutter height at each sample and hands it to
 * the query's visitor. The factory yields null when the operation gives it nothing to sample.
 */
#include "rid_uri/operation/surface/surface_link_floor.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "rid_uri/operation/surface/surface_finish.hpp"
#include "rid_uri/operation/surface/surface_finish_toolpath.hpp"
#include "rid_uri/operation/surface/surface_roughing.hpp"

namespace rid_uri::operation {
namespace {

// Links up to 200 long are sampled at least every 0.05; beyond that the cap of 4000 intervals
// widens the step, so a link of 400 is sampled every 0.1.
constexpr double kLinkFloorStep = 0.05;
constexpr double kMaxLinkFloorChecks = 4000.0;
constexpr double kLinkFloorSlack = 1e-3;

}  // namespace

SurfaceLinkFloor::SurfaceLinkFloor(std::shared_ptr<const lib_mesh::Heightfield> surface,
                                   double z_offset, const lib_mesh::CutterShape& shape,
                                   double allowance)
    : cutter_(std::move(surface), shape), lift_(z_offset + allowance) {}

template <typename Visit>
void SurfaceLinkFloor::walk(const Point3D& a, const Point3D& b, Visit&& visit) const {
    // Measured in XY only: a vertical move has length 0 and still gets one interval, so both its
    // end heights are visited.
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    const double count = std::ceil(std::fmin(length / kLinkFloorStep, kMaxLinkFloorChecks));
    const int64_t n = count >= 1.0 ? static_cast<int64_t>(count) : 1;
    const std::lock_guard lock(mutex_);
    for (int64_t i = 0; i <= n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n);
        const double floor = cutter_.height(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t) + lift_;
        // A NaN height sets no limit at that sample, and a visitor that returns false ends the
        // walk early.
        if (!std::isnan(floor) && !visit(floor, a.z + (b.z - a.z) * t)) {
            return;
        }
    }
}

// Stays at minus infinity when no sample along the link has a height.
double SurfaceLinkFloor::highest_along(const Point3D& a, const Point3D& b) const {
    double highest = -std::numeric_limits<double>::infinity();
    walk(a, b, [&](double floor, double) {
        highest = std::fmax(highest, floor);
        return true;
    });
    return highest;
}

bool SurfaceLinkFloor::clears(const Point3D& a, const Point3D& b) const {
    bool clear = true;
    walk(a, b, [&](double floor, double z) {
        // Touching the floor still counts as clear: over a floor of 5, a Z of 4.9995 passes and
        // 4.998 stops the walk.
        clear = !(z < floor - kLinkFloorSlack);
        return clear;
    });
    return clear;
}

std::shared_ptr<const toolpath::plan::LinkFloor> surface_link_floor(const OperationNode& node) {
    const auto* finish = dynamic_cast<const SurfaceFinishOperation*>(&node);
    const auto* roughing = dynamic_cast<const SurfaceRoughingOperation*>(&node);
    const SurfaceOperation* surface = as_surface_operation(node);
    if ((finish == nullptr && roughing == nullptr) || surface == nullptr) {
        return nullptr;
    }
    // One snapshot supplies the mesh, bounds and Z shift used below.
    const SurfaceState state = surface->surface_record().snapshot();
    if (!state.surface || !state.bounds) {
        return nullptr;
    }
    auto tool = node.core().require_tool();
    if (!tool) {
        return nullptr;
    }
    if (roughing != nullptr) {
        // The flat end grown by the allowance: a cutter of the tool's radius
        // with its corner rounded to the allowance, that much lower.
        const RoughingParams params = surface_roughing_params(
            *tool, node.core().effective_stepover(), node.core().effective_depth_of_cut(),
            roughing->roughing_state());
        return std::make_shared<const SurfaceLinkFloor>(
            state.surface, state.translate_z,
            lib_mesh::CutterShape{params.tool_radius, params.finish_allowance, 0.0, 0.0},
            params.finish_allowance);
    }
    SurfaceFinishParams params = surface_finish_params(
        *state.bounds, state.translate_z, *tool, node.core().effective_stepover(),
        finish->finish_state(), node.core().effective_depth_of_cut());
    // Must come before the cutter shape is built from these parameters; without a positive cutting
    // height the flute length already derived stays.
    if (const tool::SharedTool own = node.core().tool(); own && own->cutting_height() > 0.0) {
        params.flute_length = own->cutting_height();
    }
    return std::make_shared<const SurfaceLinkFloor>(state.surface, state.translate_z,
                                                    finish_cutter_shape(params), 0.0);
}

}  // namespace rid_uri::operation
