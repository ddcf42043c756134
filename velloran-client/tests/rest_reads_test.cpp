// The REST reads against a loopback fake server, for the answers the real
// server never gives: revision headers, empty and malformed bodies, the
// collision footprint's pages, and what the export and job start send.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake_server.hpp"
#include "rest_support.hpp"
#include "velloran_client/rest/diagnostics.hpp"
#include "velloran_client/rest/export.hpp"
#include "velloran_client/rest/operations.hpp"
#include "velloran_client/rest/projects.hpp"
#include "velloran_client/rest/toolpaths.hpp"

namespace velloran_client::rest_reads_test {
namespace {

using testing::answer;
using testing::FakeServer;
using testing::json_answer;
using testing::Reply;
using testing::SeenRequest;

// The client reports an empty body in these words alone, with no kind such as "internal:" before
// them, so the tests compare the whole error text with this constant.
constexpr std::string_view kEmptyBody = "the server answered with an empty body";

// The text of an error, with the API error's status and kind checked when
// they are given.
std::string error_text(const ClientError& error) {
    return fmt_client_error(error);
}

// Success gives "" and an error gives its text, so one comparison covers both outcomes: comparing
// with "" demands success, and a mismatch prints the error that came instead. The value of a
// successful result is never looked at, which lets the helper serve results of every type.
template <class T>
std::string failure(const rest::ClientResult<T>& result) {
    return result ? "" : error_text(result.error());
}

TEST(RevisionHeader, TheFirstHeaderOfThatNameDecides) {
    using Headers = std::vector<rest::Header>;
    // The cases fix how the value is parsed. The name matches in either letter case, blanks and
    // tabs around the number are dropped, and one sign may stand before the digits. The number
    // must fit int64_t: 9223372036854775807 is read, and one more gives nullopt. In the last two
    // cases the first header of the name settles the result, so "3" wins over "4", and "bad" is
    // not rescued by the "4" after it.
    const std::pair<Headers, std::optional<int64_t>> cases[] = {
        {{{"X-Project-Revision", "7"}}, 7},
        {{{"x-PROJECT-revision", "7"}}, 7},
        {{{"X-Project-Revision", "  +12 "}}, 12},
        {{{"X-Project-Revision", "\t-5\t"}}, -5},
        {{{"X-Project-Revision", "-9223372036854775808"}}, INT64_MIN},
        {{{"X-Project-Revision", "9223372036854775807"}}, INT64_MAX},
        {{{"X-Project-Revision", "9223372036854775808"}}, std::nullopt},
        {{{"X-Project-Revision", "12a"}}, std::nullopt},
        {{{"X-Project-Revision", "+"}}, std::nullopt},
        {{{"X-Project-Revision", "-"}}, std::nullopt},
        {{{"X-Project-Revision", "+-5"}}, std::nullopt},
        {{{"X-Project-Revision", "1 2"}}, std::nullopt},
        {{{"X-Project-Revision", "0x10"}}, std::nullopt},
        {{{"X-Project-Revision", ""}}, std::nullopt},
        {{{"X-Project-Revisions", "3"}}, std::nullopt},
        {{}, std::nullopt},
        {{{"Content-Type", "x"}, {"X-Project-Revision", "3"}, {"X-Project-Revision", "4"}}, 3},
        {{{"X-Project-Revision", "bad"}, {"X-Project-Revision", "4"}}, std::nullopt},
    };
    for (const auto& [headers, revision] : cases) {
        // The last header's value labels a failing case. The check for an empty list comes first
        // because back() on an empty vector is undefined.
        EXPECT_EQ(rest::read_revision_header(headers), revision)
            << (headers.empty() ? "" : headers.back().second);
    }
}

TEST(OperationsFetch, ListsRevisionsAndRefusals) {
    // This error names the method and the path without the server's base URL, so it is the same
    // whatever port the fake server gets.
    const std::string no_revision =
        "internal: response to GET /projects/p1/operations carries no X-Project-Revision";
    // An empty error selects the success checks, which use operations and revision. Otherwise
    // error and status are compared and the two numbers are only fillers.
    struct Case {
        Reply reply;
        size_t operations;
        int64_t revision;
        std::string error;  // empty when it succeeds
        uint16_t status;
    };
    // The value goes into the header line exactly as given, so that inputs such as "  +12 " or
    // "12a" reach the client's own parsing.
    const auto with_revision = [](unsigned status, std::string_view body, std::string value) {
        return answer(status, body,
                      {"Content-Type: application/json", "X-Project-Revision: " + value});
    };
    // An empty body counts as an empty list as long as the revision header is there, but blanks
    // alone are malformed JSON. The columns in the errors count from 1: three blanks end at column
    // 4, "null" is rejected at column 5 just after its last letter, and the stray x of "[] x"
    // stands at column 4 itself.
    const std::vector<Case> cases = {
        {with_revision(200, "", "7"), 0, 7, "", 200},
        {with_revision(204, "", "7"), 0, 7, "", 204},
        {with_revision(200, R"([{"id":"a"},{"id":"b"}])", "  +12 "), 2, 12, "", 200},
        {answer(200, "[]", {"x-project-revision: -3"}), 0, -3, "", 200},
        {json_answer(200, "[]"), 0, 0, no_revision, 200},
        {with_revision(200, "[]", "12a"), 0, 0, no_revision, 200},
        {with_revision(200, "[]", "+"), 0, 0, no_revision, 200},
        {with_revision(200, "[]", "9223372036854775808"), 0, 0, no_revision, 200},
        {answer(200, "[]", {"X-Project-Revision: x", "X-Project-Revision: 5"}), 0, 0, no_revision,
         200},
        {with_revision(200, "   ", "7"), 0, 0,
         "internal: malformed JSON response: EOF while parsing a value at line 1 column 4", 200},
        {with_revision(200, "null", "7"), 0, 0,
         "internal: malformed JSON response: invalid type: null, expected a sequence at line 1 "
         "column 5",
         200},
        {with_revision(200, "[] x", "7"), 0, 0,
         "internal: malformed JSON response: trailing characters at line 1 column 4", 200},
        // The body is read first: a malformed one without a header is reported as such.
        {json_answer(200, "{}"), 0, 0,
         "internal: malformed JSON response: invalid type: map, expected a sequence at line 1 "
         "column 1",
         200},
        {json_answer(404, R"({"code":"not_found","message":"no such project: p1"})"), 0, 0,
         "not_found: no such project: p1", 404},
    };
    for (const auto& c : cases) {
        // Each case gets a server of its own, so the request list below holds that case's requests
        // alone. The handler refers to c, which outlives the server within the loop body.
        FakeServer server([&](const SeenRequest&, size_t) { return c.reply; });
        const auto t = testing::test_client(server.url());
        const auto read = rest::fetch_operations_with_revision(*t.client, "p1");
        const auto seen = server.requests();
        // One request means that neither a malformed body nor a lacking revision is retried. The
        // check also has to stop the test here, since seen[0] is read next.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, "GET");
        EXPECT_EQ(seen[0].target, "/projects/p1/operations");
        EXPECT_FALSE(seen[0].has_header("Idempotency-Key") || seen[0].has_header("If-Match"));
        if (c.error.empty()) {
            ASSERT_TRUE(read) << error_text(read.error()) << "\n" << c.reply.raw;
            EXPECT_EQ(read->operations.size(), c.operations);
            EXPECT_EQ(read->revision, c.revision);
            continue;
        }
        ASSERT_FALSE(read) << c.reply.raw;
        EXPECT_EQ(error_text(read.error()), c.error) << c.reply.raw;
        // The status of the HTTP answer is kept in the error even when the failure is the client's
        // own reading of it, so a malformed 200 reports 200.
        EXPECT_EQ(read.error().api.status, c.status);
        EXPECT_EQ(read.error().api.kind,
                  c.status == 404 ? ApiErrorKind::NotFound : ApiErrorKind::Other);
    }
}

// Each case serves one reply to three calls in a fixed order: the state of "b", the list of open
// projects, then the revision probe of "b". The same body can be right for one call and wrong for
// another, as "[]" is a good list but not a state.
TEST(ProjectReads, EmptyBlankAndListAnswers) {
    struct Case {
        Reply reply;
        std::string state;     // the state fetch's error, or "" with the id read
        std::string projects;  // the list fetch's error, or the ids joined by ","
        // An empty string here means that the probe's outcome is not compared; the call is made
        // all the same.
        std::string probe;     // the probe of "b": its error or its revision
    };
    const std::string blank =
        "internal: malformed JSON response: EOF while parsing a value at line 1 column 3";
    const std::string not_open = "project b is not open on the server";
    // An empty body is an error for the state but an empty list for the projects, so the probe
    // then finds no "b". With "b" listed twice, both entries are kept in order as "b,a,b" and the
    // probe takes the first one's revision, 4 and not 9. The integer 9223372036854775808 is one
    // above the int64 range; its 19 digits fill columns 23 to 41, so the error names column 42.
    const std::vector<Case> cases = {
        {answer(200), std::string(kEmptyBody), "", not_open},
        {json_answer(200, "  "), blank, blank, blank},
        {json_answer(200, "[]"),
         "internal: malformed JSON response: invalid type: sequence, "
         "expected struct ProjectStateDto at line 1 column 1",
         "", not_open},
        {json_answer(200, R"([{"id":"b","revision":4},{"id":"a"},{"id":"b","revision":9}])"),
         "internal: malformed JSON response: invalid type: sequence, expected struct "
         "ProjectStateDto at line 1 column 1",
         "b,a,b", "4"},
        {json_answer(200, R"({"projects":[{"id":"b"}]})"), "",
         "internal: malformed JSON response: invalid type: map, expected a sequence at line 1 "
         "column 1",
         ""},
        {json_answer(200, R"([{"id":"b","revision":9223372036854775808}])"),
         "internal: malformed JSON response: invalid type: sequence, expected struct "
         "ProjectStateDto at line 1 column 1",
         "internal: malformed JSON response: invalid value: integer `9223372036854775808`, "
         "expected i64 at line 1 column 42",
         ""},
        {json_answer(404, R"({"code":"not_found","message":"gone"})"), "not_found: gone",
         "not_found: gone", "not_found: gone"},
    };
    for (const auto& c : cases) {
        FakeServer server([&](const SeenRequest&, size_t) { return c.reply; });
        const auto t = testing::test_client(server.url());
        const auto state = rest::fetch_project_state(*t.client, "b");
        EXPECT_EQ(failure(state), c.state) << c.reply.raw;
        const auto projects = rest::fetch_open_projects(*t.client);
        if (projects) {
            std::string ids;
            for (const auto& project : *projects) {
                ids += (ids.empty() ? "" : ",") + project.id;
            }
            EXPECT_EQ(ids, c.projects) << c.reply.raw;
        } else {
            EXPECT_EQ(error_text(projects.error()), c.projects) << c.reply.raw;
        }
        // The probe runs in every case, even where its result is not compared, because the count
        // of three requests below depends on it.
        const auto revision = rest::server_project_revision(*t.client, "b");
        if (!c.probe.empty()) {
            EXPECT_EQ(revision ? std::to_string(*revision) : error_text(revision.error()), c.probe)
                << c.reply.raw;
        }
        const auto seen = server.requests();
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0].target, "/projects/b");
        EXPECT_EQ(seen[1].target, "/projects");
        // The probe reads the list of projects again and looks for the id there; it does not ask
        // for /projects/b. That is why an id that is not open comes back as the client's own error
        // and not as a 404.
        EXPECT_EQ(seen[2].target, "/projects");
    }
    // A probe's not-open error is the client's own, with no API status.
    FakeServer server([](const SeenRequest&, size_t) { return json_answer(200, "[]"); });
    const auto t = testing::test_client(server.url());
    // The id has a slash in it, and it reaches the message unchanged.
    const auto missing = rest::server_project_revision(*t.client, "x/y");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ClientError::Kind::InvalidState);
    EXPECT_EQ(error_text(missing.error()), "project x/y is not open on the server");
}

