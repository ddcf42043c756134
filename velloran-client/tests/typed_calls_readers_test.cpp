// The records the typed calls read from answers: the library's tools and
// presets, the operation catalogue, resolved tab positions, path segments
// and the save answer; each read both as answer text and as a parsed value,
// and through its call for what an answer as a whole gives.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_server.hpp"
#include "record_support.hpp"
#include "rest_support.hpp"
#include "velloran_client/records/library.hpp"
#include "velloran_client/records/operation_type.hpp"
#include "velloran_client/records/path_geometry.hpp"
#include "velloran_client/records/tab_positions.hpp"
#include "velloran_client/rest/library.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_client/rest/setup.hpp"

namespace velloran_client::typed_calls_readers_test {
namespace {

using records::JsonValue;
using records::testing::fault;
using records::testing::read_both;
using records::testing::text_fault;
using testing::FakeServer;
using testing::json_answer;
using testing::SeenRequest;

// Stands before the reader's own reason when a 200 answer can't be read. The tests match prefix
// plus reason with starts_with, so whatever text follows the reason is left open.
constexpr std::string_view kMalformed = "internal: malformed JSON response: ";

// A server answering every request with `status` and `body`.
struct OneAnswer {
    // The lambda holds its own copies of status and body, so it can answer after the constructor's
    // arguments are gone, and it gives the same answer however many requests a test sends.
    explicit OneAnswer(unsigned status, std::string body)
        : server([status, body](const SeenRequest&, size_t) {
              // An empty body goes out through answer() instead of json_answer(). A body of blanks
              // isn't empty, so it takes the JSON path and reaches the reader.
              return body.empty() ? testing::answer(status) : json_answer(status, body);
          }),
          t(testing::test_client(server.url())) {}
    // Must stay declared before `t`: members are built in declaration order and the client is made
    // from server.url(). Destruction runs the other way, so the client goes before its server.
    FakeServer server;
    testing::TestClient t;
};

// Gives the formatted error, or an empty string on success. An empty string can't start with
// kMalformed, so a starts_with expectation also fails when a call succeeds unexpectedly, and
// several tests below rely on that instead of asserting the failure first.
template <class T>
std::string failure(const rest::ClientResult<T>& result) {
    return result ? "" : fmt_client_error(result.error());
}

TEST(LibraryRecords, AbsentFieldsDefaultAndUnknownKeysAreSkipped) {
    using records::LibraryMeta;
    using records::ToolDto;
    using records::ToolPresetDto;
    // A lone id is enough for a preset. The missing properties become an empty JSON object, not a
    // null value, and the missing tool_id an empty string.
    const auto preset = read_both<ToolPresetDto>(R"({"id": "p"})");
    ASSERT_TRUE(preset) << preset.error();
    EXPECT_EQ(*preset, (ToolPresetDto{"p", "", JsonValue::object(), LibraryMeta{}}));

    // The unknown key comes first and holds a nested object with an array, so the reader has to
    // step over the whole value and still find the known keys after it. The keys also come in a
    // different order from the fields.
    const auto full = read_both<ToolPresetDto>(
        R"({"colour": {"deep": [1, null]}, "tool_id": "t", "meta": {"is_default": true},
            "properties": {"name": "Fast", "hFeedRate": 1200, "a": null}, "id": "p"})");
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->tool_id, "t");
    EXPECT_EQ(full->meta, (LibraryMeta{true, false}));
    // Properties are kept as sent: the members stay in their order (sorting would put "a" first)
    // and the null member isn't dropped.
    EXPECT_EQ(full->properties.dump(), R"({"name":"Fast","hFeedRate":1200,"a":null})");

    // Records can also come as arrays, matched to fields by position: `[false, true]` leaves
    // is_default false and sets the second flag.
    EXPECT_EQ(*read_both<LibraryMeta>("{}"), LibraryMeta{});
    EXPECT_EQ(*read_both<LibraryMeta>("[false, true]"), (LibraryMeta{false, true}));

