/*
 * Turns a surface model and its finish settings into cutting groups: raster lines over the gentle
 * slopes, then waterlines round the steep walls. generate() takes one snapshot of the surface
 * state, checks it and the tool, and gathers every limit into one SurfaceFinishParams that both
 * toolpath builders read. An error from any step ends generation with no partial result. The
 * remaining methods create, copy and print the operation, and report its depth and the effect of a
 * coarse mesh.
 */
#include "rid_uri/operation/surface/surface_finish.hpp"

#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "debug_text.hpp"
#include "lib_base/number_text.hpp"
#include "rid_uri/operation/surface/surface_finish_toolpath.hpp"
#include "rid_uri/operation/surface_slice.hpp"
#include "rid_uri/operation/type_name.hpp"

namespace rid_uri::operation {
namespace {

// Registration is a side effect of initialising this constant during static initialisation;
// nothing reads its value.
[[maybe_unused]] const bool kTypeNameRegistered =
    register_kind_type_name<SurfaceFinishOperation, OperationKind::SurfaceFinish>();

}  // namespace

std::shared_ptr<SurfaceFinishOperation> SurfaceFinishOperation::create(lib_base::Uuid id,
                                                                       std::string name,
                                                                       SurfaceState surface) {
    auto op =
        std::shared_ptr<SurfaceFinishOperation>(new SurfaceFinishOperation(id, std::move(name)));
    op->settings_.surface().replace(std::move(surface));
    return op;
}

std::string SurfaceFinishOperation::fmt() const {
    using lib_base::format_short;
    const FinishState f = settings_.state();
    return fmt::format(
        "SurfaceFinishOperation {{ core: OperationCore {{ id: {}, name: {} }}, surface: Surface "
        "{{ state: {} }}, state: FinishState {{ sample_step: {}, scan_along_x: {}, "
        "steep_angle_threshold: {}, scallop_height: {} }} }}",
        id().to_string(), debug_quoted(name()), surface_state_debug(settings_.surface().snapshot()),
        format_short(f.sample_step), f.scan_along_x, format_short(f.steep_angle_threshold),
        format_short(f.scallop_height));
}

SharedNode SurfaceFinishOperation::duplicate() const {
    // The surface argument is left to its default here, because copying the settings below brings
    // the surface state over.
    auto copy = create(lib_base::Uuid::new_v4(), name() + " (Copy)");
    copy->core().copy_from(core_);
    // The surface state (the height field shared), then the finish settings.
    copy->settings_.copy_from(settings_);
    return copy;
}

// The higher of the model's shifted bottom and the end depth, since the finish stops at whichever
// it meets first. With min.z -15 and a shift of 3 the bottom is -12; an end depth of -10 then
// gives -10. Without bounds the bottom counts as 0.
double SurfaceFinishOperation::deepest_cut(const SurfaceState& state) const {
    const double bottom = state.bounds ? state.bounds->min.z + state.translate_z : 0.0;
    const std::optional<double> end = end_depth();
    return end ? std::fmax(*end, bottom) : bottom;
}

std::string SurfaceFinishOperation::coarse_mesh_effect(double chord) const {
    // A mesh at exactly kFinishMeshChord gives kFinishSurfaceTolerance; a chord 0.05 mm coarser
    // adds 0.05 mm to that.
    return "the finish may cut up to " +
           surface_millimetres(chord + kFinishSurfaceTolerance - kFinishMeshChord) +
           " mm into the model";
}

CamResult<std::vector<toolpath::plan::CuttingGroup>> SurfaceFinishOperation::generate() const {
    const SurfaceState state = settings_.surface().snapshot();
    // No surface loaded is not an error: the result is simply empty.
    if (!state.surface || !state.bounds) {
        return std::vector<toolpath::plan::CuttingGroup>{};
    }
    if (auto below = surface_below_stock_floor(*this, state)) {
        return std::unexpected(std::move(*below));
    }
    auto tool = core_.require_tool();
    if (!tool) {
        return std::unexpected(std::move(tool.error()));
    }
    // The step-over is a fraction of the cutter's diameter: 0.4 with a 3 mm radius spaces the rows
    // 2.4 mm apart, never closer than the sample step. Depth of cut sets the waterline spacing
    // only when the scallop height yields none.
    SurfaceFinishParams params =
        surface_finish_params(*state.bounds, state.translate_z, *tool, core_.effective_stepover(),
                              settings_.state(), core_.effective_depth_of_cut());
    // Without a positive cutting height of its own, the tool leaves flute_length at the params'
    // default.
    if (const tool::SharedTool own = core_.tool(); own && own->cutting_height() > 0.0) {
        params.flute_length = own->cutting_height();
    }
    // The end depth bounds the finish as it bounds every other cut: a model
    // taller than the stock is finished down to it.
    if (const std::optional<double> end = end_depth()) {
        // Raster points resting at -12 are raised to an end depth of -10, and the last waterline
        // runs at -10.
        params.floor_z = *end;
    }
    if (params.sample_step <= 0.0) {
        return std::unexpected(CamError::invalid_argument(
            "sampleStep must be positive, got " + lib_base::format_short(params.sample_step)));
    }
    if (params.row_spacing <= 0.0) {
        return std::unexpected(CamError::invalid_argument(
            "stepover must be positive, got " + lib_base::format_short(params.row_spacing)));
    }
    auto lines = surface_raster_lines(state.surface, state.translate_z, params);
    if (!lines) {
        return std::unexpected(std::move(lines.error()));
    }
    std::vector<toolpath::plan::CuttingGroup> groups;
    // All raster lines share one group, while each waterline cut comes in its own. A model too
    // steep everywhere for the raster adds no group here.
    if (!lines->empty()) {
        auto raster = toolpath::plan::CuttingGroup::create(
            std::vector<toolpath::plan::CuttingPath>(lines->begin(), lines->end()));
        if (!raster) {
            return std::unexpected(std::move(raster.error()));
        }
        groups.push_back(std::move(*raster));
    }
    auto waterlines = surface_waterline_groups(state.surface, state.translate_z, params);
    if (!waterlines) {
        return std::unexpected(std::move(waterlines.error()));
    }
    for (toolpath::plan::CuttingGroup& group : *waterlines) {
        groups.push_back(std::move(group));
    }
    // An entry beside a cut (a helix) keeps its centre over the model's
    // footprint, not out past the stock's side.
    if (std::optional<lib_polygon::PolygonSet> footprint = bounds_rectangle_region(state.bounds)) {
        for (toolpath::plan::CuttingGroup& group : groups) {
            group.entry_region = footprint;
        }
    }
    return groups;
}

}  // namespace rid_uri::operation
