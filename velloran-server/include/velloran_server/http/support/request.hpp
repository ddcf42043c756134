#pragma once
// Readers of a request: its JSON object body, one header, one query
// parameter.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "velloran_server/server/records.hpp"

namespace velloran_server::http::support {

// The deepest nesting of arrays and objects a body may hold.
inline constexpr size_t kMaxJsonBodyDepth = 128;

// The body as a JSON object, members in body order, or nothing for every
// unusable body: empty, not starting with "{" after Unicode white space,
// malformed, not an object, nested deeper than kMaxJsonBodyDepth, or
// followed by anything but JSON white space. Ill-formed UTF-8 reads as
// U+FFFD.
std::optional<nlohmann::ordered_json> parse_json_object_body(std::string_view body);

// "<member> must be a finite number, got 1e999" for a body that begins as
// a JSON object and that the JSON reader refuses because a number in it
// lies beyond the doubles, the member named by its place
// ("keep_outs[0].x0"); none for any other body, read or refused.
std::optional<std::string> overflowing_number(std::string_view body);

// The value of the first header of that name (matched in lower case).
std::optional<std::string_view> request_header(const std::vector<server::Header>& headers,
                                               std::string_view name);

// The decoded value of the first query member whose decoded key is `name`
// ("+" reads as a blank); nothing without a query or a match.
std::optional<std::string> query_param(const server::ApiRequest& request, std::string_view name);

}  // namespace velloran_server::http::support
