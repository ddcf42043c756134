/*
 * Turns property descriptors into the JSON that describes the properties of a tool preset.
 * Descriptors first become plain records, with enumeration names and default values filled in, and
 * the records then become a JSON list. The full answer pairs a list holding the one required
 * property with a list of the optional ones.
 */
#include "velloran_server/http/library/descriptors.hpp"

#include <span>
#include <string_view>

#include "http/library/declared_value.hpp"
#include "rid_uri/property/property_value.hpp"
#include "rid_uri/tool/tool_preset.hpp"
#include "velloran_server/http/tools/property_bag.hpp"
#include "velloran_server/records/operation_builders.hpp"
#include "velloran_wire/library.hpp"

namespace velloran_server::http::library {

namespace prop = rid_uri::property;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::string_view kEnumPrefix = "enum:";

// The answer of GET /tool_presets/descriptors.
struct DescriptorLists {
    // Both lists are already JSON when stored, so writing the answer only has to place them under
    // their declared fields.
    Json required_properties;
    Json optional_properties;
};

// The names of the enumeration a type text names, compared exactly; none
// for any other type.
std::optional<std::span<const std::string_view>> enum_names(std::string_view type) {
    if (!type.starts_with(kEnumPrefix))
        return std::nullopt;
    // "enum:Coolant" is cut to "Coolant" and matched with its case. An unlisted name such as
    // "enum:Other" is treated like a plain type, so a new enumeration needs a branch here for its
    // values to be reported.
    const std::string_view name = type.substr(kEnumPrefix.size());
    if (name == "Coolant")
        return prop::coolant_names();
    if (name == "LeadType")
        return prop::lead_type_names();
    if (name == "LaserMode")
        return prop::laser_mode_names();
    if (name == "CutDirection")
        return prop::cut_direction_names();
    return std::nullopt;
}

}  // namespace

std::vector<PropertyDescriptorDto> property_descriptor_dtos(
    const std::vector<prop::PropertyDescriptor>& descriptors) {
    std::vector<PropertyDescriptorDto> out;
    out.reserve(descriptors.size());
    for (const prop::PropertyDescriptor& descriptor : descriptors) {
        PropertyDescriptorDto record;
        record.name = descriptor.name;
        record.type = descriptor.type;
        record.units = descriptor.units;
        record.doc = descriptor.doc;
        // The names are copied into owned strings. For a type that is not a known enumeration,
        // `values` stays as it was initialised.
        if (const auto names = enum_names(descriptor.type))
            record.values = std::vector<std::string>(names->begin(), names->end());
        // The default is converted only when there is one, since dereferencing an empty optional
        // is undefined.
        if (descriptor.default_value)
            record.default_value = records::property_value_to_json(*descriptor.default_value);
        record.nullable = descriptor.nullable;
        out.push_back(std::move(record));
    }
    return out;
}

Json property_descriptor_dtos_to_value(const std::vector<PropertyDescriptorDto>& records) {
    return operations::property_descriptor_records_json(records);
}

Json tool_preset_descriptors_value() {
    const DescriptorLists lists{
        .required_properties = property_descriptor_dtos_to_value(
            property_descriptor_dtos({tools::preset_name_descriptor()})),
        .optional_properties = property_descriptor_dtos_to_value(
            property_descriptor_dtos(rid_uri::tool::tool_preset_property_descriptors())),
    };
    return declared_value(lists, velloran_wire::descriptor_list_fields<DescriptorLists>());
}

}  // namespace velloran_server::http::library
