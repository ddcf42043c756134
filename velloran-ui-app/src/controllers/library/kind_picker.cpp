/*
 * Builds the picker for a kind from the offered names and the form's current value, then turns it
 * into a note row followed by a choice row.
 */
#include "velloran_ui_app/controllers/library/kind_picker.hpp"

#include <utility>

namespace velloran_ui_app::controllers::library {

KindPicker kind_picker(std::span<const std::string> offered, const FormValues& values) {
    KindPicker picker;
    picker.options.assign(offered.begin(), offered.end());
    // Empty when the form holds no value under the key yet.
    picker.selected = form_text(values, picker.key);
    return picker;
}

std::vector<FormField> kind_picker_rows(std::span<const std::string> offered,
                                        const FormValues& values) {
    KindPicker picker = kind_picker(offered, values);
    std::vector<FormField> rows;
    rows.push_back(form_field_new("", FieldKind::Note, "", std::string(picker.prompt)));
    // The options and the selection are moved out, so the picker must not be used for them after
    // this.
    rows.push_back(choice_field(picker.key, picker.label, std::move(picker.options),
                                std::move(picker.selected)));
    return rows;
}

}  // namespace velloran_ui_app::controllers::library
