#include <utility>

#include "gpu.hpp"
#include "lib_base/log.hpp"

namespace lib_qt_canvas {

void report_gpu_error(std::string_view text) {
    lib_base::log::error(kDrawTarget, "QRhi: {}", text);
}

std::string_view frame_op_name(QRhi::FrameOpResult result) {
    switch (result) {
        case QRhi::FrameOpSuccess:
            return "Success";
        case QRhi::FrameOpError:
            return "Error";
        case QRhi::FrameOpSwapChainOutOfDate:
            return "OutOfDate";
        case QRhi::FrameOpDeviceLost:
            return "DeviceLost";
    }
    return "Unknown";
}

CanvasDevice::CanvasDevice(std::unique_ptr<QOffscreenSurface> fallback, std::unique_ptr<QRhi> rhi)
    : fallback_(std::move(fallback)), rhi_(std::move(rhi)) {}

CanvasDevice::~CanvasDevice() {
    if (pending_ != nullptr)
        pending_->release();
    kept_.clear();
    rhi_.reset();
}

QRhiResourceUpdateBatch& CanvasDevice::pending() {
    if (pending_ == nullptr)
        pending_ = rhi_->nextResourceUpdateBatch();
    return *pending_;
}

QRhiResourceUpdateBatch* CanvasDevice::take_pending() {
    frame_open_ = true;
    return std::exchange(pending_, nullptr);
}

void CanvasDevice::submitted() {
    frame_open_ = false;
    // Uploads that arrived during the frame may name what was kept.
    if (pending_ == nullptr)
        kept_.clear();
}

void CanvasDevice::release(std::unique_ptr<QRhiResource> resource) {
    if (pending_ != nullptr || frame_open_)
        kept_.push_back(std::move(resource));
    else
        resource.reset();
}

}  // namespace lib_qt_canvas
