#pragma once
// The server's generation preferences over HTTP: how every open project's
// toolpaths generate (thread strategy, automatic regeneration, debounce).
// A change reaches every open project at once and every project registered
// later; it makes no project dirty, moves no revision and publishes no
// event. The server keeps nothing on disk: the window sends its own saved
// preferences.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::preferences {

struct PreferencesRoutesState {
    std::shared_ptr<core::registry::ProjectRegistry> registry;
    // Serializes whole changes (read, store, apply to the open projects),
    // so that the record stored last is the one the projects hold.
    std::mutex change_mutex;
};

// {"execution_strategy","auto_generate_toolpaths","generation_debounce_ms"}:
// "serial", "parallel" or "custom"; the debounce in whole milliseconds.
std::string generation_preferences_json(const core::registry::GenerationPreferences& record);

// GET /preferences/generation.
server::ApiResponse get_generation_preferences(PreferencesRoutesState& state,
                                               const server::ApiRequest& request);
// PUT /preferences/generation: any subset of the three keys; 400 for a body
// that is no JSON object, 422 for a refused value (nothing stored then).
server::ApiResponse set_generation_preferences(PreferencesRoutesState& state,
                                               const server::ApiRequest& request);

// The two route entries.
std::vector<server::RouteEntry> preferences_routes(
    std::shared_ptr<core::registry::ProjectRegistry> registry);

}  // namespace velloran_server::http::preferences
