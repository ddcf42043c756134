// libFuzzer harness of the library's machine and material body readers:
// POST /machines, PUT /machines/{id}, POST /materials and PUT
// /materials/{id}, over a seeded library with one open project on the
// shipped router and its material. The first byte picks the route and, for
// the PUT routes, the entry (the shipped one, an id the library lacks, or a
// text that is no id); the rest is the body.
//
// Oracles: every answer is 204 or a refusal with its code and message; a
// refusal leaves every library row and the open project (its revision and
// whole record) as they were. An accepted machine reads back under its id,
// and its record sent again as the body of its PUT is accepted and reads
// back as the same record; an accepted write of the project's machine
// reaches the project. An accepted material reads back with the body's name
// as sent and the category the body names. After an accepted write the
// library and the project are laid afresh from the seeded copy.

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>
#include <vector>

#include "lib_base/ascii.hpp"
#include "lib_base/uuid.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/library/library_db.hpp"
#include "rid_uri/project/project.hpp"
#include "route_fuzz.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/core/session/project_state.hpp"
#include "velloran_server/http/library/library_access.hpp"
#include "velloran_server/http/library/machine_record.hpp"
#include "velloran_server/http/library/machine_routes.hpp"
#include "velloran_server/http/library/material_routes.hpp"
#include "velloran_server/http/library/refs.hpp"
#include "velloran_server/http/records/project_record.hpp"
#include "velloran_server/http/support/request.hpp"

namespace {

namespace fuzz = velloran_server::fuzz;
namespace lib = velloran_server::http::library;
namespace fs = std::filesystem;
using fuzz::Json;
using lib_base::Uuid;
using velloran_server::server::ApiRequest;
using velloran_server::server::ApiResponse;
using velloran_server::server::Method;

constexpr std::string_view kHarness = "library_bodies_fuzz";

// The seed data's router and its Hardwood.
constexpr const char* kShippedMachine = "d0000002-0000-0000-0000-000000000001";
constexpr const char* kHardwood = "d0000001-0000-0000-0000-000000000002";
constexpr const char* kUnknown = "70000000-0000-4000-8000-000000000009";

enum class Route : uint8_t { CreateMachine, UpdateMachine, CreateMaterial, UpdateMaterial, Count };

using Handler = ApiResponse (*)(const lib::LibraryRoutesState&, const ApiRequest&);

// A scratch folder for the seeded library and its working copy, removed
// when the run ends.
struct ScratchFolder {
    fs::path folder =
        fs::temp_directory_path() / ("velloran-library-fuzz-" + std::to_string(::getpid()));
    ScratchFolder() { fs::create_directories(folder); }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

struct Fixture {
    ScratchFolder scratch;
    fs::path seeded = scratch.folder / "seeded.db";
    fs::path working = scratch.folder / "library.db";
    std::shared_ptr<lib::LibraryService> library;
    std::shared_ptr<velloran_server::core::registry::ProjectRegistry> registry;
    std::shared_ptr<velloran_server::core::session::ProjectSession> session;
    std::string id;
    lib::LibraryRoutesState state;

    Fixture() {
        {
            auto db = rid_uri::library::open_library(seeded);
            fuzz::require(db.has_value(), kHarness, "the seeded library");
        }
        lay();
    }

    // A fresh copy of the seeded library and a project on its router.
    void lay() {
        state = {};
        library.reset();
        session.reset();
        registry.reset();
        std::error_code ignored;
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            fs::remove(working.string() + suffix, ignored);
        fs::copy_file(seeded, working);
        auto db = rid_uri::library::open_library(working);
        fuzz::require(db.has_value(), kHarness, "the working library");
        library = std::make_shared<lib::LibraryService>(std::move(*db));
        auto machine = library_machine(*Uuid::parse(kShippedMachine));
        fuzz::require(machine.has_value(), kHarness, "the seeded router");
        auto project = rid_uri::project::Project::create(
            "Fuzz", "Hardwood", rid_uri::project::Vec3{600, 300, 18}, *machine);
        project->generation_state()->set_auto_generate(false);
        registry = std::make_shared<velloran_server::core::registry::ProjectRegistry>(30000);
        auto registered = registry->register_new_project(project);
        id = registered.id;
        session = registered.session;
        state = lib::make_library_routes_state(library, registry, nullptr);
    }

    std::optional<rid_uri::project::Machine> library_machine(const Uuid& machine) {
        auto found = lib::library_get_machine(*library, machine);
        fuzz::require(found.has_value(), kHarness, "a machine read failed");
        return *found;
    }

    // Every row of the tables the routes write, as text.
    std::string library_rows() {
        return library->with_connection([](rid_uri::persistence::Database& db) {
            std::string out;
            for (const char* table : {"machine", "machine_enabled", "library_version",
                                      "library_metadata", "material", "tool_machine"}) {
                auto stmt = db.prepare(std::string("SELECT * FROM ") + table + " ORDER BY 1");
                fuzz::require(stmt.has_value(), kHarness, "a library read failed");
                while (true) {
                    auto more = stmt->step();
                    fuzz::require(more.has_value(), kHarness, "a library read failed");
                    if (!*more)
                        break;
                    for (int c = 0; c < stmt->column_count(); ++c) {
                        const auto value = stmt->value_at(c);
                        fuzz::require(value.has_value(), kHarness, "a library read failed");
                        std::visit(
                            [&](const auto& v) {
                                using V = std::decay_t<decltype(v)>;
                                if constexpr (std::is_same_v<V, std::string>)
                                    out += v;
                                else if constexpr (std::is_same_v<V, int64_t> ||
                                                   std::is_same_v<V, double>)
                                    out += std::to_string(v);
                                else if constexpr (std::is_same_v<V, std::vector<uint8_t>>)
                                    out += std::to_string(v.size());
                            },
                            *value);
                        out += '|';
                    }
                    out += '\n';
                }
            }
            return out;
        });
    }

