// The cut-area region cache over a sequence of snapshots (which operations
// are read again after each kind of change), its failures, and the debug
// region's dump.

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_server.hpp"
#include "session_support.hpp"
#include "test_support.hpp"
#include "velloran_ui_app/canvas/debug.hpp"
#include "velloran_ui_app/canvas/records.hpp"
#include "velloran_ui_app/canvas/regions.hpp"

namespace velloran_ui_app::canvas_regions_test {
namespace {

using namespace velloran_ui_app::canvas;
using generated::refresh_operation_regions;
using generated::RegionCache;
using generated::RegionMap;
using velloran_client::testing::FakeServer;
using velloran_client::testing::json_answer;
using velloran_client::testing::SeenRequest;
using velloran_ui_session::testing::ManualGui;
using velloran_ui_session::testing::scripted_session;
namespace records = velloran_client::records;

// The stub server and Fixture::refresh both cut operation ids out of request targets at this
// prefix's length. The last step of the first test sets job.project_id to "p_other" and still
// expects reads under this prefix, so the request path must not follow the job's project id.
constexpr std::string_view kOperations = "/projects/p_0123456789ab/operations/";

records::OperationDto operation(std::string id, std::string type = "pocket") {
    records::OperationDto op;
    op.id = id;
    op.type = std::move(type);
    op.name = "Op " + id;
    op.enabled = true;
    // The step "properties in another order" sets these same two values on b in reverse, so change
    // them together; otherwise that step becomes a real property change and b is read again.
    op.properties = records::JsonValue::object({{"depth", 3}, {"stepover", 0.4}});
    return op;
}

records::PartStateDto part(std::string id, double width) {
    records::PartStateDto p;
    p.part.id = id;
    p.part.name = id;
    p.part.width = width;
    records::PathDto path;
    // Part "p1" gets the single path "p1-path", the id that the path references in Fixture spell
    // out.
    path.id = id + "-path";
    p.paths.push_back(path);
    return p;
}

records::ToolPresetDto preset(std::string id) {
    records::ToolPresetDto p;
    p.id = std::move(id);
    p.tool_id = "t1";
    p.properties = records::JsonValue::object({{"rpm", 18000}, {"feed", 1200}});
    return p;
}

// The server's region of each operation: a ring, none (204) for "none-*",
// a refusal for "bad-*", and zero rings for "zero-*".
FakeServer region_server() {
    return FakeServer([](const SeenRequest& request, size_t) {
        if (!request.target.starts_with(kOperations) || !request.target.ends_with("/region"))
            return json_answer(404, "");
        // The 7 is the length of "/region", so a target ending in "operations/none1/region" yields
        // "none1".
        const std::string id = request.target.substr(
            kOperations.size(), request.target.size() - kOperations.size() - 7);
        if (id.starts_with("none"))
            return json_answer(204, "");
        if (id.starts_with("bad"))
            return json_answer(500, "");
        // A 200 with no polygons differs from the 204 above: the operation stays in the result map
        // with an empty region instead of being left out.
        if (id.starts_with("zero"))
            return json_answer(200, R"({"polygons":[]})");
        return json_answer(
            200,
            R"({"polygons":[{"vertices":[{"x":0,"y":0},{"x":4,"y":0},{"x":4,"y":4}],"edge_arcs":[]}]})");
    });
}

// One job, its cache and a scripted session. The session is built from server and gui, so both
// have to be declared before it.
struct Fixture {
    FakeServer server = region_server();
    ManualGui gui;
    velloran_ui_session::testing::ScriptedSession session = scripted_session(server, gui, 1);
    RegionCache cache;
    GeneratedLayerJob job;
    std::unordered_set<std::string> enabled;
    // Number of recorded requests that earlier calls of refresh() have already reported.
    size_t seen = 0;

    // Each operation depends on the parts in its own way: a through its edge on p1, b through its
    // islands on p2, and e through a selector whose matched path lies on p2.
    Fixture() {
        job.project_id = "p_0123456789ab";
        job.tool_presets = {preset("pr1")};
        job.parts = {part("p1", 10), part("p2", 20)};
        auto a = operation("a");
        a.edge = records::PathRefDto{"p1", "p1-path"};
        auto b = operation("b", "contour");
        b.islands = {records::PathRefDto{"p2", "p2-path"}};
        auto c = operation("group1", "group");
        auto e = operation("e", "engrave");
        e.selector = records::PathSelectorDto{};
        e.matched_paths = std::vector<records::PathRefDto>{{"p2", "p2-path"}};
        auto d = operation("d");
        d.enabled = false;
        job.operations = {a, b, c, e, d};
        // The group is listed as enabled, so its absence from the reads comes from its type; d is
        // left out here as well as disabled in the job.
        enabled = {"a", "b", "group1", "e"};
    }
    ~Fixture() { session.handle->close(); }

