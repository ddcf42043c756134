#pragma once
// JSON text as the server writes it: the compact writer of lib-service
// (strings escaped as RFC 8259 requires and no further, numbers in the short
// form, non-finite numbers as null), shared with the client so that both
// write request and answer bodies with one piece of code.

#include "lib_service/json_text.hpp"

namespace velloran_server::json {

using lib_service::json::append_integer;
using lib_service::json::append_number;
using lib_service::json::append_string;
using lib_service::json::append_unsigned;
using lib_service::json::append_value;
using lib_service::json::to_text;

}  // namespace velloran_server::json
