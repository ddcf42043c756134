#include "widgets/whole_frame.hpp"

#include <QEvent>
#include <QFrame>
#include <QObject>
#include <QPaintEvent>
#include <QPainter>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRegion>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTransform>
#include <QWidget>
#include <cmath>

namespace velloran_qt::widgets {
namespace {

bool fractional(qreal ratio) {
    return ratio != std::floor(ratio);
}

// The device pixels of the window's backing store that Qt lets `widget`
// paint: its logical corners in the window, scaled and rounded.
QRect device_pixels(const QWidget& widget, qreal ratio) {
    const QPoint at = widget.mapTo(widget.window(), QPoint(0, 0));
    return {QPoint(qRound(at.x() * ratio), qRound(at.y() * ratio)),
            QPoint(qRound((at.x() + widget.width()) * ratio) - 1,
                   qRound((at.y() + widget.height()) * ratio) - 1)};
}

// QFrame's own option for its frame, from the frame's public settings.
QStyleOptionFrame frame_option(const QFrame& area) {
    QStyleOptionFrame option;
    option.initFrom(&area);
    option.frameShape = area.frameShape();
    switch (area.frameShape()) {
        case QFrame::Box:
        case QFrame::HLine:
        case QFrame::VLine:
        case QFrame::StyledPanel:
        case QFrame::Panel:
            option.lineWidth = area.lineWidth();
            option.midLineWidth = area.midLineWidth();
            break;
        default:
            option.lineWidth = area.frameWidth();
            break;
    }
    if (area.frameShadow() == QFrame::Sunken)
        option.state |= QStyle::State_Sunken;
    else if (area.frameShadow() == QFrame::Raised)
        option.state |= QStyle::State_Raised;
    return option;
}

// A child over the whole area, above its viewport and scroll bars, that
// paints only the frame; clicks go through it.
class FrameLine final : public QWidget {
  public:
    explicit FrameLine(QFrame& area) : QWidget(&area), area_(area) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        area.installEventFilter(this);
        follow();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &area_) {
            switch (event->type()) {
                // A window moved to a screen of another scale is shown on
                // it and laid out again.
                case QEvent::Resize:
                case QEvent::Show:
                case QEvent::ScreenChangeInternal:
                // A viewport set later is raised above this line.
                case QEvent::ChildAdded:
                    follow();
                    break;
                default:
                    break;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        const qreal ratio = devicePixelRatioF();
        if (!fractional(ratio))
            return;
        const QRect frame = device_pixels(area_, ratio);
        QRegion uncovered(frame);
        for (QObject* child : area_.children()) {
            const auto* widget = qobject_cast<const QWidget*>(child);
            if (widget != nullptr && widget != this && widget->isVisible())
                uncovered -= device_pixels(*widget, ratio);
        }
        // Drawn in the backing store's device pixels.
        const QPointF origin = QPointF(mapTo(window(), QPoint(0, 0))) * ratio;
        QPainter painter(this);
        painter.setTransform(
            QTransform(1 / ratio, 0, 0, 1 / ratio, -origin.x() / ratio, -origin.y() / ratio));
        for (const QRect& rect : uncovered)
            painter.fillRect(rect, area_.palette().brush(area_.backgroundRole()));
        QStyleOptionFrame option = frame_option(area_);
        option.rect = frame;
        area_.style()->drawControl(QStyle::CE_ShapedFrame, &option, &painter, &area_);
    }

  private:
    void follow() {
        setVisible(fractional(area_.devicePixelRatioF()));
        setGeometry(area_.rect());
        raise();
    }

    QFrame& area_;
};

}  // namespace

void keep_frame_whole(QFrame& area) {
    new FrameLine(area);
}

}  // namespace velloran_qt::widgets
