/*
 * Shows a wizard's pages, one at a time, in a single dialog and turns what the user does into
 * action names and field edits for a receiver. The constructor builds the widgets, connects them
 * and opens the dialog; set_page then fills in the texts, the button states and the form, and is
 * called again for another page. The buttons only report a name, so moving on, saving or
 * cancelling is up to the receiver. The callbacks hold a plain pointer to that receiver, which
 * this object owns, and therefore run behind the shared alive flag.
 */
#include "velloran_qt/wizard_dialog.hpp"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>
#include <utility>

#include "velloran_qt/asking_dialog.hpp"
#include "velloran_qt/field_form.hpp"
#include "velloran_qt/message_dialogs.hpp"
#include "widgets/dispose_dialog.hpp"

namespace velloran_qt::widgets {
namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 560;
constexpr double kTitleScale = 1.5;

// The length is passed along because a string_view need not end in a null byte.
QString from_utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

WizardDialog::WizardDialog(std::string_view title,
                           std::unique_ptr<bridge::ffi::WizardEvents> events)
    : alive_(std::make_shared<bool>(true)), events_(std::move(events)) {
    auto* receiver = events_.get();
    // Makes one guarded callback per action name. The generic parameter pack swallows whatever a
    // caller passes, such as the bool of clicked, so one shape fits the buttons and the reject
    // handler alike.
    auto press = [alive = alive_, receiver](std::string action) {
        return bridge::Guarded(alive, [receiver, action = std::move(action)](auto&&...) {
            bridge::call_receiver("velloran_qt::bridge::ffi::WizardEvents::pressed",
                                  [&] { receiver->pressed(action); });
        });
    };

    auto* dialog = new AskingDialog(find_parent_window());
    dialog_ = dialog;
    // Esc and the window's close button ask the wizard instead of closing.
    dialog->set_reject_handler(press("cancel"));
    dialog->setWindowTitle(from_utf8(title));
    dialog->resize(kWidth, kHeight);

    auto* layout = new QVBoxLayout(dialog);
    step_ = new QLabel(dialog);
    step_->setObjectName(QStringLiteral("velloran-step"));
    // Disabling a label has no effect on input; it only draws the text in the palette's muted
    // colours.
    step_->setEnabled(false);
    layout->addWidget(step_);
    title_ = new QLabel(dialog);
    title_->setObjectName(QStringLiteral("velloran-step-title"));
    QFont font = title_->font();
    font.setWeight(QFont::Bold);
    // Scales the platform's own size, so a 10 pt label font becomes 15 pt.
    font.setPointSizeF(font.pointSizeF() * kTitleScale);
    title_->setFont(font);
    title_->setWordWrap(true);
    layout->addWidget(title_);

    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget();
    auto* inner_layout = new QVBoxLayout(inner);
    // edits_to lets only committed edits through, so the receiver hears nothing of single
    // keystrokes or focus changes.
    form_ = new FieldForm(
        false,
        bridge::edits_to(bridge::Guarded(alive_,
                                         [receiver](std::string_view key, std::string_view value) {
                                             bridge::call_receiver(
                                                 "velloran_qt::bridge::ffi::WizardEvents::edited",
                                                 [&] { receiver->edited(key, value); });
                                         })),
        inner);
    inner_layout->addWidget(form_);
    // The stretch takes the spare height, which keeps a short form at the top of the scroll area.
    inner_layout->addStretch(1);
    scroll->setWidget(inner);
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout();
    previous_ = new QPushButton(QStringLiteral("Previous"), dialog);
    auto* later = new QPushButton(QStringLiteral("Finish Later"), dialog);
    // Created without a text, as set_page supplies one for each page.
    next_ = new QPushButton(dialog);
    next_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    buttons->addWidget(previous_);
    buttons->addStretch(1);
    buttons->addWidget(later);
    buttons->addWidget(next_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons, 0);

    QObject::connect(previous_, &QPushButton::clicked, dialog, press("previous"));
    QObject::connect(later, &QPushButton::clicked, dialog, press("save-exit"));
    QObject::connect(next_, &QPushButton::clicked, dialog, press("next"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, press("cancel"));
    // open() returns at once, so the caller can set the first page after construction.
    dialog->open();
}

WizardDialog::~WizardDialog() {
    velloran_qt::widgets::dispose_dialog(dialog_.data());
    dialog_.clear();
    events_.reset();
    *alive_ = false;
}

void WizardDialog::set_page(WizardPageState state) {
    step_->setText(from_utf8(state.step));
    title_->setText(from_utf8(state.title));
    previous_->setEnabled(state.previous_enabled);
    next_->setText(from_utf8(state.next_text));
    form_->set_fields(std::move(state.fields), QStringList(), state.rebuild);
}

std::unique_ptr<WizardDialog> new_wizard_dialog(std::string_view title,
                                                std::unique_ptr<bridge::ffi::WizardEvents> events) {
    return std::make_unique<WizardDialog>(title, std::move(events));
}

void set_wizard_page(WizardDialog& dialog, WizardPageState state) {
    dialog.set_page(std::move(state));
}

}  // namespace velloran_qt::widgets
