/*
 * Pins the exact bytes of the HTTP answers that the support helpers build, together with what an
 * internal error leaves in the log and in the exception store. Bodies are compared as whole
 * strings, so member order, escaping and absent members count as much as the values. The builders
 * take a status, or a code and a message, and give an ApiResponse that can be passed on for a
 * header change. The internal error case follows one fault to three places: a fixed body for the
 * client, a log line and a stored capture.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "velloran_server/http/support/response.hpp"

namespace velloran_server::http::support::response_test {
namespace {

using server::ApiResponse;
using server::Header;

TEST(ErrorResponse, EscapesExactlyAsJsonRequires) {
    const ApiResponse r = error_response(404, ErrorCode::NotFound,
                                         "say \"hi\"\nthen\ttab\\ \x01\x1f\x7f/path caf\xC3\xA9");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body,
              "{\"code\":\"not_found\",\"message\":\"say \\\"hi\\\"\\nthen\\ttab\\\\ "
              "\\u0001\\u001f\x7f/path caf\xC3\xA9\"}");
    // An optional member without a value is left out altogether, not written as null.
    EXPECT_EQ(r.body.find("details"), std::string::npos);
    EXPECT_EQ(r.body.find("current_revision"), std::string::npos);
    // The output is valid JSON that reads back to the message.
    const auto parsed = nlohmann::json::parse(r.body);
    EXPECT_EQ(parsed["message"], "say \"hi\"\nthen\ttab\\ \x01\x1f\x7f/path caf\xC3\xA9");
}

TEST(ErrorResponse, IllFormedUtf8BecomesReplacementCharacters) {
    // The literals are split so that the letter b is not read as one more hex digit of the escape
    // before it. The lone FF byte becomes one U+FFFD, and the cut-off sequence E2 82 also becomes
    // one, not two.
    const ApiResponse r = error_response(404, ErrorCode::NotFound,
                                         "a\xFF"
                                         "b\xE2\x82");
    EXPECT_EQ(r.body,
              "{\"code\":\"not_found\",\"message\":\"a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\"}");
    EXPECT_TRUE(nlohmann::json::accept(r.body));
}

TEST(ErrorDtoResponse, OptionalMembersInOrder) {
    struct Case {
        ErrorDto dto;
        std::string body;
    };
    // Presence decides whether current_revision is written, not its value: 0 and -12 both appear.
    // Details come before the revision, and an empty message is still written.
    const std::vector<Case> cases = {
        {{ErrorCode::RevisionConflict, "m", std::nullopt, 0},
         R"({"code":"revision_conflict","message":"m","current_revision":0})"},
        {{ErrorCode::RevisionConflict, "m", std::nullopt, -12},
         R"({"code":"revision_conflict","message":"m","current_revision":-12})"},
        {{ErrorCode::ToolpathsStale, "m",
          nlohmann::ordered_json{{"project_revision", 7}, {"toolpath_revision", 3}}, 9},
         R"({"code":"toolpaths_stale","message":"m","details":{"project_revision":7,"toolpath_revision":3},"current_revision":9})"},
        {{ErrorCode::Internal, "", std::nullopt, std::nullopt},
         R"({"code":"internal","message":""})"},
    };
    for (const auto& c : cases) {
        // The status is the caller's: even the row with the internal code goes out as 409 here.
        const ApiResponse r = error_dto_response(409, c.dto);
        EXPECT_EQ(r.status, 409);
        EXPECT_EQ(r.body, c.body);
    }
}

TEST(JsonResponse, HasExactlyTheContentTypeHeader) {
    const ApiResponse r = json_response(201, "{\"a\":1}");
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.headers, (std::vector<Header>{{"Content-Type", "application/json"}}));
    EXPECT_EQ(r.body, "{\"a\":1}");
}

TEST(SetResponseHeader, ReplacesEveryCaseVariantAndAppends) {
    ApiResponse r = json_response(200, "{}");
    r.headers.emplace_back("X-Project-Revision", "3");
    r.headers.emplace_back("Location", "/x");
    r.headers.emplace_back("X-PROJECT-REVISION", "2");
    // Both older spellings go and the new pair is added at the end under the spelling given, so
    // Location moves up to second place.
    r = set_response_header(std::move(r), "x-project-revision", "4");
    EXPECT_EQ(r.headers, (std::vector<Header>{{"Content-Type", "application/json"},
                                              {"Location", "/x"},
                                              {"x-project-revision", "4"}}));
}

TEST(ErrorCodeTable, RoundTripsAndStatuses) {
    // The walk runs over the numeric values from 0 to Internal, so it relies on the codes having
    // no gaps and on Internal being the last. A code placed after Internal would not be visited.
    for (int i = 0; i <= static_cast<int>(ErrorCode::Internal); ++i) {
        const auto code = static_cast<ErrorCode>(i);
        EXPECT_EQ(parse_error_code(to_string(code)), code) << to_string(code);
    }
    EXPECT_EQ(parse_error_code("NOT_FOUND"), std::nullopt);
    // Codes may share a status, as the two rows with 422 and the row pairing show, so a client has
    // to tell them apart by the text.
    const std::vector<std::tuple<ErrorCode, std::string_view, uint16_t>> rows = {
        {ErrorCode::ValidationFailed, "validation_failed", 400},
        {ErrorCode::NotFound, "not_found", 404},
        {ErrorCode::IdempotencyKeyConflict, "idempotency_key_conflict", 409},
        {ErrorCode::IdempotencyKeyReuse, "idempotency_key_reuse", 422},
        {ErrorCode::NotADefault, "not_a_default", 422},
        {ErrorCode::PayloadTooLarge, "payload_too_large", 413},
        {ErrorCode::Unauthorized, "unauthorized", 401},
        {ErrorCode::Forbidden, "forbidden", 403},
        {ErrorCode::Internal, "internal", 500},
    };
    for (const auto& [code, text, status] : rows) {
        EXPECT_EQ(to_string(code), text);
        EXPECT_EQ(status_of(code), status) << text;
    }
}

TEST(InternalErrorResponse, HidesTheTextLogsAndCaptures) {
    // The log and the store are set up before the call because the test reads from them what the
    // call left behind.
    testing::CapturedLog log;
    auto store = testing::fresh_exception_store();
    server::ApiRequest request;
    request.method = server::Method::Post;
    request.path = "/projects/p1/things/t%201";
    request.params = {{"id", "p1"}, {"thing", "t 1"}};
    const ApiResponse r = internal_error_response(
        request, core::exceptions::ServerError::engine(rid_uri::CamError::storage("disk full")));
    EXPECT_EQ(r.status, 500);
    // The text "disk full" must not reach the client; it shows up in the log line and the capture
    // checked below.
    EXPECT_EQ(r.body, R"({"code":"internal","message":"internal server error"})");
    EXPECT_EQ(r.headers, (std::vector<Header>{{"Content-Type", "application/json"}}));

    const auto lines = log.lines_of(kSupportTarget);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "ERROR velloran_server::http::support: Unhandled error on POST "
              "/projects/p1/things/t%201: disk full");

    const auto captures = store->recent_captures(0, std::nullopt, std::nullopt);
    ASSERT_EQ(captures.size(), 1u);
    const auto& c = captures[0];
    // The source keeps the path as it was sent, with %20, while the context further down holds the
    // decoded parameter "t 1".
    EXPECT_EQ(c.source, "POST /projects/p1/things/t%201");
    EXPECT_EQ(c.project_id, "p1");
    EXPECT_EQ(c.exception_class, "lib_cam::Error::Storage");
    EXPECT_TRUE(c.stack_trace.starts_with("lib_cam::Error::Storage: disk full\n"));
    EXPECT_EQ(c.context.dump(), R"({"id":"p1","thing":"t 1"})");
    EXPECT_EQ(log.lines_of(core::exceptions::kExceptionsTarget).size(), 1u);
}

}  // namespace
}  // namespace velloran_server::http::support::response_test
