// libFuzzer harness of the library's tool body readers: POST /tools, PUT
// /tools/{id} and the tool-database import body, over a seeded library
// with one open project on the shipped router. The first byte picks the
// route and, for the PUT route, the entry (the shipped flat tool, an id the
// library lacks, or a text that is no id); the rest is the body. The import
// reads its `path` against a scratch folder holding one small tool
// database, "tools.vtdb"; a body whose `path` is absolute or climbs out
// with ".." is not run, so that no input opens a file of the machine.
//
// Oracles: every answer is a refusal with its code and message, or 204 for
// a write and 200 for an import; a refusal leaves every library row and
// the open project (its revision and whole record) as they were. An
// accepted tool reads back under its id with the body's kind, and its
// record sent again as the body of its PUT is accepted and reads back as
// the same record. An accepted import answers the names it imported, each
// now a tool of the library, which holds as many more tools. After an
// accepted write the library and the project are laid afresh from the
// seeded copy.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "lib_base/uuid.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "route_fuzz.hpp"
#include "vectric_tables.hpp"
#include "velloran_server/http/library/tool_routes.hpp"
#include "velloran_server/http/support/request.hpp"

namespace {

namespace fuzz = velloran_server::fuzz;
namespace lib = velloran_server::http::library;
namespace fs = std::filesystem;
using fuzz::Json;
using lib_base::Uuid;
using velloran_server::server::ApiResponse;
using velloran_server::server::Method;

constexpr std::string_view kHarness = "tool_bodies_fuzz";

// The seed data's 6 mm flat end mill.
constexpr const char* kShippedTool = "d0000003-0000-0000-0000-000000000001";

enum class Route : uint8_t { CreateTool, UpdateTool, ImportTools, Count };

struct Fixture : fuzz::LibraryProject {
    // The import's working folder: the library files lie beside it, out of
    // reach of a relative path that never climbs.
    fs::path imports = scratch.folder / "imports";

    Fixture()
        : fuzz::LibraryProject(kHarness,
                               {"fixture", "library_metadata", "library_version", "machine",
                                "machine_enabled", "machine_laser_beam", "material", "tool",
                                "tool_machine", "tool_origin_id", "tool_preset"}) {
        fs::create_directories(imports);
        auto db = rid_uri::persistence::Database::open(imports / "tools.vtdb");
        fuzz::require(db.has_value(), kHarness, "the tool database");
        fuzz::require(db->execute(rid_uri::test_support::kTwoMaterialToolDatabase).has_value(),
                      kHarness, "the tool database");
    }

    // The name of every tool of the library, in list order.
    Json tool_names() const {
        const ApiResponse answer = call(lib::list_tools, Method::Get, std::nullopt, {});
        fuzz::require(answer.status == 200, kHarness, "the tool list does not read");
        const Json list = Json::parse(answer.body, nullptr, false);
        fuzz::require(list.is_array(), kHarness, "a tool list that is no array: " + answer.body);
        Json names = Json::array();
        for (const Json& tool : list)
            names.push_back(tool["properties"]["name"]);
        return names;
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void check_tool(Fixture& f, const Uuid& tool, std::string_view body) {
    const Json record = f.get_record(lib::get_tool, tool);
    fuzz::require(record["id"] == tool.to_string(), kHarness, "a tool read back under another id");
    const auto sent = velloran_server::http::support::parse_json_object_body(body);
    fuzz::require(sent.has_value(), kHarness, "an accepted tool body is no object");
    fuzz::require(record["kind"] == (*sent)["kind"], kHarness,
                  "a tool reads back as another kind: " + record.dump());
    // The record is a body its own PUT takes back unchanged.
    const ApiResponse again = f.call(lib::update_tool, Method::Put, tool.to_string(),
                                     record.dump(-1, ' ', false, Json::error_handler_t::replace));
    fuzz::require(again.status == 204, kHarness,
                  "a tool's record is refused as its body: " + again.body);
    const Json reread = f.get_record(lib::get_tool, tool);
    fuzz::require(
        reread == record, kHarness,
        "a tool's record sent back reads as another: " + record.dump() + " then " + reread.dump());
}

void check_import(Fixture& f, const Json& names_before, const ApiResponse& answer) {
    const Json result = Json::parse(answer.body, nullptr, false);
    fuzz::require(
        result.is_object() && result["imported"].is_array() && result["skipped"].is_array(),
        kHarness, "an import answered without its lists: " + answer.body);
    const Json names = f.tool_names();
    fuzz::require(names.size() == names_before.size() + result["imported"].size(), kHarness,
                  "an import's tools are not those it names: " + answer.body);
    for (const Json& name : result["imported"]) {
        fuzz::require(
            name.is_string() && std::find(names.begin(), names.end(), name) != names.end(),
            kHarness, "an imported tool is not in the library: " + answer.body);
    }
    for (const Json& skipped : result["skipped"])
        fuzz::require(skipped.is_string(), kHarness, "a skipped entry is no text: " + answer.body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    Fixture& f = fixture();
    const auto route = static_cast<Route>(data[0] % static_cast<uint8_t>(Route::Count));
    const uint8_t pick = static_cast<uint8_t>(data[0] / static_cast<uint8_t>(Route::Count));
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* entries[] = {kShippedTool, fuzz::kUnknownEntry, "not-an-id"};
    const char* entry = entries[pick % std::size(entries)];
    if (route == Route::ImportTools && !fuzz::body_path_stays_inside(body))
        return 0;

    const std::string rows = f.library_rows();
    const std::string project = f.project_text();
    const int64_t revision = f.session->revision();
    const Json names = route == Route::ImportTools ? f.tool_names() : Json();
    ApiResponse answer;
    switch (route) {
        case Route::CreateTool:
            answer = f.call(lib::create_tool, Method::Post, std::nullopt, body);
            break;
        case Route::UpdateTool:
            answer = f.call(lib::update_tool, Method::Put, entry, body);
            break;
        case Route::ImportTools: {
            const fuzz::InFolder inside(f.imports);
            answer = f.call(lib::import_tools_vtdb, Method::Post, std::nullopt, body);
            break;
        }
        case Route::Count:
            fuzz::broken(kHarness, "no such route");
    }
    const unsigned accepted = route == Route::ImportTools ? 200 : 204;
    if (answer.status != accepted) {
        fuzz::require_refusal(kHarness, answer);
        fuzz::require(f.library_rows() == rows, kHarness,
                      "a refusal changed the library: " + answer.body);
        fuzz::require(f.session->revision() == revision && f.project_text() == project, kHarness,
                      "a refusal changed the open project: " + answer.body);
        return 0;
    }
    if (route == Route::ImportTools)
        check_import(f, names, answer);
    else
        check_tool(f, route == Route::CreateTool ? f.created_id(answer) : *Uuid::parse(entry),
                   body);
    f.lay();
    return 0;
}
