// libFuzzer harness of the query readers of the simulated-stock routes: the
// side and the `bbox` crop of the voxel route, and the side, `detail`,
// `offset` and `limit` of the overcut and collision footprints. The first
// byte picks the route; the rest is the query text after the "?".
//
// Oracles: every answer is 200 or a refusal with its code and message, and
// none moves the revision. A cropped voxel answer keeps the grid's origin
// and dims and holds only runs inside the uncropped answer's runs of the
// same column; a page of polygons is the stretch of the whole list that
// starts at its echoed offset, and a summary is the side's summary.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lib_service/clock.hpp"
#include "lib_voxel/flag_marking.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/generation/scheduler.hpp"
#include "rid_uri/project/project.hpp"
#include "route_fuzz.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/toolpaths/toolpath_routes.hpp"

namespace {

namespace fuzz = velloran_server::fuzz;
namespace toolpaths = velloran_server::http::toolpaths;
using fuzz::Json;
using lib_voxel::VoxelGrid;
using velloran_server::server::ApiRequest;
using velloran_server::server::ApiResponse;
using velloran_server::server::Method;
using namespace std::chrono_literals;

constexpr std::string_view kHarness = "toolpath_queries_fuzz";

using Route = ApiResponse (*)(const toolpaths::ToolpathRoutesState&, const ApiRequest&);
constexpr Route kRoutes[] = {&toolpaths::get_toolpath_voxels, &toolpaths::get_overcut_regions,
                             &toolpaths::get_collision_regions};

// A stock of `r` mm voxels over the box, all material, then carved and
// marked so that every route has something to answer.
std::shared_ptr<VoxelGrid> stock(const std::array<double, 6>& box, double r, int32_t shift) {
    auto grid = VoxelGrid::create(box, r);
    fuzz::require(grid.has_value(), kHarness, "the fixture's stock");
    auto shared = std::make_shared<VoxelGrid>(std::move(*grid));
    shared->fill_stock(lib_voxel::StockRegion(shared->bounds()));
    const auto mark = [&](lib_voxel::VoxelBox box_of_cells, uint8_t bit, lib_voxel::FlagMode mode) {
        lib_voxel::mark_flags_in_volume(*shared, lib_voxel::BoxVolume(box_of_cells), bit, mode);
    };
    using lib_voxel::FlagMode;
    // Cleared cells (overcut), one of them marked as claimed, a ring with a
    // hole, and collisions.
    mark({2 + shift, 2, -6, 4 + shift, 3, -2}, lib_voxel::kMaterialBit, FlagMode::Clear);
    mark({3 + shift, 2, -6, 3 + shift, 2, -2}, lib_voxel::kMarkedBit, FlagMode::Set);
    mark({8, 6, -6, 12, 10, -4}, lib_voxel::kMaterialBit, FlagMode::Clear);
    mark({10, 8, -6, 10, 8, -4}, lib_voxel::kMaterialBit, FlagMode::Set);
    mark({14, 1, -6, 14, 1, -1}, lib_voxel::kMaterialBit, FlagMode::Clear);
    mark({1, 12, -2, 3, 13, -1}, lib_voxel::kCollisionBit, FlagMode::Set);
    return shared;
}

struct Fixture {
    std::shared_ptr<rid_uri::project::Project> project = rid_uri::project::Project::create(
        "Fuzz", "Oak", rid_uri::project::Vec3{100, 80, 12}, rid_uri::project::Machine::create("M"));
    std::shared_ptr<velloran_server::core::registry::ProjectRegistry> registry =
        std::make_shared<velloran_server::core::registry::ProjectRegistry>(30000);
    velloran_server::core::registry::RegisteredProject registered =
        registry->register_new_project(project);
    toolpaths::ToolpathRoutesState routes{
        registry, std::make_shared<toolpaths::JobManager>(nullptr, lib_service::server_clock())};
    // Answers without a crop or paging, by route and side text.
    std::map<std::pair<size_t, std::string>, Json> whole;

