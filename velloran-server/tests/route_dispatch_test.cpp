/*
 * Checks how a request's method and path are turned into a handler call and an answer. The tests
 * climb from the parts to the whole: method names, matching one pattern, percent decoding,
 * choosing among several matching rows, and at last dispatch_request, which does the lookup, runs
 * the handler and turns a throw into a 500. The route tables are small and local, with handlers
 * that answer their own name, so a body or an operation name tells which row was taken. Dispatch
 * also reports faults to the log and the exception store, which the last test reads back.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "velloran_server/http/app/route_dispatch.hpp"

namespace velloran_server::http::app::route_dispatch_test {
namespace {

using server::ApiRequest;
using server::ApiResponse;
using server::Method;
using server::RouteEntry;

// A handler answering its route's name and the parameters it received.
server::RouteHandler naming(std::string name) {
    // The name is captured by value because the handler outlives this call. For the name getTool
    // and the parameter id=7 the body is "getTool id=7".
    return [name](const ApiRequest& r) {
        ApiResponse answer;
        answer.body = name;
        for (const auto& [k, v] : r.params)
            answer.body += " " + k + "=" + v;
        return answer;
    };
}

TEST(MethodCodes, AreZeroToFourInOrder) {
    const std::vector<std::pair<Method, std::string_view>> rows = {{Method::Get, "GET"},
                                                                   {Method::Post, "POST"},
                                                                   {Method::Put, "PUT"},
                                                                   {Method::Patch, "PATCH"},
                                                                   {Method::Delete, "DELETE"}};
    // A row's position is its expected number, so the order of the table is part of the check:
    // Patch must be 3.
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(static_cast<int>(rows[i].first), static_cast<int>(i));
        EXPECT_EQ(server::to_string(rows[i].first), rows[i].second);
        EXPECT_EQ(server::parse_method(rows[i].second), rows[i].first);
    }
    // Parsing is case-sensitive, and HEAD and OPTIONS have no Method value, so they give nullopt
    // like an unknown word.
    for (const auto text : {"HEAD", "OPTIONS", "get", "PURGE", "TRACE", ""})
        EXPECT_EQ(server::parse_method(text), std::nullopt) << text;
}

TEST(MatchRoute, ParametersSuffixesAndDecoding) {
    struct Case {
        std::string_view pattern;
        std::string_view path;
        std::optional<std::string> params;  // "k=v;k=v" when it matches
    };
    // A parameter needs at least one character and does not reach across a slash. Malformed
    // escapes such as % or %4 stay as they are, a plus stays a plus, and an ill-formed byte
    // becomes U+FFFD after decoding. A pattern with an unclosed brace matches nothing, and a name
    // used twice keeps its later value.
    const std::vector<Case> cases = {
        {"/projects/{id}/operations/{opId}", "/projects/p_1/operations/abc", "id=p_1;opId=abc;"},
        {"/projects/{id}:save", "/projects/p_1:save", "id=p_1;"},
        {"/projects/{id}:save", "/projects/:save", std::nullopt},
        {"/projects/{id}:save", "/projects/p_1", std::nullopt},
        {"/tools/{id}", "/tools/a%20b", "id=a b;"},
        {"/tools/{id}", "/tools/a+b", "id=a+b;"},
        {"/tools/{id}", "/tools/ab%", "id=ab%;"},
        {"/tools/{id}", "/tools/a%zzb", "id=a%zzb;"},
        {"/tools/{id}", "/tools/a%4", "id=a%4;"},
        {"/tools/{id}", "/tools/%C3%A9%FF", "id=\xC3\xA9\xEF\xBF\xBD;"},
        {"/tools/{id}", "/tools/", std::nullopt},
        {"/tools/{id}", "/tools/x/", std::nullopt},
        {"/tools", "/tools/", std::nullopt},
        {"/tools", "/Tools", std::nullopt},
        {"/tools/{id", "/tools/x", std::nullopt},
        {"/a/{x}/b/{x}", "/a/1/b/2", "x=2;"},
        {"/toolpaths:validate", "/toolpaths:validate", ";"},
    };
    for (const auto& c : cases) {
        const RouteEntry entry{c.pattern, "op", naming("x"), Method::Get};
        const auto match = match_route(entry, c.path);
        // This must be an ASSERT: the code below reads both optionals, which holds good only when
        // they agree.
        ASSERT_EQ(match.has_value(), c.params.has_value()) << c.pattern << " " << c.path;
        if (!match)
            continue;
        std::string params;
        for (const auto& [k, v] : match->params)
            params += k + "=" + v + ";";
        // A match without parameters is written as ";", which keeps it apart from nullopt, the
        // mark for no match.
        if (params.empty())
            params = ";";
        EXPECT_EQ(params, *c.params) << c.path;
    }
}

TEST(PercentDecode, PlusOnlyWhenAsked) {
    EXPECT_EQ(percent_decode("a+b%2Bc", false), "a+b+c");
    // The plus that comes from %2B stays a plus even when literal ones become spaces, so decoding
    // must not run the plus replacement over its own output.
    EXPECT_EQ(percent_decode("a+b%2Bc", true), "a b+c");
    EXPECT_EQ(percent_decode("%", true), "%");
    EXPECT_EQ(percent_decode("%2", true), "%2");
}

TEST(FindRoute, LiteralsBeatParametersAndLaterRowsWinTies) {
    // The order of the rows is deliberate input. /tools/kinds and /projects/{id} with {pid} stand
    // after their rivals, but the :save row stands before the plain POST row, so its win cannot
    // come from its place.
    const std::vector<RouteEntry> routes = {
        {"/tools/{id}", "getTool", naming("getTool"), Method::Get},
        {"/tools/kinds", "listToolKinds", naming("listToolKinds"), Method::Get},
        {"/projects/{id}", "getProject", naming("getProject"), Method::Get},
        {"/projects/{id}:save", "saveProject", naming("saveProject"), Method::Post},
        {"/projects/{id}", "updateProject", naming("updateProject"), Method::Post},
        {"/projects/{pid}", "laterTie", naming("laterTie"), Method::Get},
        {"/health", "", naming("health"), Method::Get},
    };
    const auto op = [&](Method m, std::string_view path) -> std::string {
        const auto match = find_route(routes, m, path);
        return match ? std::string(match->entry->operation) : "<none>";
    };
    EXPECT_EQ(op(Method::Get, "/tools/kinds"), "listToolKinds");
    EXPECT_EQ(op(Method::Get, "/tools/kind"), "getTool");
    // The plain row would match as well, with "p:save" as the id; the literal suffix makes the
    // other row win.
    EXPECT_EQ(op(Method::Post, "/projects/p:save"), "saveProject");
    EXPECT_EQ(op(Method::Post, "/projects/p"), "updateProject");
    // The patterns with {id} and {pid} are equally specific, so the later row is taken.
    EXPECT_EQ(op(Method::Get, "/projects/p"), "laterTie");
    EXPECT_EQ(op(Method::Delete, "/health"), "<none>");
    EXPECT_EQ(op(Method::Get, "/health/"), "<none>");
}

TEST(DispatchRequest, NotFoundHandlerAndFault) {
    testing::CapturedLog log;
    auto store = testing::fresh_exception_store();
    // One handler throws an int, which no catch of std::exception would see, and the other throws
    // a runtime_error with a text. Both must end as an answer and not leave dispatch_request.
    const std::vector<RouteEntry> routes = {
        {"/health", "", naming("health"), Method::Get},
        {"/projects/{id}/boom", "boom", [](const ApiRequest&) -> ApiResponse { throw 42; },
         Method::Post},
        {"/projects/{id}/fail", "fail",
         [](const ApiRequest&) -> ApiResponse { throw std::runtime_error("invariant broken"); },
         Method::Post},
    };
    ApiRequest request;
    request.method = Method::Delete;
    request.path = "/health";
    ApiResponse answer = dispatch_request(routes, request);
    // A known path with another method is answered like an unknown path, with 404 and not 405.
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, R"({"code":"not_found","message":"Endpoint DELETE /health not found"})");

    request.method = Method::Get;
    answer = dispatch_request(routes, request);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "health");

    request.method = Method::Post;
    request.path = "/projects/p%201/boom";
    answer = dispatch_request(routes, request);
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, R"({"code":"internal","message":"internal server error"})");
    EXPECT_EQ(log.lines_of(kAppTarget),
              std::vector<std::string>{
                  "ERROR velloran_server::http::app: Unhandled panic on POST /projects/p%201/boom: "
                  "panicked"});
    auto captures = store->recent_captures(0, std::nullopt, std::nullopt);
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0].exception_class, "Error::InvalidState");
    // An int carries no text, so the fixed word "panicked" stands in for the message.
    EXPECT_EQ(captures[0].message, "panicked");
    // The project id is taken decoded, "p 1", while the log line above keeps p%201 from the path.
    EXPECT_EQ(captures[0].project_id, "p 1");
    EXPECT_NE(captures[0].stack_trace.find('\n'), std::string::npos);

    // Serving goes on, and a fault with a text carries it.
    request.path = "/projects/q/fail";
    answer = dispatch_request(routes, request);
    EXPECT_EQ(answer.status, 500);
    captures = store->recent_captures(0, std::nullopt, std::nullopt);
    ASSERT_EQ(captures.size(), 2u);
    // Captures come newest first: the second fault is at index 0 although it was stored last.
    EXPECT_EQ(captures[0].message, "invariant broken");
}

}  // namespace
}  // namespace velloran_server::http::app::route_dispatch_test
