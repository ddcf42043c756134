#pragma once
// The route entries of the library's machines, materials, tools and tool
// presets, bound to one shared state.

#include <memory>
#include <vector>

#include "velloran_server/http/library/refs.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::library {

std::vector<server::RouteEntry> library_routes(std::shared_ptr<const LibraryRoutesState> state);

}  // namespace velloran_server::http::library
