// The geometry routes called directly on a project built in code: a part
// whose path ids sort differently as numbers and as text, the path list and
// queries, the exact geometry, renames, dogbone layers, the part modifier
// stack and path groups; every refusal leaves the revision and the undo
// history as they were, and every undo puts back the objects it replaced.

#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "project_file_support.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/part/part_modifier.hpp"
#include "rid_uri/part/path_group.hpp"
#include "rid_uri/path/dogbone_path.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/http/paths/part_modifiers.hpp"
#include "velloran_server/http/paths/path_groups.hpp"
#include "velloran_server/http/paths/path_modifiers.hpp"
#include "velloran_server/http/paths/path_resolution.hpp"
#include "velloran_server/http/paths/path_routes.hpp"
#include "velloran_server/http/support/commands.hpp"

namespace velloran_server::geometry_routes_test {
namespace {

namespace paths = http::paths;
namespace part = rid_uri::part;
namespace path = rid_uri::path;
using Json = nlohmann::ordered_json;
using rid_uri::Point3D;
using server::ApiRequest;
using server::ApiResponse;
using server::Method;

// Map order puts the "f…" id first: its first half is negative.
constexpr const char* kOuter = "f0000000-0000-4000-8000-000000000001";
// With kOuter these make up the plate. Sorted as text, kOuter would come last; in map order the
// plate reads kOuter, kInner, kOpen, kHole, and the tests below spell out that order wherever they
// compare lists of ids.
constexpr const char* kInner = "00000000-0000-4000-8000-000000000002";
constexpr const char* kOpen = "10000000-0000-4000-8000-000000000003";
constexpr const char* kHole = "20000000-0000-4000-8000-000000000004";
// This path is real but belongs to the part named "other". Requests on the plate that name it must
// be refused, which shows that ids are looked up in the addressed part and not in the whole
// project.
constexpr const char* kElsewhere = "30000000-0000-4000-8000-000000000005";

// Precondition: the text is a well-formed id, since the parse result is dereferenced without a
// look at it. It is meant for the literals of this test, not for ids out of a response.
lib_base::Uuid uuid(const char* text) {
    return *lib_base::Uuid::parse(text);
}

// Corners run counter-clockwise from (x0, y0). For 10, 10 with side 10 they are (10,10), (20,10),
// (20,20), (10,20), which is why the path route reports "CCW" for kInner.
path::PathPtr square(const char* id, std::optional<std::string> name, double x0, double y0,
                     double side, path::AttributeMap attributes, bool clockwise = false) {
    std::vector<Point3D> corners{
        {x0, y0, 0}, {x0 + side, y0, 0}, {x0 + side, y0 + side, 0}, {x0, y0 + side, 0}};
    if (clockwise)
        std::reverse(corners.begin() + 1, corners.end());
    path::SegmentList segments;
    // The modulo joins the last corner back to the first: for i = 3 the segment runs from corner 3
    // to corner 0. The loop is thus closed in its geometry as well as by the closed flag passed
    // last to BasePath.
    for (size_t i = 0; i < 4; ++i)
        segments.push_back(path::PathSegment::line(corners[i], corners[(i + 1) % 4]));
    return std::make_shared<path::BasePath>(
        path::BasePath(uuid(id), std::move(name), std::make_shared<path::SegmentList>(segments),
                       std::make_shared<path::AttributeMap>(std::move(attributes)), true));
}

// The line lies at x 200 to 210, clear of the outer square's 0 to 100, so no containment query
// picks it up. The final false leaves the path open: it has no direction, and dogbone layers are
// refused on it.
path::PathPtr open_line(const char* id) {
    return std::make_shared<path::BasePath>(path::BasePath(
        uuid(id), std::string("cut"),
        std::make_shared<path::SegmentList>(
            path::SegmentList{path::PathSegment::line({200, 0, 0}, {210, 0, 0})}),
        std::make_shared<path::AttributeMap>(path::AttributeMap{{"layer", "cu"}}), false));
}

// A full circle of radius 5 about (50, 50), counter-clockwise.
path::PathPtr circle(const char* id) {
    // Start and end are the same point, 5 to the right of the centre, which makes the arc a whole
    // turn. The false after the centre means not clockwise; GeometryKeepsArcsExact reads both
    // facts back.
    const Point3D start{55, 50, 0};
    return std::make_shared<path::BasePath>(path::BasePath(
        uuid(id), std::string("hole"),
        std::make_shared<path::SegmentList>(path::SegmentList{
            path::PathSegment::arc_from_end_points(start, start, {50, 50, 0}, false)}),
        std::make_shared<path::AttributeMap>(), true));
}

// Each test gets a fresh project and calls the route handlers on the registry without a server in
// between. Effects are then read three ways: from the answer, from the session's revision, history
// and events, or from base_, the same object the project was given. Path edits show through base_
// directly; part modifiers put a chain over it in the project, so those tests look the part up
// with plate().
class GeometryRoutes : public ::testing::Test {
  protected:
    void SetUp() override {
        registry_ = std::make_shared<core::registry::ProjectRegistry>(30000);
        auto project = testing::new_project();
        part::PathMap plate;
        // The map is keyed by each path's own id, so the order of this list doesn't matter; the
        // map sorts the paths. kInner gets no name on purpose, for the rename test, and the circle
        // carries no attributes, for the tag queries.
        for (auto p : {square(kOuter, "outer", 0, 0, 100, {{"layer", "copper"}}),
                       square(kInner, std::nullopt, 10, 10, 10, {{"layer", "silk"}}),
                       open_line(kOpen), circle(kHole)})
            plate.emplace(p->id(), p);
        // The id has to stay equal to kPlate: at_part addresses the plate by that constant and
        // plate() searches for it.
        base_ = std::make_shared<part::BasePart>(uuid("40000000-0000-4000-8000-000000000006"),
                                                 "plate", plate);
        project->add_part(base_);
        part::PathMap other;
        other.emplace(uuid(kElsewhere), square(kElsewhere, "far", 500, 500, 10, {}));
        project->add_part(std::make_shared<part::BasePart>(
            uuid("50000000-0000-4000-8000-000000000007"), "other", other));
        // A part without paths lets the tests check that the list answers an empty array and the
        // geometry an empty object, rather than null or an error.
        project->add_part(std::make_shared<part::BasePart>(
            uuid("60000000-0000-4000-8000-000000000008"), "empty", part::PathMap{}));
        // The session comes from the registry together with the id, so the tests watch the very
        // session that the handlers find under that id.
        auto registered = registry_->register_new_project(project);
        id_ = registered.id;
        session_ = registered.session;
    }

    // Stands in for the router: the handlers take their ids from params, so the path text is the
    // same for each request here and does not name the part or the path.
    ApiRequest request(Method method, std::string body = {},
                       std::map<std::string, std::string> params = {}) const {
        ApiRequest r;
        r.method = method;
        r.path = "/projects/" + id_;
        r.body = std::move(body);
        r.params = std::move(params);
        // emplace does not overwrite, so an "id" passed in by a test would win over the fixture's
        // project.
        r.params.emplace("id", id_);
        return r;
    }
    ApiRequest at_part(Method method, std::string body = {},
                       std::map<std::string, std::string> params = {},
                       std::string part_id = kPlate) const {
        // As with the project id, a "partId" already in params is kept and part_id is then
        // ignored. Without either, the request goes to the plate.
        params.emplace("partId", part_id);
        return request(method, std::move(body), std::move(params));
    }
    ApiRequest at_path(Method method, const char* path_id, std::string body = {}) const {
        return at_part(method, std::move(body), {{"pathId", path_id}});
    }
    // Takes the request by value, so it can wrap the result of at_path or at_part in one
    // expression. The value is compared with the current revision by the handlers; "99" is far
    // from any revision these tests reach, so it counts as stale.
    static ApiRequest with_if_match(ApiRequest r, const std::string& value) {
        r.headers.push_back({"if-match", value});
        return r;
    }

