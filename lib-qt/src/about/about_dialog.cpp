/*
 * Turns an AboutContent into a live dialog and reads open windows back as text. show_about closes
 * the dialog it replaces, builds the new one from heading_label, line_grid and button_box, and
 * records it in a static pointer; the notices button leads to show_notices, which tracks its own
 * window the same way. describe_about_windows starts from those two pointers and finds the widgets
 * by object name, so the names given while building are the contract between the two halves. All
 * of it works on widgets and unlocked statics, hence on the GUI thread.
 */
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "lib_qt/about.hpp"

namespace lib_qt {
namespace {

using about::bridge::ffi::Events;

// The label and the value of one line share the key after their prefixes; describe_about_windows
// relies on that to pair them.
const QString kLabelPrefix = QStringLiteral("about-label-");
const QString kLinePrefix = QStringLiteral("about-line-");
const QString kButtonPrefix = QStringLiteral("about-button-");
constexpr int kIconSize = 96;

// Cleared by Qt when the widget is deleted (both delete themselves on close).
QPointer<QDialog>& current_about() {
    static QPointer<QDialog> dialog;
    return dialog;
}

QPointer<QDialog>& current_notices() {
    static QPointer<QDialog> dialog;
    return dialog;
}

QString from_utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string to_utf8(const QString& text) {
    const auto bytes = text.toUtf8();
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// Takes the first main window found, else the active window. That may be null, and the dialog then
// has no parent.
QWidget* dialog_parent() {
    for (auto* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(widget) != nullptr)
            return widget;
    return QApplication::activeWindow();
}

void show_notices(const QString& text) {
    auto& notices = current_notices();
    // A closed window stays in the pointer until its deferred deletion runs, so visibility is
    // tested too. When a window is already showing, it is only brought forward and the text passed
    // in is not used.
    if (notices && notices->isVisible()) {
        notices->raise();
        notices->activateWindow();
        return;
    }
    auto* dialog = new QDialog(dialog_parent());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Third-Party Notices"));
    // Only a starting size: the application's ScreenFit filter shrinks the dialog on a smaller
    // screen.
    dialog->resize(760, 600);
    auto* layout = new QVBoxLayout(dialog);
    auto* view = new QPlainTextEdit(dialog);
    view->setObjectName(QStringLiteral("about-notices"));
    view->setAccessibleName(QStringLiteral("Third-Party Notices"));
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setPlainText(text);
    layout->addWidget(view, 1);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    layout->addWidget(box);
    notices = dialog;
    dialog->show();
}

QLabel* heading_label(const AboutContent& content, QWidget* parent) {
    auto* heading = new QLabel(from_utf8(content.heading), parent);
    heading->setObjectName(QStringLiteral("about-heading"));
    auto font = heading->font();
    font.setWeight(QFont::Bold);
    // Relative to the style's own font: 10 points become 14.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    heading->setFont(font);
    return heading;
}

QGridLayout* line_grid(const AboutContent& content, QWidget* parent) {
    auto* grid = new QGridLayout;
    int row = 0;
    for (const auto& line : content.lines) {
        const auto key = from_utf8(line.key);
        auto* label = new QLabel(from_utf8(line.label) + QLatin1Char(':'), parent);
        label->setObjectName(kLabelPrefix + key);
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        auto* value = new QLabel(from_utf8(line.value), parent);
        value->setObjectName(kLinePrefix + key);
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        value->setAccessibleName(from_utf8(line.label));
        label->setBuddy(value);
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row, 1);
        ++row;
    }
    // Spare width goes to the values, so the label column stays narrow.
    grid->setColumnStretch(1, 1);
    return grid;
}

QDialogButtonBox* button_box(const AboutContent& content, Events events, QDialog* dialog) {
    auto* box = new QDialogButtonBox(dialog);
    // Each caller button's handler holds a reference; with no such buttons the callable is freed
    // when this function returns.
    auto shared = std::make_shared<const Events>(std::move(events));
    for (const auto& button : content.buttons) {
        auto* push = box->addButton(from_utf8(button.label), QDialogButtonBox::ActionRole);
        push->setObjectName(kButtonPrefix + from_utf8(button.id));
        // The id is copied into the handler because content is gone once show_about returns, long
        // before a press.
        QObject::connect(push, &QPushButton::clicked, push,
                         [shared, id = button.id] { shared->pressed(id); });
    }
    auto* notices =
        box->addButton(QStringLiteral("Third-Party Notices..."), QDialogButtonBox::ActionRole);
    notices->setObjectName(kButtonPrefix + QStringLiteral("notices"));
    // The notices are converted once, here, and kept in the handler for as long as the button
    // lives.
    QObject::connect(notices, &QPushButton::clicked, notices,
                     [text = from_utf8(content.notices)] { show_notices(text); });
    auto* close = box->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    close->setObjectName(kButtonPrefix + QStringLiteral("close"));
    close->setDefault(true);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    return box;
}

}  // namespace

void show_about(AboutContent content, about::bridge::ffi::Events events) {
    auto& current = current_about();
    QPoint kept_position;
    if (current) {
        // Read before closing, as the old dialog may be deleted afterwards.
        kept_position = current->pos();
        current->close();
    }
    auto* dialog = new QDialog(dialog_parent());
    dialog->setObjectName(QStringLiteral("about-box"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(from_utf8(content.title));

    auto* main = new QVBoxLayout(dialog);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(dialog);
    icon->setPixmap(
        QGuiApplication::windowIcon().pixmap(kIconSize, kIconSize, QIcon::Normal, QIcon::Off));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon);
    auto* text = new QVBoxLayout;
    text->addWidget(heading_label(content, dialog));
    text->addLayout(line_grid(content, dialog));
    text->addStretch(1);
    row->addLayout(text, 1);
    main->addLayout(row, 1);
    main->addWidget(button_box(content, std::move(events), dialog));

    // Pointing at the new dialog now means the later deletion of the old one cannot clear the
    // pointer.
    current = dialog;
    if (!kept_position.isNull())
        dialog->move(kept_position);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

std::string describe_about_windows() {
    QStringList lines;
    // A dialog that is closed but not yet deleted counts as not open.
    if (auto about = current_about(); about && about->isVisible()) {
        lines << QStringLiteral("about ") + about->windowTitle();
        if (auto* heading = about->findChild<QLabel*>(QStringLiteral("about-heading")))
            lines << QStringLiteral("heading ") + heading->text();
        for (auto* label : about->findChildren<QLabel*>()) {
            if (!label->objectName().startsWith(kLabelPrefix))
                continue;
            // "about-label-version" gives the key "version", and the value is then looked up as
            // "about-line-version".
            const auto key = label->objectName().mid(kLabelPrefix.size());
            auto* value = about->findChild<QLabel*>(kLinePrefix + key);
            // The three-argument form substitutes in one pass, so a "%1" inside a label or value
            // stays as it is.
            lines << QStringLiteral("line %1 %2 %3")
                         .arg(key, label->text(), value ? value->text() : QString());
        }
        for (auto* button : about->findChildren<QPushButton*>()) {
            if (!button->objectName().startsWith(kButtonPrefix))
                continue;
            lines << QStringLiteral("button %1 %2")
                         .arg(button->objectName().mid(kButtonPrefix.size()), button->text());
        }
    }
    if (auto notices = current_notices(); notices && notices->isVisible()) {
        if (auto* view = notices->findChild<QPlainTextEdit*>(QStringLiteral("about-notices"))) {
            const auto text = view->toPlainText();
            // For the text "A\nB" this reports "notices A", and the length below is 3, line feed
            // included.
            lines << QStringLiteral("notices ") + text.section(QLatin1Char('\n'), 0, 0);
            lines << QStringLiteral("notices-length %1").arg(text.size());
        }
    }
    // Joining an empty list gives the empty string that means no window is open.
    return to_utf8(lines.join(QLatin1Char('\n')));
}

}  // namespace lib_qt
