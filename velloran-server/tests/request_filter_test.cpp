/*
 * Checks that a repeated request runs its handler once, and what is logged about each call. The
 * cache tests pass their times by hand to `begin`, which claims a key, and to `complete`, which
 * records the answer; `release` gives a claim up. The filter tests send requests through
 * `FilterFixture`, whose handlers count their runs, so a replay shows as an equal answer with no
 * new run. The remaining tests cover the call log, its error text, the slow request threshold and
 * the fingerprint that tells two requests with one key apart.
 */
#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "velloran_server/http/filters/request_filter.hpp"
#include "velloran_server/http/support/response.hpp"

namespace velloran_server::http::filters::request_filter_test {
namespace {

using server::ApiRequest;
using server::ApiResponse;
using server::Method;
using server::RouteEntry;

// Time stands still until a test sets `now`, so stamps taken from it can be compared exactly.
class FakeClock final : public Clock {
  public:
    int64_t now_ms() const override { return now.load(); }
    // Atomic because the concurrent test sends requests from two threads that share this clock.
    std::atomic<int64_t> now{1'000'000};
};

// Leaves the third field unset; tests that need it build the record themselves.
RecordedResponse recorded(uint16_t status, std::string body = "{}") {
    return RecordedResponse{status, std::move(body), std::nullopt};
}

TEST(IdempotencyCache, DecisionsAndTouches) {
    auto clock = std::make_shared<FakeClock>();
    // The numbers are the time to live in milliseconds and the highest number of entries. A fourth
    // number, where given, bounds the bytes of the recorded bodies.
    IdempotencyCache cache(clock, 600000, 10000);
    EXPECT_TRUE(std::holds_alternative<Proceed>(cache.begin("k", "f", 0)));
    EXPECT_TRUE(std::holds_alternative<InProgress>(cache.begin("k", "f", 10)));
    // Another fingerprint is refused even while the first request still runs: the comparison comes
    // before the question whether an answer is there.
    EXPECT_TRUE(std::holds_alternative<Reused>(cache.begin("k", "g", 20)));
    cache.complete("k", RecordedResponse{201, "{\"a\":1}", "7"}, 30);
    const auto replay = cache.begin("k", "f", 40);
    ASSERT_TRUE(std::holds_alternative<Replay>(replay));
    EXPECT_EQ(std::get<Replay>(replay).response, (RecordedResponse{201, "{\"a\":1}", "7"}));
    // release frees only an in-progress key.
    cache.release("k");
    EXPECT_TRUE(std::holds_alternative<Replay>(cache.begin("k", "f", 50)));
    EXPECT_TRUE(std::holds_alternative<Proceed>(cache.begin("n", "f", 60)));
    cache.release("n");
    // Proceed rather than InProgress, as the release removed the claim made at 60.
    EXPECT_TRUE(std::holds_alternative<Proceed>(cache.begin("n", "f", 70)));
    // Keys compare byte for byte.
    EXPECT_TRUE(std::holds_alternative<Proceed>(cache.begin(" k", "f", 80)));
}

TEST(IdempotencyCache, ExpiryAtExactlyTtlAndAgeRenewal) {
    IdempotencyCache cache(std::make_shared<FakeClock>(), 1000, 10000);
    cache.begin("a", "f", 0);
    cache.complete("a", recorded(200), 0);
    // Begun at 500 and never completed, so b shows how a claim without an answer ages.
    cache.begin("b", "f", 500);  // in progress
    // A refused reuse does not renew the age.
    EXPECT_TRUE(std::holds_alternative<Reused>(cache.begin("a", "other", 900)));
    // The age is 1000 - 0 = 1000, which already counts as expired. Had the refusal at 900 renewed
    // it, the age would be 100 and the recorded answer would be replayed.
    EXPECT_TRUE(std::holds_alternative<Proceed>(cache.begin("a", "f", 1000)));  // expired at ttl
    // The in-progress entry expires too; a matching retry renews an age.
    EXPECT_TRUE(std::holds_alternative<InProgress>(cache.begin("b", "f", 1400)));
    // The retry at 1400 renewed b, so its age is 2399 - 1400 = 999, one short of the limit.
    // Counted from 500, it would have expired at 1500.
    EXPECT_TRUE(std::holds_alternative<InProgress>(cache.begin("b", "f", 2399)));
    // 3399 - 2399 = 1000 reaches the limit, so the key is free and this request claims it anew.
    EXPECT_TRUE(std::holds_alternative<Proceed>(cache.begin("b", "f", 3399)));
    // A completion after expiry stores nothing.
    IdempotencyCache late(std::make_shared<FakeClock>(), 1000, 10000);
    late.begin("x", "f", 0);
    late.begin("y", "f", 1000);  // sweeps x
    late.complete("x", recorded(200), 1001);
    // The one entry is y, still in progress. A handler that outlives its claim must not bring the
    // key back.
    EXPECT_EQ(late.size(), 1u);
}

TEST(IdempotencyCache, EvictsLeastRecentlyTouchedRecordedEntriesOnly) {
    // Room for three entries, with a time to live long enough that expiry plays no part.
    IdempotencyCache cache(std::make_shared<FakeClock>(), 1'000'000, 3);
    cache.begin("busy", "f", 0);  // in progress, oldest
    for (int i = 0; i < 3; ++i) {
        const std::string key = "k" + std::to_string(i);
        cache.begin(key, "f", 10 + i);
        cache.complete(key, recorded(200), 10 + i);
    }
    // Four entries with a bound of three: the oldest recorded one went.
    EXPECT_EQ(cache.size(), 3u);
    // Claiming k0 again makes four entries, yet nothing is evicted here: k1, the oldest recorded
    // one, is still replayed further down.
    EXPECT_TRUE(std::holds_alternative<Proceed>(cache.begin("k0", "f", 20)));
    EXPECT_TRUE(std::holds_alternative<InProgress>(cache.begin("busy", "f", 21)));
    cache.begin("k1", "f", 22);  // renews k1: k2 is now the oldest recorded
    // This completion does the evicting. Of the recorded entries k2 was last touched at 12, k1 at
    // 22 and k0 at 23, so k2 goes; busy is passed over as it has no answer yet.
    cache.complete("k0", recorded(200), 23);
    EXPECT_TRUE(std::holds_alternative<Proceed>(cache.begin("k2", "f", 24)));
    EXPECT_TRUE(std::holds_alternative<Replay>(cache.begin("k1", "f", 25)));

    // Only in-progress entries: nothing is evicted, even above the bound.
    IdempotencyCache full(std::make_shared<FakeClock>(), 1'000'000, 1);
    full.begin("a", "f", 0);
    full.begin("b", "f", 0);
    full.begin("c", "f", 0);
    // With a bound of one, c is the only recorded entry and is evicted as soon as it is recorded.
    // The two claims stay, since dropping one would let a retry run beside the request it repeats.
    full.complete("c", recorded(200), 1);
    EXPECT_EQ(full.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<InProgress>(full.begin("a", "f", 2)));
}

TEST(IdempotencyCache, RecordedBodiesStayUnderTheByteBound) {
    IdempotencyCache cache(std::make_shared<FakeClock>(), 1'000'000, 10000, 100);
    cache.begin("a", "f", 0);
    cache.complete("a", recorded(200, std::string(60, 'a')), 0);
    cache.begin("b", "f", 1);
    cache.complete("b", recorded(200, std::string(60, 'b')), 1);
    // 60 + 60 = 120 bytes is above the bound of 100, so the older answer went and only the 60
    // bytes of b remain.
    EXPECT_EQ(cache.recorded_bytes(), 60u);
    EXPECT_TRUE(std::holds_alternative<Proceed>(cache.begin("a", "f", 2)));
    // An answer over the bound is not recorded; its key is free again.
    cache.begin("big", "f", 3);
    // One byte over the bound on its own. It is turned away without making room first, which is
    // why b can still be replayed below.
    cache.complete("big", recorded(200, std::string(101, 'x')), 3);
    EXPECT_TRUE(std::holds_alternative<Proceed>(cache.begin("big", "f", 4)));
    EXPECT_TRUE(std::holds_alternative<Replay>(cache.begin("b", "f", 5)));
}

// A filter state over a small route table with counting handlers.
struct FilterFixture {
    std::shared_ptr<FakeClock> wall = std::make_shared<FakeClock>();
    // Counts the runs of all handlers in the table, while `revision` moves only with the shared
    // write handler.
    std::atomic<int> runs{0};
    std::atomic<int> revision{0};
    server::ApiState state;

