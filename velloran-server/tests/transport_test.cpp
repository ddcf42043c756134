/*
 * Checks the HTTP layer first through its two conversion functions, then over real sockets. For
 * the socket tests Api supplies the routes, the idempotency cache and the call log, and stream()
 * hands that shared state to a TransportServer which a RawClient talks to. A test judges the
 * answer it reads back and, where the wire can't show it, the counters and caches left in Api. The
 * handlers point back into Api, so it is declared before the server and outlives it.
 */
#include <atomic>

#include "net_support.hpp"
#include "test_support.hpp"
#include "velloran_server/http/filters/request_filter.hpp"
#include "velloran_server/http/support/response.hpp"

namespace velloran_server::http::transport::transport_test {
namespace {

using server::ApiRequest;
using server::ApiResponse;
using server::Method;
using velloran_server::testing::RawClient;
using velloran_server::testing::TransportServer;
namespace bhttp = velloran_server::testing::bhttp;

TEST(ToHttpResponse, StatusDefaultTypeAndHeaderRules) {
    struct StatusCase {
        // Sixteen bits wide, so the 65535 in the table is the largest status that can be asked
        // for.
        uint16_t in;
        unsigned out;
    };
    // Three-digit statuses pass through even when they have no assigned meaning, as 299 and 999
    // show. Values on either side of 100 to 999 turn into 500.
    for (const auto& c : std::vector<StatusCase>{{99, 500},
                                                 {0, 500},
                                                 {1000, 500},
                                                 {65535, 500},
                                                 {100, 100},
                                                 {204, 204},
                                                 {599, 599},
                                                 {999, 999},
                                                 {299, 299}}) {
        ApiResponse answer;
        answer.status = c.in;
        EXPECT_EQ(to_http_response(answer).status, c.out) << c.in;
    }
    const auto json = to_http_response(support::json_response(201, "{}"));
    ASSERT_EQ(json.headers.size(), 1u);
    EXPECT_EQ(json.headers[0].name, "content-type");
    EXPECT_EQ(json.headers[0].value, "application/json");
    EXPECT_EQ(json.body, "{}");

    // No content type is set here, so the default one has to appear in front. A name with a space
    // or colon, or a value with a line feed or DEL, costs that header alone its place; the rest
    // still go out.
    ApiResponse mixed;
    mixed.headers = {{"X-Project-Revision", "3"},
                     {"Bad Name", "x"},
                     {"X-Split", "a\nb"},
                     {"Col:on", "x"},
                     {"X_Trace", "t"},
                     {"x-project-revision", "4"},
                     {"X-Accent", "caf\xC3\xA9"},
                     {"X-Empty", ""},
                     {"X-Del", "a\x7f"},
                     {"X-Tab", "a\tb"}};
    const auto rebuilt = to_http_response(mixed);
    // Copied into plain pairs so that one comparison covers names, values and order together.
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& h : rebuilt.headers)
        headers.emplace_back(h.name, h.value);
    // A repeated name keeps its first position but takes the last value: revision 3 is replaced by
    // 4 and still stands ahead of x_trace. Empty values, tabs and bytes above ASCII survive.
    EXPECT_EQ(headers, (std::vector<std::pair<std::string, std::string>>{
                           {"content-type", "application/octet-stream"},
                           {"x-project-revision", "4"},
                           {"x_trace", "t"},
                           {"x-accent", "caf\xC3\xA9"},
                           {"x-empty", ""},
                           {"x-tab", "a\tb"}}));
}

// The path ends at the question mark, and an absolute target also loses its scheme and host. When
// nothing is left after the host the path is "/".
TEST(MessagePath, TargetForms) {
    EXPECT_EQ(message_path("/projects?x=1"), "/projects");
    EXPECT_EQ(message_path("http://h:1/a/b?q"), "/a/b");
    EXPECT_EQ(message_path("http://h:1"), "/");
    EXPECT_EQ(message_path("http://h:1?q"), "/");
    // A bare host and port has no path at all, so the result is empty and not "/".
    EXPECT_EQ(message_path("h:443"), "");
}

// An echo of what the request filter receives, and a counted write route.
struct Api {
    // Atomic because handlers raise it while serving and the test body reads it.
    std::atomic<int> writes{0};
    // Gives each run of the ops handler its own number, so a second run would be visible as
    // revision 2 in the answer.
    std::atomic<int> revision{0};
    std::shared_ptr<server::ApiState> state = std::make_shared<server::ApiState>();