    // The array form nests: the fourth element is the meta record, itself written as an array of
    // two flags.
    const auto tool = read_both<ToolDto>(
        R"(["t", "corn_cob_router", {"diameter": 6}, [true, true], ["o1", "o2"]])");
    ASSERT_TRUE(tool) << tool.error();
    EXPECT_EQ(tool->kind, "corn_cob_router");
    EXPECT_EQ(tool->meta, (LibraryMeta{true, true}));
    EXPECT_EQ(tool->origin_ids, (std::vector<std::string>{"o1", "o2"}));
}

TEST(LibraryRecords, NullsWrongTypesAndRepeatsAreRefused) {
    using records::ToolDto;
    using records::ToolPresetDto;
    // Null isn't the same as absent for these fields. A missing meta, properties or origin_ids
    // takes its default, while an explicit null is a type error.
    EXPECT_EQ(fault<ToolPresetDto>(R"({"meta": null})"),
              "invalid type: null, expected struct LibraryMeta");
    EXPECT_EQ(fault<ToolPresetDto>(R"({"properties": null})"),
              "invalid type: null, expected a map");
    EXPECT_EQ(fault<ToolDto>(R"({"origin_ids": null})"), "invalid type: null, expected a sequence");
    // Values aren't coerced: 7 doesn't become the string "7", nor does 1, in the next case, become
    // true.
    EXPECT_EQ(fault<ToolDto>(R"({"id": 7})"), "invalid type: integer `7`, expected a string");
    EXPECT_EQ(fault<ToolDto>(R"({"meta": {"is_default": 1}})"),
              "invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(fault<ToolDto>(R"({"origin_ids": ["a", 2]})"),
              "invalid type: integer `2`, expected a string");
    // A repeated known key is refused instead of letting one value win. The nested case shows this
    // holds even when both values agree.
    EXPECT_EQ(text_fault<ToolDto>(R"({"kind": "a", "kind": "b"})"), "duplicate field `kind`");
    EXPECT_EQ(text_fault<ToolDto>(R"({"meta": {"is_default": true, "is_default": true}})"),
              "duplicate field `is_default`");
}

TEST(LibraryRecords, ListAnswers) {
    {
        // The blanks around the array are deliberate: whitespace before and after the value is
        // accepted.
        OneAnswer a(200, R"( [{"id": "p"}, {"id": "q", "tool_id": "t"}] )");
        const auto presets = rest::fetch_tool_presets(*a.t.client, "/tool_presets");
        ASSERT_TRUE(presets) << failure(presets);
        // There are two layers to open: the result says whether the call worked, and the optional
        // inside says whether the answer held a list at all.
        ASSERT_TRUE(*presets);
        ASSERT_EQ((*presets)->size(), 2u);
        EXPECT_EQ((**presets)[1].tool_id, "t");
        EXPECT_EQ(a.server.requests().at(0).target, "/tool_presets");
    }
    {
        // An empty 200 body is a success for all three calls, but it reads differently:
        // fetch_tools yields an unset optional, while the two project calls yield an empty list.
        OneAnswer a(200, "");
        const auto tools = rest::fetch_tools(*a.t.client, "/tools");
        ASSERT_TRUE(tools) << failure(tools);
        EXPECT_FALSE(*tools);
        const auto pool = rest::fetch_project_tools(*a.t.client, "p_1");
        ASSERT_TRUE(pool) << failure(pool);
        EXPECT_TRUE(pool->empty());
        const auto presets = rest::fetch_project_tool_presets(*a.t.client, "p_1");
        ASSERT_TRUE(presets) << failure(presets);
        EXPECT_TRUE(presets->empty());
        // Requests are recorded in order, so index 0 is the fetch_tools call and the project calls
        // are 1 and 2.
        const auto seen = a.server.requests();
        EXPECT_EQ(seen.at(1).target, "/projects/p_1/tools");
        EXPECT_EQ(seen.at(2).target, "/projects/p_1/tool_presets");
    }
    // Bodies that aren't one complete array of tools. The blank body fails here where an empty one
    // passes, and in the last case one bad record refuses the whole list.
    const std::pair<std::string, std::string> refused[] = {
        {"  ", "EOF while parsing a value"},
        {R"({"id": "t"})", "invalid type: map, expected a sequence"},
        {R"([{"id": "t"}] [])", "trailing characters"},
        {R"([{"origin_ids": null}])", "invalid type: null, expected a sequence"},
    };
    for (const auto& [body, reason] : refused) {
        OneAnswer a(200, body);
        const auto tools = rest::fetch_project_tools(*a.t.client, "p_1");
        ASSERT_FALSE(tools) << body;
        // The error keeps the HTTP status, so a failure to read the body still reports 200.
        EXPECT_EQ(tools.error().api.status, 200);
        EXPECT_TRUE(failure(tools).starts_with(std::string(kMalformed) + reason)) << failure(tools);
    }
    // Here the server itself refuses: the 409 answer with code "referential_conflict" must surface
    // as the matching error kind.
    OneAnswer conflict(409, R"({"code": "referential_conflict", "message": "in use"})");
    const auto deleted =
        rest::delete_library_item(*conflict.t.client, rest::kToolPresets, "p", false);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().api.kind, ApiErrorKind::ReferentialConflict);
}

