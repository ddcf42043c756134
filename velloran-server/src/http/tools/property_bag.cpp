/*
 * Turns a JSON property bag into typed property values and builds a tool preset from a request
 * body. Control runs from tool_preset_from_request, which checks the tool id and the bag, through
 * with_material_alias and convert_property_bag down to one reader per descriptor type. A property
 * that has a descriptor is held to its type, while one without is kept in whatever form its JSON
 * kind suggests. Failures travel up as message strings in std::expected, and the first one ends
 * the conversion. No state is kept between calls.
 */
#include "velloran_server/http/tools/property_bag.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "lib_base/ascii.hpp"
#include "lib_base/unicode.hpp"
#include "velloran_server/http/operations/entry_strategy_body.hpp"
#include "velloran_server/http/support/value_limits.hpp"
#include "velloran_server/json/text.hpp"
#include "velloran_server/records/property_value.hpp"
#include "velloran_server/records/tool_record.hpp"
#include "velloran_wire/tool.hpp"

namespace velloran_server::http::tools {

namespace {

namespace prop = rid_uri::property;
namespace support = velloran_server::http::support;
using Json = nlohmann::ordered_json;
using prop::OptionalValue;
using prop::PropertyValue;

// 2^63: the first double past the signed 64-bit range.
constexpr double kInt64Bound = 9223372036854775808.0;

using lib_base::ascii::equal_ignoring_case;
using lib_base::ascii::to_lower;

// A JSON integer that fits in 64 signed bits; nothing for every other value.
std::optional<int64_t> exact_integer(const Json& value) {
    // The library reports unsigned numbers as integers too, so the second test keeps them out of
    // this branch. Read as int64_t here, a value above the signed maximum would turn negative.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<int64_t>();
    if (value.is_number_unsigned()) {
        const uint64_t u = value.get<uint64_t>();
        if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return static_cast<int64_t>(u);
    }
    return std::nullopt;
}

// Accepts fractions as well and cuts them towards zero: 3.9 gives 3 and -3.9 gives -3. Whole
// numbers take the exact path first, because a detour through double would round those beyond
// 2^53.
std::expected<OptionalValue, std::string> read_integer(const prop::PropertyDescriptor& d,
                                                       const Json& value) {
    const std::string refusal = d.name + " requires an integer";
    if (!value.is_number())
        return std::unexpected(refusal);
    if (const auto exact = exact_integer(value))
        return PropertyValue::of_int(*exact);
    // Only an unsigned number above the signed maximum gets this far, such as 9223372036854775808.
    if (value.is_number_unsigned())
        return std::unexpected(refusal);
    const double truncated = std::trunc(value.get<double>());
    // The bounds differ on purpose: -2^63 fits in int64_t, +2^63 does not. Casting a double
    // outside them is undefined behaviour, so the test has to come before the cast. Written as a
    // negation, it also refuses NaN, for which both comparisons are false.
    if (!(truncated >= -kInt64Bound && truncated < kInt64Bound))
        return std::unexpected(refusal);
    return PropertyValue::of_int(static_cast<int64_t>(truncated));
}

// The index of the first name equal to `text` in any ASCII case.
std::optional<size_t> match_name(std::span<const std::string_view> names, std::string_view text) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (equal_ignoring_case(names[i], text))
            return i;
    }
    return std::nullopt;
}

// Matches the text against the name list of the enum type in any ASCII case, then builds the value
// from the list's own spelling. A new enum type needs a branch in the list selection, and one in
// the value selection too unless it is to be stored by name.
std::expected<OptionalValue, std::string> read_enum(const prop::PropertyDescriptor& d,
                                                    std::string_view enum_type, const Json& value) {
    if (!value.is_string())
        return std::unexpected(d.name + " requires a string enum value");
    std::span<const std::string_view> names;
    if (enum_type == "CutDirection")
        names = prop::cut_direction_names();
    else if (enum_type == "Coolant")
        names = prop::coolant_names();
    else if (enum_type == "LaserMode")
        names = prop::laser_mode_names();
    else if (enum_type == "LeadType")
        names = prop::lead_type_names();
    else
        return std::unexpected(
            fmt::format("unknown enum type '{}' for property '{}'", enum_type, d.name));
    const auto index = match_name(names, value.get_ref<const std::string&>());
    if (!index) {
        std::string listed;
        for (const std::string_view name : names) {
            if (!listed.empty())
                listed += ", ";
            listed += to_lower(name);
        }
        return std::unexpected(d.name + " must be one of: " + listed);
    }
    // From here on the table's spelling is used, not the client's. The dereferences below rely on
    // each parser accepting every name of its own list.
    const std::string_view name = names[*index];
    if (enum_type == "CutDirection")
        return PropertyValue::of_direction(*prop::parse_cut_direction(name));
    if (enum_type == "Coolant")
        return PropertyValue::of_coolant(*prop::parse_coolant(name));
    if (enum_type == "LaserMode")
        return PropertyValue::of_laser_mode(*prop::parse_laser_mode(name));
    // LeadType is the one type left here; it is stored as its listed name instead of a parsed enum
    // value.
    return PropertyValue::of_enum(std::string(name));
}

