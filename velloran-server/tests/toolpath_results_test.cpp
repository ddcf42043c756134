// What the last generation left, as the result routes answer it: the
// statistics, the move list (the back of a two-sided job mirrored), the
// simulated stock as column runs, and the overcut and collision
// footprints (against Boost.Polygon's union of the same cells).

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/polygon/polygon.hpp>
#include <nlohmann/json.hpp>

#include "lib_polygon/boolean.hpp"
#include "lib_voxel/flag_marking.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "rid_uri/gcode/generation_run.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/generation/scheduler.hpp"
#include "rid_uri/project/project.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/http/toolpaths/stock_footprint.hpp"
#include "velloran_server/http/toolpaths/toolpath_routes.hpp"

namespace velloran_server::toolpath_results_test {
namespace {

using namespace std::chrono_literals;
namespace engine = rid_uri::project;
namespace gen = rid_uri::generation;
namespace plan = rid_uri::toolpath::plan;
using lib_voxel::VoxelBox;
using lib_voxel::VoxelGrid;
using nlohmann::json;

// Stands in for a server with one open project: results are written straight into the generation
// state and read back through the route functions. The members are initialised in the order they
// are declared, and later ones use earlier ones: registered and routes need registry, state needs
// project. Reordering them would read members that are not yet built.
struct ResultFixture {
    std::shared_ptr<engine::Project> project = engine::Project::create(
        "Results", "Oak", engine::Vec3{100, 80, 12}, engine::Machine::create("M"));
    std::shared_ptr<core::registry::ProjectRegistry> registry =
        std::make_shared<core::registry::ProjectRegistry>(30000);
    core::registry::RegisteredProject registered = registry->register_new_project(project);
    http::toolpaths::ToolpathRoutesState routes{
        registry,
        std::make_shared<http::toolpaths::JobManager>(nullptr, lib_service::server_clock())};
    std::shared_ptr<gen::GenerationState> state = project->generation_state();
    // Names the started run. Each set_stats, set_toolpath and set_stocks call in these tests
    // passes it along with the results it stores.
    uint64_t run = 0;

    // Schedules a generation and starts its run by hand. The debounce is set to an hour first, far
    // longer than a test lasts, so the scheduled delay does not run out while a test is storing
    // its own results.
    ResultFixture() {
        state->set_debounce(1h);
        run = gen::schedule_generation(state, false);
        EXPECT_TRUE(state->start_run(run));
    }