    Fixture() {
        auto state = project->generation_state();
        state->set_debounce(1h);
        const uint64_t run = rid_uri::generation::schedule_generation(state, false);
        fuzz::require(state->start_run(run), kHarness, "the fixture's run");
        state->set_stocks(run, stock({-4, 2, -6, 12, 14, 0}, 0.5, 0),
                          stock({-2, 0, -6, 16, 10, 0}, 1.0, 3));
        for (size_t route = 0; route < std::size(kRoutes); ++route) {
            for (const char* side : {"", "front", "back"}) {
                const std::string query = std::string("side=") + side +
                                          (route == 0 ? "" : "&detail=polygons&limit=100000");
                const ApiResponse answer = get(route, query);
                fuzz::require(answer.status == 200, kHarness, "the fixture's answer " + query);
                whole[{route, side}] = Json::parse(answer.body);
                if (route != 0) {
                    whole[{route + 10, side}] =
                        Json::parse(get(route, std::string("side=") + side).body);
                }
            }
        }
    }

    ApiResponse get(size_t route, std::string query) const {
        ApiRequest request;
        request.method = Method::Get;
        request.params["id"] = registered.id;
        request.query = std::move(query);
        return kRoutes[route](routes, request);
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// Every run of `cropped` lies inside a run of the same column in `all`.
void check_voxels(const Json& cropped, const Json& all) {
    fuzz::require(cropped["origin"] == all["origin"] && cropped["dims"] == all["dims"] &&
                      cropped["resolution_mm"] == all["resolution_mm"],
                  kHarness, "a crop changed the grid: " + cropped.dump());
    std::map<std::pair<int64_t, int64_t>, const Json*> columns;
    for (const Json& column : all["z_columns"])
        columns[{column["ix"].get<int64_t>(), column["iy"].get<int64_t>()}] = &column["runs"];
    for (const Json& column : cropped["z_columns"]) {
        const auto found = columns.find({column["ix"].get<int64_t>(), column["iy"].get<int64_t>()});
        fuzz::require(found != columns.end(), kHarness,
                      "a crop answered a column the stock lacks: " + column.dump());
        for (const Json& run : column["runs"]) {
            bool inside = false;
            for (const Json& outer : *found->second)
                inside = inside || (outer[0] <= run[0] && run[1] <= outer[1]);
            fuzz::require(run[0] < run[1] && inside, kHarness,
                          "a cropped run outside the stock's: " + column.dump());
        }
    }
}

void check_page(const Json& page, const Json& all) {
    fuzz::require(page["total"] == all["total"], kHarness, "a page with another total");
    const uint64_t offset = page["offset"].get<uint64_t>();
    const Json& polygons = page["polygons"];
    const uint64_t total = all["polygons"].size();
    fuzz::require(offset >= total ? polygons.empty() : !polygons.empty(), kHarness,
                  "a page of the wrong length at offset " + std::to_string(offset));
    for (size_t i = 0; i < polygons.size(); ++i)
        fuzz::require(polygons[i] == all["polygons"][offset + i], kHarness,
                      "a page differs from the whole list at " + std::to_string(offset + i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    Fixture& f = fixture();
    const size_t route = data[0] % std::size(kRoutes);
    std::string query(reinterpret_cast<const char*>(data + 1), size - 1);
    const int64_t revision = f.registered.session->revision();
    const ApiResponse answer = f.get(route, query);
    fuzz::require(f.registered.session->revision() == revision, kHarness,
                  "a read moved the revision");
    if (answer.status != 200) {
        fuzz::require_refusal(kHarness, answer);
        return 0;
    }
    ApiRequest request;
    request.query = query;
    const std::string side =
        velloran_server::http::support::query_param(request, "side").value_or("");
    const Json body = Json::parse(answer.body, nullptr, false);
    fuzz::require(!body.is_discarded(), kHarness, "an answer that is no JSON: " + answer.body);
    const auto all = f.whole.find({route, side});
    fuzz::require(all != f.whole.end(), kHarness, "answered the side '" + side + "'");
    if (route == 0)
        check_voxels(body, all->second);
    else if (body.contains("polygons"))
        check_page(body, all->second);
    else
        fuzz::require(body == f.whole.at({route + 10, side}), kHarness,
                      "a summary differs from the side's: " + answer.body);
    return 0;
}