    int64_t revision() const { return session_->revision(); }
    // Reads the size under the shared lock, which keeps out a writer holding write_lock
    // exclusively while the history is looked at. The lock ends with the function, so the number
    // is a snapshot.
    size_t undo_depth() {
        std::shared_lock read(session_->write_lock);
        return session_->history.undo.size();
    }
    std::optional<std::string> undo_label() {
        return http::support::undo_state_snapshot(*session_).next_undo_description;
    }
    // A failing ASSERT inside a helper returns from the helper alone; the calling test is marked
    // as failed but goes on to its next line. The same holds for redo.
    void undo() { ASSERT_TRUE(http::support::undo_last_command(*session_)); }
    void redo() { ASSERT_TRUE(http::support::redo_last_command(*session_)); }
    // (type, data) of the events logged after `revision`.
    std::vector<std::pair<std::string, Json>> events_after(int64_t from) {
        std::vector<std::pair<std::string, Json>> out;
        // events_since can come back without a list. The result then stays empty, and last_event
        // answers null JSON instead of dereferencing nothing.
        const auto logged = core::session::events_since(*session_, from);
        if (!logged)
            return out;
        for (const auto& entry : *logged)
            out.emplace_back(core::event_type_name(*entry.event), core::event_data(*entry.event));
        return out;
    }
    // Later matches overwrite earlier ones, so the newest event of that type after the given
    // revision wins. Take the revision just before the action under test, or an older event of the
    // same type could be found instead. With no match the result is null.
    Json last_event(int64_t from, const std::string& type) {
        Json found;
        for (auto& [name, data] : events_after(from)) {
            if (name == type)
                found = data;
        }
        return found;
    }
    // Searches by id because position is no guide: a modifier edit swaps the part object and moves
    // it to the end of the list. A chain answers with the id of the part under it, so this finds
    // the plate with or without layers. Null if it is gone.
    std::shared_ptr<part::Part> plate() const {
        for (auto& each : session_->project()->parts()) {
            if (each->id() == uuid(kPlate))
                return each;
        }
        return nullptr;
    }
    // Names in the project's own order, so that a test can see where an edit has put a part.
    std::vector<std::string> part_names() const {
        std::vector<std::string> names;
        for (auto& each : session_->project()->parts())
            names.push_back(each->name());
        return names;
    }