    // The two write routes capture this, so their handlers are valid just as long as this object
    // is.
    Api() {
        state->routes = {
            {"/health", "",
             [](const ApiRequest&) { return support::json_response(200, "{\"status\":\"ok\"}"); },
             Method::Get},
            {"/echo/{x}", "echo",
             [](const ApiRequest& r) {
                 // An array of pairs, not an object: an object would hide the order of the headers
                 // and merge two of the same name.
                 nlohmann::ordered_json headers = nlohmann::ordered_json::array();
                 for (const auto& [k, v] : r.headers)
                     headers.push_back({k, v});
                 // A missing query is written as null and an empty one as "", which keeps the two
                 // cases apart for the test.
                 nlohmann::ordered_json out = {
                     {"path", r.path},
                     {"query", r.query ? nlohmann::ordered_json(*r.query) : nullptr},
                     {"x", r.params.at("x")},
                     {"body_size", r.body.size()},
                     {"headers", headers}};
                 return support::json_response(200, out.dump());
             },
             Method::Post},
            {"/projects/{id}/ops", "createOperation",
             [this](const ApiRequest&) {
                 ++writes;
                 const std::string rev = std::to_string(++revision);
                 return support::set_response_header(
                     support::json_response(200, "{\"revision\":" + rev + "}"),
                     "X-Project-Revision", rev);
             },
             Method::Post},
            {"/projects/{id}/fail", "fail",
             [this](const ApiRequest& r) {
                 // Counted before the error answer is built, so failed runs show up in writes too.
                 ++writes;
                 return support::internal_error_response(
                     r, core::exceptions::ServerError::invalid_state("x"));
             },
             Method::Post},
        };
        state->idempotency = std::make_shared<filters::IdempotencyCache>(
            std::make_shared<filters::SystemClock>(), 600000, 10000);
        state->call_log = std::make_shared<filters::CallLog>();
    }
    // Copies the pointer, not the state, so what the server records can be read through api.state
    // afterwards.
    server::EventStreamState stream() const {
        server::EventStreamState s;
        s.server = state;
        return s;
    }
};

TEST(Transport, MethodCodesAndTargets) {
    velloran_server::testing::CapturedLog quiet;
    Api api;
    TransportServer server(api.stream());
    RawClient client(server.port());

    // The GET route does not serve HEAD. The 404 must come without a body, because a client reads
    // none after HEAD and stray bytes would be taken for the start of the next answer.
    const auto head = client.send("HEAD", "/health");
    EXPECT_EQ(head.result_int(), 404u);
    EXPECT_TRUE(head.body().empty());
    // The next answer on the connection reads cleanly: no body was sent.
    const auto health = client.send("GET", "/health");
    EXPECT_EQ(health.result_int(), 200u);
    EXPECT_EQ(health.body(), R"({"status":"ok"})");
    EXPECT_EQ(health[bhttp::field::content_type], "application/json");

    // Method names are case-sensitive, so "get" is refused although GET /health exists. The
    // message repeats the method as sent and the path without its query: /x?y=1 is reported as /x.
    const std::vector<std::tuple<std::string, std::string, std::string>> refused = {
        {"get", "/health", "Endpoint get /health not found"},
        {"OPTIONS", "/projects", "Endpoint OPTIONS /projects not found"},
        {"TRACE", "/", "Endpoint TRACE / not found"},
        {"PURGE", "/x?y=1", "Endpoint PURGE /x not found"},
    };
    for (const auto& [method, target, message] : refused) {
        // A new connection for each case, so that none depends on the state the refusal before it
        // left behind.
        RawClient fresh(server.port());
        const auto answer = fresh.send(method, target);
        EXPECT_EQ(answer.result_int(), 404u) << method;
        // The raw string ends with the quote that opens the message; the last piece closes it.
        EXPECT_EQ(answer.body(), R"({"code":"not_found","message":")" + message + "\"}");
    }

    // The path stays percent-encoded as sent, while the route parameter taken from it is decoded:
    // a%20b gives x as "a b".
    const auto echoed = nlohmann::json::parse(client.send("POST", "/echo/a%20b?limit=5").body());
    EXPECT_EQ(echoed["path"], "/echo/a%20b");
    EXPECT_EQ(echoed["query"], "limit=5");
    EXPECT_EQ(echoed["x"], "a b");
    // A question mark with nothing after it is an empty query; without the mark there is no query.
    EXPECT_EQ(nlohmann::json::parse(client.send("POST", "/echo/q?").body())["query"], "");
    EXPECT_TRUE(nlohmann::json::parse(client.send("POST", "/echo/q").body())["query"].is_null());
}

TEST(Transport, HeadersAreLoweredGroupedAndFiltered) {
    velloran_server::testing::CapturedLog quiet;
    Api api;
    TransportServer server(api.stream());
    RawClient client(server.port());
    const auto answer = client.send(
        "POST", "/echo/h",
        "Accept: a\r\nX-Custom: c\r\nX-Bin: caf\xC3\xA9\r\naccept: b\r\nX-Tab: a\tb\r\n");
    const auto headers = nlohmann::json::parse(answer.body())["headers"];
    // The second accept moves up beside the first, ahead of x-custom, and their values keep the
    // order sent. X-Bin is gone because of its non-ASCII bytes, which a response header may carry,
    // while the tab in X-Tab is kept.
    EXPECT_EQ(
        headers,
        nlohmann::json::parse(
            R"([["host","h"],["accept","a"],["accept","b"],["x-custom","c"],["x-tab","a\tb"],["content-length","0"]])"));
}

