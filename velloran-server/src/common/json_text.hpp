#pragma once
// Text helpers of the server's hand-written JSON: the lossy UTF-8 reading
// that every text from outside goes through, and the JSON string escape
// (both lib-service's, shared with the client).

#include <string>
#include <string_view>

#include "lib_service/json_text.hpp"

namespace velloran_server::detail {

using lib_service::json::to_valid_utf8;

// Appends the text as a JSON string (lib_service::json::append_string).
inline void append_json_string(std::string& out, std::string_view text) {
    lib_service::json::append_string(out, text);
}

}  // namespace velloran_server::detail
