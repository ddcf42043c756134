#pragma once
// The form dialog, logic side: a FieldForm in a window of its own with an
// OK button of the caller's caption and Cancel. The caller describes the
// form by a fields function of the current values, so the form can change
// while the user fills it in; the done callback gets every value when the
// user accepts, nothing when they cancel or close the window.
//
// Threads: open_form_dialog and show_text_form may be called from any
// thread and return at once; everything else, the fields function and the
// done callback included, runs on the GUI thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_qt/form_field.hpp"

namespace velloran_qt::dialogs {

// A form's values by key: the caller's initial values, then every value the
// user typed or committed.
using FormValues = std::map<std::string, std::string, std::less<>>;

// Called with the current values each time the form is drawn; it must give
// the same rows for the same values.
using FieldsFunction =
    std::shared_ptr<const std::function<std::vector<FormField>(const FormValues&)>>;

struct FormRequest {
    std::string title;
    // The OK button's caption ("Save", for instance).
    std::string accept_text;
    FieldsFunction fields;
    FormValues values;
    // Heading rows open tab pages.
    bool tabbed = false;
};

// Called at most once: the values when accepted, nothing when cancelled or
// closed. A dialog destroyed unanswered (its thread ending) releases it
// uncalled.
using FormDone = std::move_only_function<void(std::optional<FormValues> values)>;
// Whether the user accepted.
using AcceptedDone = std::move_only_function<void(bool accepted)>;

// Any thread: posts run_form_dialog. A request without a fields function is
// a fatal error.
void open_form_dialog(FormRequest request, FormDone done);
// Any thread: a ready-made untabbed form of a bold heading and a selectable
// text.
void show_text_form(std::string_view title, std::string_view heading, std::string_view text,
                    std::string_view accept_text, AcceptedDone done);

// GUI thread (UI tasks). Opens the dialog under the next form dialog number
// and keeps it in the GUI thread's registry until it is answered.
void run_form_dialog(FormRequest request, FormDone done);
// Rows for a dialog that has closed meanwhile are dropped.
void apply_form_rows(uint64_t number, std::vector<FieldRow> rows, std::vector<std::string> captions,
                     bool rebuild);
// Nothing happens for a number that is not registered.
void close_form_dialog(uint64_t number);

}  // namespace velloran_qt::dialogs
