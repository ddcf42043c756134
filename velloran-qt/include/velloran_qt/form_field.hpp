#pragma once
// The record that carries a form row (FormField, the window's logic's) across
// the seam to the FieldForm widget (FieldRow). No Qt here.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_ui_app/controllers/library/kind_picker.hpp"
#include "velloran_ui_app/form_field.hpp"

namespace velloran_qt {

using velloran_ui_app::choice_field;
using velloran_ui_app::FieldButton;
using velloran_ui_app::FieldKind;
using velloran_ui_app::form_field_check_box;
using velloran_ui_app::form_field_new;
using velloran_ui_app::form_field_with_button;
using velloran_ui_app::FormField;

// The rows of the new tool's kind picker (the window's logic builds them).
using velloran_ui_app::controllers::library::kind_picker_rows;

struct FieldRowButton {
    std::string id;
    std::string text;
    uint8_t enabled = 1;
};

// A FormField as the widget receives it, with the place of the row in a
// tabbed form.
struct FieldRow {
    std::string key;
    uint8_t kind = 0;
    std::string label;
    std::string value;
    std::vector<std::string> options;
    uint8_t checked = 0;
    uint8_t enabled = 1;
    std::string placeholder;
    std::string tooltip;
    uint8_t muted = 0;
    std::vector<FieldRowButton> buttons;
    // Shown under the editor when not empty (a refused write, what a group
    // of fields lacks).
    std::string problem;
    // 0 above the tab widget, n ≥ 1 in tab page n, -1 below it.
    int32_t page = 0;
};

// The rows of `fields`, each numbered with its page: a heading and the rows
// after it up to the next heading share the heading's number (1 for the
// first); rows before the first heading get 0, below_tabs rows -1.
[[nodiscard]] std::vector<FieldRow> field_rows_from(std::span<const FormField> fields);
// The labels of the heading rows, in order: the captions of a tabbed form.
[[nodiscard]] std::vector<std::string> tab_captions_from(std::span<const FormField> fields);
// Both lists are as long and every row has the key, kind and label of the
// row at its position in the other; values, options, flags, tooltips,
// placeholders and buttons do not count. A form of the same shape is
// updated in place, any other rebuilt.
[[nodiscard]] bool same_form_shape(std::span<const FormField> a, std::span<const FormField> b);

}  // namespace velloran_qt
