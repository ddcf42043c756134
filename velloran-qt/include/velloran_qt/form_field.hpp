#pragma once
// One row of a form as the window's logic describes it (FormField), and the
// record that carries it across the seam to the FieldForm widget
// (FieldRow). No Qt here: the logic builds rows on any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_ui_app/controllers/library/kind_picker.hpp"

namespace velloran_qt {

// What a row shows. Stored as given: a value outside the table is drawn as
// a plain label.
enum class FieldKind : uint8_t {
    Heading = 0,
    Text = 1,
    MultiLine = 2,
    CheckBox = 3,
    Choice = 4,
    Note = 5,
};

// A small button to the right of a row's editor; pressing it reports its
// id like a committed edit with an empty value. One captioned "R" resets.
struct FieldButton {
    std::string id;
    std::string text;
    bool enabled = true;
};

struct FormField {
    // Handed back with every report; may be empty for headings and notes.
    std::string key;
    // Empty: the editor spans the whole row. A heading's text, which is
    // also its tab caption in a tabbed form.
    std::string label;
    // A text row's text, a check box's own text, a choice row's chosen
    // entry or a note's text.
    std::string value;
    std::vector<std::string> options;
    std::string placeholder;
    std::string tooltip;
    std::vector<FieldButton> buttons;
    bool checked = false;
    bool enabled = true;
    // A note drawn in the placeholder-text colour.
    bool muted = false;
    // In a tabbed form: the row stands below the tab widget.
    bool below_tabs = false;
    FieldKind kind = FieldKind::Note;
};

// A row with no options, placeholder, tooltip or buttons, enabled.
[[nodiscard]] FormField form_field_new(std::string_view key, FieldKind kind, std::string_view label,
                                       std::string value);
// A check-box row without a label; `text` is the box's own text.
[[nodiscard]] FormField form_field_check_box(std::string_view key, std::string_view text,
                                             bool checked);
// A choice row: `selected` as its value, the options in order.
[[nodiscard]] FormField choice_field(std::string_view key, std::string_view label,
                                     std::vector<std::string> options, std::string selected);
// `row` with one more button at the end; chains.
[[nodiscard]] FormField form_field_with_button(FormField row, std::string_view id,
                                               std::string_view text, bool enabled);

// The rows of the new tool's kind picker: the prompt as a plain note row
// without key, then the choice of the offered kinds with the picker's
// current "kind" selected (empty when it has none).
[[nodiscard]] std::vector<FormField> kind_picker_rows(
    std::span<const std::string> offered,
    const velloran_ui_app::controllers::library::FormValues& values);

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