    FilterFixture() {
        // The handlers keep a pointer to this fixture, so it must stay where it is for as long as
        // its routes are used.
        auto write = [this](const ApiRequest&) {
            ++runs;
            ApiResponse r =
                support::json_response(200, "{\"revision\":" + std::to_string(++revision) + "}");
            return support::set_response_header(std::move(r), "X-Project-Revision",
                                                std::to_string(revision.load()));
        };
        // Most routes share one handler, so whether a second run happens depends on the method and
        // the route, not on what the handler does.
        state.routes = {
            {"/projects/{id}/ops", "createOperation", write, Method::Post},
            {"/projects/{id}/ops", "listOperations", write, Method::Get},
            {"/projects/{id}/paths:query", "queryPaths", write, Method::Post},
            {"/projects/{id}/toolpaths:validate", "validateToolpaths", write, Method::Post},
            {"/projects/{id}/export/gcode", "exportGcode", write, Method::Post},
            {"/projects/{id}/empty", "emptyAnswer",
             [this](const ApiRequest&) {
                 ++runs;
                 ApiResponse r;
                 r.status = 204;
                 return r;
             },
             Method::Post},
            {"/projects/{id}/bad", "bad",
             [this](const ApiRequest&) {
                 // A plain text body, for the call log's treatment of errors that are not JSON.
                 ++runs;
                 ApiResponse r;
                 r.status = 400;
                 r.body = "bad input";
                 return r;
             },
             Method::Post},
            {"/projects/{id}/fail", "fail",
             [this](const ApiRequest& r) {
                 // This route answers 500 by returning an error response, while the one after it
                 // throws. The filter has to free the key in both cases.
                 ++runs;
                 return support::internal_error_response(
                     r, core::exceptions::ServerError::invalid_state("x"));
             },
             Method::Post},
            {"/projects/{id}/panic", "panic",
             [this](const ApiRequest&) -> ApiResponse {
                 ++runs;
                 throw std::logic_error("boom");
             },
             Method::Post},
        };
        // The store gets the same clock as the state, so setting `wall->now` moves both.
        state.idempotency = std::make_shared<IdempotencyCache>(wall, 600000, 10000);
        state.call_log = std::make_shared<CallLog>();
        state.wall_clock = wall;
    }

