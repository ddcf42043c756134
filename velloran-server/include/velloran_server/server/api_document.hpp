#pragma once
// The OpenAPI 3.1.0 document of the server's HTTP API, served at
// GET /openapi.json. It is a fixed text that ships with the server: its one
// source is src/server/api_document.json, compacted into the program when
// it is built. Nothing in the server reads it; a test holds it against the
// route list both ways, so a route added without its description (or the
// other way round) fails the build's tests.

#include <string>

namespace velloran_server::server {

// The document as one compact line of JSON (UTF-8, non-ASCII unescaped).
const std::string& api_document_text();

}  // namespace velloran_server::server
