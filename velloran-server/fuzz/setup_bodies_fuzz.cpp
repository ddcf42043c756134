// libFuzzer harness of the project setup body readers: the seventeen PUT
// routes of /projects/{id}/setup/... (each single setting, the optimisation
// record, the keep-out and waste-area lists and the two-sided setup) on a
// project with a part of closed and open paths and a library of machines.
// The first byte picks the route; the rest is the body.
//
// Oracles: every answer is 200 or a refusal with its code and message; a
// refusal leaves the revision, the undo history and the whole project
// record as they were (a list refused while applied included); an accepted
// body is one step, and its undo gives back the whole project record.

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/library/library_db.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/project/project.hpp"
#include "route_fuzz.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/core/session/project_state.hpp"
#include "velloran_server/http/project/setup/setup_routes.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/library/library_service.hpp"
#include "velloran_server/records/project_record.hpp"

namespace {

namespace fuzz = velloran_server::fuzz;
namespace setup = velloran_server::http::project::setup;
namespace part = rid_uri::part;
namespace path = rid_uri::path;
using rid_uri::Point3D;
using velloran_server::server::ApiResponse;
using velloran_server::server::Method;

constexpr std::string_view kHarness = "setup_bodies_fuzz";

lib_base::Uuid uuid(const char* text) {
    return *lib_base::Uuid::parse(text);
}

path::PathPtr polyline(const char* id, std::vector<Point3D> points, bool closed) {
    path::SegmentList segments;
    for (size_t i = 0; i + 1 < points.size(); ++i)
        segments.push_back(path::PathSegment::line(points[i], points[i + 1]));
    if (closed)
        segments.push_back(path::PathSegment::line(points.back(), points.front()));
    return std::make_shared<path::BasePath>(
        path::BasePath(uuid(id), std::string("p"), std::make_shared<path::SegmentList>(segments),
                       std::make_shared<path::AttributeMap>(), closed));
}

// A scratch folder for the library database, removed when the run ends.
struct ScratchFolder {
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("velloran-setup-fuzz-" + std::to_string(::getpid()));
    ScratchFolder() { std::filesystem::create_directories(folder); }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

struct Fixture {
    ScratchFolder scratch;
    std::shared_ptr<velloran_server::core::registry::ProjectRegistry> registry =
        std::make_shared<velloran_server::core::registry::ProjectRegistry>(30000);
    std::shared_ptr<velloran_server::core::session::ProjectSession> session;
    std::string id;
    std::vector<velloran_server::server::RouteEntry> routes;

    Fixture() {
        auto project =
            rid_uri::project::Project::create("Fuzz", "Oak", rid_uri::project::Vec3{600, 300, 18},
                                              rid_uri::project::Machine::create("M"));
        // No generation runs in the harness: a setting that requests one
        // only queues it.
        project->generation_state()->set_auto_generate(false);
        part::PathMap paths;
        for (auto p : {polyline("f0000000-0000-4000-8000-000000000001",
                                {{100, 100, 0}, {200, 100, 0}, {200, 200, 0}, {100, 200, 0}}, true),
                       polyline("00000000-0000-4000-8000-000000000002",
                                {{120, 120, 0}, {140, 120, 0}, {140, 140, 0}}, true),
                       polyline("10000000-0000-4000-8000-000000000003",
                                {{300, 10, 0}, {350, 10, 0}}, false)})
            paths.emplace(p->id(), p);
        project->add_part(std::make_shared<part::BasePart>(
            uuid("40000000-0000-4000-8000-000000000006"), "plate", paths));
        auto registered = registry->register_new_project(project);
        id = registered.id;
        session = registered.session;

        auto db = rid_uri::library::open_library(scratch.folder / "library.db");
        fuzz::require(db.has_value(), kHarness, "the fixture's library");
        auto state = std::make_shared<setup::SetupRoutesState>();
        state->registry = registry;
        state->library = std::make_shared<velloran_server::library::LibraryService>(std::move(*db));
        routes = setup::setup_routes(state);
        fuzz::require(routes.size() == 17, kHarness, "seventeen setup routes");
    }

    // The whole project record without what every change moves.
    std::string record_text() const {
        auto state = velloran_server::core::session::build_project_state(id, *session);
        state.project.summary.revision = 0;
        state.project.summary.dirty = false;
        std::string text;
        velloran_server::records::project_state_to_json(text, state);
        return text;
    }

    size_t undo_depth() const {
        std::shared_lock read(session->write_lock);
        return session->history.undo.size();
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    Fixture& f = fixture();
    const auto& route = f.routes[data[0] % f.routes.size()];
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    const int64_t revision = f.session->revision();
    const size_t depth = f.undo_depth();
    const std::string before = f.record_text();
    const ApiResponse answer = route.handler(fuzz::route_request(Method::Put, f.id, body));
    const std::string operation(route.operation);
    if (answer.status != 200) {
        fuzz::require_refusal(kHarness, answer);
        fuzz::require(f.session->revision() == revision && f.undo_depth() == depth, kHarness,
                      operation + ": a refusal moved the revision or the history: " + answer.body);
        fuzz::require(f.record_text() == before, kHarness,
                      operation + ": a refusal changed the project: " + answer.body);
        return 0;
    }
    fuzz::require(f.undo_depth() == depth + 1, kHarness,
                  operation + ": an accepted body is not one step");
    const auto undone = velloran_server::http::support::undo_last_command(*f.session);
    fuzz::require(undone.has_value(), kHarness, operation + ": an accepted body does not undo");
    fuzz::require(f.record_text() == before, kHarness,
                  operation + ": an undone setting left the project changed: " + body);
    return 0;
}
