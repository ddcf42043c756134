#pragma once
// The operation kinds a server offers, as its catalogue describes them: what
// each can do and the properties it takes, from which the window builds its
// commands, property forms and create requests. Strings are kept as sent
// (kinds, type tags, machine kinds): the catalogue is the server's to extend.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velloran_client/records/field.hpp"

namespace velloran_client::records {

struct OperationCapabilitiesDto {
    bool requires_edge = false;
    bool supports_islands = false;
    bool supports_tabs = false;
    bool supports_selector = false;
    std::vector<std::string> compatible_machines;  // "spindle", "laser"
    friend bool operator==(const OperationCapabilitiesDto&,
                           const OperationCapabilitiesDto&) = default;
};

struct PropertyDescriptorDto {
    std::string name;  // the camelCase key of property maps
    // "double", "int", "bool", "string", "enum:<class>", "complex:<class>".
    std::string type;
    std::optional<std::string> units;  // "mm", "mm/min", "rpm", "frac", "deg"
    // The value used while the property is unset, read whole.
    std::optional<JsonValue> default_value;
    bool nullable = false;  // a property map may send null to clear it
    std::optional<std::string> doc;
    std::optional<std::vector<std::string>> values;  // the names of an enum
    friend bool operator==(const PropertyDescriptorDto&, const PropertyDescriptorDto&) = default;
};

struct OperationTypeDto {
    std::string type;  // "pocket", "laser_fill", ...
    std::string display_name;
    OperationCapabilitiesDto capabilities;
    std::vector<PropertyDescriptorDto> required_properties;
    std::vector<PropertyDescriptorDto> optional_properties;
    friend bool operator==(const OperationTypeDto&, const OperationTypeDto&) = default;
};

const RecordSpec& record_spec(std::type_identity<OperationCapabilitiesDto>);
const RecordSpec& record_spec(std::type_identity<PropertyDescriptorDto>);
const RecordSpec& record_spec(std::type_identity<OperationTypeDto>);

// The catalogue from the whole text of an answer: one JSON array, entries in
// its order.
[[nodiscard]] ReadResult<std::vector<OperationTypeDto>> read_operation_types(std::string_view text);
// The parts of an entry, the reader standing at their value.
[[nodiscard]] bool read_operation_capabilities(TextReader& in, OperationCapabilitiesDto& out);
[[nodiscard]] bool read_property_descriptors(TextReader& in,
                                             std::vector<PropertyDescriptorDto>& out);

}  // namespace velloran_client::records
