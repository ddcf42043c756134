// The client handle, requests, retries, error reading and writes, against a
// loopback fake server for the answers the real server never gives.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "fake_server.hpp"
#include "lib_base/uuid.hpp"
#include "rest_support.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_client/rest/write.hpp"

namespace velloran_client::rest_client_test {
namespace {

using namespace std::chrono_literals;
using rest::Duration;
using testing::FakeServer;
using testing::json_answer;
using testing::Reply;
using testing::SeenRequest;
using Json = nlohmann::ordered_json;

TEST(UrlOrigin, OriginAndEventStreamOfABaseUrl) {
    struct Case {
        std::string base;
        std::string origin;
        std::string events;
    };
    const Case cases[] = {
        {"http://localhost:8787/v1", "http://localhost:8787", "ws://localhost:8787/v1/events"},
        {"https://example.test/api", "https://example.test", "wss://example.test/v1/events"},
        // The scheme test is exact: capitals give ws.
        {"HTTPS://example.test:9/x", "HTTPS://example.test:9", "ws://example.test:9/v1/events"},
        {"http://localhost:8787#frag", "http://localhost:8787", "ws://localhost:8787/v1/events"},
        {"http://localhost:8787?q=1", "http://localhost:8787", "ws://localhost:8787/v1/events"},
        {"http://localhost:8787", "http://localhost:8787", "ws://localhost:8787/v1/events"},
        {"localhost:8787/v1", "localhost:8787", "ws://localhost:8787/v1/events"},
        {"https://", "https://", "wss:///v1/events"},
        {"", "", "ws:///v1/events"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rest::url_origin(c.base), c.origin) << c.base;
        EXPECT_EQ(rest::events_url_of(c.base), c.events) << c.base;
        // Building the client must give the same two strings as the free functions, while base_url
        // keeps the caller's text unchanged, query and fragment included. Client creation takes
        // even the empty base.
        const auto client = rest::new_api_client(c.base, {});
        EXPECT_EQ(client->base_url, c.base);
        EXPECT_EQ(client->origin, c.origin) << c.base;
        EXPECT_EQ(client->events_url, c.events) << c.base;
    }
}

TEST(RetryPolicy, DefaultDelaysDoubleFrom100MsUpTo2s) {
    // The delay is 100 ms times two to the power of the attempt, counted from zero: attempt 4
    // gives 1600 ms, and attempt 5 would give 3200 ms but is held at 2 s. The attempts from 16 up
    // to UINT32_MAX guard the cap where plain doubling or shifting would overflow.
    const std::pair<uint32_t, Duration> cases[] = {
        {0, 100ms}, {1, 200ms}, {2, 400ms}, {3, 800ms}, {4, 1600ms},
        {5, 2s},    {16, 2s},   {17, 2s},   {63, 2s},   {UINT32_MAX, 2s},
    };
    const rest::DefaultRetryPolicy policy;
    for (const auto& [attempt, delay] : cases) {
        EXPECT_EQ(policy.delay(attempt), delay) << attempt;
    }
}

TEST(RetryPolicy, TheWindowsOptions) {
    const auto options = rest::window_client_options();
    // No general request timeout is set in these options. The health check still ends, because it
    // has its own bound, kHealthTimeout, which the silent listener test below measures with these
    // same options.
    EXPECT_FALSE(options.request_timeout);
    EXPECT_EQ(options.replica_sync_timeout, Duration(30s));
    EXPECT_EQ(options.watchdog_period, Duration(2s));
    EXPECT_EQ(options.attempts, 3u);
    EXPECT_EQ(options.connect_timeout, Duration(60s));
    // One sample is enough to tell that the policy is the doubling one: attempt 1 waits 200 ms, as
    // in the table above.
    EXPECT_EQ(options.retry_policy->delay(1), Duration(200ms));
}

TEST(ClientErrorText, CodeAndMessageOrTheirAbsence) {
    // An error with a body prints as code, colon, message. The HTTP status takes no part in the
    // text, so 404 does not show up in it.
    ApiError with_body{ApiErrorKind::NotFound, 404,
                       ErrorDto{"not_found", "no such project: p", std::nullopt, std::nullopt}};
    EXPECT_EQ(fmt_client_error(ClientError::from_api(with_body)), "not_found: no such project: p");
    // Here the body is absent rather than empty, and the text says so with a fixed placeholder
    // instead of printing a bare colon.
    EXPECT_EQ(fmt_client_error(ClientError::from_api(ApiError{ApiErrorKind::Other, 409, {}})),
              "<no error body>");
    // Errors raised on the client's own side have no code, so their message stands alone, without
    // a prefix.
    EXPECT_EQ(
        fmt_client_error(ClientError::invalid_state("the server answered with an empty body")),
        "the server answered with an empty body");
    EXPECT_EQ(fmt_client_error(ClientError::invalid_argument("bad")), "bad");
    // Codes are looked up by their exact text. One without a kind of its own, the empty one
    // included, falls to Other, so a new server code does not break the reading of an error.
    EXPECT_EQ(api_error_kind_of("toolpaths_stale"), ApiErrorKind::ToolpathsStale);
    EXPECT_EQ(api_error_kind_of("replica_sync_timeout"), ApiErrorKind::Other);
    EXPECT_EQ(api_error_kind_of(""), ApiErrorKind::Other);
    EXPECT_EQ(api_error_code(ApiErrorKind::RecoveryAvailable), "recovery_available");
}

// A listener that takes the connection (the kernel completes it) and never
// answers: the health check fails once each of the client's attempts ran
// out of its bound, instead of waiting for ever.
TEST(FetchHealth, AServerThatNeverAnswersFailsWithinTheBound) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The zeroed address leaves the port at 0, which asks the kernel for any free port. The
    // getsockname call below writes the chosen port back into the same struct, and the client's
    // URL is built from it.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    // The test never calls accept, so the connection of each attempt stays in this queue. The
    // backlog has to hold them all: the window options make three attempts, and 8 leaves room.
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size), 0);
    const auto client = rest::new_api_client(
        "http://127.0.0.1:" + std::to_string(ntohs(at.sin_port)), rest::window_client_options());
    // The steady clock is needed because the checks below compare elapsed time, which a change of
    // the system clock would otherwise distort.
    const auto started = std::chrono::steady_clock::now();
    const auto health = rest::fetch_health(*client);
    const auto took = std::chrono::steady_clock::now() - started;
    ::close(listener);
    EXPECT_FALSE(health.has_value());
    // The lower bound shows that the client really waited for an answer. A connection refused at
    // once would also leave health without a value, but far too early.
    EXPECT_GE(took, rest::kHealthTimeout);
    // Each attempt may use up its full bound, so the limit is attempts times kHealthTimeout. The
    // extra 30 s covers the pauses between attempts and a slow machine.
    EXPECT_LE(took, client->attempts * rest::kHealthTimeout + 30s);
}