TEST(ToolpathCalls, JobStartSendsAWriteAndWaitsForNothing) {
    FakeServer server([](const SeenRequest&, size_t index) {
        // The first call gets an empty body and the second a small JSON object. The object is no
        // job record, yet it is enough for the start to succeed.
        return index == 0 ? answer(200) : json_answer(200, R"({"revision":12})");
    });
    const auto t = testing::test_client(server.url());
    const auto empty = rest::request_toolpath_job(*t.client, "p1");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind, ClientError::Kind::InvalidState);
    EXPECT_EQ(error_text(empty.error()), kEmptyBody);
    EXPECT_TRUE(rest::request_toolpath_job(*t.client, "p1"));
    const auto seen = server.requests();
    // Two calls make two requests: the empty answer to the first is not retried, and no GET
    // follows either start to ask after the job.
    ASSERT_EQ(seen.size(), 2u);
    for (const SeenRequest& request : seen) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/projects/p1/toolpaths/jobs");
        // The key differs from run to run, so only its length can be checked here; that the two
        // calls use different keys is checked after the loop.
        EXPECT_EQ(request.header("Idempotency-Key").size(), 36u);
        EXPECT_FALSE(request.has_header("Content-Type") || request.has_header("If-Match"));
        // With no body to describe, the request carries no Content-Type either.
        EXPECT_TRUE(request.body.empty());
    }
    EXPECT_NE(seen[0].header("Idempotency-Key"), seen[1].header("Idempotency-Key"));
}

