#pragma once
// The number members of the API document's request bodies, with the bounds
// the document states for each: what a client may send, and so what the
// routes must refuse outside those bounds.

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velloran_server::testing {

// One number member of a request body: its place ("keep_outs[].x0", an
// array's elements written "[]"), whether it is an integer, and its bounds
// as the document writes them (null where none is stated).
struct RequestNumber {
    std::string member;
    bool integer = false;
    nlohmann::ordered_json low;
    bool low_exclusive = false;
    nlohmann::ordered_json high;
    bool high_exclusive = false;
};

namespace request_numbers_detail {

using Json = nlohmann::ordered_json;

inline const Json& resolve(const Json& doc, const Json& schema, std::set<std::string>& seen,
                           bool& cycle) {
    cycle = false;
    const Json* at = &schema;
    while (at->is_object() && at->contains("$ref")) {
        const std::string ref = (*at)["$ref"];
        if (!seen.insert(ref).second) {
            cycle = true;
            return *at;
        }
        // "#/components/<kind>/<name>"
        const size_t name = ref.rfind('/');
        const size_t kind = ref.rfind('/', name - 1);
        at = &doc["components"][ref.substr(kind + 1, name - kind - 1)][ref.substr(name + 1)];
    }
    return *at;
}

inline bool has_type(const Json& schema, const char* type) {
    const auto it = schema.find("type");
    if (it == schema.end())
        return false;
    if (it->is_string())
        return *it == type;
    for (const Json& t : *it)
        if (t == type)
            return true;
    return false;
}

inline void walk(const Json& doc, const Json& schema, const std::string& member,
                 std::set<std::string> seen, std::vector<RequestNumber>& out) {
    bool cycle = false;
    const Json& at = resolve(doc, schema, seen, cycle);
    if (cycle || !at.is_object())
        return;
    if (has_type(at, "number") || has_type(at, "integer")) {
        RequestNumber number;
        number.member = member;
        number.integer = has_type(at, "integer") && !has_type(at, "number");
        if (at.contains("exclusiveMinimum")) {
            number.low = at["exclusiveMinimum"];
            number.low_exclusive = true;
        } else if (at.contains("minimum")) {
            number.low = at["minimum"];
        }
        if (at.contains("exclusiveMaximum")) {
            number.high = at["exclusiveMaximum"];
            number.high_exclusive = true;
        } else if (at.contains("maximum")) {
            number.high = at["maximum"];
        }
        out.push_back(std::move(number));
    }
    for (const char* combined : {"allOf", "oneOf", "anyOf"}) {
        if (const auto it = at.find(combined); it != at.end())
            for (const Json& part : *it)
                walk(doc, part, member, seen, out);
    }
    if (const auto it = at.find("properties"); it != at.end())
        for (const auto& [key, value] : it->items())
            walk(doc, value, member.empty() ? key : member + "." + key, seen, out);
    if (const auto it = at.find("items"); it != at.end())
        walk(doc, *it, member + "[]", seen, out);
}

}  // namespace request_numbers_detail

// Every number member `schema` declares, through references and the
// members of allOf, oneOf and anyOf; a member declared in two alternatives
// is listed once for each.
inline std::vector<RequestNumber> request_numbers(const nlohmann::ordered_json& doc,
                                                  const nlohmann::ordered_json& schema) {
    std::vector<RequestNumber> out;
    request_numbers_detail::walk(doc, schema, "", {}, out);
    return out;
}

// The JSON body schema of each operation of the document that takes one,
// by operation name.
inline std::vector<std::pair<std::string, nlohmann::ordered_json>> request_body_schemas(
    const nlohmann::ordered_json& doc) {
    std::vector<std::pair<std::string, nlohmann::ordered_json>> out;
    for (const auto& [path, item] : doc["paths"].items()) {
        for (const auto& [method, operation] : item.items()) {
            if (!operation.is_object() || !operation.contains("requestBody"))
                continue;
            const auto& content = operation["requestBody"]["content"];
            if (content.contains("application/json"))
                out.emplace_back(operation["operationId"].get<std::string>(),
                                 content["application/json"]["schema"]);
        }
    }
    return out;
}

}  // namespace velloran_server::testing