    ApiResponse send(Method method, std::string path, std::optional<std::string> key,
                     std::string body = "{}", std::optional<std::string> query = std::nullopt) {
        ApiRequest request;
        request.method = method;
        request.path = std::move(path);
        request.query = std::move(query);
        request.body = std::move(body);
        // No key means no header at all, whereas a blank key is still sent as one.
        if (key)
            request.headers.emplace_back("idempotency-key", *key);
        // Every request carries a credential, so that the call log test can look for it in the log
        // lines.
        request.headers.emplace_back("authorization", "Bearer secret");
        return request_filter(state, std::move(request));
    }
};

TEST(RequestFilter, ReplayReuseAndWhatSkipsTheStore) {
    testing::CapturedLog log;
    FilterFixture f;
    const ApiResponse first = f.send(Method::Post, "/projects/p/ops", "k1");
    const ApiResponse again = f.send(Method::Post, "/projects/p/ops", "k1");
    EXPECT_EQ(f.runs.load(), 1);
    EXPECT_EQ(again.status, first.status);
    EXPECT_EQ(again.body, first.body);
    // The whole list is compared: a replay carries the content type and the revision of the first
    // run, and no other header. A second run would have given revision 2.
    EXPECT_EQ(again.headers, (std::vector<server::Header>{{"Content-Type", "application/json"},
                                                          {"X-Project-Revision", "1"}}));

    // First only the body differs, then only the query; either is enough to make it a different
    // request.
    for (const auto& [body, query] :
         std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"{\"x\":1}", std::nullopt}, {"{}", "a=1"}}) {
        const ApiResponse reused = f.send(Method::Post, "/projects/p/ops", "k1", body, query);
        EXPECT_EQ(reused.status, 422);
        EXPECT_EQ(
            reused.body,
            R"({"code":"idempotency_key_reuse","message":"this Idempotency-Key was already used for a different request"})");
    }
    // An empty query writes the same fingerprint as none.
    EXPECT_EQ(f.send(Method::Post, "/projects/p/ops", "k1", "{}", "").body, first.body);
    EXPECT_EQ(f.runs.load(), 1);

