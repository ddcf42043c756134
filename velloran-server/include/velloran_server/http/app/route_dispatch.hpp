#pragma once
// Route dispatch: choosing the route that serves a request, its path
// parameters, and running its handler. The route list is built once and only
// read afterwards, so any number of requests match at the same time.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_server/server/records.hpp"

namespace velloran_server::http::app {

inline constexpr std::string_view kAppTarget = "velloran_server::http::app";

// Signature bytes of a matched path, one per segment.
inline constexpr uint8_t kLiteralSegment = 2;
inline constexpr uint8_t kSuffixedParameter = 1;
inline constexpr uint8_t kBareParameter = 0;

struct RouteMatch {
    const server::RouteEntry* entry = nullptr;
    // Decoded path parameters by name.
    std::map<std::string, std::string> params;
    std::vector<uint8_t> signature;
};

// Matches one entry's template against a path (as received, not decoded,
// without the query). Template segments are literals or "{name}" with an
// optional literal suffix ("{id}:save"); a parameter's value must not be
// empty and is percent-decoded.
std::optional<RouteMatch> match_route(const server::RouteEntry& entry, std::string_view path);

// The best entry of `method` for `path`: the greatest signature (literal
// before suffixed parameter before bare parameter, segment by segment), the
// later entry of the list on a tie.
std::optional<RouteMatch> find_route(const std::vector<server::RouteEntry>& routes,
                                     server::Method method, std::string_view path);

// "%" and two hexadecimal digits become that byte; any other "%" stays; "+"
// becomes a blank only with `plus_as_space`. The bytes are then read as
// UTF-8 with ill-formed sequences replaced by U+FFFD.
std::string percent_decode(std::string_view text, bool plus_as_space);

// Answers a request: 404 "Endpoint {} {} not found" when no route serves
// it; the handler's answer with the path parameters filled in; 500
// "internal" when the handler throws (logged under kAppTarget and captured
// with its stack as an invalid-state error); serving goes on.
server::ApiResponse dispatch_request(const std::vector<server::RouteEntry>& routes,
                                     server::ApiRequest request);
// The same for a request whose route was looked up already (find_route of
// its method and path).
server::ApiResponse dispatch_request(std::optional<RouteMatch> match, server::ApiRequest request);

}  // namespace velloran_server::http::app
