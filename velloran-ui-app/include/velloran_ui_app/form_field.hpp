#pragma once
// One row of a form as the window's logic describes it. No Qt here: the
// logic builds rows on any thread, and the widget side reads them through
// its bridge.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velloran_ui_app {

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
    friend bool operator==(const FieldButton&, const FieldButton&) = default;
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
    // What is wrong with the row's value, shown under its editor: a write
    // the server refused, or what a group of fields still lacks before it
    // can be stored. Empty: nothing.
    std::string problem;
    FieldKind kind = FieldKind::Note;
    friend bool operator==(const FormField&, const FormField&) = default;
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

}  // namespace velloran_ui_app
