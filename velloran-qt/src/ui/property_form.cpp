/*
 * Decides when a newly published list of fields may replace the property form on screen, and hands
 * it to the window. A list of the shape last shown goes out at once, while one of another shape
 * waits as long as a field has the focus and goes out when that focus leaves. PropertyForm keeps
 * this state under one mutex, and PropertyEvents sends the window's edits to a dispatcher and its
 * focus changes to the form.
 */
#include "velloran_qt/property_form.hpp"

#include <utility>

#include "lib_base/fatal.hpp"
#include "velloran_qt/bridge.hpp"
#include "velloran_qt/main_window.hpp"

namespace velloran_qt {

std::optional<FormUpdate> plan_form_update(PropertyFormState& state,
                                           std::vector<FormField> fields) {
    // With nothing shown yet there is no shape to match, so the first list counts as a different
    // one and is sent as a rebuild.
    const bool same = state.last_shown && same_form_shape(*state.last_shown, fields);
    if (!same && state.focused_key) {
        state.pending = std::move(fields);
        return std::nullopt;
    }
    // A list that goes out supersedes a waiting one, which would otherwise come back over it when
    // the focus leaves.
    state.pending.reset();
    state.last_shown = fields;
    return FormUpdate{std::move(fields), !same};
}

void post_property_form(std::vector<FieldRow> rows, std::vector<std::string> captions,
                        bool rebuild) {
    bridge::post_window_call([rows = std::move(rows), captions = std::move(captions),
                              rebuild](MainWindow& window) mutable {
        window.set_property_form(std::move(rows), captions, rebuild);
    });
}

PropertyForm::PropertyForm(ShowPropertyForm show) : show_(std::move(show)) {
    if (!show_)
        lib_base::fatal("PropertyForm: no way to show the form");
}

// Shown under the lock: lists planned on two threads (a publisher's and
// the focus leaving on the GUI thread) are handed on in the order they were
// planned, so an older list never lands on top of a newer one.
void PropertyForm::publish(std::vector<FormField> fields) {
    const std::lock_guard lock(mutex_);
    if (auto update = plan_form_update(state_, std::move(fields)))
        show(std::move(*update));
}

void PropertyForm::focus(std::string_view key, bool focused) {
    const std::lock_guard lock(mutex_);
    if (focused) {
        state_.focused_key = std::string(key);
        return;
    }
    // A loss reported for a field that no longer holds the focus is ignored: if B took the focus
    // before A reported its loss, B's hold stays.
    if (!state_.focused_key || *state_.focused_key != key)
        return;
    // Cleared before planning, because plan_form_update would set the list aside again while a key
    // is present.
    state_.focused_key.reset();
    if (!state_.pending)
        return;
    std::vector<FormField> pending = std::move(*state_.pending);
    state_.pending.reset();
    if (auto update = plan_form_update(state_, std::move(pending)))
        show(std::move(*update));
}

void PropertyForm::show(FormUpdate update) const {
    show_(field_rows_from(update.fields), tab_captions_from(update.fields), update.rebuild);
}

PropertyEvents::PropertyEvents(std::shared_ptr<PropertyForm> form, PropertyEditDispatch dispatch)
    : form_(std::move(form)), dispatch_(std::move(dispatch)) {
    if (!form_ || !dispatch_)
        lib_base::fatal("PropertyEvents: no property form or no edit dispatcher");
}

void PropertyEvents::property_edited(std::string_view key, std::string_view value) const {
    dispatch_(key, value);
}

void PropertyEvents::property_focus(std::string_view key, bool focused) const {
    form_->focus(key, focused);
}

}  // namespace velloran_qt
