#pragma once
// A layout that places its items left to right in their size hints and
// wraps to a new row where the width runs out, so that a row of captions
// (a form's tabs) never asks for more width than its widest item.

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

namespace velloran_qt::widgets {

class FlowLayout final : public QLayout {
  public:
    FlowLayout(QWidget* parent, int spacing);
    ~FlowLayout() override;
    FlowLayout(const FlowLayout&) = delete;
    FlowLayout& operator=(const FlowLayout&) = delete;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

  private:
    // The height the items take in `rect`'s width; placed there when
    // `apply` is set.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int spacing_;
};

}  // namespace velloran_qt::widgets
