/*
 * Answers a request for the catalogue of operation types. For each known kind it creates a
 * temporary node, reads the node's capabilities and property descriptors into an OperationType
 * record, and then turns the record into JSON. Display names are the exception: they come from a
 * fixed table here instead of from the node. The plain records stand between the node and the
 * JSON, so the first half knows nothing of key names and the second half needs no node. Nothing is
 * kept from one request to the next.
 */
#include "velloran_server/http/operations/operation_types.hpp"

#include <utility>

#include "lib_base/uuid.hpp"
#include "rid_uri/operation/operation_factory.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/records/operation_builders.hpp"

namespace velloran_server::http::operations {

namespace {

using Json = nlohmann::ordered_json;

// Both views point at string literals, so a name handed out from the table stays valid for the
// life of the program.
struct DisplayName {
    std::string_view type;
    std::string_view display_name;
};

// The count must match the rows: with 20 declared, a 21st row does not compile, while a removed
// row leaves a blank entry at the end.
constexpr std::array<DisplayName, 20> kDisplayNames = {{
    {"pocket", "Pocket"},
    {"facing", "Facing"},
    {"clear_outside", "Clear Outside"},
    {"contour", "Contour"},
    {"vcarve", "VCarve"},
    {"chamfer", "Chamfer"},
    {"engrave", "Engrave"},
    {"drill", "Drill"},
    {"bore", "Bore"},
    {"laser_contour", "Laser Contour"},
    {"laser_engrave", "Laser Engrave"},
    {"laser_fill", "Laser Fill"},
    {"laser_halftone", "Laser Halftone"},
    {"laser_raster", "Laser Raster"},
    {"laser_stippling", "Laser Stippling"},
    {"surface_roughing", "Surface Roughing"},
    {"surface_finish", "Surface Finish"},
    {"pause", "Pause"},
    {"pin_holes", "Pin Holes"},
    {"pin_check", "Pin Check"},
}};

constexpr std::string_view kEnumTypePrefix = "enum:";

// An unset value becomes JSON null, so its key stays in the answer instead of vanishing.
template <class T>
Json optional_json(const std::optional<T>& value) {
    return value ? Json(*value) : Json();
}

}  // namespace

// The comparison is exact, case included. A type without a row gives nullopt and leaves the
// fallback to the caller.
std::optional<std::string_view> operation_display_name(std::string_view type) {
    for (const DisplayName& entry : kDisplayNames) {
        if (entry.type == type)
            return entry.display_name;
    }
    return std::nullopt;
}

// Takes the descriptors by value so that their strings can be moved into the records, which keep
// the descriptors' order.
std::vector<PropertyDescriptorRecord> property_descriptor_records(
    std::vector<rid_uri::property::PropertyDescriptor> descriptors,
    const rid_uri::operation::OperationNode& node) {
    std::vector<PropertyDescriptorRecord> records;
    records.reserve(descriptors.size());
    for (auto& descriptor : descriptors) {
        PropertyDescriptorRecord record;
        record.name = std::move(descriptor.name);
        record.type = std::move(descriptor.type);
        record.units = std::move(descriptor.units);
        record.doc = std::move(descriptor.doc);
        // A bare "enum:" names no enumeration to list.
        if (record.type.size() > kEnumTypePrefix.size() && record.type.starts_with(kEnumTypePrefix))
            record.values = node.property_values(record.name);
        // The same has_property test decides in apply_properties_object whether null may clear the
        // property. The name is read from the record because the descriptor's own was moved out
        // above.
        record.nullable = node.has_property(record.name);
        if (descriptor.default_value)
            record.default_value = records::property_value_to_json(*descriptor.default_value);
        records.push_back(std::move(record));
    }
    return records;
}

OperationType operation_type_record(std::string_view kind,
                                    const rid_uri::operation::OperationNode& node) {
    const rid_uri::operation::OperationCapabilities capabilities = node.capabilities();
    OperationType record;
    record.type = std::string(kind);
    // "bore" becomes "Bore"; a kind without a row in the table is shown under its own tag.
    record.display_name = std::string(operation_display_name(kind).value_or(kind));
    // supports_selector is derived from the node being an operation; the other members are copied
    // from its capabilities.
    record.capabilities = {
        .requires_edge = capabilities.requires_edge,
        .supports_islands = capabilities.supports_islands,
        .supports_tabs = capabilities.supports_tabs,
        .supports_selector = node.as_operation() != nullptr,
        .compatible_machines = capabilities.compatible_machines,
    };
    // The extra_common_descriptors that collect_property_descriptors also accepts in a bag appear
    // in neither list.
    record.required_properties = property_descriptor_records(node.property_descriptors(), node);
    record.optional_properties =
        property_descriptor_records(node.extra_property_descriptors(), node);
    return record;
}

// Starts from Json::array() so that an operation without properties prints [] and not null.
Json property_descriptor_records_json(const std::vector<PropertyDescriptorRecord>& records) {
    Json list = Json::array();
    for (const PropertyDescriptorRecord& record : records) {
        // Each inner pair begins with a string, so the JSON library builds an object from the
        // braces, and ordered_json keeps the keys in this order.
        list.push_back(Json{
            {"name", record.name},
            {"type", record.type},
            {"units", optional_json(record.units)},
            {"default", record.default_value.value_or(Json())},
            {"nullable", record.nullable},
            {"doc", optional_json(record.doc)},
            {"values", optional_json(record.values)},
        });
    }
    return list;
}

// Writes into the caller's object, so the order of the calls sets the order of the keys.
void operation_type_to_json(Json& object, std::string_view key,
                            const std::vector<PropertyDescriptorRecord>& records) {
    object[std::string(key)] = property_descriptor_records_json(records);
}

Json operation_type_json(const OperationType& record) {
    const OperationTypeCapabilities& capabilities = record.capabilities;
    Json object = Json::object();
    object["type"] = record.type;
    object["display_name"] = record.display_name;
    object["capabilities"] = Json{
        {"requires_edge", capabilities.requires_edge},
        {"supports_islands", capabilities.supports_islands},
        {"supports_tabs", capabilities.supports_tabs},
        {"supports_selector", capabilities.supports_selector},
        {"compatible_machines", capabilities.compatible_machines},
    };
    operation_type_to_json(object, "required_properties", record.required_properties);
    operation_type_to_json(object, "optional_properties", record.optional_properties);
    return object;
}

server::ApiResponse list_operation_types(const server::ApiRequest&) {
    Json list = Json::array();
    for (const std::string_view kind : kOperationTypeKinds) {
        // A throw-away template: its id never shows in the answer.
        const rid_uri::operation::SharedNode node =
            rid_uri::operation::create_operation(kind, lib_base::Uuid::new_v4(), std::string(kind));
        // A kind for which no node could be created is left out, so the list can be shorter than
        // kOperationTypeKinds.
        if (!node)
            continue;
        list.push_back(operation_type_json(operation_type_record(kind, *node)));
    }
    return support::json_response(200, list.dump());
}

}  // namespace velloran_server::http::operations
