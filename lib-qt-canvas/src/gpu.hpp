#pragma once
// The canvas's GPU objects on QRhi. Every object holds the device it was
// made on, so the QRhi outlives all of them; a resource dropped while an
// upload naming it still waits for the next frame is kept until that frame
// has been submitted.

#include <QtGui/private/qrhi_p.h>

#include <QOffscreenSurface>
#include <QSize>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "lib_qt_canvas/frame.hpp"
#include "lib_qt_canvas/pipelines.hpp"
#include "lib_qt_canvas/readback.hpp"
#include "lib_qt_canvas/renderer.hpp"

namespace lib_qt {
class CanvasWindow;
}

namespace lib_qt_canvas {

inline constexpr std::string_view kDrawTarget = "lib_qt_canvas::draw";
inline constexpr std::string_view kPresentTarget = "lib_qt_canvas::present";
inline constexpr std::string_view kReadbackTarget = "lib_qt_canvas::readback";

// The canvas's sample count: colour and stencil targets, every pipeline.
inline constexpr int kSampleCount = 4;

// An error of the GPU layer: logged at error under lib_qt_canvas::draw,
// never fatal.
void report_gpu_error(std::string_view text);

// Sends QRhi's warnings and critical messages to report_gpu_error from now
// on, and every other message to the handler that was there before. Once
// per process; any thread.
void install_gpu_error_handler();

// "Success", "Error", "OutOfDate", "DeviceLost".
std::string_view frame_op_name(QRhi::FrameOpResult result);

// The device and its QRhi belong to the thread that made them (the GUI
// thread): QRhi and its OpenGL context may be touched there alone. The
// handles of its objects travel, though (a level's buffer is built into a
// cache that a flattener's job may be the last to hold), so what another
// thread lets go is handed back: a resource waits in the device until its
// thread's next frame, and the device itself, dropped elsewhere, is
// destroyed on its thread (make_canvas_device).
class CanvasDevice {
  public:
    CanvasDevice(std::unique_ptr<QOffscreenSurface> fallback, std::unique_ptr<QRhi> rhi);
    CanvasDevice(const CanvasDevice&) = delete;
    CanvasDevice& operator=(const CanvasDevice&) = delete;
    // On the device's own thread only (make_canvas_device's deleter sees to it).
    ~CanvasDevice();

    bool on_own_thread() const { return std::this_thread::get_id() == thread_; }

    QRhi& rhi() { return *rhi_; }
    // The uploads waiting for the next submission.
    QRhiResourceUpdateBatch& pending();
    // Hands the waiting uploads (null when there are none) to a frame that
    // has begun.
    QRhiResourceUpdateBatch* take_pending();
    // Called after that frame has ended, whatever its outcome.
    void submitted();
    // Destroys the resource now, or after the next submission while uploads
    // wait that may name it. Any thread: from another, the resource waits
    // for the device's thread.
    void release(std::unique_ptr<QRhiResource> resource);

  private:
    // What other threads let go, destroyed (or kept, as release does) on the
    // device's thread.
    void take_back_released();

    const std::thread::id thread_ = std::this_thread::get_id();
    std::unique_ptr<QOffscreenSurface> fallback_;
    std::unique_ptr<QRhi> rhi_;
    QRhiResourceUpdateBatch* pending_ = nullptr;
    bool frame_open_ = false;
    std::vector<std::unique_ptr<QRhiResource>> kept_;
    std::mutex released_mutex_;
    std::vector<std::unique_ptr<QRhiResource>> released_elsewhere_;
};

// A device owned through shared handles whose last one may go on any
// thread: there the device is parked and destroyed on its own thread, at
// once through the application's event queue, and at the latest by
// destroy_parked_canvas_devices.
std::shared_ptr<CanvasDevice> make_canvas_device(std::unique_ptr<QOffscreenSurface> fallback,
                                                 std::unique_ptr<QRhi> rhi);

// One QRhi resource owned through the device.
template <typename T>
struct GpuResource {
    GpuResource() = default;
    GpuResource(std::shared_ptr<CanvasDevice> owner, T* made)
        : device(std::move(owner)), resource(made) {}
    GpuResource(GpuResource&&) noexcept = default;
    GpuResource& operator=(GpuResource&& other) noexcept {
        reset();
        device = std::move(other.device);
        resource = std::move(other.resource);
        return *this;
    }
    ~GpuResource() { reset(); }
    void reset() {
        if (resource && device)
            device->release(std::unique_ptr<QRhiResource>(resource.release()));
        resource.reset();
    }
    T* get() const { return resource.get(); }
    T* operator->() const { return resource.get(); }
    explicit operator bool() const { return resource != nullptr; }

