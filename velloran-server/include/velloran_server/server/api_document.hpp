#pragma once
// The OpenAPI 3.1.0 document of the server's HTTP API, served at
// GET /openapi.json. It is a fixed text that ships with the server: nothing
// in the server reads it, and it describes the operations the route list
// serves. It grows with the route list.

#include <string>

namespace velloran_server::server {

// The document as one compact line of JSON (UTF-8, non-ASCII unescaped).
const std::string& api_document_text();

}  // namespace velloran_server::server
