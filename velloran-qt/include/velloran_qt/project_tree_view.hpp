#pragma once
// The project outline. It decides nothing: selection, expansion, check
// states and order are the logic's, sent as rows through set_tree, and
// every gesture goes back as one receiver call naming the row index the
// item was drawn from. None of QTreeWidget's own selection, expansion,
// editing, keyboard search or drag and drop runs: the mouse and key
// handlers never reach the base class.
//
// Gestures: a left press left of a parent row's text toggles it; one on a
// check box asks for the other state; any other left press may become a
// click (released without moving further than the start-drag distance,
// reported for the pressed row wherever the release lands) or a drag (the
// logic accepts the pressed row, then names the indicator for each row
// passed over and takes the drop). Every left gesture ends with
// tree_drag_end. Only Backspace, Delete and the arrow keys are offered to
// the logic; the rest, and those it does not use, go on to the main window.
//
// GUI thread only.

#include <QPoint>
#include <QTreeWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include "velloran_qt/bridge.hpp"
#include "velloran_qt/tree_row.hpp"

class QMenu;

namespace velloran_qt {

class ProjectTreeView : public QTreeWidget {
  public:
    // `events` belongs to the main window and outlives the view.
    ProjectTreeView(bridge::ffi::Events* events, QWidget* parent);
    ~ProjectTreeView() override;
    ProjectTreeView(const ProjectTreeView&) = delete;
    ProjectTreeView& operator=(const ProjectTreeView&) = delete;

    // Replaces the rows and redraws them all, keeping the scroll position,
    // reporting nothing; then, when `scroll_to` names a row, brings it into
    // view.
    void set_tree(std::vector<TreeRow> rows, int32_t scroll_to);

    const std::vector<TreeRow>& rows() const { return rows_; }
    // The item drawn for row `row`; none beyond the rows.
    QTreeWidgetItem* row_item(size_t row) const;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void populate();
    // The row index stored with the item at `position` (viewport
    // coordinates); none without an item or with a negative index.
    std::optional<uint64_t> row_at(const QPoint& position) const;
    bool on_check_indicator(QTreeWidgetItem* item, const QPoint& position);
    bool lower_half(const QPoint& position) const;
    void build_menu(QMenu& menu, uint64_t row) const;
    void end_gesture();

    bridge::ffi::Events* events_;
    std::vector<TreeRow> rows_;
    // Item i draws row i.
    std::vector<QTreeWidgetItem*> items_;
    bool pressed_ = false;
    bool dragging_ = false;
    QPoint press_pos_{0, 0};
    int32_t drop_row_ = -1;
    DropIndicator indicator_ = DropIndicator::None;
};

}  // namespace velloran_qt
