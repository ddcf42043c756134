/*
 * Turns a window's Qt events into calls on a set of callbacks: geometry, exposure, mouse, wheel
 * and keys, with modifiers reduced to plain flags. Each callback is tested before use, so a caller
 * may leave out those it does not need. Expose, resize and screen-change events all report through
 * report_geometry, so a listener must expect the same values more than once. Apart from the
 * events, canvas_native_handles gives out the native window id.
 */
#include "lib_qt/canvas_window.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QSurfaceFormat>
#include <QWheelEvent>
#include <utility>

namespace lib_qt {
namespace {

// Qt 6.4 has no event of its own for a ratio change: moving to a screen of
// another scale arrives as a screen change. Later Qt sends
// DevicePixelRatioChange (222) as well.
constexpr auto kDevicePixelRatioChange = static_cast<QEvent::Type>(222);

// The right button and all others share 0, so a listener cannot tell them apart.
int button_code(Qt::MouseButton button) {
    if (button == Qt::LeftButton)
        return 1;
    if (button == Qt::MiddleButton)
        return 2;
    return 0;
}

// On macOS Qt reports Command as ControlModifier and the Control key as MetaModifier; testing both
// accepts either key.
bool has_ctrl(Qt::KeyboardModifiers modifiers) {
    return modifiers.testAnyFlags(Qt::ControlModifier | Qt::MetaModifier);
}

}  // namespace

CanvasWindow::CanvasWindow(CanvasCallbacks callbacks, QSurface::SurfaceType surface)
    : QWindow(static_cast<QScreen*>(nullptr)), callbacks_(std::move(callbacks)) {
    setSurfaceType(surface);
    // The renderer draws with 4 samples and fills areas through the stencil:
    // the window's buffers must have both before Qt creates it.
    if (surface == QSurface::OpenGLSurface) {
        // Starting from the default format keeps its other settings, such as the version and
        // profile.
        QSurfaceFormat format = QSurfaceFormat::defaultFormat();
        format.setSamples(4);
        format.setStencilBufferSize(8);
        format.setDepthBufferSize(24);
        setFormat(format);
    }
}

CanvasWindow::~CanvasWindow() = default;

void CanvasWindow::report_geometry() {
    if (!callbacks_.resized)
        return;
    // The size is in logical pixels: 800 x 600 at ratio 1.5 covers 1200 x 900 physical ones.
    const double ratio = devicePixelRatio();
    const auto rect = geometry();
    callbacks_.resized(rect.width(), rect.height(), ratio);
}

bool CanvasWindow::event(QEvent* event) {
    if (event->type() == kDevicePixelRatioChange || event->type() == QEvent::ScreenChangeInternal)
        report_geometry();
    // The event is only observed above; QWindow must still get it, since it calls the handlers
    // below.
    return QWindow::event(event);
}

void CanvasWindow::exposeEvent(QExposeEvent* event) {
    QWindow::exposeEvent(event);
    report_geometry();
    // Qt also sends an expose event when the window gets hidden, so the state is passed along. The
    // geometry goes first: the listener knows the size by then.
    if (callbacks_.exposed)
        callbacks_.exposed(isExposed());
}

void CanvasWindow::resizeEvent(QResizeEvent* event) {
    QWindow::resizeEvent(event);
    report_geometry();
}

// Mouse events never reach QWindow's handlers: they stay accepted whether or
// not a callback listens.
void CanvasWindow::mousePressEvent(QMouseEvent* event) {
    if (!callbacks_.pressed)
        return;
    const auto position = event->position();
    const auto modifiers = event->modifiers();
    callbacks_.pressed(position.x(), position.y(), button_code(event->button()),
                       has_ctrl(modifiers), modifiers.testFlag(Qt::ShiftModifier));
}

void CanvasWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (!callbacks_.released)
        return;
    const auto position = event->position();
    const auto modifiers = event->modifiers();
    callbacks_.released(position.x(), position.y(), button_code(event->button()),
                        has_ctrl(modifiers), modifiers.testFlag(Qt::ShiftModifier));
}

void CanvasWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!callbacks_.moved)
        return;
    const auto position = event->position();
    // A move has no button of its own, so the held ones are read from buttons().
    callbacks_.moved(position.x(), position.y(), event->buttons() != Qt::NoButton);
}

void CanvasWindow::wheelEvent(QWheelEvent* event) {
    const auto position = event->position();
    const double delta = event->angleDelta().y();
    if (callbacks_.scrolled && callbacks_.scrolled(position.x(), position.y(), delta))
        return;
    // A scroll nobody used is handed back to Qt as not accepted.
    event->ignore();
}

void CanvasWindow::keyPressEvent(QKeyEvent* event) {
    const auto modifiers = event->modifiers();
    // True from the callback means the key was used; otherwise QWindow's handler gets it and
    // ignores it.
    if (callbacks_.key_pressed &&
        callbacks_.key_pressed(event->key(), event->text(), has_ctrl(modifiers),
                               modifiers.testFlag(Qt::ShiftModifier),
                               modifiers.testFlag(Qt::AltModifier)))
        return;
    QWindow::keyPressEvent(event);
}

CanvasHandles canvas_native_handles(CanvasWindow& window) {
    CanvasHandles handles;
    // platformName needs a QGuiApplication; without one the handles stay as constructed.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return handles;
    const auto platform = QGuiApplication::platformName();
    if (platform == QLatin1String("windows"))
        handles.kind = 3;
    else if (platform == QLatin1String("cocoa"))
        handles.kind = 4;
    else
        return handles;
    // winId creates the native window if there is none yet, so the surface format must be set
    // before this call.
    handles.window = static_cast<uint64_t>(window.winId());
    return handles;
}

}  // namespace lib_qt
