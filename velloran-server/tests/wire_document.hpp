#pragma once
// Holding a wire record's declaration against the API document the server
// serves at /openapi.json: the declared fields of a table, their keys, and
// one field's description in the document (the JSON type, with null where
// it is nullable, an object's schema, an array's items, an enumeration's
// words).

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "velloran_server/server/api_document.hpp"
#include "velloran_wire/field.hpp"

namespace velloran_server::testing::wire_document {

namespace wire = velloran_wire;
using Json = nlohmann::ordered_json;

inline const Json& schemas() {
    static const Json doc = Json::parse(server::api_document_text());
    return doc.at("components").at("schemas");
}

template <class Tuple>
std::vector<wire::FieldInfo> infos(const Tuple& fields) {
    std::vector<wire::FieldInfo> out;
    std::apply([&](const auto&... f) { (out.push_back(f.info), ...); }, fields);
    return out;
}

inline std::vector<std::string> names(const std::vector<wire::FieldInfo>& fields) {
    std::vector<std::string> out;
    for (const wire::FieldInfo& f : fields)
        out.emplace_back(f.name);
    return out;
}

inline std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items())
        out.push_back(key);
    return out;
}

inline std::string_view type_word(wire::Kind kind) {
    static constexpr std::string_view kTypes[] = {"string",  "integer", "number",
                                                  "boolean", "object",  "array"};
    return kTypes[static_cast<size_t>(kind)];
}

inline Json schema_ref(std::string_view schema) {
    return Json{{"$ref", "#/components/schemas/" + std::string(schema)}};
}

inline Json words_of(const wire::FieldInfo& field) {
    Json words = Json::array();
    for (const std::string_view word : field.range.words)
        words.push_back(word);
    return words;
}

// The document's description of one field (less its prose and bounds),
// checked against its declaration. An object or a word set of a schema of
// its own is a reference to it (or one of it and null); an array's items
// are of their kind or of the schema named.
inline void expect_described(const wire::FieldInfo& field, const Json& property) {
    SCOPED_TRACE(std::string(field.name));
    if (field.kind != wire::Kind::Array && !field.range.schema.empty()) {
        const Json ref = schema_ref(field.range.schema);
        if (field.nullable)
            EXPECT_EQ(property, (Json{{"oneOf", {ref, {{"type", "null"}}}}}));
        else
            EXPECT_EQ(property, ref);
        if (!field.range.words.empty()) {
            EXPECT_EQ(schemas().at(std::string(field.range.schema)).at("enum"), words_of(field));
        }
        return;
    }
    const std::string type(type_word(field.kind));
    const Json expected_type = field.nullable ? Json::array({type, "null"}) : Json(type);
    EXPECT_EQ(property.at("type"), expected_type);
    if (field.kind == wire::Kind::Array) {
        const Json items = field.range.schema.empty() ? Json{{"type", type_word(field.range.items)}}
                                                      : schema_ref(field.range.schema);
        EXPECT_EQ(property.at("items"), items);
    }
    if (field.range.words.empty()) {
        EXPECT_FALSE(property.contains("enum"));
        return;
    }
    Json words = words_of(field);
    if (field.nullable)
        words.push_back(nullptr);
    EXPECT_EQ(property.at("enum"), words);
}

// The document's description of one field less what a declaration does not
// state: its prose, bounds, defaults, the length of a text, the values of a
// map, and an inline object's own members (held by its own table).
inline Json plain(Json property) {
    for (const char* key :
         {"description", "maxLength", "additionalProperties", "default", "minimum", "maximum",
          "exclusiveMinimum", "exclusiveMaximum", "required", "properties"})
        property.erase(key);
    // A list's items less their bounds.
    if (property.contains("items") && property.at("items").is_object())
        for (const char* key : {"minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum"})
            property.at("items").erase(key);
    return property;
}

// The members of `schema` (an object of the document's components, or one
// given inline) are the declared fields, in order, each as declared.
inline void expect_members_of(const Json& schema, const std::vector<wire::FieldInfo>& fields) {
    const Json& properties = schema.at("properties");
    EXPECT_EQ(keys(properties), names(fields));
    for (const wire::FieldInfo& field : fields) {
        if (properties.contains(std::string(field.name)))
            expect_described(field, plain(properties.at(std::string(field.name))));
    }
}

inline void expect_members(std::string_view schema, const std::vector<wire::FieldInfo>& fields) {
    SCOPED_TRACE(std::string(schema));
    expect_members_of(schemas().at(std::string(schema)), fields);
}

// A record: every member is also required.
inline void expect_record(std::string_view schema, const std::vector<wire::FieldInfo>& fields) {
    SCOPED_TRACE(std::string(schema));
    const Json& described = schemas().at(std::string(schema));
    expect_members_of(described, fields);
    EXPECT_EQ(described.at("required").get<std::vector<std::string>>(), names(fields));
}

}  // namespace velloran_server::testing::wire_document
