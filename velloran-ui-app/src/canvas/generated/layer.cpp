#include <map>
#include <utility>

#include "lib_base/log.hpp"
#include "velloran_ui_app/canvas/generated.hpp"

namespace velloran_ui_app::canvas::generated {

namespace {

bool tabs_on(const records::OperationDto& operation) {
    return operation.tabs && operation.tabs->mode != "off";
}

}  // namespace

std::unordered_set<std::string> shown_operation_ids(
    const std::vector<records::OperationDto>& operations) {
    std::map<std::string_view, const records::OperationDto*> index;
    for (const records::OperationDto& operation : operations)
        index.insert_or_assign(operation.id, &operation);
    std::unordered_set<std::string> shown;
    for (const records::OperationDto& operation : operations) {
        std::set<std::string_view> visited;
        const records::OperationDto* cur = &operation;
        bool is_shown = true;
        for (;;) {
            if (!visited.insert(cur->id).second)
                break;
            if (!cur->enabled) {
                is_shown = false;
                break;
            }
            if (!cur->parent_group_id)
                break;
            const auto parent = index.find(*cur->parent_group_id);
            if (parent == index.end())
                break;
            cur = parent->second;
        }
        if (is_shown)
            shown.insert(operation.id);
    }
    return shown;
}

SharedPolygons fetch_side_collisions(const SessionHandle& session, ToolpathSide side) {
    auto rings = collision_regions(session, side);
    if (!rings || rings->empty())
        return nullptr;
    return std::make_shared<const std::vector<records::PolygonDto>>(std::move(*rings));
}

ToolpathGeometry fetch_toolpath_geometry(bool two_sided, const SessionHandle& session) {
    const auto moves_of = [&](ToolpathSide side) -> SharedMoves {
        auto moves = toolpath_geometry(session, side);
        if (!moves)
            return nullptr;
        return std::make_shared<const std::vector<records::ToolMoveDto>>(std::move(*moves));
    };
    const ToolpathSide front = two_sided ? ToolpathSide::Front : ToolpathSide::Whole;
    ToolpathGeometry out;
    out.front_moves = moves_of(front);
    out.front_collisions = fetch_side_collisions(session, front);
    if (two_sided) {
        out.back_moves = moves_of(ToolpathSide::Back);
        out.back_collisions = fetch_side_collisions(session, ToolpathSide::Back);
    }
    return out;
}

namespace {

void store_geometry(CanvasModelState& state, ToolpathGeometry geometry) {
    state.front_moves = std::move(geometry.front_moves);
    state.front_collisions = std::move(geometry.front_collisions);
    state.back_moves = std::move(geometry.back_moves);
    state.back_collisions = std::move(geometry.back_collisions);
}

// The status check of a build, the layer lock held.
void check_toolpath(CanvasModelState& state, const GeneratedLayerJob& job, SessionHandle& session) {
    const LayerKey key{job.project_id, job.revision, job.two_sided};
    if (state.layer_key && !state.force_refresh && *state.layer_key == key)
        return;
    state.force_refresh = false;
    state.layer_key = key;
    auto status = fetch_toolpath_status(session);
    if (!status) {
        lib_base::log::debug(kGeneratedTarget, "toolpath status unavailable: {}", status.error());
        state.force_refresh = true;
        if (!state.front_moves)
            store_geometry(state, fetch_toolpath_geometry(job.two_sided, session));
        return;
    }
    if (status->state == "ready") {
        store_geometry(state, fetch_toolpath_geometry(job.two_sided, session));
        return;
    }
    store_geometry(state, ToolpathGeometry{});
}

}  // namespace

void build_generated_layer(GeneratedLayerJob job) {
    CanvasModelState& state = *job.binding.state;
    SessionHandle& session = *job.binding.session;
    auto layer = std::make_shared<GeneratedLayer>();
    {
        std::lock_guard lock(state.layer_lock);
        const std::unordered_set<std::string> shown = shown_operation_ids(job.operations);
        check_toolpath(state, job, session);
        layer->regions =
            refresh_operation_regions(state.region_cache, job, shown, session, state.debug_region);
        for (const records::OperationDto& operation : job.operations) {
            if (tabs_on(operation) && shown.contains(operation.id) && operation.type != "group") {
                auto tabs = operation_tab_positions(session, operation.id);
                if (tabs && *tabs)
                    layer->tab_markers.insert_or_assign(operation.id, std::move(**tabs));
            }
            if (operation.surface_attached) {
                auto raster = surface_geometry(session, operation.id);
                if (raster && *raster)
                    layer->surface_rasters.insert_or_assign(operation.id, std::move(**raster));
            }
        }
        layer->front_moves = state.front_moves;
        layer->front_collisions = state.front_collisions;
        layer->back_moves = state.back_moves;
        layer->back_collisions = state.back_collisions;
        layer->back_side_ids = job.back_side_ids;
    }
    session.ui_executor(
        [binding = std::move(job.binding),
         layer = std::shared_ptr<const GeneratedLayer>(std::move(layer))]() mutable {
            apply_generated_layer(binding, std::move(layer));
        });
}

void run_generated_layer_job(GeneratedLayerJob job) {
    build_generated_layer(std::move(job));
}

void apply_generated_layer(const CanvasBinding& binding,
                           std::shared_ptr<const GeneratedLayer> layer) {
    std::shared_ptr<const CanvasViewHooks> hooks;
    {
        std::lock_guard lock(binding.state->hooks_lock);
        hooks = binding.state->view_hooks;
    }
    if (hooks && hooks->layer_ready)
        hooks->layer_ready(std::move(layer));
}

}  // namespace velloran_ui_app::canvas::generated
