#pragma once
// The closed set of tool kinds the library editors know, in their listing
// order, with the id a library tool carries in its `kind`, the singular
// name shown beside a tool and the plural heading of its group (also the
// key under which the tool shelf stores a hidden kind).

#include <array>
#include <cstdint>
#include <string_view>

namespace velloran_ui_app::controllers::library {

// The log target of the tool library editors.
inline constexpr std::string_view kLogTarget = "velloran_ui_app::controllers::library";

enum class ToolKind : uint8_t {
    FlatEndmill,
    BallEndmill,
    VBit,
    TaperedBallEndmill,
    BurrEndmill,
    Drill,
    Laser,
    DragEngraver,
};

struct ToolKindTexts {
    ToolKind kind;
    std::string_view id;
    std::string_view display_name;
    std::string_view group_label;
};

// In the order of the enumeration, which is the listing order.
inline constexpr std::array<ToolKindTexts, 8> kToolKinds = {{
    {ToolKind::FlatEndmill, "flat_endmill", "Flat Endmill", "Flat Endmills"},
    {ToolKind::BallEndmill, "ball_endmill", "Ball Endmill", "Ball Endmills"},
    {ToolKind::VBit, "vbit", "V-Bit", "V-Bits"},
    // Not a plural: the heading reads as the name.
    {ToolKind::TaperedBallEndmill, "tapered_ball_endmill", "Tapered Ball", "Tapered Ball"},
    {ToolKind::BurrEndmill, "burr_endmill", "Burr", "Burrs"},
    {ToolKind::Drill, "drill", "Drill", "Drills"},
    {ToolKind::Laser, "laser", "Laser", "Lasers"},
    {ToolKind::DragEngraver, "drag_engraver", "Drag Engraver", "Drag Engravers"},
}};

inline constexpr const ToolKindTexts& tool_kind_texts(ToolKind kind) {
    return kToolKinds[static_cast<size_t>(kind)];
}
inline constexpr std::string_view tool_kind_id(ToolKind kind) {
    return tool_kind_texts(kind).id;
}
inline constexpr std::string_view tool_kind_display_name(ToolKind kind) {
    return tool_kind_texts(kind).display_name;
}
inline constexpr std::string_view tool_kind_group_label(ToolKind kind) {
    return tool_kind_texts(kind).group_label;
}

// The kind whose id equals the text in full Unicode lower case (not
// trimmed); a flat endmill for every other text, so an unknown kind is
// shown, grouped and searched as one.
ToolKind parse_tool_kind(std::string_view text);

// Whether the text names one of the kinds above in that same reading:
// parse_tool_kind's fallback is for showing, not for writing back.
bool is_known_tool_kind(std::string_view text);

}  // namespace velloran_ui_app::controllers::library
