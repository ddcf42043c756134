#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>
#include <cstring>
#include <mutex>
#include <utility>

#include "gpu.hpp"
#include "lib_base/log.hpp"

namespace lib_qt_canvas {
namespace {

QtMessageHandler previous_handler = nullptr;

// QRhi reports what it rejects (a shader that does not compile, a pipeline
// it cannot make) through Qt's messages, in its own categories or with its
// name in front.
bool from_gpu_layer(const QMessageLogContext& context, const QString& message) {
    if (context.category != nullptr && std::strncmp(context.category, "qt.rhi", 6) == 0)
        return true;
    return message.startsWith(QLatin1String("QRhi"));
}

void gpu_message_handler(QtMsgType type, const QMessageLogContext& context,
                         const QString& message) {
    if ((type == QtWarningMsg || type == QtCriticalMsg) && from_gpu_layer(context, message)) {
        report_gpu_error(message.toStdString());
        return;
    }
    if (previous_handler != nullptr)
        previous_handler(type, context, message);
    else
        qt_message_output(type, context, message);
}

}  // namespace

void install_gpu_error_handler() {
    static std::once_flag once;
    std::call_once(once, [] { previous_handler = qInstallMessageHandler(gpu_message_handler); });
}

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
