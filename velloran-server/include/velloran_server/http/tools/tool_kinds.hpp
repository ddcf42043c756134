#pragma once
// The eight tool kinds as the API offers them (TOOL_KINDS: the wire word,
// the display names, the constructor from a property list), and those
// constructors with the readers they share. A constructor reads and checks
// the list in a fixed order and stops at the first problem, so a client
// with several mistakes is told about the first in that order; the engine's
// own checks (EndmillDims::create, the kinds' create functions) pass their
// messages through unchanged. Constructors are pure and any thread may call
// them.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "lib_base/uuid.hpp"
#include "rid_uri/property/property_value.hpp"
#include "rid_uri/tool/tool.hpp"
#include "velloran_server/http/tools/property_bag.hpp"

namespace velloran_server::http::tools {

// A new tool of one kind with a fresh bookkeeping (no origins, no machines,
// tool number 0), or the message of the first problem.
using ToolBuildResult = std::expected<rid_uri::tool::SharedTool, std::string>;
using ToolBuild = ToolBuildResult (*)(const lib_base::Uuid& id, const PropertyList& properties);

struct ToolKindEntry {
    rid_uri::tool::ToolKind kind;
    std::string_view display_name;
    // The plural shown for a group of tools of the kind.
    std::string_view category;
    ToolBuild build;

    // The kind's wire word ("flat_endmill", "drill", ...).
    std::string_view discriminator() const { return rid_uri::tool::stored_kind_word(kind); }
    // Whether the tool is of exactly this kind.
    bool is_kind(const rid_uri::tool::Tool& tool) const { return tool.kind_id() == kind; }
};

ToolBuildResult build_flat_endmill(const lib_base::Uuid& id, const PropertyList& properties);
ToolBuildResult build_ball_endmill(const lib_base::Uuid& id, const PropertyList& properties);
ToolBuildResult build_vbit(const lib_base::Uuid& id, const PropertyList& properties);
ToolBuildResult build_tapered_ball_endmill(const lib_base::Uuid& id,
                                           const PropertyList& properties);
ToolBuildResult build_burr_endmill(const lib_base::Uuid& id, const PropertyList& properties);
ToolBuildResult build_drill(const lib_base::Uuid& id, const PropertyList& properties);
ToolBuildResult build_laser(const lib_base::Uuid& id, const PropertyList& properties);
ToolBuildResult build_drag_engraver(const lib_base::Uuid& id, const PropertyList& properties);

// In the order the kind listing shows them.
inline constexpr std::array<ToolKindEntry, 8> TOOL_KINDS = {{
    {rid_uri::tool::ToolKind::FlatEndmill, "Flat Endmill", "Flat Endmills", build_flat_endmill},
    {rid_uri::tool::ToolKind::BallEndmill, "Ball Endmill", "Ball Endmills", build_ball_endmill},
    {rid_uri::tool::ToolKind::VBit, "V-Bit", "V-Bits", build_vbit},
    {rid_uri::tool::ToolKind::TaperedBallEndmill, "Tapered Ball", "Tapered Ball",
     build_tapered_ball_endmill},
    {rid_uri::tool::ToolKind::BurrEndmill, "Burr", "Burrs", build_burr_endmill},
    {rid_uri::tool::ToolKind::TwistDrill, "Drill", "Drills", build_drill},
    {rid_uri::tool::ToolKind::LaserTool, "Laser", "Lasers", build_laser},
    {rid_uri::tool::ToolKind::DragEngraver, "Drag Engraver", "Drag Engravers", build_drag_engraver},
}};

// The row whose discriminator is `word`; null for none.
const ToolKindEntry* find_tool_kind(std::string_view word);

// The readers of a property list; each takes the first pair of its key.
// "property 'name' is required" / "... requires a string, got: ...".
[[nodiscard]] std::expected<std::string, std::string> required_name(const PropertyList& properties);
// Int or Double as a double.
[[nodiscard]] std::expected<double, std::string> required_number(const PropertyList& properties,
                                                                 std::string_view key);
// Int or Double truncated toward zero and clamped to 32 signed bits.
[[nodiscard]] std::expected<int32_t, std::string> required_integer(const PropertyList& properties,
                                                                   std::string_view key);
// height, overallHeight (default: the height), shankWidth, flutes, then
// EndmillDims::create with `diameter`.
[[nodiscard]] std::expected<rid_uri::tool::EndmillDims, std::string> read_endmill_dims(
    const PropertyList& properties, double diameter);

// A value as error messages show it: true, 7, 2.0, 1e-5, oak, Direction(Climb),
// Coolant(Mist), LaserMode(Engrave), Entry(Ramp { angle: 5.0 }).
std::string property_value_text(const rid_uri::property::PropertyValue& value);

}  // namespace velloran_server::http::tools
