/*
 * Builds a report on the canvas: an image drawn off screen, paired with figures read from the
 * project, its session and the current scene. The image comes first, under its own hold of the
 * state lock, and the figures are then gathered under a second hold. Without a project or session
 * there is no report at all, while a missing image still leaves a report with an empty image.
 */
#include "velloran_qt/canvas/report.hpp"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "velloran_qt/canvas/frame.hpp"
#include "velloran_qt/canvas/scene.hpp"
#include "velloran_ui_canvas/render_report.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_qt::canvas {
namespace {

namespace lqc = lib_qt_canvas;
namespace records = velloran_client::records;

std::optional<lqc::ReadbackImage> draw_off_screen(const std::shared_ptr<CanvasState>& state) {
    const CanvasChrome chrome = build_canvas_chrome(state);
    const CanvasLayerSelection selection = select_canvas_layers(state);
    // Chrome and layer selection are finished before the lock is taken. From here it is held until
    // the pixels are read back, so the frame is assembled and encoded from one state.
    auto content = state->lock();
    std::optional<lqc::CanvasFrame> frame =
        assemble_canvas_frame(*state, *content, chrome, selection);
    if (!frame) {
        return std::nullopt;
    }
    lqc::CanvasPipelines& pipelines = *content->renderer;
    const lqc::CanvasTexture target =
        lqc::create_canvas_target(pipelines, frame->pixel_width, frame->pixel_height);
    lqc::encode_canvas_frame(pipelines, *frame, canvas_clear_colour(*content), target);
    return lqc::readback_frame(*pipelines.device(), target);
}

// "name (type)" by id; a later record of the same id wins.
std::map<std::string, std::string> operation_labels(
    const std::vector<records::OperationDto>& operations) {
    std::map<std::string, std::string> labels;
    for (const records::OperationDto& operation : operations) {
        labels.insert_or_assign(operation.id, operation.name + " (" + operation.type + ")");
    }
    return labels;
}

}  // namespace

std::optional<CanvasReport> render_canvas_report(const std::shared_ptr<CanvasState>& state) {
    // This has to come before the lock below, because draw_off_screen takes the same lock and lets
    // it go on return.
    std::optional<lqc::ReadbackImage> image = draw_off_screen(state);

    auto content = state->lock();
    if (!content->project || !content->project->session) {
        return std::nullopt;
    }
    const CanvasProject project = *content->project;
    const std::shared_ptr<velloran_ui_session::handle::SessionHandle> session = project.session;
    const std::map<std::string, std::string> labels =
        operation_labels(session->operations->items());
    // This local pointer keeps the scene alive, since moves and regions below may refer straight
    // into it.
    const std::shared_ptr<const CanvasScene> scene = content->scene;
    // Static, so the references below have something lasting to bind to when there is no scene or
    // no front toolpath.
    static const std::vector<ToolMoveDto> kNoMoves;
    static const RegionMap kNoRegions;
    const std::vector<ToolMoveDto>& moves =
        scene && scene->front_toolpath ? *scene->front_toolpath : kNoMoves;
    const RegionMap& regions = scene ? scene->cut_areas : kNoRegions;
    const CanvasView& view = content->view;
    const std::vector<records::PartStateDto> parts = session->parts->items();

    std::optional<levels::XY> pointer;
    // Without a stored position the pointer stays empty; otherwise it is converted with the view's
    // own zoom, pan and applied mirror.
    if (content->pointer_position) {
        pointer = velloran_ui_canvas::report_pointer(
            {content->pointer_position->x, content->pointer_position->y}, view.zoom, view.pan_x,
            view.pan_y, view.applied_mirror, view.applied_mirror_axis);
    }
    // The path lookup captures session by reference, which holds because the input is used up
    // before this function returns.
    const velloran_ui_canvas::RenderReportInput input{
        .pointer = pointer,
        .zoom = view.zoom,
        .pan_x = view.pan_x,
        .pan_y = view.pan_y,
        .parts = parts,
        .path_geometry =
            [&session](std::string_view path_id) { return session->cached_path_segments(path_id); },
        .regions = regions,
        .operation_names = labels,
        .moves = moves,
        .canvas_width = view.width,
        .canvas_height = view.height,
    };
    return CanvasReport{velloran_ui_canvas::build_render_report(input), std::move(image)};
}

}  // namespace velloran_qt::canvas