    // The whole project record without what every change moves.
    std::string project_text() const {
        auto read = velloran_server::core::session::build_project_state(id, *session);
        read.project.summary.revision = 0;
        read.project.summary.dirty = false;
        std::string text;
        velloran_server::http::records::project_state_to_json(text, read);
        return text;
    }

    ApiResponse call(Handler handler, Method method, std::optional<std::string> entry,
                     std::string body) const {
        ApiRequest request;
        request.method = method;
        request.path = "/library";
        if (entry)
            request.params.emplace("id", *entry);
        request.body = std::move(body);
        return handler(state, request);
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// The id a create answered under Location.
Uuid created_id(const ApiResponse& answer) {
    for (const auto& [name, value] : answer.headers) {
        if (name != "Location")
            continue;
        const auto parsed = Uuid::parse(value.substr(value.rfind('/') + 1));
        fuzz::require(parsed.has_value(), kHarness, "a Location without an id: " + value);
        return *parsed;
    }
    fuzz::broken(kHarness, "a create answered without Location");
}

Json get_record(Fixture& f, Handler get, const Uuid& entry) {
    const ApiResponse answer = f.call(get, Method::Get, entry.to_string(), {});
    fuzz::require(answer.status == 200, kHarness, "an accepted write does not read back");
    const Json record = Json::parse(answer.body, nullptr, false);
    fuzz::require(!record.is_discarded() && record.is_object(), kHarness,
                  "a record that is no JSON object: " + answer.body);
    return record;
}

void check_machine(Fixture& f, const Uuid& machine) {
    const Json record = get_record(f, lib::get_machine, machine);
    fuzz::require(record["id"] == machine.to_string(), kHarness,
                  "a machine read back under another id");
    // The record is a body its own PUT takes back unchanged.
    const ApiResponse again = f.call(lib::update_machine, Method::Put, machine.to_string(),
                                     record.dump(-1, ' ', false, Json::error_handler_t::replace));
    fuzz::require(again.status == 204, kHarness,
                  "a machine's record is refused as its body: " + again.body);
    const Json reread = get_record(f, lib::get_machine, machine);
    fuzz::require(reread == record, kHarness,
                  "a machine's record sent back reads as another: " + record.dump() + " then " +
                      reread.dump());
    if (machine == *Uuid::parse(kShippedMachine)) {
        std::shared_lock read(f.session->write_lock);
        fuzz::require(*f.session->project()->machine() == f.library_machine(machine), kHarness,
                      "the project's machine was not brought up to date");
    }
}

void check_material(Fixture& f, const Uuid& material, std::string_view body) {
    const Json record = get_record(f, lib::get_material, material);
    const auto sent = velloran_server::http::support::parse_json_object_body(body);
    fuzz::require(sent.has_value(), kHarness, "an accepted material body is no object");
    fuzz::require(record["name"] == (*sent)["name"], kHarness,
                  "a material's name is not kept as sent: " + record.dump());
    const auto category = lib::read_material_category(*sent);
    const Json expected =
        category ? Json(lib_base::ascii::to_lower(rid_uri::library::to_string(*category))) : Json();
    fuzz::require(record["category"] == expected, kHarness,
                  "a material's category is not the body's: " + record.dump());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    Fixture& f = fixture();
    const auto route = static_cast<Route>(data[0] % static_cast<uint8_t>(Route::Count));
    const uint8_t pick = static_cast<uint8_t>(data[0] / static_cast<uint8_t>(Route::Count));
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool machines = route == Route::CreateMachine || route == Route::UpdateMachine;
    const char* entries[] = {machines ? kShippedMachine : kHardwood, kUnknown, "not-an-id"};
    const char* entry = entries[pick % std::size(entries)];

    const std::string rows = f.library_rows();
    const std::string project = f.project_text();
    const int64_t revision = f.session->revision();
    ApiResponse answer;
    switch (route) {
        case Route::CreateMachine:
            answer = f.call(lib::create_machine, Method::Post, std::nullopt, body);
            break;
        case Route::UpdateMachine:
            answer = f.call(lib::update_machine, Method::Put, entry, body);
            break;
        case Route::CreateMaterial:
            answer = f.call(lib::create_material, Method::Post, std::nullopt, body);
            break;
        case Route::UpdateMaterial:
            answer = f.call(lib::update_material, Method::Put, entry, body);
            break;
        case Route::Count:
            fuzz::broken(kHarness, "no such route");
    }
    if (answer.status != 204) {
        fuzz::require_refusal(kHarness, answer);
        fuzz::require(f.library_rows() == rows, kHarness,
                      "a refusal changed the library: " + answer.body);
        fuzz::require(f.session->revision() == revision && f.project_text() == project, kHarness,
                      "a refusal changed the open project: " + answer.body);
        return 0;
    }
    const bool created = route == Route::CreateMachine || route == Route::CreateMaterial;
    const Uuid written = created ? created_id(answer) : *Uuid::parse(entry);
    if (machines)
        check_machine(f, written);
    else
        check_material(f, written, body);
    f.lay();
    return 0;
}
