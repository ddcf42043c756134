#pragma once
// The machine editor: the texts of one machine under edit (one text per
// field key), the form rows drawn from them, and their conversion back into
// a machine definition when the user saves, with every check in a fixed
// order and the first failure's message as the result. The pockets and the
// pin row have rows and formats of their own (machine_pockets.hpp).
//
// Texts are kept as typed; nothing is read until Save. A check box's text is
// "true" when ticked; any other text is unticked. Pure: the texts, the tool
// list and the machine under edit come in, nothing shared is touched.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/library.hpp"
#include "velloran_client/records/machine.hpp"
#include "velloran_ui_app/controllers/library/form_parsing.hpp"
#include "velloran_ui_app/controllers/library/machine_definition.hpp"
#include "velloran_ui_app/form_field.hpp"

namespace velloran_ui_app::controllers::library {

inline constexpr int32_t kMaxProgramNumber = 99999;
inline constexpr int32_t kMaxOutputDecimals = 6;
inline constexpr double kMaxColletWallAngle = 89.0;

// The key of the editor's Save button, reported as an edit.
inline constexpr std::string_view kSaveKey = "save";

// Every text of the editor for the definition, from an empty map: numbers
// by format_field_number, check boxes "true" or "false", the pockets
// labelled against `tools`.
FormValues machine_editor_texts(const MachineDefinition& machine,
                                std::span<const velloran_client::records::ToolDto> tools);

// The rows for the texts as they stand, the Save row last. `tools` are the
// tools a pocket may hold (the library's without the lasers).
std::vector<FormField> build_machine_editor(
    const FormValues& texts, std::span<const velloran_client::records::ToolDto> tools);

// Whether the key's text is exactly "true".
bool is_checked(const FormValues& texts, std::string_view key);

// The key's text trimmed: blank gives 0, otherwise a decimal number, else
// the number-format message.
[[nodiscard]] FormResult<double> parse_number_or_zero(const FormValues& texts,
                                                      std::string_view key);

struct OutputAndCollet {
    std::optional<int32_t> program_number;
    std::optional<uint8_t> output_decimals;
    std::optional<velloran_client::records::ColletDto> collet;
    friend bool operator==(const OutputAndCollet&, const OutputAndCollet&) = default;
};

// The program number (1 to 99999), the decimals (0 to 6) and the collet (a
// blank diameter is none; a blank angle 0; the diameter positive, the angle
// 0 to 89), read in that order.
[[nodiscard]] FormResult<OutputAndCollet> parse_output_and_collet(const FormValues& texts);

// Save: the texts as a definition, or the first failure's message. What has
// no row (the tool changer flag, each coolant channel's own commands) comes
// from `machine`, the library machine under edit.
[[nodiscard]] FormResult<MachineDefinition> machine_definition_from_texts(
    const FormValues& texts, std::span<const velloran_client::records::ToolDto> tools,
    const velloran_client::records::MachineDto& machine);

}  // namespace velloran_ui_app::controllers::library
