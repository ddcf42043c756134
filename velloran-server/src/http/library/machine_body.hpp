#pragma once
// The reader of a machine write body (`MachineWrite`, the body of POST
// /machines and PUT /machines/{id}): a complete library machine, or the
// message of the first check that fails. Checks run in a fixed order and
// nothing is collected; optional scalars of the wrong kind fall back
// silently, while the required group, the enumerations, the numeric limits
// and the equipment records (pin row, tool table, collet) refuse.
//
// It reads nothing but the body: a tool id in a tool table need not name a
// library tool.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib_base/uuid.hpp"
#include "rid_uri/project/machine.hpp"

namespace velloran_server::http::library {

// The machine under `id`, without envelope or fixtures.
[[nodiscard]] std::expected<rid_uri::project::Machine, std::string> read_machine_write(
    const nlohmann::ordered_json& body, const lib_base::Uuid& id);

// The flag rule: absent or null gives none; a boolean itself; a number true
// unless 0; a string true exactly when, trimmed of white space, it is
// "true" in any letter case; an array or object false.
std::optional<bool> read_json_flag(const nlohmann::ordered_json& body, std::string_view key);

// Absent or null: no channel. Anything else: a channel whose commands are
// the strings under "on_command" and "off_command", the empty text where
// there is none.
std::optional<rid_uri::project::CoolantConfig> read_coolant_config(
    const nlohmann::ordered_json& body, std::string_view key);

}  // namespace velloran_server::http::library