    static constexpr const char* kPlate = "40000000-0000-4000-8000-000000000006";
    std::shared_ptr<core::registry::ProjectRegistry> registry_;
    // The part under whatever chain is pushed. Keeping the pointer lets tests ask for identity,
    // such as that removing the last layer brings back this object and not an equal copy.
    std::shared_ptr<part::BasePart> base_;
    std::string id_;
    std::shared_ptr<core::session::ProjectSession> session_;
};

// Parsing throws on a body that isn't JSON, which GoogleTest reports as a failure of the running
// test.
Json json_of(const ApiResponse& response) {
    return Json::parse(response.body);
}

std::vector<std::string> ids_of(const ApiResponse& response) {
    std::vector<std::string> out;
    // The body needs a name of its own: looping directly over json_of(response)["path_ids"] would,
    // before C++23, iterate inside a temporary already destroyed.
    const Json body = json_of(response);
    for (const auto& id : body["path_ids"])
        out.push_back(id);
    return out;
}

// Checks the order of the list first, then single records, then lookups that must fail. Part and
// path are found one after the other, so an unknown part is reported even where no pathId was
// given.
TEST_F(GeometryRoutes, PathsListInMapOrderAndResolveOnlyTheirOwnPart) {
    const auto listed = paths::list_paths(*registry_, at_part(Method::Get));
    ASSERT_EQ(listed.status, 200u) << listed.body;
    std::vector<std::string> ids;
    for (const auto& record : json_of(listed))
        ids.push_back(record["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{kOuter, kInner, kOpen, kHole}));
    EXPECT_EQ(
        json_of(paths::list_paths(
            *registry_, at_part(Method::Get, {}, {}, "60000000-0000-4000-8000-000000000008"))),
        Json::array());

    // A missing name travels as null, not as an empty string; the undo of a rename relies on that
    // difference. An open path has no direction and gives null there as well.
    const auto inner = json_of(paths::get_path(*registry_, at_path(Method::Get, kInner)));
    EXPECT_EQ(inner["name"], nullptr);
    EXPECT_EQ(inner["direction"], "CCW");
    EXPECT_EQ(inner["attributes"], (Json{{"layer", "silk"}}));
    EXPECT_EQ(json_of(paths::get_path(*registry_, at_path(Method::Get, kOpen)))["direction"],
              nullptr);

    struct Case {
        std::map<std::string, std::string> params;
        std::string message;
    };
    // An id that can't be parsed and a well-formed one that matches nothing get the same 404, and
    // the message quotes the text as it was sent.
    const std::vector<Case> unknown{
        {{{"partId", "xyz"}}, "no such part: xyz"},
        {{{"partId", "70000000-0000-4000-8000-000000000009"}},
         "no such part: 70000000-0000-4000-8000-000000000009"},
        {{{"partId", kPlate}, {"pathId", kElsewhere}}, std::string("no such path: ") + kElsewhere},
        {{{"partId", kPlate}, {"pathId", "nope"}}, "no such path: nope"},
    };
    for (const auto& c : unknown) {
        const auto answer = paths::get_path(*registry_, request(Method::Get, {}, c.params));
        EXPECT_EQ(answer.status, 404u) << c.message;
        EXPECT_EQ(json_of(answer)["message"], c.message);
    }
}

// Runs accepted bodies against the ids they select, then refused bodies against their message. The
// answers keep map order whatever the filter is, so the expected lists must be written in that
// order too.
TEST_F(GeometryRoutes, QueriesSelectByBoxContainmentAndSelector) {
    const std::vector<std::string> all{kOuter, kInner, kOpen, kHole};
    struct Case {
        std::string body;
        std::vector<std::string> ids;
    };
    // Blank bodies, empty objects and null fields mean no filter. In the case with min beyond max
    // the box is not put in order: a path stays if its low edge is at most 12 and its high edge at
    // least 15. That keeps kInner (10 to 20) and kOuter (0 to 100) but drops kHole, which starts
    // at 45. The z of 3 drops neither, though the paths lie at z 0.
    const std::vector<Case> cases{
        {"", all},
        {" \n\t", all},
        {"{}", all},
        {R"({"selector": {}})", all},
        {R"({"selector": null, "bbox": null})", all},
        // Touching the outer square's corner keeps it.
        {R"({"bbox": {"min": {"x": 100, "y": 100}, "max": {"x": 150, "y": 150}}})", {kOuter}},
        // min beyond max: only boxes reaching across the gap.
        {R"({"bbox": {"min": {"x": 15, "y": 15, "z": 3}, "max": {"x": 12, "y": 12}}})",
         {kOuter, kInner}},
        {std::string(R"({"contained_in_path_id": ")") + kOuter + "\"}", {kInner, kHole}},
        {std::string(R"({"contained_in_path_id": ")") + kOpen + "\"}", {}},
        {std::string(R"({"bbox": null, "contains_path_id": ")") + kInner + "\"}", {kOuter}},
        {std::string(R"({"contains_path_id": ")") + kHole + "\"}", {kOuter}},
        {R"({"selector": {"include_tags": {"layer": "cop*"}}})", {kOuter}},
        {R"({"selector": {"include_tags": {"layer": "/cu.*/"}}})", {kOpen}},
        {R"({"selector": {"exclude_tags": {"layer": "/cu.*/"}}})", {kOuter, kInner, kHole}},
        {R"({"selector": {"name_include": "/[/"}})", {}},
        {R"({"selector": {"name_include": "h?le"}})", {kHole}},
        {R"({"selector": {"part_name_include": "nothing"}})", all},
    };
    // More rules held by the table: a path does not contain itself, and an open path contains
    // nothing. Tag and name patterns are wildcards unless written between slashes, where they are
    // regular expressions; a malformed one such as "/[/" matches nothing and still answers 200.
    // Excluding a tag keeps paths that lack it, like kHole. A part name pattern has no effect in a
    // query on a single part.
    for (const auto& c : cases) {
        const auto answer = paths::query_paths(*registry_, at_part(Method::Post, c.body));
        ASSERT_EQ(answer.status, 200u) << c.body << ": " << answer.body;
        EXPECT_EQ(ids_of(answer), c.ids) << c.body;
    }

    struct Refusal {
        std::string body;
        unsigned status;
        std::string message;
    };
    // A body that is not one whole JSON object gives 400; an object with wrong contents gives 422.
    // The count of filters is checked before their types, so three filters of the wrong type get
    // the "at most one" message. The bbox message names z, yet the accepted cases above leave it
    // out.
    const std::vector<Refusal> refusals{
        {"[]", 400, "invalid or missing JSON body"},
        {"{} x", 400, "invalid or missing JSON body"},
        // Both valid, still refused before either is read.
        {std::string(R"({"bbox": {"min": {"x": 0, "y": 0}, "max": {"x": 1, "y": 1}},
                         "contained_in_path_id": ")") +
             kOuter + "\"}",
         422, "at most one of bbox/contained_in_path_id/contains_path_id may be set"},
        {R"({"bbox": 1, "contained_in_path_id": 2, "contains_path_id": 3})", 422,
         "at most one of bbox/contained_in_path_id/contains_path_id may be set"},
        {R"({"bbox": {"min": {"x": 0}, "max": {"x": 1, "y": 1}}})", 422,
         "bbox requires {min:{x,y,z}, max:{x,y,z}}"},
        {R"({"bbox": {"min": [0, 0], "max": {"x": 1, "y": 1}}})", 422,
         "bbox requires {min:{x,y,z}, max:{x,y,z}}"},
        {R"({"contained_in_path_id": 42})", 422,
         "contained_in_path_id is not a known path on this part"},
        {std::string(R"({"contained_in_path_id": ")") + kElsewhere + "\"}", 422,
         "contained_in_path_id is not a known path on this part"},
        {R"({"contains_path_id": "x"})", 422, "contains_path_id is not a known path on this part"},
        {R"({"selector": 5})", 422,
         "selector body shape invalid: invalid type: integer `5`, expected struct "
         "PathSelectorDto"},
    };
    // A query is a read, so even the refused ones must leave the revision alone.
    const int64_t before = revision();
    for (const auto& r : refusals) {
        const auto answer = paths::query_paths(*registry_, at_part(Method::Post, r.body));
        EXPECT_EQ(answer.status, r.status) << r.body;
        EXPECT_EQ(json_of(answer)["message"], r.message) << r.body;
    }
    EXPECT_EQ(revision(), before);
}

// The circle must come back as one arc with its centre and radius, not as a run of short lines.
// The same path is then read through the part and the project route.
TEST_F(GeometryRoutes, GeometryKeepsArcsExact) {
    const auto hole = json_of(paths::get_path_geometry(*registry_, at_path(Method::Get, kHole)));
    ASSERT_EQ(hole["segments"].size(), 1u);
    const Json arc = hole["segments"][0];
    EXPECT_EQ(arc["type"], "arc");
    EXPECT_EQ(arc["center"], (Json{{"x", 50.0}, {"y", 50.0}, {"z", 0.0}}));
    EXPECT_EQ(arc["radius"], 5.0);
    EXPECT_EQ(arc["clockwise"], false);
    // A line carries the arc's fields as null, so both kinds of segment have the same keys. Json
    // is the ordered variant, whose equality also compares key order, so the parsed text below
    // fixes the order on the wire. Whole numbers and doubles compare by value: 200 equals 200.0.
    const Json line =
        json_of(paths::get_path_geometry(*registry_, at_path(Method::Get, kOpen)))["segments"][0];
    EXPECT_EQ(line, Json::parse(R"({"type":"line","start":{"x":200,"y":0,"z":0},
        "end":{"x":210,"y":0,"z":0},"center":null,"clockwise":null,"radius":null})"));

    // The part's geometry is an object keyed by path id. As the ordered JSON type keeps keys as
    // they arrive, collecting them shows the order the route wrote, which is map order again.
    const Json part = json_of(paths::get_part_geometry(*registry_, at_part(Method::Get)));
    std::vector<std::string> keys;
    for (const auto& [key, value] : part.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{kOuter, kInner, kOpen, kHole}));
    // The entry in the part's answer must equal the whole answer of the single path route, so the
    // two can't drift apart.
    EXPECT_EQ(part[kHole], hole);

    const Json project = json_of(paths::get_project_geometry(*registry_, request(Method::Get)));
    // Four paths on the plate and one on "other"; the empty part adds nothing. The ids are keys of
    // one flat object, not grouped by part.
    EXPECT_EQ(project.size(), 5u);
    EXPECT_EQ(project.items().begin().key(), kOuter);
    EXPECT_TRUE(project.contains(kElsewhere));
    EXPECT_EQ(
        json_of(paths::get_part_geometry(
            *registry_, at_part(Method::Get, {}, {}, "60000000-0000-4000-8000-000000000008"))),
        Json::object());
}

// Covers the refusals, then one rename followed through undo and redo. The path starts without a
// name, so undo has to restore the absence of a name and not an empty one.
TEST_F(GeometryRoutes, RenameOfAnUnnamedPathUndoesToNoName) {
    const int64_t before = revision();
    struct Refusal {
        std::string body;
        unsigned status;
    };
    // The last body is a raw string, so the backslash reaches the JSON reader, which turns the
    // escape into a no-break space; that counts as blank too.
    for (const auto& r : std::vector<Refusal>{{"", 400},
                                              {"[]", 400},
                                              {"{}", 422},
                                              {R"({"name": 5})", 422},
                                              {R"({"name": " \u00a0 "})", 422}}) {
        // A bad body wins over a stale revision.
        const auto answer = paths::rename_path(
            *registry_, with_if_match(at_path(Method::Post, kInner, r.body), "99"));
        EXPECT_EQ(answer.status, r.status) << r.body;
        if (r.status == 422) {
            EXPECT_EQ(json_of(answer)["message"], "name must be a non-blank string");
        }
    }
    // With a good body the stale revision is what remains to refuse, hence 409 here where the bad
    // bodies above got 400 or 422.
    EXPECT_EQ(
        paths::rename_path(*registry_,
                           with_if_match(at_path(Method::Post, kInner, R"({"name": "x"})"), "99"))
            .status,
        409u);
    EXPECT_EQ(revision(), before);
    EXPECT_EQ(undo_depth(), 0u);

    const auto renamed =
        paths::rename_path(*registry_, at_path(Method::Post, kInner, R"({"name": " slot "})"));
    ASSERT_EQ(renamed.status, 200u) << renamed.body;
    // Surrounding spaces are kept as sent. The blank check decides whether a name is accepted but
    // does not trim it.
    EXPECT_EQ(json_of(paths::get_path(*registry_, at_path(Method::Get, kInner)))["name"], " slot ");
    EXPECT_EQ(last_event(before, "path.renamed"),
              (Json{{"part_id", kPlate}, {"path_id", kInner}, {"name", " slot "}}));
    EXPECT_EQ(undo_label(), "Rename path");
    const int64_t renamed_at = revision();
    undo();
    // The event carries an empty string for "no name" while the path route answers null, so a
    // client has to treat the two alike.
    EXPECT_EQ(last_event(renamed_at, "path.renamed")["name"], "");
    EXPECT_EQ(json_of(paths::get_path(*registry_, at_path(Method::Get, kInner)))["name"], nullptr);
    redo();
    EXPECT_EQ(base_->path(uuid(kInner))->name(), " slot ");
}

// Calls the body parser alone, without a project. Style is read first, then diameter, cut side,
// fillet ratio and corner markers; each bad body has a single fault apart from the stack cases at
// the end, which hold two.
TEST_F(GeometryRoutes, PathModifierValuesAreReadInOrder) {
    struct Case {
        std::string body;
        std::string message;  // empty: accepted
    };
    // Ranges held here: a diameter above 0 and up to 1000000, that limit included; a fillet ratio
    // from 0 up to but not including 0.5. 1e308 is finite and positive, so it passes the first
    // check and is stopped by the upper limit, with another message. Names of styles are matched
    // in capitals.
    const std::vector<Case> cases{
        {R"({"style": "corner", "diameter": 3})", "unknown dogbone style: corner"},
        {R"({"diameter": 3})", "style must be a string"},
        {R"({"style": "CORNER", "diameter": 0})", "diameter must be positive and finite"},
        {R"({"style": "CORNER", "diameter": -1})", "diameter must be positive and finite"},
        {R"({"style": "CORNER", "diameter": "3"})", "diameter must be a number"},
        {R"({"style": "CORNER", "diameter": 1e308})",
         "diameter must be positive and at most 1000000.0, got 1.0E308"},
        {R"({"style": "CORNER", "diameter": 1000000})", ""},
        {R"({"style": "CORNER", "diameter": 3, "cut_side": 1})", "cut_side must be a string"},
        {R"({"style": "CORNER", "diameter": 3, "cut_side": "inside"})", "unknown cut side: inside"},
        {R"({"style": "CORNER", "diameter": 3, "fillet_ratio": "a"})",
         "fillet_ratio must be a number"},
        {R"({"style": "CORNER", "diameter": 3, "fillet_ratio": 0.5})",
         "fillet_ratio must be in [0, 0.5)"},
        {R"({"style": "CORNER", "diameter": 3, "fillet_ratio": -0.1})",
         "fillet_ratio must be in [0, 0.5)"},
        {R"({"style": "CORNER", "diameter": 3, "fillet_ratio": 0})", ""},
        {R"({"style": "CORNER", "diameter": 3, "fillet_ratio": 0.49})", ""},
        {R"({"style": "CORNER", "diameter": 3, "corner_markers": {}})",
         "corner_markers must be an array"},
        {R"({"style": "CORNER", "diameter": 3, "corner_markers": [{"x": 1}]})",
         "corner_markers must be an array of {x, y, z} points"},
        {R"({"style": "CORNER", "diameter": 3, "corner_markers": [[1, 2]]})",
         "corner_markers must be an array of {x, y, z} points"},
    };
    for (const auto& c : cases) {
        const auto read = paths::parse_path_modifier(Json::parse(c.body));
        if (c.message.empty())
            EXPECT_TRUE(read) << c.body;
        else
            EXPECT_EQ(read.error(), c.message) << c.body;
    }
    // A null cut side or fillet ratio reads as left out and takes the default, Inside and 0.125.
    // The markers are absent here and give an empty list.
    const auto defaults = paths::parse_path_modifier(
        Json::parse(R"({"style": "LONG_WALL", "diameter": 6.35, "cut_side": null,
                        "fillet_ratio": null})"));
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->style, records::DogboneStyle::LongWall);
    EXPECT_EQ(defaults->cut_side, records::CutSide::Inside);
    EXPECT_EQ(defaults->fillet_ratio, 0.125);
    EXPECT_TRUE(defaults->corner_markers.empty());
    // A marker may be an array or an object with names, and both give the same point. Either form
    // needs its three coordinates: [1, 2] and {"x": 1} were refused above.
    const auto listed = paths::parse_path_modifier(
        Json::parse(R"({"style": "CORNER", "diameter": 3, "corner_markers": [[1, 2, 0]]})"));
    const auto named = paths::parse_path_modifier(Json::parse(
        R"({"style": "CORNER", "diameter": 3, "corner_markers": [{"x": 1, "y": 2, "z": 0}]})"));
    ASSERT_TRUE(listed && named);
    ASSERT_EQ(listed->corner_markers.size(), 1u);
    EXPECT_EQ(listed->corner_markers[0].x, named->corner_markers[0].x);
    EXPECT_EQ(listed->corner_markers[0].y, named->corner_markers[0].y);
    EXPECT_EQ(listed->corner_markers[0].z, named->corner_markers[0].z);

    // parse_modifier_stack takes a pointer, so the values are named locals that outlive the calls.
    // A null pointer gets the same message as a value that is not an array.
    const Json empty = Json::array();
    const Json object = Json::object();
    const Json second_bad = Json::parse(R"([{"style": "CORNER", "diameter": 3}, 5])");
    const Json both_bad = Json::parse(R"([{"diameter": 3}, {"style": "x"}])");
    EXPECT_TRUE(paths::parse_modifier_stack(&empty)->empty());
    EXPECT_EQ(paths::parse_modifier_stack(&object).error(), "modifiers must be an array");
    EXPECT_EQ(paths::parse_modifier_stack(nullptr).error(), "modifiers must be an array");
    // One bad entry refuses the whole stack, although the entry before it is valid.
    EXPECT_EQ(paths::parse_modifier_stack(&second_bad).error(), "each modifier must be an object");
    // Entries are read from the front and the first fault ends the reading: the missing style of
    // entry 0 is reported, not the unknown style "x" of entry 1.
    EXPECT_EQ(paths::parse_modifier_stack(&both_bad).error(), "style must be a string");
}

// Follows one path through set, stack, replace, undo and clear. Pointers are compared throughout:
// a layer wraps the path object below it, and that object must survive unchanged for undo to hand
// it back.
TEST_F(GeometryRoutes, DogboneLayersGoOnTheStoredPathAndUndoPutsItBack) {
    // Held for the whole test as the reference for "no layers left": each stack below must end in
    // this very object.
    const path::PathPtr bare = base_->path(uuid(kOuter));
    const auto layer = [](const char* style) {
        return std::string(R"({"style": ")") + style + R"(", "diameter": 4})";
    };
    ASSERT_EQ(
        paths::set_path_modifier(*registry_, at_path(Method::Put, kOuter, layer("CORNER"))).status,
        200u);
    const path::PathPtr one = base_->path(uuid(kOuter));
    ASSERT_NE(one->as_dogbone(), nullptr);
    EXPECT_EQ(one->as_dogbone()->base(), bare);
    EXPECT_EQ(undo_label(), "Set path modifier");

    // A stack of two, then the outer layer replaced: the inner one stays.
    const auto stacked = paths::set_path_modifiers(
        *registry_, at_path(Method::Put, kOuter,
                            R"({"modifiers": [{"style": "CORNER", "diameter": 4},
                                              {"style": "HORIZONTAL", "diameter": 2}]})"));
    ASSERT_EQ(stacked.status, 200u) << stacked.body;
    const path::PathPtr two = base_->path(uuid(kOuter));
    const path::PathPtr middle = two->as_dogbone()->base();
    EXPECT_EQ(middle->as_dogbone()->base(), bare);
    const int64_t before_set = revision();
    ASSERT_EQ(paths::set_path_modifier(*registry_, at_path(Method::Put, kOuter, layer("VERTICAL")))
                  .status,
              200u);
    // The single modifier route swaps just the outermost layer: VERTICAL takes the place of
    // HORIZONTAL over the same middle object. Only on a path without layers does it add one, as in
    // the first call.
    const path::PathPtr replaced = base_->path(uuid(kOuter));
    EXPECT_EQ(replaced->as_dogbone()->style(), path::DogboneStyle::Vertical);
    EXPECT_EQ(replaced->as_dogbone()->base(), middle);
    // The event describes the path from the outside in, so the outer layer is found under
    // "modifier" and the one below it under "base".
    const Json changed = last_event(before_set, "path.modifier.changed");
    EXPECT_EQ(changed["part_id"], kPlate);
    EXPECT_EQ(changed["path"]["modifier"]["style"], "VERTICAL");
    EXPECT_EQ(changed["path"]["base"]["modifier"]["style"], "CORNER");
    undo();
    EXPECT_EQ(base_->path(uuid(kOuter)), two);  // the very object

    // Clearing removes the outer layer only; on a bare path it is still a step.
    ASSERT_EQ(paths::clear_path_modifier(*registry_, at_path(Method::Delete, kOuter)).status, 200u);
    EXPECT_EQ(base_->path(uuid(kOuter)), middle);
    // An empty stack strips the remaining layers at once, where the clear route would take off one
    // per call.
    EXPECT_EQ(
        paths::set_path_modifiers(*registry_, at_path(Method::Put, kOuter, R"({"modifiers": []})"))
            .status,
        200u);
    EXPECT_EQ(base_->path(uuid(kOuter)), bare);
    // Clearing a path that has no layer leaves the same object in place but is still accepted,
    // logged with a null modifier and put on the undo history.
    const int64_t before_clear = revision();
    ASSERT_EQ(paths::clear_path_modifier(*registry_, at_path(Method::Delete, kOuter)).status, 200u);
    EXPECT_EQ(base_->path(uuid(kOuter)), bare);
    EXPECT_EQ(last_event(before_clear, "path.modifier.changed")["path"]["modifier"], nullptr);
    EXPECT_EQ(undo_label(), "Clear path modifier");
}

// Gathers the refusals of the single, stack, clear and batch routes. The state is read once before
// and once after the whole table, so a refusal that left a step behind would show up at the end.
TEST_F(GeometryRoutes, ModifierRefusalsChangeNothing) {
    const int64_t before = revision();
    const size_t depth = undo_depth();
    struct Case {
        std::string what;
        // The call is stored and made in the loop below. The lambdas capture locals by reference,
        // so the table must not outlive this function.
        std::function<ApiResponse()> call;
        unsigned status;
        std::string message;
    };
    // An empty if_match means that no header is sent, so cases without a revision to check can
    // leave the argument out.
    const auto put = [&](const char* path_id, std::string body, std::string if_match = "") {
        auto r = at_path(Method::Put, path_id, std::move(body));
        return if_match.empty() ? r : with_if_match(std::move(r), if_match);
    };
    const std::string good = R"({"style": "CORNER", "diameter": 3})";
    const auto batch = [&](std::string body) {
        return paths::set_path_modifiers_batch(*registry_, request(Method::Post, std::move(body)));
    };
    // Entries that are valid in themselves, with an empty stack; used below to show that good
    // entries don't get through beside a bad one.
    const std::string entry_outer = std::string(R"({"part_id": ")") + kPlate +
                                    R"(", "path_id": ")" + kOuter + R"(", "modifiers": []})";
    const std::string entry_hole = std::string(R"({"part_id": ")") + kPlate + R"(", "path_id": ")" +
                                   kHole + R"(", "modifiers": []})";
    // Faulty ids are echoed as JSON would print them: the number 42 as 42, a missing key as null.
    // Order matters in two cases: a faulty body is reported even when the revision is stale, and
    // the part of an entry is resolved before its path.
    const std::vector<Case> cases{
        {"open path", [&] { return paths::set_path_modifier(*registry_, put(kOpen, good)); }, 422,
         "Dogbone modifier requires a closed path"},
        {"open path in a stack",
         [&] {
             return paths::set_path_modifiers(*registry_,
                                              put(kOpen, "{\"modifiers\": [" + good + "]}"));
         },
         422, "Dogbone modifier requires a closed path"},
        {"bad body wins over If-Match",
         [&] { return paths::set_path_modifier(*registry_, put(kOuter, "{}", "99")); }, 422,
         "style must be a string"},
        {"no body", [&] { return paths::set_path_modifier(*registry_, put(kOuter, "")); }, 400,
         "invalid or missing JSON body"},
        {"stale If-Match",
         [&] { return paths::set_path_modifier(*registry_, put(kOuter, good, "99")); }, 409,
         "If-Match precondition failed; rebase and retry"},
        {"stale clear",
         [&] {
             return paths::clear_path_modifier(
                 *registry_, with_if_match(at_path(Method::Delete, kOuter), "99"));
         },
         409, "If-Match precondition failed; rebase and retry"},
        {"paths not an array", [&] { return batch(R"({"paths": {}})"); }, 422,
         "paths must be an array"},
        {"item not an object", [&] { return batch(R"({"paths": [1]})"); }, 422,
         "each paths[] item must be an object"},
        {"part_id a number", [&] { return batch(R"({"paths": [{"part_id": 42}]})"); }, 422,
         "unknown part_id: 42"},
        {"part_id absent", [&] { return batch(R"({"paths": [{}]})"); }, 422,
         "unknown part_id: null"},
        {"path_id absent",
         [&] { return batch(std::string(R"({"paths": [{"part_id": ")") + kPlate + "\"}]}"); }, 422,
         "unknown path_id: null"},
        {"path of another part",
         [&] {
             // The path exists, but on the part "other". An entry is valid only if the path
             // belongs to the part named beside it.
             return batch(std::string(R"({"paths": [{"part_id": ")") + kPlate +
                          R"(", "path_id": ")" + kElsewhere + "\"}]}");
         },
         422, std::string("unknown path_id: ") + kElsewhere},
        {"listed twice",
         [&] {
             // The repeated path is not next to its first mention, so comparing neighbours would
             // not be enough to find it.
             return batch("{\"paths\": [" + entry_outer + "," + entry_hole + "," + entry_outer +
                          "]}");
         },
         422, std::string("path ") + kOuter + " is listed more than once"},
        {"third entry bad",
         [&] {
             // Two good entries come before the bad one. The batch must be checked to its end
             // before anything is applied, or these two would leave a step behind.
             return batch("{\"paths\": [" + entry_outer + "," + entry_hole +
                          ", {\"part_id\": \"x\"}]}");
         },
         422, "unknown part_id: x"},
    };
    for (const auto& c : cases) {
        const auto answer = c.call();
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
        EXPECT_EQ(json_of(answer)["message"], c.message) << c.what;
    }
    EXPECT_EQ(revision(), before);
    EXPECT_EQ(undo_depth(), depth);
    EXPECT_EQ(base_->path(uuid(kOuter))->as_dogbone(), nullptr);
}

