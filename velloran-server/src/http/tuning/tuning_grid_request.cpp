/*
 * Turns the body of a tuning grid request into a MaterialTuningGridRequest, or gives nothing when
 * it cannot. The body is first parsed whole, with repeated keys and deep nesting refused, and then
 * the members of the top object go one by one to the reader for their field. The readers judge the
 * JSON kind and whether an integer fits 32 bits; required fields and value ranges are left to the
 * caller. The first failure ends the read, and the result does not say which member caused it.
 */
#include "velloran_server/http/tuning/tuning_grid_request.hpp"

#include <limits>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "velloran_server/http/support/request.hpp"

namespace velloran_server::http::tuning {

namespace {

using Json = nlohmann::ordered_json;

// Thrown from the reader's callback to stop at once: a value nested too
// deep, or a key given twice in one object.
struct Unreadable {};

// The whole body as one JSON value, its objects without repeated keys.
std::optional<Json> read_strict_json(std::string_view body) {
    // One set of seen keys per open object, the innermost at the back. {"a":{"a":1}} is accepted
    // because the two keys sit in different objects; {"a":1,"a":2} is not.
    std::vector<std::set<std::string>> keys;
    size_t depth = 0;
    const auto check = [&](int /*parser depth*/, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
                keys.emplace_back();
                [[fallthrough]];
            case Json::parse_event_t::array_start:
                // Objects and arrays count together, and the count is raised before the test:
                // nesting of exactly the limit passes, one level more throws before the parser
                // goes deeper.
                if (++depth > support::kMaxJsonBodyDepth)
                    throw Unreadable{};
                break;
            case Json::parse_event_t::object_end:
                keys.pop_back();
                [[fallthrough]];
            case Json::parse_event_t::array_end:
                --depth;
                break;
            case Json::parse_event_t::key:
                if (!keys.back().insert(parsed.get<std::string>()).second)
                    throw Unreadable{};
                break;
            case Json::parse_event_t::value:
                break;
        }
        // False would make the parser drop the value and carry on, so a refusal has to be thrown.
        return true;
    };
    try {
        // An empty body, or text after the first value, makes parse throw and ends in the second
        // handler.
        return Json::parse(body.begin(), body.end(), check);
    } catch (const Unreadable&) {
        return std::nullopt;
    } catch (const Json::exception&) {
        // The reader's own text is never shown.
        return std::nullopt;
    }
}

// Each reader gives false for a value of the wrong kind; a member that is
// absent leaves the field as it is.
bool read_string(const Json& value, std::string& out) {
    if (!value.is_string())
        return false;
    out = value.get<std::string>();
    return true;
}

bool read_number(const Json& value, double& out) {
    // Integers count as numbers too, so 3 is read as 3.0.
    if (!value.is_number())
        return false;
    out = value.get<double>();
    return true;
}

// JSON integers only (3.0 is not one), within 32 bits.
bool read_integer(const Json& value, int32_t& out) {
    constexpr int64_t kLow = std::numeric_limits<int32_t>::min();
    constexpr int64_t kHigh = std::numeric_limits<int32_t>::max();
    // The parser stores non-negative integers as unsigned, and is_number_integer() is true for
    // those as well, so this case must come first: read as int64_t, a value above that type's
    // maximum would change. 2147483647 is accepted here and 2147483648 refused.
    if (value.is_number_unsigned()) {
        const auto n = value.get<uint64_t>();
        if (n > static_cast<uint64_t>(kHigh))
            return false;
        out = static_cast<int32_t>(n);
        return true;
    }
    // Negative integers get this far, and -2147483648 still passes. An integer too long for 64
    // bits was parsed as a floating-point number and is refused here.
    if (!value.is_number_integer())
        return false;
    const auto n = value.get<int64_t>();
    if (n < kLow || n > kHigh)
        return false;
    out = static_cast<int32_t>(n);
    return true;
}

template <class T, class Read>
bool read_optional(const Json& value, std::optional<T>& out, Read read) {
    // An explicit null clears the field, so it reads the same as an absent member.
    if (value.is_null()) {
        out.reset();
        return true;
    }
    // Reading into a temporary leaves `out` untouched when the value is refused.
    T read_value{};
    if (!read(value, read_value))
        return false;
    out = read_value;
    return true;
}

bool read_origin(const Json& value, GridOrigin& out) {
    if (!value.is_object())
        return false;
    // Either coordinate may be left out and then keeps GridOrigin's own default. A null coordinate
    // is not a number and refuses the body; other keys are skipped.
    for (const auto& [key, member] : value.items()) {
        if (key == "x" && !read_number(member, out.x))
            return false;
        if (key == "y" && !read_number(member, out.y))
            return false;
    }
    return true;
}

// Matches the key exactly, case included, and reads the member whatever the mode is: a wrong kind
// in a field the mode does not use still refuses the body. Null is accepted just for the optional
// fields, so "rpm": null reads as absent while "rows": null is refused.
bool read_member(MaterialTuningGridRequest& request, std::string_view key, const Json& value) {
    const auto integer = [&](int32_t& out) { return read_integer(value, out); };
    const auto number = [&](double& out) { return read_number(value, out); };
    const auto optional_integer = [&](std::optional<int32_t>& out) {
        return read_optional(value, out, read_integer);
    };
    const auto optional_number = [&](std::optional<double>& out) {
        return read_optional(value, out, read_number);
    };
    if (key == "mode")
        return read_string(value, request.mode);
    if (key == "machine_id")
        return read_string(value, request.machine_id);
    if (key == "tool_id")
        return read_string(value, request.tool_id);
    if (key == "material_name")
        return read_string(value, request.material_name);
    if (key == "material_thickness")
        return optional_number(request.material_thickness);
    if (key == "rows")
        return integer(request.rows);
    if (key == "cols")
        return integer(request.cols);
    if (key == "feed_min")
        return number(request.feed_min);
    if (key == "feed_max")
        return number(request.feed_max);
    if (key == "power_min")
        return optional_integer(request.power_min);
    if (key == "power_max")
        return optional_integer(request.power_max);
    if (key == "power")
        return optional_integer(request.power);
    if (key == "passes_min")
        return optional_integer(request.passes_min);
    if (key == "passes_max")
        return optional_integer(request.passes_max);
    if (key == "rpm_min")
        return optional_integer(request.rpm_min);
    if (key == "rpm_max")
        return optional_integer(request.rpm_max);
    if (key == "rpm")
        return optional_integer(request.rpm);
    if (key == "depth_of_cut_min")
        return optional_number(request.depth_of_cut_min);
    if (key == "depth_of_cut_max")
        return optional_number(request.depth_of_cut_max);
    if (key == "depth_of_cut")
        return optional_number(request.depth_of_cut);
    if (key == "pocket_depth")
        return optional_number(request.pocket_depth);
    if (key == "feed")
        return optional_number(request.feed);
    if (key == "bridge_min")
        return optional_number(request.bridge_min);
    if (key == "bridge_max")
        return optional_number(request.bridge_max);
    if (key == "origin")
        return read_optional(value, request.origin, read_origin);
    if (key == "cell_size")
        return optional_number(request.cell_size);
    if (key == "cell_gap")
        return optional_number(request.cell_gap);
    // Unknown keys are skipped.
    return true;
}

}  // namespace

std::optional<MaterialTuningGridRequest> read_material_tuning_grid_request(std::string_view body) {
    const auto value = read_strict_json(body);
    // A bare array, string or number is valid JSON and parses, but holds no members to read.
    if (!value || !value->is_object())
        return std::nullopt;
    // Fields the body does not give keep the struct's defaults, so {} is read successfully and is
    // left for the caller to judge.
    MaterialTuningGridRequest request;
    for (const auto& [key, member] : value->items()) {
        if (!read_member(request, key, member))
            return std::nullopt;
    }
    return request;
}

}  // namespace velloran_server::http::tuning
