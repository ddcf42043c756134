#include "velloran_qt/project_tree_view.hpp"

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QString>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QVariant>
#include <cmath>
#include <string_view>
#include <utility>

#include "lib_base/saturate.hpp"
#include "velloran_qt/generation_panel.hpp"

namespace velloran_qt {
namespace {

// Where each item keeps the index of the row it draws.
constexpr int kRowRole = Qt::UserRole + 1;
constexpr int kIconSize = 16;
constexpr double kIntoAlpha = 0.4;

QString from_utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Half away from zero, clamped to the 32-bit range.
QPoint rounded(const QPointF& position) {
    return {lib_base::to_i32(std::round(position.x())), lib_base::to_i32(std::round(position.y()))};
}

bool offered_to_logic(int key) {
    switch (key) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_Right:
        case Qt::Key_Down:
            return true;
        default:
            return false;
    }
}

}  // namespace

ProjectTreeView::ProjectTreeView(bridge::ffi::Events* events, QWidget* parent)
    : QTreeWidget(parent), events_(events) {
    setHeaderHidden(true);
    setColumnCount(1);
    setUniformRowHeights(true);
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(kIconSize, kIconSize));
    setAccessibleName(QStringLiteral("Project outline"));
    header()->setStretchLastSection(true);
}

ProjectTreeView::~ProjectTreeView() = default;

void ProjectTreeView::set_tree(std::vector<TreeRow> rows, int32_t scroll_to) {
    rows_ = std::move(rows);
    populate();
    if (scroll_to >= 0 && static_cast<size_t>(scroll_to) < items_.size())
        scrollToItem(items_[static_cast<size_t>(scroll_to)], QAbstractItemView::EnsureVisible);
}

QTreeWidgetItem* ProjectTreeView::row_item(size_t row) const {
    return row < items_.size() ? items_[row] : nullptr;
}

void ProjectTreeView::populate() {
    const int scroll = verticalScrollBar()->value();
    const bool was_blocked = blockSignals(true);
    setUpdatesEnabled(false);
    clear();
    items_.clear();
    items_.reserve(rows_.size());

    // The items are built apart from the widget and inserted in one step,
    // so the model announces one insertion rather than one per row.
    QList<QTreeWidgetItem*> top_level;
    std::vector<QTreeWidgetItem*> parents;
    const QPalette colours = palette();
    for (size_t i = 0; i < rows_.size(); ++i) {
        const TreeRow& row = rows_[i];
        while (parents.size() > row.depth)
            parents.pop_back();
        QTreeWidgetItem* item = nullptr;
        if (parents.empty()) {
            item = new QTreeWidgetItem();
            top_level.push_back(item);
        } else {
            item = new QTreeWidgetItem(parents.back());
        }
        item->setText(0, from_utf8(row.label));
        item->setData(0, kRowRole, QVariant::fromValue<qlonglong>(static_cast<qlonglong>(i)));
        if (row.checkable) {
            item->setCheckState(0, row.checked ? Qt::Checked : Qt::Unchecked);
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        } else {
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        }
        const QColor icon_colour =
            colours.color(row.dimmed ? QPalette::Disabled : QPalette::Active,
                          row.selected ? QPalette::HighlightedText : QPalette::Text);
        if (row.dimmed)
            item->setForeground(0, QBrush(colours.color(QPalette::Disabled, QPalette::Text)));
        if (!row.icon.empty())
            item->setIcon(0, tinted_icon(from_utf8(row.icon), icon_colour, kIconSize));
        // A collapsed node has no child items, yet shows its arrow.
        if (row.has_children && !row.expanded)
            item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        items_.push_back(item);
        parents.push_back(item);
    }
    addTopLevelItems(top_level);
    for (size_t i = 0; i < items_.size(); ++i) {
        items_[i]->setExpanded(rows_[i].expanded);
        items_[i]->setSelected(rows_[i].selected);
    }

    setUpdatesEnabled(true);
    // The scroll range follows the new items only once they are laid out.
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(scroll);
    blockSignals(was_blocked);
}

