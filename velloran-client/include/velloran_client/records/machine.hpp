#pragma once
// The equipment records of a library machine: its coolant channels, the
// spoilboard's alignment pin row, the tool changer's table and the collet.
// The window writes them in a machine body and reads them back in the
// library's machine records; values are held as the editor holds them, the
// limits are the server's to check.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velloran_client::records {

// One coolant channel: the G-code lines that switch it on and off.
struct CoolantConfigDto {
    std::string on_command;
    std::string off_command;
    friend bool operator==(const CoolantConfigDto&, const CoolantConfigDto&) = default;
};

// The alignment pin row; an unset value takes the server's default.
struct PinRowDto {
    std::optional<std::vector<int32_t>> holes;
    std::optional<double> row_y;     // mm
    std::optional<double> edge;      // mm
    std::optional<double> diameter;  // mm
    std::optional<double> fit;       // mm
    std::optional<double> depth;     // mm
    std::optional<double> overcut;   // mm
    friend bool operator==(const PinRowDto&, const PinRowDto&) = default;
};

// One loaded pocket of a tool changer.
struct ToolPocketDto {
    int32_t pocket = 0;
    std::string tool_id;
    friend bool operator==(const ToolPocketDto&, const ToolPocketDto&) = default;
};

struct ToolTableDto {
    int32_t pockets = 0;
    std::vector<ToolPocketDto> tools;  // in pocket order
    friend bool operator==(const ToolTableDto&, const ToolTableDto&) = default;
};

struct ColletDto {
    double diameter = 0.0;    // mm
    double wall_angle = 0.0;  // degrees
    friend bool operator==(const ColletDto&, const ColletDto&) = default;
};

}  // namespace velloran_client::records
