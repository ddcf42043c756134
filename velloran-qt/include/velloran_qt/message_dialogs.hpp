#pragma once
// The widget side of the message, question, text and file dialogs: the view
// calls that the dialog services' UI tasks make. Each creates its dialog
// under find_parent_window, deletes it on close, opens it window-modal
// (QDialog::open) and returns at once. The dialog owns the Answer it was
// handed and answers it at most once, when it finishes; it releases it
// (and with it a callback never answered) when it is deleted.
// GUI thread only.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_qt/bridge.hpp"

class QWidget;

namespace velloran_qt::widgets {

// The window a new dialog belongs to: the active window, else the first
// top-level main window, else none.
QWidget* find_parent_window();

// An Information box, or a Critical one; nothing is reported back. The
// detailed text is set only when not empty.
void show_message(std::string_view title, std::string_view text, std::string_view informative,
                  std::string_view detailed, bool critical);

// Answers Answer::text with whether it was accepted and the field's text.
void ask_text(std::string_view title, std::string_view label, std::string_view initial,
              std::unique_ptr<bridge::ffi::Answer> answer);

// "Unsaved Changes": answers Answer::choice with 0 Save, 1 Discard, 2 else.
void ask_question(std::string_view text, std::string_view informative,
                  std::unique_ptr<bridge::ffi::Answer> answer);

// One button per choice; answers Answer::choice with the clicked button's
// position, -1 for none of them.
void ask_question_with_details(std::string_view title, std::string_view text,
                               std::string_view informative,
                               const std::vector<std::string>& choices,
                               std::unique_ptr<bridge::ffi::Answer> answer);

// An open or save dialog; answers Answer::path with the chosen file, or an
// empty text when cancelled.
void ask_file(bool save, std::string_view title, const std::vector<std::string>& filters,
              std::string_view start_folder, std::string_view default_name,
              std::unique_ptr<bridge::ffi::Answer> answer);

}  // namespace velloran_qt::widgets
