#pragma once
// The pick dialog's widgets: a bold prompt, the filter combo box
// ("velloran-filter"), the list ("velloran-list") and OK / Cancel, OK
// enabled only while the current row is a choice, with an optional action
// button that closes it unanswered. It reports the chosen filter and, once,
// how it closed. GUI thread only.

#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "velloran_qt/bridge.hpp"
#include "velloran_qt/list_row.hpp"

class QDialog;
class QPushButton;
class QTreeWidget;

namespace velloran_qt::widgets {

struct PickDialogSetup {
    std::string title;
    std::string prompt;
    std::string filter_label;
    std::vector<std::string> filters;
    std::string filter;
    std::string accept_text;
    // Empty: no action button ("velloran-pick-action").
    std::string action_text;
};

// The owner of one open pick dialog. Destroying it hides the dialog (its
// signals disconnected first, so closing reports nothing) and deletes it
// later; the receiver goes with it.
class PickDialog {
  public:
    PickDialog(const PickDialogSetup& setup, std::unique_ptr<bridge::ffi::PickEvents> events);
    ~PickDialog();
    PickDialog(const PickDialog&) = delete;
    PickDialog& operator=(const PickDialog&) = delete;

    // Refills the list, makes the row at `position` current (-1: none) and
    // enables OK exactly when that row can be chosen.
    void set_items(const std::vector<ListRow>& rows, int32_t position);

  private:
    void finish(int result);

    bridge::AliveFlag alive_;
    std::unique_ptr<bridge::ffi::PickEvents> events_;
    QPointer<QDialog> dialog_;
    QTreeWidget* list_ = nullptr;
    QPushButton* ok_ = nullptr;
    bool answered_ = false;
    bool acted_ = false;
};

// Creates the dialog and opens it window-modal, returning at once.
std::unique_ptr<PickDialog> new_pick_dialog(const PickDialogSetup& setup,
                                            std::unique_ptr<bridge::ffi::PickEvents> events);
void set_pick_items(PickDialog& dialog, const std::vector<ListRow>& rows, int32_t position);

}  // namespace velloran_qt::widgets
