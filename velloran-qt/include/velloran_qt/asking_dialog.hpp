#pragma once
// A dialog that asks before it goes: Esc and the window's close button call
// the reject handler and nothing else, so the dialog stays open until its
// owner closes it. GUI thread only.

#include <QDialog>
#include <functional>

namespace velloran_qt::widgets {

class AskingDialog final : public QDialog {
  public:
    explicit AskingDialog(QWidget* parent) : QDialog(parent) {}

    // Must be set before the dialog can be rejected.
    void set_reject_handler(std::function<void()> handler) { on_reject_ = std::move(handler); }

    // Neither hides nor finishes the dialog.
    void reject() override;

  private:
    std::function<void()> on_reject_;
};

}  // namespace velloran_qt::widgets