    // The operations read by one refresh, in order, and its result.
    std::pair<std::vector<std::string>, RegionMap> refresh(
        const std::optional<std::string>& filter = std::nullopt) {
        // The request log is looked at right after this call, so the regions must have been
        // requested by the time it returns.
        RegionMap result = refresh_operation_regions(cache, job, enabled, *session.handle, filter);
        std::vector<std::string> read;
        const auto requests = server.requests();
        // Starting at the first unreported request makes the list cover this refresh alone: after
        // a first call that read a, b and e, a second call without changes gives an empty list.
        for (size_t i = seen; i < requests.size(); ++i) {
            const std::string& t = requests[i].target;
            if (t.starts_with(kOperations))
                read.push_back(t.substr(kOperations.size(), t.size() - kOperations.size() - 7));
        }
        seen = requests.size();
        return {read, result};
    }
    // The id must be present in the job, since the search result is dereferenced unchecked. The
    // reference does not survive adding or erasing operations.
    records::OperationDto& op(std::string_view id) {
        return *std::find_if(job.operations.begin(), job.operations.end(),
                             [&](const auto& o) { return o.id == id; });
    }
};

// The ids come out in the map's iteration order, which the expected lists below follow.
std::vector<std::string> keys_of(const RegionMap& map) {
    std::vector<std::string> out;
    for (const auto& [id, region] : map)
        out.push_back(id);
    return out;
}

// The steps share one fixture and build on each other, so their order matters: an operation added
// in one step is still in the job, and in the cache, for the next ones.
TEST(CanvasRegions, OnlyOperationsWhoseKeyOrPartsChangedAreReadAgain) {
    Fixture f;
    struct Step {
        const char* name;
        std::function<void(Fixture&)> change;
        // Operations expected to be requested, in job order; the result below also holds those
        // served from the cache.
        std::vector<std::string> read;
        std::vector<std::string> result;
    };
    const std::vector<Step> steps = {
        {"the first refresh reads every enabled operation but groups",
         [](Fixture&) {},
         {"a", "b", "e"},
         {"a", "b", "e"}},
        {"nothing changed", [](Fixture&) {}, {}, {"a", "b", "e"}},
        {"a rename", [](Fixture& f) { f.op("a").name = "Renamed"; }, {}, {"a", "b", "e"}},
        {"properties in another order",
         [](Fixture& f) {
             f.op("b").properties = records::JsonValue::object({{"stepover", 0.4}, {"depth", 3}});
         },
         {},
         {"a", "b", "e"}},
        {"a property change",
         [](Fixture& f) { f.op("b").properties["depth"] = 4; },
         {"b"},
         {"a", "b", "e"}},
        {"a preset edit",
         [](Fixture& f) { f.job.tool_presets[0].properties["rpm"] = 12000; },
         {"a", "b", "e"},
         {"a", "b", "e"}},
        {"moving the edge's part",
         [](Fixture& f) { f.job.parts[0].part.width = 11; },
         {"a", "e"},
         {"a", "b", "e"}},
        {"moving the islands' part",
         [](Fixture& f) { f.job.parts[1].part.width = 21; },
         {"b", "e"},
         {"a", "b", "e"}},
        {"disabling leaves it out", [](Fixture& f) { f.enabled.erase("a"); }, {}, {"b", "e"}},
        {"enabling brings it back unread",
         [](Fixture& f) { f.enabled.insert("a"); },
         {},
         {"a", "b", "e"}},
        {"a new operation without a region",
         [](Fixture& f) {
             // Adding at the end fixes the place of the new operation in the reads: the last step
             // expects none1, bad1 and zero1 after a, b and e.
             f.job.operations.push_back(operation("none1"));
             f.enabled.insert("none1");
         },
         {"none1"},
         {"a", "b", "e"}},
        {"a failed read is not repeated",
         [](Fixture& f) {
             // That the failure is remembered shows in the step after this one, which expects a
             // read of zero1 only, although bad1 is still enabled and has no region.
             f.job.operations.push_back(operation("bad1"));
             f.enabled.insert("bad1");
         },
         {"bad1"},
         {"a", "b", "e"}},
        {"an empty region stays in",
         [](Fixture& f) {
             f.job.operations.push_back(operation("zero1"));
             f.enabled.insert("zero1");
         },
         {"zero1"},
         {"a", "b", "e", "zero1"}},
        {"a new project starts afresh",
         [](Fixture& f) { f.job.project_id = "p_other"; },
         {"a", "b", "e", "none1", "bad1", "zero1"},
         {"a", "b", "e", "zero1"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(f);
        const auto [read, result] = f.refresh();
        EXPECT_EQ(read, step.read);
        EXPECT_EQ(keys_of(result), step.result);
    }
    // Operation d was not enabled in any step, so it must not have gained a cache entry.
    EXPECT_TRUE(f.cache.entries.contains("d") == false);
    // at() throws when the key is absent, so this tells a region with zero polygons from no region
    // at all.
    EXPECT_TRUE(f.refresh().second.at("zero1").empty());
}

TEST(CanvasRegions, DeletedOperationsAreEvictedAndDisabledOnesKept) {
    Fixture f;
    f.refresh();
    f.enabled.erase("a");
    // The id b stays in the enabled set, so its eviction must follow from the job's operations; a
    // is the opposite case, still in the job but not enabled.
    f.job.operations.erase(f.job.operations.begin() + 1);  // b
    const auto [read, result] = f.refresh();
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(keys_of(result), (std::vector<std::string>{"e"}));
    std::vector<std::string> entries;
    for (const auto& [id, entry] : f.cache.entries)
        entries.push_back(id);
    EXPECT_EQ(entries, (std::vector<std::string>{"a", "e"}));
}

TEST(CanvasRegions, AFailedReadIsLoggedAtDebugLevel) {
    Fixture f;
    lib_service::testing::CapturedLog log;
    f.job.operations = {operation("bad1")};
    f.enabled = {"bad1"};
    f.refresh();
    const auto lines = log.lines();
    // The stub answers bad1 with status 500 and an empty body, which is where the "<no error
    // body>" text comes from.
    EXPECT_NE(
        std::find(
            lines.begin(), lines.end(),
            "DEBUG velloran_ui_app::canvas::generated: no cut area for bad1: <no error body>"),
        lines.end());
}

TEST(CanvasRegions, FreshRegionsOfMatchingOperationsAreDumpedReusedOnesNever) {
    struct Case {
        // Matched against the operation's name without regard to case: "OP e" finds "Op e". Both
        // "all" and an empty filter select every region read.
        std::string filter;
        std::vector<std::string> dumped;  // first refresh
    };
    const std::vector<Case> cases = {
        {"all", {"a", "b", "e"}}, {"", {"a", "b", "e"}}, {"op B", {"b"}},
        {"OP e", {"e"}},          {"nothing", {}},       {"ärger", {"b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        // A new fixture for each filter starts with an empty cache, so the first refresh reads a,
        // b and e afresh.
        Fixture f;
        // Letters outside ASCII fold too.
        f.op("b").name = "OP B ÄRGER";
        lib_service::testing::CapturedLog log;
        const auto dumped = [&] {
            std::vector<std::string> ids;
            for (const auto& line : log.lines()) {
                if (!line.starts_with("INFO velloran_ui_app::canvas::debug: REGION"))
                    continue;
                const auto at = line.find(" id=");
                // Skips the four characters of " id=" and stops at the next colon, so "REGION
                // op='Op e' id=e: 1 polygon(s)" gives "e".
                ids.push_back(line.substr(at + 4, line.find(':', at) - at - 4));
            }
            return ids;
        };
        f.refresh(c.filter);
        EXPECT_EQ(dumped(), c.dumped);
        // A rename does not cause a new read, so the second refresh reuses each region. The
        // captured log keeps growing, and an unchanged list therefore means that nothing was
        // dumped again.
        f.op("a").name = "Renamed";
        f.refresh(c.filter);
        EXPECT_EQ(dumped(), c.dumped) << "a reused region was dumped";
    }
}

TEST(CanvasRegionDebug, TheMessageBreaksEachPolygonIntoItsEdges) {
    records::OperationDto op = operation("op7");
    op.name = "Pocket 1";
    records::PolygonDto straight;
    // With edge_arcs left empty, the three edges, including the closing one from the last vertex
    // to the first, count as straight.
    straight.vertices = {{0, 0}, {1, 0}, {1, 1}};
    records::PolygonDto arcs;
    // Edge 0 an arc about (0, 0) from radius 1 to radius 1.25; edge 1 an arc
    // whose radii differ by 2.5e-7; edge 2 straight.
    arcs.vertices = {{1, 0}, {0, 1.25}, {-1.25, 0.00000025}};
    arcs.edge_arcs = {records::EdgeArcDto{{0, 0}, false},
                      records::EdgeArcDto{{0, 0.00000025}, false}, std::nullopt};
    // Without polygons the message is the heading alone, with no line break after it.
    EXPECT_EQ(debug::region_debug_message(op, {}), "REGION op='Pocket 1' id=op7: 0 polygon(s)");
    const std::string message = debug::region_debug_message(op, {straight, arcs});
    EXPECT_EQ(message,
              "REGION op='Pocket 1' id=op7: 2 polygon(s)\n"
              "  poly[0]: 3 verts, 0 arc edges, 3 straight edges at [0,1,2]; "
              "maxArcRadiusMismatch=0.0\n"
              "  poly[1]: 3 verts, 2 arc edges, 1 straight edges at [2]; "
              "maxArcRadiusMismatch=0.25");
    records::PolygonDto tiny;
    // The radii are 1 and 1 + 2^-22, both exact in a double, so their difference prints as exactly
    // 2.384185791015625e-7. The exponent is expected without the padding zero that printf would
    // add.
    tiny.vertices = {{1, 0}, {0, 1.0 + std::ldexp(1.0, -22)}};
    // Two vertices make two edges, there and back, both arcs with the same mismatch. With no
    // straight edge left, the " at [...]" list is dropped from the message.
    tiny.edge_arcs = {records::EdgeArcDto{{0, 0}, true}, records::EdgeArcDto{{0, 0}, true}};
    const std::string small = debug::region_debug_message(op, {tiny});
    EXPECT_TRUE(
        small.ends_with("2 arc edges, 0 straight edges; maxArcRadiusMismatch=2.384185791015625e-7"))
        << small;
}

}  // namespace
}  // namespace velloran_ui_app::canvas_regions_test
