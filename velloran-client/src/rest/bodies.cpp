/*
 * Turns records into the JSON values that request bodies are made of. Small writers produce a
 * value or fill one key of an object passed in, and the larger ones are composed from them. Absent
 * edges, islands, tags and positions are written as an explicit null, so their keys are present in
 * the body either way; the tabs' split flag is the exception and is left out when false.
 */
#include "velloran_client/rest/bodies.hpp"

#include <utility>

#include "velloran_wire/entry_strategy.hpp"

namespace velloran_client::rest {

using records::JsonValue;

// Wraps a value under a single key: "name" with the text "A" gives {"name":"A"}.
JsonValue object_with(std::string_view key, JsonValue value) {
    JsonValue out = JsonValue::object();
    out[std::string(key)] = std::move(value);
    return out;
}

JsonValue vec3_value(const records::Vec3& point) {
    JsonValue out = JsonValue::object();
    out["x"] = point.x;
    out["y"] = point.y;
    out["z"] = point.z;
    return out;
}

JsonValue path_ref_value(const records::PathRefDto& ref) {
    JsonValue out = JsonValue::object();
    out["part_id"] = ref.part_id;
    out["path_id"] = ref.path_id;
    return out;
}

void write_target_edge_field(JsonValue& object, const std::optional<records::PathRefDto>& edge) {
    object["edge"] = edge ? path_ref_value(*edge) : JsonValue(nullptr);
}

void write_target_islands_field(JsonValue& object,
                                const std::optional<std::vector<records::PathRefDto>>& islands) {
    // No list and an empty list stay distinct: the first is written as null, the second as [].
    if (!islands) {
        object["islands"] = nullptr;
        return;
    }
    JsonValue list = JsonValue::array();
    for (const records::PathRefDto& ref : *islands) {
        list.push_back(path_ref_value(ref));
    }
    object["islands"] = std::move(list);
}

void write_tags_field(JsonValue& object, const char* key,
                      const std::optional<records::StringMap>& tags) {
    // As with islands, absent tags give null but an empty map gives {}.
    if (!tags) {
        object[key] = nullptr;
        return;
    }
    // The map iterates its keys in byte order already.
    JsonValue map = JsonValue::object();
    for (const auto& [name, value] : *tags) {
        map[name] = value;
    }
    object[key] = std::move(map);
}

JsonValue write_path_selector(const records::PathSelectorDto& selector) {
    JsonValue out = JsonValue::object();
    write_tags_field(out, "include_tags", selector.include_tags);
    write_tags_field(out, "exclude_tags", selector.exclude_tags);
    out["name_include"] = optional_value(selector.name_include);
    out["name_exclude"] = optional_value(selector.name_exclude);
    out["part_name_include"] = optional_value(selector.part_name_include);
    out["part_name_exclude"] = optional_value(selector.part_name_exclude);
    return out;
}

JsonValue write_tabs_spec(const records::TabsSpecDto& tabs) {
    JsonValue out = JsonValue::object();
    out["mode"] = tabs.mode;
    out["count"] = optional_value(tabs.count);
    out["width"] = optional_value(tabs.width);
    out["height"] = optional_value(tabs.height);
    // Positions that are set but empty become [], not null.
    if (tabs.positions) {
        JsonValue positions = JsonValue::array();
        for (const records::Vec3& point : *tabs.positions) {
            positions.push_back(vec3_value(point));
        }
        out["positions"] = std::move(positions);
    } else {
        out["positions"] = nullptr;
    }
    // The server's default is false, and the key stays out of bodies that
    // do not split.
    if (tabs.split_faces) {
        out["split_faces"] = true;
    }
    return out;
}

JsonValue entry_strategy_value(const records::EntryStrategyDto& strategy) {
    using records::EntryStrategyDto;
    JsonValue out = JsonValue::object();
    // The key comes from the wire library's field description, looked up by member pointer, so
    // this writer holds no spelling of its own that could drift from it.
    out[velloran_wire::entry_strategy_field<&EntryStrategyDto::type>().name] = strategy.type;
    out[velloran_wire::entry_strategy_field<&EntryStrategyDto::ramp_angle>().name] =
        optional_value(strategy.ramp_angle);
    return out;
}

}  // namespace velloran_client::rest