// The entry strategy by the one reader of every route that takes one.
std::expected<OptionalValue, std::string> read_entry_strategy(const prop::PropertyDescriptor& d,
                                                              const Json& value) {
    // read_typed has already answered null with an empty value, which is why the message offers
    // null although this test would refuse it.
    if (!value.is_object())
        return std::unexpected(d.name + " must be an EntryStrategy object or null");
    auto entry = operations::parse_entry_strategy(value);
    if (!entry)
        return std::unexpected("invalid " + d.name + ": " + entry.error());
    return PropertyValue::of_entry(*entry);
}

std::expected<OptionalValue, std::string> read_typed(const prop::PropertyDescriptor& d,
                                                     const Json& value) {
    // Null comes before any look at the type, so it yields an empty value for every descriptor,
    // even one whose type is not supported below.
    if (value.is_null())
        return OptionalValue();
    const std::string_view type = d.type;
    if (type == "int")
        return read_integer(d, value);
    if (type == "bool") {
        if (!value.is_boolean())
            return std::unexpected(d.name + " requires a boolean");
        return PropertyValue::of_bool(value.get<bool>());
    }
    if (type == "double") {
        if (!value.is_number())
            return std::unexpected(d.name + " requires a number");
        if (auto out = support::property_number_out_of_range(d, value.get<double>()))
            return std::unexpected(std::move(*out));
        return PropertyValue::of_double(value.get<double>());
    }
    if (type == "string") {
        if (!value.is_string())
            return std::unexpected(d.name + " requires a string");
        if (auto out = support::property_text_too_long(d, value.get_ref<const std::string&>()))
            return std::unexpected(std::move(*out));
        return PropertyValue::of_text(value.get<std::string>());
    }
    // The 5 is the length of "enum:", so "enum:Coolant" hands "Coolant" to read_enum.
    if (type.starts_with("enum:"))
        return read_enum(d, type.substr(5), value);
    if (type == "complex:EntryStrategy")
        return read_entry_strategy(d, value);
    return std::unexpected(
        fmt::format("unsupported descriptor type for property '{}': {}", d.name, d.type));
}

// Cannot fail: each JSON kind has a form to land in. An unsigned number above the signed 64-bit
// maximum becomes a double and may lose digits; arrays and objects are kept as their JSON text.
OptionalValue read_untyped(const Json& value) {
    if (value.is_null())
        return OptionalValue();
    if (value.is_boolean())
        return PropertyValue::of_bool(value.get<bool>());
    if (value.is_number()) {
        if (const auto exact = exact_integer(value))
            return PropertyValue::of_int(*exact);
        return PropertyValue::of_double(value.get<double>());
    }
    if (value.is_string())
        return PropertyValue::of_text(value.get<std::string>());
    return PropertyValue::of_text(velloran_server::json::to_text(value));
}

// Searches from the back, so the later descriptor wins when a list repeats a name. The result
// points into the caller's list and is valid only as long as that list is.
const prop::PropertyDescriptor* last_named(std::span<const prop::PropertyDescriptor> list,
                                           std::string_view name) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->name == name)
            return &*it;
    }
    return nullptr;
}

// The members of `bag` with a member `material` moved to `materials`: it
// leaves its place to the bag's last member, and its value goes to an
// existing `materials` in place or to a new one at the end.
std::vector<std::pair<std::string, Json>> with_material_alias(const Json& bag) {
    std::vector<std::pair<std::string, Json>> members;
    members.reserve(bag.size());
    for (const auto& [key, value] : bag.items())
        members.emplace_back(key, value);
    const auto is_key = [](std::string_view key) {
        return [key](const auto& member) { return member.first == key; };
    };
    const auto material = std::find_if(members.begin(), members.end(), is_key("material"));
    if (material == members.end())
        return members;
    // The value is taken out first, since the slot is overwritten next. {material: X, a, b}
    // becomes {b, a, materials: X}.
    Json value = std::move(material->second);
    // Without this test a `material` in last place would be moved onto itself.
    if (material != members.end() - 1)
        *material = std::move(members.back());
    members.pop_back();
    // Searched only now because the step above may have moved `materials` itself. {material: X, a,
    // materials: Y} becomes {materials: X, a}: the value under `material` wins.
    const auto materials = std::find_if(members.begin(), members.end(), is_key("materials"));
    if (materials != members.end())
        materials->second = std::move(value);
    else
        members.emplace_back("materials", std::move(value));
    return members;
}

}  // namespace

