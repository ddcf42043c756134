#pragma once
// The small form in which the user picks the kind of a new tool, described
// without widgets: a line of text, then a choice of the offered kinds, and
// the form rows the window's form dialog draws from it (kind_picker_rows).

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_ui_app/controllers/library/form_parsing.hpp"
#include "velloran_ui_app/form_field.hpp"

namespace velloran_ui_app::controllers::library {

struct KindPicker {
    // A plain line above the choice, without key or input.
    std::string_view prompt = "Select tool type:";
    std::string_view key = "kind";
    std::string_view label = "Type:";
    // As offered, in order.
    std::vector<std::string> options;
    // The picker's current "kind" text, passed on even when it is none of
    // the options; empty when it has none.
    std::string selected;
};

// Laid out again from the picker's current values after every change.
KindPicker kind_picker(std::span<const std::string> offered, const FormValues& values);

// The rows of the picker: the prompt as a plain note row without key, then
// the choice of the offered kinds with the picker's current "kind" selected
// (empty when it has none).
[[nodiscard]] std::vector<FormField> kind_picker_rows(std::span<const std::string> offered,
                                                      const FormValues& values);

}  // namespace velloran_ui_app::controllers::library