TEST(FetchHealth, RecordsEmptyAndMalformedAnswers) {
    struct Case {
        Reply reply;
        std::optional<rest::HealthDto> health;
        std::string error;  // fmt_client_error, when it fails
    };
    // The health record reads leniently: missing fields become "" and 0, unknown fields are
    // skipped, and an array fills the fields by position. A repeated field is an error, and its
    // column, counted from one, is where the second value starts: in the last row column 24 is the
    // opening quote of "b".
    const std::vector<Case> cases = {
        {json_answer(200, R"({"status":"ok","uptime_ms":12})"), rest::HealthDto{"ok", 12}, ""},
        {json_answer(200, "{}"), rest::HealthDto{"", 0}, ""},
        {json_answer(200, R"(["ok",5])"), rest::HealthDto{"ok", 5}, ""},
        {json_answer(200, R"( {"status":"ok","more":[1,{"x":2}]} )"), rest::HealthDto{"ok", 0}, ""},
        {testing::answer(200), std::nullopt, "the server answered with an empty body"},
        {json_answer(200, "ok"), std::nullopt,
         "internal: malformed JSON response: expected value at line 1 column 1"},
        {json_answer(200, R"({"status":"a","status":"b"})"), std::nullopt,
         "internal: malformed JSON response: duplicate field `status` at line 1 column 24"},
    };
    for (const auto& c : cases) {
        // Each case gets its own server and client, so the request and attempt counts below start
        // from zero. The handler holds a reference to the case, which outlives the server.
        FakeServer server([&](const SeenRequest&, size_t) { return c.reply; });
        const auto t = testing::test_client(server.url() + "/v1");
        const auto health = rest::fetch_health(*t.client);
        ASSERT_EQ(server.requests().size(), 1u);
        // The base ends in /v1, yet the target is /health: the health check goes to the origin and
        // drops the base path.
        EXPECT_EQ(server.requests()[0].target, "/health");
        if (c.health) {
            ASSERT_TRUE(health) << fmt_client_error(health.error());
            EXPECT_EQ(*health, *c.health);
        } else {
            ASSERT_FALSE(health);
            EXPECT_EQ(fmt_client_error(health.error()), c.error) << c.reply.raw;
            // The empty answer is an InvalidState error without an API part to check. The
            // malformed ones are API errors that keep the status 200 they came with, and their
            // kind is Other even though their text begins with "internal".
            if (health.error().kind == ClientError::Kind::Api) {
                EXPECT_EQ(health.error().api.kind, ApiErrorKind::Other);
                EXPECT_EQ(health.error().api.status, 200);
            }
        }
        // An answer that does not read is not retried.
        EXPECT_EQ(t.counter->attempts(), 1);
    }
}