// Two paths change in one request and share one revision of the undo history: a single undo has to
// bring back both objects, and a single redo both stacks.
TEST_F(GeometryRoutes, BatchIsOneStepAndItsUndoRestoresEveryPath) {
    const path::PathPtr outer = base_->path(uuid(kOuter));
    const path::PathPtr hole = base_->path(uuid(kHole));
    // The hole is listed first although kOuter sorts first, so the order of the event can be told
    // apart from map order. kOuter gets diameter 3 inside and 2 outside.
    const std::string body = std::string(R"({"paths": [{"part_id": ")") + kPlate +
                             R"(", "path_id": ")" + kHole +
                             R"(", "modifiers": [{"style": "CORNER", "diameter": 1}]},
                                {"part_id": ")" +
                             kPlate + R"(", "path_id": ")" + kOuter +
                             R"(", "modifiers": [{"style": "CORNER", "diameter": 3},
                                                 {"style": "CORNER", "diameter": 2}]}]})";
    const int64_t before = revision();
    const auto answer = paths::set_path_modifiers_batch(*registry_, request(Method::Post, body));
    ASSERT_EQ(answer.status, 200u) << answer.body;
    EXPECT_EQ(undo_label(), "Set path modifier stacks");
    // Changes follow the request's order. For kOuter the inner layer is reached through "base", so
    // the diameter there is 3, the first of its list.
    const Json changes = last_event(before, "paths.modifiers.changed")["changes"];
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0]["path"]["id"], kHole);
    EXPECT_EQ(changes[1]["path"]["id"], kOuter);
    EXPECT_EQ(changes[1]["path"]["base"]["modifier"]["diameter"], 3);
    const int64_t applied = revision();
    undo();
    // Compared by pointer: undo puts back the stored objects and does not rebuild paths that
    // merely look the same.
    EXPECT_EQ(base_->path(uuid(kOuter)), outer);
    EXPECT_EQ(base_->path(uuid(kHole)), hole);
    const Json reverted = last_event(applied, "paths.modifiers.changed")["changes"];
    EXPECT_EQ(reverted[0]["path"]["id"], kHole);  // entry order, though restored last to first
    EXPECT_EQ(reverted[1]["path"]["modifier"], nullptr);
    redo();
    EXPECT_NE(base_->path(uuid(kHole))->as_dogbone(), nullptr);

    // An empty batch still takes a step.
    const int64_t empty_at = revision();
    ASSERT_EQ(paths::set_path_modifiers_batch(*registry_, request(Method::Post, R"({"paths": []})"))
                  .status,
              200u);
    // The event is still logged, with an empty array of changes, so a listener must cope with a
    // batch that touches nothing.
    EXPECT_EQ(last_event(empty_at, "paths.modifiers.changed")["changes"], Json::array());
}