TEST(ToolpathCalls, SingleRecordsListsAndTheirEmptyAnswers) {
    // Every read answered with an empty 2xx body: an error for a record, an
    // empty list for the jobs, none for a region or a surface.
    FakeServer server([](const SeenRequest&, size_t) { return answer(200); });
    const auto t = testing::test_client(server.url());
    // The order of the calls from here to the surface fetch must match the order of the expected
    // table below, because requests are compared with it by position.
    EXPECT_EQ(failure(rest::fetch_toolpath_job(*t.client, "p1", "j1")), kEmptyBody);
    EXPECT_EQ(failure(rest::fetch_toolpath_status(*t.client, "p1")), kEmptyBody);
    EXPECT_EQ(failure(rest::fetch_toolpath_stats(*t.client, "p1")), kEmptyBody);
    EXPECT_EQ(failure(rest::fetch_toolpath_geometry(*t.client, "p1", rest::ToolpathSide::Back)),
              kEmptyBody);
    EXPECT_EQ(failure(rest::validate_toolpaths(*t.client, "p1")), kEmptyBody);
    EXPECT_EQ(failure(rest::request_gcode_export(*t.client, "p1", {})), kEmptyBody);
    EXPECT_EQ(failure(rest::fetch_diagnostics(*t.client)), kEmptyBody);
    EXPECT_EQ(failure(rest::fetch_project_file(*t.client, "p1")), kEmptyBody);
    const auto jobs = rest::fetch_toolpath_jobs(*t.client, "p1");
    ASSERT_TRUE(jobs);
    EXPECT_TRUE(jobs->empty());
    // The result has two layers: the outer one tells whether the call succeeded, the inner one
    // whether there is a region. The outer layer is asserted first, since a failed result has no
    // value to look into.
    const auto region = rest::fetch_operation_region(*t.client, "p1", "o1");
    ASSERT_TRUE(region);
    EXPECT_FALSE(*region);
    const auto surface = rest::fetch_surface_geometry(*t.client, "p1", "o1");
    ASSERT_TRUE(surface);
    EXPECT_FALSE(*surface);

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"GET", "/projects/p1/toolpaths/jobs/j1"},
        {"GET", "/projects/p1/toolpaths/status"},
        {"GET", "/projects/p1/toolpaths/stats"},
        {"GET", "/projects/p1/toolpaths/geometry?side=back"},
        {"POST", "/projects/p1/toolpaths:validate"},
        {"POST", "/projects/p1/export/gcode"},
        {"GET", "/diagnostics"},
        {"GET", "/projects/p1/diagnostics/file"},
        {"GET", "/projects/p1/toolpaths/jobs"},
        {"GET", "/projects/p1/operations/o1/region"},
        {"GET", "/projects/p1/operations/o1/surface/geometry"},
    };
    const auto seen = server.requests();
    // Equal sizes are asserted before the loop, which indexes both lists with the same i. They
    // also show that each of the eleven calls was sent once, with no retry after an empty answer.
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].method, expected[i].first);
        EXPECT_EQ(seen[i].target, expected[i].second);
        // Only the two POSTs carry a key; none carries If-Match.
        EXPECT_EQ(seen[i].has_header("Idempotency-Key"), expected[i].first == "POST")
            << seen[i].target;
        EXPECT_FALSE(seen[i].has_header("If-Match"));
    }
    // Index 4 is the validation, a POST without a body. The export at index 5 is the other POST,
    // and its body is checked in a test of its own.
    EXPECT_TRUE(seen[4].body.empty());
    EXPECT_FALSE(seen[4].has_header("Content-Type"));
}

