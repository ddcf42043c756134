/*
 * Copies form fields into plain rows and tab captions, and compares two lists by shape. Rows and
 * captions must come from the same list, because a row's page number counts the headings that
 * supply the captions.
 */
#include "velloran_qt/form_field.hpp"

#include <utility>

namespace velloran_qt {

std::vector<FieldRow> field_rows_from(std::span<const FormField> fields) {
    std::vector<FieldRow> rows;
    rows.reserve(fields.size());
    int32_t headings = 0;
    for (const FormField& field : fields) {
        // Counted before the row is built, so a heading lies on the page it opens: field, heading,
        // field give pages 0, 1, 1, and page n has caption n - 1. A field below the tabs gets -1
        // instead.
        if (field.kind == FieldKind::Heading)
            ++headings;
        FieldRow row{
            .key = field.key,
            .kind = static_cast<uint8_t>(field.kind),
            .label = field.label,
            .value = field.value,
            .options = field.options,
            .checked = static_cast<uint8_t>(field.checked ? 1 : 0),
            .enabled = static_cast<uint8_t>(field.enabled ? 1 : 0),
            .placeholder = field.placeholder,
            .tooltip = field.tooltip,
            .muted = static_cast<uint8_t>(field.muted ? 1 : 0),
            .buttons = {},
            .problem = field.problem,
            .page = field.below_tabs ? -1 : headings,
        };
        row.buttons.reserve(field.buttons.size());
        for (const FieldButton& button : field.buttons)
            row.buttons.push_back(
                {button.id, button.text, static_cast<uint8_t>(button.enabled ? 1 : 0)});
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> tab_captions_from(std::span<const FormField> fields) {
    std::vector<std::string> captions;
    for (const FormField& field : fields)
        if (field.kind == FieldKind::Heading)
            captions.push_back(field.label);
    return captions;
}

// Compares position by position, so reordered fields are another shape, while a changed value,
// option or enabled state is not.
bool same_form_shape(std::span<const FormField> a, std::span<const FormField> b) {
    // Also keeps b[n] in range below.
    if (a.size() != b.size())
        return false;
    for (size_t n = 0; n < a.size(); ++n)
        if (a[n].key != b[n].key || a[n].kind != b[n].kind || a[n].label != b[n].label)
            return false;
    return true;
}

}  // namespace velloran_qt
