#pragma once
// The manager dialog's widgets: the page's buttons above a search box
// ("velloran-search") and the list ("velloran-list") on the left, the
// tabbed form (or the empty-page text, "velloran-empty") on the right,
// Close below. The list and the buttons are rebuilt only when their
// signatures change, so a page that moves the selection or changes values
// or enablement keeps them (and the list's scroll position). GUI thread
// only.

#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_qt/bridge.hpp"
#include "velloran_qt/form_field.hpp"
#include "velloran_qt/list_row.hpp"

class QDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QWidget;

namespace velloran_qt {
class FieldForm;
}

namespace velloran_qt::widgets {

struct ManagerState {
    std::vector<ListRow> rows;
    // Pre-order position of the current row; -1 for none.
    int32_t selected = -1;
    std::vector<ManagerButton> buttons;
    std::vector<FieldRow> fields;
    std::vector<std::string> tabs;
    bool rebuild = false;
    std::string empty_text;
    bool search_visible = false;
};

// The owner of one open manager dialog; destroying it hides the dialog
// (its signals disconnected first, so nothing is reported) and deletes it
// later, then drops the receiver.
class ManagerDialog {
  public:
    ManagerDialog(std::string_view title, std::unique_ptr<bridge::ffi::ManagerEvents> events);
    ~ManagerDialog();
    ManagerDialog(const ManagerDialog&) = delete;
    ManagerDialog& operator=(const ManagerDialog&) = delete;

    void set_state(ManagerState state);

  private:
    void set_buttons(const std::vector<ManagerButton>& buttons);

    bridge::AliveFlag alive_;
    std::unique_ptr<bridge::ffi::ManagerEvents> events_;
    QPointer<QDialog> dialog_;
    QHBoxLayout* button_row_ = nullptr;
    QLineEdit* search_ = nullptr;
    QTreeWidget* list_ = nullptr;
    FieldForm* form_ = nullptr;
    QWidget* form_area_ = nullptr;
    QLabel* empty_ = nullptr;
    QString list_signature_;
    QString button_signature_;
    // Set while a state is applied: the list's own selection changes are
    // not the user's.
    bool updating_ = false;
};

// Creates the dialog and opens it window-modal, returning at once.
std::unique_ptr<ManagerDialog> new_manager_dialog(
    std::string_view title, std::unique_ptr<bridge::ffi::ManagerEvents> events);
void set_manager_state(ManagerDialog& dialog, ManagerState state);

}  // namespace velloran_qt::widgets
