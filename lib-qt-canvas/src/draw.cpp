// The shader, the six pipelines and the encoding of a frame.

#include <QtGui/private/qshader_p.h>
#include <QColor>
#include <QFile>
#include <QString>
#include <string>
#include <utility>

#include "gpu.hpp"
#include "lib_base/log.hpp"

namespace lib_qt_canvas {
namespace {

using Pipeline = QRhiGraphicsPipeline;
using Attribute = QRhiVertexInputAttribute;
using Binding = QRhiShaderResourceBinding;

// Reads a serialized shader from the Qt resources. A missing or unreadable one is logged and comes
// back as an invalid QShader, so building the pipelines carries on.
QShader load_shader(const char* name) {
    QFile file(QStringLiteral(":/shaders/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly)) {
        report_gpu_error(std::string("the shader \"") + name + "\" is missing");
        return {};
    }
    QShader shader = QShader::fromSerialized(file.readAll());
    if (!shader.isValid())
        report_gpu_error(std::string("the shader \"") + name + "\" does not load");
    return shader;
}

// What differs between the canvas's pipelines; blending, culling, sample count and render pass are
// the same for all and set in make_pipeline.
struct PipelineSpec {
    const char* label;
    const char* vertex;
    const char* fragment;
    QRhiVertexInputLayout inputs;
    Pipeline::StencilOpState stencil;
    // False masks out every colour channel, so a draw changes the stencil alone.
    bool writes_colour;
    // True builds against bindings with a texture and sampler beside the view uniform; false
    // against the view uniform alone. Draws must then bind a set of the same shape.
    bool image_layout;
};

// All attributes come from a single interleaved buffer at binding 0, the one slot draw_vertices
// fills. The stride is in bytes and has to equal the size of the record the producer packs.
QRhiVertexInputLayout input_layout(quint32 stride, QRhiVertexInputBinding::Classification step,
                                   std::initializer_list<Attribute> attributes) {
    QRhiVertexInputLayout layout;
    layout.setBindings({QRhiVertexInputBinding(stride, step)});
    layout.setAttributes(attributes);
    return layout;
}

// Expects the state's device, view bindings, image layout and render pass to exist already. A
// failed creation is logged and the pipeline object is returned all the same.
GpuResource<Pipeline> make_pipeline(CanvasPipelines::State& state, const PipelineSpec& spec) {
    auto& rhi = state.device->rhi();
    GpuResource<Pipeline> pipeline(state.device, rhi.newGraphicsPipeline());
    pipeline->setName(spec.label);
    pipeline->setTopology(Pipeline::Triangles);
    pipeline->setFrontFace(Pipeline::CCW);
    // Triangles of a fill's fan may wind either way, and flip_x or flip_y can mirror the view.
    // Culling one side would drop triangles from the even-odd count.
    pipeline->setCullMode(Pipeline::None);
    pipeline->setDepthTest(false);
    pipeline->setDepthWrite(false);
    // On for every pipeline; those that ignore the stencil do so through operations that always
    // pass and keep the value.
    pipeline->setStencilTest(true);
    // With culling off both faces are drawn, so both need the same operations, or the winding
    // would change a fill's result.
    pipeline->setStencilFront(spec.stencil);
    pipeline->setStencilBack(spec.stencil);
    pipeline->setStencilReadMask(0xFF);
    pipeline->setStencilWriteMask(0xFF);
    // Must equal the sample count of the targets drawn into, which use the same constant.
    pipeline->setSampleCount(kSampleCount);
    // Straight alpha: colour = src * a + dst * (1 - a); alpha = a + dst * (1 - a).
    Pipeline::TargetBlend blend;
    blend.enable = true;
    blend.srcColor = Pipeline::SrcAlpha;
    blend.dstColor = Pipeline::OneMinusSrcAlpha;
    blend.opColor = Pipeline::Add;
    // One rather than SrcAlpha keeps an opaque target opaque: alpha 0.5 over 1 gives 0.5 + 1 * 0.5
    // = 1, where SrcAlpha would give 0.25 + 0.5 = 0.75.
    blend.srcAlpha = Pipeline::One;
    blend.dstAlpha = Pipeline::OneMinusSrcAlpha;
    blend.opAlpha = Pipeline::Add;
    if (!spec.writes_colour)
        blend.colorWrite = Pipeline::ColorMask();
    pipeline->setTargetBlends({blend});
    pipeline->setShaderStages({{QRhiShaderStage::Vertex, load_shader(spec.vertex)},
                               {QRhiShaderStage::Fragment, load_shader(spec.fragment)}});
    pipeline->setVertexInputLayout(spec.inputs);
    // The pipeline needs only the shape of these bindings. Images and glyphs are later drawn with
    // their own sets, which make_bind_group builds to the same shape.
    pipeline->setShaderResourceBindings(spec.image_layout ? state.image_layout->bindings.get()
                                                          : state.view_bind_group.get());
    pipeline->setRenderPassDescriptor(state.render_pass.get());
    if (!pipeline->create())
        report_gpu_error(std::string("the pipeline \"") + spec.label + "\" was not created");
    return pipeline;
}

// A render pass descriptor that the canvas's texture targets and pipelines
// share: taken from a 1 x 1 target of the same format and sample count.
GpuResource<QRhiRenderPassDescriptor> prototype_render_pass(CanvasPipelines::State& state) {
    auto& rhi = state.device->rhi();
    const QSize one(1, 1);
    // Colour, stencil and resolve attachments mirror those of encode_canvas_frame, since pipelines
    // work only with targets whose render pass is compatible with this one.
    GpuResource<QRhiRenderBuffer> colour(
        state.device,
        rhi.newRenderBuffer(QRhiRenderBuffer::Color, one, kSampleCount, {}, state.format));
    GpuResource<QRhiRenderBuffer> stencil(
        state.device, rhi.newRenderBuffer(QRhiRenderBuffer::DepthStencil, one, kSampleCount));
    GpuResource<QRhiTexture> resolve(
        state.device, rhi.newTexture(state.format, one, 1, QRhiTexture::RenderTarget));
    if (!colour->create() || !stencil->create() || !resolve->create())
        report_gpu_error("the canvas's prototype target was not created");
    QRhiColorAttachment attachment(colour.get());
    attachment.setResolveTexture(resolve.get());
    QRhiTextureRenderTargetDescription description(attachment, stencil.get());
    GpuResource<QRhiTextureRenderTarget> target(state.device,
                                                rhi.newTextureRenderTarget(description));
    GpuResource<QRhiRenderPassDescriptor> pass(state.device,
                                               target->newCompatibleRenderPassDescriptor());
    // The target needs its descriptor before create().
    target->setRenderPassDescriptor(pass.get());
    if (!target->create())
        report_gpu_error("the canvas's prototype target was not created");
    // Only the descriptor leaves; the 1 x 1 attachments and the target are handed to the device
    // for release here. During the build the placeholder's texel upload is already waiting, so the
    // device keeps them until after a submission.
    return pass;
}

// Makes a texture, its sampler and the bindings that join them to the view uniform. The state's
// view buffer must exist first. The texels are only queued here and arrive with the next frame's
// uploads; an empty span queues nothing.
std::shared_ptr<CanvasBindGroup> make_bind_group(CanvasPipelines::State& state,
                                                 QRhiTexture::Format format, QSize size,
                                                 std::span<const uint8_t> texels,
                                                 QRhiSampler::Filter filter = QRhiSampler::Linear) {
    auto& rhi = state.device->rhi();
    auto group = std::make_shared<CanvasBindGroup>();
    group->texture = GpuResource<QRhiTexture>(state.device, rhi.newTexture(format, size));
    group->texture->setName("canvas image");
    if (!group->texture->create())
        report_gpu_error("the texture \"canvas image\" was not created");
    group->sampler = GpuResource<QRhiSampler>(
        state.device, rhi.newSampler(filter, filter, QRhiSampler::None, QRhiSampler::ClampToEdge,
                                     QRhiSampler::ClampToEdge));
    if (!group->sampler->create())
        report_gpu_error("the sampler \"canvas image\" was not created");
    group->bindings =
        GpuResource<QRhiShaderResourceBindings>(state.device, rhi.newShaderResourceBindings());
    group->bindings->setName("canvas image");
    const auto both = Binding::VertexStage | Binding::FragmentStage;
    // Binding numbers, types and stages are the same for every group. That is what lets any group
    // stand in for the placeholder the image and glyph pipelines were built with; changing them
    // means changing the shaders too.
    group->bindings->setBindings(
        {Binding::uniformBuffer(0, both, state.view_buffer.get()),
         Binding::sampledTexture(1, Binding::FragmentStage, group->texture.get(),
                                 group->sampler.get())});
    if (!group->bindings->create())
        report_gpu_error("the bind group \"canvas image\" was not created");
    if (!texels.empty()) {
        QRhiTextureSubresourceUploadDescription upload(texels.data(),
                                                       static_cast<int>(texels.size()));
        // Layer 0, mip level 0: the texture has no others.
        state.device->pending().uploadTexture(group->texture.get(),
                                              QRhiTextureUploadEntry(0, 0, upload));
    }
    return group;
}

// Binds everything anew for each draw, so draws do not depend on what came before them. It must
// run inside a pass, and buffer.buffer must be set: callers check that or pass a buffer just
// uploaded. The range is picked by the first vertex, not by a byte offset.
void draw_vertices(QRhiCommandBuffer& cb, Pipeline* pipeline, QRhiShaderResourceBindings* bindings,
                   const CanvasBuffer& buffer, quint32 vertices, quint32 instances, quint32 first) {
    cb.setGraphicsPipeline(pipeline);
    cb.setShaderResources(bindings);
    const QRhiCommandBuffer::VertexInput input(buffer.buffer->buffer.get(), 0);
    cb.setVertexInput(0, 1, &input);
    cb.draw(vertices, instances, first, 0);
}

// An empty list gives no buffer, and encode_frame_pass then skips that draw.
std::optional<CanvasBuffer> upload_overlay(const std::shared_ptr<CanvasDevice>& device,
                                           const std::vector<OverlayVertex>& vertices) {
    // The structs are uploaded as raw memory, so their size has to stay equal to the stride of the
    // overlay input layout.
    static_assert(sizeof(OverlayVertex) == 24);
    const auto* bytes = reinterpret_cast<const uint8_t*>(vertices.data());
    return upload_canvas_buffer(device, {bytes, vertices.size() * sizeof(OverlayVertex)},
                                vertices.size());
}

// OpenGL has no uniform buffers under QRhi: it sets each program's uniforms
// when bindings are bound, and in Qt 6.4 skips that when the same bindings
// were bound in an earlier frame, so a pipeline would keep the last frame's
// view. Rebuilding the bindings that carry the view (cheap on OpenGL) makes
// it set them again.
void refresh_view_bindings(CanvasPipelines::State& state, const CanvasFrame& frame) {
    if (state.device->rhi().backend() != QRhi::OpenGLES2)
        return;
    // create() on an existing object rebuilds it in place, so the pointers held by the pipelines
    // and the draws stay valid.
    state.view_bind_group->create();
    if (state.glyph_bind_group && state.glyph_bind_group->bindings)
        state.glyph_bind_group->bindings->create();
    // Lines and fills draw with the view bindings rebuilt above; among the layers only images
    // carry sets of their own.
    for (const auto& layer : frame.layers) {
        const auto* images = std::get_if<ImagesLayer>(&layer);
        if (images == nullptr || !images->images)
            continue;
        for (const auto& image : *images->images)
            if (image.bind_group && image.bind_group->bindings)
                image.bind_group->bindings->create();
    }
}

}  // namespace

CanvasPipelines::CanvasPipelines(std::unique_ptr<State> state) : state_(std::move(state)) {}
CanvasPipelines::CanvasPipelines(CanvasPipelines&&) noexcept = default;
CanvasPipelines& CanvasPipelines::operator=(CanvasPipelines&&) noexcept = default;
// Defined here because destroying the state needs its full type, which gpu.hpp supplies.
CanvasPipelines::~CanvasPipelines() = default;

const std::shared_ptr<CanvasDevice>& CanvasPipelines::device() const {
    return state_->device;
}

// A null group turns glyph drawing off. The group replaced goes through the device once its last
// handle is dropped, so an upload still naming its texture stays valid.
void CanvasPipelines::set_glyph_bind_group(std::shared_ptr<CanvasBindGroup> group) {
    state_->glyph_bind_group = std::move(group);
}

bool CanvasPipelines::device_lost() const {
    return state_->device->rhi().isDeviceLost();
}

// The order is a contract with the shaders' view block. The nine values take 36 bytes; the three
// zeros fill the block to 48, the size given to the view buffer, in line with the 16-byte rounding
// of uniform blocks.
std::array<float, 12> view_uniform(const CanvasFrame& frame) {
    return {static_cast<float>(frame.zoom),
            static_cast<float>(frame.pan_x),
            static_cast<float>(frame.pan_y),
            static_cast<float>(frame.width),
            static_cast<float>(frame.height),
            static_cast<float>(frame.opacity),
            frame.show_marked ? 1.0f : 0.0f,
            frame.flip_x ? -1.0f : 1.0f,
            frame.flip_y ? -1.0f : 1.0f,
            0.0f,
            0.0f,
            0.0f};
}

// Order matters: the view buffer comes before the bindings that name it, and both bindings and the
// render pass before the first pipeline. It must run on the device's thread.
CanvasPipelines build_canvas_pipelines(std::shared_ptr<CanvasDevice> device,
                                       QRhiTexture::Format format) {
    // Installed first, so that what QRhi reports about a shader or pipeline during this build
    // already reaches the log.
    install_gpu_error_handler();
    auto state = std::make_unique<CanvasPipelines::State>();
    state->device = std::move(device);
    state->format = format;
    auto& rhi = state->device->rhi();

    // Dynamic because every frame rewrites it; QRhi accepts updateDynamicBuffer for such buffers
    // only.
    state->view_buffer = GpuResource<QRhiBuffer>(
        state->device, rhi.newBuffer(QRhiBuffer::Dynamic, QRhiBuffer::UniformBuffer, 48));
    state->view_buffer->setName("canvas view");
    if (!state->view_buffer->create())
        report_gpu_error("the buffer \"canvas view\" was not created");
    state->view_bind_group =
        GpuResource<QRhiShaderResourceBindings>(state->device, rhi.newShaderResourceBindings());
    state->view_bind_group->setName("canvas view");
    state->view_bind_group->setBindings({Binding::uniformBuffer(
        0, Binding::VertexStage | Binding::FragmentStage, state->view_buffer.get())});
    if (!state->view_bind_group->create())
        report_gpu_error("the bind group \"canvas view\" was not created");
    // The layout's placeholder texture is never drawn: one texel is enough.
    const uint8_t texel[4] = {0, 0, 0, 0};
    // The upload takes its own copy of the texel, so the local array may go before a frame is
    // submitted.
    state->image_layout = make_bind_group(*state, QRhiTexture::RGBA8, QSize(1, 1), texel);
    state->render_pass = prototype_render_pass(*state);

    const auto per_vertex = QRhiVertexInputBinding::PerVertex;
    // Each attribute reads binding, location, format, byte offset. Here a position of 8 bytes and
    // a colour of four floats make up the 24.
    const auto overlay =
        input_layout(24, per_vertex, {{0, 0, Attribute::Float2, 0}, {0, 1, Attribute::Float4, 8}});
    // Both end points, the colour and the width of a piece, as push_line_piece writes them.
    // Stepping per instance gives all six vertices of a piece the same record, from which the
    // vertex shader has to place the corners.
    const auto line = input_layout(24, QRhiVertexInputBinding::PerInstance,
                                   {{0, 0, Attribute::Float2, 0},
                                    {0, 1, Attribute::Float2, 8},
                                    {0, 2, Attribute::UNormByte4, 16},
                                    {0, 3, Attribute::Float, 20}});
    // The record of push_fill_vertex: four colour bytes, read as values from 0 to 1.
    const auto fill = input_layout(
        12, per_vertex, {{0, 0, Attribute::Float2, 0}, {0, 1, Attribute::UNormByte4, 8}});
    const auto image =
        input_layout(16, per_vertex, {{0, 0, Attribute::Float2, 0}, {0, 1, Attribute::Float2, 8}});
    // Two pairs of floats and then four more: 8 + 8 + 16 = 32 bytes.
    const auto glyph = input_layout(32, per_vertex,
                                    {{0, 0, Attribute::Float2, 0},
                                     {0, 1, Attribute::Float2, 8},
                                     {0, 2, Attribute::Float4, 16}});
    // The operations stand for stencil fail, depth fail and pass, followed by the comparison.
    const Pipeline::StencilOpState keep{Pipeline::Keep, Pipeline::Keep, Pipeline::Keep,
                                        Pipeline::Always};
    // Even-odd fills: the stencil pass inverts every sample its fan covers,
    // the cover pass colours the samples left odd and zeroes them again.
    const Pipeline::StencilOpState invert{Pipeline::Keep, Pipeline::Keep, Pipeline::Invert,
                                          Pipeline::Always};
    // Compares with the stencil reference, left at its default of 0. Samples that fail are 0
    // already and those that pass become 0, so the next area starts from a cleared stencil,
    // provided the cover geometry spans the whole fan.
    const Pipeline::StencilOpState cover{Pipeline::Keep, Pipeline::Keep, Pipeline::StencilZero,
                                         Pipeline::NotEqual};
    state->overlay_pipeline = make_pipeline(
        *state,
        {"canvas overlay", "overlay_vs.vert.qsb", "color_fs.frag.qsb", overlay, keep, true, false});
    state->lines_pipeline = make_pipeline(
        *state, {"canvas lines", "line_vs.vert.qsb", "color_fs.frag.qsb", line, keep, true, false});
    // Shares the colour shader with the cover pass, but its output is masked out.
    state->fill_stencil_pipeline =
        make_pipeline(*state, {"canvas fill stencil", "fill_vs.vert.qsb", "color_fs.frag.qsb", fill,
                               invert, false, false});
    state->fill_cover_pipeline = make_pipeline(
        *state,
        {"canvas fill cover", "fill_vs.vert.qsb", "color_fs.frag.qsb", fill, cover, true, false});
    state->image_pipeline = make_pipeline(*state, {"canvas image", "image_vs.vert.qsb",
                                                   "image_fs.frag.qsb", image, keep, true, true});
    state->glyphs_pipeline = make_pipeline(*state, {"canvas glyphs", "glyph_vs.vert.qsb",
                                                    "glyph_fs.frag.qsb", glyph, keep, true, true});
    return CanvasPipelines(std::move(state));
}

// Returns null, without logging, for a zero or too large side or for too few texels; GPU failures
// are logged and still give a group.
std::shared_ptr<CanvasBindGroup> create_canvas_bind_group(CanvasPipelines& pipelines,
                                                          TexelFormat format, uint32_t width,
                                                          uint32_t height,
                                                          std::span<const uint8_t> texels,
                                                          TexelFilter filter) {
    // 64 bits wide so that the products below cannot wrap: 4 * 32768 * 32768 is 2^32, which would
    // be 0 in 32 bits and let any span pass.
    const uint64_t texel_size = format == TexelFormat::Rgba8 ? 4 : 1;
    constexpr uint32_t kMaxSide = 1u << 15;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
        texels.size() < texel_size * width * height)
        return nullptr;
    const auto qformat = format == TexelFormat::Rgba8 ? QRhiTexture::RGBA8 : QRhiTexture::R8;
    // A longer span is cut to exactly the image: 3 x 2 in Rgba8 takes the first 24 bytes.
    return make_bind_group(
        pipelines.state(), qformat, QSize(static_cast<int>(width), static_cast<int>(height)),
        texels.first(texel_size * width * height),
        filter == TexelFilter::Nearest ? QRhiSampler::Nearest : QRhiSampler::Linear);
}

// A side of zero is raised to one, and the sizes returned are the raised ones, so they match the
// texture. It uses the pipelines' format, which their render pass requires.
CanvasTexture create_canvas_target(CanvasPipelines& pipelines, uint32_t width, uint32_t height) {
    auto& state = pipelines.state();
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    auto texture = std::make_shared<GpuTexture>();
    // Single-sampled: it receives the resolved picture of a pass, and as a transfer source it can
    // be read back.
    texture->texture = GpuResource<QRhiTexture>(
        state.device, state.device->rhi().newTexture(
                          state.format, QSize(static_cast<int>(width), static_cast<int>(height)), 1,
                          QRhiTexture::RenderTarget | QRhiTexture::UsedAsTransferSource));
    texture->texture->setName("canvas target");
    if (!texture->texture->create())
        report_gpu_error("the texture \"canvas target\" was not created");
    return {std::move(texture), width, height};
}

// Queues this frame's uploads, takes the batch and then records the pass. There is no depth test,
// so order alone decides what lies on top: underlay, layers in sequence, overlay, glyphs. The
// caller must call the device's submitted() once the frame has ended.
void encode_frame_pass(CanvasPipelines::State& state, QRhiCommandBuffer& cb,
                       QRhiRenderTarget& target, const CanvasFrame& frame,
                       const ClearColor& clear) {
    auto& device = state.device;
    // The per-frame lists join the waiting uploads; the long-lived batches
    // were uploaded by their producers.
    const auto underlay = upload_overlay(device, frame.underlay);
    const auto overlay = upload_overlay(device, frame.overlay);
    const auto glyphs = upload_canvas_buffer(device, frame.glyph_vertices, frame.glyph_count);
    const auto view = view_uniform(frame);
    device->pending().updateDynamicBuffer(state.view_buffer.get(), 0, sizeof(view), view.data());
    // Taken after the last upload of this frame, as anything queued later waits for the next one.
    // From here until submitted() the device keeps released resources instead of destroying them,
    // since the commands may use them.
    QRhiResourceUpdateBatch* uploads = device->take_pending();

    const QColor clear_colour =
        QColor::fromRgbF(static_cast<float>(clear.red), static_cast<float>(clear.green),
                         static_cast<float>(clear.blue), static_cast<float>(clear.alpha));
    // Has to come before the pass, whose draws bind these sets.
    refresh_view_bindings(state, frame);
    // The stencil is cleared to 0, the state the even-odd fills count from. The uploads run ahead
    // of the pass's draws.
    cb.beginPass(&target, clear_colour, {1.0f, 0}, uploads);
    const QSize size = target.pixelSize();
    cb.setViewport(
        QRhiViewport(0, 0, static_cast<float>(size.width()), static_cast<float>(size.height())));
    auto* view_group = state.view_bind_group.get();
    if (underlay)
        draw_vertices(cb, state.overlay_pipeline.get(), view_group, *underlay, underlay->count, 1,
                      0);
    for (const auto& layer : frame.layers) {
        if (const auto* lines = std::get_if<LinesLayer>(&layer)) {
            // Six vertices, two triangles, for each piece; the pieces are the instances.
            if (lines->pieces && lines->pieces->buffer && lines->pieces->count > 0)
                draw_vertices(cb, state.lines_pipeline.get(), view_group, *lines->pieces, 6,
                              lines->pieces->count, 0);
        } else if (const auto* fills = std::get_if<FillsLayer>(&layer)) {
            if (!fills->batch || !fills->batch->buffer)
                continue;
            const auto& buffer = *fills->batch->buffer;
            // Each area is stencilled and covered before the next begins. Stencilling them all
            // first would let overlapping areas flip each other's samples.
            for (const auto& area : fills->batch->areas) {
                // Skipping by key hides an area without rebuilding the shared vertex buffer.
                if (fills->skip.contains(area.key))
                    continue;
                // Ranges are half-open and count vertices: first 12 and end 30 draw 18 vertices
                // from vertex 12. An empty range draws nothing.
                if (area.stencil.end > area.stencil.first)
                    draw_vertices(cb, state.fill_stencil_pipeline.get(), view_group, buffer,
                                  area.stencil.end - area.stencil.first, 1, area.stencil.first);
                if (area.cover.end > area.cover.first)
                    draw_vertices(cb, state.fill_cover_pipeline.get(), view_group, buffer,
                                  area.cover.end - area.cover.first, 1, area.cover.first);
            }
        } else if (const auto* images = std::get_if<ImagesLayer>(&layer)) {
            if (!images->images)
                continue;
            for (const auto& image : *images->images) {
                if (!image.bind_group || !image.quad.buffer)
                    continue;
                // A quad of two triangles, with the image's own texture bound.
                draw_vertices(cb, state.image_pipeline.get(), image.bind_group->bindings.get(),
                              image.quad, 6, 1, 0);
            }
        }
    }
    if (overlay)
        draw_vertices(cb, state.overlay_pipeline.get(), view_group, *overlay, overlay->count, 1, 0);
    // Glyph vertices without an atlas are not drawn.
    if (glyphs && state.glyph_bind_group)
        draw_vertices(cb, state.glyphs_pipeline.get(), state.glyph_bind_group->bindings.get(),
                      *glyphs, glyphs->count, 1, 0);
    cb.endPass();
}

// Draws one frame into a texture, start to finish, on the device's thread. A target without a
// texture is ignored silently; other failures are logged and not returned to the caller.
void encode_canvas_frame(CanvasPipelines& pipelines, const CanvasFrame& frame,
                         const ClearColor& clear, const CanvasTexture& target) {
    auto& state = pipelines.state();
    if (!target.texture || !target.texture->texture)
        return;
    auto& rhi = state.device->rhi();
    auto* texture = target.texture->texture.get();
    const QSize size = texture->pixelSize();
    const auto w = static_cast<uint32_t>(size.width());
    const auto h = static_cast<uint32_t>(size.height());
    // The multisampled attachments must match the texture's real size, so that is what is
    // compared, not the width and height stored in the target.
    if (!state.targets || state.targets->width != w || state.targets->height != h) {
        CanvasTargets made;
        made.width = w;
        made.height = h;
        made.colour = GpuResource<QRhiRenderBuffer>(
            state.device,
            rhi.newRenderBuffer(QRhiRenderBuffer::Color, size, kSampleCount, {}, state.format));
        made.colour->setName("canvas");
        made.stencil = GpuResource<QRhiRenderBuffer>(
            state.device, rhi.newRenderBuffer(QRhiRenderBuffer::DepthStencil, size, kSampleCount));
        made.stencil->setName("canvas");
        if (!made.colour->create() || !made.stencil->create())
            report_gpu_error("the canvas's multisampled targets were not created");
        // Attachments replaced here are released through the device, which holds them back while
        // uploads are waiting.
        state.targets = std::move(made);
        ++state.targets_made;
    }
    // The render target binds this frame's resolve texture: made per frame,
    // like a view.
    QRhiColorAttachment attachment(state.targets->colour.get());
    // Samples are drawn into the multisampled colour buffer and resolved into the caller's texture
    // when the pass ends.
    attachment.setResolveTexture(texture);
    QRhiTextureRenderTargetDescription description(attachment, state.targets->stencil.get());
    // Both locals outlive endOffscreenFrame, as the recorded pass refers to them; they are
    // released on return.
    GpuResource<QRhiTextureRenderTarget> render_target(state.device,
                                                       rhi.newTextureRenderTarget(description));
    GpuResource<QRhiRenderPassDescriptor> pass(state.device,
                                               render_target->newCompatibleRenderPassDescriptor());
    render_target->setRenderPassDescriptor(pass.get());
    // Leaving here, or when the frame does not begin, happens before the waiting uploads are
    // taken, so they stay queued for a later frame.
    if (!render_target->create()) {
        report_gpu_error("the canvas's render target was not created");
        return;
    }
    QRhiCommandBuffer* cb = nullptr;
    const auto begun = rhi.beginOffscreenFrame(&cb);
    if (begun != QRhi::FrameOpSuccess) {
        report_gpu_error(std::string("the canvas frame did not begin: ") +
                         std::string(frame_op_name(begun)));
        return;
    }
    encode_frame_pass(state, *cb, *render_target.get(), frame, clear);
    // An offscreen frame is synchronous: its GPU work is complete when this returns successfully.
    const auto ended = rhi.endOffscreenFrame();
    // Called on failure too, and only after the frame has ended. Without it the device would go on
    // treating the frame as open and pile up every resource released.
    state.device->submitted();
    if (ended != QRhi::FrameOpSuccess)
        report_gpu_error(std::string("the canvas frame was not submitted: ") +
                         std::string(frame_op_name(ended)));
}

}  // namespace lib_qt_canvas
