#pragma once
// The transport layer: the front of the API dispatch, installed as the
// router's asynchronous fallback. Per request it checks the method code,
// reads the body under the ceiling, makes the ApiRequest, runs the request
// filter on the blocking pool without holding an asynchronous worker, and
// rebuilds the answer as the HTTP response. It routes nothing by path,
// measures no time and writes no log line.

#include <memory>
#include <string>
#include <string_view>

#include "lib_service/blocking_pool.hpp"
#include "lib_service/http.hpp"
#include "velloran_server/server/api_state.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::transport {

// Makes the transport layer the router's fallback and its ceiling the
// router's body limit. Call before the router's layers are added.
void install_transport_layer(lib_service::Router& router, server::EventStreamState state,
                             std::shared_ptr<lib_service::BlockingPool> pool);

// The path part of a request target for messages: without scheme,
// authority and query; "/" for an absolute target without a path, empty for
// the authority form.
std::string message_path(std::string_view target);

// The ApiRequest of an HTTP request with a method code: path and query split
// at the first "?", header values of visible ASCII and TAB only, grouped by
// lower-cased name in first-occurrence order.
server::ApiRequest to_api_request(lib_service::HttpRequest request, server::Method method);

// The HTTP response of an answer: a status outside 100 to 999 becomes 500; a
// content-type of application/octet-stream unless the answer sets one;
// headers with an invalid name or value dropped silently, names in lower
// case, the last value of a name in the place the name first took.
lib_service::HttpResponse to_http_response(server::ApiResponse answer);

}  // namespace velloran_server::http::transport
