#pragma once
// The two parts of a library machine that take more than one text box in
// the machine editor: the tool changer's pockets (which library tool sits in
// which pocket) and the spoilboard's alignment pin row. Their texts among
// the editor texts, made from a machine definition and read back into it,
// and their form rows. Pure: the texts, the tool list and the definition
// come in; nothing shared is touched.
//
// A pocket's text is blank or "(empty)" (no tool), a tool's label, or
// "Missing tool " and an id (a tool the list does not hold: a laser or a
// deleted tool), which saving keeps.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/library.hpp"
#include "velloran_client/records/machine.hpp"
#include "velloran_ui_app/controllers/library/form_parsing.hpp"
#include "velloran_ui_app/form_field.hpp"

namespace velloran_ui_app::controllers::library {

inline constexpr int32_t kMaxToolPockets = 400;
inline constexpr std::string_view kToolPocketsKey = "tool_pockets";
inline constexpr std::string_view kPinHolesKey = "pin_holes";
inline constexpr std::string_view kEmptyPocket = "(empty)";
inline constexpr std::string_view kMissingToolPrefix = "Missing tool ";

// "pocket.<n>".
std::string pocket_key(int32_t pocket);

// The tool's "name" when it is a string, else empty; when another tool of
// the list has the same name (tools without one all share the empty name),
// the name and the first eight characters of the id in square brackets.
std::string tool_label(const velloran_client::records::ToolDto& tool,
                       std::span<const velloran_client::records::ToolDto> tools);

// The labels of every tool of the list, in its order.
std::vector<std::string> tool_labels(std::span<const velloran_client::records::ToolDto> tools);

// The "tool_pockets" text as a count from 1 to 400; none for anything else,
// blank included.
std::optional<int32_t> pocket_count(const FormValues& texts);

// Adds the pocket and pin texts of a machine's table and pin row to `texts`.
void fill_pocket_and_pin_texts(FormValues& texts,
                               const std::optional<velloran_client::records::ToolTableDto>& table,
                               const velloran_client::records::PinRowDto& pins,
                               std::span<const velloran_client::records::ToolDto> tools);

// The Alignment Pins and Tool Table sections, with one choice row per
// pocket of the count.
std::vector<FormField> pocket_and_pin_rows(
    const FormValues& texts, std::span<const velloran_client::records::ToolDto> tools);

// The loaded pockets; none when "tool_pockets" is blank. A text that names
// no tool of the list leaves its pocket empty, unreported.
[[nodiscard]] FormResult<std::optional<velloran_client::records::ToolTableDto>> parse_tool_pockets(
    const FormValues& texts, std::span<const velloran_client::records::ToolDto> tools);

// The pin row; a blank text leaves its member absent.
[[nodiscard]] FormResult<velloran_client::records::PinRowDto> parse_pin_row(
    const FormValues& texts);

}  // namespace velloran_ui_app::controllers::library
