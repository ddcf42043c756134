#pragma once
// How the property panel's lists reach its form. Values, enabled states
// and options are shown at once and updated in place, so the field being
// typed in is not disturbed; a change of the panel's shape (another subject,
// rows coming or going, a label with a new text) waits while a panel field
// has focus, and the latest such list is shown when the focus leaves.
//
// Concurrency: PropertyForm guards its state with its own mutex; lists are
// published on any thread, focus arrives on the GUI thread. Rows are handed
// on under the lock, in the order they were planned: the showing callable
// only posts (it never calls back into the PropertyForm).

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_qt/form_field.hpp"

namespace velloran_qt {

struct PropertyFormState {
    // What the panel shows now; none before the first list.
    std::optional<std::vector<FormField>> last_shown;
    // The panel field that holds keyboard focus.
    std::optional<std::string> focused_key;
    // A list of a new shape held back while a field has focus.
    std::optional<std::vector<FormField>> pending;
};

struct FormUpdate {
    std::vector<FormField> fields;
    bool rebuild = false;
};

// Run under the state's lock with a newly published list: what to show now,
// or nothing while a list of another shape must wait for the focus to leave
// (it replaces any list already waiting).
[[nodiscard]] std::optional<FormUpdate> plan_form_update(PropertyFormState& state,
                                                         std::vector<FormField> fields);

// Hands rows and tab captions to the property form; called from any thread
// under the PropertyForm's lock, so it must not call back into it.
using ShowPropertyForm = std::function<void(std::vector<FieldRow> rows,
                                            std::vector<std::string> captions, bool rebuild)>;

// The window's showing: a UI task that gives the rows to the main window's
// property form (dropped when there is no window).
void post_property_form(std::vector<FieldRow> rows, std::vector<std::string> captions,
                        bool rebuild);

// One per main window, shared by the panel's observer and the receiver of
// its focus reports.
class PropertyForm {
  public:
    explicit PropertyForm(ShowPropertyForm show = post_property_form);

    // Any thread: the panel published a new list.
    void publish(std::vector<FormField> fields);
    // GUI thread: a panel field gained or lost focus. Losing it shows the
    // waiting list, if any; a key that is not the focused one changes
    // nothing.
    void focus(std::string_view key, bool focused);

  private:
    void show(FormUpdate update) const;

    ShowPropertyForm show_;
    std::mutex mutex_;
    PropertyFormState state_;
};

// The property-edit dispatcher: what an edit of the panel means (a write to
// the server, a refresh of the panel) is its business.
using PropertyEditDispatch = std::function<void(std::string_view key, std::string_view value)>;

// What the main window's receiver does with the property form's reports.
class PropertyEvents {
  public:
    // Giving no dispatcher is a fatal error.
    PropertyEvents(std::shared_ptr<PropertyForm> form, PropertyEditDispatch dispatch);

    // A committed edit, or a row button with its id and an empty value.
    void property_edited(std::string_view key, std::string_view value) const;
    void property_focus(std::string_view key, bool focused) const;

  private:
    std::shared_ptr<PropertyForm> form_;
    PropertyEditDispatch dispatch_;
};

}  // namespace velloran_qt
