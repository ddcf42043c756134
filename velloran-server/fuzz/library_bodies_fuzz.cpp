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

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "lib_base/ascii.hpp"
#include "lib_base/uuid.hpp"
#include "rid_uri/library/library_db.hpp"
#include "route_fuzz.hpp"
#include "velloran_server/http/library/machine_record.hpp"
#include "velloran_server/http/library/machine_routes.hpp"
#include "velloran_server/http/library/material_routes.hpp"
#include "velloran_server/http/support/request.hpp"

namespace {

namespace fuzz = velloran_server::fuzz;
namespace lib = velloran_server::http::library;
using fuzz::Json;
using fuzz::kHardwood;
using fuzz::kShippedMachine;
using lib_base::Uuid;
using velloran_server::server::ApiResponse;
using velloran_server::server::Method;

constexpr std::string_view kHarness = "library_bodies_fuzz";

enum class Route : uint8_t { CreateMachine, UpdateMachine, CreateMaterial, UpdateMaterial, Count };

using Fixture = fuzz::LibraryProject;

Fixture& fixture() {
    static Fixture instance(kHarness, {"machine", "machine_enabled", "library_version",
                                       "library_metadata", "material", "tool_machine"});
    return instance;
}

void check_machine(Fixture& f, const Uuid& machine) {
    const Json record = f.get_record(lib::get_machine, machine);
    fuzz::require(record["id"] == machine.to_string(), kHarness,
                  "a machine read back under another id");
    // The record is a body its own PUT takes back unchanged.
    const ApiResponse again = f.call(lib::update_machine, Method::Put, machine.to_string(),
                                     record.dump(-1, ' ', false, Json::error_handler_t::replace));
    fuzz::require(again.status == 204, kHarness,
                  "a machine's record is refused as its body: " + again.body);
    const Json reread = f.get_record(lib::get_machine, machine);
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
    const Json record = f.get_record(lib::get_material, material);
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
    const char* entries[] = {machines ? kShippedMachine : kHardwood, fuzz::kUnknownEntry,
                             "not-an-id"};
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
    const Uuid written = created ? f.created_id(answer) : *Uuid::parse(entry);
    if (machines)
        check_machine(f, written);
    else
        check_material(f, written, body);
    f.lay();
    return 0;
}