// One blank is not an empty body. The calls that take an empty answer as no region or no jobs must
// fail here, because the blank goes to the JSON reader, which meets the end at column 2.
TEST(ToolpathCalls, BlankBodiesAreMalformedAndKeepTheirStatus) {
    FakeServer server([](const SeenRequest&, size_t) { return json_answer(201, " "); });
    const auto t = testing::test_client(server.url());
    const std::string blank =
        "internal: malformed JSON response: EOF while parsing a value at line 1 column 2";
    const auto region = rest::fetch_operation_region(*t.client, "p1", "o1");
    ASSERT_FALSE(region);
    EXPECT_EQ(error_text(region.error()), blank);
    // The answer's own 201 stays in the error, although that status by itself means success.
    EXPECT_EQ(region.error().api.status, 201);
    const auto jobs = rest::fetch_toolpath_jobs(*t.client, "p1");
    ASSERT_FALSE(jobs);
    EXPECT_EQ(error_text(jobs.error()), blank);
    const auto diagnostics = rest::fetch_diagnostics(*t.client);
    ASSERT_FALSE(diagnostics);
    EXPECT_EQ(error_text(diagnostics.error()), blank);
    EXPECT_EQ(diagnostics.error().api.kind, ApiErrorKind::Other);
    // Three calls made three attempts, so a malformed answer is not asked for again.
    EXPECT_EQ(t.counter->attempts(), 3);
}

