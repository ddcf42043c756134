#include "rid_uri/operation/surface/surface_finish.hpp"

#include <fmt/format.h>

#include "debug_text.hpp"
#include "lib_base/number_text.hpp"
#include "rid_uri/operation/common_checks.hpp"
#include "rid_uri/operation/surface/surface_finish_toolpath.hpp"

namespace rid_uri::operation {
namespace {

std::string optional_text(bool present, const std::string& text) {
    return present ? "Some(" + text + ")" : "None";
}

std::string state_text(const SurfaceState& s) {
    using lib_base::format_short;
    const std::string surface = optional_text(
        s.surface != nullptr,
        s.surface ? fmt::format("Heightfield {{ triangles: {} }}", s.surface->triangles().size())
                  : std::string());
    const std::string source = optional_text(
        s.source != nullptr,
        s.source ? fmt::format("SurfaceSource {{ format: {}, data: {} bytes, chord: {} }}",
                               to_string(s.source->format), s.source->data.size(),
                               format_short(s.source->chord))
                 : std::string());
    const std::string bounds = optional_text(
        s.bounds.has_value(),
        s.bounds ? fmt::format("({}, {}, {}, {}, {}, {})", format_short(s.bounds->min.x),
                               format_short(s.bounds->min.y), format_short(s.bounds->min.z),
                               format_short(s.bounds->max.x), format_short(s.bounds->max.y),
                               format_short(s.bounds->max.z))
                 : std::string());
    return fmt::format("SurfaceState {{ surface: {}, source: {}, bounds: {}, translate_z: {} }}",
                       surface, source, bounds, format_short(s.translate_z));
}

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
        id().to_string(), debug_quoted(name()), state_text(settings_.surface().snapshot()),
        format_short(f.sample_step), f.scan_along_x, format_short(f.steep_angle_threshold),
        format_short(f.scallop_height));
}

SharedNode SurfaceFinishOperation::duplicate() const {
    auto copy = create(lib_base::Uuid::new_v4(), name() + " (Copy)");
    copy->core().copy_from(core_);
    // The surface state (the height field shared), then the finish settings.
    copy->settings_.copy_from(settings_);
    return copy;
}

CamResult<std::optional<lib_polygon::PolygonSet>> SurfaceFinishOperation::footprint() const {
    return bounds_rectangle_region(settings_.surface().snapshot().bounds);
}

CamResult<std::unique_ptr<lib_voxel::Volume>> SurfaceFinishOperation::volume(
    const lib_voxel::VoxelGrid& grid) const {
    const SurfaceState state = settings_.surface().snapshot();
    return surface_stock_volume(state.bounds, state.translate_z, grid);
}

std::vector<check::ValidationIssue> SurfaceFinishOperation::issues() const {
    std::vector<check::ValidationIssue> found = validate_operation_common(*this);
    for (check::ValidationIssue& issue :
         check_surface_in_stock(*this, settings_.surface(), display_name())) {
        found.push_back(std::move(issue));
    }
    return found;
}

std::vector<property::PropertyDescriptor> SurfaceFinishOperation::property_descriptors() const {
    return property::depth_feed_property_descriptors();
}

std::vector<property::PropertyDescriptor> SurfaceFinishOperation::extra_property_descriptors()
    const {
    return SurfaceFinishSettings::own_descriptors();
}

std::vector<property::PropertyDescriptor> SurfaceFinishOperation::extra_common_descriptors() const {
    return property::common_property_descriptors();
}

CamResult<std::vector<toolpath::plan::CuttingGroup>> SurfaceFinishOperation::generate() const {
    const SurfaceState state = settings_.surface().snapshot();
    if (!state.surface || !state.bounds) {
        return std::vector<toolpath::plan::CuttingGroup>{};
    }
    auto tool = core_.require_tool();
    if (!tool) {
        return std::unexpected(std::move(tool.error()));
    }
    const SurfaceFinishParams params =
        surface_finish_params(*state.bounds, state.translate_z, *tool, core_.effective_stepover(),
                              settings_.state(), core_.effective_depth_of_cut());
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
    return groups;
}

}  // namespace rid_uri::operation
