// The geometry routes as a client meets them: the built server run alone,
// parts imported through the DXF and SVG routes, their paths listed,
// queried and drawn, a part moved, dogbones set through the batch route,
// path groups edited, bad requests refused with the revision unchanged,
// and undo and redo over HTTP, with the events read from /v1/events.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "events_test.hpp"
#include "lib_base/uuid.hpp"
#include "server_test.hpp"
#include "test_client.hpp"

namespace velloran::geometry_api_test {
namespace {

using velloran_server::testing::HttpResponse;
using velloran_server::testing::Json;

// DXF text is pairs of lines, a group code and then its value: 0 starts the entity, 8 is its
// layer, 10 and 20 are the start's x and y, and 11 and 21 the end's. The text ends in a newline so
// that the next pair can be appended directly; without it a value and the following code would run
// together on one line.
std::string dxf_line(int x1, int y1, int x2, int y2) {
    return "0\nLINE\n8\n0\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) + "\n11\n" +
           std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
}

// A 10 mm square at the origin, a circle of radius 5 about (50, 50) and an
// open line.
std::string drawing() {
    // The square is four separate LINE entities, each starting where the one before ends and the
    // last returning to (0, 0). The tests count on the import joining them into one closed path,
    // so that the part has three paths and not six. For the circle, codes 10, 20 and 30 are the
    // centre and 40 the radius.
    return "0\nSECTION\n2\nENTITIES\n" + dxf_line(0, 0, 10, 0) + dxf_line(10, 0, 10, 10) +
           dxf_line(10, 10, 0, 10) + dxf_line(0, 10, 0, 0) +
           "0\nCIRCLE\n8\n0\n10\n50\n20\n50\n30\n0\n40\n5\n" + dxf_line(80, 0, 90, 0) +
           "0\nENDSEC\n0\nEOF\n";
}

// 32 small squares, so that both halves of the id space turn up.
std::string tiles() {
    // The viewBox spans 200 units over 200 mm, so one unit is one millimetre.
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200mm" height="200mm"
        viewBox="0 0 200 200">)";
    for (int i = 0; i < 32; ++i) {
        // Squares 3 wide at a pitch of 5 leave gaps of 2, so none touch; the last runs from x =
        // 155 to 158, inside the 200 wide view. The rects carry no id or title, and the undo test
        // needs at least one path without a name.
        svg += "<rect x=\"" + std::to_string(5 * i) + "\" y=\"10\" width=\"3\" height=\"3\"/>";
    }
    return svg + "</svg>";
}

// Map order: the two big-endian halves of the ids compared as signed numbers.
bool before_in_map_order(const std::string& a, const std::string& b) {
    // The parse results are dereferenced unchecked, so both arguments must be valid UUID text.
    const auto x = *lib_base::Uuid::parse(a);
    const auto y = *lib_base::Uuid::parse(b);
    // The low halves count only when the high halves are equal. As signed numbers, ids whose first
    // hex digit is 8 to f are negative and sort before those starting with 0 to 7: "f0…" comes
    // before "10…", the reverse of text order. Equal ids give false.
    if (x.high() != y.high())
        return static_cast<int64_t>(x.high()) < static_cast<int64_t>(y.high());
    return static_cast<int64_t>(x.low()) < static_cast<int64_t>(y.low());
}

// Gives each test a new project holding two parts, the DXF drawing and the SVG tiles. GoogleTest
// builds a new fixture object for each test, so edits made by one test do not reach the next.
class GeometryApi : public velloran::test_support::EventsTest {
  protected:
    void SetUp() override {
        EventsTest::SetUp();
        id_ = follow_new_project();
        // A fatal assertion here keeps the test body from running, so the tests can use the three
        // ids without checking them again.
        ASSERT_FALSE(id_.empty());
        // The imports run one after the other, each taking its own part.imported event before the
        // next starts; otherwise the two part ids could be swapped.
        drawing_ = import("dxf", drawing());
        tiles_ = import("svg", tiles());
        ASSERT_FALSE(drawing_.empty());
        ASSERT_FALSE(tiles_.empty());
    }

