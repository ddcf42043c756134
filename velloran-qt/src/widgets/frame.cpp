#include "widgets/frame.hpp"

#include <QByteArray>
#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <utility>

#include "velloran_qt/bridge.hpp"

namespace velloran_qt {

Frame::Frame(bridge::ffi::Events& events, std::function<void()> theme_changed)
    : QMainWindow(nullptr), events_(events), theme_changed_(std::move(theme_changed)) {}

Frame::~Frame() = default;

void Frame::keyPressEvent(QKeyEvent* event) {
    const auto modifiers = event->modifiers();
    const bool ctrl =
        modifiers.testFlag(Qt::ControlModifier) || modifiers.testFlag(Qt::MetaModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    const QByteArray text = event->text().toUtf8();
    const bool handled =
        bridge::call_receiver("velloran_qt::bridge::ffi::Events::key_pressed", [&] {
            return events_.key_pressed(event->key(),
                                       {text.constData(), static_cast<size_t>(text.size())}, ctrl,
                                       shift, alt);
        });
    if (!handled)
        QWidget::keyPressEvent(event);
}

void Frame::closeEvent(QCloseEvent* event) {
    event->ignore();
    bridge::call_receiver("velloran_qt::bridge::ffi::Events::close_requested",
                          [&] { events_.close_requested(); });
}

void Frame::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ThemeChange || event->type() == QEvent::PaletteChange) {
        if (theme_changed_)
            theme_changed_();
    }
}

}  // namespace velloran_qt
