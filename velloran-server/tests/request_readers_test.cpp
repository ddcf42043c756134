/*
 * Feeds raw text to the request readers (JSON body, overflowing numbers, headers, query
 * parameters, list limit) and then drives the debug exception routes on top of them. Most tests
 * are tables of input and expected result, where nullopt means refused or absent. The route tests
 * share a fixture that fills a fresh store with 60 captures and calls handlers directly with a
 * hand-built request, so no server runs. Their expected ids and counts follow from that fill.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "velloran_server/http/diagnostics/debug_routes.hpp"
#include "velloran_server/http/support/request.hpp"

namespace velloran_server::http::request_readers_test {
namespace {

using server::ApiRequest;
using server::ApiResponse;

TEST(ParseJsonObjectBody, AcceptsOnlyOneObject) {
    // Expected text is the compact dump of the parsed value. Keeping "b" ahead of "a" requires an
    // object type that preserves member order, and the stray byte FF must come back as U+FFFD
    // inside the string.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"[1,2]", std::nullopt},
        {"{}", "{}"},
        {" \t\r\n{\"b\":1,\"a\":[true,null]}\n", R"({"b":1,"a":[true,null]})"},
        {"{\"a\":1};", std::nullopt},
        {"{\"a\":1}{}", std::nullopt},
        {"{\"a\":1", std::nullopt},
        {"\xC2\xA0{}", std::nullopt},      // no-break space: not JSON white space
        {"\xEF\xBB\xBF{}", std::nullopt},  // a byte order mark is no white space
        {"{\"s\":\"a\xFFz\"}", "{\"s\":\"a\xEF\xBF\xBDz\"}"},
        {"{\"a\":1e999}", std::nullopt},
        {"{\"a\":1} // c", std::nullopt},
        {"{\"a\":\"}}}]]]\"}", "{\"a\":\"}}}]]]\"}"},
    };
    for (const auto& [body, expected] : cases) {
        const auto value = support::parse_json_object_body(body);
        // ASSERT rather than EXPECT: a mismatch ends the test here, so expected is not
        // dereferenced below when it is empty.
        ASSERT_EQ(value.has_value(), expected.has_value()) << body;
        if (value) {
            EXPECT_EQ(value->dump(), *expected);
        }
    }
}

TEST(ParseJsonObjectBody, NestingLimit) {
    // The object itself is level one, so the loops add depth - 1 arrays: nested(3) gives
    // {"a":[[0]]}.
    const auto nested = [](size_t depth) {
        std::string text = "{\"a\":";
        for (size_t i = 1; i < depth; ++i)
            text += "[";
        text += "0";
        for (size_t i = 1; i < depth; ++i)
            text += "]";
        return text + "}";
    };
    EXPECT_TRUE(support::parse_json_object_body(nested(128)));
    EXPECT_FALSE(support::parse_json_object_body(nested(129)));
    // Brackets inside strings, escaped quotes included, do not count.
    std::string deep_text = "{\"a\":\"\\\"" + std::string(500, '[') + "\"}";
    // If the escaped quote were taken for the end of the string, the 500 brackets after it would
    // count as nesting and the body would be refused.
    EXPECT_TRUE(support::parse_json_object_body(deep_text));
    EXPECT_FALSE(support::parse_json_object_body("{\"a\":" + std::string(100000, '[')));
}

// A number the reader cannot hold is named by its place; a body refused
// for anything else, or holding such text only in a string, is not.
TEST(OverflowingNumber, NamesThePlaceOfANumberBeyondTheDoubles) {
    // What counts is the value, not the exponent: 0.01e311 is 1e309 and too large, while -1e-999
    // shrinks to zero and 0e999 is zero. A long literal is cut after 200 characters and ends in an
    // ellipsis. Text that is malformed before the number, or whose root is an array, yields
    // nothing.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {R"({"stroke_width":1e999})", "stroke_width must be a finite number, got 1e999"},
        {R"( {"a":{"b":[1,2,-1.5E+400]}})", "a.b[2] must be a finite number, got -1.5E+400"},
        {R"({"k":[{"x":1},{"x":0.01e311}]})", "k[1].x must be a finite number, got 0.01e311"},
        {R"({"n":)" + std::string(400, '9') + "}",
         "n must be a finite number, got " + std::string(200, '9') + "\xE2\x80\xA6"},
        {R"({"a":1e308,"b":-1e-999,"c":0e999})", std::nullopt},
        {R"({"s":"1e999"})", std::nullopt},
        {R"({"a":x,"b":1e999})", std::nullopt},
        {R"([1e999])", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(support::overflowing_number(body), expected) << body;
}

TEST(RequestHeader, FirstOfTheLoweredName) {
    // Stored names are already lower case; only the name asked for varies in case.
    const std::vector<server::Header> headers = {
        {"accept", "a"}, {"if-match", "3"}, {"if-match", "4"}};
    EXPECT_EQ(support::request_header(headers, "If-Match"), "3");
    EXPECT_EQ(support::request_header(headers, "IF-MATCH"), "3");
    EXPECT_EQ(support::request_header(headers, "x-none"), std::nullopt);
}

TEST(QueryParam, DecodesKeysAndValues) {
    // The query is optional so that a request without one can be told from one with an empty
    // query.
    const auto param = [](std::optional<std::string> query, std::string_view name) {
        ApiRequest request;
        request.query = std::move(query);
        return support::query_param(request, name);
    };
    EXPECT_EQ(param(std::nullopt, "limit"), std::nullopt);
    EXPECT_EQ(param("", "limit"), std::nullopt);
    EXPECT_EQ(param("", ""), std::nullopt);
    EXPECT_EQ(param("limit=5&limit=7", "limit"), "5");
    EXPECT_EQ(param("lim%69t=5", "limit"), "5");
    EXPECT_EQ(param("LIMIT=5", "limit"), std::nullopt);
    EXPECT_EQ(param("since", "since"), "");
    // A plus sign becomes a space, but one written %2B must survive, so the replacement cannot run
    // on decoded text. Empty pairs between ampersands are skipped.
    EXPECT_EQ(param("&&since=a+b%2B&", "since"), "a b+");
    EXPECT_EQ(param("a=1=2", "a"), "1=2");
}

TEST(DebugRoutes, LimitParsing) {
    // Text that is no int32 falls back to 50, as 2147483648 does by being one too large. Zero and
    // negatives pass through unchanged. The em space literal is split before the 7, which would
    // otherwise be read as part of the hex escape.
    const std::vector<std::pair<std::optional<std::string>, int32_t>> cases = {
        {std::nullopt, 50},
        {"abc", 50},
        {"", 50},
        {"2147483648", 50},
        {"2147483647", 2147483647},
        {"0", 0},
        {"-3", -3},
        {" 5 ", 5},
        {"+5", 5},
        {"+-5", 50},
        {"--5", 50},
        {"5x", 50},
        {"\xE2\x80\x83"
         "7",
         7},
        {"-2147483648", -2147483648},
    };
    for (const auto& [text, limit] : cases)
        EXPECT_EQ(diagnostics::capture_list_limit(text), limit) << text.value_or("<none>");
}

class DebugRoutesTest : public ::testing::Test {
  protected:
    // capture_exception is given no store, so the fresh one has to be in place before the loop.
    // Captures get ids exc-1 to exc-60, and odd i carries project "p", which makes 30 of them.
    void SetUp() override {
        store_ = testing::fresh_exception_store();
        routes_ = diagnostics::debug_exception_routes(store_);
        for (int i = 0; i < 60; ++i) {
            core::exceptions::capture_exception(
                "GET /x", i % 2 ? std::optional<std::string>("p") : std::nullopt,
                core::exceptions::ServerError::not_found("n"), std::nullopt, false);
        }
    }
    // The row is a position in the route table: 0 lists, 1 gets one by id, 2 clears. Reordering
    // the table breaks these tests. Path parameters are passed in by hand because no path is
    // matched.
    ApiResponse call(size_t row, std::optional<std::string> query,
                     std::map<std::string, std::string> params = {}) {
        ApiRequest request;
        request.query = std::move(query);
        request.params = std::move(params);
        return routes_[row].handler(request);
    }
    size_t count(const ApiResponse& r) { return nlohmann::json::parse(r.body).size(); }

    testing::CapturedLog quiet_;
    std::shared_ptr<core::exceptions::ExceptionStore> store_;
    std::vector<server::RouteEntry> routes_;
};

TEST_F(DebugRoutesTest, ListFiltersAndLimits) {
    EXPECT_EQ(routes_[0].path, "/debug/exceptions");
    EXPECT_EQ(routes_[0].operation, "listCapturedExceptions");
    // Here limit=+5 reaches the limit parser as a space and a 5, since the query is decoded first.
    // A limit of zero or below lists all 60. An empty since or project_id still filters, and
    // matches nothing.
    const std::vector<std::pair<std::optional<std::string>, size_t>> cases = {
        {std::nullopt, 50},
        {"limit=abc", 50},
        {"limit=", 50},
        {"limit=2147483648", 50},
        {"limit=0", 60},
        {"limit=-3", 60},
        {"limit=%205%20", 5},
        {"limit=+5", 5},
        {"limit=5&limit=7", 5},
        {"since", 0},
        {"since=exc-60", 0},
        {"since=exc-1&limit=0", 59},
        {"project_id=p&limit=0", 30},
        {"project_id=", 0},
    };
    for (const auto& [query, expected] : cases) {
        const ApiResponse r = call(0, query);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(count(r), expected) << query.value_or("<none>");
    }
    // The list runs newest first, so a limit keeps the latest captures.
    const auto newest = nlohmann::json::parse(call(0, "limit=2").body);
    EXPECT_EQ(newest[0]["id"], "exc-60");
    EXPECT_EQ(newest[1]["id"], "exc-59");
}

TEST_F(DebugRoutesTest, GetAndClear) {
    const ApiResponse found = call(1, std::nullopt, {{"exc_id", "exc-7"}});
    EXPECT_EQ(found.status, 200);
    EXPECT_EQ(nlohmann::json::parse(found.body)["id"], "exc-7");
    // The body must equal the store's own serialization byte for byte, not merely parse to the
    // same value.
    std::string expected;
    core::exceptions::append_json(expected, *store_->find("exc-7"));
    EXPECT_EQ(found.body, expected);

    const ApiResponse missing = call(1, std::nullopt, {{"exc_id", "exc-999"}});
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body,
              R"({"code":"not_found","message":"no such captured exception: exc-999"})");

    // These calls depend on their order: the first clear reports what it removed, and the list and
    // second clear then see an empty store.
    EXPECT_EQ(call(2, std::nullopt).body, R"({"cleared":60})");
    EXPECT_EQ(call(0, std::nullopt).body, "[]");
    EXPECT_EQ(call(2, std::nullopt).body, R"({"cleared":0})");
    // Clearing does not restart the numbering: after 60 captures the next id is exc-61, not exc-1.
    EXPECT_EQ(
        core::exceptions::capture_exception(
            "s", std::nullopt, core::exceptions::ServerError::not_found("n"), std::nullopt, false)
            .id,
        "exc-61");
}

}  // namespace
}  // namespace velloran_server::http::request_readers_test
