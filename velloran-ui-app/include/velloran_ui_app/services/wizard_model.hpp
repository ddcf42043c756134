#pragma once
// The model behind the wizard dialog: the dialog asks it for its title and
// current page, reports field edits and button presses to it, and reads the
// page again each time the model calls the listener it was given. The
// window's wizards implement it with the wizard engine.
//
// Threads: the dialog calls every operation on the GUI thread; the model may
// call its listener from any thread.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_ui_app/form_field.hpp"

namespace velloran_ui_app::services::dialogs {

struct WizardPage {
    // "Step 2 of 5".
    std::string step;
    std::string title;
    std::vector<FormField> fields;
    // "Next", or "Finish" on the last step.
    std::string next_text;
    bool previous_enabled = false;
    // The wizard is over: the dialog closes.
    bool finished = false;
    friend bool operator==(const WizardPage&, const WizardPage&) = default;
};

// The wizard's buttons report "previous", "save-exit", "next" and "cancel"
// (also Esc and the window's close button; the dialog never closes itself).
class WizardModel {
  public:
    virtual ~WizardModel() = default;
    virtual std::string title() = 0;
    virtual WizardPage page() = 0;
    virtual void edited(std::string_view key, std::string_view value) = 0;
    virtual void pressed(std::string_view action) = 0;
    // Keeps `listener`, replacing an earlier one.
    virtual void set_listener(std::function<void()> listener) = 0;
    // The dialog has closed: drop the listener.
    virtual void closed() = 0;
};

}  // namespace velloran_ui_app::services::dialogs
