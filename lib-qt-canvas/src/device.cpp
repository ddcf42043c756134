#include <QCoreApplication>
#include <QMessageLogContext>
#include <QMetaObject>
#include <QString>
#include <QtGlobal>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "gpu.hpp"
#include "lib_base/log.hpp"
#include "lib_qt_canvas/renderer.hpp"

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
    pending_ = nullptr;
    frame_open_ = false;
    take_back_released();
    kept_.clear();
    rhi_.reset();
}

QRhiResourceUpdateBatch& CanvasDevice::pending() {
    take_back_released();
    if (pending_ == nullptr)
        pending_ = rhi_->nextResourceUpdateBatch();
    return *pending_;
}

QRhiResourceUpdateBatch* CanvasDevice::take_pending() {
    take_back_released();
    frame_open_ = true;
    return std::exchange(pending_, nullptr);
}

void CanvasDevice::submitted() {
    frame_open_ = false;
    take_back_released();
    // Uploads that arrived during the frame may name what was kept.
    if (pending_ == nullptr)
        kept_.clear();
}

void CanvasDevice::release(std::unique_ptr<QRhiResource> resource) {
    if (!on_own_thread()) {
        std::lock_guard lock(released_mutex_);
        released_elsewhere_.push_back(std::move(resource));
        return;
    }
    if (pending_ != nullptr || frame_open_)
        kept_.push_back(std::move(resource));
    else
        resource.reset();
}

void CanvasDevice::take_back_released() {
    std::vector<std::unique_ptr<QRhiResource>> released;
    {
        std::lock_guard lock(released_mutex_);
        released.swap(released_elsewhere_);
    }
    for (std::unique_ptr<QRhiResource>& resource : released)
        release(std::move(resource));
}

namespace {

// The devices whose last handle went on another thread, waiting for theirs.
struct ParkedDevices {
    std::mutex mutex;
    std::vector<CanvasDevice*> devices;
};

ParkedDevices& parked_devices() {
    // Never destroyed: a device parked after the application has gone stays
    // until the process ends, reachable, rather than being destroyed
    // without its context at exit.
    static auto* parked = new ParkedDevices;
    return *parked;
}

void destroy_on_own_thread(CanvasDevice* device) {
    if (device->on_own_thread()) {
        delete device;
        return;
    }
    {
        ParkedDevices& parked = parked_devices();
        std::lock_guard lock(parked.mutex);
        parked.devices.push_back(device);
    }
    // The application's object lives on the GUI thread, the devices' own:
    // a queued call runs there at the event loop's next turn.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            application, [] { (void)destroy_parked_canvas_devices(); }, Qt::QueuedConnection);
    }
}

// Asks the application, once per instance, to destroy what is still parked
// as it goes: its post routines run first in its destruction, while the
// platform and the contexts are still there.
void destroy_parked_devices_with_the_application() {
    static QCoreApplication* registered = nullptr;
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || application == registered)
        return;
    registered = application;
    qAddPostRoutine([] { (void)destroy_parked_canvas_devices(); });
}

}  // namespace

std::shared_ptr<CanvasDevice> make_canvas_device(std::unique_ptr<QOffscreenSurface> fallback,
                                                 std::unique_ptr<QRhi> rhi) {
    destroy_parked_devices_with_the_application();
    return std::shared_ptr<CanvasDevice>(new CanvasDevice(std::move(fallback), std::move(rhi)),
                                         &destroy_on_own_thread);
}

size_t destroy_parked_canvas_devices() {
    ParkedDevices& parked = parked_devices();
    std::vector<CanvasDevice*> own;
    {
        std::lock_guard lock(parked.mutex);
        for (auto it = parked.devices.begin(); it != parked.devices.end();) {
            if ((*it)->on_own_thread()) {
                own.push_back(*it);
                it = parked.devices.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (CanvasDevice* device : own)
        delete device;
    return own.size();
}

}  // namespace lib_qt_canvas