// Exercises the part modifier reader by itself. A body falls in one of three groups: not a JSON
// object, 400; an object of the wrong shape or value, 422; or accepted, which the table marks with
// status 0.
TEST_F(GeometryRoutes, PartModifierBodiesAreReadAsTheWireRecord) {
    struct Case {
        std::string body;
        unsigned status;  // 0: accepted
        std::string message;
    };
    // Null is not treated alike everywhere: for scale, rotation and pivot it is accepted, for
    // enabled it is a shape error. Unknown keys such as "colour" are passed over. Type and axis
    // are case-sensitive, so "Transform" and "x" are refused. A scale must be above 0, however
    // small: 1e-310 still counts. A flip without an axis gets a message of its own instead of the
    // shape error.
    const std::vector<Case> cases{
        {"", 400, "invalid or missing JSON body"},
        {"[]", 400, "invalid or missing JSON body"},
        {R"({"type":"transform","scale":1})", 0, ""},
        {R"({"type":"transform","scale":1e-310})", 0, ""},
        {R"({"type":"transform","scale":2,"colour":"red","rotation":null,"pivot":null})", 0, ""},
        {R"({"type":"transform","label":"Move","enabled":true})", 0, ""},
        {R"({"type":"transform","scale":null})", 0, ""},
        {R"({"type":"transform","scale":0})", 422,
         "transform modifier scale must be a positive finite number"},
        {R"({"type":"transform","scale":-2})", 422,
         "transform modifier scale must be a positive finite number"},
        {R"({"type":"flip","enabled":true})", 422, "flip modifier requires an axis (X or Y)"},
        {R"({"type":"flip","axis":"x"})", 422,
         "modifier shape invalid: unknown variant `x`, expected `X` or `Y`"},
        {R"({"type":"flip","axis":"X","pivot":{"anchor":"MIDDLE"}})", 422,
         "modifier shape invalid: unknown variant `MIDDLE`, expected one of `TOP_LEFT`, "
         "`TOP_RIGHT`, `BOTTOM_LEFT`, `BOTTOM_RIGHT`, `CENTER`"},
        {R"({"label":"Move"})", 422, "unknown modifier type: null"},
        {R"({"type":"","scale":1})", 422, "unknown modifier type: "},
        {R"({"type":"Transform","scale":1})", 422, "unknown modifier type: Transform"},
        {R"({"type":5})", 422,
         "modifier shape invalid: invalid type: integer `5`, expected a string"},
        {R"({"type":"transform","scale":1,"enabled":null})", 422,
         "modifier shape invalid: invalid type: null, expected a boolean"},
        {R"({"type":"transform","scale":"2"})", 422,
         "modifier shape invalid: invalid type: string \"2\", expected f64"},
        {R"({"type":"transform","scale":1,"pivot":"CENTER"})", 422,
         "modifier shape invalid: invalid type: string \"CENTER\", expected struct PivotDto"},
    };
    for (const auto& c : cases) {
        const auto read = paths::read_part_modifier_body(c.body);
        if (c.status == 0) {
            EXPECT_TRUE(read) << c.body;
            continue;
        }
        // ASSERT and not EXPECT: the lines below read the error, which is there only if the body
        // was refused.
        ASSERT_FALSE(read) << c.body;
        EXPECT_EQ(read.error().status, c.status) << c.body;
        EXPECT_EQ(json_of(read.error())["message"], c.message) << c.body;
    }
    // What a client leaves out takes the value a user means by leaving it
    // out: the layer acts, at the part's own size.
    const auto plain = paths::read_part_modifier_body(R"({"type":"transform","translate_x":10})");
    EXPECT_EQ(plain->label, "");
    EXPECT_TRUE(plain->enabled);
    EXPECT_EQ(plain->scale, 1.0);
    EXPECT_EQ(plain->translate_x, 10.0);
    // Fields left out stay unset instead of becoming 0, so later code can still tell "not given"
    // from a zero sent by the client.
    EXPECT_FALSE(plain->translate_y || plain->rotation || plain->pivot);
    EXPECT_FALSE(
        paths::read_part_modifier_body(R"({"type":"flip","axis":"X","enabled":false})")->enabled);
    // A pivot may give one coordinate alone. The other coordinate and the anchor stay unset; the
    // reader does not fill them in.
    const auto anchored =
        paths::read_part_modifier_body(R"({"type":"transform","scale":2,"pivot":{"x":10}})");
    EXPECT_EQ(anchored->pivot->x, 10.0);
    EXPECT_FALSE(anchored->pivot->anchor || anchored->pivot->y);
}

