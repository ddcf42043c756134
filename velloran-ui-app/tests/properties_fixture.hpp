/*
 * Builds the records that the panel tests feed to the form builders, and reads back the rows that
 * come out. Descriptors go into an operation type, types and operations go into a snapshot, and a
 * test hands that snapshot to a panel builder. The functions share no state and the builders
 * return by value, so a test may alter its copy freely before building rows from it. The lookup by
 * key is different: it returns a pointer into the caller's own rows.
 */
#pragma once
// Small client records for the property panel tests: descriptors, a pocket
// type with the usual settings, operations and a snapshot holding them.

#include <optional>
#include <string>
#include <vector>

#include "velloran_ui_app/properties/panel.hpp"

namespace velloran_ui_app::properties::fixture {

using records::JsonValue;

// Leaving out the fallback means the property has no default at all, which is not the same as a
// fallback holding JSON null. Units and enum values are not parameters, so callers set them on the
// returned record.
inline records::PropertyDescriptorDto descriptor(std::string name, std::string type,
                                                 std::optional<JsonValue> fallback = std::nullopt,
                                                 bool nullable = false) {
    records::PropertyDescriptorDto d;
    d.name = std::move(name);
    d.type = std::move(type);
    d.default_value = std::move(fallback);
    d.nullable = nullable;
    return d;
}

inline records::PropertyDescriptorDto enum_descriptor(std::string name,
                                                      std::vector<std::string> values,
                                                      std::optional<JsonValue> fallback) {
    records::PropertyDescriptorDto d =
        descriptor(std::move(name), "enum:Enum", std::move(fallback));
    d.values = std::move(values);
    return d;
}

// A pocket: depths, feeds, a nullable feed, a direction, a flag and a
// complex value that has no row.
inline records::OperationTypeDto pocket_type() {
    records::OperationTypeDto type;
    type.type = "pocket";
    type.display_name = "Pocket";
    type.capabilities.supports_tabs = false;
    type.capabilities.supports_islands = true;
    records::PropertyDescriptorDto depth = descriptor("depthOfCut", "double", JsonValue(1));
    depth.units = "mm";
    records::PropertyDescriptorDto feed = descriptor("hFeedRate", "double", JsonValue(1000), true);
    feed.units = "mm/min";
    type.required_properties = {
        descriptor("startDepth", "double", JsonValue(0)),
        descriptor("endDepth", "double", JsonValue(3)),
        depth,
    };
    type.optional_properties = {
        feed,
        descriptor("rpm", "int", JsonValue(18000)),
        enum_descriptor("direction", {"CLIMB", "CONVENTIONAL"}, JsonValue("CLIMB")),
        descriptor("finishPass", "bool", JsonValue(false)),
        descriptor("tabs", "complex:TabsSpec"),
    };
    return type;
}

inline records::OperationDto operation(std::string id, std::string type = "pocket",
                                       JsonValue properties = JsonValue::object()) {
    records::OperationDto op;
    // Copied rather than moved, because the name below is built from the same string: "a" gives
    // "Op a".
    op.id = id;
    op.type = std::move(type);
    op.name = "Op " + id;
    op.enabled = true;
    op.properties = std::move(properties);
    return op;
}

inline PanelSnapshot snapshot(std::vector<records::OperationDto> operations,
                              std::vector<records::OperationTypeDto> types = {pocket_type()}) {
    PanelSnapshot s;
    s.operations = std::move(operations);
    s.operation_types = std::move(types);
    return s;
}

// Returns the first match, or null when no row has the key. Headings have an empty key, so
// searching for "" finds the earliest keyless row. The pointer stays good while the vector lives
// unchanged; do not pass a temporary and keep the result.
inline const FormField* row_with_key(const std::vector<FormField>& rows, std::string_view key) {
    for (const FormField& row : rows) {
        if (row.key == key) {
            return &row;
        }
    }
    return nullptr;
}

inline std::vector<std::string> labels(const std::vector<FormField>& rows) {
    std::vector<std::string> out;
    for (const FormField& row : rows) {
        out.push_back(row.label);
    }
    return out;
}

}  // namespace velloran_ui_app::properties::fixture