std::optional<uint64_t> ProjectTreeView::row_at(const QPoint& position) const {
    const QTreeWidgetItem* item = itemAt(position);
    if (item == nullptr)
        return std::nullopt;
    const QVariant stored = item->data(0, kRowRole);
    bool ok = false;
    const qlonglong row = stored.toLongLong(&ok);
    if (!stored.isValid() || !ok || row < 0)
        return std::nullopt;
    return static_cast<uint64_t>(row);
}

bool ProjectTreeView::on_check_indicator(QTreeWidgetItem* item, const QPoint& position) {
    if ((item->flags() & Qt::ItemIsUserCheckable) == 0)
        return false;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualItemRect(item);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    option.checkState = item->checkState(0);
    return style()
        ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this)
        .contains(position);
}

bool ProjectTreeView::lower_half(const QPoint& position) const {
    const QRect rect = visualItemRect(itemAt(position));
    return position.y() >= rect.center().y();
}

void ProjectTreeView::mousePressEvent(QMouseEvent* event) {
    const QPoint position = rounded(event->position());
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    const std::optional<uint64_t> row = row_at(position);
    if (!row || *row >= rows_.size())
        return;
    QTreeWidgetItem* item = itemAt(position);
    if (rows_[*row].has_children && position.x() < visualItemRect(item).left()) {
        bridge::call_receiver("velloran_qt::bridge::ffi::Events::tree_toggled",
                              [&] { events_->tree_toggled(*row); });
        return;
    }
    if (on_check_indicator(item, position)) {
        const bool checked = !rows_[*row].checked;
        bridge::call_receiver("velloran_qt::bridge::ffi::Events::tree_checked",
                              [&] { events_->tree_checked(*row, checked); });
        return;
    }
    pressed_ = true;
    dragging_ = false;
    press_pos_ = position;
}

void ProjectTreeView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_)
        return;
    const QPoint position = rounded(event->position());
    if (!dragging_) {
        const QPoint moved = position - press_pos_;
        if (moved.manhattanLength() <= QApplication::startDragDistance())
            return;
        const std::optional<uint64_t> row = row_at(press_pos_);
        dragging_ =
            row && bridge::call_receiver("velloran_qt::bridge::ffi::Events::tree_drag_start",
                                         [&] { return events_->tree_drag_start(*row); });
        if (!dragging_)
            return;
    }
    const std::optional<uint64_t> row = row_at(position);
    if (row) {
        const bool lower = lower_half(position);
        drop_row_ = static_cast<int32_t>(*row);
        indicator_ = bridge::call_receiver("velloran_qt::bridge::ffi::Events::tree_drag_over",
                                           [&] { return events_->tree_drag_over(*row, lower); });
    } else {
        drop_row_ = -1;
        indicator_ = DropIndicator::None;
    }
    viewport()->update();
}

void ProjectTreeView::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_)
        return;
    if (dragging_) {
        const QPoint position = rounded(event->position());
        if (const std::optional<uint64_t> row = row_at(position)) {
            const bool lower = lower_half(position);
            bridge::call_receiver("velloran_qt::bridge::ffi::Events::tree_drop",
                                  [&] { events_->tree_drop(*row, lower); });
        }
    } else if (const std::optional<uint64_t> row = row_at(press_pos_)) {
        const Qt::KeyboardModifiers modifiers = event->modifiers();
        const bool additive = (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
        const bool range = (modifiers & Qt::ShiftModifier) != 0;
        bridge::call_receiver("velloran_qt::bridge::ffi::Events::tree_clicked",
                              [&] { events_->tree_clicked(*row, additive, range); });
    }
    end_gesture();
}

void ProjectTreeView::end_gesture() {
    pressed_ = false;
    dragging_ = false;
    drop_row_ = -1;
    indicator_ = DropIndicator::None;
    bridge::call_receiver("velloran_qt::bridge::ffi::Events::tree_drag_end",
                          [&] { events_->tree_drag_end(); });
    viewport()->update();
}

void ProjectTreeView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool used =
        offered_to_logic(key) && bridge::call_receiver("velloran_qt::bridge::ffi::Events::tree_key",
                                                       [&] { return events_->tree_key(key); });
    // An unused key travels on to the main window's key handling.
    if (used)
        event->accept();
    else
        event->ignore();
}

