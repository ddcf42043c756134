#include "velloran_qt/form_dialog_view.hpp"

#include <QByteArray>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QVBoxLayout>
#include <utility>

#include "velloran_qt/field_form.hpp"
#include "velloran_qt/message_dialogs.hpp"
#include "widgets/dispose_dialog.hpp"

namespace velloran_qt {
namespace {

QString from_utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string_view utf8_view(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}

}  // namespace

FormDialog::FormDialog(std::string_view title, std::string_view accept_text, bool tabbed,
                       std::unique_ptr<bridge::ffi::FormEvents> events)
    : alive_(std::make_shared<bool>(true)), events_(std::move(events)) {
    auto* dialog = new QDialog(widgets::find_parent_window());
    dialog_ = dialog;
    dialog->setWindowTitle(from_utf8(title));
    auto* layout = new QVBoxLayout(dialog);

    bridge::ffi::FormEvents* events_ptr = events_.get();
    auto report = [events_ptr](FormReport kind, const QString& key, const QString& value) {
        const QByteArray key_utf8 = key.toUtf8();
        const QByteArray value_utf8 = value.toUtf8();
        switch (kind) {
            case FormReport::Edited:
                bridge::call_receiver("velloran_qt::bridge::ffi::FormEvents::edited", [&] {
                    events_ptr->edited(utf8_view(key_utf8), utf8_view(value_utf8));
                });
                return;
            case FormReport::Typed:
                bridge::call_receiver("velloran_qt::bridge::ffi::FormEvents::typed", [&] {
                    events_ptr->typed(utf8_view(key_utf8), utf8_view(value_utf8));
                });
                return;
            case FormReport::FocusIn:
            case FormReport::FocusOut:
                return;
        }
    };
    auto* form = new FieldForm(tabbed, bridge::Guarded(alive_, std::move(report)), dialog);
    form_ = form;
    layout->addWidget(form, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(from_utf8(accept_text));
    layout->addWidget(buttons, 0);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(
        dialog, &QDialog::finished, dialog, bridge::Guarded(alive_, [events_ptr](int result) {
            bridge::call_receiver("velloran_qt::bridge::ffi::FormEvents::answered",
                                  [&] { events_ptr->answered(result == QDialog::Accepted); });
        }));
}

FormDialog::~FormDialog() {
    velloran_qt::widgets::dispose_dialog(dialog_.data());
    dialog_.clear();
    form_.clear();
    events_.reset();
    *alive_ = false;
    alive_.reset();
}

QDialog* FormDialog::dialog() const {
    return dialog_.data();
}

std::unique_ptr<FormDialog> new_form_dialog(std::string_view title, std::string_view accept_text,
                                            bool tabbed,
                                            std::unique_ptr<bridge::ffi::FormEvents> events) {
    auto owner = std::make_unique<FormDialog>(title, accept_text, tabbed, std::move(events));
    owner->dialog()->open();
    return owner;
}

void set_form_fields(FormDialog& dialog, std::vector<FieldRow> rows,
                     const std::vector<std::string>& captions, bool rebuild) {
    if (!dialog.form_ || !dialog.dialog_)
        return;
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(captions.size()));
    for (const std::string& caption : captions)
        texts.push_back(from_utf8(caption));
    dialog.form_->set_fields(std::move(rows), texts, rebuild);
    dialog.dialog_->adjustSize();
}

}  // namespace velloran_qt
