#include "widgets/choice_box.hpp"

#include <QFontMetrics>
#include <QRect>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <algorithm>

namespace velloran_qt::widgets {
namespace {

// The fewest characters a box shows, whatever it holds.
constexpr int kLeastCharacters = 8;
// The most characters' width a box asks for: beyond it the box takes what
// its row gives and cuts the text, so that one long name (a machine the
// user called so) cannot widen the whole form past its panel.
constexpr int kMostCharacters = 40;
// The style draws the text one pixel in from each side of its field.
constexpr int kTextInset = 2;

}  // namespace

ChoiceBox::ChoiceBox(QWidget* parent) : QComboBox(parent) {
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(kLeastCharacters);
    connect(this, &QComboBox::currentTextChanged, this, [this] { follow_current_text(); });
}

void ChoiceBox::set_row_tip(const QString& tip) {
    row_tip_ = tip;
    update_tip();
}

void ChoiceBox::follow_current_text() {
    updateGeometry();
    update_tip();
    update();
}

int ChoiceBox::width_for(const QString& text) const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The frame and the arrow take the same pixels at any width.
    constexpr int kProbe = 1000;
    option.rect = QRect(0, 0, kProbe, height());
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    return fontMetrics().horizontalAdvance(text) + kTextInset + (kProbe - field.width());
}

int ChoiceBox::text_room() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    return field.width() - kTextInset;
}

QSize ChoiceBox::minimumSizeHint() const {
    QSize size = QComboBox::minimumSizeHint();
    const int most = width_for(QString(kMostCharacters, QLatin1Char('x')));
    size.setWidth(std::max(size.width(), std::min(width_for(currentText()), most)));
    return size;
}

QSize ChoiceBox::sizeHint() const {
    QSize size = QComboBox::sizeHint();
    size.setWidth(std::max(size.width(), minimumSizeHint().width()));
    return size;
}

void ChoiceBox::paintEvent(QPaintEvent*) {
    // QComboBox's own drawing, with the text cut to its field: the style
    // would clip it in the middle of a letter.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText =
        fontMetrics().elidedText(option.currentText, Qt::ElideRight, std::max(text_room(), 0));
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void ChoiceBox::resizeEvent(QResizeEvent* event) {
    QComboBox::resizeEvent(event);
    update_tip();
}

void ChoiceBox::update_tip() {
    const QString text = currentText();
    if (text.isEmpty() || fontMetrics().horizontalAdvance(text) <= text_room()) {
        setToolTip(row_tip_);
        return;
    }
    setToolTip(row_tip_.isEmpty() ? text : text + QStringLiteral("\n\n") + row_tip_);
}

}  // namespace velloran_qt::widgets