    // Calls the route as a plain function, with no socket or router between. The query is handed
    // over still percent-encoded, so decoding belongs to what is tested. Without a query the
    // request holds nullopt, which differs from an empty string.
    server::ApiResponse get(
        server::ApiResponse (*route)(const http::toolpaths::ToolpathRoutesState&,
                                     const server::ApiRequest&),
        std::optional<std::string> query = std::nullopt) {
        server::ApiRequest request;
        request.params["id"] = registered.id;
        request.query = std::move(query);
        auto answer = route(routes, request);
        // Checked after each request: reading results must leave the session at revision 0. The
        // tests change the state and the project directly, not through the session, so the number
        // stays valid here even after set_two_sided.
        EXPECT_EQ(registered.session->revision(), 0);
        return answer;
    }
};

// Leaves feed, number, arc centre, power and comment at their defaults, so a test sets just the
// fields it wants to see in the answer.
plan::ToolMove move(plan::MoveType type, double x, double y, double z) {
    plan::ToolMove m;
    m.type = type;
    m.target = {x, y, z};
    return m;
}

// The pass number decides the side: in the geometry test the moves of pass 1 make up the front and
// those of pass 2 the back.
plan::Toolpath pass(uint8_t number, std::vector<plan::ToolMove> moves) {
    plan::Toolpath t;
    t.pass = number;
    t.moves = std::move(moves);
    return t;
}

// Compares whole bodies as text, so the order of the keys and the spelling of whole doubles such
// as 0.0 are fixed as well as the values. A client that relies on either is covered by this test.
TEST(ToolpathStatsRoute, CountsCappedAndNonFiniteNumbersNull) {
    ResultFixture f;
    const auto before = f.get(&http::toolpaths::get_toolpath_stats);
    EXPECT_EQ(before.status, 409);
    EXPECT_EQ(
        before.body,
        R"({"code":"no_toolpath","message":"no toolpath has been generated for this project"})");
    gen::ToolpathStats stats;
    stats.total_cutting_distance_mm = 1234.5;
    // JSON has no spelling for NaN, so the route must answer null here instead of a number.
    stats.estimated_duration_seconds = std::numeric_limits<double>::quiet_NaN();
    stats.total_moves = 12;
    // Fits an unsigned 32-bit count but not a signed one: 3000000000 is above 2147483647, the
    // value the answer is capped to. A plain cast to a signed type would come out negative.
    stats.tool_changes = 3'000'000'000u;
    stats.overcut_volume_mm3 = 0.1;
    stats.resolution_limited = true;
    f.state->set_stats(f.run, stats);
    const auto answer = f.get(&http::toolpaths::get_toolpath_stats);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body,
              R"({"total_cutting_distance_mm":1234.5,"total_rapid_distance_mm":0.0,)"
              R"("total_traverse_distance_mm":0.0,"estimated_duration_seconds":null,)"
              R"("estimated_cutting_time_seconds":0.0,"estimated_rapid_time_seconds":0.0,)"
              R"("total_moves":12,"cutting_moves":0,"rapid_moves":0,"tool_changes":2147483647,)"
              R"("operation_volume_mm3":0.0,"cut_volume_mm3":0.0,"overcut_volume_mm3":0.1,)"
              R"("overcut_waste_volume_mm3":0.0,"resolution_limited":true})");
}

TEST(ToolpathGeometryRoute, MoveRecordsAndTheMirroredBack) {
    ResultFixture f;
    EXPECT_EQ(f.get(&http::toolpaths::get_toolpath_geometry).status, 409);
    // A bad side is refused before the missing toolpath is noticed.
    const auto sideways = f.get(&http::toolpaths::get_toolpath_geometry, "side=sideways");
    EXPECT_EQ(sideways.status, 400);
    EXPECT_EQ(
        sideways.body,
        R"({"code":"validation_failed","message":"side must be 'front' or 'back', not 'sideways'"})");

    // The moves share one number field whose meaning depends on the type: a tool number for a tool
    // change, a speed for a spindle move. The records split it into tool_number and spindle_rpm,
    // with 0 in the one that does not apply.
    auto tool_change = move(plan::MoveType::ToolChange, 0, 0, 10);
    tool_change.number = 3;
    auto spindle = move(plan::MoveType::SpindleSpeed, 0, 0, 0);
    spindle.number = 18000;
    auto linear = move(plan::MoveType::Linear, 15, 5, -1);
    // A number on a linear move has no meaning, so 7 must appear in neither tool_number nor
    // spindle_rpm.
    linear.number = 7;
    linear.feed_rate = 1200;
    // An arc centre on a move that is no arc is still reported as it was stored.
    linear.arc_center = rid_uri::Point3D{1, 2, 3};
    auto arc = move(plan::MoveType::ArcCw, 20, 30, -2);
    arc.arc_center = rid_uri::Point3D{30, 30, -2};
    // The target x of 20 is chosen on purpose: were a comment mirrored like a cutting move, it
    // would come out as 100.
    auto comment = move(plan::MoveType::Comment, 20, 0, 0);
    comment.comment = "Back side";
    auto power = move(plan::MoveType::Linear, 20, 5, -1);
    power.power = 800;
    // Three moves in pass 1 and five in pass 2 give the eight records below, in pass order: 0 to 2
    // are the first pass, 3 to 7 the second.
    f.state->set_toolpath(f.run, {pass(1, {tool_change, spindle, linear}),
                                  pass(2, {move(plan::MoveType::Linear, 20, 5, -1), arc, comment,
                                           power, move(plan::MoveType::Coolant, 0, 0, 0)})});

    const auto whole = json::parse(f.get(&http::toolpaths::get_toolpath_geometry).body)["moves"];
    ASSERT_EQ(whole.size(), 8u);
    // Plain json sorts its keys, which would hide the order the route writes. The body is parsed
    // again as ordered_json so that the dump keeps that order.
    EXPECT_EQ(
        nlohmann::ordered_json(nlohmann::ordered_json::parse(
                                   f.get(&http::toolpaths::get_toolpath_geometry).body)["moves"][0])
            .dump(),
        R"({"type":"tool_change","target":{"x":0.0,"y":0.0,"z":10.0},"feed_rate":0.0,)"
        R"("arc_center":null,"positional":true,"power":null,"dwell_time_ms":0,)"
        R"("tool_number":3,"spindle_rpm":0,"comment":null,"silent":false})");
    EXPECT_EQ(whole[1]["tool_number"], 0);
    EXPECT_EQ(whole[1]["spindle_rpm"], 18000);
    EXPECT_EQ(whole[1]["positional"], false);
    EXPECT_EQ(whole[2]["tool_number"], 0);
    EXPECT_EQ(whole[2]["spindle_rpm"], 0);
    EXPECT_EQ(whole[2]["arc_center"], (json{{"x", 1.0}, {"y", 2.0}, {"z", 3.0}}));
    EXPECT_EQ(whole[6]["power"], 800);
    EXPECT_EQ(whole[7]["type"], "coolant");
    EXPECT_EQ(whole[7]["positional"], false);
    // An empty side counts as no side given: both passes are returned.
    EXPECT_EQ(f.get(&http::toolpaths::get_toolpath_geometry, "side=").body,
              f.get(&http::toolpaths::get_toolpath_geometry).body);

    // One-sided: the back holds nothing, the front every pass not cut on the back.
    EXPECT_EQ(f.get(&http::toolpaths::get_toolpath_geometry, "side=front").status, 200);
    // The pass 2 moves are left out by their pass number even though the project is not two-sided
    // yet, which leaves the three of pass 1.
    EXPECT_EQ(
        json::parse(f.get(&http::toolpaths::get_toolpath_geometry, "side=front").body)["moves"]
            .size(),
        3u);

    // Two-sided END_FOR_END with pins at x 10 and 110: the back mirrored about x 60.
    f.project->set_two_sided(
        *engine::TwoSided::create(engine::Turn::EndForEnd, {10, 20}, {110, 20}, 6, 0));
    const auto back =
        json::parse(f.get(&http::toolpaths::get_toolpath_geometry, "side=back").body)["moves"];
    ASSERT_EQ(back.size(), 5u);
    // With the pins' middle at 60, x becomes 120 - x, so 20 turns into 100. The y and z values
    // stay as they are.
    EXPECT_EQ(back[0]["target"], (json{{"x", 100.0}, {"y", 5.0}, {"z", -1.0}}));
    // A mirror image reverses the sense of rotation, so a clockwise arc has to be reported as
    // counter-clockwise. Its centre moves with it, from x 30 to 90; changing one without the other
    // would describe a different cut.
    EXPECT_EQ(back[1]["type"], "arc_ccw");
    EXPECT_EQ(back[1]["target"]["x"], 100.0);
    EXPECT_EQ(back[1]["arc_center"], (json{{"x", 90.0}, {"y", 30.0}, {"z", -2.0}}));
    // A comment has no position to cut at, so its target keeps the stored x of 20.
    EXPECT_EQ(back[2]["target"], (json{{"x", 20.0}, {"y", 0.0}, {"z", 0.0}}));
    EXPECT_EQ(back[2]["comment"], "Back side");
    EXPECT_EQ(back[3]["power"], 800);

    // Side names are matched with their case, and the message repeats the value as it was sent.
    const auto capital = f.get(&http::toolpaths::get_toolpath_geometry, "side=Back");
    EXPECT_EQ(capital.status, 400);
    EXPECT_EQ(json::parse(capital.body)["message"], "side must be 'front' or 'back', not 'Back'");
}

// A stock of voxels of `r` mm over the box, all material.
std::shared_ptr<VoxelGrid> full_stock(const std::array<double, 6>& box, double r) {
    // The box is given in millimetres as minimum x, y, z and then maximum x, y, z.
    auto grid = VoxelGrid::create(box, r);
    EXPECT_TRUE(grid.has_value());
    auto shared = std::make_shared<VoxelGrid>(std::move(*grid));
    // The region comes from the grid's own bounds, not from the box passed in, because a box that
    // does not lie on voxel edges is rounded when the grid is made.
    shared->fill_stock(lib_voxel::StockRegion(shared->bounds()));
    return shared;
}

// The box is in voxel indexes, not millimetres, and both ends are included: z -4 to -1 clears four
// layers. Only the material bit is touched, so the cleared voxels stay unmarked and count as
// overcut.
void clear_material(VoxelGrid& grid, const VoxelBox& box) {
    lib_voxel::mark_flags_in_volume(grid, lib_voxel::BoxVolume(box), lib_voxel::kMaterialBit,
                                    lib_voxel::FlagMode::Clear);
}

TEST(ToolpathVoxelsRoute, AnEvenCarveIsOneRunPerColumnAndACropKeepsTheGrid) {
    ResultFixture f;
    EXPECT_EQ(f.get(&http::toolpaths::get_toolpath_voxels).status, 409);
    // 0.5 mm voxels over x -4..12, y 2..14, z -6..0: indexes x -8..23, y
    // 4..27, z -12..-1. The top four layers carved away.
    const auto stock = full_stock({-4, 2, -6, 12, 14, 0}, 0.5);
    clear_material(*stock, {-8, 4, -4, 23, 27, -1});
    // The second stock is the back's. With nullptr there, a request for the back answers 409
    // although the front has a stock.
    f.state->set_stocks(f.run, stock, nullptr);
    EXPECT_EQ(f.get(&http::toolpaths::get_toolpath_voxels, "side=back").status, 409);

    const json whole = json::parse(f.get(&http::toolpaths::get_toolpath_voxels).body);
    EXPECT_EQ(whole["origin"], (json{{"x", -4.0}, {"y", 2.0}, {"z", -6.0}}));
    EXPECT_EQ(whole["resolution_mm"], 0.5);
    EXPECT_EQ(whole["dims"], (json{{"x", 32}, {"y", 24}, {"z", 12}}));
    ASSERT_EQ(whole["z_columns"].size(), 32u * 24);
    // Runs count layers up from the origin, and the end is one past the last layer. Of the twelve
    // layers -12 to -1 the lowest eight remain, hence 0 to 8.
    EXPECT_EQ(whole["z_columns"][0], (json{{"ix", 0}, {"iy", 0}, {"runs", {{0, 8}}}}));
    // Columns are ordered by ix and then iy, so entry 25 is 1 * 24 + 1, the second column of the
    // second row of 24.
    EXPECT_EQ(whole["z_columns"][25], (json{{"ix", 1}, {"iy", 1}, {"runs", {{0, 8}}}}));
    for (const auto& column : whole["z_columns"])
        EXPECT_EQ(column["runs"], (json{{0, 8}}));

    // A crop keeps origin and dims; one past the stock reads nothing.
    const json past =
        json::parse(f.get(&http::toolpaths::get_toolpath_voxels, "bbox=20,20,-6,30,30,0").body);
    EXPECT_EQ(past["origin"], whole["origin"]);
    EXPECT_EQ(past["dims"], whole["dims"]);
    EXPECT_TRUE(past["z_columns"].empty());
    // Each minimum lies above its maximum. Such a box selects no columns; the sides are not
    // swapped.
    const json inverted =
        json::parse(f.get(&http::toolpaths::get_toolpath_voxels, "bbox=5,5,-1,1,1,-5").body);
    EXPECT_TRUE(inverted["z_columns"].empty());
    // Blanks around pieces, nan and an infinite maximum leave those sides alone.
    EXPECT_EQ(
        f.get(&http::toolpaths::get_toolpath_voxels, "bbox=%20nan,-1e9%20,NaN,inf,INF,+Infinity")
            .body,
        f.get(&http::toolpaths::get_toolpath_voxels).body);
    // A slice thinner than a voxel reads the layer holding its minimum.
    const json slice = json::parse(
        f.get(&http::toolpaths::get_toolpath_voxels, "bbox=0,4,-5.2,0.5,4.5,-5.1").body);
    ASSERT_EQ(slice["z_columns"].size(), 1u);
    EXPECT_EQ(slice["z_columns"][0], (json{{"ix", 8}, {"iy", 4}, {"runs", {{1, 2}}}}));
}

TEST(ToolpathVoxelsRoute, BadBoxesAreRefusedNamingThePiece) {
    ResultFixture f;
    // A stock is in place, so a 409 for missing results cannot take the place of the 400 expected
    // below.
    f.state->set_stocks(f.run, full_stock({0, 0, -2, 4, 4, 0}, 1.0), nullptr);
    // Components are numbered from 0. The count of pieces is checked apart from their content: a
    // trailing comma makes a seventh, empty piece and fails on the form, while an empty piece
    // among six is named as not a number.
    const std::pair<const char*, const char*> cases[] = {
        {"bbox=1,2,3,4,5", "bbox must be 'min_x,min_y,min_z,max_x,max_y,max_z'"},
        {"bbox=1,2,3,4,5,6,", "bbox must be 'min_x,min_y,min_z,max_x,max_y,max_z'"},
        {"bbox=1,,3,4,5,6", "bbox component 1 is not a number"},
        {"bbox=1,2,3,4,5,six", "bbox component 5 is not a number"},
    };
    for (const auto& [query, message] : cases) {
        const auto answer = f.get(&http::toolpaths::get_toolpath_voxels, query);
        EXPECT_EQ(answer.status, 400) << query;
        EXPECT_EQ(json::parse(answer.body)["message"], message) << query;
    }
    // A minimum x off the voxel grid: the origin is rounded down.
    f.state->set_stocks(f.run, full_stock({0.3, 0, -2, 4, 4, 0}, 0.5), nullptr);
    const json shifted = json::parse(f.get(&http::toolpaths::get_toolpath_voxels).body);
    // 0.3 mm is 0.6 of a voxel and rounds down to index 0, so the grid reaches from 0 to 4 mm and
    // is 8 voxels wide.
    EXPECT_EQ(shifted["origin"]["x"], 0.0);
    EXPECT_EQ(shifted["dims"]["x"], 8);
}

// Rebuilds the expected columns by reading one voxel at a time and compares them with the answer.
// The seed is fixed, but the standard leaves the distributions' exact output to the library, so no
// expected value may be written down as a constant here.
TEST(ToolpathVoxelsRoute, EqualsAColumnScanOnRandomCarvings) {
    std::mt19937 rng(7);
    for (int round = 0; round < 6; ++round) {
        ResultFixture f;
        // Indexes x -6..29, y 0..19, z -10..-1 at 0.5 mm.
        const auto stock = full_stock({-3, 0, -5, 15, 10, 0}, 0.5);
        std::uniform_int_distribution<int32_t> ux(-6, 29), uy(0, 19), uz(-10, -1), span(0, 6);
        for (int i = 0; i < 40; ++i) {
            const int32_t x = ux(rng), y = uy(rng), z = uz(rng);
            // The far corner may lie up to six voxels outside the stock, so clearing across its
            // edges is exercised too.
            clear_material(*stock, {x, y, z, x + span(rng), y + span(rng), z + span(rng)});
        }
        f.state->set_stocks(f.run, stock, nullptr);
        // The map sorts by ix and then iy, the order of the route's columns, which lets the loop
        // at the end walk both side by side.
        std::map<std::pair<int, int>, json> expected;
        for (int32_t x = -6; x <= 29; ++x) {
            for (int32_t y = 0; y <= 19; ++y) {
                json runs = json::array();
                for (int32_t z = -10; z <= -1; ++z) {
                    if ((stock->material_at_voxel(x, y, z) & lib_voxel::kMaterialBit) == 0)
                        continue;
                    const int iz = z + 10;
                    // The end of a run is exclusive, so a layer equal to it continues that run.
                    // Material in layers 0, 1 and 4 gives 0 to 2 and 4 to 5.
                    if (!runs.empty() && runs.back()[1] == iz)
                        runs.back()[1] = iz + 1;
                    else
                        runs.push_back({iz, iz + 1});
                }
                // A column carved away from top to bottom has no entry at all, rather than one
                // with empty runs.
                if (!runs.empty())
                    expected[{x + 6, y}] = runs;
            }
        }
        const json answer = json::parse(f.get(&http::toolpaths::get_toolpath_voxels).body);
        // Has to stop the test when the counts differ, since the loop below indexes the answer by
        // the expected columns.
        ASSERT_EQ(answer["z_columns"].size(), expected.size());
        size_t i = 0;
        for (const auto& [column, runs] : expected) {
            const json& got = answer["z_columns"][i++];
            EXPECT_EQ(got["ix"], column.first);
            EXPECT_EQ(got["iy"], column.second);
            EXPECT_EQ(got["runs"], runs);
        }
    }
}

// A 1 mm stock over width × height cells, 3 layers, with the given cells
// carved through (overcut: neither material nor marked).
std::shared_ptr<VoxelGrid> overcut_stock(int32_t width, int32_t height,
                                         const std::vector<std::pair<int32_t, int32_t>>& cells) {
    // With 1 mm voxels and the corner at zero, cell (x, y) covers x to x + 1 and y to y + 1, so
    // areas in square millimetres equal cell counts.
    auto stock =
        full_stock({0, 0, -3, static_cast<double>(width), static_cast<double>(height), 0}, 1.0);
    for (const auto& [x, y] : cells)
        clear_material(*stock, {x, y, -3, x, y, -1});
    return stock;
}

// Covers the summary form of the answer, which is also what an absent or empty detail gives.
TEST(FootprintRoutes, TwoCellsARingAndTheLargestRegions) {
    ResultFixture f;
    // Two cells side by side: one outer polygon of area 2, extent 2 × 1.
    f.state->set_stocks(f.run, overcut_stock(10, 10, {{3, 4}, {4, 4}}), nullptr);
    json summary = json::parse(f.get(&http::toolpaths::get_overcut_regions).body);
    EXPECT_EQ(summary["polygon_count"], 1);
    EXPECT_EQ(summary["outer_count"], 1);
    EXPECT_EQ(summary["hole_count"], 0);
    EXPECT_EQ(summary["area_mm2"], 2.0);
    EXPECT_EQ(summary["bounds"],
              (json{{"min_x", 3.0}, {"min_y", 4.0}, {"max_x", 5.0}, {"max_y", 5.0}}));
    ASSERT_EQ(summary["largest"].size(), 1u);
    EXPECT_EQ(summary["largest"][0]["index"], 0);
    EXPECT_EQ(summary["largest"][0]["area_mm2"], 2.0);
    // No collision anywhere: the empty summary.
    EXPECT_EQ(f.get(&http::toolpaths::get_collision_regions).body,
              R"({"polygon_count":0,"outer_count":0,"hole_count":0,"vertex_count":0,)"
              R"("area_mm2":0.0,"bounds":null,"largest":[]})");
    EXPECT_EQ(f.get(&http::toolpaths::get_collision_regions, "detail=polygons").body,
              R"({"polygons":[],"offset":0,"total":0})");

    // A ring of eight cells around an untouched one: one outer, one hole.
    std::vector<std::pair<int32_t, int32_t>> ring;
    for (int32_t x = 2; x <= 4; ++x)
        for (int32_t y = 2; y <= 4; ++y)
            if (x != 3 || y != 3)
                ring.emplace_back(x, y);
    f.state->set_stocks(f.run, overcut_stock(10, 10, ring), nullptr);
    summary = json::parse(f.get(&http::toolpaths::get_overcut_regions).body);
    // Holes count as polygons of their own in polygon_count.
    EXPECT_EQ(summary["polygon_count"], 2);
    EXPECT_EQ(summary["outer_count"], 1);
    EXPECT_EQ(summary["hole_count"], 1);
    // The total subtracts the hole, 9 - 1 = 8, whereas the entry in largest gives the outer ring's
    // own area of 9.
    EXPECT_EQ(summary["area_mm2"], 8.0);
    EXPECT_EQ(summary["largest"][0]["area_mm2"], 9.0);

    // 25 regions, five of each area 1..5 cells in a row, far apart: the 20
    // largest, equal areas in polygon order.
    std::vector<std::pair<int32_t, int32_t>> regions;
    // Region i is i % 5 + 1 cells long. Starts lie 8 apart in x and 3 apart in y, so no two
    // regions touch and merge. The longest ends at x 37 and the last row at y 13, inside the 40 by
    // 15 stock.
    for (int32_t i = 0; i < 25; ++i)
        for (int32_t k = 0; k <= i % 5; ++k)
            regions.emplace_back((i % 5) * 8 + k, (i / 5) * 3);
    f.state->set_stocks(f.run, overcut_stock(40, 15, regions), nullptr);
    summary = json::parse(f.get(&http::toolpaths::get_overcut_regions, "detail=").body);
    EXPECT_EQ(summary["outer_count"], 25);
    const json& largest = summary["largest"];
    ASSERT_EQ(largest.size(), 20u);
    for (size_t i = 1; i < largest.size(); ++i) {
        // Comparing doubles for equality is sound here because the areas are small whole numbers.
        const double a = largest[i - 1]["area_mm2"], b = largest[i]["area_mm2"];
        EXPECT_GE(a, b);
        if (a == b) {
            EXPECT_LT(largest[i - 1]["index"], largest[i]["index"]);
        }
    }
    // Five regions each of 5, 4, 3 and 2 cells fill the 20 places, so the last one has area 2 and
    // the single cells drop out.
    EXPECT_EQ(largest[19]["area_mm2"], 2.0);
}

TEST(FootprintRoutes, PagesAndTheirParameters) {
    ResultFixture f;
    // Four cells with gaps between them give four separate polygons, enough to tell a page from
    // the whole list.
    f.state->set_stocks(f.run, overcut_stock(20, 4, {{1, 1}, {5, 1}, {9, 1}, {13, 1}}), nullptr);
    const json all =
        json::parse(f.get(&http::toolpaths::get_overcut_regions, "detail=polygons").body);
    ASSERT_EQ(all["polygons"].size(), 4u);
    EXPECT_EQ(all["total"], 4);
    EXPECT_EQ(all["polygons"][0]["edge_arcs"], json::array());
    // Only one polygon is left from offset 3, so the page is shorter than its limit. The total
    // stays that of the whole list.
    const json page = json::parse(
        f.get(&http::toolpaths::get_overcut_regions, "detail=polygons&offset=3&limit=2").body);
    EXPECT_EQ(page, (json{{"polygons", {all["polygons"][3]}}, {"offset", 3}, {"total", 4}}));
    // An offset past the end is no error: the page is empty and repeats the offset.
    EXPECT_EQ(f.get(&http::toolpaths::get_overcut_regions, "detail=polygons&offset=10").body,
              R"({"polygons":[],"offset":10,"total":4})");
    // %2B decodes to a plus sign, and a number may carry one, so this limit is 5.
    EXPECT_EQ(json::parse(f.get(&http::toolpaths::get_overcut_regions, "detail=polygons&limit=%2B5")
                              .body)["polygons"]
                  .size(),
              4u);
    // A bare plus in a query decodes to a blank, unlike %2B above. Blanks around a number are
    // dropped, leaving limit 1 and offset 7.
    EXPECT_EQ(json::parse(f.get(&http::toolpaths::get_overcut_regions,
                                "detail=polygons&limit=+1+&offset=%207%20")
                              .body)["offset"],
              7);
    // A limit of 0 is a whole number but below the minimum, so it gets its own message. A plus
    // with no digits is refused, and 18446744073709551616 is 2 to the 64th, one more than an
    // unsigned 64-bit integer holds; it must not wrap round to 0.
    const std::pair<const char*, const char*> refused[] = {
        {"detail=polygons&limit=-1", "limit must be a whole number, not '-1'"},
        {"detail=polygons&limit=0", "limit must be at least 1"},
        {"detail=polygons&offset=%2B", "offset must be a whole number, not '+'"},
        {"detail=polygons&offset=18446744073709551616",
         "offset must be a whole number, not '18446744073709551616'"},
        {"detail=Summary", "detail must be 'summary' or 'polygons', not 'Summary'"},
        {"side=Front", "side must be 'front' or 'back', not 'Front'"},
    };
    for (const auto& [query, message] : refused) {
        const auto answer = f.get(&http::toolpaths::get_overcut_regions, query);
        EXPECT_EQ(answer.status, 400) << query;
        EXPECT_EQ(json::parse(answer.body)["message"], message) << query;
    }
    // With the summary, paging parameters are not read.
    EXPECT_EQ(f.get(&http::toolpaths::get_overcut_regions, "limit=0&offset=x").status, 200);
    // A one-sided job has no back stock.
    EXPECT_EQ(f.get(&http::toolpaths::get_collision_regions, "side=back").status, 409);
}

// Calls the footprint functions on a grid directly, without a project or a route, since only the
// choice of cells matters here.
TEST(FootprintRoutes, MarkedCellsAreNoOvercutAndCollisionsCountWhateverTheMaterial) {
    auto stock = overcut_stock(6, 6, {{1, 1}, {2, 1}});
    // Marks the second carved cell through all three layers, which leaves (1, 1) as the only
    // overcut and an area of 1.
    lib_voxel::mark_flags_in_volume(*stock, lib_voxel::BoxVolume({2, 1, -3, 2, 1, -1}),
                                    lib_voxel::kMarkedBit, lib_voxel::FlagMode::Set);
    // The collision bits lie in the top layer alone, over material that was never cleared. One
    // flagged layer is enough for a cell to count, and the two neighbours join into one polygon of
    // area 2.
    lib_voxel::mark_flags_in_volume(*stock, lib_voxel::BoxVolume({4, 4, -1, 4, 5, -1}),
                                    lib_voxel::kCollisionBit, lib_voxel::FlagMode::Set);
    const auto overcut = http::toolpaths::overcut_footprint(*stock);
    ASSERT_TRUE(overcut.has_value());
    ASSERT_EQ(overcut->size(), 1u);
    EXPECT_EQ(overcut->polygons()[0].signed_area(), 1.0);
    const auto collision = http::toolpaths::collision_footprint(*stock);
    ASSERT_TRUE(collision.has_value());
    ASSERT_EQ(collision->size(), 1u);
    EXPECT_EQ(collision->polygons()[0].signed_area(), 2.0);
}

// The union of the cells' runs along each row, one rectangle per run.
std::vector<lib_polygon::Polygon> union_of_row_runs(
    int32_t width, int32_t height, const std::vector<std::pair<int32_t, int32_t>>& cells) {
    // Indexed by row first, so that a run along x reads a single inner vector.
    std::vector<std::vector<char>> marked(height, std::vector<char>(width, 0));
    for (const auto& [x, y] : cells)
        marked[y][x] = 1;
    std::vector<lib_polygon::Polygon> runs;
    for (int32_t y = 0; y < height; ++y) {
        // The loop has no step of its own: the body moves x on, by one over an empty cell or past
        // the end of a run.
        for (int32_t x = 0; x < width;) {
            if (marked[y][x] == 0) {
                ++x;
                continue;
            }
            const int32_t first = x;
            while (x < width && marked[y][x] != 0)
                ++x;
            // After the inner loop x is one past the last cell, which is the run's right edge.
            // Cells 1, 2 and 4 of a row give rectangles from 1 to 3 and from 4 to 5. The corners
            // are listed counter-clockwise.
            const double x0 = first, x1 = x, y0 = y, y1 = y + 1;
            runs.push_back(*lib_polygon::Polygon::create({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}));
        }
    }
    const auto united = lib_polygon::polygon_union_checked(runs, {});
    EXPECT_TRUE(united.has_value());
    return united ? united->polygons() : std::vector<lib_polygon::Polygon>{};
}

// Each ring as its vertices from the smallest (y, then x) on, the rings
// sorted: what two lists of rings in any order and from any start share.
std::set<std::vector<std::pair<double, double>>> rings_from_smallest_vertex(
    const std::vector<lib_polygon::Polygon>& polygons) {
    std::set<std::vector<std::pair<double, double>>> rings;
    for (const auto& polygon : polygons) {
        std::vector<std::pair<double, double>> ring;
        for (const auto& v : polygon.vertices())
            ring.emplace_back(v.y, v.x);
        // The ring is rotated but never reversed, so its direction still takes part in the
        // comparison and a hole wound the wrong way would show up.
        std::rotate(ring.begin(), std::min_element(ring.begin(), ring.end()), ring.end());
        // A set would swallow a ring that is listed twice, so a failed insert is reported as an
        // error.
        EXPECT_TRUE(rings.insert(ring).second);
    }
    return rings;
}

// Checks the traced footprint in two ways: counts and areas against Boost.Polygon, then the exact
// rings against this project's own boolean union.
TEST(FootprintRoutes, AreaOutersAndHolesEqualBoostPolygonsUnionOfTheCells) {
    namespace bp = boost::polygon;
    std::mt19937 rng(2026);
    int checked = 0;
    for (int round = 0; round < 30; ++round) {
        const int32_t width = 12 + round, height = 10 + round / 2;
        // The share of carved cells rises from 0.20 to 0.58 over twenty rounds and then starts
        // again, ranging from scattered cells to large regions with holes in them.
        std::bernoulli_distribution marked(0.2 + 0.02 * (round % 20));
        std::vector<std::pair<int32_t, int32_t>> cells;
        bp::polygon_90_set_data<int> oracle;
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t y = 0; y < height; ++y) {
                if (!marked(rng))
                    continue;
                cells.emplace_back(x, y);
                oracle.insert(bp::rectangle_data<int>(x, y, x + 1, y + 1));
            }
        }
        std::vector<bp::polygon_90_with_holes_data<int>> united;
        oracle.get(united);
        size_t holes = 0;
        double area = 0.0;
        for (const auto& polygon : united) {
            holes += polygon.size_holes();
            // Boost keeps the holes inside their outer polygon and its area is already net of
            // them. The footprint lists holes as separate rings with negative area, so a plain sum
            // of the signed areas gives the same figure.
            area += bp::area(polygon);
        }
        const auto footprint =
            http::toolpaths::overcut_footprint(*overcut_stock(width, height, cells));
        ASSERT_TRUE(footprint.has_value());
        size_t outers = 0, ours_holes = 0;
        double ours_area = 0.0;
        for (const auto& polygon : footprint->polygons()) {
            outers += polygon.signed_area() > 0 ? 1 : 0;
            ours_holes += polygon.signed_area() < 0 ? 1 : 0;
            ours_area += polygon.signed_area();
        }
        EXPECT_EQ(outers, united.size()) << "round " << round;
        EXPECT_EQ(ours_holes, holes) << "round " << round;
        // Exact equality holds because the corners lie on whole millimetres.
        EXPECT_EQ(ours_area, area) << "round " << round;
        // The traced rings are the rings of the boolean union of each row's
        // runs, vertex for vertex (each read from its smallest vertex).
        EXPECT_EQ(rings_from_smallest_vertex(footprint->polygons()),
                  rings_from_smallest_vertex(union_of_row_runs(width, height, cells)))
            << "round " << round;
        checked += holes > 0 ? 1 : 0;
    }
    // Guards against a run of the test that proves little: more than five rounds must have
    // contained holes, or the hole counts would mostly compare zero with zero.
    EXPECT_GT(checked, 5);
}

}  // namespace
}  // namespace velloran_server::toolpath_results_test
