// Renderer creation on the canvas window, the device behind it, and the
// presentation of frames.

#include <QtGui/private/qrhigles2_p.h>
#include <QtGui/private/qrhinull_p.h>

#include <QSurface>
#include <QSurfaceFormat>
#include <string>
#include <utility>

#include "gpu.hpp"
#include "lib_base/log.hpp"
#include "lib_qt/canvas_window.hpp"

namespace lib_qt_canvas {
namespace {

struct NamedFormat {
    QRhiTexture::Format format;
    const char* name;
};

// The formats a "no surface format" message lists when offered.
constexpr NamedFormat kListedFormats[] = {
    {QRhiTexture::RGBA8, "Rgba8Unorm"},     {QRhiTexture::BGRA8, "Bgra8Unorm"},
    {QRhiTexture::R8, "R8Unorm"},           {QRhiTexture::RG8, "Rg8Unorm"},
    {QRhiTexture::R16, "R16Unorm"},         {QRhiTexture::RG16, "Rg16Unorm"},
    {QRhiTexture::RGBA16F, "Rgba16Float"},  {QRhiTexture::RGBA32F, "Rgba32Float"},
    {QRhiTexture::R16F, "R16Float"},        {QRhiTexture::R32F, "R32Float"},
    {QRhiTexture::RGB10A2, "Rgb10a2Unorm"},
};

struct Device {
    std::shared_ptr<CanvasDevice> device;
};

// The two back ends start differently. Null takes no window and no fallback surface, so its device
// gets a null one. OpenGL is probed before it is created, which gives a missing context its own
// message, apart from a QRhi that fails to start. create_canvas hands either text to its caller
// unchanged.
std::expected<Device, std::string> request_canvas_device(lib_qt::CanvasWindow& window,
                                                         CanvasBackend backend) {
    if (backend == CanvasBackend::Null) {
        QRhiNullInitParams params;
        std::unique_ptr<QRhi> rhi(QRhi::create(QRhi::Null, &params));
        if (!rhi)
            return std::unexpected(
                std::string("the GPU layer gave no device for the canvas: the Null back end did "
                            "not start"));
        return Device{make_canvas_device(nullptr, std::move(rhi))};
    }
    QRhiGles2InitParams params;
    params.format = window.format();
    // Made from the window's own format, so that one context can be made current on either. QRhi
    // uses this surface for work outside a window's frame.
    std::unique_ptr<QOffscreenSurface> fallback(
        QRhiGles2InitParams::newFallbackSurface(params.format));
    params.fallbackSurface = fallback.get();
    params.window = &window;
    // The adapter of one OpenGL context: there is one when a context of the
    // window's format can be made current.
    if (!QRhi::probe(QRhi::OpenGLES2, &params))
        return std::unexpected(
            std::string("the GPU layer found no adapter for the canvas: no OpenGL context of "
                        "the canvas window's format can be made current"));
    std::unique_ptr<QRhi> rhi(QRhi::create(QRhi::OpenGLES2, &params));
    if (!rhi)
        return std::unexpected(std::string(
            "the GPU layer gave no device for the canvas: QRhi did not start on OpenGL"));
    // QRhi holds only a raw pointer to the fallback surface, so the surface must outlive it. Both
    // therefore go to the device together. On the early returns above, the local pointers free
    // what was made, QRhi first.
    return Device{make_canvas_device(std::move(fallback), std::move(rhi))};
}

// Runs for the first frame, for a changed size and for an out-of-date swap chain. Callers pass
// sizes already raised to at least 1. A failure is reported and not returned, so the caller
// carries on either way.
void configure(CanvasSurface::State& surface, uint32_t width, uint32_t height) {
    surface.width = width;
    surface.height = height;
    surface.configured = true;
    ++surface.configurations;
    // The stencil buffer comes first: its size must match the swap chain's, and createOrResize
    // expects an attached buffer that is already built.
    surface.depth_stencil->setPixelSize(QSize(static_cast<int>(width), static_cast<int>(height)));
    if (!surface.depth_stencil->create())
        report_gpu_error("the canvas surface's stencil buffer was not created");
    if (!surface.swap_chain->createOrResize())
        report_gpu_error("the canvas surface was not configured");
}

}  // namespace

CanvasSurface::CanvasSurface(std::unique_ptr<State> state) : state_(std::move(state)) {}
CanvasSurface::CanvasSurface(CanvasSurface&&) noexcept = default;
CanvasSurface& CanvasSurface::operator=(CanvasSurface&&) noexcept = default;
// Defaulted here and not at the declaration, because deleting a std::unique_ptr<State> needs the
// complete type, which this file has.
CanvasSurface::~CanvasSurface() = default;
// The pixel size of the last configuration. Before the first presented frame it is the initial 1
// by 1.
uint32_t CanvasSurface::width() const {
    return state_->width;
}
uint32_t CanvasSurface::height() const {
    return state_->height;
}
bool CanvasSurface::configured() const {
    return state_->configured;
}

// Checks the window, gets a device, picks a format, then builds the swap chain and the pipelines.
// Every refusal comes back as text for the caller. No frame is begun here, and the swap chain has
// no size yet when this returns.
std::expected<CanvasRenderer, std::string> create_canvas(lib_qt::CanvasWindow& window,
                                                         CanvasBackend backend) {
    // A window Qt has not created yet has no platform surface to draw on.
    if (window.handle() == nullptr)
        return std::unexpected(std::string("the canvas window has no handles"));
    // Only OpenGL needs this surface type; the Null back end accepts a raster window. Checking
    // before the device request lets the message name the window and not a missing adapter.
    if (backend == CanvasBackend::OpenGl && window.surfaceType() != QSurface::OpenGLSurface)
        return std::unexpected(
            std::string("no surface for the canvas: the window's surface is not OpenGL"));
    auto requested = request_canvas_device(window, backend);
    if (!requested)
        return std::unexpected(std::move(requested.error()));
    auto device = std::move(requested->device);
    auto& rhi = device->rhi();
    lib_base::log::info(kPresentTarget, "the canvas draws with {} ({})",
                        rhi.driverInfo().deviceName.toStdString(), rhi.backendName());

    // Eight bits a channel, never sRGB: the canvas's colours reach the frame
    // unconverted. OpenGL's swap chain is RGBA8 only (and QRhi reads a BGRA8
    // texture back in RGBA order there).
    const bool gl = rhi.backend() == QRhi::OpenGLES2;
    QRhiTexture::Format format;
    // The order decides: a back end other than OpenGL that can render to both formats gets BGRA8,
    // whose bytes readback_rows later swaps. OpenGL skips this branch even when it supports BGRA8.
    if (!gl && rhi.isTextureFormatSupported(QRhiTexture::BGRA8, QRhiTexture::RenderTarget))
        format = QRhiTexture::BGRA8;
    else if (rhi.isTextureFormatSupported(QRhiTexture::RGBA8, QRhiTexture::RenderTarget))
        format = QRhiTexture::RGBA8;
    else {
        // A device that renders only to R8 and R16F gives "[R8Unorm, R16Float]"; one that supports
        // none of the listed formats gives "[]".
        std::string offered;
        for (const auto& named : kListedFormats)
            if (rhi.isTextureFormatSupported(named.format, QRhiTexture::RenderTarget))
                offered += std::string(offered.empty() ? "" : ", ") + named.name;
        return std::unexpected("no surface format the canvas draws in: [" + offered + "]");
    }

    // The swap chain, unconfigured: the first frame configures it. FIFO
    // presentation (no NoVSync flag), opaque, QRhi's two frames in flight.
    auto surface = std::make_unique<CanvasSurface::State>();
    // A plain pointer, read again at each present, so the window must outlive the surface.
    surface->window = &window;
    surface->swap_chain = GpuResource<QRhiSwapChain>(device, rhi.newSwapChain());
    surface->swap_chain->setName("canvas");
    surface->swap_chain->setWindow(&window);
    surface->swap_chain->setSampleCount(kSampleCount);
    // The 1 by 1 size is a placeholder, and create() is not called here: configure sets the real
    // size and builds the buffer. Its sample count has to equal the swap chain's.
    surface->depth_stencil = GpuResource<QRhiRenderBuffer>(
        device, rhi.newRenderBuffer(QRhiRenderBuffer::DepthStencil, QSize(1, 1), kSampleCount,
                                    QRhiRenderBuffer::UsedWithSwapChainOnly));
    surface->swap_chain->setDepthStencil(surface->depth_stencil.get());
    // The descriptor describes the swap chain's attachments, so the stencil buffer and the sample
    // count are set before it is made. It must in turn be set before the first createOrResize.
    surface->render_pass = GpuResource<QRhiRenderPassDescriptor>(
        device, surface->swap_chain->newCompatibleRenderPassDescriptor());
    surface->swap_chain->setRenderPassDescriptor(surface->render_pass.get());

    // The device handle is given away last: the resources above are built from it, and `rhi`
    // refers into it.
    auto pipelines = build_canvas_pipelines(std::move(device), format);
    return CanvasRenderer{std::move(pipelines), CanvasSurface(std::move(surface))};
}

// Returns false when no frame was drawn, and then leaves `capture` untouched. True means the frame
// was encoded and ended, even if endFrame reported an error. `*capture` is then the image, or
// nullopt when the readback did not complete or its bytes were refused.
bool present_canvas_frame(CanvasPipelines& pipelines, CanvasSurface& surface,
                          const CanvasFrame& frame, const ClearColor& clear,
                          std::optional<ReadbackImage>* capture) {
    auto& state = pipelines.state();
    auto& rhi = state.device->rhi();
    auto& target = surface.state();
    // A swap chain cannot be zero pixels wide or high, so a frame of 0 by 500 is presented as 1 by
    // 500.
    const uint32_t width = std::max(frame.pixel_width, 1u);
    const uint32_t height = std::max(frame.pixel_height, 1u);
    // QRhi must not draw into a window that is not exposed.
    if (!target.window->isExposed()) {
        lib_base::log::warn(kPresentTarget, "the canvas surface gave no frame: Occluded");
        return false;
    }
    // The first frame configures the swap chain whatever its size.
    if (!target.configured || width != target.width || height != target.height)
        configure(target, width, height);
    auto* swap_chain = target.swap_chain.get();
    const auto begun = rhi.beginFrame(swap_chain);
    switch (begun) {
        case QRhi::FrameOpSuccess:
            break;
        // The swap chain is rebuilt at the same size, but this frame is given up. The caller has
        // to present again to see it.
        case QRhi::FrameOpSwapChainOutOfDate:
            configure(target, width, height);
            return false;
        case QRhi::FrameOpError:
            lib_base::log::warn(kPresentTarget, "the canvas surface gave no frame: Validation");
            return false;
        case QRhi::FrameOpDeviceLost:
            // QRhi cannot take a lost device back: the owner drops the renderer
            // (device_lost) and makes a new one on the next frame.
            lib_base::log::warn(kPresentTarget, "the canvas surface gave no frame: Lost");
            return false;
    }
    // The command buffer and the render target belong to the frame just begun, so they are fetched
    // anew each time and not kept.
    auto& cb = *swap_chain->currentFrameCommandBuffer();
    encode_frame_pass(state, cb, *swap_chain->currentFrameRenderTarget(), frame, clear);
    // QRhi keeps the address of `result`, and the callback writes `read`. Both have to live until
    // the readback completes, and neither is looked at before endFrame.
    QRhiReadbackResult result;
    bool read = false;
    if (capture != nullptr) {
        result.completed = [&read] { read = true; };
        auto* batch = rhi.nextResourceUpdateBatch();
        // No texture: the swap chain's current image.
        batch->readBackTexture(QRhiReadbackDescription(), &result);
        // Recorded after the frame's pass, so the copy holds what the pass drew. QRhi takes
        // resource updates only outside a pass.
        cb.resourceUpdate(batch);
    }
    const auto ended = rhi.endFrame(swap_chain);
    state.device->submitted();
    if (ended != QRhi::FrameOpSuccess)
        report_gpu_error(std::string("the canvas frame was not presented: ") +
                         std::string(frame_op_name(ended)));
    if (capture != nullptr)
        *capture = read ? readback_rows(rhi, result) : std::nullopt;
    return true;
}

bool present_frame(CanvasPipelines& pipelines, CanvasSurface& surface, const CanvasFrame& frame,
                   const ClearColor& clear) {
    return present_canvas_frame(pipelines, surface, frame, clear, nullptr);
}

}  // namespace lib_qt_canvas