Json tool_property_value_to_json(const PropertyValue& value) {
    return records::property_value_json(value, records::PropertyForm::LibraryBag);
}

// The secondary list is asked only for names the primary lacks. The result keeps the bag's order,
// and a null member stays in it as an entry with an empty value.
std::expected<PropertyList, std::string> convert_property_bag(
    const Json& bag, std::span<const prop::PropertyDescriptor> primary,
    std::span<const prop::PropertyDescriptor> secondary) {
    PropertyList out;
    out.reserve(bag.size());
    for (const auto& [key, value] : bag.items()) {
        const prop::PropertyDescriptor* descriptor = last_named(primary, key);
        if (descriptor == nullptr)
            descriptor = last_named(secondary, key);
        if (descriptor == nullptr) {
            out.emplace_back(key, read_untyped(value));
            continue;
        }
        auto converted = read_typed(*descriptor, value);
        if (!converted)
            return std::unexpected(std::move(converted.error()));
        out.emplace_back(key, std::move(*converted));
    }
    return out;
}

// Lets a preset's `name` be read as a string, so a number there is refused with a type message
// instead of being taken as an untyped integer.
prop::PropertyDescriptor preset_name_descriptor() {
    return prop::PropertyDescriptor("name", "string", std::nullopt, std::nullopt,
                                    "Preset display name");
}

std::expected<std::shared_ptr<rid_uri::tool::ToolPreset>, std::string> tool_preset_from_request(
    const Json& body, const lib_base::Uuid& id) {
    using records::ToolPresetDto;
    constexpr std::string_view tool_id_key =
        velloran_wire::tool_preset_field<&ToolPresetDto::tool_id>().name;
    constexpr std::string_view properties_key =
        velloran_wire::tool_preset_field<&ToolPresetDto::properties>().name;
    // On a body that is not an object, find returns end(), so such a body gets the same "is
    // required" answer.
    const auto tool_id_member = body.find(tool_id_key);
    if (tool_id_member == body.end() || !tool_id_member->is_string())
        return std::unexpected(fmt::format("{} is required", tool_id_key));
    const auto tool_id = lib_base::Uuid::parse(tool_id_member->get_ref<const std::string&>());
    if (!tool_id)
        return std::unexpected(fmt::format("{} must be a valid UUID", tool_id_key));
    const auto properties = body.find(properties_key);
    if (properties == body.end() || !properties->is_object())
        return std::unexpected(fmt::format("{} bag is required", properties_key));

    Json bag = Json::object();
    for (auto& [key, value] : with_material_alias(*properties))
        bag[key] = std::move(value);
    const std::vector<prop::PropertyDescriptor> primary =
        rid_uri::tool::tool_preset_property_descriptors();
    const std::vector<prop::PropertyDescriptor> secondary{preset_name_descriptor()};
    auto converted = convert_property_bag(bag, primary, secondary);
    if (!converted)
        return std::unexpected(std::move(converted.error()));

    // Points into `converted`, which therefore must stay unchanged until the preset is created. A
    // null `name` has an empty value and leaves the pointer null, just like a missing one.
    const std::string* name = nullptr;
    for (const auto& [key, value] : *converted) {
        if (key == "name") {
            name = value ? value->if_text() : nullptr;
            break;
        }
    }
    // Trimming serves this test only; the preset receives the name with its surrounding spaces.
    if (name == nullptr || lib_base::unicode::trim_white_space(*name).empty())
        return std::unexpected(fmt::format("{}.name is required", properties_key));

    auto preset = rid_uri::tool::ToolPreset::create(id, *name, *tool_id, nullptr, std::nullopt);
    // The name went in through create and is skipped here. The other properties are set in bag
    // order, empty values included, and the first refusal returns its error in place of the partly
    // filled preset.
    for (const auto& [key, value] : *converted) {
        if (key == "name")
            continue;
        if (auto set = preset->set_property(key, value); !set)
            return std::unexpected(set.error().to_string());
    }
    return preset;
}

}  // namespace velloran_server::http::tools