TEST(OperationTypes, Catalogue) {
    using records::OperationTypeDto;
    using records::PropertyDescriptorDto;
    EXPECT_EQ(*read_both<std::vector<OperationTypeDto>>("[]"), std::vector<OperationTypeDto>{});
    // An empty object still counts as an entry, so `[{}]` gives one operation type with default
    // fields, not an empty list.
    const auto blank = read_both<std::vector<OperationTypeDto>>("[{}]");
    ASSERT_TRUE(blank) << blank.error();
    EXPECT_EQ(*blank, std::vector<OperationTypeDto>{OperationTypeDto{}});

    // Mixes both forms at each level: an operation as object and as array, capabilities likewise,
    // and property descriptors as objects with one array among them.
    const auto read = read_both<std::vector<OperationTypeDto>>(R"([
        {"type": "pocket", "display_name": "Pocket", "experimental": true,
         "capabilities": {"requires_edge": true, "supports_islands": true,
                          "compatible_machines": ["spindle", "plasma"]},
         "required_properties": [{"name": "hFeedRate", "type": "double", "default": null}],
         "optional_properties": [
             {"name": "a", "type": "int", "default": 1200, "units": null, "values": null},
             {"name": "b", "type": "complex:Thing", "default": {"a": [1, 2]}, "nullable": true,
              "doc": "help", "units": "mm"},
             ["c", "enum:Dir", "deg", "CLIMB", false, null, ["CLIMB", "CONVENTIONAL"]]]},
        ["laser_fill", "Laser fill", [false, false, false, true, ["laser"]]]])");
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->size(), 2u);
    const OperationTypeDto& pocket = (*read)[0];
    EXPECT_EQ(pocket.type, "pocket");
    EXPECT_EQ(pocket.capabilities.compatible_machines,
              (std::vector<std::string>{"spindle", "plasma"}));
    EXPECT_TRUE(pocket.capabilities.requires_edge && pocket.capabilities.supports_islands);
    EXPECT_FALSE(pocket.capabilities.supports_tabs || pocket.capabilities.supports_selector);
    // default_value is left unset in the expected descriptor, so the comparison shows that
    // `"default": null` reads the same as no default.
    PropertyDescriptorDto feed;
    feed.name = "hFeedRate";
    feed.type = "double";
    EXPECT_EQ(pocket.required_properties, std::vector<PropertyDescriptorDto>{feed});
    ASSERT_EQ(pocket.optional_properties.size(), 3u);
    const auto& a = pocket.optional_properties[0];
    EXPECT_EQ(a.default_value, JsonValue(1200));
    // Null and missing give the same result for these optional members: units and values were sent
    // as null, doc wasn't sent.
    EXPECT_FALSE(a.units || a.values || a.doc);
    const auto& b = pocket.optional_properties[1];
    EXPECT_EQ(b.default_value->dump(), R"({"a":[1,2]})");
    EXPECT_TRUE(b.nullable);
    EXPECT_EQ(b.units, "mm");
    EXPECT_EQ(b.doc, "help");
    // In the array form the default is the fourth element, after the units, and the values are the
    // seventh. Changing the field order of the descriptor would break this.
    const auto& c = pocket.optional_properties[2];
    EXPECT_EQ(c.default_value, JsonValue("CLIMB"));
    EXPECT_EQ(c.values, (std::vector<std::string>{"CLIMB", "CONVENTIONAL"}));
    EXPECT_EQ((*read)[1].capabilities.compatible_machines, std::vector<std::string>{"laser"});
    // The laser_fill array stops after its third element, so the property lists that would follow
    // take their empty defaults.
    EXPECT_TRUE((*read)[1].required_properties.empty());

    // Inside capabilities null isn't accepted for the list or, in the next case, for a flag,
    // unlike the optional members of a descriptor.
    EXPECT_EQ(fault<std::vector<OperationTypeDto>>(
                  R"([{"capabilities": {"compatible_machines": null}}])"),
              "invalid type: null, expected a sequence");
    EXPECT_EQ(
        fault<std::vector<OperationTypeDto>>(R"([{"capabilities": {"supports_tabs": null}}])"),
        "invalid type: null, expected a boolean");
    EXPECT_EQ(fault<std::vector<OperationTypeDto>>(R"([{"required_properties": [{"name": 1}]}])"),
              "invalid type: integer `1`, expected a string");
    // An operation type has five positions, so a sixth element is refused, whereas a shorter array
    // is filled up with defaults.
    EXPECT_EQ(fault<std::vector<OperationTypeDto>>(R"([["a", "b", {}, [], [], 6]])"),
              "invalid length 6, expected fewer elements in array");
    EXPECT_EQ(
        text_fault<std::vector<OperationTypeDto>>(R"([{"type": "pocket", "type": "contour"}])"),
        "duplicate field `type`");
    EXPECT_EQ(fault<std::vector<OperationTypeDto>>("{}"), "invalid type: map, expected a sequence");
}