    // The id of the part an inline import made.
    std::string import(const std::string& format, const std::string& content) {
        // The part id is taken from the event, not from the HTTP answer. A missing event gives an
        // empty string, which SetUp turns into a fatal failure. The status check is an EXPECT
        // because GoogleTest's ASSERT macros cannot be used in a function that returns a value.
        const auto answer =
            client_->post(project() + "/parts:import-" + format, Json{{"content", content}});
        EXPECT_EQ(answer.status, 200u) << answer.body;
        const auto event = events_->next_of_type("part.imported");
        return event ? (*event)["data"]["part_id"].get<std::string>() : std::string();
    }
    std::string project() const { return "/projects/" + id_; }
    std::string part(const std::string& part_id) const { return project() + "/parts/" + part_id; }
    // Asks the server afresh on each call, so two calls around a step show whether that step
    // changed the project.
    int64_t revision() { return client_->get(project()).json()["revision"]; }
    Json paths_of(const std::string& part_id) {
        return client_->get(part(part_id) + "/paths").json();
    }
    // The drawing's path of that kind: the closed path with an arc, the
    // closed one without, or the open one.
    std::string drawing_path(const std::string& kind) {
        // Asks for the geometry of one path after another until one fits. An unknown kind, or a
        // drawing without such a path, gives an empty string.
        for (const auto& p : paths_of(drawing_)) {
            const std::string id = p["id"];
            const Json segments =
                client_->get(part(drawing_) + "/paths/" + id + "/geometry").json()["segments"];
            // Only the first segment is looked at, which is enough because no shape in the drawing
            // mixes arcs and lines. The circle is closed too, so "square" must also rule out arcs.
            const bool arc = segments[0]["type"] == "arc";
            if ((kind == "circle" && arc) || (kind == "square" && p["closed"] == true && !arc) ||
                (kind == "line" && p["closed"] == false))
                return id;
        }
        return "";
    }
    HttpResponse send(const std::string& method, const std::string& target, const Json& body) {
        return client_->request(method, target, body.dump());
    }

