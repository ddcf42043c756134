#pragma once
// What the typed readers of operations request bodies must hold for any
// JSON value, shared by the libFuzzer harness and the test that replays its
// corpus. The input is read as the value of a member of a request body
// (through the transport's body reader, so with its nesting limit) and
// handed to every reader: points, point lists, tag maps, property values of
// each type tag, entry strategies, path selectors, tabs, group overrides
// and, onto fresh operations, properties objects. Each reader either returns a value that
// keeps its promises or a refusal with a non-empty message of bounded
// length; none throws. Group overrides are read under every key, and what
// is accepted must be restored by the values captured back from a group.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib_base/uuid.hpp"
#include "rid_uri/operation/operation_factory.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "velloran_server/http/operations/entry_strategy_body.hpp"
#include "velloran_server/http/operations/group_overrides.hpp"
#include "velloran_server/http/operations/properties_object.hpp"
#include "velloran_server/http/operations/property_typing.hpp"
#include "velloran_server/http/operations/request_values.hpp"
#include "velloran_server/http/operations/selector_body.hpp"
#include "velloran_server/http/operations/tabs_body.hpp"
#include "velloran_server/http/support/client_text.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/records/operation_builders.hpp"
#include "velloran_server/records/operation_record.hpp"

namespace velloran_server::fuzz {

namespace ops = http::operations;
using Json = nlohmann::ordered_json;

// Client text is quoted up to kMaxQuotedChars characters of at most 4 bytes,
// each escaped in at most 7 bytes ("\u{1f}").
inline constexpr size_t kMaxRefusalBytes = 200 + 7 * 4 * http::support::kMaxQuotedChars;

// The broken rule of a refusal, or the empty text. Messages in the reading
// wording also stay on one line.
inline std::string check_refusal(std::string_view reader, const std::string& message,
                                 bool reading_wording) {
    if (message.empty())
        return std::string(reader) + " refused without a message";
    if (message.size() > kMaxRefusalBytes)
        return std::string(reader) + " refusal quotes too much: " + message.substr(0, 300);
    if (reading_wording) {
        if (!message.starts_with("invalid type: ") && !message.starts_with("invalid length ") &&
            !message.starts_with("invalid value: "))
            return std::string(reader) + " refusal not in the reading wording: " + message;
        if (message.find('\n') != std::string::npos)
            return std::string(reader) + " refusal spans lines: " + message;
    }
    return {};
}

inline bool is_sorted_unique(const std::vector<std::pair<std::string, std::string>>& tags) {
    return std::adjacent_find(tags.begin(), tags.end(), [](const auto& a, const auto& b) {
               return a.first >= b.first;
           }) == tags.end();
}

inline std::string check_points_and_tags(const Json& value) {
    if (auto point = ops::read_vec3(value)) {
        if (!value.is_object() && !(value.is_array() && value.size() <= 3))
            return "read a point from " + value.dump();
    } else if (auto broken = check_refusal("read_vec3", point.error(), true); !broken.empty()) {
        return broken;
    }
    if (auto points = ops::read_vec3_list(value)) {
        if (!value.is_array() || points->size() != value.size())
            return "read a point list of another length from " + value.dump();
    } else if (auto broken = check_refusal("read_vec3_list", points.error(), true);
               !broken.empty()) {
        return broken;
    }
    if (auto tags = ops::read_tag_map(value)) {
        if (value.is_null() != !tags->has_value())
            return "tag map and null disagree for " + value.dump();
        if (*tags && (!value.is_object() || (*tags)->size() != value.size()))
            return "read a tag map of another size from " + value.dump();
    } else if (auto broken = check_refusal("read_tag_map", tags.error(), true); !broken.empty()) {
        return broken;
    }
    return {};
}

inline std::string check_property_typing(const Json& value) {
    using rid_uri::property::PropertyValue;
    struct Tag {
        const char* tag;
        PropertyValue::Type type;
    };
    static constexpr Tag kTags[] = {
        {"int", PropertyValue::Type::Int},
        {"bool", PropertyValue::Type::Bool},
        {"double", PropertyValue::Type::Double},
        {"string", PropertyValue::Type::Text},
        {"enum:Coolant", PropertyValue::Type::Enum},
        {"complex:EntryStrategy", PropertyValue::Type::Enum},
    };
    for (const Tag& tag : kTags) {
        const rid_uri::property::PropertyDescriptor descriptor("key", tag.tag, std::nullopt,
                                                               std::nullopt, std::nullopt);
        const auto typed = ops::property_value_from_json(descriptor, value);
        if (!typed) {
            if (!typed.error().starts_with("key "))
                return "a typing refusal does not name the property: " + typed.error();
            continue;
        }
        if (std::string_view(tag.tag).starts_with("complex:"))
            return "typed a value for a complex tag";
        if (typed->type() != tag.type)
            return std::string("typed a value of another kind for ") + tag.tag;
        if (const int64_t* n = typed->if_int(); n && (*n < INT32_MIN || *n > INT32_MAX))
            return "an int beyond 32 bits: " + std::to_string(*n);
    }
    return {};
}

inline std::string check_entry_strategy(const Json& value) {
    using Kind = rid_uri::property::EntryStrategy::Kind;
    const auto entry = ops::parse_entry_strategy(value);
    if (!entry)
        return check_refusal("parse_entry_strategy", entry.error(), false);
    if (entry->kind == Kind::Plunge)
        return {};
    if (entry->kind != Kind::Ramp && entry->kind != Kind::Slot && entry->kind != Kind::Helix)
        return "read an entry strategy of no request kind";
    if (!(entry->angle > 0.0))
        return "read an entry angle that is not positive";
    return {};
}

inline std::string check_selector(const Json& value) {
    const auto dto = ops::parse_path_selector_value(value);
    if (!dto)
        return check_refusal("parse_path_selector_value", dto.error(), true);
    if (!value.is_object() && !(value.is_array() && value.size() <= 6))
        return "read a selector from " + value.dump();
    if (!is_sorted_unique(dto->include_tags) || !is_sorted_unique(dto->exclude_tags))
        return "selector tags not in key order";
    const auto selector = ops::path_selector_from_dto(*dto);
    if (selector.include_tags != dto->include_tags || selector.exclude_tags != dto->exclude_tags ||
        selector.name_include != dto->name_include ||
        selector.part_name_exclude != dto->part_name_exclude)
        return "the selector differs from its record";
    return {};
}

inline std::string check_tabs(const Json& value) {
    using rid_uri::operation::TabMode;
    const auto spec = ops::parse_tabs_spec_value(value);
    if (!spec)
        return check_refusal("parse_tabs_spec_value", spec.error(), true);
    const auto tabs = ops::tabs_from_spec(*spec);
    if (!tabs)
        return check_refusal("tabs_from_spec", tabs.error(), false);
    switch (tabs->mode) {
        case TabMode::Off:
            if (!(*tabs == rid_uri::operation::Tabs{}))
                return "off tabs that are not empty";
            break;
        case TabMode::Auto:
            if (!tabs->manual_positions.empty() || !spec->count ||
                tabs->auto_count != static_cast<uint64_t>(*spec->count))
                return "auto tabs that are not the requested count";
            break;
        case TabMode::Manual:
            if (tabs->manual_positions.empty() || tabs->auto_count != tabs->manual_positions.size())
                return "manual tabs whose count is not their positions'";
            break;
    }
    return {};
}

inline std::string check_operation(const char* type, const Json& value) {
    const auto node = rid_uri::operation::create_operation(type, lib_base::Uuid::new_v4(), "F");
    if (!node)
        return std::string("no operation of type ") + type;
    if (auto applied = ops::apply_op_entry_strategy(*node, value); !applied) {
        if (auto broken = check_refusal("apply_op_entry_strategy", applied.error(), false);
            !broken.empty())
            return broken;
    }
    if (!value.is_object())
        return {};
    if (auto applied = ops::apply_properties_object(*node, value); !applied)
        return check_refusal("apply_properties_object", applied.error(), false);
    return {};
}

// A group's record without what no override sets.
inline Json group_settings(const rid_uri::operation::OperationGroup& group) {
    Json record = records::group_to_value(records::build_group_dto(group));
    record.erase("id");
    record.erase("child_ids");
    return record;
}

// The value under every override key, then the value as an overrides
// object: what is accepted is applied to a group, and the values captured
// from that group, applied to a fresh one, give it the same settings.
inline std::string check_group_overrides(const Json& value) {
    static constexpr const char* kKeys[] = {"tool_preset_id", "h_feed_rate",     "v_feed_rate",
                                            "depth_of_cut",   "stepover",        "rpm",
                                            "direction",      "coolant",         "finish_pass",
                                            "spring_pass",    "clear_shoulders", "expanded",
                                            "auto_optimize",  "entry_strategy",  "lead_type",
                                            "lead_radius",    "lead_length",     "lead_overlap",
                                            "start_depth"};
    ops::GroupOverrides accepted;
    for (const char* key : kKeys) {
        auto entry = ops::read_group_override(key, value);
        if (!entry) {
            if (auto broken = check_refusal("read_group_override", entry.error(), false);
                !broken.empty())
                return broken;
            continue;
        }
        if (entry->first != key || entry->second != value)
            return std::string("an override not kept as sent under ") + key;
        accepted.push_back(std::move(*entry));
    }
    if (value.is_object()) {
        if (auto read = ops::parse_group_overrides(value))
            accepted.insert(accepted.end(), read->begin(), read->end());
        else if (auto broken = check_refusal("parse_group_overrides", read.error(), false);
                 !broken.empty())
            return broken;
    }
    auto group = rid_uri::operation::OperationGroup::create("G");
    ops::apply_group_overrides(*group, accepted);
    const auto captured = ops::capture_group_overrides(*group, accepted);
    auto again = rid_uri::operation::OperationGroup::create("G");
    ops::apply_group_overrides(*again, captured);
    if (group_settings(*again) != group_settings(*group))
        return "captured overrides do not restore the group: " + group_settings(*group).dump() +
               " against " + group_settings(*again).dump();
    return {};
}

// The first broken rule, or the empty text.
inline std::string check_request_values(std::string_view input) {
    std::string body = "{\"v\":";
    body.append(input);
    body += "}";
    const auto object = http::support::parse_json_object_body(body);
    if (!object)
        return {};
    // Input may add members after its value; the first member's value is
    // the one the readers get.
    const Json& value = object->begin().value();
    try {
        for (auto check : {check_points_and_tags, check_property_typing, check_entry_strategy,
                           check_selector, check_tabs, check_group_overrides}) {
            if (auto broken = check(value); !broken.empty())
                return broken;
        }
        for (const char* type : {"pocket", "contour", "laser_fill"}) {
            if (auto broken = check_operation(type, value); !broken.empty())
                return broken;
        }
    } catch (const std::exception& e) {
        return std::string("a reader threw: ") + e.what();
    } catch (...) {
        return "a reader threw";
    }
    return {};
}

}  // namespace velloran_server::fuzz
