#pragma once
// The reader of a machine write body (`MachineWrite`, the body of POST
// /machines and PUT /machines/{id}): a complete library machine, or the
// message of the first check that fails. Checks run in a fixed order and
// nothing is collected: the name, the required group and the work area,
// then every member of another kind than velloran_wire/machine.hpp
// declares ("supports_laser: invalid type: string \"yes\", expected a
// boolean"), then the enumerations, the numeric limits and the equipment
// records (pin row, tool table, collet). Every number must lie in the range
// its declaration gives it; the refusal names the member and the range. An
// optional member absent or null takes its default.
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

// Absent or null: no channel. An object (or an array of its fields in
// order) gives a channel whose commands are the strings under "on_command"
// and "off_command", the empty text where one is absent; a command of
// another kind is refused, naming `key`.
[[nodiscard]] std::expected<std::optional<rid_uri::project::CoolantConfig>, std::string>
read_coolant_config(const nlohmann::ordered_json& body, std::string_view key);

}  // namespace velloran_server::http::library
