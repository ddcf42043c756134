#include "velloran_ui_app/form_field.hpp"

#include <utility>

namespace velloran_ui_app {

FormField form_field_new(std::string_view key, FieldKind kind, std::string_view label,
                         std::string value) {
    FormField row;
    row.key = std::string(key);
    row.label = std::string(label);
    row.value = std::move(value);
    row.kind = kind;
    return row;
}

FormField form_field_check_box(std::string_view key, std::string_view text, bool checked) {
    FormField row = form_field_new(key, FieldKind::CheckBox, {}, std::string(text));
    row.checked = checked;
    return row;
}

FormField choice_field(std::string_view key, std::string_view label,
                       std::vector<std::string> options, std::string selected) {
    FormField row = form_field_new(key, FieldKind::Choice, label, std::move(selected));
    row.options = std::move(options);
    return row;
}

FormField form_field_with_button(FormField row, std::string_view id, std::string_view text,
                                 bool enabled) {
    row.buttons.push_back({std::string(id), std::string(text), enabled});
    return row;
}

}  // namespace velloran_ui_app