    // Requests that skip the store run every time.
    const std::vector<std::tuple<Method, std::string, std::string>> skipping = {
        {Method::Get, "/projects/p/ops", "k2"},
        {Method::Post, "/projects/p/paths:query", "k3"},
        {Method::Post, "/projects/p/toolpaths:validate", "k4"},
        {Method::Post, "/projects/p/export/gcode", "k5"},
        {Method::Post, "/projects/p/ops", " \t\xE2\x80\x83"},  // blank, with an em space
    };
    for (const auto& [method, path, key] : skipping) {
        const int before = f.runs.load();
        f.send(method, path, key);
        f.send(method, path, key);
        // Two sends must give two runs. Had the store been asked, the second would be a replay and
        // the count would rise by one.
        EXPECT_EQ(f.runs.load(), before + 2) << path;
    }
    // Only k1 is held: the skipped requests left no entry behind, not even a claim.
    EXPECT_EQ(f.state.idempotency->size(), 1u);
    // A key with a leading blank is another key.
    f.send(Method::Post, "/projects/p/ops", " k1");
    EXPECT_EQ(f.state.idempotency->size(), 2u);
}

TEST(RequestFilter, FailuresFreeTheKeyAndRefusalsAreRecorded) {
    testing::CapturedLog log;
    testing::fresh_exception_store();
    FilterFixture f;
    for (const std::string path : {"/projects/p/fail", "/projects/p/panic"}) {
        EXPECT_EQ(f.send(Method::Post, path, "kf").status, 500);
        // The same key is also used for both paths. If the first failure kept its claim, the
        // second path would be refused with 422 for its different fingerprint.
        EXPECT_EQ(f.send(Method::Post, path, "kf").status, 500);
    }
    // Two paths sent twice each, all four of them run.
    EXPECT_EQ(f.runs.load(), 4);

    const ApiResponse missing = f.send(Method::Post, "/nowhere", "k404");
    EXPECT_EQ(missing.status, 404);
    const ApiResponse missing_again = f.send(Method::Post, "/nowhere", "k404");
    EXPECT_EQ(missing_again.body, missing.body);
    // The 404 is the one recorded entry, while nothing is left of kf after its failures.
    EXPECT_EQ(f.state.idempotency->size(), 1u);

    // An empty recorded body replays with no headers and no body.
    f.send(Method::Post, "/projects/p/empty", "ke");
    const ApiResponse empty = f.send(Method::Post, "/projects/p/empty", "ke");
    EXPECT_EQ(empty.status, 204);
    EXPECT_TRUE(empty.headers.empty());
    EXPECT_TRUE(empty.body.empty());
    // Four failing runs and one of the empty answer; its second send was a replay, and the unknown
    // path has no handler to count.
    EXPECT_EQ(f.runs.load(), 5);
}