// The health check serves here as the simplest call that can carry an error answer. What is tested
// is how status and body turn into an ApiError.
TEST(ReadApiError, TheErrorOfEachAnswer) {
    struct Case {
        Reply reply;
        ApiErrorKind kind;
        uint16_t status;
        std::optional<ErrorDto> body;
    };
    const auto dto = [](std::string code, std::string message) {
        return ErrorDto{std::move(code), std::move(message), std::nullopt, std::nullopt};
    };
    // The status is part of the replacement message, so each row must pass its own: 409 gives
    // "non-JSON error body (HTTP 409)".
    const auto non_json = [&](int status) {
        return dto("internal", "non-JSON error body (HTTP " + std::to_string(status) + ")");
    };
    // There are three outcomes. An empty body gives Other with no error record. A body that reads
    // takes its kind from the code, with missing texts as "". A body that does not read becomes
    // Internal with the replacement message, whatever the status. The last group includes valid
    // JSON of the wrong shape: trailing text, a repeated field, a revision of -1 or 1.5, or
    // details that are an array. A null for details or current_revision counts as absent.
    const std::vector<Case> cases = {
        {testing::answer(500, "boom", {"Content-Type: text/plain"}), ApiErrorKind::Internal, 500,
         non_json(500)},
        {testing::answer(409), ApiErrorKind::Other, 409, std::nullopt},
        {json_answer(422, "{}"), ApiErrorKind::Other, 422, dto("", "")},
        {json_answer(409, R"({"code":"idempotency_key_conflict","message":"busy"})"),
         ApiErrorKind::Other, 409, dto("idempotency_key_conflict", "busy")},
        {json_answer(404, R"({"code":"not_found","message":"gone"} x)"), ApiErrorKind::Internal,
         404, non_json(404)},
        {json_answer(404, R"(["not_found","gone",null,null])"), ApiErrorKind::NotFound, 404,
         dto("not_found", "gone")},
        {json_answer(404, R"({"code":"NOT_FOUND","message":"gone"})"), ApiErrorKind::Other, 404,
         dto("NOT_FOUND", "gone")},
        {json_answer(409, R"({"code":"revision_conflict","message":"m","details":{"b":1,"a":2},)"
                          R"("current_revision":7,"extra":true})"),
         ApiErrorKind::RevisionConflict, 409,
         ErrorDto{"revision_conflict", "m", Json{{"b", 1}, {"a", 2}}, 7}},
        {json_answer(409, R"({"code":"revision_conflict","current_revision":-1})"),
         ApiErrorKind::Internal, 409, non_json(409)},
        {json_answer(409, R"({"code":"revision_conflict","current_revision":1.5})"),
         ApiErrorKind::Internal, 409, non_json(409)},
        {json_answer(400, R"({"code":"validation_failed","details":[1]})"), ApiErrorKind::Internal,
         400, non_json(400)},
        {json_answer(400, R"({"code":"a","code":"b"})"), ApiErrorKind::Internal, 400,
         non_json(400)},
        {json_answer(500, R"({"code":"internal","details":null,"current_revision":null})"),
         ApiErrorKind::Internal, 500, dto("internal", "")},
        // A redirect the agent does not follow is an answer like any other.
        {testing::answer(304), ApiErrorKind::Other, 304, std::nullopt},
        {testing::answer(302, "", {}), ApiErrorKind::Other, 302, std::nullopt},
    };
    for (const auto& c : cases) {
        FakeServer server([&](const SeenRequest&, size_t) { return c.reply; });
        const auto t = testing::test_client(server.url());
        const auto health = rest::fetch_health(*t.client);
        ASSERT_FALSE(health) << c.reply.raw;
        const ClientError& error = health.error();
        ASSERT_EQ(error.kind, ClientError::Kind::Api);
        EXPECT_EQ(error.api.kind, c.kind) << c.reply.raw;
        EXPECT_EQ(error.api.status, c.status);
        // This check stops the test on a mismatch, because the lines below dereference the error
        // record whenever the case expects one.
        ASSERT_EQ(error.api.error.has_value(), c.body.has_value()) << c.reply.raw;
        if (c.body) {
            EXPECT_EQ(error.api.error->code, c.body->code) << c.reply.raw;
            EXPECT_EQ(error.api.error->message, c.body->message) << c.reply.raw;
            EXPECT_EQ(error.api.error->details, c.body->details) << c.reply.raw;
            EXPECT_EQ(error.api.error->current_revision, c.body->current_revision);
        }
        // An answer, whatever its status, is never retried.
        EXPECT_EQ(t.counter->attempts(), 1);
        // An empty list of pauses means that the retry policy was not asked to wait even once, not
        // merely that no second request arrived.
        EXPECT_TRUE(t.pauses->empty());
    }
}