TEST(OperationTypes, TheCall) {
    {
        // A project's catalogue treats an empty body as an empty list, as the project tool calls
        // do.
        OneAnswer a(200, "");
        const auto types = rest::fetch_operation_types(*a.t.client, "p_1");
        ASSERT_TRUE(types) << failure(types);
        EXPECT_TRUE(types->empty());
        EXPECT_EQ(a.server.requests().at(0).target, "/projects/p_1/operations/types");
    }
    {
        OneAnswer a(200, R"([{"type": "drill"}])");
        const auto types = rest::fetch_operation_types(*a.t.client, "p_1");
        ASSERT_TRUE(types) << failure(types);
        ASSERT_EQ(types->size(), 1u);
        EXPECT_EQ(types->front().type, "drill");
    }
    {
        // The repeated key has to be noticed through the call as well, with the same reason the
        // text reader gives.
        OneAnswer a(200, R"([{"type": "a", "type": "b"}])");
        const auto types = rest::fetch_operation_types(*a.t.client, "p_1");
        EXPECT_TRUE(failure(types).starts_with(std::string(kMalformed) + "duplicate field `type`"))
            << failure(types);
    }
    {
        OneAnswer a(404, R"({"code": "not_found", "message": "no such project: p_1"})");
        const auto types = rest::fetch_operation_types(*a.t.client, "p_1");
        ASSERT_FALSE(types);
        EXPECT_EQ(types.error().api.kind, ApiErrorKind::NotFound);
    }
}