TEST(RequestFilter, ConcurrentRetryGetsConflict) {
    testing::CapturedLog log;
    FilterFixture f;
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    // Added before the second thread starts, since the route table itself is not guarded.
    f.state.routes.push_back({"/slow", "slow",
                              [&](const ApiRequest&) {
                                  // A promise can be set only once, so a second run of this
                                  // handler would throw. The retry must be answered without
                                  // reaching it.
                                  entered.set_value();
                                  released.wait();
                                  return support::json_response(200, "{}");
                              },
                              Method::Post});
    // Needs a thread of its own: a deferred call would start only at `get`, and the wait below
    // would never end.
    auto first =
        std::async(std::launch::async, [&] { return f.send(Method::Post, "/slow", "same"); });
    // Once the handler is running, the first request holds the key, so the retry meets a claim for
    // certain and not by timing.
    entered.get_future().wait();
    const ApiResponse racing = f.send(Method::Post, "/slow", "same");
    // Must come before `first.get()`, or both threads would wait for each other.
    release.set_value();
    EXPECT_EQ(first.get().status, 200);
    EXPECT_EQ(racing.status, 409);
    EXPECT_EQ(
        racing.body,
        R"({"code":"idempotency_key_conflict","message":"a request with this Idempotency-Key is still in progress"})");
    const auto calls = f.state.call_log->snapshot();
    ASSERT_EQ(calls.size(), 2u);
    // Calls are logged as they finish. The refused retry ends while the first request is still
    // held, so it comes first.
    EXPECT_EQ(calls[0].error,
              "idempotency_key_conflict: a request with this Idempotency-Key is still in progress");
}

TEST(RequestFilter, CallLogRecordsEveryCallWithoutHeadersOrBodies) {
    testing::CapturedLog log;
    testing::fresh_exception_store();
    FilterFixture f;
    f.wall->now = 1234;
    f.send(Method::Post, "/projects/p/ops", std::nullopt, "{\"secret\":\"body\"}", "q=1");
    f.send(Method::Get, "/nowhere", std::nullopt);
    f.send(Method::Post, "/projects/p/bad", std::nullopt);
    f.send(Method::Post, "/projects/p/panic", std::nullopt);
    f.send(Method::Post, "/projects/p/empty", std::nullopt);
    const auto calls = f.state.call_log->snapshot();
    ASSERT_EQ(calls.size(), 5u);
    // The duration is real time and is compared with itself; the other fields are fixed. The path
    // stands without its query `q=1`.
    EXPECT_EQ(calls[0], (Call{1234, "createOperation", "POST", "/projects/p/ops", 200,
                              calls[0].duration_ms, std::nullopt}));
    // A call that matches no route is logged too, with an empty operation.
    EXPECT_EQ(calls[1].operation, "");
    EXPECT_EQ(calls[1].status, 404);
    EXPECT_EQ(calls[1].error, "not_found: Endpoint GET /nowhere not found");
    EXPECT_EQ(calls[2].error, "bad input");
    // The log shows the general text of the answer, not the "boom" of the exception.
    EXPECT_EQ(calls[3].error, "internal: internal server error");
    EXPECT_EQ(calls[4].error, std::nullopt);
    for (const auto& line : log.lines()) {
        // The word occurs both in the body of the first request and in the authorization header of
        // all five, so one search covers both.
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("Bearer"), std::string::npos) << line;
    }
}

TEST(CallLog, DropsTheOldestBeyondFiveHundred) {
    CallLog calls;
    for (int i = 0; i < 501; ++i)
        calls.append(Call{i, "", "GET", "/", 200, 0, std::nullopt});
    const auto all = calls.snapshot();
    ASSERT_EQ(all.size(), 500u);
    // Stamps 0 to 500 went in, so only the call with stamp 0 was dropped.
    EXPECT_EQ(all.front().at_ms, 1);
    EXPECT_EQ(all.back().at_ms, 500);
}

