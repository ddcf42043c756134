// The library's events applied to a snapshot, and the fetch that seeds it
// (answers from a loopback fake server).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_server.hpp"
#include "rest_support.hpp"
#include "velloran_client/library/reducer.hpp"
#include "velloran_client/library/snapshot.hpp"

namespace velloran_client::library::library_reducer_test {
namespace {

using records::JsonValue;
using testing::FakeServer;
using testing::json_answer;
using testing::SeenRequest;

// Every other field keeps its default, so two calls with the same arguments give equal records.
ToolDto tool(std::string id, std::string kind = "end_mill") {
    ToolDto out;
    out.id = std::move(id);
    out.kind = std::move(kind);
    return out;
}

// Folds each tool into "id:kind", so that order, duplicates and content are compared at once. A
// tool read without a kind shows as "t3:".
std::vector<std::string> tool_ids(const LibrarySnapshot& s) {
    std::vector<std::string> out;
    for (const ToolDto& t : s.tools) {
        out.push_back(t.id + ":" + t.kind);
    }
    return out;
}

// Each case starts from the same list t1, t2, t1. The doubled id tells the two rules apart: an
// update touches only the first t1, while a deletion takes both and leaves t2 alone.
TEST(LibraryReducer, ReplacesInPlaceAppendsAndRemovesEveryMatch) {
    struct Case {
        const char* what;
        const char* action;
        JsonValue data;
        std::vector<std::string> tools;  // after
        std::string id;                  // in the observed event
        // Whether the observed event carries the record: true for whatever was applied as an
        // update, false for deletions, which bring only an id.
        bool entity;
    };
    const Case cases[] = {
        {"created for a known id replaces in place",
         "created",
         JsonValue{{"tool", {{"id", "t1"}, {"kind", "drill"}}}},
         {"t1:drill", "t2:end_mill", "t1:end_mill"},
         "t1",
         true},
        {"updated for an unknown id appends",
         "updated",
         JsonValue{{"tool", {{"id", "t9"}, {"kind", "vbit"}}}},
         {"t1:end_mill", "t2:end_mill", "t1:end_mill", "t9:vbit"},
         "t9",
         true},
        {"any other action applies like an update",
         "renamed",
         JsonValue{{"tool", {{"id", "t2"}, {"kind", "vbit"}}}},
         {"t1:end_mill", "t2:vbit", "t1:end_mill"},
         "t2",
         true},
        {"a deletion removes every match",
         "deleted",
         JsonValue{{"tool_id", "t1"}},
         {"t2:end_mill"},
         "t1",
         false},
        {"a deletion of an unknown id changes nothing",
         "deleted",
         JsonValue{{"tool_id", "zz"}},
         {"t1:end_mill", "t2:end_mill", "t1:end_mill"},
         "zz",
         false},
        {"a numeric id is its text",
         "deleted",
         JsonValue{{"tool_id", 7}},
         {"t1:end_mill", "t2:end_mill", "t1:end_mill"},
         "7",
         false},
        {"a deletion without an id matches the empty id",
         "deleted",
         JsonValue::object(),
         {"t1:end_mill", "t2:end_mill", "t1:end_mill"},
         "",
         false},
        {"only exactly \"deleted\" deletes",
         "Deleted",
         JsonValue{{"tool", {{"id", "t3"}}}},
         {"t1:end_mill", "t2:end_mill", "t1:end_mill", "t3:"},
         "t3",
         true},
    };
    for (const Case& c : cases) {
        LibrarySnapshot s;
        // A fresh snapshot per case, so no case sees what an earlier one changed.
        s.tools = {tool("t1"), tool("t2"), tool("t1")};
        const auto applied = apply_library_event(s, kTool, c.action, c.data);
        ASSERT_TRUE(applied) << c.what << ": " << fmt_client_error(applied.error());
        EXPECT_EQ(tool_ids(s), c.tools) << c.what;
        EXPECT_EQ(applied->kind, "tool") << c.what;
        EXPECT_EQ(applied->action, c.action) << c.what;
        EXPECT_EQ(applied->id, c.id) << c.what;
        EXPECT_EQ(applied->entity.has_value(), c.entity) << c.what;
    }

    // The table's numeric deletion has no tool to hit and proves only the reported id. Here a tool
    // with the string id "7" exists, and the number 7 has to remove it.
    LibrarySnapshot s;
    s.tools = {tool("7")};
    const auto deleted = apply_library_event(s, kTool, "deleted", JsonValue{{"tool_id", 7}});
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(s.tools.empty());
}

// One snapshot is carried through all four steps, so a record landing in the wrong list would show
// up in the later size checks.
TEST(LibraryReducer, EachKindReadsItsOwnMemberIntoItsOwnList) {
    LibrarySnapshot s;
    auto machine = apply_library_event(
        s, kMachine, "created",
        JsonValue{{"machine", {{"id", "m1"}, {"name", "Router"}, {"fixtures", {1, 2}}}}});
    ASSERT_TRUE(machine) << fmt_client_error(machine.error());
    ASSERT_EQ(s.machines.size(), 1u);
    EXPECT_EQ(s.machines[0].name, "Router");
    // The event hands on the same record that was stored, so a listener or waiter need not look it
    // up in the snapshot.
    EXPECT_EQ(std::get<MachineDto>(*machine->entity), s.machines[0]);

    auto material = apply_library_event(
        s, kMaterial, "updated", JsonValue{{"material", {{"id", "a"}, {"category", "wood"}}}});
    ASSERT_TRUE(material);
    EXPECT_EQ(s.materials.at(0).category, std::optional<std::string>("wood"));

    auto preset = apply_library_event(
        s, kToolPreset, "created",
        JsonValue{{"tool_preset",
                   {{"id", "p"}, {"tool_id", "t"}, {"properties", {{"hFeedRate", 1200}}}}}});
    ASSERT_TRUE(preset);
    // The properties stay free-form JSON: the key is found under its own spelling and the number
    // is still a number.
    EXPECT_EQ(s.tool_presets.at(0).properties["hFeedRate"], 1200);
    // The preset names tool "t", yet no tool appears: references between records are not followed.
    EXPECT_TRUE(s.tools.empty());

    // A deletion names its record by a member made of the kind and "_id", here "machine_id", and
    // leaves the materials as they were.
    auto gone = apply_library_event(s, kMachine, "deleted", JsonValue{{"machine_id", "m1"}});
    ASSERT_TRUE(gone);
    EXPECT_TRUE(s.machines.empty());
    EXPECT_EQ(s.materials.size(), 1u);
}

// Reading comes before changing: a record that fails to read gives an InvalidState error with the
// kind and the reason, and the snapshot stays as it was.
TEST(LibraryReducer, ARecordThatDoesNotReadChangesNothing) {
    struct Case {
        std::string_view kind;
        JsonValue data;
        const char* message;
    };
    // A missing member reads as null, so an empty object and even an array as data end in "invalid
    // type: null". An explicit null is refused too, both for a nested record and for a map. 256 is
    // one more than a u8 can hold.
    const Case cases[] = {
        {kMaterial, JsonValue::object(),
         "malformed library material: invalid type: null, expected struct MaterialDto"},
        {kTool, JsonValue{{"tool", {{"id", 7}}}},
         "malformed library tool: invalid type: integer `7`, expected a string"},
        {kTool, JsonValue{{"tool", {{"origin_ids", {"a", nullptr}}}}},
         "malformed library tool: invalid type: null, expected a string"},
        {kMachine, JsonValue{{"machine", {{"output_decimals", 256}}}},
         "malformed library machine: invalid value: integer `256`, expected u8"},
        {kMachine, JsonValue{{"machine", {{"pin_row", nullptr}}}},
         "malformed library machine: invalid type: null, expected struct PinRowDto"},
        {kToolPreset, JsonValue{{"tool_preset", {{"properties", nullptr}}}},
         "malformed library tool_preset: invalid type: null, expected a map"},
        {kTool, JsonValue::array(),
         "malformed library tool: invalid type: null, expected struct ToolDto"},
    };
    for (const Case& c : cases) {
        LibrarySnapshot s;
        s.tools = {tool("t1")};
        // A full copy, so the comparison below covers all the lists and not only the tools.
        const LibrarySnapshot before = s;
        const auto applied = apply_library_event(s, c.kind, "updated", c.data);
        ASSERT_FALSE(applied) << c.data.dump();
        EXPECT_EQ(applied.error().kind, ClientError::Kind::InvalidState);
        EXPECT_EQ(fmt_client_error(applied.error()), c.message);
        EXPECT_EQ(s, before);
    }
}

// The second machine is written as an array, whose first element is read as the id: ["m2"] gives a
// machine with id "m2". The blanks around the list must do no harm.
constexpr const char* kMachinesBody = R"( [{"id": "m1", "name": "Router"}, ["m2"]] )";

TEST(LibraryFetch, FourReadsInOrderAllOrNothing) {
    FakeServer server([](const SeenRequest& request, size_t) {
        if (request.target == "/machines") {
            return json_answer(200, kMachinesBody);
        }
        if (request.target == "/tools") {
            return json_answer(200, R"([{"id": "t1", "kind": "drill"}])");
        }
        // A success with no body at all counts as an empty list, not as malformed JSON.
        if (request.target == "/materials") {
            return testing::answer(200);
        }
        // Answers whatever target is left. A wrong fourth path would therefore still succeed here
        // and be caught only by the list of targets below.
        return json_answer(200, R"([{"id": "p1", "tool_id": "t1"}])");
    });
    const auto t = testing::test_client(server.url());
    const auto fetched = fetch_library(*t.client);
    ASSERT_TRUE(fetched) << fmt_client_error(fetched.error());
    ASSERT_EQ(fetched->machines.size(), 2u);
    EXPECT_EQ(fetched->machines[1].id, "m2");
    ASSERT_EQ(fetched->tools.size(), 1u);
    EXPECT_TRUE(fetched->materials.empty());
    ASSERT_EQ(fetched->tool_presets.size(), 1u);
    std::vector<std::string> targets;
    for (const auto& request : server.requests()) {
        targets.push_back(request.method + " " + request.target);
    }
    // The server logs requests as they arrive, so this equality proves the order, the method and
    // that no fifth read was made.
    EXPECT_EQ(targets, (std::vector<std::string>{"GET /machines", "GET /tools", "GET /materials",
                                                 "GET /tool_presets"}));
}

// The error of the failing read is returned as it is, and the reads after it are not made. Each
// case therefore counts requests: a failure of /machines stops after 1, of /tools after 2, of
// /materials after 3.
TEST(LibraryFetch, TheFirstFailingReadIsTheWholeFetchsError) {
    struct Case {
        const char* failing;
        testing::Reply reply;
        const char* message;
        size_t requests;
    };
    // The malformed bodies come with status 200, so only the reader can refuse them. A single
    // blank is an error although an empty body is not, a repeated field is refused instead of the
    // last one winning, and in "[] x" the x at column 4 is reported.
    const Case cases[] = {
        {"/tools", json_answer(500, R"({"code":"internal","message":"tools broke"})"),
         "internal: tools broke", 2},
        {"/materials", json_answer(200, "{}"),
         "internal: malformed JSON response: invalid type: map, expected a sequence at line 1 "
         "column 1",
         3},
        {"/materials", json_answer(200, " "),
         "internal: malformed JSON response: EOF while parsing a value at line 1 column 2", 3},
        {"/machines", json_answer(200, R"([{"name": "a", "name": "b"}])"),
         "internal: malformed JSON response: duplicate field `name` at line 1 column 23", 1},
        {"/machines", json_answer(200, "[] x"),
         "internal: malformed JSON response: trailing characters at line 1 column 4", 1},
    };
    for (const Case& c : cases) {
        // Capturing the case by reference is fine because the server is destroyed, and its threads
        // joined, at the end of the same iteration.
        FakeServer server([&c](const SeenRequest& request, size_t) {
            if (request.target == c.failing) {
                return c.reply;
            }
            // The reads before the failing one must succeed, or the wrong error would come first.
            return json_answer(200, request.target == "/machines" ? kMachinesBody : "[]");
        });
        const auto t = testing::test_client(server.url());
        const auto fetched = fetch_library(*t.client);
        ASSERT_FALSE(fetched) << c.failing;
        EXPECT_EQ(fmt_client_error(fetched.error()), c.message) << c.failing;
        EXPECT_EQ(server.requests().size(), c.requests) << c.failing;
    }
}

}  // namespace
}  // namespace velloran_client::library::library_reducer_test