// Calls the index parser with a stack of two layers, so 0 and 1 are the valid results. Text that
// is no number and numbers out of range end in the same 404.
TEST_F(GeometryRoutes, ModifierIndexReadsASigned32BitDecimal) {
    struct Case {
        std::string text;
        std::optional<size_t> index;
        std::string shown;
    };
    // A sign and leading zeros are allowed, so "+1" and "01" both give 1 and "-0" gives 0. Spaces,
    // fractions and two signs are not. 2147483648 is one above the largest signed 32-bit value;
    // -2147483648 still fits but is negative, and 2 is one past the last layer. The message
    // repeats the text as sent.
    const std::vector<Case> cases{
        {"0", 0, ""},
        {"+1", 1, ""},
        {"01", 1, ""},
        {"-0", 0, ""},
        {"1.0", {}, "1.0"},
        {"x", {}, "x"},
        {"-1", {}, "-1"},
        {"2", {}, "2"},
        {"", {}, ""},
        {"+-1", {}, "+-1"},
        {" 1", {}, " 1"},
        {"2147483648", {}, "2147483648"},
        {"-2147483648", {}, "-2147483648"},
    };
    for (const auto& c : cases) {
        const auto index =
            paths::parse_modifier_index(request(Method::Patch, {}, {{"index", c.text}}), 2);
        if (c.index) {
            EXPECT_EQ(index, *c.index) << c.text;
            continue;
        }
        ASSERT_FALSE(index) << c.text;
        EXPECT_EQ(index.error().status, 404u);
        EXPECT_EQ(json_of(index.error())["message"], "no modifier at index: " + c.shown) << c.text;
    }
}

