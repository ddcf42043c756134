#include "velloran_qt/pick_dialog.hpp"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

#include "velloran_qt/message_dialogs.hpp"
#include "widgets/dispose_dialog.hpp"
#include "widgets/list_rows.hpp"

namespace velloran_qt::widgets {
namespace {

constexpr int kWidth = 500;
constexpr int kHeight = 500;

QString from_utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

PickDialog::PickDialog(const PickDialogSetup& setup,
                       std::unique_ptr<bridge::ffi::PickEvents> events)
    : alive_(std::make_shared<bool>(true)), events_(std::move(events)) {
    auto* dialog = new QDialog(find_parent_window());
    dialog_ = dialog;
    dialog->setWindowTitle(from_utf8(setup.title));
    dialog->resize(kWidth, kHeight);

    auto* layout = new QVBoxLayout(dialog);
    auto* prompt = new QLabel(from_utf8(setup.prompt), dialog);
    QFont bold = prompt->font();
    bold.setWeight(QFont::Bold);
    prompt->setFont(bold);
    prompt->setWordWrap(true);
    layout->addWidget(prompt, 0);

    auto* filter_row = new QHBoxLayout();
    auto* filter_label = new QLabel(from_utf8(setup.filter_label), dialog);
    auto* filter = new QComboBox(dialog);
    filter->setObjectName(QStringLiteral("velloran-filter"));
    for (const auto& entry : setup.filters)
        filter->addItem(from_utf8(entry));
    filter->setCurrentText(from_utf8(setup.filter));
    filter_label->setBuddy(filter);
    filter_row->addWidget(filter_label, 0);
    filter_row->addWidget(filter, 1);
    layout->addLayout(filter_row, 0);
    // A list with nothing to filter by shows no empty box.
    filter_label->setVisible(!setup.filters.empty());
    filter->setVisible(!setup.filters.empty());

    list_ = make_list(dialog);
    layout->addWidget(list_, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setText(from_utf8(setup.accept_text));
    ok_->setEnabled(false);
    if (!setup.action_text.empty()) {
        QPushButton* action =
            buttons->addButton(from_utf8(setup.action_text), QDialogButtonBox::ActionRole);
        action->setObjectName(QStringLiteral("velloran-pick-action"));
        QObject::connect(action, &QPushButton::clicked, dialog,
                         bridge::Guarded(alive_, [this, dialog](bool) {
                             acted_ = true;
                             dialog->reject();
                         }));
    }
    layout->addWidget(buttons, 0);

    auto* receiver = events_.get();
    QObject::connect(
        filter, &QComboBox::textActivated, dialog,
        bridge::Guarded(alive_, [receiver](const QString& text) {
            const QByteArray utf8 = text.toUtf8();
            bridge::call_receiver("velloran_qt::bridge::ffi::PickEvents::filtered", [&] {
                receiver->filtered({utf8.constData(), static_cast<size_t>(utf8.size())});
            });
        }));
    QPushButton* ok = ok_;
    QObject::connect(list_, &QTreeWidget::currentItemChanged, dialog,
                     [ok](QTreeWidgetItem* current, QTreeWidgetItem*) {
                         ok->setEnabled(row_choosable(current));
                     });
    QTreeWidget* list = list_;
    QObject::connect(list_, &QTreeWidget::itemDoubleClicked, dialog,
                     [list, dialog](QTreeWidgetItem* item, int) {
                         if (!row_choosable(item))
                             return;
                         list->setCurrentItem(item);
                         dialog->accept();
                     });
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     bridge::Guarded(alive_, [this](int result) { finish(result); }));
    dialog->open();
}

PickDialog::~PickDialog() {
    velloran_qt::widgets::dispose_dialog(dialog_.data());
    dialog_.clear();
    events_.reset();
    *alive_ = false;
}

void PickDialog::set_items(const std::vector<ListRow>& rows, int32_t position) {
    fill_list(*list_, rows);
    make_current_row(*list_, position);
    ok_->setEnabled(row_choosable(list_->currentItem()));
}

void PickDialog::finish(int result) {
    if (std::exchange(answered_, true))
        return;
    const bool accepted = result == QDialog::Accepted;
    QByteArray id;
    if (accepted && row_choosable(list_->currentItem()))
        id = row_id(list_->currentItem()).toUtf8();
    bridge::call_receiver("velloran_qt::bridge::ffi::PickEvents::answered", [&] {
        events_->answered(accepted && !id.isEmpty(),
                          {id.constData(), static_cast<size_t>(id.size())});
    });
    if (acted_)
        bridge::call_receiver("velloran_qt::bridge::ffi::PickEvents::acted",
                              [&] { events_->acted(); });
}

std::unique_ptr<PickDialog> new_pick_dialog(const PickDialogSetup& setup,
                                            std::unique_ptr<bridge::ffi::PickEvents> events) {
    return std::make_unique<PickDialog>(setup, std::move(events));
}

void set_pick_items(PickDialog& dialog, const std::vector<ListRow>& rows, int32_t position) {
    dialog.set_items(rows, position);
}

}  // namespace velloran_qt::widgets
