/*
 * Reads and changes the generation preferences kept by the project registry, and builds the two
 * routes that do so. A change starts from the current record, replaces the members the body names,
 * stores the result and then applies it to the open projects. Both routes share one state object,
 * whose mutex makes each change a single step with respect to other changes. The answer to a
 * change has the same form as the answer to a read.
 */
#include "velloran_server/http/preferences/preferences_routes.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "json/emitter.hpp"
#include "lib_base/ascii.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"

namespace velloran_server::http::preferences {

using core::registry::GenerationPreferences;
using lib_polygon::Execution;
using server::ApiRequest;
using server::ApiResponse;

namespace {

using Json = nlohmann::ordered_json;

// A fixed thread count is shown as "custom", a word parse_strategy does not take, so it can be
// read here but not set through the route.
std::string_view strategy_text(const Execution& execution) {
    switch (execution.kind) {
        case Execution::Kind::Serial:
            return "serial";
        case Execution::Kind::Available:
            return "parallel";
        case Execution::Kind::Threads:
            return "custom";
    }
    return "parallel";
}

// "serial" or "parallel" in any case. Lower-casing is ASCII only: no other
// character lower-cases to a string of ASCII letters, so the full Unicode
// mapping accepts exactly the same words. No trimming.
std::optional<Execution> parse_strategy(const Json& value) {
    if (!value.is_string())
        return std::nullopt;
    const std::string word = lib_base::ascii::to_lower(value.get_ref<const std::string&>());
    if (word == "serial")
        return Execution::serial();
    if (word == "parallel")
        return Execution::available();
    return std::nullopt;
}

// A whole number of milliseconds from 0 to the signed 64-bit maximum; a
// fraction is cut toward zero first (-0.7 reads as 0).
std::optional<int64_t> parse_debounce_ms(const Json& value) {
    // The JSON library counts unsigned numbers as integers too, so they are excluded here and get
    // their own range check below.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        const auto n = value.get<int64_t>();
        return n < 0 ? std::nullopt : std::optional<int64_t>(n);
    }
    if (value.is_number_unsigned()) {
        const auto n = value.get<uint64_t>();
        // Compared while still unsigned, since a larger value would not fit the signed result.
        if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return static_cast<int64_t>(n);
    }
    if (value.is_number_float()) {
        // 250.9 becomes 250 and is taken; -1.5 becomes -1 and is refused. The later test is
        // written as a negated comparison so that a NaN, for which every ordering is false, is
        // refused as well.
        const double cut = std::trunc(value.get<double>());
        if (cut == 0.0)
            return 0;
        // 2^63 is the first double past the range.
        if (!(cut > 0.0) || cut >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<int64_t>(cut);
    }
    return std::nullopt;
}

}  // namespace

std::string generation_preferences_json(const GenerationPreferences& record) {
    std::string body;
    json::TextEmitter e(body);
    e.begin_object();
    e.key("execution_strategy");
    e.string(strategy_text(record.execution));
    e.key("auto_generate_toolpaths");
    e.boolean(record.auto_generate);
    e.key("generation_debounce_ms");
    e.integer(record.debounce.count());
    e.end_object();
    return body;
}

ApiResponse get_generation_preferences(PreferencesRoutesState& state, const ApiRequest&) {
    return support::json_response(
        200, generation_preferences_json(state.registry->generation_preferences()));
}

ApiResponse set_generation_preferences(PreferencesRoutesState& state, const ApiRequest& request) {
    const auto body = support::parse_json_object_body(request.body);
    if (!body)
        return support::invalid_body_response();
    // Held from reading the record until the open projects have it. Without it two requests could
    // start from the same record, one changing the strategy and the other the debounce, and the
    // later store would undo the earlier one.
    std::lock_guard change(state.change_mutex);
    // A local copy takes the edits, so a refusal for a later member drops the earlier ones too and
    // nothing is half stored. Members absent from the body keep their current value; an explicit
    // null is not treated as absent and is refused.
    GenerationPreferences record = state.registry->generation_preferences();
    if (const auto it = body->find("execution_strategy"); it != body->end()) {
        const auto execution = parse_strategy(*it);
        if (!execution)
            return support::validation_refused("execution_strategy must be serial | parallel");
        record.execution = *execution;
    }
    if (const auto it = body->find("auto_generate_toolpaths"); it != body->end()) {
        if (!it->is_boolean())
            return support::validation_refused("auto_generate_toolpaths must be a boolean");
        record.auto_generate = it->get<bool>();
    }
    if (const auto it = body->find("generation_debounce_ms"); it != body->end()) {
        const auto ms = parse_debounce_ms(*it);
        if (!ms)
            return support::validation_refused(
                "generation_debounce_ms must be a non-negative integer");
        record.debounce = std::chrono::milliseconds(*ms);
    }
    // Stored before the loop below, so the registry already holds the new record when the open
    // projects receive it.
    state.registry->set_generation_preferences(record);
    // Every open project follows, even when nothing changed.
    for (const auto& [id, session] : state.registry->snapshot_open_projects())
        record.apply_to(*session->project());
    return support::json_response(200, generation_preferences_json(record));
}

std::vector<server::RouteEntry> preferences_routes(
    std::shared_ptr<core::registry::ProjectRegistry> registry) {
    // Both handlers capture this pointer, so the state lives as long as either route does and the
    // routes share one registry and one mutex.
    auto state = std::make_shared<PreferencesRoutesState>();
    state->registry = std::move(registry);
    std::vector<server::RouteEntry> routes;
    routes.push_back(
        {"/preferences/generation", "getGenerationPreferences",
         [state](const ApiRequest& request) { return get_generation_preferences(*state, request); },
         server::Method::Get});
    routes.push_back(
        {"/preferences/generation", "setGenerationPreferences",
         [state](const ApiRequest& request) { return set_generation_preferences(*state, request); },
         server::Method::Put});
    return routes;
}

}  // namespace velloran_server::http::preferences
