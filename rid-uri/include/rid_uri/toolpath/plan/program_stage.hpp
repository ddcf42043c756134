#pragma once
// Where a program of a two-sided job runs in the turn-over procedure.

#include <cstdint>
#include <optional>
#include <string_view>

namespace rid_uri::toolpath::plan {

// Stored as a toolpath's pass; a one-sided job's programs have none.
enum class ProgramStage : uint8_t { Pins = 0, Front = 1, Back = 2, Cut = 3 };
std::string_view to_string(ProgramStage stage);  // "pins", "front", "back", "cut"
// The stage of a stored pass; none for no pass or an unknown value.
std::optional<ProgramStage> program_stage(std::optional<uint8_t> pass);

}  // namespace rid_uri::toolpath::plan