    std::string id_;
    std::string drawing_;
    std::string tiles_;
};

TEST_F(GeometryApi, PathsListInMapOrderAndDrawExactArcs) {
    const Json listed = paths_of(tiles_);
    ASSERT_EQ(listed.size(), 32u);
    bool high_before_low = false;
    for (size_t i = 1; i < listed.size(); ++i) {
        const std::string a = listed[i - 1]["id"];
        const std::string b = listed[i]["id"];
        EXPECT_TRUE(before_in_map_order(a, b)) << a << " " << b;
        // Comparing characters works because the digits come before the letters in ASCII. In a
        // correctly ordered list at most one neighbouring pair crosses from the upper half to the
        // lower. If the first digits are random, all 32 ids fall into one half with a chance of
        // only 2 in 2^32, so a list without a crossing points to wrong ordering.
        high_before_low = high_before_low || (a[0] >= '8' && b[0] < '8');
    }
    // An id from the upper half of the text order ("f…") comes first.
    EXPECT_TRUE(high_before_low);
    // An empty query object sets no filter, so the answer must hold the tiles in the same order as
    // the list.
    const auto all = client_->post(part(tiles_) + "/paths:query", Json::object());
    ASSERT_EQ(all.status, 200u);
    for (size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ(all.json()["path_ids"][i], listed[i]["id"]);

    const std::string circle = drawing_path("circle");
    ASSERT_FALSE(circle.empty());
    const Json arc = client_->get(part(drawing_) + "/paths/" + circle + "/geometry").json();
    // The circle's arcs, each with its centre and radius as stored.
    ASSERT_FALSE(arc["segments"].empty());
    for (const auto& segment : arc["segments"]) {
        EXPECT_EQ(segment["type"], "arc");
        // The whole object is compared, so a missing or additional key fails as well. JSON numbers
        // compare by value: 50 equals 50.0.
        EXPECT_EQ(segment["center"], (Json{{"x", 50}, {"y", 50}, {"z", 0}}));
        EXPECT_EQ(segment["radius"], 5);
    }
    // An open path encloses nothing. The query must still succeed with an empty list, not with an
    // error object.
    const Json inside = client_
                            ->post(part(drawing_) + "/paths:query",
                                   Json{{"contained_in_path_id", drawing_path("line")}})
                            .json();
    EXPECT_EQ(inside, (Json{{"path_ids", Json::array()}}));
}

TEST_F(GeometryApi, AMovedPartShowsMovedPathsAndRenamesItsBasePath) {
    // The id is looked up before the move and used after it, so the test also shows that a path
    // keeps its id under a part modifier.
    const std::string circle = drawing_path("circle");
    const auto pushed = client_->post(part(drawing_) + "/modifiers", Json{{"type", "transform"},
                                                                          {"label", "Move"},
                                                                          {"enabled", true},
                                                                          {"scale", 1},
                                                                          {"translate_x", 100}});
    ASSERT_EQ(pushed.status, 200u) << pushed.body;
    const auto changed = events_->next_of_type("part.modifiers.changed");
    ASSERT_TRUE(changed);
    const Json record = (*changed)["data"]["part"];
    // The record is nested: the outer level carries the newest modifier and "base" is the part
    // beneath it, which has none here because this is the first one pushed.
    EXPECT_EQ(record["modifier"]["type"], "transform");
    EXPECT_EQ(record["modifier"]["translate_x"], 100);
    EXPECT_EQ(record["base"]["modifier"], nullptr);
    // The event lists the square, the circle and the open line.
    EXPECT_EQ((*changed)["data"]["paths"].size(), 3u);
    // The drawing was imported before the tiles, yet after this change it is expected at the end
    // of the part list.
    EXPECT_EQ(client_->get(project() + "/parts").json().back()["id"], drawing_);

    const Json moved = client_->get(part(drawing_) + "/paths/" + circle + "/geometry").json();
    // The centre's x of 50 plus the translation of 100.
    EXPECT_EQ(moved["segments"][0]["center"]["x"], 150);
    const auto renamed =
        client_->post(part(drawing_) + "/paths/" + circle + "/rename", Json{{"name", "hole"}});
    ASSERT_EQ(renamed.status, 200u) << renamed.body;
    const auto event = events_->next_of_type("path.renamed");
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["data"],
              (Json{{"part_id", drawing_}, {"path_id", circle}, {"name", "hole"}}));
}

TEST_F(GeometryApi, DogbonesThroughTheBatchRoute) {
    const std::string square = drawing_path("square");
    // The list sent replaces the path's whole modifier stack: one entry sets a dogbone and an
    // empty array clears it.
    const auto batch = [&](const Json& modifiers) {
        return client_->post(project() + "/paths:modifiers",
                             Json{{"paths", Json::array({Json{{"part_id", drawing_},
                                                              {"path_id", square},
                                                              {"modifiers", modifiers}}})}});
    };
    // Fetches the path on each call, so every check sees the state after the latest batch.
    const auto modifier = [&] {
        return client_->get(part(drawing_) + "/paths/" + square).json()["modifier"];
    };
    const Json corner = Json::array({Json{{"style", "CORNER"}, {"diameter", 3}}});
    ASSERT_EQ(batch(corner).status, 200u);
    const auto set = events_->next_of_type("paths.modifiers.changed");
    ASSERT_TRUE(set);
    EXPECT_EQ((*set)["data"]["changes"][0]["path"]["modifier"]["style"], "CORNER");
    EXPECT_EQ(modifier()["diameter"], 3);
    ASSERT_EQ(batch(Json::array()).status, 200u);
    EXPECT_EQ(modifier(), nullptr);
    ASSERT_EQ(batch(corner).status, 200u);
    // The request gave no fillet_ratio, so this is the default filled in by the server.
    EXPECT_EQ(modifier()["fillet_ratio"], 0.125);
}

TEST_F(GeometryApi, PathGroupsAndTheirMembers) {
    const std::string group_url = part(tiles_) + "/path-groups";
    ASSERT_EQ(client_->post(group_url, Json{{"name", "Row"}}).status, 200u);
    const auto created = events_->next_of_type("path_group.created");
    ASSERT_TRUE(created);
    const std::string group = (*created)["data"]["group"]["id"];
    const std::string member = paths_of(tiles_)[0]["id"];
    const std::string add = group_url + "/" + group + "/add-path";
    ASSERT_EQ(client_->post(add, Json{{"path_id", member}}).status, 200u);
    const auto changed = events_->next_of_type("path_group.changed");
    ASSERT_TRUE(changed);
    // Json{member} is an array with one element, not a plain string.
    EXPECT_EQ((*changed)["data"]["path_ids"], (Json{member}));

    // The second add changes nothing: the same revision and no event.
    const int64_t before = revision();
    const auto again = client_->post(add, Json{{"path_id", member}});
    EXPECT_EQ(again.status, 200u);
    EXPECT_EQ(again.json()["revision"], before);
    // The revision is given twice, as a number in the body and as text in the header.
    EXPECT_EQ(again.header("X-Project-Revision"), std::to_string(before));
    EXPECT_EQ(revision(), before);
    ASSERT_EQ(client_->post(group_url + "/" + group + "/rename", Json{{"name", "Top row"}}).status,
              200u);
    // Accepts either type on purpose. An event from the repeated add would come before the
    // rename's and be found first, failing the check below. This shows that none was sent without
    // waiting for a timeout.
    const auto next = events_->next_matching([](const Json& frame) {
        return frame["type"] == "path_group.changed" || frame["type"] == "path_group.renamed";
    });
    ASSERT_TRUE(next);
    EXPECT_EQ((*next)["type"], "path_group.renamed");
}

TEST_F(GeometryApi, BadRequestsLeaveTheRevision) {
    const std::string square = drawing_path("square");
    const std::string line = drawing_path("line");
    ASSERT_EQ(client_->post(part(tiles_) + "/path-groups", Json{{"name", "g"}}).status, 200u);
    const auto created = events_->next_of_type("path_group.created");
    ASSERT_TRUE(created);
    const std::string group =
        part(tiles_) + "/path-groups/" + (*created)["data"]["group"]["id"].get<std::string>();
    // Read only after the group has been created, since that is itself a change to the project.
    const int64_t before = revision();
    // Well formed, so the requests using it get as far as the lookup and fail there with 404.
    const std::string unknown = "70000000-0000-4000-8000-000000000009";
    // The body is raw text and not Json, so that broken JSON such as "{" can be sent too.
    struct Case {
        std::string method;
        std::string target;
        std::string body;
        unsigned status;
        std::string message;
    };
    // The square is closed, so the bad styles and values below are what gets refused; the open
    // line is used for the closed-path rule.
    const std::string path_url = part(drawing_) + "/paths/" + square;
    // Some rows pin down less obvious rules. A path is looked up within its part, so the square's
    // id under the tiles is unknown. An index that is no number gets the same 404 as one out of
    // range. "[]" is valid JSON but not an object, hence 400. Style names are case-sensitive, and
    // a fillet_ratio of exactly 0.5 is already too large. In the bbox row both filters also hold
    // bad values, but the complaint about their number comes first.
    const std::vector<Case> cases{
        {"GET", part(unknown) + "/paths", "", 404, "no such part: " + unknown},
        {"GET", part(drawing_) + "/paths/" + unknown, "", 404, "no such path: " + unknown},
        {"GET", part(tiles_) + "/paths/" + square, "", 404, "no such path: " + square},
        {"PATCH", part(drawing_) + "/modifiers/0", R"({"type":"flip","axis":"X"})", 404,
         "no modifier at index: 0"},
        {"DELETE", part(drawing_) + "/modifiers/x", "", 404, "no modifier at index: x"},
        {"DELETE", part(tiles_) + "/path-groups/" + unknown, "", 404,
         "no such path group: " + unknown},
        {"POST", part(drawing_) + "/paths:query", "[]", 400, "invalid or missing JSON body"},
        {"PUT", path_url + "/modifier", "{", 400, "invalid or missing JSON body"},
        {"POST", part(drawing_) + "/paths:query", R"({"bbox": {"min": 1}, "contains_path_id": 2})",
         422, "at most one of bbox/contained_in_path_id/contains_path_id may be set"},
        {"PUT", path_url + "/modifier", R"({"style": "corner", "diameter": 3})", 422,
         "unknown dogbone style: corner"},
        {"PUT", path_url + "/modifier", R"({"style": "CORNER", "diameter": 0})", 422,
         "diameter must be positive and finite"},
        {"PUT", path_url + "/modifier",
         R"({"style": "CORNER", "diameter": 3, "fillet_ratio": 0.5})", 422,
         "fillet_ratio must be in [0, 0.5)"},
        {"PUT", part(drawing_) + "/paths/" + line + "/modifier",
         R"({"style": "CORNER", "diameter": 3})", 422, "Dogbone modifier requires a closed path"},
        {"POST", part(drawing_) + "/modifiers", R"({"label": "Move"})", 422,
         "unknown modifier type: null"},
        {"POST", part(drawing_) + "/modifiers", R"({"type": "transform", "scale": 0})", 422,
         "transform modifier scale must be a positive finite number"},
        {"POST", part(drawing_) + "/modifiers", R"({"type": "flip"})", 422,
         "flip modifier requires an axis (X or Y)"},
        {"POST", group + "/add-path", R"({"path_id": 5})", 422, "path_id must be a UUID string"},
        {"POST", group + "/rename", R"({"name": "  "})", 422, "name must be a non-blank string"},
        {"POST", path_url + "/rename", R"({"name": ""})", 422, "name must be a non-blank string"},
        {"POST", part(tiles_) + "/path-groups", R"({"name": "\t"})", 422,
         "name must be a non-blank string"},
    };
    for (const auto& c : cases) {
        const auto answer = client_->request(c.method, c.target, c.body);
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.target << ": " << answer.body;
        EXPECT_EQ(answer.json()["message"], c.message) << c.method << " " << c.target;
    }
    // A body above the transport's 32 MiB ceiling.
    const auto huge =
        client_->request("PUT", path_url + "/modifiers",
                         R"({"modifiers": [], "pad": ")" + std::string(33u << 20, ' ') + "\"}");
    // The padding alone is 33 * 2^20 = 34603008 bytes against a ceiling of 33554432. It sits
    // inside a JSON string, so the request is well formed and only its size is at fault.
    EXPECT_EQ(huge.status, 413u);
    // Checked once, after the table and the oversized body, so it covers every refused request
    // above.
    EXPECT_EQ(revision(), before);
}

