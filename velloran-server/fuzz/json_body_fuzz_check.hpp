#pragma once
// What reading any request body as a JSON object must hold, shared by the
// libFuzzer harness and the test that replays its corpus: a body that reads
// is an object that writes and reads back to itself and that the JSON reader
// accepts; a short well-formed object body (too short to nest past the
// limit) always reads.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "velloran_server/http/support/request.hpp"

namespace velloran_server::fuzz {

// The first broken rule, or the empty text.
inline std::string check_json_body(std::string_view body) {
    const auto value = http::support::parse_json_object_body(body);
    if (value) {
        if (!value->is_object())
            return "read a value that is not an object";
        const std::string text = value->dump();
        const auto again = nlohmann::ordered_json::parse(text, nullptr, false);
        if (again.is_discarded() || again != *value)
            return "the object does not read back: " + text;
        return "";
    }
    // Each nesting level takes two bytes, so a body this short cannot pass
    // the depth limit.
    const bool short_enough = body.size() < 2 * http::support::kMaxJsonBodyDepth;
    if (short_enough && body.starts_with('{') && nlohmann::ordered_json::accept(body)) {
        const auto parsed = nlohmann::ordered_json::parse(body, nullptr, false);
        if (parsed.is_object())
            return "a well-formed object body did not read";
    }
    return "";
}

}  // namespace velloran_server::fuzz
