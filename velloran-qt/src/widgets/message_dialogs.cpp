#include "velloran_qt/message_dialogs.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <utility>

namespace velloran_qt::widgets {
namespace {

QString from_utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The answer of one dialog: shared by its signal connections, so it (and a
// callback never answered) goes when the deleted dialog drops them.
struct Once {
    explicit Once(std::unique_ptr<bridge::ffi::Answer> receiver) : answer(std::move(receiver)) {}
    // True the first time only.
    bool claim() { return !std::exchange(done, true); }

    std::unique_ptr<bridge::ffi::Answer> answer;
    bool done = false;
};

// Every dialog of this file: parented, deleted on close, opened
// window-modal without waiting.
void open_dialog(QDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void answer_choice(Once& once, int index) {
    bridge::call_receiver("velloran_qt::bridge::ffi::Answer::choice",
                          [&] { once.answer->choice(index); });
}

}  // namespace

QWidget* find_parent_window() {
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(widget) != nullptr)
            return widget;
    return nullptr;
}

void show_message(std::string_view title, std::string_view text, std::string_view informative,
                  std::string_view detailed, bool critical) {
    auto* box = new QMessageBox(find_parent_window());
    box->setWindowTitle(from_utf8(title));
    box->setText(from_utf8(text));
    box->setInformativeText(from_utf8(informative));
    if (!detailed.empty())
        box->setDetailedText(from_utf8(detailed));
    box->setIcon(critical ? QMessageBox::Critical : QMessageBox::Information);
    open_dialog(box);
}

void ask_text(std::string_view title, std::string_view label, std::string_view initial,
              std::unique_ptr<bridge::ffi::Answer> answer) {
    auto* dialog = new QInputDialog(find_parent_window());
    dialog->setWindowTitle(from_utf8(title));
    dialog->setLabelText(from_utf8(label));
    dialog->setTextValue(from_utf8(initial));
    auto once = std::make_shared<Once>(std::move(answer));
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, once](int result) {
        if (!once->claim())
            return;
        const QByteArray text = dialog->textValue().toUtf8();
        bridge::call_receiver("velloran_qt::bridge::ffi::Answer::text", [&] {
            once->answer->text(result == QDialog::Accepted,
                               {text.constData(), static_cast<size_t>(text.size())});
        });
    });
    open_dialog(dialog);
}

void ask_question(std::string_view text, std::string_view informative,
                  std::unique_ptr<bridge::ffi::Answer> answer) {
    auto* box = new QMessageBox(find_parent_window());
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Unsaved Changes"));
    box->setText(from_utf8(text));
    box->setInformativeText(from_utf8(informative));
    box->setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Save);
    box->setEscapeButton(QMessageBox::Cancel);
    auto once = std::make_shared<Once>(std::move(answer));
    QObject::connect(box, &QDialog::finished, box, [box, once](int) {
        if (!once->claim())
            return;
        const auto button = box->standardButton(box->clickedButton());
        answer_choice(*once, button == QMessageBox::Save      ? 0
                             : button == QMessageBox::Discard ? 1
                                                              : 2);
    });
    open_dialog(box);
}

void ask_question_with_details(std::string_view title, std::string_view text,
                               std::string_view informative,
                               const std::vector<std::string>& choices,
                               std::unique_ptr<bridge::ffi::Answer> answer) {
    auto* box = new QMessageBox(find_parent_window());
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(from_utf8(title));
    box->setText(from_utf8(text));
    box->setInformativeText(from_utf8(informative));
    QList<QAbstractButton*> added;
    for (size_t i = 0; i < choices.size(); ++i) {
        const bool first = i == 0;
        const bool last = i + 1 == choices.size() && choices.size() >= 2;
        const auto role = first  ? QMessageBox::AcceptRole
                          : last ? QMessageBox::RejectRole
                                 : QMessageBox::ActionRole;
        QPushButton* button = box->addButton(from_utf8(choices[i]), role);
        added.push_back(button);
        if (first)
            box->setDefaultButton(button);
        if (last || choices.size() == 1)
            box->setEscapeButton(button);
    }
    auto once = std::make_shared<Once>(std::move(answer));
    QObject::connect(box, &QDialog::finished, box, [box, once, added](int) {
        if (!once->claim())
            return;
        answer_choice(*once, static_cast<int>(added.indexOf(box->clickedButton())));
    });
    open_dialog(box);
}

void ask_file(bool save, std::string_view title, const std::vector<std::string>& filters,
              std::string_view start_folder, std::string_view default_name,
              std::unique_ptr<bridge::ffi::Answer> answer) {
    auto* dialog =
        new QFileDialog(find_parent_window(), from_utf8(title), from_utf8(start_folder), QString());
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    QStringList name_filters;
    for (const auto& filter : filters)
        name_filters << from_utf8(filter);
    dialog->setNameFilters(name_filters);
    if (!default_name.empty())
        dialog->selectFile(from_utf8(default_name));
    auto selected = std::make_shared<QString>();
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [selected](const QString& file) { *selected = file; });
    auto once = std::make_shared<Once>(std::move(answer));
    QObject::connect(dialog, &QDialog::finished, dialog, [once, selected](int result) {
        if (!once->claim())
            return;
        const QByteArray path = result == QDialog::Accepted ? selected->toUtf8() : QByteArray();
        bridge::call_receiver("velloran_qt::bridge::ffi::Answer::path", [&] {
            once->answer->path({path.constData(), static_cast<size_t>(path.size())});
        });
    });
    open_dialog(dialog);
}

}  // namespace velloran_qt::widgets
