#pragma once
// One operation's descriptor-driven rows (kind, label, own and inherited
// value, reset button, the two rows that are disabled while their setting
// has no effect) and what an edit of one of the operation's rows means: at
// most one effect, nothing for a text that does not read or would change
// nothing. Pure: no locks, no I/O, no state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velloran_client/records/field.hpp"
#include "velloran_client/records/operation.hpp"
#include "velloran_client/records/operation_type.hpp"
#include "velloran_ui_app/form_field.hpp"
#include "velloran_ui_app/properties/effects.hpp"

namespace velloran_ui_app::properties {

inline constexpr std::string_view kWritesLogTarget = "velloran_ui_app::properties::writes";

// "depthOfCut" gives "Depth Of Cut": the first character upper-cased and a
// space before each upper-case character that follows one that is not.
[[nodiscard]] std::string property_label(std::string_view name);
// A note's text of a value: a string's characters, an object's "name", else
// the JSON text; then through humanize_enum.
[[nodiscard]] std::string property_value_text(const records::JsonValue& value);
// The row of one descriptor of the operation, key "prop." + name; none for a
// descriptor whose type tag names no editable kind.
[[nodiscard]] std::optional<FormField> property_row(
    const records::OperationDto& operation, const records::OperationTypeDto* type,
    const records::PropertyDescriptorDto& descriptor);

// The edited value when `edited_key` is `field_key`, else the field's
// current text, else "".
[[nodiscard]] std::string edited_or_current_text(std::string_view edited_key,
                                                 std::string_view value, std::string_view field_key,
                                                 const std::optional<std::string>& current);
// A signed 64-bit decimal, white space trimmed, an optional sign; none for
// anything else or an overflow.
[[nodiscard]] std::optional<int64_t> parse_integer_text(std::string_view text);
// "key=value" pieces split at ","; pieces without "=" or with an empty key
// dropped, the later of two equal keys kept. None when no pair is left.
[[nodiscard]] std::optional<records::StringMap> parse_tag_filter(std::string_view text);

// What an edit of one of the operation's rows asks for. `remembered_mode`
// stands in for the stored tabs mode.
[[nodiscard]] std::optional<PanelEffect> operation_field_effect(
    const records::OperationDto& operation, const records::OperationTypeDto* type,
    const std::optional<std::string>& remembered_mode, std::string_view key,
    std::string_view value);

}  // namespace velloran_ui_app::properties
