#pragma once
// The list of the pick and manager dialogs: how it is made, refilled from
// ListRows and given its current row.

#include <QString>
#include <cstdint>
#include <vector>

#include "velloran_qt/list_row.hpp"

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace velloran_qt::widgets {

// "velloran-list": one column, no header, no root decoration, single
// selection.
QTreeWidget* make_list(QWidget* parent);

// Clears the list and adds the rows in order, each under the nearest
// earlier row of a lower level (a deeper jump nests directly under the
// previous row), then expands every item.
void fill_list(QTreeWidget& list, const std::vector<ListRow>& rows);

// Makes the row at pre-order position `position` current and scrolls to
// it; -1 or a position past the end leaves none current and clears the
// selection.
void make_current_row(QTreeWidget& list, int32_t position);

// The row's id, empty for none.
QString row_id(const QTreeWidgetItem* item);
// Whether the row can be the selection: selectable with an id.
bool row_choosable(const QTreeWidgetItem* item);

}  // namespace velloran_qt::widgets
