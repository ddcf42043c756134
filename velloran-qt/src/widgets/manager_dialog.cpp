/*
 * Shows a modal dialog with a list, optional search box and button row on the left and a form of
 * fields on the right. State flows in through set_state, which redraws only the list or buttons
 * that differ from last time. What the user does flows out through the ManagerEvents receiver:
 * edits, searches, row choices, button presses and closing. The two directions are kept apart by
 * the updating_ flag, so filling the list is not mistaken for a choice. Handlers hold a plain
 * pointer to the receiver and are guarded by the shared alive_ flag.
 */
#include "velloran_qt/manager_dialog.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

#include "velloran_qt/field_form.hpp"
#include "velloran_qt/message_dialogs.hpp"
#include "widgets/dispose_dialog.hpp"
#include "widgets/list_rows.hpp"

namespace velloran_qt::widgets {
namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 640;
// The list column has no stretch and the form column does, so extra width goes to the form; this
// keeps the list readable.
constexpr int kListMinimumWidth = 320;

QString from_utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The view borrows the bytes, so the array must outlive it. That is why the handlers below keep
// the converted text in a named variable during the call.
std::string_view utf8_view(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}

// Covers what a row shows and whether it can be chosen, so equal signatures mean the list need not
// be refilled. A row "a" with text "Bit", level 1, bold 1, style 0 and selectable 1 gives
// "a|Bit|1|101". The selected row is left out, as moving the selection needs no refill.
QString list_signature(const std::vector<ListRow>& rows) {
    QString signature;
    for (const auto& row : rows)
        signature += QStringLiteral("%1|%2|%3|%4%5%6\n")
                         .arg(from_utf8(row.id), from_utf8(row.text))
                         .arg(row.level)
                         .arg(row.bold)
                         .arg(row.style)
                         .arg(row.selectable);
    return signature;
}

// Leaves out the enabled flag on purpose: set_buttons applies it on every call without rebuilding.
QString button_signature(const std::vector<ManagerButton>& buttons) {
    QString signature;
    for (const auto& button : buttons)
        signature += from_utf8(button.id) + u'|' + from_utf8(button.label) + u'\n';
    return signature;
}

}  // namespace