TEST(Transport, BodyCeilingIsExact) {
    velloran_server::testing::CapturedLog quiet;
    Api api;
    TransportServer server(api.stream());
    {
        RawClient client(server.port());
        // 33554432 is 32 * 1024 * 1024, and a body of just that size is still accepted; the next
        // block sends one byte more.
        const auto fits = client.send("POST", "/echo/b", "", std::string(33554432, 'x'));
        EXPECT_EQ(fits.result_int(), 200u);
        EXPECT_EQ(nlohmann::json::parse(fits.body())["body_size"], 33554432);
    }
    {
        RawClient client(server.port());
        const auto over = client.send("POST", "/echo/b", "", std::string(33554433, 'x'));
        EXPECT_EQ(over.result_int(), 413u);
        // The x delimiter is needed because the message itself contains a closing parenthesis
        // followed by a quote, which would end a plain raw string.
        EXPECT_EQ(
            over.body(),
            R"x({"code":"payload_too_large","message":"request body exceeds the server's maximum size (33554432 bytes)"})x");
    }
    {
        // A method without a code is refused before its body is read.
        RawClient client(server.port());
        // Sends the head alone, so a server waiting for the announced body would not answer. The
        // length is above the ceiling as well, yet the answer is 404 and not 413: the method is
        // judged first.
        const auto refused = client.exchange(
            "PURGE /echo/b HTTP/1.1\r\nHost: h\r\nContent-Length: 40000000\r\n\r\n");
        EXPECT_EQ(refused.result_int(), 404u);
    }
    // The filter never saw the refused requests.
    EXPECT_EQ(api.state->call_log->snapshot().size(), 1u);
}

TEST(Transport, IdempotentReplaysOverSockets) {
    velloran_server::testing::CapturedLog quiet;
    velloran_server::testing::fresh_exception_store();
    Api api;
    TransportServer server(api.stream());
    RawClient client(server.port());
    const std::string key = "Idempotency-Key: k-1\r\n";
    const auto first = client.send("POST", "/projects/p/ops", key, "{\"a\":1}");
    const auto replay = client.send("POST", "/projects/p/ops", key, "{\"a\":1}");
    // The second request was answered from the record; had the handler run again, the count would
    // be 2 and the revision header below would say 2.
    EXPECT_EQ(api.writes.load(), 1);
    EXPECT_EQ(replay.result_int(), first.result_int());
    EXPECT_EQ(replay.body(), first.body());
    EXPECT_EQ(replay["x-project-revision"], "1");

    // A key is tied to the request it first came with. Another body or another query under the
    // same key is refused before the handler runs, so writes stays at 1.
    const auto other_body = client.send("POST", "/projects/p/ops", key, "{\"a\":2}");
    EXPECT_EQ(other_body.result_int(), 422u);
    const auto other_query = client.send("POST", "/projects/p/ops?x=1", key, "{\"a\":1}");
    EXPECT_EQ(other_query.result_int(), 422u);
    EXPECT_EQ(api.writes.load(), 1);

    // A 500 frees the key; a keyed 404 is recorded.
    client.send("POST", "/projects/p/fail", "Idempotency-Key: k-2\r\n");
    client.send("POST", "/projects/p/fail", "Idempotency-Key: k-2\r\n");
    // One write from the ops route plus two runs of the failing one, since its first 500 left
    // nothing to replay.
    EXPECT_EQ(api.writes.load(), 3);
    const auto missing = client.send("POST", "/nowhere", "Idempotency-Key: k-3\r\n");
    EXPECT_EQ(missing.result_int(), 404u);
    // The entries are k-1 and k-3; k-2 holds no place after its failures.
    EXPECT_EQ(api.state->idempotency->size(), 2u);
}

// Makes the idempotency cache fail when it asks for the time, which puts the exception in the
// filter and not in a route handler.
class ThrowingClock final : public filters::Clock {
  public:
    int64_t now_ms() const override { throw std::runtime_error("the clock broke"); }
};

TEST(Transport, AFailingFilterAnswers500AndServingGoesOn) {
    velloran_server::testing::CapturedLog quiet;
    Api api;
    // Swapped in before the server starts, so no request can be using the old cache.
    api.state->idempotency =
        std::make_shared<filters::IdempotencyCache>(std::make_shared<ThrowingClock>(), 1000, 10);
    TransportServer server(api.stream());
    RawClient client(server.port());
    // The key is what brings the cache, and so the clock, into play.
    const auto failed = client.send("POST", "/projects/p/ops", "Idempotency-Key: k\r\n");
    EXPECT_EQ(failed.result_int(), 500u);
    // The exception's own text stays out of the answer.
    EXPECT_EQ(failed.body(), R"({"code":"internal","message":"internal server error"})");
    // Sent on the same connection, which must have survived the failure.
    EXPECT_EQ(client.send("GET", "/health").result_int(), 200u);
}

}  // namespace
}  // namespace velloran_server::http::transport::transport_test
