#pragma once
// Small pure text and record helpers shared by the property panels, the
// edit dispatcher, the project tree and the wizards. None keeps state or
// fails.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velloran_client/records/group.hpp"
#include "velloran_client/records/part.hpp"
#include "velloran_client/records/path.hpp"
#include "velloran_client/records/read_error.hpp"

namespace velloran_ui_app::properties {

namespace records = velloran_client::records;

// The first character in its full upper-case form (one character may become
// several), every other in its full lower-case form.
[[nodiscard]] std::string capitalize_word(std::string_view text);
// The first character in its full upper-case form, the rest as it is.
[[nodiscard]] std::string capitalize_first(std::string_view text);

// "END_FOR_END" gives "End For End": pieces between "_" (empty ones
// dropped) each through capitalize_word, joined with one space.
[[nodiscard]] std::string humanize_enum(std::string_view name);
// "flat_endmill" gives "Flat Endmill" and "CW" stays "CW": pieces through
// capitalize_first only. Empty or all-white-space input gives "".
[[nodiscard]] std::string humanize_enum_or_empty(std::string_view name);

// Two decimals at most, rounded half away from zero, trailing zeros and a
// trailing point dropped, never "-0" and never an exponent.
[[nodiscard]] std::string format_length(double value);
// The text every panel writes a number with: whole numbers without a point,
// others in the shortest form that reads back, never an exponent.
[[nodiscard]] std::string format_number(double value);

// The path's name unless it is absent or white space only, then "Path n"
// with n the 1-based position.
[[nodiscard]] std::string path_display_name(const records::PathDto& path, size_t position);

// The modifier layers of the part's chain, innermost first.
[[nodiscard]] std::vector<records::PartModifierDto> part_modifier_chain(
    const records::PartDto& part);

// The child ids that are not ids of groups, in order: a group's own
// operations, without descending into its sub-groups.
[[nodiscard]] std::vector<std::string> operation_direct_children(
    std::span<const records::GroupDto> groups, std::span<const std::string> child_ids);

// (part id, path id) for each selected id that names a path of some part, in
// selection order; the first part in list order that holds the path wins.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> selected_path_refs(
    std::span<const std::string> selected_ids, std::span<const records::PartStateDto> parts);

// The position a list item's key carries ("modifier.2.up"): an optional "+"
// and ASCII digits, at least one, within 64 bits; none for anything else
// (a minus sign, a lone "+", an empty text).
[[nodiscard]] std::optional<uint64_t> parse_key_index(std::string_view text);

// The add-dogbone form's starting texts, by key.
[[nodiscard]] std::map<std::string, std::string> default_dogbone_values();

using WizardData = std::map<std::string, records::JsonValue, std::less<>>;

// A whole 32-bit number stored under `key`: integers in range, and floating
// values without a fraction whose truncation is in range; none otherwise.
[[nodiscard]] std::optional<int32_t> wizard_data_int(const WizardData& data, std::string_view key);

}  // namespace velloran_ui_app::properties
