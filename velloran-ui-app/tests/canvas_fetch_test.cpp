// The canvas's server reads against a loopback server that answers what the
// real server never does: short pages, refusals in the middle of a paged
// read, empty and blank bodies, unknown fields.

#include <atomic>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_server.hpp"
#include "session_support.hpp"
#include "test_support.hpp"
#include "velloran_ui_app/canvas/fetch.hpp"

namespace velloran_ui_app::canvas_fetch_test {
namespace {

using namespace velloran_ui_app::canvas;
using velloran_client::testing::FakeServer;
using velloran_client::testing::json_answer;
using velloran_client::testing::Reply;
using velloran_client::testing::SeenRequest;
using velloran_ui_session::testing::ManualGui;
using velloran_ui_session::testing::scripted_session;

// Has to match the project of the scripted session, since the expected targets are all built from
// it.
constexpr std::string_view kProject = "/projects/p_0123456789ab";
const std::string kCollisions = std::string(kProject) + "/toolpaths/collision-regions";

// Builds a JSON array of triangles. The third corner of ring i lies at (1, i), so no two rings are
// alike; a count of 0 gives "[]".
std::string rings(size_t count) {
    std::string out = "[";
    for (size_t i = 0; i < count; ++i) {
        out += (i == 0 ? "" : ",");
        out += R"({"vertices":[{"x":0,"y":0},{"x":1,"y":0},{"x":1,"y":)" + std::to_string(i) +
               R"(}],"edge_arcs":[]})";
    }
    return out + "]";
}

// The three numbers are independent of each other, so a page can hold fewer rings than its total
// promises.
std::string page(size_t count, uint64_t offset, uint64_t total) {
    return R"({"polygons":)" + rings(count) + R"(,"offset":)" + std::to_string(offset) +
           R"(,"total":)" + std::to_string(total) + "}";
}

// The canvas reads among the server's requests (the session handle's own
// start-up reads are left out).
std::vector<std::string> canvas_reads(const FakeServer& server) {
    std::vector<std::string> out;
    for (const SeenRequest& request : server.requests()) {
        // Matches on path parts and keeps the order of arrival, so the tests can compare whole
        // lists and notice a missing, extra or misplaced request.
        if (request.target.find("/toolpaths/") != std::string::npos ||
            request.target.find("/operations/") != std::string::npos)
            out.push_back(request.target);
    }
    return out;
}

bool is_collision_page(const SeenRequest& request) {
    // A comparison of the beginning, as the query with offset, limit and side follows the path.
    return request.target.starts_with(kCollisions);
}

// A server whose collision pages hold the given numbers of rings of a
// footprint of `total` rings; every other request is refused.
struct PagedServer {
    // The first two fields are filled in after construction but before a session connects, as the
    // server's handler reads them without a lock.
    std::vector<size_t> pages;
    uint64_t total = 0;
    // Counts the collision pages answered so far. Atomic, because the handler runs on the server's
    // side and not on the test's thread.
    std::atomic<size_t> served{0};
    // The handler reaches the other fields through this, so the server is declared last: it is
    // built after them and destroyed before them.
    FakeServer server{[this](const SeenRequest& request, size_t) {
        if (!is_collision_page(request))
            return json_answer(404, R"({"code":"not_found","message":"no"})");
        const size_t k = served++;
        // Requests beyond the scripted pages get an empty page, so a read that asks too often ends
        // and shows up in the list of targets.
        const size_t count = k < pages.size() ? pages[k] : 0;
        // The answer claims offset 0 on every page. The read has to work out the next offset from
        // the rings it holds, not from this field.
        return json_answer(200, page(count, 0, total));
    }};
};

// The targets a read should ask for, one for each offset. The side is appended as finished query
// text and left empty for the whole toolpath.
std::vector<std::string> page_targets(const std::vector<uint64_t>& offsets,
                                      std::string_view side = "") {
    std::vector<std::string> out;
    for (uint64_t offset : offsets)
        out.push_back(kCollisions + "?detail=polygons&offset=" + std::to_string(offset) +
                      "&limit=1000" + std::string(side));
    return out;
}

// The next offset is the number of rings received, not a multiple of the limit. After a short page
// of 600 the read asks from 600, then from 600 + 1000 = 1600, and the last 900 make up the total
// of 2500. An empty page ends the read early, without an error.
TEST(CanvasFetchReads, CollisionPagesAskFromTheRingsGatheredSoFar) {
    struct Case {
        const char* name;
        std::vector<size_t> pages;
        uint64_t total;
        ToolpathSide side;
        std::vector<std::string> targets;
        size_t rings;
    };
    const std::vector<Case> cases = {
        {"full pages",
         {1000, 1000, 500},
         2500,
         ToolpathSide::Whole,
         page_targets({0, 1000, 2000}),
         2500},
        {"a short first page",
         {600, 1000, 900},
         2500,
         ToolpathSide::Whole,
         page_targets({0, 600, 1600}),
         2500},
        {"a clean job", {0}, 0, ToolpathSide::Whole, page_targets({0}), 0},
        {"an empty page ends the read",
         {700, 0},
         2500,
         ToolpathSide::Whole,
         page_targets({0, 700}),
         700},
        {"the back", {10}, 10, ToolpathSide::Back, page_targets({0}, "&side=back"), 10},
        {"the front", {10}, 10, ToolpathSide::Front, page_targets({0}, "&side=front"), 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so that the count of served pages starts at 0.
        PagedServer paged;
        paged.pages = c.pages;
        paged.total = c.total;
        ManualGui gui;
        auto session = scripted_session(paged.server, gui, 1);
        const auto read = collision_regions(*session.handle, c.side);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->size(), c.rings);
        std::vector<std::string> targets;
        for (const auto& target : canvas_reads(paged.server))
            targets.push_back(target);
        // Equal lists also rule out a needless request at the end: 1000 + 1000 + 500 reaches the
        // total, so no page is asked from 2500.
        EXPECT_EQ(targets, c.targets);
        // Closed while the server and the GUI queue are still there, as the session uses both.
        session.handle->close();
    }
}

TEST(CanvasFetchReads, ARefusedPageFailsTheWholeReadWithTheServersCode) {
    std::atomic<size_t> served{0};
    FakeServer server([&](const SeenRequest& request, size_t) {
        if (!is_collision_page(request))
            return json_answer(404, "");
        // The first page brings 1000 of 2500 rings, which forces a second request; that one is
        // refused. The rings already received are given up, as half a footprint would look like a
        // complete one.
        if (served++ == 0)
            return json_answer(200, page(1000, 0, 2500));
        return json_answer(409, R"({"code":"no_toolpath","message":"no toolpath generated yet"})");
    });
    ManualGui gui;
    auto session = scripted_session(server, gui, 1);
    const auto read = collision_regions(*session.handle, ToolpathSide::Whole);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "no_toolpath: no toolpath generated yet");
    EXPECT_EQ(canvas_reads(server), page_targets({0, 1000}));
    session.handle->close();
}

// One answer to each single read, and what the read makes of it.
TEST(CanvasFetchReads, EachAnswerBecomesARecordNoRecordOrOneLineOfText) {
    // Chooses the function the switch below calls, so all five reads share one table of answers.
    enum class Read { Geometry, Collisions, Region, Tabs, Surface };
    struct Case {
        const char* name;
        Read read;
        unsigned status;
        std::string body;
        // The error text, or its beginning when it ends with "…"; empty: success.
        std::string error;
        bool record = false;  // success with a record (not an absent one)
    };
    // One move whose y is 2, the value the geometry case looks for.
    const std::string move =
        R"({"type":"linear","target":{"x":1,"y":2,"z":-1},"feed_rate":500,"comment":null})";
    const std::string surface =
        R"({"min":{"x":0,"y":0,"z":0},"max":{"x":1,"y":1,"z":1},"step":1,"rows":1,"cols":1,)"
        R"("translate_z":0,"z_min":0,"z_max":1,"heights":[[0.5]]})";
    // The same 204 means two things: geometry and collisions must have a body, so for them it is
    // an error, while for a region, tabs or a surface it means there is none, a success without a
    // record. A blank body with status 200 is malformed for either kind.
    const std::vector<Case> cases = {
        {"geometry 204", Read::Geometry, 204, "", "the server answered with an empty body"},
        {"collisions 204", Read::Collisions, 204, "", "the server answered with an empty body"},
        {"region 204", Read::Region, 204, "", ""},
        {"tabs 204", Read::Tabs, 204, "", ""},
        {"surface 204", Read::Surface, 204, "", ""},
        {"blank geometry", Read::Geometry, 200, " \n ", "internal: malformed JSON response: …"},
        {"blank region", Read::Region, 200, "  ", "internal: malformed JSON response: …"},
        {"trailing characters", Read::Tabs, 200, R"({"markers":[],"width":1,"height":1} x)",
         "internal: malformed JSON response: …"},
        {"an error without a body", Read::Region, 500, "", "<no error body>"},
        {"an error body", Read::Geometry, 409,
         R"({"code":"no_toolpath","message":"nothing yet","details":null})",
         "no_toolpath: nothing yet"},
        {"unknown fields", Read::Geometry, 200, R"({"moves":[)" + move + R"(],"planner":{"v":2}})",
         "", true},
        {"unknown fields of a region", Read::Region, 200,
         R"({"polygons":)" + rings(2) + R"(,"area":3.5})", "", true},
        {"tabs", Read::Tabs, 200,
         R"({"markers":[{"position":{"x":1,"y":2,"z":0},"origin":"auto"}],"width":4,"height":2})",
         "", true},
        {"surface", Read::Surface, 200, surface, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server([&](const SeenRequest& request, size_t) {
            // The session's own start-up reads are refused, so the case's answer goes to the read
            // under test and to nothing else.
            if (request.target.find("/toolpaths/") == std::string::npos &&
                request.target.find("/operations/") == std::string::npos)
                return json_answer(404, "");
            // An empty body is sent without a content type, as a real 204 would be.
            Reply reply = velloran_client::testing::answer(
                c.status, c.body,
                c.body.empty() ? std::vector<std::string>{}
                               : std::vector<std::string>{"Content-Type: application/json"});
            return reply;
        });
        ManualGui gui;
        auto session = scripted_session(server, gui, 1);
        const SessionHandle& handle = *session.handle;
        // Empty means the read succeeded; it is compared with the case after the switch.
        std::optional<std::string> error;
        bool record = false;
        std::string target;
        switch (c.read) {
            case Read::Geometry: {
                auto r = toolpath_geometry(handle, ToolpathSide::Whole);
                error = r ? std::nullopt : std::optional(r.error());
                // Testing r first keeps a failed read from being dereferenced. The count and the
                // value show that the unknown field was skipped without harming the move.
                record = r && r->size() == 1 && r->front().target.y == 2.0;
                target = std::string(kProject) + "/toolpaths/geometry";
                break;
            }
            // No record is looked for here, since the one collision case in the table expects an
            // error.
            case Read::Collisions: {
                auto r = collision_regions(handle, ToolpathSide::Whole);
                error = r ? std::nullopt : std::optional(r.error());
                target = page_targets({0}).front();
                break;
            }
            case Read::Region: {
                auto r = operation_region(handle, "op1");
                error = r ? std::nullopt : std::optional(r.error());
                // Two layers: r tells whether the read succeeded, the optional inside it whether
                // the server had a region at all. A 204 passes the first and fails the second.
                record = r && r->has_value() && (*r)->polygons.size() == 2;
                target = std::string(kProject) + "/operations/op1/region";
                break;
            }
            case Read::Tabs: {
                auto r = operation_tab_positions(handle, "op1");
                error = r ? std::nullopt : std::optional(r.error());
                record = r && r->has_value() && (*r)->markers.size() == 1;
                target = std::string(kProject) + "/operations/op1/tabs/positions";
                break;
            }
            case Read::Surface: {
                auto r = surface_geometry(handle, "op1");
                error = r ? std::nullopt : std::optional(r.error());
                // Heights are optional numbers in rows, so the expected value has to spell out the
                // full type to be comparable.
                record = r && r->has_value() &&
                         (*r)->heights == std::vector<std::vector<std::optional<double>>>{{0.5}};
                target = std::string(kProject) + "/operations/op1/surface/geometry";
                break;
            }
        }
        if (c.error.empty()) {
            EXPECT_FALSE(error) << *error;
            EXPECT_EQ(record, c.record);
        } else if (c.error.ends_with("…")) {
            ASSERT_TRUE(error);
            // The ellipsis takes more than one byte in UTF-8, so its length is measured instead of
            // cutting off one character.
            const std::string prefix = c.error.substr(0, c.error.size() - std::string("…").size());
            EXPECT_TRUE(error->starts_with(prefix)) << *error;
            EXPECT_GT(error->size(), prefix.size()) << "the decoder's message is missing";
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(*error, c.error);
        }
        // One request for each read, whatever the answer: a failed read is not tried again.
        EXPECT_EQ(canvas_reads(server), std::vector<std::string>{target});
        session.handle->close();
    }
}

TEST(CanvasFetchReads, TheFrontAndBackOfTheToolpathAreAskedBySide) {
    // Every request gets this answer, the start-up reads included; canvas_reads leaves those out
    // of the comparison.
    FakeServer server(
        [](const SeenRequest&, size_t) { return json_answer(200, R"({"moves":[]})"); });
    ManualGui gui;
    auto session = scripted_session(server, gui, 1);
    for (ToolpathSide side : {ToolpathSide::Front, ToolpathSide::Back, ToolpathSide::Whole}) {
        const auto read = toolpath_geometry(*session.handle, side);
        ASSERT_TRUE(read) << read.error();
        EXPECT_TRUE(read->empty());
    }
    const std::string base = std::string(kProject) + "/toolpaths/geometry";
    // In the order of the loop above. The whole toolpath is asked for without a side parameter,
    // not with a value of its own.
    EXPECT_EQ(canvas_reads(server),
              (std::vector<std::string>{base + "?side=front", base + "?side=back", base}));
    session.handle->close();
}

TEST(CanvasFetchSlot, AThreadThatCannotStartIsReportedOnceAndTheWorkRunsOnTheCaller) {
    // Set up before the slot, so that the error of the first submit is caught.
    lib_service::testing::CapturedLog log;
    size_t spawns = 0;
    // The slot takes the function that starts its thread, which lets the test make that start fail
    // and count the attempts.
    CanvasFetchSlot slot(
        [&]() -> std::expected<std::shared_ptr<lib_ui_kit::TaskThread>, std::error_code> {
            ++spawns;
            return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
        });
    const auto caller = std::this_thread::get_id();
    std::vector<std::thread::id> ran_on;
    for (int i = 0; i < 3; ++i)
        slot.submit([&] { ran_on.push_back(std::this_thread::get_id()); });
    // submit() ran each task before returning, so the list needs no lock and is complete here.
    EXPECT_EQ(ran_on, std::vector<std::thread::id>(3, caller));
    // The failure is remembered: the second and third submit go straight to the caller without
    // another attempt, which also keeps the log at one error.
    EXPECT_EQ(spawns, 1u);
    EXPECT_EQ(slot.thread(), nullptr);
    std::vector<std::string> errors;
    for (const auto& line : log.lines())
        if (line.starts_with("ERROR"))
            errors.push_back(line);
    ASSERT_EQ(errors.size(), 1u);
    // The system's own error text follows this beginning and differs between platforms.
    EXPECT_TRUE(errors[0].starts_with(
        "ERROR velloran_ui_app::canvas: cannot start the canvas fetch thread: "))
        << errors[0];
}

TEST(CanvasFetchSlot, TasksRunOneAtATimeInPostingOrderOnTheFetchThread) {
    CanvasFetchSlot slot;
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    for (int i = 0; i < 50; ++i) {
        // The number is captured by value, since the loop changes it while tasks wait. All else is
        // captured by reference and has to outlive the tasks.
        slot.submit([&, i] {
            // A count other than 0 on entry means another task is still inside. The flag is set
            // before the task takes the mutex, so the test sees it once it has found all 50
            // numbers under that mutex.
            if (running++ != 0)
                overlapped = true;
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            --running;
        });
    }
    ASSERT_TRUE(lib_service::testing::wait_until([&] {
        std::lock_guard lock(mutex);
        return order.size() == 50;
    }));
    std::vector<int> expected(50);
    std::iota(expected.begin(), expected.end(), 0);
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(overlapped);
    // Stopped while the locals still exist: the last task may have added its number and still be
    // about to count itself out.
    lib_ui_kit::stop_task_thread(*slot.thread());
}

}  // namespace
}  // namespace velloran_ui_app::canvas_fetch_test
