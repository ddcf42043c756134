// libFuzzer harness of the project lifecycle bodies: POST /projects:new
// ({name, stock, machine_id}), POST /projects:open ({path, recovery,
// include_state}), POST /projects/{id}:save ({path, overwrite}: in place or
// save-as, which renames the project's file) and POST /projects/{id}:close
// ({force}). A project with a part is open on a file of the harness's
// working folder, beside a second project file and a folder; a library
// holds the seeded machines. The first byte picks the route; the rest is
// the body.
//
// A body whose `path` is absolute or climbs out with ".." is not run, so
// that no input reads or writes a file of the machine; the working folder
// is laid afresh after every open and save.
//
// Oracles: every answer is a success of its route or a refusal with its
// code and message (a file that does not load or save is the 500 "failed
// to load project: …" or "save failed: …"); no route changes the open
// project's undo history or records. A refused new or open registers
// nothing; an accepted new registers one project at revision 1, clean,
// with one client; an accepted open answers the project now open on that
// file. A refused save leaves the revision and the file name; an accepted
// one leaves a file that loads as the project. A dirty project's last
// reference closes exactly when the body's `force` is the JSON true.

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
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
#include "velloran_server/core/projects/project_paths.hpp"
#include "velloran_server/core/projects/project_store.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/core/session/project_session.hpp"
#include "velloran_server/core/session/project_state.hpp"
#include "velloran_server/http/project/project_routes.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/records/project_record.hpp"

namespace {

namespace fuzz = velloran_server::fuzz;
namespace fs = std::filesystem;
namespace projects = velloran_server::core::projects;
namespace project_routes = velloran_server::http::project;
namespace part = rid_uri::part;
namespace path = rid_uri::path;
using fuzz::Json;
using rid_uri::Point3D;
using velloran_server::core::session::ProjectSession;
using velloran_server::server::ApiRequest;
using velloran_server::server::ApiResponse;
using velloran_server::server::Method;

constexpr std::string_view kHarness = "lifecycle_bodies_fuzz";

enum class Route : uint8_t { New, Open, Save, Close, Count };

lib_base::Uuid uuid(const char* text) {
    return *lib_base::Uuid::parse(text);
}

std::shared_ptr<rid_uri::project::Project> plate_project(const char* name) {
    auto project = rid_uri::project::Project::create(
        name, "Oak", rid_uri::project::Vec3{300, 200, 12}, rid_uri::project::Machine::create("M"));
    project->generation_state()->set_auto_generate(false);
    const Point3D corners[] = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}};
    path::SegmentList segments;
    for (size_t i = 0; i < 4; ++i)
        segments.push_back(path::PathSegment::line(corners[i], corners[(i + 1) % 4]));
    const auto p = std::make_shared<path::BasePath>(
        path::BasePath(uuid("f0000000-0000-4000-8000-000000000001"), std::string("p"),
                       std::make_shared<path::SegmentList>(segments),
                       std::make_shared<path::AttributeMap>(), true));
    part::PathMap plate;
    plate.emplace(p->id(), p);
    project->add_part(std::make_shared<part::BasePart>(uuid("40000000-0000-4000-8000-000000000006"),
                                                       "plate", plate));
    return project;
}

struct ScratchFolder {
    fs::path folder =
        fs::temp_directory_path() / ("velloran-lifecycle-fuzz-" + std::to_string(::getpid()));
    ScratchFolder() { fs::create_directories(folder / "kept"); }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

struct Fixture {
    ScratchFolder scratch;
    fs::path work = scratch.folder / "work";
    fs::path main_file = work / "main.vlrn";
    projects::ProjectStore store;
    project_routes::LifecycleState state;
    std::shared_ptr<ProjectSession> session;
    std::string id;