// A result has two layers: the outer one tells whether the write failed, the inner one whether an
// accepted write came with an acknowledgement. The 204 row is the case in between, a success that
// holds no revision.
TEST(RevisionAck, AcknowledgementsAsTheyRead) {
    struct Case {
        Reply reply;
        std::optional<uint64_t> revision;  // none: no acknowledgement
        std::string error;                 // fmt_client_error, when it fails
    };
    // An empty error text marks a row that must succeed, and "*" marks one where just the start of
    // the message is checked. An object without a revision reads as revision 0, which differs from
    // no acknowledgement at all. In the repeated field row, column 26 is the digit 2, where the
    // second value starts.
    const std::vector<Case> cases = {
        {json_answer(200, R"({"revision":12})"), 12, ""},
        {json_answer(200, "{}"), 0, ""},
        {json_answer(200, R"({"note":{"a":[1,2]},"revision":3})"), 3, ""},
        {json_answer(200, "[9]"), 9, ""},
        {testing::answer(204), std::nullopt, ""},
        {json_answer(200, "ok"), std::nullopt,
         "internal: malformed JSON response: expected value at line 1 column 1"},
        {json_answer(200, R"({"revision":-2})"), std::nullopt, "*"},
        {json_answer(200, R"({"revision":1,"revision":2})"), std::nullopt,
         "internal: malformed JSON response: duplicate field `revision` at line 1 column 26"},
        {json_answer(422, R"({"code":"idempotency_key_reuse","message":"m"})"), std::nullopt,
         "idempotency_key_reuse: m"},
    };
    for (const auto& c : cases) {
        FakeServer server([&](const SeenRequest&, size_t) { return c.reply; });
        const auto t = testing::test_client(server.url());
        const auto ack = rest::send_write_for_ack(*t.client, "POST", "/projects/p:thing", Json{});
        if (c.error.empty()) {
            ASSERT_TRUE(ack) << fmt_client_error(ack.error());
            EXPECT_EQ(ack->has_value(), c.revision.has_value()) << c.reply.raw;
            // The inner value is tested as well, so a missing acknowledgement is reported by the
            // check above instead of being dereferenced here.
            if (c.revision && *ack) {
                EXPECT_EQ((*ack)->revision, *c.revision);
            }
        } else {
            ASSERT_FALSE(ack) << c.reply.raw;
            if (c.error != "*") {
                EXPECT_EQ(fmt_client_error(ack.error()), c.error);
            } else {
                EXPECT_EQ(ack.error().api.kind, ApiErrorKind::Other);
                EXPECT_TRUE(
                    ack.error().api.error->message.starts_with("malformed JSON response: "));
            }
        }
        EXPECT_EQ(t.counter->attempts(), 1);
    }
}

