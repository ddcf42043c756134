#include "velloran_ui_session/compare.hpp"

namespace velloran_ui_session {

using velloran_client::records::JsonValue;
using Kind = JsonValue::value_t;

bool json_equal(const JsonValue& a, const JsonValue& b) {
    // nlohmann's own == compares numbers across their kinds and objects in
    // entry order; the session needs neither.
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
        case Kind::number_integer:
            return a.get<int64_t>() == b.get<int64_t>();
        case Kind::number_unsigned:
            return a.get<uint64_t>() == b.get<uint64_t>();
        case Kind::number_float:
            return a.get<double>() == b.get<double>();
        case Kind::array: {
            if (a.size() != b.size())
                return false;
            for (size_t i = 0; i < a.size(); ++i) {
                if (!json_equal(a[i], b[i]))
                    return false;
            }
            return true;
        }
        case Kind::object: {
            if (a.size() != b.size())
                return false;
            for (const auto& [key, value] : a.items()) {
                const auto other = b.find(key);
                if (other == b.end() || !json_equal(value, *other))
                    return false;
            }
            return true;
        }
        default:
            return a == b;
    }
}

bool same_tool_preset(const velloran_client::records::ToolPresetDto& a,
                      const velloran_client::records::ToolPresetDto& b) {
    return a.id == b.id && a.tool_id == b.tool_id && json_equal(a.properties, b.properties) &&
           a.meta == b.meta;
}

bool same_tool(const velloran_client::records::ToolDto& a,
               const velloran_client::records::ToolDto& b) {
    return a.id == b.id && a.kind == b.kind && json_equal(a.properties, b.properties) &&
           a.origin_ids == b.origin_ids && a.meta == b.meta;
}

bool same_operation(const velloran_client::records::OperationDto& a,
                    const velloran_client::records::OperationDto& b) {
    return a.id == b.id && a.type == b.type && a.name == b.name && a.enabled == b.enabled &&
           a.effective_enabled == b.effective_enabled && a.parent_group_id == b.parent_group_id &&
           a.tool_preset_id == b.tool_preset_id && a.edge == b.edge && a.islands == b.islands &&
           json_equal(a.properties, b.properties) && json_equal(a.resolved, b.resolved) &&
           a.tabs == b.tabs && a.selector == b.selector && a.validation == b.validation &&
           a.entry_point == b.entry_point && a.op_entry_strategy == b.op_entry_strategy &&
           a.matched_paths == b.matched_paths && a.surface_attached == b.surface_attached &&
           a.image_attached == b.image_attached;
}

bool same_group(const velloran_client::records::GroupDto& a,
                const velloran_client::records::GroupDto& b) {
    // No JSON inside a group record.
    return a == b;
}

bool same_part_state(const velloran_client::records::PartStateDto& a,
                     const velloran_client::records::PartStateDto& b) {
    // No JSON inside parts and paths either.
    return a.part == b.part && a.paths == b.paths;
}

}  // namespace velloran_ui_session