    Fixture() {
        state.registry = std::make_shared<velloran_server::core::registry::ProjectRegistry>(30000);
        state.loader = [this](const fs::path& file) { return store.load(file); };
        state.saver = [this](const std::shared_ptr<rid_uri::project::Project>& project,
                             const fs::path& file, lib_base::Held<std::mutex>,
                             lib_base::Held<std::shared_mutex>) {
            return store.save(project, file);
        };
        auto db = rid_uri::library::open_library(scratch.folder / "kept" / "library.db");
        fuzz::require(db.has_value(), kHarness, "the fixture's library");
        state.library = std::make_shared<velloran_server::library::LibraryService>(std::move(*db));
        for (const char* name : {"main", "other"}) {
            const auto saved = store.save(plate_project(name),
                                          scratch.folder / "kept" / (std::string(name) + ".vlrn"));
            fuzz::require(saved.has_value(), kHarness, "the fixture's project files");
        }
        lay_work_folder();
        auto registered = state.registry->register_new_project(plate_project("main"));
        id = registered.id;
        session = registered.session;
        session->set_save_path(main_file);
        state.registry->move_indexed_file(id, std::nullopt, main_file);
    }

    // The folder itself stays: it is the harness's working folder.
    void lay_work_folder() {
        std::error_code ignored;
        fs::create_directories(work, ignored);
        for (const auto& entry : fs::directory_iterator(work))
            fs::remove_all(entry.path(), ignored);
        fs::create_directories(work / "folder");
        for (const char* name : {"main.vlrn", "other.vlrn"})
            fs::copy_file(scratch.folder / "kept" / name, work / name);
    }

    std::set<std::string> open_ids() const {
        std::set<std::string> out;
        for (const auto& [each, _] : state.registry->snapshot_open_projects())
            out.insert(each);
        return out;
    }

    std::string record_text() const {
        auto read = velloran_server::core::session::build_project_state(id, *session);
        read.project.summary.revision = 0;
        read.project.summary.dirty = false;
        read.project.summary.path = std::nullopt;
        read.project.summary.clients = 0;
        std::string text;
        velloran_server::records::project_state_to_json(text, read);
        return text;
    }

    size_t undo_depth() const {
        std::shared_lock read(session->write_lock);
        return session->history.undo.size();
    }

    ApiResponse close(const std::string& project, std::string body) {
        ApiRequest request;
        request.method = Method::Post;
        request.params = {{"id", project}};
        request.body = std::move(body);
        return project_routes::close_project(state, request);
    }