// The same 204 that send_write_for_ack accepts is a failure here, because write_operation_field
// has to hand a revision back and has none to give.
TEST(Writes, AnEmptyAcknowledgementWhereARevisionIsNeeded) {
    FakeServer server([](const SeenRequest&, size_t) { return testing::answer(204); });
    const auto t = testing::test_client(server.url());
    // The endpoint supplies the method and the tail of the path. The call puts the project and
    // operation ids in front, so "p_1", "op_2" and "/enabled" become
    // /projects/p_1/operations/op_2/enabled.
    const rest::OperationEndpoint endpoint{"PUT", "/enabled"};
    const auto revision =
        rest::write_operation_field(*t.client, endpoint, "p_1", "op_2", Json{{"enabled", true}});
    ASSERT_FALSE(revision);
    EXPECT_EQ(revision.error().kind, ClientError::Kind::InvalidState);
    EXPECT_EQ(fmt_client_error(revision.error()), "the server answered with an empty body");
    const auto seen = server.requests();
    // One request in total: the write had reached the server and been answered, so the missing
    // revision does not cause it to be sent again.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "PUT");
    EXPECT_EQ(seen[0].target, "/projects/p_1/operations/op_2/enabled");
    EXPECT_EQ(seen[0].body, R"({"enabled":true})");
}

TEST(Writes, NoContentTakesAnyTwoHundredWhateverItsBody) {
    // The index counts the requests this server has seen, so the first call below gets the 200 and
    // the second one the 404.
    FakeServer server([](const SeenRequest&, size_t index) {
        return index == 0 ? testing::answer(200, "not json at all") : json_answer(404, "{}");
    });
    const auto t = testing::test_client(server.url());
    // The body "not json at all" would make send_write_for_ack fail. This variant returns nothing
    // from the body, so a success status is enough.
    EXPECT_TRUE(rest::send_write_no_content(*t.client, "DELETE", "/machines/m", std::nullopt));
    const auto refused = rest::send_write_no_content(*t.client, "DELETE", "/machines/m", {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().api.status, 404);
}

TEST(Writes, HeadersInOrderAndTheBodyAsCompactJson) {
    struct Case {
        std::optional<Json> body;
        std::optional<int64_t> revision;
        std::vector<std::string> names;
        std::string if_match;
    };
    // Content-Type goes out just when there is a body, and If-Match just when a revision is given,
    // as plain decimal text, negative numbers included. The names stand in the order in which the
    // headers must appear on the wire.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, {"Accept", "Idempotency-Key"}, ""},
        {Json{{"b", 1.5}, {"a", "é\n"}},
         std::nullopt,
         {"Accept", "Content-Type", "Idempotency-Key"},
         ""},
        {std::nullopt, 7, {"Accept", "If-Match", "Idempotency-Key"}, "7"},
        {Json::array({1e16, 3.0, std::nan("")}),
         -3,
         {"Accept", "Content-Type", "If-Match", "Idempotency-Key"},
         "-3"},
    };
    FakeServer server([](const SeenRequest&, size_t) { return json_answer(200, "{}"); });
    const auto t = testing::test_client(server.url());
    for (const auto& c : cases) {
        const auto ack = rest::send_write_for_ack(*t.client, "POST", "/w", c.body, c.revision);
        ASSERT_TRUE(ack) << fmt_client_error(ack.error());
    }
    const auto seen = server.requests();
    // The loop indexes the cases by request number, so the counts must agree before it starts.
    // This also shows that each write was sent exactly once.
    ASSERT_EQ(seen.size(), std::size(cases));
    // The HTTP layer may add headers of its own. Filtering by this list keeps them out of the
    // comparison, while the order of the remaining ones is still checked, since names is filled in
    // the order received.
    const std::vector<std::string> ours = {"Accept", "Content-Type", "If-Match", "Idempotency-Key"};
    for (size_t i = 0; i < seen.size(); ++i) {
        std::vector<std::string> names;
        for (const auto& [name, value] : seen[i].headers) {
            if (std::find(ours.begin(), ours.end(), name) != ours.end()) {
                names.push_back(name);
            }
        }
        EXPECT_EQ(names, cases[i].names) << i;
        EXPECT_EQ(seen[i].header("Accept"), "application/json");
        EXPECT_EQ(seen[i].header("If-Match"), cases[i].if_match);
        EXPECT_FALSE(seen[i].has_header("Authorization"));
        const std::string key = seen[i].header("Idempotency-Key");
        // The test must stop here if the key does not parse, because the next two lines
        // dereference the result.
        ASSERT_TRUE(lib_base::Uuid::parse(key)) << key;
        EXPECT_EQ(lib_base::Uuid::parse(key)->version(), 4);
        // Printing the parsed key again must give the same text, so the key is already sent in the
        // library's own spelling of a UUID.
        EXPECT_EQ(key, lib_base::Uuid::parse(key)->to_string());
        if (cases[i].body) {
            EXPECT_EQ(seen[i].header("Content-Type"), "application/json");
        } else {
            EXPECT_TRUE(seen[i].body.empty());
        }
    }
    // Members keep the order in which they were added, b before a. The é goes out as it is, while
    // the line break is escaped.
    EXPECT_EQ(seen[1].body, "{\"b\":1.5,\"a\":\"é\\n\"}");
    // Whole floating point numbers stay recognisable as such: 3.0 keeps its fraction and 1e16 its
    // exponent. JSON has no NaN, so it is written as null.
    EXPECT_EQ(seen[3].body, "[1e16,3.0,null]");
    // Two calls with the same method, path and body carry different keys.
    EXPECT_NE(seen[0].header("Idempotency-Key"), seen[2].header("Idempotency-Key"));
}

