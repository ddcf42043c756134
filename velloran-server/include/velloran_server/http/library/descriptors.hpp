#pragma once
// Property descriptors of the library's tools and presets as clients build
// their forms from them: the operation catalogue's descriptor record and
// writer, with the value lists of the four enumerations a preset or tool
// names (cut direction, coolant, lead type, laser mode) in their upper-case
// names; every other type, entry strategies included, lists none.

#include <vector>

#include <nlohmann/json.hpp>

#include "rid_uri/property/property_descriptor.hpp"
#include "velloran_server/http/operations/operation_types.hpp"

namespace velloran_server::http::library {

using PropertyDescriptorDto = operations::PropertyDescriptorRecord;

// One record per descriptor, in order: name, type, units, doc and nullable
// copied, the default in its JSON form, the value list by the type.
std::vector<PropertyDescriptorDto> property_descriptor_dtos(
    const std::vector<rid_uri::property::PropertyDescriptor>& descriptors);

// The JSON array of the records, null for each absent member.
nlohmann::ordered_json property_descriptor_dtos_to_value(
    const std::vector<PropertyDescriptorDto>& records);

// {"required_properties": [the preset's name], "optional_properties": [the
// preset descriptors in the engine's order]}: the same on every call.
nlohmann::ordered_json tool_preset_descriptors_value();

}  // namespace velloran_server::http::library
