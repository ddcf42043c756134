/*
 * Tests JSON values against the wire kinds and puts the same kinds into words, so a check and the
 * message about it can work from one enum.
 */
#include "velloran_server/http/operations/wire_kinds.hpp"

namespace velloran_server::http::operations {

bool is_wire_kind(const nlohmann::ordered_json& value, velloran_wire::Kind kind) {
    using velloran_wire::Kind;
    switch (kind) {
        case Kind::String:
            return value.is_string();
        case Kind::Integer:
        case Kind::Number:
            return value.is_number();
        case Kind::Boolean:
            return value.is_boolean();
        case Kind::Object:
            // An array also passes as an Object, but an object does not pass as an Array.
            return value.is_object() || value.is_array();
        case Kind::Array:
            return value.is_array();
    }
    // Reached only when kind is none of the values listed above; such a kind matches nothing.
    return false;
}

std::string_view wire_kind_words(velloran_wire::Kind kind) {
    using velloran_wire::Kind;
    switch (kind) {
        case Kind::String:
            return "a string";
        case Kind::Integer:
            return "an integer";
        case Kind::Number:
            return "a number";
        case Kind::Boolean:
            return "a boolean";
        case Kind::Object:
            return "an object";
        case Kind::Array:
            return "an array";
    }
    return "a value";
}

}  // namespace velloran_server::http::operations
