#pragma once
// The form dialog, widget side: the owner of one open dialog, held by the
// logic's registry. Its form's edits and typing and the dialog's answer go
// to the FormEvents receiver it owns, and only while it lives. GUI thread
// only.

#include <QPointer>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_qt/bridge.hpp"
#include "velloran_qt/form_field.hpp"

class QDialog;

namespace velloran_qt {

class FieldForm;

class FormDialog {
  public:
    // Builds the dialog under find_parent_window; new_form_dialog shows it.
    FormDialog(std::string_view title, std::string_view accept_text, bool tabbed,
               std::unique_ptr<bridge::ffi::FormEvents> events);
    // Hides the dialog and deletes it later, then drops the receiver (with
    // any done callback still in it, never called) and clears the flag.
    ~FormDialog();
    FormDialog(const FormDialog&) = delete;
    FormDialog& operator=(const FormDialog&) = delete;

    // Null once Qt has deleted the dialog.
    QDialog* dialog() const;

  private:
    friend void set_form_fields(FormDialog& dialog, std::vector<FieldRow> rows,
                                const std::vector<std::string>& captions, bool rebuild);

    bridge::AliveFlag alive_;
    std::unique_ptr<bridge::ffi::FormEvents> events_;
    QPointer<QDialog> dialog_;
    QPointer<FieldForm> form_;
};

// Creates the owner and opens the dialog window-modal; returns at once.
std::unique_ptr<FormDialog> new_form_dialog(std::string_view title, std::string_view accept_text,
                                            bool tabbed,
                                            std::unique_ptr<bridge::ffi::FormEvents> events);
// Applies rows to the dialog's form, then fits the dialog to them.
void set_form_fields(FormDialog& dialog, std::vector<FieldRow> rows,
                     const std::vector<std::string>& captions, bool rebuild);

}  // namespace velloran_qt
