#include "velloran_server/json/text.hpp"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "common/json_text.hpp"
#include "lib_base/number_text.hpp"

namespace velloran_server::json {

void append_string(std::string& out, std::string_view text) {
    detail::append_json_string(out, text);
}

void append_number(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    out.append(lib_base::format_short(value));
}

void append_integer(std::string& out, int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void append_unsigned(std::string& out, uint64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void append_value(std::string& out, const nlohmann::ordered_json& value) {
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type()) {
        case Type::null:
        case Type::discarded:
            out.append("null");
            return;
        case Type::boolean:
            out.append(value.get<bool>() ? "true" : "false");
            return;
        case Type::number_integer:
            append_integer(out, value.get<int64_t>());
            return;
        case Type::number_unsigned:
            append_unsigned(out, value.get<uint64_t>());
            return;
        case Type::number_float:
            append_number(out, value.get<double>());
            return;
        case Type::string:
            append_string(out, value.get_ref<const std::string&>());
            return;
        case Type::binary: {
            // The server never builds binary values; written as the array of
            // byte values a reader would see.
            out.push_back('[');
            bool first = true;
            for (const uint8_t byte : value.get_binary()) {
                if (!first)
                    out.push_back(',');
                first = false;
                append_unsigned(out, byte);
            }
            out.push_back(']');
            return;
        }
        case Type::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& element : value) {
                if (!first)
                    out.push_back(',');
                first = false;
                append_value(out, element);
            }
            out.push_back(']');
            return;
        }
        case Type::object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first)
                    out.push_back(',');
                first = false;
                append_string(out, key);
                out.push_back(':');
                append_value(out, member);
            }
            out.push_back('}');
            return;
        }
    }
}

std::string to_text(const nlohmann::ordered_json& value) {
    std::string out;
    append_value(out, value);
    return out;
}

}  // namespace velloran_server::json