ManagerDialog::ManagerDialog(std::string_view title,
                             std::unique_ptr<bridge::ffi::ManagerEvents> events)
    : alive_(std::make_shared<bool>(true)), events_(std::move(events)) {
    auto* dialog = new QDialog(find_parent_window());
    dialog_ = dialog;
    dialog->setWindowTitle(from_utf8(title));
    dialog->resize(kWidth, kHeight);

    auto* main = new QVBoxLayout(dialog);
    auto* columns = new QHBoxLayout();
    main->addLayout(columns, 1);

    auto* left = new QVBoxLayout();
    button_row_ = new QHBoxLayout();
    left->addLayout(button_row_, 0);
    search_ = new QLineEdit(dialog);
    search_->setObjectName(QStringLiteral("velloran-search"));
    search_->setPlaceholderText(QStringLiteral("Search: name, kind, maker, part number or size"));
    search_->setAccessibleName(QStringLiteral("Search"));
    search_->setClearButtonEnabled(true);
    // Hidden until a state asks for it through search_visible.
    search_->hide();
    left->addWidget(search_, 0);
    list_ = make_list(dialog);
    list_->setMinimumWidth(kListMinimumWidth);
    left->addWidget(list_, 1);
    columns->addLayout(left, 0);

    auto* right = new QVBoxLayout();
    empty_ = new QLabel(dialog);
    empty_->setObjectName(QStringLiteral("velloran-empty"));
    empty_->setWordWrap(true);
    // Disabled only so that the text is drawn grey.
    empty_->setEnabled(false);
    right->addWidget(empty_);
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget();
    auto* inner_layout = new QVBoxLayout(inner);
    // Owned by events_; the handlers borrow it, so it must not be replaced while the dialog is up.
    auto* receiver = events_.get();
    form_ = new FieldForm(
        true,
        bridge::edits_to(bridge::Guarded(alive_,
                                         [receiver](std::string_view key, std::string_view value) {
                                             bridge::call_receiver(
                                                 "velloran_qt::bridge::ffi::ManagerEvents::edited",
                                                 [&] { receiver->edited(key, value); });
                                         })),
        inner);
    inner_layout->addWidget(form_);
    inner_layout->addStretch(1);
    scroll->setWidget(inner);
    form_area_ = scroll;
    right->addWidget(scroll, 1);
    columns->addLayout(right, 1);

    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    main->addWidget(close, 0);

    // The Close button emits rejected, which ends the dialog through reject and so raises
    // finished, where closing is reported.
    QObject::connect(close, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // textEdited fires for the user's edits and not for setText, so text set from code would not
    // start a search.
    QObject::connect(search_, &QLineEdit::textEdited, dialog,
                     bridge::Guarded(alive_, [receiver](const QString& text) {
                         const QByteArray utf8 = text.toUtf8();
                         bridge::call_receiver("velloran_qt::bridge::ffi::ManagerEvents::searched",
                                               [&] { receiver->searched(utf8_view(utf8)); });
                     }));
    QObject::connect(
        list_, &QTreeWidget::currentItemChanged, dialog,
        bridge::Guarded(alive_, [this, receiver](QTreeWidgetItem* current, QTreeWidgetItem*) {
            // Filling the list or moving its current row in set_state raises this signal too;
            // without the flag each update would be reported as a user's choice.
            if (updating_ || !row_choosable(current))
                return;
            const QByteArray id = row_id(current).toUtf8();
            bridge::call_receiver("velloran_qt::bridge::ffi::ManagerEvents::selected",
                                  [&] { receiver->selected(utf8_view(id)); });
        }));
    QObject::connect(dialog, &QDialog::finished, dialog, bridge::Guarded(alive_, [receiver](int) {
                         bridge::call_receiver("velloran_qt::bridge::ffi::ManagerEvents::closed",
                                               [&] { receiver->closed(); });
                     }));
    // Shown last, once everything is connected. open() returns at once, so the constructor does
    // not wait for the user.
    dialog->open();
}

ManagerDialog::~ManagerDialog() {
    // The dialog goes first, while the receiver still exists, because a signal raised during its
    // disposal may still reach a handler that uses the receiver.
    velloran_qt::widgets::dispose_dialog(dialog_.data());
    dialog_.clear();
    events_.reset();
    *alive_ = false;
}

// Can be called as often as needed. An unchanged list is not refilled, but the current row is set
// each time, since the selection can move while the rows stay the same.
void ManagerDialog::set_state(ManagerState state) {
    updating_ = true;
    QString rows = list_signature(state.rows);
    if (rows != list_signature_) {
        fill_list(*list_, state.rows);
        list_signature_ = std::move(rows);
    }
    make_current_row(*list_, state.selected);
    // Cleared only after both the fill and the row change, as either can raise currentItemChanged.
    updating_ = false;

    set_buttons(state.buttons);
    search_->setVisible(state.search_visible);

    empty_->setText(from_utf8(state.empty_text));
    // Read before the fields are moved into the form below. The hint and the form area are never
    // shown together.
    const bool has_fields = !state.fields.empty();
    empty_->setVisible(!has_fields);
    form_area_->setVisible(has_fields);
    QStringList tabs;
    for (const auto& caption : state.tabs)
        tabs << from_utf8(caption);
    form_->set_fields(std::move(state.fields), tabs, state.rebuild);
}

void ManagerDialog::set_buttons(const std::vector<ManagerButton>& buttons) {
    QString signature = button_signature(buttons);
    if (signature != button_signature_) {
        // takeAt hands over the layout item but not its widget, so both are deleted. The stretch
        // at the end has no widget, and deleting null does nothing.
        while (QLayoutItem* item = button_row_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        auto* receiver = events_.get();
        for (const auto& button : buttons) {
            auto* push = new QPushButton(from_utf8(button.label), dialog_);
            push->setObjectName(from_utf8(button.id));
            QObject::connect(push, &QPushButton::clicked, push,
                             bridge::Guarded(alive_, [receiver, id = button.id](bool) {
                                 bridge::call_receiver(
                                     "velloran_qt::bridge::ffi::ManagerEvents::pressed",
                                     [&] { receiver->pressed(id); });
                             }));
            button_row_->addWidget(push, 0);
        }
        // Keeps the buttons to the left; it was removed with the old buttons, so it is added anew.
        button_row_->addStretch(1);
        button_signature_ = std::move(signature);
    }
    // Enablement is applied on every page, so it never needs a rebuild.
    for (size_t i = 0; i < buttons.size(); ++i) {
        // Button i sits at layout position i because the stretch comes after them all. With three
        // buttons, positions 0 to 2 are visited and the stretch at 3 is not.
        QLayoutItem* item = button_row_->itemAt(static_cast<int>(i));
        if (auto* push = item == nullptr ? nullptr : qobject_cast<QPushButton*>(item->widget()))
            push->setEnabled(buttons[i].enabled);
    }
}

// Ownership of the receiver passes to the dialog, which opens as soon as it is built; destroying
// the returned object takes it down.
std::unique_ptr<ManagerDialog> new_manager_dialog(
    std::string_view title, std::unique_ptr<bridge::ffi::ManagerEvents> events) {
    return std::make_unique<ManagerDialog>(title, std::move(events));
}

void set_manager_state(ManagerDialog& dialog, ManagerState state) {
    dialog.set_state(std::move(state));
}

}  // namespace velloran_qt::widgets
