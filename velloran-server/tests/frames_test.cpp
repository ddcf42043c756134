/*
 * Checks both directions of the socket's JSON frames: parsing what a client sends, and encoding
 * what the server answers. Parsing gives either one of several frame types or an error text, and
 * the tests compare that text exactly, including which fault is reported when a frame has more
 * than one. Encoding is compared as whole strings, which fixes key order, left-out members, number
 * format and time stamps.
 */
#include "velloran_server/ws/frames.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velloran_server::ws::frames_test {
namespace {

// A frame that parses gives "<parsed>", so a case that should have been refused fails with a
// readable difference instead of reading an error that is not there.
std::string error_of(std::string_view text) {
    auto frame = parse_client_frame(text);
    return frame ? std::string("<parsed>") : frame.error();
}

// A type that is not a string counts as missing, and channel names are case-sensitive.
// since_revision must be written as an integer that fits 64 signed bits: 1e2 is refused although
// it equals 100, and 9223372036854775808 is one above the largest value. The last case has two
// faults, and the missing project_id is reported first.
TEST(ParseClientFrame, RefusesWithTheExactMessageOfTheFirstFailure) {
    const std::pair<std::string, std::string> cases[] = {
        {"  \n\t \r\n", "empty body"},
        {"[1,2]", "frame must be a JSON object"},
        {R"({"type":5})", "missing required field: type"},
        {R"({"project_id":"p_1"})", "missing required field: type"},
        {R"({"type":"ping"})", "unknown type: ping"},
        {R"({"type":"ack"})", "unknown type: ack"},
        {R"({"type":"subscribe","channel":"Library"})",
         R"(subscribe requires project_id or channel="library"|"projects")"},
        {R"({"type":"unsubscribe"})",
         R"(unsubscribe requires project_id or channel="library"|"projects")"},
        {R"({"type":"resync","project_id":"p_1","since_revision":42.5})",
         "resync requires integer since_revision"},
        {R"({"type":"resync","project_id":"p_1","since_revision":"3"})",
         "resync requires integer since_revision"},
        {R"({"type":"resync","project_id":"p_1","since_revision":1e2})",
         "resync requires integer since_revision"},
        {R"({"type":"resync","project_id":"p_1","since_revision":9223372036854775808})",
         "resync requires integer since_revision"},
        {R"({"type":"resync","since_revision":"bad"})", "resync requires project_id"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(error_of(text), message) << text;
}

TEST(ParseClientFrame, MalformedAndTooDeepJsonAreMalformed) {
    // The reader's own exception text (its internal names, the input again)
    // is not passed on: the message names the byte where reading failed.
    EXPECT_EQ(error_of("{\"type\":"), "malformed JSON: syntax error at byte 9");
    // Bytes are counted from 1: the closing brace is byte 15, so the stray x is byte 16.
    EXPECT_EQ(error_of("{\"type\":\"pong\"}x"), "malformed JSON: syntax error at byte 16");
    EXPECT_EQ(error_of("{\"type\":\"\xff\"}"), "malformed JSON: syntax error at byte 10");
    // The enclosing object counts as a level, so 128 arrays make 129 and are refused, while the
    // 127 below make exactly 128 and pass.
    std::string deep =
        R"({"type":"pong","x":)" + std::string(128, '[') + std::string(128, ']') + "}";
    EXPECT_EQ(error_of(deep), "malformed JSON: nesting deeper than 128 levels");
    std::string shallow =
        R"({"type":"pong","x":)" + std::string(127, '[') + std::string(127, ']') + "}";
    EXPECT_TRUE(parse_client_frame(shallow).has_value());
}

TEST(ParseClientFrame, QuotesAtMostTwoHundredCharactersOfAnUnknownType) {
    // A client could otherwise get a million characters echoed back; the cut leaves 200 and adds
    // an ellipsis, a single character of three bytes in UTF-8.
    const std::string type(1'000'000, 'x');
    EXPECT_EQ(error_of(R"({"type":")" + type + R"("})"),
              "unknown type: " + std::string(200, 'x') + "\xE2\x80\xA6");
    // Characters, not bytes: a two-byte character is never cut in half.
    std::string accented;
    for (int i = 0; i < 201; ++i)
        accented += "\xC3\xA9";
    std::string kept;
    for (int i = 0; i < 200; ++i)
        kept += "\xC3\xA9";
    EXPECT_EQ(error_of(R"({"type":")" + accented + R"("})"),
              "unknown type: " + kept + "\xE2\x80\xA6");
    // Exactly 200 characters, here 400 bytes, are quoted whole and without the ellipsis.
    EXPECT_EQ(error_of(R"({"type":")" + kept + R"("})"), "unknown type: " + kept);
}

TEST(ParseClientFrame, ReadsTargetsAndRevisions) {
    // A project_id that is not a string does not get in the way of a valid channel.
    auto subscribe =
        parse_client_frame(R"({"type":"subscribe","project_id":7,"channel":"library"})");
    ASSERT_TRUE(subscribe);
    ASSERT_TRUE(std::holds_alternative<frames::Subscribe>(*subscribe));
    EXPECT_EQ(std::get<frames::Subscribe>(*subscribe).target.kind,
              SubscriptionTarget::Kind::Library);

    // With a usable project_id, the unknown channel "x" is ignored and not refused.
    auto project =
        parse_client_frame(R"({"type":"unsubscribe","project_id":"p_abc","channel":"x"})");
    ASSERT_TRUE(project);
    const auto& target = std::get<frames::Unsubscribe>(*project).target;
    EXPECT_EQ(target, (SubscriptionTarget{SubscriptionTarget::Kind::Project, "p_abc"}));

    auto projects = parse_client_frame(R"({"type":"subscribe","channel":"projects"})");
    ASSERT_TRUE(projects);
    EXPECT_EQ(std::get<frames::Subscribe>(*projects).target.kind,
              SubscriptionTarget::Kind::Projects);

    // Negative revisions are accepted: the parser checks the type of the number, not its range.
    auto resync = parse_client_frame(R"({"type":"resync","project_id":"p_1","since_revision":-1})");
    ASSERT_TRUE(resync);
    EXPECT_EQ(std::get<frames::Resync>(*resync).since_revision, -1);
    EXPECT_EQ(std::get<frames::Resync>(*resync).project_id, "p_1");

    // Members that a frame type does not use are ignored, whatever they hold.
    auto pong = parse_client_frame(R"({"type":"pong","anything":[1,{}]})");
    ASSERT_TRUE(pong);
    EXPECT_TRUE(std::holds_alternative<frames::Pong>(*pong));
}

TEST(EncodeServerFrame, KeysInOrderAndAbsentOptionalsLeftOut) {
    EXPECT_EQ(
        encode_server_frame(error_frame(std::nullopt, "invalid_frame", "empty body", std::nullopt)),
        R"({"type":"error","code":"invalid_frame","message":"empty body"})");
    // Quotes and line breaks in a message are escaped, so the frame stays valid JSON on one line.
    EXPECT_EQ(
        encode_server_frame(error_frame("resync", "not_found", "a \"b\"\n", "p_1")),
        R"({"type":"error","for":"resync","code":"not_found","message":"a \"b\"\n","project_id":"p_1"})");
    EXPECT_EQ(encode_server_frame(ack_frame("subscribe", std::nullopt, "library", std::nullopt)),
              R"({"type":"ack","for":"subscribe","ok":true,"channel":"library"})");
    EXPECT_EQ(encode_server_frame(ack_frame("subscribe", "p_1", std::nullopt, 12)),
              R"({"type":"ack","for":"subscribe","ok":true,"project_id":"p_1","revision":12})");

    // b stands before a to show that data keeps its insertion order and is not sorted. The numbers
    // come out as 1.0 and as 1e16, with no plus sign in the exponent.
    nlohmann::ordered_json data = {{"b", 1.0}, {"a", 1e16}};
    EXPECT_EQ(
        encode_server_frame(frames::ProjectEventFrame{"part.deleted", "p_1", 3, {0, 0}, data}),
        R"({"type":"part.deleted","project_id":"p_1","revision":3,"ts":"1970-01-01T00:00:00Z","data":{"b":1.0,"a":1e16}})");
    // 86400 seconds is one day after the epoch. Data that was never filled in is written as null,
    // not left out, and a channel event has neither project_id nor revision.
    EXPECT_EQ(
        encode_server_frame(frames::ChannelEventFrame{"library.tool.deleted", {86400, 0}, {}}),
        R"({"type":"library.tool.deleted","ts":"1970-01-02T00:00:00Z","data":null})");
    // Half a second is printed as .500, while the whole seconds above have no fraction at all.
    EXPECT_EQ(encode_server_frame(frames::Ping{{1'700'000'000, 500'000'000}}),
              R"({"type":"ping","ts":"2023-11-14T22:13:20.500Z"})");
}

}  // namespace
}  // namespace velloran_server::ws::frames_test
