#pragma once
// The wizard dialog's widgets: the step line ("velloran-step"), the step
// title ("velloran-step-title"), an untabbed form and the buttons Previous,
// Finish Later, Next (the default) and Cancel. Esc and the window's close
// button report "cancel" like the Cancel button; the dialog closes only
// when its owner is destroyed. GUI thread only.

#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_qt/bridge.hpp"
#include "velloran_qt/form_field.hpp"

class QLabel;
class QPushButton;

namespace velloran_qt {
class FieldForm;
}

namespace velloran_qt::widgets {

class AskingDialog;

struct WizardPageState {
    std::string step;
    std::string title;
    std::vector<FieldRow> fields;
    bool rebuild = false;
    bool previous_enabled = false;
    std::string next_text;
};

class WizardDialog {
  public:
    WizardDialog(std::string_view title, std::unique_ptr<bridge::ffi::WizardEvents> events);
    ~WizardDialog();
    WizardDialog(const WizardDialog&) = delete;
    WizardDialog& operator=(const WizardDialog&) = delete;

    void set_page(WizardPageState state);

  private:
    bridge::AliveFlag alive_;
    std::unique_ptr<bridge::ffi::WizardEvents> events_;
    QPointer<AskingDialog> dialog_;
    QLabel* step_ = nullptr;
    QLabel* title_ = nullptr;
    FieldForm* form_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
};

std::unique_ptr<WizardDialog> new_wizard_dialog(std::string_view title,
                                                std::unique_ptr<bridge::ffi::WizardEvents> events);
void set_wizard_page(WizardDialog& dialog, WizardPageState state);

}  // namespace velloran_qt::widgets