TEST(TabPositions, ReadingAndTheCall) {
    using records::TabMarkerDto;
    using records::TabPositionsDto;
    EXPECT_EQ(*read_both<TabPositionsDto>("{}"), TabPositionsDto{});
    // Three markers, each leaving out something different: no position gives the origin point, an
    // array gives x, y, z in order, and `{"y": 3}` gives (0, 3, 0) with an empty origin. The
    // unknown "extra" is skipped both in a marker and in the record around it, and the integer 4
    // is read as 4.0.
    const auto read = read_both<TabPositionsDto>(
        R"({"markers": [{"origin": "auto"}, [[1, 2.5, 0], "manual"], {"position": {"y": 3},
            "extra": [1, 2]}], "width": 4, "height": 1.5, "extra": [1, 2]})");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->markers, (std::vector<TabMarkerDto>{
                                 {{0, 0, 0}, "auto"}, {{1, 2.5, 0}, "manual"}, {{0, 3, 0}, ""}}));
    EXPECT_EQ(read->width, 4.0);
    EXPECT_EQ(read->height, 1.5);
    EXPECT_EQ(text_fault<TabPositionsDto>(R"({"width": 1, "width": 2})"),
              "duplicate field `width`");
    // The record has three positions (markers, width, height), so four elements are one too many.
    EXPECT_EQ(fault<TabPositionsDto>(R"([[], 1, 2, 3])"),
              "invalid length 4, expected fewer elements in array");
    EXPECT_EQ(fault<TabPositionsDto>(R"({"width": null})"), "invalid type: null, expected f64");

    {
        OneAnswer a(200, "");
        const auto none = rest::fetch_tab_positions(*a.t.client, "p_1", "a");
        ASSERT_TRUE(none) << failure(none);
        // No body means no record: the optional stays unset instead of holding a TabPositionsDto
        // with zero sizes.
        EXPECT_FALSE(*none);
        EXPECT_EQ(a.server.requests().at(0).target, "/projects/p_1/operations/a/tabs/positions");
    }
    {
        OneAnswer a(200, R"({"width": 1, "width": 2})");
        const auto refused = rest::fetch_tab_positions(*a.t.client, "p_1", "a");
        EXPECT_TRUE(
            failure(refused).starts_with(std::string(kMalformed) + "duplicate field `width`"))
            << failure(refused);
    }
}

// Builds an expected segment with center, clockwise and radius left unset. A test that needs them
// sets them afterwards.
records::PathSegmentDto segment(std::string type, records::Vec3 start = {},
                                records::Vec3 end = {}) {
    records::PathSegmentDto out;
    out.type = std::move(type);
    out.start = start;
    out.end = end;
    return out;
}

