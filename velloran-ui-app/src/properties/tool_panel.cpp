/*
 * Turns a tool record into the read-only rows of its properties panel and works out where the tool
 * sits in the project's machine. machine_pocket_of_tool reduces the project, the machine list and
 * the tool to one of three pocket states, which build_tool_panel takes as input, so the lookup
 * comes first. Values are read from the tool's loosely typed JSON through small readers that yield
 * nothing for a missing or wrongly typed entry, and the optional rows are then left out.
 */
#include "velloran_ui_app/properties/tool_panel.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "velloran_ui_app/properties/helpers.hpp"

namespace velloran_ui_app::properties {

namespace {

constexpr std::string_view kNotLoadedTooltip =
    "Load it into the machine's tool table to export a job that uses it.";

FormField note(std::string_view label, std::string value) {
    return form_field_new({}, FieldKind::Note, label, std::move(value));
}

// The returned pointer points into tool.properties, so it is valid only while the tool lives and
// that JSON stays unchanged.
const records::JsonValue* property(const records::ToolDto& tool, std::string_view name) {
    if (!tool.properties.is_object()) {
        return nullptr;
    }
    const auto found = tool.properties.find(std::string(name));
    return found == tool.properties.end() ? nullptr : &*found;
}

std::optional<double> number_property(const records::ToolDto& tool, std::string_view name) {
    const records::JsonValue* value = property(tool, name);
    if (value == nullptr || !value->is_number()) {
        return std::nullopt;
    }
    return value->get<double>();
}

// A JSON integer within 32 bits; a floating-point 2.0 is not one.
std::optional<int32_t> int_property(const records::ToolDto& tool, std::string_view name) {
    const records::JsonValue* value = property(tool, name);
    if (value == nullptr || !value->is_number_integer()) {
        return std::nullopt;
    }
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    // Unsigned values are checked as uint64_t, because one above the int64_t range would not
    // survive get<int64_t>. For example, 3000000000 exceeds 2147483647 and gives nullopt instead
    // of wrapping to a negative number.
    if (value->is_number_unsigned()) {
        const auto unsigned_value = value->get<uint64_t>();
        if (unsigned_value > static_cast<uint64_t>(kMax)) {
            return std::nullopt;
        }
        return static_cast<int32_t>(unsigned_value);
    }
    const auto signed_value = value->get<int64_t>();
    if (signed_value < kMin || signed_value > kMax) {
        return std::nullopt;
    }
    return static_cast<int32_t>(signed_value);
}

}  // namespace

ToolPocket machine_pocket_of_tool(const records::ProjectDto& project,
                                  const std::vector<records::MachineDto>& machines,
                                  const records::ToolDto& tool) {
    if (!project.machine_id) {
        return {ToolPocket::NoTable{}};
    }
    const auto machine = std::ranges::find(machines, *project.machine_id, &records::MachineDto::id);
    if (machine == machines.end() || !machine->tool_table) {
        return {ToolPocket::NoTable{}};
    }
    // A match on one of the tool's origin_ids counts like a match on its own id. The first
    // matching entry in table order wins, so a tool listed twice reports the earlier pocket.
    for (const records::ToolPocketDto& entry : machine->tool_table->tools) {
        if (entry.tool_id == tool.id ||
            std::ranges::find(tool.origin_ids, entry.tool_id) != tool.origin_ids.end()) {
            return {ToolPocket::Loaded{entry.pocket}};
        }
    }
    return {ToolPocket::NotLoaded{}};
}

std::vector<FormField> build_tool_panel(const records::ToolDto& tool, const ToolPocket& pocket) {
    std::vector<FormField> rows;
    const records::JsonValue* name = property(tool, "name");
    // Name and Kind get a row in any case; a name that is missing or not a string shows as empty
    // text.
    rows.push_back(
        note("Name", name != nullptr && name->is_string() ? name->get<std::string>() : ""));
    rows.push_back(note("Kind", humanize_enum_or_empty(tool.kind)));
    if (const auto diameter = number_property(tool, "diameter")) {
        rows.push_back(note("Diameter (mm)", format_number(*diameter)));
    }
    if (const auto flutes = int_property(tool, "flutes")) {
        rows.push_back(note("Flutes", std::to_string(*flutes)));
    }
    if (const auto shank = number_property(tool, "shankWidth")) {
        rows.push_back(note("Shank (mm)", format_number(*shank)));
    }
    if (const auto height = number_property(tool, "overallHeight")) {
        rows.push_back(note("Overall Height (mm)", format_number(*height)));
    }
    // A number of zero or below is treated like an absent one and gets no row.
    if (const auto number = int_property(tool, "toolNumber"); number && *number > 0) {
        rows.push_back(note("Tool Number", std::to_string(*number)));
    }
    // NoTable matches neither branch, so no Pocket row appears when there is no table to look in.
    if (const auto* loaded = std::get_if<ToolPocket::Loaded>(&pocket.value)) {
        rows.push_back(note("Pocket", std::to_string(loaded->pocket)));
    } else if (std::holds_alternative<ToolPocket::NotLoaded>(pocket.value)) {
        FormField row = note("Pocket", "none");
        row.tooltip = std::string(kNotLoadedTooltip);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace velloran_ui_app::properties