    // Every project but the harness's own closed, its file put back.
    void restore() {
        for (const std::string& each : open_ids()) {
            if (each == id)
                continue;
            for (int i = 0; i < 4 && open_ids().contains(each); ++i)
                close(each, R"({"force":true})");
            fuzz::require(!open_ids().contains(each), kHarness, "a project does not close");
        }
        const auto current = velloran_server::core::session::session_save_path(*session);
        if (current != main_file) {
            session->set_save_path(main_file);
            state.registry->move_indexed_file(id, current, main_file);
        }
        session->clients.store(1);
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

bool stays_inside(const std::optional<Json>& body) {
    if (!body)
        return true;
    const std::string text = projects::string_field_or(&*body, "path", "");
    const fs::path given(text);
    if (given.has_root_path())
        return false;
    for (const auto& component : given) {
        if (component == "..")
            return false;
    }
    return true;
}

// A refusal, or the server's 500 for a file that did not load or save.
void require_refusal_or_failure(const ApiResponse& answer, std::string_view failure) {
    if (answer.status == 500) {
        const Json body = Json::parse(answer.body, nullptr, false);
        fuzz::require(!body.is_discarded() && body.is_object() &&
                          body.value("code", "") == "internal" &&
                          body.value("message", "").starts_with(failure),
                      kHarness, "answered 500: " + answer.body);
        return;
    }
    fuzz::require_refusal(kHarness, answer);
}

Json parse_answer(const ApiResponse& answer) {
    const Json body = Json::parse(answer.body, nullptr, false);
    fuzz::require(!body.is_discarded() && body.is_object(), kHarness,
                  "an answer that is no JSON object: " + answer.body);
    return body;
}

void check_new(Fixture& f, const std::set<std::string>& before, const ApiResponse& answer) {
    if (answer.status != 201) {
        fuzz::require_refusal(kHarness, answer);
        fuzz::require(f.open_ids() == before, kHarness, "a refused new registered a project");
        return;
    }
    const Json state = parse_answer(answer);
    const std::set<std::string> after = f.open_ids();
    fuzz::require(after.size() == before.size() + 1, kHarness, "a new project is not registered");
    const Json& project = state.contains("project") ? state["project"] : state;
    fuzz::require(project.value("revision", int64_t{-1}) == 1 &&
                      project.value("dirty", true) == false &&
                      project.value("clients", int64_t{-1}) == 1,
                  kHarness, "a new project is not clean at revision 1: " + answer.body);
}

void check_open(Fixture& f, const std::set<std::string>& before, const ApiResponse& answer) {
    if (answer.status != 200 && answer.status != 201) {
        require_refusal_or_failure(answer, "failed to load project: ");
        fuzz::require(f.open_ids() == before, kHarness, "a refused open registered a project");
        return;
    }
    const Json summary = parse_answer(answer);
    const Json& project = summary.contains("project") ? summary["project"] : summary;
    const std::string opened = project.value("id", "");
    const std::set<std::string> after = f.open_ids();
    fuzz::require(after.contains(opened), kHarness,
                  "an open answered a project that is not open: " + answer.body.substr(0, 200));
    fuzz::require(answer.status == 201
                      ? !before.contains(opened) && after.size() == before.size() + 1
                      : before.contains(opened) && after == before,
                  kHarness, "an open's status does not match what it registered");
}

void check_save(Fixture& f, int64_t revision, const ApiResponse& answer) {
    if (answer.status != 200) {
        require_refusal_or_failure(answer, "save failed: ");
        fuzz::require(f.session->revision() == revision, kHarness,
                      "a refused save moved the revision: " + answer.body);
        fuzz::require(velloran_server::core::session::session_save_path(*f.session) == f.main_file,
                      kHarness, "a refused save renamed the project's file: " + answer.body);
        return;
    }
    const auto saved = velloran_server::core::session::session_save_path(*f.session);
    fuzz::require(saved.has_value(), kHarness, "a saved project has no file");
    const auto loaded = f.store.load(*saved);
    fuzz::require(loaded.has_value(), kHarness, "a saved file does not load");
    fuzz::require((*loaded)->name() == "main" && (*loaded)->parts().size() == 1, kHarness,
                  "a saved file loads as another project");
}

void check_close(Fixture& f, std::string_view body) {
    auto made = f.state.registry->register_new_project(plate_project("closing"));
    made.session->dirty.store(true);
    const ApiResponse answer = f.close(made.id, std::string(body));
    const auto object = velloran_server::http::support::parse_json_object_body(body);
    const auto force = object ? object->find("force") : Json::const_iterator();
    const bool forced =
        object && force != object->end() && force->is_boolean() && force->get<bool>();
    if (answer.status != 204) {
        fuzz::require_refusal(kHarness, answer);
        fuzz::require(!forced, kHarness, "a forced close was refused: " + answer.body);
        fuzz::require(f.open_ids().contains(made.id), kHarness, "a refused close closed");
        return;
    }
    fuzz::require(forced, kHarness, "a dirty project closed without force: " + std::string(body));
    fuzz::require(!f.open_ids().contains(made.id), kHarness, "a closed project stays open");
}

}  // namespace

// The fixture seeds a library and saves two project files, which takes
// longer than an input may in the instrumented build: libFuzzer lays it
// before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const auto route = static_cast<Route>(data[0] % static_cast<uint8_t>(Route::Count));
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto object = velloran_server::http::support::parse_json_object_body(body);
    if ((route == Route::Open || route == Route::Save) && !stays_inside(object))
        return -1;
    Fixture& f = fixture();
    const std::set<std::string> open = f.open_ids();
    const int64_t revision = f.session->revision();
    const size_t depth = f.undo_depth();
    const std::string before = f.record_text();
    ApiRequest request;
    request.method = Method::Post;
    request.body = body;
    // Relative paths of a body name files of the working folder.
    std::optional<fuzz::InFolder> in_work(std::in_place, f.work);
    switch (route) {
        case Route::New:
            check_new(f, open, project_routes::new_project(f.state, request));
            break;
        case Route::Open:
            check_open(f, open, project_routes::open_project(f.state, request));
            break;
        case Route::Save:
            request.params = {{"id", f.id}};
            check_save(f, revision, project_routes::save_project(f.state, request));
            break;
        case Route::Close:
            check_close(f, body);
            break;
        case Route::Count:
            fuzz::broken(kHarness, "no such route");
    }
    in_work.reset();
    fuzz::require(f.undo_depth() == depth && f.record_text() == before, kHarness,
                  "a lifecycle route changed the open project");
    f.restore();
    if (route == Route::Open || route == Route::Save)
        f.lay_work_folder();
    return 0;
}
