// libFuzzer harness of the material tuning grid body: the reader alone,
// then POST /material-tuning-grid over a seeded library with a registry of
// its own for each input.
//
// Oracles: the reader accepts only what nlohmann's reader takes for one
// JSON object, and keeps the strings and counts it was sent; every answer
// is 201 or a refusal with its code and message; a refusal registers no
// project; a 201 registers exactly one, answers the mode in lower case and
// one cell per cell of the grid (three rows of strips for bridges), and the
// project holds one operation a cell (two for a bridge cell).

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "lib_base/ascii.hpp"
#include "rid_uri/library/library_db.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "route_fuzz.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/core/session/project_session.hpp"
#include "velloran_server/http/tuning/tuning_grid_request.hpp"
#include "velloran_server/http/tuning/tuning_grid_routes.hpp"
#include "velloran_server/library/library_service.hpp"

namespace {

namespace fuzz = velloran_server::fuzz;
namespace tuning = velloran_server::http::tuning;
using velloran_server::server::ApiRequest;
using velloran_server::server::ApiResponse;

constexpr std::string_view kHarness = "tuning_grid_fuzz";

// A scratch folder for the library database, removed when the run ends.
struct ScratchFolder {
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("velloran-tuning-fuzz-" + std::to_string(::getpid()));
    ScratchFolder() { std::filesystem::create_directories(folder); }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

struct Fixture {
    ScratchFolder scratch;
    std::shared_ptr<velloran_server::library::LibraryService> library;

    Fixture() {
        auto db = rid_uri::library::open_library(scratch.folder / "library.db");
        fuzz::require(db.has_value(), kHarness, "the library does not open");
        library = std::make_shared<velloran_server::library::LibraryService>(std::move(*db));
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// What nlohmann's own reader makes of the body, none when it refuses it.
std::optional<fuzz::Json> plain_read(std::string_view body) {
    auto value = fuzz::Json::parse(body, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

void check_reader(std::string_view body,
                  const std::optional<tuning::MaterialTuningGridRequest>& request) {
    if (!request)
        return;
    const auto plain = plain_read(body);
    fuzz::require(plain && plain->is_object(), kHarness, "accepted a body that is no JSON object");
    const auto same_string = [&](const char* key, const std::string& kept) {
        const auto it = plain->find(key);
        fuzz::require(it == plain->end() || (it->is_string() && it->get<std::string>() == kept),
                      kHarness, std::string("changed the ") + key);
    };
    same_string("mode", request->mode);
    same_string("machine_id", request->machine_id);
    same_string("tool_id", request->tool_id);
    same_string("material_name", request->material_name);
    for (const auto& [key, kept] : {std::pair{"rows", request->rows}, {"cols", request->cols}}) {
        const auto it = plain->find(key);
        fuzz::require(it == plain->end() || (it->is_number_integer() && *it == kept), kHarness,
                      std::string("changed the ") + key);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const auto request = tuning::read_material_tuning_grid_request(body);
    check_reader(body, request);

    Fixture& f = fixture();
    tuning::TuningGridState state;
    state.registry = std::make_shared<velloran_server::core::registry::ProjectRegistry>(30000);
    state.library = f.library;
    ApiRequest call;
    call.method = velloran_server::server::Method::Post;
    call.path = "/material-tuning-grid";
    call.body = body;
    const ApiResponse answer = tuning::material_tuning_grid(state, call);
    const auto open = state.registry->snapshot_open_projects();
    if (answer.status != 201) {
        fuzz::require_refusal(kHarness, answer);
        fuzz::require(open.empty(), kHarness, "a refusal registered a project: " + answer.body);
        return 0;
    }
    fuzz::require(request.has_value(), kHarness, "answered 201 to an unreadable body");
    fuzz::require(open.size() == 1, kHarness, "a grid is not one registered project");
    const fuzz::Json sent = fuzz::Json::parse(answer.body);
    const std::string mode = sent["mode"];
    fuzz::require(mode == lib_base::ascii::to_lower(request->mode), kHarness,
                  "answered the mode " + mode);
    const bool bridges = mode == "bridges";
    const size_t cells =
        bridges ? 3 * static_cast<size_t>(request->cols)
                : static_cast<size_t>(request->rows) * static_cast<size_t>(request->cols);
    fuzz::require(sent["cells"].size() == cells, kHarness, "answered the wrong number of cells");
    const size_t operations = open[0].second->project()->root_group()->children().size();
    fuzz::require(operations == (bridges ? 2 : 1) * cells, kHarness,
                  "the project does not hold one operation a cell");
    return 0;
}
