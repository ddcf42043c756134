/*
 * Draws one canvas frame: it creates the renderer when first possible, builds the chrome and the
 * layer selection, assembles both into a frame and presents it. The first three steps run before
 * render_canvas_frame takes the content lock; assembling and presenting then share one lock, so
 * the renderer and surface cannot be released between them. Both objects live in the canvas
 * content. Releasing the window takes them out and sets a flag that stops ensure_renderer from
 * making new ones.
 */
#include "velloran_qt/canvas/frame.hpp"

#include <chrono>
#include <cmath>
#include <string>
#include <utility>

#include "lib_base/log.hpp"
#include "lib_qt_canvas/buffer.hpp"
#include "lib_qt_canvas/renderer.hpp"
#include "velloran_qt/canvas/overlay.hpp"
#include "velloran_qt/canvas/stats.hpp"

namespace velloran_qt::canvas {
namespace {

namespace lqc = lib_qt_canvas;

constexpr std::string_view kFrameTarget = "velloran_qt::canvas::frame";
constexpr std::string_view kStatsTarget = "velloran_qt::canvas::stats";

// Rounds a logical length to whole device pixels: 101 at ratio 1.25 is 126.25 and gives 126. The
// negated tests also reject a value that is not a number, and they come before the cast because
// converting an out-of-range double is undefined.
std::optional<uint32_t> pixel_side(double logical, double ratio) {
    const double side = std::round(logical * ratio);
    if (!(side >= 1.0) || !(side <= 4294967295.0)) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(side);
}

std::optional<lqc::LinesLayer> uploaded_lines(const CanvasUploadContext& context,
                                              const std::vector<HighlightSegment>& segments,
                                              double width, std::string_view label) {
    const std::vector<uint8_t> bytes = build_line_instances(segments, width);
    std::optional<lqc::CanvasBuffer> buffer =
        lqc::upload_canvas_buffer(context.pipelines->device(), bytes, segments.size(), label);
    // Without a buffer there is no layer, and the caller leaves it out while the rest of the frame
    // is still drawn.
    if (!buffer) {
        return std::nullopt;
    }
    return lqc::LinesLayer{std::make_shared<const lqc::CanvasBuffer>(std::move(*buffer))};
}

void add_fills(std::vector<lqc::CanvasLayer>& layers, const CanvasLevelPtr& level,
               const CanvasUploadContext& context, std::set<std::string> skip) {
    if (!level) {
        return;
    }
    // A level may hold no fills for the GPU, in which case no layer is added. The ids to skip move
    // into the layer, which then owns them.
    if (const auto& fills = level->gpu(context).fills) {
        layers.push_back(lqc::FillsLayer{fills, std::move(skip)});
    }
}

void add_lines(std::vector<lqc::CanvasLayer>& layers, const CanvasLevelPtr& level,
               const CanvasUploadContext& context) {
    if (!level) {
        return;
    }
    if (const auto& lines = level->gpu(context).lines) {
        layers.push_back(lqc::LinesLayer{lines});
    }
}

// The order of these calls is the order of the layers in the frame, from the images to the
// toolpaths. Moving a call changes where its layer stands in the list.
std::vector<lqc::CanvasLayer> layer_list(const CanvasLayerSelection& selection,
                                         const CanvasUploadContext& context) {
    std::vector<lqc::CanvasLayer> layers;
    if (selection.images) {
        layers.push_back(lqc::ImagesLayer{selection.images->draws(context)});
    }
    add_fills(layers, selection.waste_areas, context, {});
    add_fills(layers, selection.keep_outs, context, {});
    // Only the cut areas leave out the hidden ids; the other fills get an empty set.
    add_fills(layers, selection.cut_areas, context,
              selection.hidden_ids ? *selection.hidden_ids : std::set<std::string>{});
    add_fills(layers, selection.collisions, context, {});
    // During a drag the moved segments stand in for the part paths, so a dragged path is not
    // listed at its old place as well. They are uploaded afresh for each frame, unlike the level's
    // own lines.
    if (selection.dragged_segments) {
        if (auto dragged = uploaded_lines(context, *selection.dragged_segments, kPartPathWidth,
                                          "canvas dragged paths")) {
            layers.push_back(std::move(*dragged));
        }
    } else {
        add_lines(layers, selection.part_paths, context);
    }
    if (auto highlights = uploaded_lines(context, selection.highlight_segments, kHighlightWidth,
                                         "canvas highlights")) {
        layers.push_back(std::move(*highlights));
    }
    add_lines(layers, selection.toolpaths, context);
    return layers;
}

// Renderer creation on first use: asked of the window once; a failure is
// logged once and never retried for this state.
void ensure_renderer(CanvasState& state) {
    {
        // This lock ends with the block, so the window and renderer callbacks below run without
        // it.
        auto content = state.lock();
        if (content->renderer || content->renderer_failed || content->window_released ||
            !content->view.window_usable) {
            return;
        }
    }
    lib_qt::CanvasWindow* window =
        state.callables.canvas_window ? state.callables.canvas_window() : nullptr;
    // Begins as an error, so a missing window takes the same path as a failed creation: one log
    // entry and no further attempt.
    std::expected<lqc::CanvasRenderer, std::string> made =
        std::unexpected(std::string(kNoNativeHandles));
    if (window != nullptr) {
        made = state.callables.create_renderer ? state.callables.create_renderer(*window)
                                               : lqc::create_canvas(*window);
    }
    auto content = state.lock();
    if (!made) {
        lib_base::log::error(kFrameTarget, "the canvas cannot draw: {}", made.error());
        content->renderer_failed = true;
        return;
    }
    // The upload context and the content share this one object, so uploads and drawing use the
    // same device.
    auto pipelines = std::make_shared<lqc::CanvasPipelines>(std::move(made->pipelines));
    (void)state.upload_context->set({pipelines});
    content->renderer = std::move(pipelines);
    content->surface = std::make_shared<lqc::CanvasSurface>(std::move(made->surface));
}

}  // namespace

std::optional<PixelSize> canvas_pixel_size(double width, double height, double pixel_ratio) {
    const std::optional<uint32_t> w = pixel_side(width, pixel_ratio);
    const std::optional<uint32_t> h = pixel_side(height, pixel_ratio);
    if (!w || !h) {
        return std::nullopt;
    }
    return PixelSize{*w, *h};
}

// Scales each byte to the range 0 to 1, so 51 becomes 0.2.
lqc::ClearColor canvas_clear_colour(const CanvasContent& content) {
    const Rgba& c = content.colours.background;
    return {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0};
}

std::optional<lqc::CanvasFrame> assemble_canvas_frame(const CanvasState& state,
                                                      CanvasContent& content,
                                                      const CanvasChrome& chrome,
                                                      const CanvasLayerSelection& selection) {
    const CanvasView& view = content.view;
    const std::optional<PixelSize> size =
        canvas_pixel_size(view.width, view.height, view.pixel_ratio);
    // The renderer is needed even before presenting, because the glyph texture and the layers are
    // uploaded through it.
    if (!size || !content.renderer) {
        return std::nullopt;
    }
    const CanvasUploadContext context{content.renderer};
    // The atlas is moved out of the content, brought up to date for the pixel ratio and put back
    // once the labels are laid out. The next frame's rulers measure their text with the atlas
    // stored here.
    lib_qt::GlyphAtlas atlas =
        ensure_glyph_texture(std::exchange(content.glyph_atlas, std::nullopt), view.pixel_ratio,
                             *content.renderer, state.callables.glyph_rasteriser);
    lib_qt::LabelQuads quads =
        lib_qt::layout_label_quads(chrome.labels, content.colours.label, atlas);
    content.glyph_atlas = std::move(atlas);

    lqc::CanvasFrame frame;
    frame.width = view.width;
    frame.height = view.height;
    frame.underlay = tessellate_overlay(chrome.underlay);
    frame.overlay = tessellate_overlay(chrome.overlay);
    frame.pixel_width = size->width;
    frame.pixel_height = size->height;
    frame.glyph_vertices = std::move(quads.bytes);
    frame.glyph_count = quads.count;
    frame.zoom = view.zoom;
    frame.pan_x = view.pan_x;
    frame.pan_y = view.pan_y;
    // The mirror as the view's sign and pan: mode 1 draws x as 2a - x.
    if (view.applied_mirror == 1) {
        // Expanding pan + zoom * (2a - x) gives (pan + 2a * zoom) - zoom * x. With zoom 2, pan 10
        // and axis 50 the pan becomes 210, so x 10 lands at 190, just where Screen::mirrored_x
        // puts the chrome.
        frame.pan_x += 2.0 * view.applied_mirror_axis * view.zoom;
        frame.flip_x = true;
    } else if (view.applied_mirror == 2) {
        // Subtracted here because screen y is pan - zoom * y, so the reflected term changes sign.
        frame.pan_y -= 2.0 * view.applied_mirror_axis * view.zoom;
        frame.flip_y = true;
    }
    frame.opacity = kLevelOpacity;
    frame.show_marked = selection.show_rapids;
    frame.layers = layer_list(selection, context);
    return frame;
}

void render_canvas_frame(const std::shared_ptr<CanvasState>& state) {
    ensure_renderer(*state);
    // Started after the renderer exists, so the one-time cost of creating it does not count
    // towards the frame time.
    const auto started = std::chrono::steady_clock::now();
    const CanvasChrome chrome = build_canvas_chrome(state);
    const CanvasLayerSelection selection = select_canvas_layers(state);

    auto content = state->lock();
    std::optional<lqc::CanvasFrame> frame =
        assemble_canvas_frame(*state, *content, chrome, selection);
    if (!frame) {
        return;
    }
    bool presented = false;
    if (content->renderer && content->surface && content->view.window_usable) {
        presented = lqc::present_frame(*content->renderer, *content->surface, *frame,
                                       canvas_clear_colour(*content));
    }
    // A frame that was not presented is left out of the statistics.
    if (!presented) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    const uint64_t paints = state->callables.paint_count ? state->callables.paint_count() : 0;
    if (std::optional<std::string> text =
            count_canvas_frame(content->stats, now, now - started, paints)) {
        lib_base::log::debug(kStatsTarget, "{}", *text);
    }
}

void release_canvas_window(CanvasState& state) {
    // Both are moved into locals so that the surface is destroyed after the lock is released.
    // Locals die in reverse order of declaration, which would drop the renderer first; the
    // explicit reset below prevents that.
    std::shared_ptr<lqc::CanvasSurface> surface;
    std::shared_ptr<lqc::CanvasPipelines> renderer;
    {
        auto content = state.lock();
        content->window_released = true;
        content->view.window_usable = false;
        surface = std::move(content->surface);
        renderer = std::move(content->renderer);
    }
    // The surface first: it refers to the window and to the device.
    surface.reset();
}

}  // namespace velloran_qt::canvas
