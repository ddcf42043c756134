#pragma once
// The read-only panel of one tool of the project's pool: its name, kind,
// main dimensions, tool number and the pocket of the machine's tool changer
// it is loaded in. Pure.

#include <cstdint>
#include <variant>
#include <vector>

#include "velloran_ui_app/form_field.hpp"
#include "velloran_ui_app/properties/panel.hpp"

namespace velloran_ui_app::properties {

// Where the tool sits in the project machine's tool changer.
struct ToolPocket {
    // No machine, a machine not in the list, or one without a tool table.
    struct NoTable {
        friend bool operator==(const NoTable&, const NoTable&) = default;
    };
    struct NotLoaded {
        friend bool operator==(const NotLoaded&, const NotLoaded&) = default;
    };
    struct Loaded {
        int32_t pocket = 0;
        friend bool operator==(const Loaded&, const Loaded&) = default;
    };
    using Value = std::variant<NoTable, NotLoaded, Loaded>;
    Value value;
    friend bool operator==(const ToolPocket&, const ToolPocket&) = default;
};

// The first table entry, in table order, that holds the tool by its own id
// or by one of the library tools it descends from.
[[nodiscard]] ToolPocket machine_pocket_of_tool(const records::ProjectDto& project,
                                                const std::vector<records::MachineDto>& machines,
                                                const records::ToolDto& tool);

[[nodiscard]] std::vector<FormField> build_tool_panel(const records::ToolDto& tool,
                                                      const ToolPocket& pocket);

}  // namespace velloran_ui_app::properties
