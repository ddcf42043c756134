#pragma once
// Client text quoted in error bodies (common/client_text.hpp holds it), by
// the route helpers' names.

#include "velloran_server/common/client_text.hpp"

namespace velloran_server::http::support {

using common::kMaxQuotedChars;
using common::quote_client_text;

}  // namespace velloran_server::http::support