void ProjectTreeView::paintEvent(QPaintEvent* event) {
    QTreeWidget::paintEvent(event);
    if (drop_row_ < 0 || static_cast<size_t>(drop_row_) >= items_.size() ||
        indicator_ == DropIndicator::None)
        return;
    const QRect r = visualItemRect(items_[static_cast<size_t>(drop_row_)]);
    QColor colour = palette().color(QPalette::Current, QPalette::Highlight);
    QPainter painter(viewport());
    switch (indicator_) {
        case DropIndicator::Above:
            painter.fillRect(QRect(r.left(), r.top(), r.width(), 2), colour);
            return;
        case DropIndicator::Below:
            painter.fillRect(QRect(r.left(), r.bottom() - 1, r.width(), 2), colour);
            return;
        case DropIndicator::Into:
            colour.setAlphaF(kIntoAlpha);
            painter.fillRect(r, colour);
            return;
        case DropIndicator::TopLevel:
            painter.fillRect(QRect(0, r.top(), 3, r.height()), colour);
            return;
        case DropIndicator::None:
            return;
    }
}

void ProjectTreeView::changeEvent(QEvent* event) {
    QTreeWidget::changeEvent(event);
    // Dimmed rows and icon tints follow the colour scheme.
    if (event->type() == QEvent::PaletteChange)
        populate();
}

void ProjectTreeView::contextMenuEvent(QContextMenuEvent* event) {
    const std::optional<uint64_t> row = row_at(event->pos());
    if (!row || *row >= rows_.size())
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    build_menu(*menu, *row);
    if (menu->isEmpty()) {
        menu->deleteLater();
        return;
    }
    menu->popup(event->globalPos());
}

void ProjectTreeView::build_menu(QMenu& menu, uint64_t row) const {
    bridge::ffi::Events* events = events_;
    const auto entry = [&](QMenu& into, const QString& text, std::string action,
                           std::string argument = {}) {
        QAction* added = into.addAction(text);
        QObject::connect(added, &QAction::triggered, &menu,
                         [events, row, action = std::move(action), argument = std::move(argument)] {
                             bridge::call_receiver(
                                 "velloran_qt::bridge::ffi::Events::tree_menu",
                                 [&] { events->tree_menu(row, action, argument); });
                         });
        return added;
    };
    const TreeRow& shown = rows_[row];
    switch (shown.menu) {
        case TreeMenuKind::Operation: {
            QMenu* move = menu.addMenu(QStringLiteral("Move to Group"));
            for (const MoveTarget& target : shown.groups)
                entry(*move, from_utf8(target.name), "move-to-group", target.id);
            if (!shown.groups.empty())
                move->addSeparator();
            entry(*move, QStringLiteral("New Group..."), "new-group");
            if (shown.in_group)
                entry(menu, QStringLiteral("Remove from Group"), "remove-from-group");
            menu.addSeparator();
            entry(menu, QStringLiteral("Move Up"), "move-up");
            entry(menu, QStringLiteral("Move Down"), "move-down");
            menu.addSeparator();
            entry(menu, QStringLiteral("Delete Operation"), "delete-operation");
            return;
        }
        case TreeMenuKind::Group:
            entry(menu, QStringLiteral("Rename Group..."), "rename-group");
            menu.addSeparator();
            entry(menu, QStringLiteral("Delete Group"), "delete-group");
            return;
        case TreeMenuKind::Part:
            entry(menu, QStringLiteral("Delete Part"), "delete-part");
            return;
        case TreeMenuKind::Path:
            entry(menu, QStringLiteral("Rename Path..."), "rename-path");
            menu.addSeparator();
            entry(menu, QStringLiteral("Mark Waste..."), "mark-waste");
            entry(menu, QStringLiteral("Unmark Waste"), "unmark-waste")->setEnabled(shown.waste);
            return;
        case TreeMenuKind::NewGroup:
            entry(menu, QStringLiteral("New Group..."), "new-group");
            return;
        case TreeMenuKind::None:
            return;
    }
}

}  // namespace velloran_qt
