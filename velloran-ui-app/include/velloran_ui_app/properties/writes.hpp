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
#include "velloran_ui_app/properties/panel.hpp"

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

// The holding-tab texts of what is stored: a mode ("off" without tabs),
// the count, width and height ("" where unset), the split flag.
[[nodiscard]] TabsTexts stored_tabs_texts(const records::OperationDto& operation);
// What the holding-tab rows show: the stored texts, overlaid by `held`.
[[nodiscard]] TabsTexts shown_tabs_texts(const records::OperationDto& operation,
                                         const TabsTexts* held);

// The record the server takes for those texts, or, when they make none
// yet, what is missing in the panel's words.
struct TabsRecord {
    std::optional<records::TabsSpecDto> record;
    std::string missing;
};
[[nodiscard]] TabsRecord tabs_record(const records::OperationDto& operation,
                                     const TabsTexts& texts);

// An edit of one holding-tab row. The mode, count, width and height go to
// the server as one record: an edit that leaves the record incomplete (or
// a size typed while the tabs are off) is held, writing nothing.
struct TabsEdit {
    // The held texts after the edit: the earlier held ones and this one.
    TabsTexts texts;
    // SetOperationTabs with the whole record, StartPick for the place
    // button, Nothing while held.
    std::optional<PanelEffect> effect;
    bool held = false;
};
[[nodiscard]] TabsEdit tabs_edit(const records::OperationDto& operation, const TabsTexts* held,
                                 std::string_view key, std::string_view value);
// What the panel says while texts are held: what the record still lacks.
[[nodiscard]] std::string tabs_waiting_text(const records::OperationDto& operation,
                                            const TabsTexts& held);
// Whether what is stored is the record the held texts make: the held
// texts can go.
[[nodiscard]] bool tabs_stored_as_held(const records::OperationDto& operation,
                                       const TabsTexts& held);

// Why the text typed into one of the operation's number rows ("prop." and
// the property's name) cannot be stored: "\"abc\" is not a number", or
// "is not a whole number" for an integer property. None for every other
// row and for a blank text (which clears the property or does nothing).
[[nodiscard]] std::optional<std::string> unreadable_number_text(
    const records::OperationTypeDto* type, std::string_view key, std::string_view value);

// What an edit of one of the operation's rows asks for. `held_tabs` (may
// be null) are the holding-tab texts not stored yet; a tab edit that would
// only be held asks for nothing here (one operation's panel holds it
// through tabs_edit).
[[nodiscard]] std::optional<PanelEffect> operation_field_effect(
    const records::OperationDto& operation, const records::OperationTypeDto* type,
    const TabsTexts* held_tabs, std::string_view key, std::string_view value);

}  // namespace velloran_ui_app::properties