TEST(CallErrorText, ErrorBodiesAndOtherText) {
    // Only a body that is one whole JSON object with fields of the expected kinds is shortened to
    // "code: message". A missing code reads as empty, and unknown fields and trailing blanks do no
    // harm. A wrong kind, an integer one past the 64-bit range or text after the object leaves the
    // body as it is, cut to 200 characters.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"code":"not_found","message":"no such project: p"})", "not_found: no such project: p"},
        {R"({"message":"m"})", ": m"},
        {R"({"code":"c","message":"m","details":null,"current_revision":-3,"x":[1]} )", "c: m"},
        {R"({"code":"c","message":"m","details":[1]})",
         R"({"code":"c","message":"m","details":[1]})"},
        {R"({"code":"c","message":"m","current_revision":1.5})",
         R"({"code":"c","message":"m","current_revision":1.5})"},
        {R"({"code":"c","message":"m","current_revision":9223372036854775808})",
         R"({"code":"c","message":"m","current_revision":9223372036854775808})"},
        {R"({"code":5})", R"({"code":5})"},
        {R"({"code":"c"} x)", R"({"code":"c"} x)"},
        {"bad input", "bad input"},
        {"", ""},
        {std::string(250, 'y'), std::string(200, 'y')},
    };
    for (const auto& [body, text] : cases)
        EXPECT_EQ(call_error_text(body), text) << body;
    // Characters, not bytes: 200 two-byte letters stay whole.
    std::string accented;
    for (int i = 0; i < 210; ++i)
        accented += "\xC3\xA9";
    // 200 letters of two bytes make 400 bytes. A cut by bytes would have kept only 100 of the 210
    // letters.
    EXPECT_EQ(call_error_text(accented).size(), 400u);
}

TEST(RequestTiming, ExactlyTheThresholdIsSlow) {
    testing::CapturedLog log;
    FilterFixture f;
    f.state.slow_request_threshold = std::chrono::milliseconds(250);
    // Any fixed moment would do, since only differences from it are used.
    auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    std::atomic<int> reads{0};
    std::vector<std::chrono::milliseconds> elapsed = {std::chrono::milliseconds(250),
                                                      std::chrono::milliseconds(249)};
    size_t which = 0;
    // Relies on the clock being read three times per request: reads 0 and 3 give the starts, the
    // others the time after `elapsed[which]`. If the number of reads changes, the 3 has to change
    // with it.
    f.state.monotonic_clock = [&] {
        // The first read of each request is its start.
        return reads++ % 3 == 0 ? start : start + elapsed[which];
    };
    f.send(Method::Get, "/projects/p/ops", std::nullopt);
    // Switched between the two sends, so the second request takes 249 ms.
    which = 1;
    f.send(Method::Get, "/projects/p/ops", std::nullopt);
    // 250 ms meets the threshold and is a warning, 249 ms is an ordinary debug line. There is
    // exactly one line per request.
    EXPECT_EQ(log.lines_of(kFiltersTarget),
              (std::vector<std::string>{
                  "WARN velloran_server::http::filters: slow request: GET /projects/p/ops -> 200 "
                  "in 250ms (threshold 250ms)",
                  "DEBUG velloran_server::http::filters: request: GET /projects/p/ops -> 200 in "
                  "249ms"}));
    const auto calls = f.state.call_log->snapshot();
    // The call log takes its duration from the same clock as the log lines, so the two agree.
    EXPECT_EQ(calls[0].duration_ms, 250);
    EXPECT_EQ(calls[1].duration_ms, 249);
}

TEST(RequestFingerprint, MethodPathQueryAndBodyDigest) {
    ApiRequest request;
    request.method = Method::Post;
    request.path = "/a";
    request.body = "";
    // The question mark is written even without a query. That is why an absent query and an empty
    // one count as the same request.
    EXPECT_EQ(request_fingerprint(request),
              "POST /a? 47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
    request.query = "x=1";
    request.body = "abc";
    EXPECT_EQ(request_fingerprint(request),
              "POST /a?x=1 ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

}  // namespace
}  // namespace velloran_server::http::filters::request_filter_test