    std::shared_ptr<CanvasDevice> device;
    std::unique_ptr<T> resource;
};

struct GpuBuffer {
    GpuResource<QRhiBuffer> buffer;
    uint64_t size = 0;
};

struct GpuTexture {
    GpuResource<QRhiTexture> texture;
};

struct CanvasBindGroup {
    GpuResource<QRhiTexture> texture;
    GpuResource<QRhiSampler> sampler;
    GpuResource<QRhiShaderResourceBindings> bindings;
};

// The multisampled targets, kept while the target size holds.
struct CanvasTargets {
    uint32_t width = 0;
    uint32_t height = 0;
    GpuResource<QRhiRenderBuffer> colour;
    GpuResource<QRhiRenderBuffer> stencil;
};

struct CanvasPipelines::State {
    std::shared_ptr<CanvasDevice> device;
    // QRhi has no layouts apart from bindings: the view bindings serve as the
    // "canvas" layout and the view bind group; the image layout is a set of
    // bindings over a placeholder texture.
    GpuResource<QRhiBuffer> view_buffer;
    GpuResource<QRhiShaderResourceBindings> view_bind_group;
    std::shared_ptr<CanvasBindGroup> image_layout;
    GpuResource<QRhiRenderPassDescriptor> render_pass;
    GpuResource<QRhiGraphicsPipeline> overlay_pipeline;
    GpuResource<QRhiGraphicsPipeline> lines_pipeline;
    GpuResource<QRhiGraphicsPipeline> fill_stencil_pipeline;
    GpuResource<QRhiGraphicsPipeline> fill_cover_pipeline;
    GpuResource<QRhiGraphicsPipeline> image_pipeline;
    GpuResource<QRhiGraphicsPipeline> glyphs_pipeline;
    std::shared_ptr<CanvasBindGroup> glyph_bind_group;
    std::optional<CanvasTargets> targets;
    // How often the targets were made: a test sees reuse.
    uint64_t targets_made = 0;
    QRhiTexture::Format format = QRhiTexture::RGBA8;
};

struct CanvasSurface::State {
    lib_qt::CanvasWindow* window = nullptr;
    GpuResource<QRhiRenderBuffer> depth_stencil;
    GpuResource<QRhiRenderPassDescriptor> render_pass;
    GpuResource<QRhiSwapChain> swap_chain;
    uint32_t width = 1;
    uint32_t height = 1;
    bool configured = false;
    // How often the swap chain was configured: a test sees it.
    uint64_t configurations = 0;
};

// The View uniform: twelve floats, 48 bytes.
std::array<float, 12> view_uniform(const CanvasFrame& frame);

// Builds the pipelines for `format` on the device; failures are logged.
CanvasPipelines build_canvas_pipelines(std::shared_ptr<CanvasDevice> device,
                                       QRhiTexture::Format format);

// Records the frame's pass on `cb` into `target` (pixel size `size`).
// The caller begins and ends the frame.
void encode_frame_pass(CanvasPipelines::State& state, QRhiCommandBuffer& cb,
                       QRhiRenderTarget& target, const CanvasFrame& frame, const ClearColor& clear);

// The texture bytes read back by QRhi, turned into top-down RGBA rows.
std::optional<ReadbackImage> readback_rows(QRhi& rhi, const QRhiReadbackResult& result);

// present_frame, and when `capture` is given, the swap chain's image read
// back after the frame is drawn into it.
bool present_canvas_frame(CanvasPipelines& pipelines, CanvasSurface& surface,
                          const CanvasFrame& frame, const ClearColor& clear,
                          std::optional<ReadbackImage>* capture);

}  // namespace lib_qt_canvas
