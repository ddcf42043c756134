#pragma once
// Whether a window shows every control it holds: no shown widget reaches
// past the window's edge or past the sides of the scroll area it sits in (a
// scroll area may keep rows below for scrolling, never a column at the
// side), no button or label is squeezed below the width of its text, no
// choice below the width of the text it shows, and every tab of a tab bar
// lies inside the bar.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QRect>
#include <QScrollBar>
#include <QString>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>
#include <string>
#include <vector>

namespace velloran_qt::testing {

// "QPushButton 'Save Preset'": the class and the text or object name.
inline std::string describe_widget(const QWidget& widget) {
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
        text = button->text();
    else if (const auto* label = qobject_cast<const QLabel*>(&widget))
        text = label->text();
    else if (const auto* box = qobject_cast<const QComboBox*>(&widget))
        text = box->currentText();
    if (text.isEmpty())
        text = widget.objectName();
    return std::string(widget.metaObject()->className()) + " '" + text.toStdString() + "'";
}

inline std::string rect_text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

// The nearest scroll area whose viewport holds the widget; none when it sits
// outside every viewport (a scroll bar, the area's own frame).
inline QAbstractScrollArea* enclosing_scroll_area(const QWidget& widget, const QWidget& window) {
    for (const QWidget* up = widget.parentWidget(); up != nullptr && up != &window;
         up = up->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(up->parentWidget()))
            if (area->viewport() == up)
                return const_cast<QAbstractScrollArea*>(area);
    }
    return nullptr;
}

inline std::vector<std::string> cut_off_widgets(QWidget& window) {
    std::vector<std::string> found;
    const QRect frame = window.rect();
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->isWindow() || !widget->isVisibleTo(&window))
            continue;
        if (QAbstractScrollArea* area = enclosing_scroll_area(*widget, window)) {
            QWidget* viewport = area->viewport();
            const QRect in_view(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
            if (in_view.left() < 0 || in_view.right() >= viewport->width())
                found.push_back(describe_widget(*widget) + " at " + rect_text(in_view) +
                                " past the side of its scroll area, " +
                                std::to_string(viewport->width()) + " wide");
        } else if (const QRect in_window(widget->mapTo(&window, QPoint(0, 0)), widget->size());
                   !frame.contains(in_window)) {
            found.push_back(describe_widget(*widget) + " at " + rect_text(in_window) +
                            " outside the window " + rect_text(frame));
        }
        // The text itself, not the style's wish for a wider button.
        const auto too_narrow = [&](const QString& text) {
            const int needed = widget->fontMetrics().horizontalAdvance(text);
            if (widget->width() < needed)
                found.push_back(describe_widget(*widget) + " " + std::to_string(widget->width()) +
                                " wide, narrower than its text (" + std::to_string(needed) + ")");
        };
        // A tool button that shows only its icon keeps its text for the
        // tip.
        const auto* tool = qobject_cast<QToolButton*>(widget);
        const bool icon_only = tool != nullptr &&
                               tool->toolButtonStyle() == Qt::ToolButtonIconOnly &&
                               !tool->icon().isNull();
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button != nullptr && !icon_only)
            too_narrow(button->text());
        if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && !label->wordWrap() &&
                                                         label->textFormat() != Qt::RichText &&
                                                         !label->text().contains(QLatin1Char('\n')))
            too_narrow(label->text());
        // A choice's text has the field beside the arrow, less the pixel
        // the style leaves on each side.
        if (auto* box = qobject_cast<QComboBox*>(widget); box != nullptr && !box->isEditable()) {
            QStyleOptionComboBox option;
            option.initFrom(box);
            option.frame = box->hasFrame();
            option.currentText = box->currentText();
            const int room = box->style()
                                 ->subControlRect(QStyle::CC_ComboBox, &option,
                                                  QStyle::SC_ComboBoxEditField, box)
                                 .width() -
                             2;
            const int needed = box->fontMetrics().horizontalAdvance(box->currentText());
            if (room < needed)
                found.push_back(describe_widget(*widget) + " shows " + std::to_string(room) +
                                " of its text's " + std::to_string(needed) + " pixels");
        }
        if (auto* bar = qobject_cast<QTabBar*>(widget))
            for (int i = 0; i < bar->count(); ++i)
                if (!bar->rect().contains(bar->tabRect(i)))
                    found.push_back("tab '" + bar->tabText(i).toStdString() + "' at " +
                                    rect_text(bar->tabRect(i)) + " beyond its bar " +
                                    rect_text(bar->rect()));
    }
    return found;
}

}  // namespace velloran_qt::testing