// A page of `count` one-vertex rings whose total is `total`.
std::string ring_page(size_t count, uint64_t offset, uint64_t total) {
    // The three numbers are independent, so a page can claim an offset or a total that its rings
    // do not bear out: ring_page(3, 77, 5) holds three rings, says it starts at 77 and promises
    // five.
    std::string body = R"({"polygons":[)";
    for (size_t i = 0; i < count; ++i) {
        // Ring i gets x = offset + i, which marks its place in the whole footprint: the first ring
        // of the page at offset 1000 has x 1000. The tests use this to see that pages are joined
        // in order. The std::string around the literal is needed because two character pointers
        // cannot be added.
        body += (i == 0 ? "" : ",") + std::string(R"({"vertices":[[)") +
                std::to_string(offset + i) + ",0]]}";
    }
    return body + R"(],"offset":)" + std::to_string(offset) + R"(,"total":)" +
           std::to_string(total) + "}";
}

// The client keeps asking until it has as many rings as the total says, or until a page brings
// none. An error on a later page fails the whole read, and the rings already received are not
// returned.
TEST(CollisionRegions, PagesUntilTheTotal) {
    struct Case {
        std::string name;
        std::vector<Reply> pages;
        std::optional<rest::ToolpathSide> side;
        size_t rings;       // read in all, when it succeeds
        std::string error;  // else the error's text
        size_t requests;
    };
    const std::string base = "/projects/p1/toolpaths/collision-regions?detail=polygons&offset=";
    // Three pages of 1000, 1000 and 500 rings reach the total of 2500, so no fourth is asked for.
    // In the short case 3 rings arrive first, the next request asks from offset 3, and 2 more make
    // 5. An empty second page ends the read with 1000 of the 2500 rings and no error; without that
    // stop the same offset would be asked for again and again.
    const std::vector<Case> cases = {
        {"three pages",
         {json_answer(200, ring_page(1000, 0, 2500)), json_answer(200, ring_page(1000, 1000, 2500)),
          json_answer(200, ring_page(500, 2000, 2500))},
         rest::ToolpathSide::Front,
         2500,
         "",
         3},
        // The page's own offset is not used: the next page asks after the
        // rings received.
        {"short pages",
         {json_answer(200, ring_page(3, 77, 5)), json_answer(200, ring_page(2, 0, 5))},
         std::nullopt,
         5,
         "",
         2},
        {"an empty second page",
         {json_answer(200, ring_page(1000, 0, 2500)), json_answer(200, ring_page(0, 1000, 2500))},
         rest::ToolpathSide::Back,
         1000,
         "",
         2},
        {"an empty first page", {json_answer(200, ring_page(0, 0, 0))}, std::nullopt, 0, "", 1},
        {"an empty body",
         {json_answer(200, ring_page(1000, 0, 2500)), answer(200)},
         std::nullopt,
         0,
         std::string(kEmptyBody),
         2},
        {"a bad later page",
         {json_answer(200, ring_page(1000, 0, 2500)), json_answer(200, R"({"total":-1})")},
         std::nullopt,
         0,
         "internal: malformed JSON response: invalid value: integer `-1`, expected u64 at line 1 "
         "column 12",
         2},
        {"a refusal",
         {json_answer(409, R"({"code":"no_toolpath","message":"none yet"})")},
         std::nullopt,
         0,
         "no_toolpath: none yet",
         1},
    };
    for (const auto& c : cases) {
        FakeServer server([&](const SeenRequest&, size_t index) {
            // A request beyond the listed pages gets a 500, so a client that pages too far cannot
            // pass: either the read fails or the request count is wrong.
            return index < c.pages.size() ? c.pages[index] : answer(500);
        });
        const auto t = testing::test_client(server.url());
        const auto rings = rest::fetch_collision_regions(*t.client, "p1", c.side);
        if (c.error.empty()) {
            ASSERT_TRUE(rings) << c.name << ": " << error_text(rings.error());
            ASSERT_EQ(rings->size(), c.rings) << c.name;
            // The short case is left out because its first page is numbered from 77, so x does not
            // equal the ring's index there. The exact comparison is sound since whole numbers of
            // this size have exact double values.
            for (size_t i = 0; i < rings->size() && c.name != "short pages"; ++i) {
                ASSERT_EQ((*rings)[i].vertices.at(0).x, static_cast<double>(i)) << c.name;
            }
        } else {
            ASSERT_FALSE(rings) << c.name;
            EXPECT_EQ(error_text(rings.error()), c.error) << c.name;
        }
        const auto seen = server.requests();
        ASSERT_EQ(seen.size(), c.requests) << c.name;
        // The side is sent only when the caller gave one, and it comes last in the query, after
        // the limit.
        const std::string side =
            c.side ? "&side=" + std::string(rest::to_string(*c.side)) : std::string();
        // These are the offsets a case may ask for, and only as many as there were requests are
        // used. A new case with more than three requests, or with other page sizes, needs its own
        // entries here, or the loop below reads past the end or compares wrong targets.
        std::vector<std::string> offsets = {"0"};
        if (c.name == "short pages") {
            offsets.push_back("3");
        } else {
            offsets.insert(offsets.end(), {"1000", "2000"});
        }
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].target, base + offsets[i] + "&limit=1000" + side) << c.name;
        }
    }
}