// Builds a stack of two layers, edits and removes them, then walks back through the history. Each
// edit puts a whole chain in the project in place of the former one, which is what lets undo
// return the earlier object.
TEST_F(GeometryRoutes, PartModifierStackEditsSwapWholeChains) {
    const auto push = [&](std::string body) {
        return paths::push_part_modifier(*registry_, at_part(Method::Post, std::move(body)));
    };
    const int64_t before = revision();
    ASSERT_EQ(push(R"({"type":"transform","enabled":true,"scale":2,"translate_x":5,
                      "pivot":{"anchor":"BOTTOM_LEFT"}})")
                  .status,
              200u);
    // The plate was added first, yet it is last now: the swap takes the part out and adds the new
    // one at the end. Callers that remember a part's position must look it up again.
    EXPECT_EQ(part_names().back(), "plate");
    EXPECT_EQ(undo_label(), "Set part modifiers");
    const Json pushed = last_event(before, "part.modifiers.changed");
    // The chain is told from the outside in, like a path's layers: the transform is the part's own
    // modifier and the part below, under "base", has none.
    EXPECT_EQ(pushed["part"]["modifier"]["scale"], 2);
    EXPECT_EQ(pushed["part"]["base"]["modifier"], nullptr);
    EXPECT_EQ(pushed["part"]["source"], nullptr);
    // The hole, scaled about the bottom-left corner and moved 5 mm right.
    const Json hole =
        json_of(paths::get_path_geometry(*registry_, at_path(Method::Get, kHole)))["segments"][0];
    // The part's box starts at (0, 0), so the pivot adds nothing: 50 times 2 plus 5 gives 105, and
    // the radius of 5 doubles to 10. The route thus answers the path as it looks after the layers,
    // not as stored.
    EXPECT_EQ(hole["center"]["x"], 105);
    EXPECT_EQ(hole["radius"], 10);
    // Kept to compare by identity after the undos below.
    const std::shared_ptr<part::Part> one_layer = plate();

    ASSERT_EQ(push(R"({"type":"flip","enabled":true,"axis":"Y","label":"Mirror"})").status, 200u);
    // Index 0 turned into a flip keeps its place under the second layer.
    const auto updated = paths::update_part_modifier(
        *registry_,
        at_part(Method::Patch, R"({"type":"flip","axis":"X","enabled":false})", {{"index", "0"}}));
    ASSERT_EQ(updated.status, 200u) << updated.body;
    // Index 0 is the layer nearest the base part, the first one pushed; later pushes take higher
    // indices. The update may change a layer's type, and the layer above keeps its label.
    const auto stack = paths::read_modifier_stack(*plate());
    ASSERT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack[0].type, records::PartModifierType::Flip);
    EXPECT_EQ(stack[1].label, "Mirror");

    // Removing both layers leaves the very base part.
    ASSERT_EQ(
        paths::remove_part_modifier(*registry_, at_part(Method::Delete, {}, {{"index", "+1"}}))
            .status,
        200u);
    ASSERT_EQ(paths::remove_part_modifier(*registry_, at_part(Method::Delete, {}, {{"index", "0"}}))
                  .status,
              200u);
    EXPECT_EQ(plate(), base_);
    // Five steps were made: two pushes, an update and two removals. Four undos therefore stop just
    // after the first push, with the one-layer chain in place.
    undo();
    undo();
    undo();
    undo();
    EXPECT_EQ(plate(), one_layer);  // the chain object itself comes back
    // Undo swaps parts the same way, so the plate is last in the list again.
    EXPECT_EQ(part_names().back(), "plate");

    // A stale If-Match wins over a bad index; a bad index changes nothing.
    const int64_t at = revision();
    const auto stale = paths::remove_part_modifier(
        *registry_, with_if_match(at_part(Method::Delete, {}, {{"index", "9"}}), "1"));
    EXPECT_EQ(stale.status, 409u);
    const auto missing =
        paths::remove_part_modifier(*registry_, at_part(Method::Delete, {}, {{"index", "9"}}));
    EXPECT_EQ(json_of(missing)["message"], "no modifier at index: 9");
    // The part "other" has no layers, so even index 0 is out of range. The body is valid, which
    // leaves the index as the reason for the 404.
    const auto bare_update = paths::update_part_modifier(
        *registry_, at_part(Method::Patch, R"({"type":"flip","axis":"X"})", {{"index", "0"}},
                            "50000000-0000-4000-8000-000000000007"));
    EXPECT_EQ(bare_update.status, 404u);
    EXPECT_EQ(revision(), at);
}

// The push does not carry the layers below over untouched. The transform found under the new flip
// has a translate_z of 0, although 3 was set on it before.
TEST_F(GeometryRoutes, AnEditOfTheStackDropsTranslateZ) {
    auto moved = part::TransformPart::create(
        base_, "Lift", part::Pivot::anchored(part::PivotAnchor::Center), 0, 0, 1, 0);
    ASSERT_TRUE(moved);
    (*moved)->set_translate_z(3);
    // Puts the chain in the project by hand in place of its base part, without a route and so
    // without an undo step. The base has to leave first, since the chain answers to the same id
    // and requests look parts up by it.
    session_->project()->remove_part(*base_);
    session_->project()->add_part(*moved);
    ASSERT_EQ(paths::push_part_modifier(
                  *registry_, at_part(Method::Post, R"({"type":"flip","axis":"X","enabled":true})"))
                  .status,
              200u);
    // The view tells which kind of layer it stands for by which pointer is set. It is checked
    // before use at both levels, as a part without layers has no view to read.
    const auto view = plate()->as_modifier();
    ASSERT_TRUE(view && view->flip);
    const auto inner = view->flip->base()->as_modifier();
    ASSERT_TRUE(inner && inner->transform);
    EXPECT_EQ(inner->transform->params().translate_z, 0.0);
}

// Checks that a chain which left the project and came back still follows the base part. The path's
// diameter is changed while the older chain is in place again, and the route must show the new
// value through it.
TEST_F(GeometryRoutes, AChainPutBackByUndoFollowsLaterChangesOfItsPaths) {
    const auto push = [&](const char* body) {
        return paths::push_part_modifier(*registry_, at_part(Method::Post, body)).status;
    };
    const auto dogbone = [&](double diameter) {
        return paths::set_path_modifier(*registry_, at_path(Method::Put, kInner,
                                                            R"({"style": "CORNER", "diameter": )" +
                                                                std::to_string(diameter) + "}"))
            .status;
    };
    // Reads through the path route, so the value comes by way of the chain and not straight from
    // base_, where the change would be visible in either case.
    const auto shown_diameter = [&] {
        return json_of(
            paths::get_path(*registry_, at_path(Method::Get, kInner)))["modifier"]["diameter"];
    };
    ASSERT_EQ(dogbone(2), 200u);
    // At scale 1 the number sent and the number shown can be compared directly, with no question
    // of the layer scaling the diameter.
    ASSERT_EQ(push(R"({"type":"transform","enabled":true,"scale":1,"translate_x":1000})"), 200u);
    ASSERT_EQ(push(R"({"type":"flip","enabled":true,"axis":"X"})"), 200u);
    // Back to the one-layer chain, whose paths were read (and kept) before
    // the second chain was built over the same base part. A new diameter
    // keeps every path's name, so only the base part's report of the
    // change can tell the chain.
    undo();
    ASSERT_EQ(dogbone(4), 200u);
    EXPECT_EQ(shown_diameter(), 4);
    // This takes back the diameter of 4 and not a push, since the undo before it already removed
    // the flip. The older value of 2 has to reach the chain as well.
    undo();
    EXPECT_EQ(shown_diameter(), 2);
}

