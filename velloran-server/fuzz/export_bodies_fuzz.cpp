// libFuzzer harness of the export-option and generation-preference body
// readers: the G-code export body (as JSON and into a folder), the SVG
// export body and the generation preferences. The first byte picks the
// route; the rest is the body.
//
// The project has no toolpath, so a G-code body that passes every check of
// its own is answered 409 "no_toolpath" and no file is ever written, whatever
// folder the body names. Oracles: every answer is 200 (never for G-code) or a
// refusal with its code and message, and none moves the revision; an SVG
// answer is one SVG document; a refused preference body stores nothing and
// leaves the open project's settings; accepted preferences are answered as
// stored, reach the open project, and read back from their own answer as
// the same record.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lib_service/clock.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/project/project.hpp"
#include "route_fuzz.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/http/exports/export_routes.hpp"
#include "velloran_server/http/preferences/preferences_routes.hpp"

namespace {

namespace fuzz = velloran_server::fuzz;
namespace exports = velloran_server::http::exports;
namespace preferences = velloran_server::http::preferences;
using fuzz::Json;
using velloran_server::server::ApiResponse;
using velloran_server::server::Method;

constexpr std::string_view kHarness = "export_bodies_fuzz";

enum class Route : uint8_t { Gcode, GcodeFiles, Svg, Preferences, Count };

struct Fixture {
    std::shared_ptr<rid_uri::project::Project> project = rid_uri::project::Project::create(
        "Fuzz", "Oak", rid_uri::project::Vec3{100, 80, 12}, rid_uri::project::Machine::create("M"));
    std::shared_ptr<velloran_server::core::registry::ProjectRegistry> registry =
        std::make_shared<velloran_server::core::registry::ProjectRegistry>(30000);
    velloran_server::core::registry::RegisteredProject registered =
        registry->register_new_project(project);
    exports::ExportRoutesState exports{
        registry, std::make_shared<velloran_server::http::toolpaths::JobManager>(
                      nullptr, lib_service::server_clock())};
    preferences::PreferencesRoutesState preferences;

    Fixture() { preferences.registry = registry; }

    std::string stored() const {
        return preferences::generation_preferences_json(registry->generation_preferences());
    }
    // What the open project holds of the preferences.
    std::pair<bool, std::chrono::steady_clock::duration> followed() const {
        const auto& state = project->generation_state();
        return {state->auto_generate(), state->debounce()};
    }
    ApiResponse put_preferences(std::string body) {
        return preferences::set_generation_preferences(
            preferences, fuzz::route_request(Method::Put, registered.id, std::move(body)));
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void check_preferences(Fixture& f, const std::string& body) {
    const std::string before = f.stored();
    const auto followed_before = f.followed();
    const ApiResponse answer = f.put_preferences(body);
    if (answer.status != 200) {
        fuzz::require_refusal(kHarness, answer);
        fuzz::require(f.stored() == before && f.followed() == followed_before, kHarness,
                      "a refused preference body changed the preferences: " + answer.body);
        return;
    }
    fuzz::require(answer.body == f.stored(), kHarness,
                  "preferences answered as other than stored: " + answer.body);
    const Json record = Json::parse(answer.body);
    const auto& state = f.project->generation_state();
    fuzz::require(state->auto_generate() == record["auto_generate_toolpaths"].get<bool>(), kHarness,
                  "the open project did not follow: " + answer.body);
    const ApiResponse again = f.put_preferences(answer.body);
    fuzz::require(again.status == 200 && again.body == answer.body, kHarness,
                  "preferences do not read back as themselves: " + answer.body);
    // Back to where the input found them, so that every input starts alike.
    const ApiResponse restored = f.put_preferences(before);
    fuzz::require(restored.status == 200 && f.stored() == before, kHarness,
                  "the preferences do not go back: " + before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    Fixture& f = fixture();
    const auto route = static_cast<Route>(data[0] % static_cast<uint8_t>(Route::Count));
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    const int64_t revision = f.registered.session->revision();
    const auto request = fuzz::route_request(Method::Post, f.registered.id, body);
    switch (route) {
        case Route::Gcode:
        case Route::GcodeFiles: {
            const ApiResponse answer = route == Route::Gcode
                                           ? exports::export_gcode(f.exports, request)
                                           : exports::export_gcode_to_folder(f.exports, request);
            fuzz::require_refusal(kHarness, answer);
            if (answer.status == 409)
                fuzz::require(Json::parse(answer.body)["code"] == "no_toolpath", kHarness,
                              "a G-code export refused 409 for another reason: " + answer.body);
            break;
        }
        case Route::Svg: {
            const ApiResponse answer = exports::export_svg(f.exports, request);
            if (answer.status != 200) {
                fuzz::require_refusal(kHarness, answer);
                break;
            }
            fuzz::require(answer.headers.size() == 1 && answer.headers[0].second == "image/svg+xml",
                          kHarness, "an SVG answer of another type");
            const size_t open = answer.body.find("<svg");
            fuzz::require(open != std::string::npos &&
                              answer.body.find("<svg", open + 1) == std::string::npos &&
                              answer.body.find("</svg>") != std::string::npos,
                          kHarness, "an SVG answer that is not one document: " + answer.body);
            break;
        }
        case Route::Preferences:
            check_preferences(f, body);
            break;
        case Route::Count:
            break;
    }
    fuzz::require(f.registered.session->revision() == revision, kHarness,
                  "an export or a preference moved the revision");
    return 0;
}