TEST(PathSegments, ObjectAndArrayForms) {
    using records::PathGeometryDto;
    using records::PathSegmentDto;
    // Covers a short array, a full object with an unknown "note", an object with nulls, and a full
    // array with nulls. Points may be short too: `[1, 0]` reads as (1, 0, 0).
    const auto read = read_both<PathGeometryDto>(
        R"({"segments": [["arc", {"x": 1, "y": 0, "z": 0}, {"x": 0, "y": 1, "z": -1}],
            {"type": "arc", "start": [1, 0], "end": [0, 1], "center": {}, "clockwise": false,
             "radius": 1, "note": "x"},
            {"type": "line", "center": null, "clockwise": null, "radius": null},
            ["line", [0, 0, 0], [2, 0, 0], null, null, null]]})");
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->segments.size(), 4u);
    EXPECT_EQ(read->segments[0], segment("arc", {1, 0, 0}, {0, 1, -1}));
    PathSegmentDto arc = segment("arc", {1, 0, 0}, {0, 1, 0});
    // `"center": {}` is a center that is present at (0, 0, 0), and `false` is a direction that was
    // given. Both differ from unset, so they are assigned here explicitly.
    arc.center = records::Vec3{};
    arc.clockwise = false;
    arc.radius = 1.0;
    EXPECT_EQ(read->segments[1], arc);
    // Null center, clockwise and radius compare equal to members that were never sent.
    EXPECT_EQ(read->segments[2], segment("line"));
    EXPECT_EQ(read->segments[3], segment("line", {}, {2, 0, 0}));
    EXPECT_EQ(*read_both<PathGeometryDto>(R"({"segments": []})"), PathGeometryDto{});

    EXPECT_EQ(text_fault<PathGeometryDto>(R"({"segments": [{"start": {}, "start": {}}]})"),
              "duplicate field `start`");
    // A segment has six positions; the trailing 1 makes seven.
    EXPECT_EQ(fault<PathGeometryDto>(R"({"segments": [["line", [], [], null, null, null, 1]]})"),
              "invalid length 7, expected fewer elements in array");
    EXPECT_EQ(fault<PathGeometryDto>(R"({"segments": {}})"),
              "invalid type: map, expected a sequence");

    // The reader of a "segments" member, standing at its value.
    records::TextReader in(R"([["line"]])");
    std::vector<PathSegmentDto> segments;
    // Called without the enclosing object, the function reads the array at the reader's position,
    // fills the vector passed in and reports success through its return value.
    ASSERT_TRUE(records::read_path_segments(in, segments));
    EXPECT_EQ(segments, std::vector<PathSegmentDto>{segment("line")});
}

TEST(SaveAnswer, ReadingAndRefusals) {
    // A missing path becomes an empty string and a missing revision 0, so even `[]` is a readable
    // answer. In array form the path comes before the revision.
    const std::pair<std::string, rest::SaveResponse> read[] = {
        {R"({"revision": 7})", {"", 7}},
        {R"(["/w/a.vlrn", 7])", {"/w/a.vlrn", 7}},
        {R"({"path": "/w/a.vlrn", "revision": 3, "saved_at": {"t": 1}})", {"/w/a.vlrn", 3}},
        {"[]", {"", 0}},
    };
    for (const auto& [body, expected] : read) {
        OneAnswer a(200, body);
        const auto saved = rest::post_save_project(*a.t.client, "p_1", std::nullopt, false);
        ASSERT_TRUE(saved) << body << ": " << failure(saved);
        EXPECT_EQ(*saved, expected) << body;
    }
    // Revision is unsigned, so -1 is refused as a value and not as a type. An overlong array is
    // reported here as "trailing characters", not with the "invalid length" wording of the other
    // records.
    const std::pair<std::string, std::string> refused[] = {
        {R"({"revision": 7, "revision": 8})", "duplicate field `revision`"},
        {R"({"revision": 7} {"revision": 8})", "trailing characters"},
        {R"(["a", 7, 8])", "trailing characters"},
        {R"({"revision": -1})", "invalid value: integer `-1`, expected u64"},
        {R"({"revision": null})", "invalid type: null, expected u64"},
    };
    for (const auto& [body, reason] : refused) {
        OneAnswer a(200, body);
        const auto saved = rest::post_save_project(*a.t.client, "p_1", std::nullopt, false);
        EXPECT_TRUE(failure(saved).starts_with(std::string(kMalformed) + reason))
            << body << ": " << failure(saved);
    }
    // Unlike the list calls, saving doesn't accept an empty body as success. The message is
    // compared whole because it comes without the kMalformed prefix.
    OneAnswer empty(200, "");
    const auto saved = rest::post_save_project(*empty.t.client, "p_1", std::nullopt, false);
    EXPECT_EQ(failure(saved), "the server answered with an empty body");
}

}  // namespace
}  // namespace velloran_client::typed_calls_readers_test