TEST(GcodeExportCall, TheBodyTheKeyAndTheAnswer) {
    FakeServer server([](const SeenRequest&, size_t index) {
        // The index counts requests, not calls. Requests 0 and 1 both belong to the first export,
        // the second being the retry after the drop; request 2 is the second export and request 3
        // the third.
        switch (index) {
            case 0:
                return Reply::drop();
            case 1:
                return json_answer(
                    200, R"({"programs":[{"name":"sign","tool_type":"rotary","gcode":"G21",)"
                         R"("tool_number":null,"tool_name":null,"summary":{"line_count":1}}],)"
                         R"("warnings":["w"],"setup_sheet_name":"sign-setup","setup_sheet":"S"})");
            case 2:
                return json_answer(409, R"({"code":"toolpaths_stale","message":"stale"})");
            default:
                return json_answer(200, R"({"programs":null})");
        }
    });
    const auto t = testing::test_client(server.url());
    // Of the three options only the last is set, which asks for the program texts. The call must
    // succeed although its first attempt got no answer.
    const auto exported =
        rest::request_gcode_export(*t.client, "p1", {std::nullopt, std::nullopt, true});
    ASSERT_TRUE(exported) << error_text(exported.error());
    ASSERT_EQ(exported->programs.size(), 1u);
    EXPECT_EQ(exported->programs[0].gcode, "G21");
    EXPECT_EQ(exported->programs[0].summary.line_count, 1u);
    EXPECT_EQ(exported->warnings, std::vector<std::string>{"w"});
    EXPECT_EQ(exported->setup_sheet, "S");

    const auto stale = rest::request_gcode_export(*t.client, "p1", {"SPOILBOARD", true, {}});
    ASSERT_FALSE(stale);
    // The code "toolpaths_stale" has a kind of its own, so callers can tell it from other
    // conflicts that also answer 409.
    EXPECT_EQ(stale.error().api.kind, ApiErrorKind::ToolpathsStale);
    EXPECT_EQ(stale.error().api.status, 409);
    const auto malformed = rest::request_gcode_export(*t.client, "p1", {});
    ASSERT_FALSE(malformed);
    EXPECT_EQ(error_text(malformed.error()),
              "internal: malformed JSON response: invalid type: null, expected a sequence at "
              "line 1 column 17");

    const auto seen = server.requests();
    // Three calls made four requests, so only the dropped connection was retried; the 409 and the
    // malformed 200 were each final.
    ASSERT_EQ(seen.size(), 4u);
    for (const SeenRequest& request : seen) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/projects/p1/export/gcode");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_FALSE(request.has_header("If-Match"));
    }
    // The dropped attempt and its retry are one write with one key.
    EXPECT_EQ(seen[0].header("Idempotency-Key"), seen[1].header("Idempotency-Key"));
    EXPECT_NE(seen[1].header("Idempotency-Key"), seen[2].header("Idempotency-Key"));
    // The bodies are compared as exact text, member order included. An unset z_datum or
    // per_tool_files is written as null, while an unset include_gcode is left out altogether.
    EXPECT_EQ(seen[1].body, R"({"z_datum":null,"per_tool_files":null,"include_gcode":true})");
    EXPECT_EQ(seen[2].body, R"({"z_datum":"SPOILBOARD","per_tool_files":true})");
    EXPECT_EQ(seen[3].body, R"({"z_datum":null,"per_tool_files":null})");
}

}  // namespace
}  // namespace velloran_client::rest_reads_test
