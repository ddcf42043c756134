/*
 * Checks, applies, captures and reports the settings a group hands down to its operations, carried
 * as a list of key and JSON value pairs. One table, kOverrideKeys, gives each key its kind;
 * override_refusal checks a value by that kind and apply_group_overrides writes it by the same
 * kind. Applying reports no errors, so lists from a request must first pass parse_group_overrides.
 * capture_group_overrides reads the current values under the same keys and in the same form, which
 * lets an undo go through the same apply. The event builder then sends the pairs together with the
 * resolved values of the operations below the group.
 */
#include "velloran_server/http/operations/group_overrides.hpp"

#include <array>

#include "http/operations/request_fields.hpp"
#include "velloran_server/http/operations/entry_strategy_body.hpp"
#include "velloran_server/http/support/client_text.hpp"
#include "velloran_server/http/support/value_limits.hpp"
#include "velloran_server/records/operation_builders.hpp"
#include "velloran_server/records/operation_record.hpp"

namespace velloran_server::http::operations {

namespace {

namespace op = rid_uri::operation;
namespace prop = rid_uri::property;
using Json = nlohmann::ordered_json;
using lib_base::Uuid;

// How a key's value is checked and written.
enum class OverrideKind : uint8_t {
    // Written through the row's set_number; a null unsets it.
    Number,
    // A number cut to a whole int32 before it is bounded and stored.
    Rpm,
    Flag,       // an optional flag of the group's settings
    GroupFlag,  // expanded, auto_optimize: never unset
    Direction,
    Coolant,
    LeadType,
    // A preset's UUID as a string. Its form is checked here, not whether such a preset exists.
    ToolPreset,
    EntryStrategy,
};

// One row of the table. A Number row must give set_number and a Flag row set_flag, because
// apply_group_overrides calls them without a null test; the other kinds leave both null and are
// written by their own case.
struct OverrideKey {
    std::string_view key;
    OverrideKind kind;
    // The setter of a number or an optional flag.
    void (op::OperationCore::*set_number)(std::optional<double>) = nullptr;
    // Comes after set_number, so a Flag row has to fill that place with nullptr first.
    void (op::OperationCore::*set_flag)(std::optional<bool>) = nullptr;
};

// In the order of the group record.
constexpr std::array<OverrideKey, 18> kOverrideKeys = {{
    {"tool_preset_id", OverrideKind::ToolPreset},
    {"h_feed_rate", OverrideKind::Number, &op::OperationCore::set_h_feed_rate},
    {"v_feed_rate", OverrideKind::Number, &op::OperationCore::set_v_feed_rate},
    {"depth_of_cut", OverrideKind::Number, &op::OperationCore::set_depth_of_cut},
    {"stepover", OverrideKind::Number, &op::OperationCore::set_stepover},
    {"rpm", OverrideKind::Rpm},
    {"direction", OverrideKind::Direction},
    {"coolant", OverrideKind::Coolant},
    {"finish_pass", OverrideKind::Number, &op::OperationCore::set_finish_pass},
    {"spring_pass", OverrideKind::Flag, nullptr, &op::OperationCore::set_spring_pass},
    {"clear_shoulders", OverrideKind::Flag, nullptr, &op::OperationCore::set_clear_shoulders},
    {"expanded", OverrideKind::GroupFlag},
    {"auto_optimize", OverrideKind::GroupFlag},
    {"entry_strategy", OverrideKind::EntryStrategy},
    {"lead_type", OverrideKind::LeadType},
    {"lead_radius", OverrideKind::Number, &op::OperationCore::set_lead_radius},
    {"lead_length", OverrideKind::Number, &op::OperationCore::set_lead_length},
    {"lead_overlap", OverrideKind::Number, &op::OperationCore::set_lead_overlap},
}};

// Matches the key exactly, case included. The pointer refers into the constant table and stays
// valid; null means an unknown key.
const OverrideKey* find_key(std::string_view key) {
    for (const OverrideKey& known : kOverrideKeys) {
        if (known.key == key)
            return &known;
    }
    return nullptr;
}

// The text of a string value, or none.
std::optional<std::string_view> text_of(const Json& value) {
    // The view returned below points into the value's own string, so the JSON must outlive it.
    if (!value.is_string())
        return std::nullopt;
    return std::string_view(value.get_ref<const std::string&>());
}

// A refusal of a string key whose text no parser takes.
std::optional<std::string> check_named(std::string_view key, const Json& value,
                                       bool (*known)(std::string_view)) {
    // Shared by the keys whose values are words. The parser arrives as a plain function pointer,
    // so the lambdas passed in must capture nothing.
    const auto text = text_of(value);
    if (!text)
        return std::string(key) + " must be a string";
    if (!known(*text))
        return std::string(key) + " has invalid value: " + support::quote_client_text(*text);
    return std::nullopt;
}

// Calls the parser given as template argument and returns its optional type. A value that is no
// string, null among them, gives an empty optional, which the setters take as unset.
template <auto Parse>
auto parsed(const Json& value) -> decltype(Parse(std::string_view())) {
    const auto text = text_of(value);
    if (!text)
        return std::nullopt;
    return Parse(*text);
}

}  // namespace

// Used for both the check and the write, so the number that was bounded is the number stored:
// 1200.9 is checked and stored as 1200.
std::optional<int32_t> coerce_rpm(const Json& value) {
    return fields::int32_toward_zero(value);
}

// Also serves both sides: the check keeps its error text, and apply keeps its value.
std::expected<prop::EntryStrategy, std::string> read_entry_strategy_override(const Json& value) {
    if (!value.is_object())
        return std::unexpected(std::string("entry_strategy must be an object {type, ramp_angle}"));
    auto entry = parse_entry_strategy(value);
    if (!entry)
        return std::unexpected("entry_strategy invalid: " + entry.error());
    return *entry;
}

namespace {

// Returns the text of a refusal, or nothing when the value may be applied. It changes nothing
// itself.
std::optional<std::string> override_refusal(std::string_view key, const Json& value) {
    // The key is looked up before the null test, so an unknown key is refused even when its value
    // is null.
    const OverrideKey* known = find_key(key);
    if (!known)
        return "unknown group override: " + support::quote_client_text(key);
    // Null is taken for each known key. Applying it unsets the setting, or turns a GroupFlag off.
    if (value.is_null())
        return std::nullopt;
    switch (known->kind) {
        case OverrideKind::Rpm: {
            // Success here also means the value is a number, on which the range refusal below
            // relies when it dereferences number_value.
            const auto rpm = coerce_rpm(value);
            if (!rpm)
                return std::string(key) + " must be an integer";
            // A spindle speed, bounded like the operations' own: the speed
            // stored is the truncated one, so -0.5 (stored as 0) is taken,
            // while the refusal quotes the value as sent.
            if (*rpm < 0 || *rpm > support::kMaxRate)
                return support::number_out_of_range(key, *fields::number_value(value), 0.0,
                                                    support::kMaxRate);
            return std::nullopt;
        }
        case OverrideKind::Number: {
            const auto number = fields::number_value(value);
            if (!number)
                return std::string(key) + " must be a number";
            // Feeds and the depth of cut are never negative; the other
            // numbers are lengths (or, for the stepover, a share of the
            // tool) and lie within the length bound.
            if (key == "h_feed_rate" || key == "v_feed_rate")
                return support::number_out_of_range(key, *number, 0.0, support::kMaxRate);
            // The depth of cut gets the distance check, apart from the length check that the
            // remaining numbers share.
            if (key == "depth_of_cut")
                return support::distance_out_of_range(key, *number);
            return support::length_out_of_range(key, *number);
        }
        // Both kinds of flag take the same values; they part ways in apply, where a null unsets
        // one and means false for the other.
        case OverrideKind::Flag:
        case OverrideKind::GroupFlag:
            if (!value.is_boolean())
                return std::string(key) + " must be a boolean";
            return std::nullopt;
        case OverrideKind::Direction:
            return check_named(key, value, [](std::string_view text) {
                return prop::parse_cut_direction(text).has_value();
            });
        case OverrideKind::Coolant:
            return check_named(key, value, [](std::string_view text) {
                return prop::parse_coolant(text).has_value();
            });
        case OverrideKind::LeadType:
            return check_named(key, value, [](std::string_view text) {
                return prop::parse_lead_type(text).has_value();
            });
        case OverrideKind::ToolPreset: {
            const auto text = text_of(value);
            if (!text)
                return std::string(key) + " must be a string";
            if (!Uuid::parse(*text))
                return std::string(key) + " must be a UUID string";
            return std::nullopt;
        }
        case OverrideKind::EntryStrategy:
            // The parsed strategy is dropped and only an error kept; apply parses the value again.
            if (auto entry = read_entry_strategy_override(value); !entry)
                return std::move(entry.error());
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// Pairs the key with a copy of the JSON as sent. Conversion, such as cutting an rpm to an integer,
// waits until the pair is applied.
std::expected<GroupOverrides::value_type, std::string> read_group_override(std::string_view key,
                                                                           const Json& value) {
    if (auto refusal = override_refusal(key, value))
        return std::unexpected(std::move(*refusal));
    return GroupOverrides::value_type(std::string(key), value);
}

// Stops at the first refused entry and gives up the whole list, so a body with one bad value
// changes no setting. Accepted entries keep the order of the body.
std::expected<GroupOverrides, std::string> parse_group_overrides(const Json& object) {
    GroupOverrides overrides;
    for (const auto& [key, value] : object.items()) {
        auto entry = read_group_override(key, value);
        if (!entry)
            return std::unexpected(std::move(entry.error()));
        overrides.push_back(std::move(*entry));
    }
    return overrides;
}

// Writes the named keys and leaves the group's other settings alone. Entries are applied in list
// order, so a repeated key ends with its last value. Values of the wrong type are not reported
// here but treated as unset.
void apply_group_overrides(op::OperationGroup& group, const GroupOverrides& overrides) {
    op::OperationCore& core = group.core();
    for (const auto& [key, value] : overrides) {
        const OverrideKey* known = find_key(key);
        if (!known)
            continue;
        switch (known->kind) {
            case OverrideKind::Number:
                (core.*(known->set_number))(fields::number_value(value));
                break;
            case OverrideKind::Rpm:
                core.set_rpm(coerce_rpm(value));
                break;
            case OverrideKind::Flag:
                (core.*(known->set_flag))(value.is_boolean() ? std::optional(value.get<bool>())
                                                             : std::nullopt);
                break;
            case OverrideKind::GroupFlag: {
                // These flags have no unset state, so a null, like anything that is not true,
                // becomes false.
                const bool on = value.is_boolean() && value.get<bool>();
                // The key picks the setter here, as the table holds none for this kind. Whatever
                // GroupFlag key is not "expanded" goes to auto_optimize.
                if (key == "expanded")
                    group.set_expanded(on);
                else
                    group.set_auto_optimize(on);
                break;
            }
            case OverrideKind::Direction:
                core.set_direction(parsed<prop::parse_cut_direction>(value));
                break;
            case OverrideKind::Coolant:
                core.set_coolant(parsed<prop::parse_coolant>(value));
                break;
            case OverrideKind::LeadType:
                core.set_lead_type(parsed<prop::parse_lead_type>(value));
                break;
            case OverrideKind::ToolPreset: {
                // Remains empty for a null, which clears the group's preset.
                std::optional<Uuid> id;
                if (const auto text = text_of(value))
                    if (const auto read = Uuid::parse(*text))
                        id = *read;
                core.set_tool_preset_id(id);
                break;
            }
            case OverrideKind::EntryStrategy: {
                // A null is no object, so the read fails and the failure is written as an empty
                // optional: this is how a null clears the strategy.
                auto entry = read_entry_strategy_override(value);
                core.set_entry_strategy(entry ? std::optional(*entry) : std::nullopt);
                break;
            }
        }
    }
}

// Takes the group's present values for the keys in the list, so it has to run before those
// overrides are applied. With {"rpm": 9000} against a group at 12000 it returns {"rpm": 12000},
// ready for apply_group_overrides on undo.
GroupOverrides capture_group_overrides(const op::OperationGroup& group,
                                       const GroupOverrides& overrides) {
    const Json record = records::group_to_value(records::build_group_dto(group));
    GroupOverrides captured;
    captured.reserve(overrides.size());
    for (const auto& entry : overrides) {
        const auto found = record.find(entry.first);
        // A key the record does not hold is captured as null, which apply reads as unset.
        captured.emplace_back(entry.first, found == record.end() ? Json() : *found);
    }
    return captured;
}

namespace {

// Walks down to the operations and adds one entry per operation, keyed by its id. Groups add no
// entry of their own, and an empty group leaves out untouched.
void append_resolved(const op::OperationNode& node, Json& out) {
    if (const op::OperationGroup* group = node.as_group()) {
        for (const auto& child : group->children())
            append_resolved(*child, out);
        return;
    }
    out[node.id().to_string()] = records::resolved_property_values(node);
}

}  // namespace

Json collect_resolved_values(const op::OperationNode& node) {
    // Starts as an object, so a group without operations gives {} and not null.
    Json out = Json::object();
    append_resolved(node, out);
    return out;
}

// The resolved values are read from the tree as it stands, so the overrides must have been applied
// before this is called.
core::events::GroupPropertiesChanged group_properties_changed_event(
    const op::OperationGroup& group, const GroupOverrides& overrides) {
    core::events::GroupPropertiesChanged event;
    event.group_id = group.id().to_string();
    for (const auto& [key, value] : overrides)
        event.properties[key] = value;
    event.resolved = collect_resolved_values(group);
    return event;
}

// The two optionals answer two questions. The outer is empty when the list does not mention the
// preset; an outer value holding an empty inner one means that the preset is being cleared.
// Callers skip their preset handling in the first case and must run it in the second.
std::optional<std::optional<Uuid>> group_tool_preset_entry(const GroupOverrides& overrides) {
    std::optional<std::optional<Uuid>> found;
    for (const auto& [key, value] : overrides) {
        if (key != kGroupToolPresetKey)
            continue;
        std::optional<Uuid> id;
        if (const auto text = text_of(value))
            if (const auto read = Uuid::parse(*text))
                id = *read;
        // Overwrites an earlier find, so a repeated key gives its last value, as it does in
        // apply_group_overrides.
        found = id;
    }
    return found;
}

}  // namespace velloran_server::http::operations
