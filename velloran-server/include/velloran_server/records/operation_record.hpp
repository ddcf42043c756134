#pragma once
// Wire records of a project's operation tree: `OperationDto` for every node
// (an operation or a group) and `GroupDto` for what is particular to a group,
// with the records nested in them. Each has a value writer (an
// insertion-ordered JSON value, for event payloads) and a compact writer
// (JSON text appended to a buffer, for HTTP bodies) that give the same text.
//
// Their keys, kinds and order are declared once, in velloran_wire/operation.hpp
// and velloran_wire/entry_strategy.hpp, and written from there. Common rules
// of every record: an absent optional value written as null where its field
// is nullable and left out where it is not, non-finite numbers as null,
// whole numbers keeping a fraction (12.0), lists as arrays in list order.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "velloran_server/records/wire_enum.hpp"
#include "velloran_wire/operation.hpp"

namespace velloran_server::records {

struct PathRefDto {
    std::string part_id;
    std::string path_id;
};

// Millimetres.
struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

enum class TabsMode : uint8_t { Off, Auto, Manual };
std::string_view to_string(TabsMode mode);
template <>
std::optional<TabsMode> parse_wire<TabsMode>(std::string_view text);

// The holding tabs of a contour-like operation. The writer applies the wire
// rules: `count`, `width` and `height` are null in Off mode (`count` also
// when it does not fit 32 bits), `positions` null unless Manual, and
// `split_faces` written only when true.
struct TabsSpecDto {
    TabsMode mode = TabsMode::Off;
    int64_t count = 0;
    double width = 0.0;
    double height = 0.0;
    std::vector<Vec3> positions;
    bool split_faces = false;
};

// The selector's tag lists as (key, value) pairs as stored; the writer gives
// an object with keys in ascending byte order (a repeated key with its last
// value), or null for an empty list.
struct PathSelectorDto {
    std::vector<std::pair<std::string, std::string>> include_tags;
    std::vector<std::pair<std::string, std::string>> exclude_tags;
    std::optional<std::string> name_include;
    std::optional<std::string> name_exclude;
    std::optional<std::string> part_name_include;
    std::optional<std::string> part_name_exclude;
};

enum class EntryType : uint8_t { Plunge, Ramp, Slot, Helix };
std::string_view to_string(EntryType type);
template <>
std::optional<EntryType> parse_wire<EntryType>(std::string_view text);

// Its fields as velloran_wire/entry_strategy.hpp declares them: `ramp_angle`
// (degrees) for Ramp, Slot and Helix, none (null) for Plunge.
struct EntryStrategyDto {
    EntryType type = EntryType::Plunge;
    std::optional<double> ramp_angle;
};

struct OperationDto {
    std::string id;
    std::string type;  // "group", the kind's type text, or ""
    std::string name;
    bool enabled = true;
    bool effective_enabled = true;
    std::optional<std::string> parent_group_id;
    std::optional<std::string> tool_preset_id;
    std::optional<PathRefDto> edge;
    std::vector<PathRefDto> islands;
    // Property name to value in its JSON form, written as held.
    nlohmann::ordered_json properties = nlohmann::ordered_json::object();
    nlohmann::ordered_json resolved = nlohmann::ordered_json::object();
    std::optional<TabsSpecDto> tabs;
    std::optional<PathSelectorDto> selector;
    std::vector<std::string> validation;
    std::optional<Vec3> entry_point;
    std::optional<EntryStrategyDto> op_entry_strategy;
    std::optional<std::vector<PathRefDto>> matched_paths;
    bool surface_attached = false;
    bool image_attached = false;
};

enum class CutDirection : uint8_t { Climb, Conventional };
std::string_view to_string(CutDirection direction);
template <>
std::optional<CutDirection> parse_wire<CutDirection>(std::string_view text);

enum class Coolant : uint8_t { Off, Stream, Mist, Air };
std::string_view to_string(Coolant coolant);
template <>
std::optional<Coolant> parse_wire<Coolant>(std::string_view text);

enum class LeadType : uint8_t { None, Arc, Tangent, Perpendicular };
std::string_view to_string(LeadType type);
template <>
std::optional<LeadType> parse_wire<LeadType>(std::string_view text);

enum class GroupSide : uint8_t { Top, Bottom };
std::string_view to_string(GroupSide side);
template <>
std::optional<GroupSide> parse_wire<GroupSide>(std::string_view text);

// A group's own cascade overrides; what it inherits is not filled in.
struct GroupDto {
    std::string id;
    std::string type{velloran_wire::kGroupType};  // the one word a group's record carries
    std::vector<std::string> child_ids;
    std::optional<std::string> tool_preset_id;
    std::optional<double> h_feed_rate;
    std::optional<double> v_feed_rate;
    std::optional<double> depth_of_cut;
    std::optional<double> stepover;
    std::optional<int32_t> rpm;
    std::optional<CutDirection> direction;
    std::optional<Coolant> coolant;
    std::optional<double> finish_pass;
    std::optional<bool> spring_pass;
    std::optional<bool> clear_shoulders;
    bool expanded = false;
    bool auto_optimize = false;
    std::optional<EntryStrategyDto> entry_strategy;
    std::optional<LeadType> lead_type;
    std::optional<double> lead_radius;
    std::optional<double> lead_length;
    std::optional<double> lead_overlap;
    std::optional<GroupSide> side;  // key left out when none
};

nlohmann::ordered_json operation_to_value(const OperationDto& record);
nlohmann::ordered_json operations_to_value(const std::vector<OperationDto>& records);
nlohmann::ordered_json group_to_value(const GroupDto& record);
nlohmann::ordered_json groups_to_value(const std::vector<GroupDto>& records);
nlohmann::ordered_json path_ref_to_value(const PathRefDto& record);
nlohmann::ordered_json vec3_to_value(const Vec3& record);
nlohmann::ordered_json tabs_spec_to_value(const TabsSpecDto& record);
nlohmann::ordered_json path_selector_to_value(const PathSelectorDto& record);
nlohmann::ordered_json entry_strategy_to_value(const EntryStrategyDto& record);

void operation_to_json(std::string& out, const OperationDto& record);
// "[" then the records separated by "," then "]".
void operations_to_json(std::string& out, const std::vector<OperationDto>& records);
void group_dtos_to_json(std::string& out, const std::vector<GroupDto>& records);
void path_ref_to_json(std::string& out, const PathRefDto& record);
void path_refs_to_json(std::string& out, const std::vector<PathRefDto>& records);
void vec3_to_json(std::string& out, const Vec3& record);
void vec3_list_to_json(std::string& out, const std::vector<Vec3>& records);
void tags_to_json(std::string& out, const std::vector<std::pair<std::string, std::string>>& tags);
void tabs_spec_to_json(std::string& out, const TabsSpecDto& record);
void path_selector_to_json(std::string& out, const PathSelectorDto& record);
void entry_strategy_to_json(std::string& out, const EntryStrategyDto& record);

}  // namespace velloran_server::records