// Works through the life of two groups: creation, membership, renaming, deletion and undo. Calls
// that change nothing must not take a revision, so the revision is compared after each kind of
// them.
TEST_F(GeometryRoutes, PathGroupsAreEditedOneStepAtATime) {
    const auto create = [&](std::string body) {
        return paths::create_path_group(*registry_, at_part(Method::Post, std::move(body)));
    };
    const int64_t before = revision();
    struct Refusal {
        std::string body;
        unsigned status;
        std::string message;
    };
    // Name, list type, entry type and ownership each have their own message. An id from another
    // part is well formed but refused, so a group can't be created holding a path that its part
    // lacks.
    for (const auto& r : std::vector<Refusal>{
             {"", 400, "invalid or missing JSON body"},
             {R"({"name": "  "})", 422, "name must be a non-blank string"},
             {R"({"name": "a", "path_ids": "x"})", 422, "path_ids must be an array of strings"},
             {R"({"name": "a", "path_ids": [5]})", 422, "path_ids entries must be UUID strings"},
             {std::string(R"({"name": "a", "path_ids": [")") + kElsewhere + "\"]}", 422,
              std::string("path_ids contains an id that does not belong to this part: ") +
                  kElsewhere},
         }) {
        const auto answer = create(r.body);
        EXPECT_EQ(answer.status, r.status) << r.body;
        EXPECT_EQ(json_of(answer)["message"], r.message) << r.body;
    }
    EXPECT_EQ(revision(), before);

    // A null list creates a group without members, the same as having nothing to list.
    ASSERT_EQ(create(R"({"name": "empty", "path_ids": null})").status, 200u);
    ASSERT_EQ(create(std::string(R"({"name": "pair", "path_ids": [")") + kInner + "\", \"" +
                     kInner + "\", \"" + kHole + "\"]}")
                  .status,
              200u);
    const auto groups = base_->path_groups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_TRUE(groups[0]->members().empty());
    // kInner was sent twice and is stored once, at the place of its first mention. The members
    // follow the request's order.
    EXPECT_EQ(groups[1]->members(), (std::vector<lib_base::Uuid>{uuid(kInner), uuid(kHole)}));
    // The request doesn't choose a group's id, so the tests read it back from the part; creation
    // order gives the positions 0 and 1.
    const std::string first = groups[0]->id().to_string();
    const std::string pair = groups[1]->id().to_string();
    const auto in_group = [&](const std::string& group, Method method, std::string body = {}) {
        return at_part(method, std::move(body), {{"groupId", group}});
    };

    // Membership: a second add and a stray remove answer without a step.
    const int64_t added_at = revision();
    const std::string outer_body = std::string(R"({"path_id": ")") + kOuter + "\"}";
    ASSERT_EQ(
        paths::add_path_to_path_group(*registry_, in_group(first, Method::Post, outer_body)).status,
        200u);
    // Braces around one value build an array with one item, so this compares with a list of ids
    // and not with a bare string.
    EXPECT_EQ(last_event(added_at, "path_group.changed")["path_ids"], (Json{kOuter}));
    const int64_t once = revision();
    const auto again =
        paths::add_path_to_path_group(*registry_, in_group(first, Method::Post, outer_body));
    EXPECT_EQ(again.status, 200u);
    // Adding a member again answers 200 with the revision already reached, so a client can repeat
    // the call without growing the undo history.
    EXPECT_EQ(json_of(again)["revision"], once);
    EXPECT_EQ(revision(), once);
    // Removal is lenient where adding is not: an id that isn't in the group is answered with 200
    // and no step, even one the part doesn't know, while adding such an id gives 422.
    EXPECT_EQ(paths::remove_path_from_path_group(
                  *registry_, in_group(first, Method::Post,
                                       R"({"path_id": "90000000-0000-4000-8000-00000000000a"})"))
                  .status,
              200u);
    EXPECT_EQ(revision(), once);
    // The first body has a space before the id. Ids are not trimmed, so it is refused as not being
    // a UUID.
    for (const auto& [body, message] : std::vector<std::pair<std::string, std::string>>{
             {std::string(R"({"path_id": " )") + kOuter + "\"}", "path_id must be a UUID string"},
             {R"({"path_id": 1})", "path_id must be a UUID string"},
             {std::string(R"({"path_id": ")") + kElsewhere + "\"}",
              std::string("path_id does not belong to this part: ") + kElsewhere}}) {
        const auto answer =
            paths::add_path_to_path_group(*registry_, in_group(first, Method::Post, body));
        EXPECT_EQ(answer.status, 422u);
        EXPECT_EQ(json_of(answer)["message"], message);
    }
    ASSERT_EQ(paths::remove_path_from_path_group(
                  *registry_,
                  in_group(pair, Method::Post, std::string(R"({"path_id": ")") + kInner + "\"}"))
                  .status,
              200u);
    EXPECT_EQ(base_->path_groups()[1]->members(), (std::vector<lib_base::Uuid>{uuid(kHole)}));
    const int64_t removed_at = revision();
    undo();  // back in its place before the other member
    EXPECT_EQ(base_->path_groups()[1]->members(),
              (std::vector<lib_base::Uuid>{uuid(kInner), uuid(kHole)}));
    // Undoing a removal is logged as a change with the full member list in its restored order, not
    // just the id that came back.
    EXPECT_EQ(last_event(removed_at, "path_group.changed")["path_ids"], (Json{kInner, kHole}));

    // Rename, then delete and undo: the group comes back first, where it
    // stood.
    const int64_t renamed_at = revision();
    ASSERT_EQ(paths::rename_path_group(*registry_,
                                       in_group(first, Method::Post, R"({"name": "Outline"})"))
                  .status,
              200u);
    EXPECT_EQ(last_event(renamed_at, "path_group.renamed")["name"], "Outline");
    EXPECT_EQ(
        paths::rename_path_group(*registry_, in_group(first, Method::Post, R"({"name": " "})"))
            .status,
        422u);
    ASSERT_EQ(paths::delete_path_group(*registry_, in_group(first, Method::Delete)).status, 200u);
    EXPECT_EQ(undo_label(), "Delete path group");
    const int64_t deleted_at = revision();
    // Deleting the first group moves "pair" to the front. That makes the undo below meaningful:
    // putting the group back at the end would also restore the count, but not the order.
    EXPECT_EQ(base_->path_groups().front()->id().to_string(), pair);
    undo();
    ASSERT_EQ(base_->path_groups().size(), 2u);
    EXPECT_EQ(base_->path_groups().front()->id().to_string(), first);
    EXPECT_EQ(base_->path_groups().back()->id().to_string(), pair);
    // To a listener the undone deletion looks like a creation. The event carries the name given
    // before the deletion, not the one from the first create call.
    EXPECT_EQ(last_event(deleted_at, "path_group.created")["group"]["name"], "Outline");

    // Unknown and nested groups, and a stale revision before the group.
    auto child =
        std::make_shared<part::PathGroup>(uuid("a0000000-0000-4000-8000-00000000000b"), "child");
    // Nested straight through the part's own objects, as the fixture's routes are not needed for
    // it. The routes search the top level alone, so the child's real id is answered just like the
    // made-up "nope".
    base_->path_groups()[0]->add_child(child);
    for (const std::string& group : {std::string("nope"), child->id().to_string()}) {
        const auto answer = paths::delete_path_group(*registry_, in_group(group, Method::Delete));
        EXPECT_EQ(answer.status, 404u);
        EXPECT_EQ(json_of(answer)["message"], "no such path group: " + group);
    }
    // The group doesn't exist either, yet the answer is 409 and not 404: the revision is compared
    // before the group is looked up.
    EXPECT_EQ(
        paths::delete_path_group(*registry_, with_if_match(in_group("nope", Method::Delete), "1"))
            .status,
        409u);
}

}  // namespace
}  // namespace velloran_server::geometry_routes_test