// With zero attempts the call still returns an error rather than a value. No attempt left a reason
// behind, so the text ends right after "request failed: ", and the status is 0 because no answer
// came.
TEST(Retries, NoAttemptsSendNothing) {
    FakeServer server([](const SeenRequest&, size_t) { return json_answer(200, "{}"); });
    rest::ClientOptions options;
    options.attempts = 0;
    const auto t = testing::test_client(server.url(), options);
    const auto health = rest::fetch_health(*t.client);
    ASSERT_FALSE(health);
    EXPECT_EQ(health.error().api.kind, ApiErrorKind::Other);
    EXPECT_EQ(health.error().api.status, 0);
    EXPECT_EQ(fmt_client_error(health.error()), "internal: request failed: ");
    EXPECT_EQ(t.counter->attempts(), 0);
    EXPECT_EQ(server.requests().size(), 0u);
}

// A request that gets no answer is retried, unlike one answered with an error status. The reason
// in the final text names the address and the system's own wording.
TEST(Retries, ARefusedPortIsTriedAttemptsTimesWithThePolicysPauses) {
    const uint16_t port = testing::refused_port();
    const auto t = testing::test_client("http://127.0.0.1:" + std::to_string(port));
    const auto health = rest::fetch_health(*t.client);
    ASSERT_FALSE(health);
    EXPECT_EQ(t.counter->attempts(), 3);
    // Three attempts have two gaps, which take the policy's delays for attempts 0 and 1. There is
    // no pause after the last attempt, as nothing follows it.
    EXPECT_EQ(*t.pauses, (std::vector<Duration>{100ms, 200ms}));
    EXPECT_EQ(health.error().api.kind, ApiErrorKind::Other);
    EXPECT_EQ(health.error().api.status, 0);
    EXPECT_EQ(fmt_client_error(health.error()),
              "internal: request failed: cannot connect to 127.0.0.1:" + std::to_string(port) +
                  ": Connection refused");
}

TEST(Retries, EveryAttemptOfOneWriteCarriesOneKey) {
    // The first request is dropped without an answer and later ones are acknowledged, which forces
    // exactly one retry.
    FakeServer server([](const SeenRequest&, size_t index) {
        return index == 0 ? Reply::drop() : json_answer(200, R"({"revision":5})");
    });
    const auto t = testing::test_client(server.url());
    const auto ack = rest::send_write_for_ack(*t.client, "POST", "/projects/p:x", Json{{"a", 1}});
    ASSERT_TRUE(ack) << fmt_client_error(ack.error());
    ASSERT_TRUE(*ack);
    EXPECT_EQ((*ack)->revision, 5u);
    EXPECT_EQ(t.counter->attempts(), 2);
    EXPECT_EQ(*t.pauses, (std::vector<Duration>{100ms}));
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].header("Idempotency-Key").empty());
    // The key belongs to the write, not to the attempt. After a dropped connection the client
    // cannot tell whether the write was carried out, and the repeated key lets a server recognise
    // the second request as the same write. A new key for each attempt would make it look like
    // another one.
    EXPECT_EQ(seen[0].header("Idempotency-Key"), seen[1].header("Idempotency-Key"));
    EXPECT_EQ(seen[0].body, seen[1].body);

    // A third request, equal in method, path and body but made by a separate call, must get a new
    // key. Otherwise a deliberate second write could be taken for a repeat of the first.
    ASSERT_TRUE(rest::send_write_for_ack(*t.client, "POST", "/projects/p:x", Json{{"a", 1}}));
    seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[2].header("Idempotency-Key"), seen[1].header("Idempotency-Key"));
}

}  // namespace
}  // namespace velloran_client::rest_client_test
