#pragma once
// The combo box of a form's choice row. Its chosen text decides how much
// width it asks for, so a form that wraps its long rows gives the field a
// line of its own rather than cutting the text; a text that does not fit
// even there is cut with an ellipsis, and the tooltip then carries it whole.

#include <QComboBox>
#include <QSize>
#include <QString>

class QPaintEvent;
class QResizeEvent;
class QWidget;

namespace velloran_qt::widgets {

class ChoiceBox final : public QComboBox {
  public:
    explicit ChoiceBox(QWidget* parent);

    // The row's own tooltip, shown after the whole text when the box cuts
    // it.
    void set_row_tip(const QString& tip);
    // Asks for the width of the text chosen now and puts the tooltip right;
    // for a choice made with the box's signals blocked, which it cannot
    // hear of.
    void follow_current_text();

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The box's width that shows `text` whole.
    int width_for(const QString& text) const;
    // The width the text area of the box has at its present size.
    int text_room() const;
    void update_tip();

    QString row_tip_;
};

}  // namespace velloran_qt::widgets
