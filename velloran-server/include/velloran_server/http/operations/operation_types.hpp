#pragma once
// The catalogue of operation kinds that clients offer and build their forms
// from: per kind its display name, capabilities and tunable properties,
// read from a throw-away template operation of the kind, and the JSON
// writer of property descriptor lists shared by the kind listings.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/property/property_descriptor.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::operations {

// The kinds of the catalogue, in the order of its answer.
inline constexpr std::array<std::string_view, 20> kOperationTypeKinds = {
    "pocket",           "facing",         "clear_outside",  "contour",      "vcarve",
    "chamfer",          "engrave",        "drill",          "bore",         "laser_contour",
    "laser_engrave",    "laser_fill",     "laser_halftone", "laser_raster", "laser_stippling",
    "surface_roughing", "surface_finish", "pause",          "pin_holes",    "pin_check",
};

// "Pocket", "Clear Outside", "VCarve", …: the display name of a kind's type
// text, compared exactly; none for a text the table lacks. The one table of
// display names (operation_class_name derives its names from it).
std::optional<std::string_view> operation_display_name(std::string_view type);

// One property as a client's form describes it.
struct PropertyDescriptorRecord {
    std::string name;
    std::string type;
    std::optional<std::string> units;
    std::optional<std::string> doc;
    // The names an enum-typed property accepts; none for other types.
    std::optional<std::vector<std::string>> values;
    // The default in its JSON form.
    std::optional<nlohmann::ordered_json> default_value;
    // Whether a client may clear the property back to unset.
    bool nullable = false;
};

struct OperationTypeCapabilities {
    bool requires_edge = false;
    bool supports_islands = false;
    bool supports_tabs = false;
    // Whether the kind is a machining operation (only the pause is not).
    bool supports_selector = false;
    std::vector<std::string> compatible_machines;
};

struct OperationType {
    std::string type;
    std::string display_name;
    OperationTypeCapabilities capabilities;
    std::vector<PropertyDescriptorRecord> required_properties;
    std::vector<PropertyDescriptorRecord> optional_properties;
};

// The records of `descriptors`, in order, with the value lists and clear
// tests that `node` answers for their keys.
std::vector<PropertyDescriptorRecord> property_descriptor_records(
    std::vector<rid_uri::property::PropertyDescriptor> descriptors,
    const rid_uri::operation::OperationNode& node);

// The record of `kind` read from `node`, a template of that kind, which is
// left unchanged: the kind's property descriptors as required, its extra
// descriptors as optional; the kind text itself as display name when the
// table has no row for it.
OperationType operation_type_record(std::string_view kind,
                                    const rid_uri::operation::OperationNode& node);

// The records as an array of descriptor objects, each with the keys name,
// type, units, default, nullable, doc and values in this order, an absent
// value as null.
nlohmann::ordered_json property_descriptor_records_json(
    const std::vector<PropertyDescriptorRecord>& records);

// Appends `key` to `object` as property_descriptor_records_json gives it.
void operation_type_to_json(nlohmann::ordered_json& object, std::string_view key,
                            const std::vector<PropertyDescriptorRecord>& records);

// The wire form of one record: type, display_name, capabilities (with
// requires_edge, supports_islands, supports_tabs, supports_selector,
// compatible_machines), required_properties, optional_properties.
nlohmann::ordered_json operation_type_json(const OperationType& record);

// GET /projects/{id}/operations/types: the catalogue, the same for any
// `id`, built from fresh templates on every request.
server::ApiResponse list_operation_types(const server::ApiRequest& request);

}  // namespace velloran_server::http::operations
