#include "widgets/list_rows.hpp"

#include <QAbstractItemView>
#include <QFont>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace velloran_qt::widgets {
namespace {

QString from_utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QTreeWidget* make_list(QWidget* parent) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QStringLiteral("velloran-list"));
    list->setHeaderHidden(true);
    list->setColumnCount(1);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

void fill_list(QTreeWidget& list, const std::vector<ListRow>& rows) {
    list.clear();
    std::vector<QTreeWidgetItem*> parents;
    for (const auto& row : rows) {
        while (parents.size() > row.level)
            parents.pop_back();
        auto* item =
            parents.empty() ? new QTreeWidgetItem(&list) : new QTreeWidgetItem(parents.back());
        item->setText(0, from_utf8(row.text));
        // A row cut short by the list's width (an issue and its advice)
        // reads whole on hover.
        item->setToolTip(0, item->text(0));
        item->setData(0, Qt::UserRole, from_utf8(row.id));
        QFont font = item->font(0);
        font.setWeight(row.bold != 0 ? QFont::Bold : QFont::Normal);
        font.setStyle(static_cast<QFont::Style>(row.style));
        item->setData(0, Qt::FontRole, font);
        item->setFlags(row.selectable != 0 ? Qt::ItemIsSelectable | Qt::ItemIsEnabled
                                           : Qt::ItemIsEnabled);
        parents.push_back(item);
    }
    list.expandAll();
}

void make_current_row(QTreeWidget& list, int32_t position) {
    QTreeWidgetItemIterator it(&list);
    // As an unsigned count, -1 runs past the end.
    for (auto steps = static_cast<uint32_t>(position); steps > 0 && *it != nullptr; --steps)
        ++it;
    QTreeWidgetItem* item = *it;
    list.setCurrentItem(item);
    if (item != nullptr)
        list.scrollToItem(item, QAbstractItemView::EnsureVisible);
    else
        list.clearSelection();
}

QString row_id(const QTreeWidgetItem* item) {
    return item == nullptr ? QString() : item->data(0, Qt::UserRole).toString();
}

bool row_choosable(const QTreeWidgetItem* item) {
    return item != nullptr && (item->flags() & Qt::ItemIsSelectable) && !row_id(item).isEmpty();
}

}  // namespace velloran_qt::widgets