TEST_F(GeometryApi, UndoAndRedoOverHttp) {
    // A rename of an unnamed path undone: "" in the event, null in the record.
    std::string unnamed;
    for (const auto& p : paths_of(tiles_)) {
        if (p["name"].is_null()) {
            unnamed = p["id"];
            break;
        }
    }
    ASSERT_FALSE(unnamed.empty());
    const std::string path_url = part(tiles_) + "/paths/" + unnamed;
    ASSERT_EQ(client_->post(path_url + "/rename", Json{{"name", "tile"}}).status, 200u);
    ASSERT_EQ(client_->post(project() + "/undo").status, 200u);
    // The event of the rename itself has not been read yet and comes first. The name test skips it
    // and stops at the one sent by the undo.
    const auto undone = events_->next_matching([](const Json& frame) {
        return frame["type"] == "path.renamed" && frame["data"]["name"] != "tile";
    });
    ASSERT_TRUE(undone);
    EXPECT_EQ((*undone)["data"]["name"], "");
    EXPECT_EQ(client_->get(path_url).json()["name"], nullptr);

    // A deleted path group comes back in its place.
    const std::string groups = part(tiles_) + "/path-groups";
    ASSERT_EQ(client_->post(groups, Json{{"name", "first"}}).status, 200u);
    ASSERT_EQ(client_->post(groups, Json{{"name", "second"}}).status, 200u);
    // The group at index 0 is deleted, not the last one, because only then does restoring in place
    // differ from appending: an appended group would come back at index 1.
    const std::string first =
        client_->get(part(tiles_)).json()["path_groups"][0]["id"].get<std::string>();
    ASSERT_EQ(client_->request("DELETE", groups + "/" + first).status, 200u);
    ASSERT_EQ(client_->post(project() + "/undo").status, 200u);
    const Json back = client_->get(part(tiles_)).json()["path_groups"];
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0]["id"], first);
    EXPECT_EQ(back[1]["name"], "second");

    // A dogbone stack undone and redone.
    const std::string square = drawing_path("square");
    const std::string stack_url = part(drawing_) + "/paths/" + square + "/modifiers";
    // The list runs from the innermost modifier outwards: CORNER ends up in the path's base and
    // VERTICAL on top, as the checks after the undo show.
    ASSERT_EQ(send("PUT", stack_url,
                   Json{{"modifiers", Json::array({Json{{"style", "CORNER"}, {"diameter", 2}},
                                                   Json{{"style", "VERTICAL"}, {"diameter", 1}}})}})
                  .status,
              200u);
    // Replaces two entries with one, so a single undo has to bring back the whole earlier stack,
    // not just its top entry.
    ASSERT_EQ(
        send("PUT", stack_url,
             Json{{"modifiers", Json::array({Json{{"style", "HORIZONTAL"}, {"diameter", 4}}})}})
            .status,
        200u);
    ASSERT_EQ(client_->post(project() + "/undo").status, 200u);
    const Json restored = client_->get(part(drawing_) + "/paths/" + square).json();
    EXPECT_EQ(restored["modifier"]["style"], "VERTICAL");
    EXPECT_EQ(restored["base"]["modifier"]["style"], "CORNER");
    ASSERT_EQ(client_->post(project() + "/redo").status, 200u);
    EXPECT_EQ(client_->get(part(drawing_) + "/paths/" + square).json()["modifier"]["style"],
              "HORIZONTAL");
}

}  // namespace
}  // namespace velloran::geometry_api_test
