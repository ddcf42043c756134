// The part routes and the import routes called directly: every refusal of
// an import leaves the project and its revision as they were and nothing in
// the staging folder; imports become one undo step with their sources and
// the warnings of what the readers skipped; parts list, read and delete.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "project_file_support.hpp"
#include "test_support.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/http/paths/part_imports.hpp"
#include "velloran_server/http/paths/parts.hpp"
#include "velloran_server/http/support/commands.hpp"

namespace velloran_server::part_routes_test {
namespace {

namespace fs = std::filesystem;
namespace paths = http::paths;
using Json = nlohmann::ordered_json;
using server::ApiRequest;
using server::ApiResponse;
using server::Method;

// Writes one LINE entity as DXF pairs, a group code on one line and its value on the next: 8 is
// the layer, 10 and 20 the start point, 11 and 21 the end point. std::to_string gives six
// decimals, so 10 goes out as "10.000000". The result is a fragment and needs the ENTITIES section
// that the callers put round it.
std::string dxf_line(double x1, double y1, double x2, double y2) {
    return "0\nLINE\n8\n0\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) + "\n11\n" +
           std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
}

// Four LINEs of a 10 mm square, in no chain order, one of them reversed.
std::string dxf_square() {
    // Taken in the order first, third, second, fourth the lines run from 0,0 to 10,0, to 10,10, to
    // 0,10, and the fourth must be walked backwards to get home. A reader that kept the file's
    // order or directions would not find one closed path of four segments. The ENDSEC at the end
    // matters too: text that stops short of it is refused as incomplete.
    return "0\nSECTION\n2\nENTITIES\n" + dxf_line(0, 0, 10, 0) + dxf_line(10, 10, 0, 10) +
           dxf_line(10, 0, 10, 10) + dxf_line(0, 0, 0, 10) + "0\nENDSEC\n0\nEOF\n";
}

// Writes one ARC entity: 10 and 20 are the centre, 40 the radius, 50 and 51 the start and end
// angle. DXF angles are in degrees and run counter-clockwise, so dxf_arc(55, 5, 5, 270, 0) goes
// from 55,0 through the lower right corner to 60,5. An end angle below the start angle is
// therefore legal.
std::string dxf_arc(double cx, double cy, double r, double start, double end) {
    return "0\nARC\n8\n0\n10\n" + std::to_string(cx) + "\n20\n" + std::to_string(cy) + "\n40\n" +
           std::to_string(r) + "\n50\n" + std::to_string(start) + "\n51\n" + std::to_string(end) +
           "\n";
}

// Two labelled groups and one rectangle that stands in no group, so a split import has both cases
// to deal with. The viewBox of 100 units over 100 mm makes one unit one millimetre.
constexpr const char* kPanelSvg = R"(<svg xmlns="http://www.w3.org/2000/svg"
    xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape" width="100mm" height="100mm"
    viewBox="0 0 100 100">
  <g inkscape:label="A"><rect x="10" y="10" width="10" height="10"/></g>
  <g inkscape:label="B"><rect x="40" y="10" width="10" height="10"/></g>
  <rect x="80" y="80" width="5" height="5"/>
</svg>)";

// The format 33 means three whole and three decimal digits, so X50000 is 50 mm and the outline is
// a rectangle from 50,60 to 90,80. Aperture D12 is built on a macro with primitive 9 and is
// flashed three times near the origin; those flashes give the warning that the import test counts.
constexpr const char* kOutlineGerber =
    "%FSLAX33Y33*%%MOMM*%%TF.FileFunction,Profile,NP*%%ADD10C,0.1*%D10*"
    "X50000Y60000D02*X90000Y60000D01*X90000Y80000D01*X50000Y80000D01*X50000Y60000D01*"
    "%AMBAD*9,1,2,3*%%ADD12BAD*%D12*X0Y0D03*X1000Y0D03*X2000Y0D03*M02*";

// Calls the route functions with hand-made requests, with no HTTP server between. GoogleTest
// builds a new fixture for each test, so each one starts with its own registry, a single new
// project and its own undo history. The tests change the project through state_ and look at the
// result through session_.
class PartRoutes : public ::testing::Test {
  protected:
    // The staging folder is only named here, not made, which is why staging_is_empty() has to
    // accept a folder that does not exist. The session kept in session_ is the one the registry
    // handed out for the project, so what the routes do under id_ can be read from it directly.
    void SetUp() override {
        state_.registry = std::make_shared<core::registry::ProjectRegistry>(30000);
        state_.import_staging = dir_.file("staging");
        auto registered = state_.registry->register_new_project(testing::new_project());
        id_ = registered.id;
        session_ = registered.session;
    }

    // Fills in the parameters a router would have taken from the path. emplace adds the project id
    // only when the caller has not given an "id", so one passed in params wins. The path text is
    // the same for all requests, even those for one part; the part's id travels in params alone.
    ApiRequest request(Method method, std::string body = {},
                       std::map<std::string, std::string> params = {}) const {
        ApiRequest r;
        r.method = method;
        r.path = "/projects/" + id_ + "/parts";
        r.body = std::move(body);
        r.params = std::move(params);
        r.params.emplace("id", id_);
        return r;
    }
    // The braces at the call sites, as in {{"content", "x"}}, become a JSON object because each
    // inner pair starts with a string.
    ApiRequest import_request(const Json& body) const { return request(Method::Post, body.dump()); }
    // The id is passed on as it stands, with no parsing, so a test can send text that is no UUID
    // at all.
    ApiRequest part_request(Method method, const std::string& part_id) const {
        return request(method, {}, {{"partId", part_id}});
    }

    // Asks the session for its project on each call, so an expectation after an import, an undo or
    // a redo sees the present list and not one read earlier.
    std::vector<std::shared_ptr<rid_uri::part::Part>> parts() const {
        return session_->project()->parts();
    }
    // The wire names of the events logged after `revision`.
    std::vector<std::string> events_after(int64_t revision) {
        std::vector<std::string> names;
        const auto logged = core::session::events_since(*session_, revision);
        // With no log to read, the empty list makes a comparison with expected names fail, where
        // reading through the empty result would be undefined.
        if (!logged)
            return names;
        for (const auto& entry : *logged)
            names.push_back(core::event_type_name(*entry.event));
        return names;
    }
    // Gives the payloads of one event type in the order they were logged. Tests index into the
    // result, so they check its size with ASSERT first.
    std::vector<Json> event_data_after(int64_t revision, const std::string& type) {
        std::vector<Json> data;
        const auto logged = core::session::events_since(*session_, revision);
        if (!logged)
            return data;
        for (const auto& entry : *logged) {
            if (core::event_type_name(*entry.event) == type)
                data.push_back(core::event_data(*entry.event));
        }
        return data;
    }
    // The label is optional, and an empty optional is unequal to any string, so a missing undo
    // step fails the comparison with its expected label.
    std::optional<std::string> undo_label() {
        return http::support::undo_state_snapshot(*session_).next_undo_description;
    }
    // The existence test must come first, as a directory_iterator throws on a folder that is not
    // there. A default-made iterator is the end iterator, so equality with it means that the
    // folder holds no entry.
    bool staging_is_empty() const {
        return !fs::exists(state_.import_staging) ||
               fs::directory_iterator(state_.import_staging) == fs::directory_iterator();
    }
    // Binary mode keeps the line ends as given on platforms that would translate them. The stream
    // is a temporary, closed at the end of the statement, so the text is on disk before the path
    // is returned to the caller.
    fs::path write(const std::string& name, const std::string& text) const {
        const fs::path file = dir_.file(name);
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    // Declared before state_, so it is destroyed after it: the scratch folder's owner outlives the
    // state whose staging path lies inside that folder.
    testing::ScratchDir dir_{"part-routes"};
    paths::ImportState state_;
    std::string id_;
    std::shared_ptr<core::session::ProjectSession> session_;
};

// Throws when the body is not JSON, so a test that reads a refusal through it also checks that
// refusals are answered in JSON.
Json json_of(const ApiResponse& response) {
    return Json::parse(response.body);
}

// All cases run against the same project, and after each call the revision, the parts and the
// staging folder are compared with the state at the start. A refusal that left something behind is
// named by its own case.
TEST_F(PartRoutes, ImportRefusalsChangeNothing) {
    // A file that does not load is the user's mistake, never kept among
    // the server's captured exceptions.
    auto store = testing::fresh_exception_store();
    const int64_t revision = session_->revision();
    // A directory whose name ends like a DXF file, so the name gives no ground for a refusal and
    // the message has to come from what the path really is.
    const fs::path folder = dir_.file("a-folder.dxf");
    fs::create_directories(folder);
    // Three past the present revision, so it cannot match. It stays wrong for the whole table
    // because no case may move the revision.
    const std::string stale_if_match = std::to_string(revision + 3);
    // Holds the call and not its answer. The loop below makes the call, so the checks on the
    // project come straight after it and not after the whole table has been built.
    struct Case {
        std::string what;
        std::function<ApiResponse()> call;
        uint16_t status;
        std::string message;
    };
    const auto dxf = [&](ApiRequest r) { return paths::import_dxf(state_, r); };
    const auto step = [&](ApiRequest r) { return paths::import_step(state_, r); };
    // Takes the request by value, so the header is added to a copy and the helpers can be nested
    // freely inside a case.
    const auto with_if_match = [&](ApiRequest r) {
        r.headers.emplace_back("if-match", stale_if_match);
        return r;
    };
    const auto unknown_project = [&](ApiRequest r) {
        // Assigns through operator[], because request() has already put the real id there and an
        // emplace would leave it in place.
        r.params["id"] = "nope";
        return r;
    };
    const Case cases[] = {
        {"unknown project",
         [&] {
             return dxf(unknown_project(import_request({{"content", "x"}})));
         },
         404, "no such project: nope"},
        {"stale If-Match",
         [&] {
             return dxf(with_if_match(import_request({{"content", "x"}})));
         },
         409, "If-Match precondition failed; rebase and retry"},
        {"unreadable body", [&] { return dxf(request(Method::Post, "{\"content\":")); }, 400,
         "invalid or missing JSON body"},
        {"array body", [&] { return dxf(request(Method::Post, "[]")); }, 400,
         "invalid or missing JSON body"},
        {"neither",
         [&] {
             // A number is no path and blank text is no content. Both members are present, yet the
             // answer is that both are missing, not that they exclude each other.
             return dxf(import_request({{"path", 5}, {"content", "  "}}));
         },
         400, "missing required field: path or content"},
        {"both",
         [&] {
             // There is no file a.dxf to read, so the message also shows that the two members are
             // weighed against each other before the path is opened.
             return dxf(import_request({{"path", "a.dxf"}, {"content", "x"}}));
         },
         400, "path and content are mutually exclusive"},
        {"NUL in path",
         [&] {
             // The length 7 is needed: built from the bare literal, the string would end at the
             // NUL and hold only "a". The JSON text carries the character as an escape, and
             // parsing it gives the NUL back.
             return dxf(import_request({{"path", std::string("a\0b.dxf", 7)}}));
         },
         422, "path must not contain NUL characters"},
        {"missing file",
         [&] {
             // The request has the full path, but the message gives the file name alone.
             return dxf(import_request({{"path", dir_.file("missing.dxf").string()}}));
         },
         422, "dxf import failed: Cannot read 'missing.dxf': No such file or directory"},
        {"a folder",
         [&] {
             return dxf(import_request({{"path", folder.string()}}));
         },
         422, "dxf import failed: Cannot read 'a-folder.dxf': a directory, not a regular file"},
        {"a folder under a name",
         [&] {
             // A name for the part changes nothing in the refusal: the message still speaks of the
             // caller's folder and not of N.
             return dxf(import_request({{"path", folder.string()}, {"name", "N"}}));
         },
         422, "dxf import failed: Cannot read 'a-folder.dxf': a directory, not a regular file"},
        {"content the loader refuses",
         [&] {
             // The section is opened and never closed by ENDSEC. Content has no file name of its
             // own, so the message calls it part.dxf.
             return dxf(import_request({{"content", "0\nSECTION\n2\nENTITIES\n"}}));
         },
         422,
         "dxf import failed: Cannot import 'part.dxf': the DXF file ends before the end of its "
         "ENTITIES section: is it complete?"},
        {"not STEP",
         [&] {
             return step(import_request({{"content", "hello"}, {"name", "notes"}}));
         },
         // Content is staged under a name of the server's, whatever the part's.
         422, "step import failed: Failed to parse STEP file 'part.step': "},
        {"contour mode in lower case",
         [&] {
             return step(import_request({{"content", "x"}, {"contour_mode", "outline_only"}}));
         },
         422,
         "unknown contour_mode: outline_only (expected HORIZONTAL_FLATS_BY_Z, ALL_PLANAR_FACES, "
         "or OUTLINE_ONLY)"},
        {"contour mode with a blank kept",
         [&] {
             return step(import_request({{"content", "x"}, {"contour_mode", " OUTLINE_ONLY"}}));
         },
         422,
         "unknown contour_mode:  OUTLINE_ONLY (expected HORIZONTAL_FLATS_BY_Z, ALL_PLANAR_FACES, "
         "or OUTLINE_ONLY)"},
        {"contour mode before the project",
         [&] {
             // Three things are wrong here: the mode, the project, and the lack of both path and
             // content. The answer names the mode, so that is looked at first.
             return step(unknown_project(import_request({{"contour_mode", "X"}})));
         },
         422,
         "unknown contour_mode: X (expected HORIZONTAL_FLATS_BY_Z, ALL_PLANAR_FACES, or "
         "OUTLINE_ONLY)"},
        {"a good contour mode, unknown project",
         [&] {
             // The counterpart of the case before: once the mode is good, the unknown project is
             // reported, still ahead of the missing path or content.
             return step(unknown_project(import_request({{"contour_mode", "ALL_PLANAR_FACES"}})));
         },
         404, "no such project: nope"},
        {"contour mode before If-Match",
         [&] {
             // A 422 and not a 409, so a bad mode is also reported ahead of a stale precondition.
             return step(with_if_match(import_request({{"contour_mode", "X"}})));
         },
         422,
         "unknown contour_mode: X (expected HORIZONTAL_FLATS_BY_Z, ALL_PLANAR_FACES, or "
         "OUTLINE_ONLY)"},
        {"unreadable body, STEP", [&] { return step(request(Method::Post, "nope")); }, 400,
         "invalid or missing JSON body"},
    };
    for (const Case& c : cases) {
        const ApiResponse response = c.call();
        EXPECT_EQ(response.status, c.status) << c.what << ": " << response.body;
        const std::string message = json_of(response).value("message", "");
        // An expected message that ends in a colon and a blank is only a beginning, with the
        // reader's own words after it, so it is compared as a prefix. In this table that is the
        // "not STEP" case; the others must match in full.
        if (c.message.ends_with(": ") && c.status == 422)
            EXPECT_TRUE(message.starts_with(c.message)) << c.what << ": " << message;
        else
            EXPECT_EQ(message, c.message) << c.what;
        EXPECT_EQ(session_->revision(), revision) << c.what;
        EXPECT_TRUE(parts().empty()) << c.what;
        EXPECT_TRUE(staging_is_empty()) << c.what;
    }
    EXPECT_TRUE(store->recent_captures(0, std::nullopt, std::nullopt).empty());
}

// The request also carries a blank path, which counts as not given; otherwise it would be refused
// as path and content together.
TEST_F(PartRoutes, InlineDxfBecomesOnePartNamedAfterTheSanitizedName) {
    const int64_t before = session_->revision();
    const ApiResponse answer =
        paths::import_dxf(state_, import_request({{"content", dxf_square()}, {"path", "  "}}));
    ASSERT_EQ(answer.status, 200u) << answer.body;
    const Json ack = json_of(answer);
    EXPECT_EQ(ack["revision"], session_->revision());
    EXPECT_EQ(ack["warnings"], Json::array());
    // The new revision is given twice, in the body and in a header. The check reads the last
    // header, so it depends on the route adding this one at the end.
    EXPECT_EQ(answer.headers.back(),
              (server::Header{"X-Project-Revision", std::to_string(session_->revision())}));
    ASSERT_EQ(parts().size(), 1u);
    const auto part = parts()[0];
    EXPECT_EQ(part->name(), "part");
    ASSERT_EQ(part->paths().size(), 1u);
    const auto path = part->paths().begin()->second;
    EXPECT_TRUE(path->closed());
    EXPECT_EQ(path->segments()->size(), 4u);
    EXPECT_EQ(undo_label(), "Import part");
    // The whole list is compared, so the order counts and a further event from an import would
    // fail here.
    EXPECT_EQ(events_after(before),
              (std::vector<std::string>{"part.imported", "project.persistence.changed",
                                        "project.undo.state.changed"}));
    const auto imported = event_data_after(before, "part.imported");
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0]["part_id"], part->id().to_string());
    // Inline content came from no file: origin_path is still there, as null.
    EXPECT_EQ(imported[0]["part"]["source"], (Json{{"kind", "dxf"}, {"origin_path", nullptr}}));
    EXPECT_EQ(imported[0]["paths"].size(), 1u);
    EXPECT_TRUE(staging_is_empty());

    // Names become one plain file-name component.
    for (const auto& [name, expected] :
         std::vector<std::pair<std::string, std::string>>{{"a/b\\c", "a_b_c"},
                                                          {" x\ny\t", "x_y"},
                                                          {std::string("n\0l", 3), "n_l"},
                                                          {" /", "_"},
                                                          {"   ", "part"},
                                                          {"..", ".."}}) {
        // Blanks at the ends go before the replacing is done: " x\ny\t" loses its blank and its
        // tab first and gives "x_y", where the other order would give "x_y_". Slashes of both
        // kinds, line breaks and NULs inside the name each become one underscore, and a name with
        // nothing left falls back to "part".
        const ApiResponse named =
            paths::import_dxf(state_, import_request({{"content", dxf_square()}, {"name", name}}));
        ASSERT_EQ(named.status, 200u) << named.body;
        EXPECT_EQ(parts().back()->name(), expected) << name;
    }
    // preserve_position only as the value true.
    const std::string far =
        "0\nSECTION\n2\nENTITIES\n" + dxf_line(100, 100, 110, 100) + "0\nENDSEC\n0\nEOF\n";
    // The line runs from x 100 to 110. The text "true" is not the value true, so the part is moved
    // to the origin and min_x is 0; with the boolean the drawing keeps its place and min_x is 100.
    paths::import_dxf(state_, import_request({{"content", far}, {"preserve_position", "true"}}));
    EXPECT_EQ(parts().back()->bounds().min_x, 0.0);
    paths::import_dxf(state_, import_request({{"content", far}, {"preserve_position", true}}));
    EXPECT_EQ(parts().back()->bounds().min_x, 100.0);
    EXPECT_TRUE(staging_is_empty());
}

// A 60 x 40 rectangle with rounded corners drawn as four LINEs and four ARCs
// out of order, two lines backwards: one closed path a pocket can take.
TEST_F(PartRoutes, DxfOutlineOfLinesAndArcsIsOneClosedPath) {
    // Walked counter-clockwise, the outline needs the bottom line from 5,0 to 55,0 and the left
    // line from 0,35 to 0,5, and both are written the other way round. The first arc, from 5,40 to
    // 0,35, leads on to the left line, so an arc stands at each even index below.
    const std::string outline = "0\nSECTION\n2\nENTITIES\n" + dxf_arc(5, 35, 5, 90, 180) +
                                dxf_line(55, 0, 5, 0) + dxf_arc(55, 5, 5, 270, 0) +
                                dxf_line(0, 5, 0, 35) + dxf_line(55, 40, 5, 40) +
                                dxf_arc(5, 5, 5, 180, 270) + dxf_line(60, 5, 60, 35) +
                                dxf_arc(55, 35, 5, 0, 90) + "0\nENDSEC\n0\nEOF\n";
    const int64_t before = session_->revision();
    const ApiResponse answer =
        paths::import_dxf(state_, import_request({{"content", outline}, {"name", "plate"}}));
    ASSERT_EQ(answer.status, 200u) << answer.body;
    ASSERT_EQ(parts().size(), 1u);
    ASSERT_EQ(parts()[0]->paths().size(), 1u);
    const auto path = parts()[0]->paths().begin()->second;
    EXPECT_TRUE(path->closed());
    const auto& segments = *path->segments();
    // An ASSERT, because the index arithmetic in the loop is written for exactly eight segments.
    ASSERT_EQ(segments.size(), 8u);
    for (size_t i = 0; i < segments.size(); ++i) {
        // Arcs and lines alternate; every corner turns a quarter
        // counter-clockwise about a centre 5 mm in from both sides.
        EXPECT_EQ(segments[i].is_arc(), i % 2 == 0) << i;
        if (segments[i].is_arc()) {
            EXPECT_NEAR(segments[i].radius, 5.0, 1e-9) << i;
            // acos(0) is a quarter turn in radians, about 1.5708. The sign is part of the check: a
            // corner walked clockwise would have a negative sweep.
            EXPECT_NEAR(segments[i].sweep, std::acos(0.0), 1e-9) << i;
        }
        // (i + 7) % 8 is the segment before i without going below zero in an unsigned index: 0
        // gives 7 and 1 gives 0. The step from 7 back to 0 tests the join that closes the path.
        EXPECT_NEAR(segments[i].start.x, segments[(i + 7) % 8].end.x, 1e-9) << i;
        EXPECT_NEAR(segments[i].start.y, segments[(i + 7) % 8].end.y, 1e-9) << i;
    }
    const auto bounds = parts()[0]->bounds();
    EXPECT_NEAR(bounds.min_x, 0.0, 1e-9);
    EXPECT_NEAR(bounds.max_x, 60.0, 1e-9);
    EXPECT_NEAR(bounds.max_y, 40.0, 1e-9);
    const auto imported = event_data_after(before, "part.imported");
    ASSERT_EQ(imported.size(), 1u);
    ASSERT_EQ(imported[0]["paths"].size(), 1u);
    EXPECT_EQ(imported[0]["paths"][0]["closed"], true);
}

TEST_F(PartRoutes, SplitSvgIsOneUndoStep) {
    const fs::path panel = write("panel.svg", kPanelSvg);
    const int64_t before = session_->revision();
    const ApiResponse answer = paths::import_svg(
        state_, import_request({{"path", panel.string()}, {"split_top_level_groups", true}}));
    ASSERT_EQ(answer.status, 200u) << answer.body;
    // The groups come first, in the order of the document, and what stands outside them is
    // gathered in a last part named after the file.
    ASSERT_EQ(parts().size(), 3u);
    EXPECT_EQ(parts()[0]->name(), "A");
    EXPECT_EQ(parts()[1]->name(), "B");
    EXPECT_EQ(parts()[2]->name(), "panel-loose");
    EXPECT_EQ(undo_label(), "Import panel.svg");
    const auto imported = event_data_after(before, "part.imported");
    ASSERT_EQ(imported.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(imported[i]["part_id"], parts()[i]->id().to_string());
        // The source keeps the full path given in the request, while the undo label shows only the
        // file name.
        EXPECT_EQ(imported[i]["part"]["source"]["origin_path"], panel.string());
    }

    // Undo removes the three, newest first; redo brings them back in order.
    const int64_t imported_at = session_->revision();
    ASSERT_TRUE(http::support::undo_last_command(*session_));
    EXPECT_TRUE(parts().empty());
    const auto deleted = event_data_after(imported_at, "part.deleted");
    ASSERT_EQ(deleted.size(), 3u);
    EXPECT_EQ(deleted[0]["part_id"], imported[2]["part_id"]);
    EXPECT_EQ(deleted[2]["part_id"], imported[0]["part_id"]);
    {
        // The map of sources is guarded by its own mutex, so the test takes it as well. The inner
        // braces release it before the redo below, after which the sources are there again.
        std::lock_guard lock(session_->part_sources_mutex);
        EXPECT_TRUE(session_->part_sources.empty());
    }
    ASSERT_TRUE(http::support::redo_last_command(*session_));
    ASSERT_EQ(parts().size(), 3u);
    EXPECT_EQ(parts()[2]->name(), "panel-loose");
    EXPECT_EQ(paths::part_source(*session_, parts()[0]->id())->origin_path, panel.string());

    // The same document inline: the label names the format.
    ASSERT_EQ(paths::import_svg(state_, import_request({{"content", kPanelSvg},
                                                        {"split_top_level_groups", true}}))
                  .status,
              200u);
    EXPECT_EQ(undo_label(), "Import svg");
    // Without the split the whole drawing is one part, and the label then takes that part's name,
    // as it does for the inline DXF.
    ASSERT_EQ(paths::import_svg(state_, import_request({{"content", kPanelSvg}})).status, 200u);
    EXPECT_EQ(parts().back()->name(), "part");
    EXPECT_EQ(undo_label(), "Import part");
}

TEST_F(PartRoutes, PcbFilesThatDrawNothingAreRefused) {
    // Text of another kind, an empty file or a board cut before its first
    // flash is the user's to mend: 422, nothing added.
    const std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"5\" "
        "height=\"5\"/></svg>\n";
    // Defines and selects an aperture, then moves with D02. No D01 draws and no D03 flashes, so
    // the text is real Gerber that still leaves nothing to import.
    const std::string cut = "%FSLAX33Y33*%%MOMM*%\n%ADD10C,0.6*%\nD10*\nX1000Y1000D02*\n";
    const fs::path empty = write("empty.gbr", "");
    const fs::path empty_drill = write("empty.drl", "");
    // The flag picks the route in the loop below. In the messages a file goes by its own name and
    // inline content by part.gbr.
    const struct {
        bool gerber;
        Json body;
        std::string message;
    } cases[] = {
        {true,
         {{"path", empty.string()}},
         "gerber import failed: Nothing to import from 'empty.gbr': it holds no Gerber data (no "
         "statement draws or flashes)"},
        {true,
         {{"path", "/etc/passwd"}},
         "gerber import failed: Nothing to import from 'passwd': it holds no Gerber data (no "
         "statement draws or flashes)"},
        {true,
         {{"content", svg}},
         "gerber import failed: Nothing to import from 'part.gbr': it holds no Gerber data (no "
         "statement draws or flashes)"},
        {true,
         {{"content", cut}},
         "gerber import failed: Nothing to import from 'part.gbr': it holds no Gerber data (no "
         "statement draws or flashes)"},
        {false,
         {{"path", empty_drill.string()}},
         "excellon import failed: Nothing to import from 'empty.drl': it holds no Excellon data "
         "(no hole or slot)"},
    };
    for (const auto& c : cases) {
        const ApiResponse answer = c.gerber
                                       ? paths::import_gerber(state_, import_request(c.body))
                                       : paths::import_excellon(state_, import_request(c.body));
        EXPECT_EQ(answer.status, 422u) << c.body.dump();
        EXPECT_EQ(json_of(answer)["message"], c.message);
    }
    // Checked once after the loop: nothing in it takes a part away, so one added by any of the
    // cases would still be here.
    EXPECT_TRUE(parts().empty());
}

TEST_F(PartRoutes, GerberUnderANameIsStagedAndKeepsTheCallersPath) {
    const fs::path board = write("board.gbr", kOutlineGerber);
    const ApiResponse answer =
        paths::import_gerber(state_, import_request({{"path", board.string()}, {"name", "Top"}}));
    ASSERT_EQ(answer.status, 200u) << answer.body;
    // Braces round a single string make a JSON array of one element, which is the form of the
    // warnings.
    EXPECT_EQ(json_of(answer)["warnings"],
              (Json{"3 flashes of aperture D12 skipped: macro primitive 9 is not supported"}));
    ASSERT_EQ(parts().size(), 1u);
    EXPECT_EQ(parts()[0]->name(), "Top");
    // The outline stays at x 50 though preserve_position is not asked for, unlike the DXF line
    // that is moved to the origin. The value also shows that the skipped flashes near x 0 add
    // nothing to the bounds.
    EXPECT_EQ(parts()[0]->bounds().min_x, 50.0);
    const auto source = paths::part_source(*session_, parts()[0]->id());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->kind, "gerber");
    EXPECT_EQ(source->origin_path, board.string());
    EXPECT_TRUE(staging_is_empty());

    // A relative path is made absolute against the working directory.
    const fs::path cwd = fs::current_path();
    // The working directory belongs to the whole process. It is put back right after the call and
    // before the checks, because a failed ASSERT leaves the test at once and later tests would
    // then run in this folder.
    fs::current_path(dir_.path());
    const ApiResponse relative =
        paths::import_excellon(state_, import_request({{"path", "holes.drl"}}));
    fs::current_path(cwd);
    EXPECT_EQ(relative.status, 422u);
    EXPECT_EQ(json_of(relative)["message"],
              "excellon import failed: Cannot read 'holes.drl': No such file or directory");

    // T1C0.8 in the header defines the tool but does not select it. X1Y1 therefore comes with no
    // tool and is skipped with a warning; the T1 after it selects the tool, and X10Y20 becomes the
    // one path of the part.
    const fs::path drill = write("holes.drl", "M48\nMETRIC\nT1C0.8\n%\nX1Y1\nT1\nX10Y20\nM30\n");
    fs::current_path(dir_.path());
    const ApiResponse drilled =
        paths::import_excellon(state_, import_request({{"path", "holes.drl"}}));
    fs::current_path(cwd);
    ASSERT_EQ(drilled.status, 200u) << drilled.body;
    EXPECT_EQ(json_of(drilled)["warnings"], (Json{"1 hole skipped: no tool is selected"}));
    // The request said only holes.drl; the source holds the absolute path, which stays valid when
    // the working directory changes.
    EXPECT_EQ(paths::part_source(*session_, parts().back()->id())->origin_path, drill.string());
    EXPECT_EQ(parts().back()->name(), "holes");
    EXPECT_EQ(parts().back()->paths().size(), 1u);
}

TEST_F(PartRoutes, ListGetAndDelete) {
    const auto list = [&] {
        return json_of(paths::list_parts(*state_.registry, request(Method::Get)));
    };
    EXPECT_EQ(list(), Json::array());
    for (const char* name : {"one", "two", "three"}) {
        ASSERT_EQ(
            paths::import_dxf(state_, import_request({{"content", dxf_square()}, {"name", name}}))
                .status,
            200u);
    }
    const std::string first = parts()[0]->id().to_string();
    const Json listed = list();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0]["name"], "one");
    EXPECT_EQ(listed[0]["source"]["kind"], "dxf");
    // The expected corners are whole numbers. nlohmann compares integers and floating-point
    // numbers by value, so 10 equals 10.0 here.
    EXPECT_EQ(listed[0]["bbox"], (Json{{"min_x", 0}, {"min_y", 0}, {"max_x", 10}, {"max_y", 10}}));

    const ApiResponse got = paths::get_part(*state_.registry, part_request(Method::Get, first));
    ASSERT_EQ(got.status, 200u);
    EXPECT_EQ(json_of(got), listed[0]);
    // Text that is no UUID and a well-formed UUID that no part has get the same 404 and the same
    // message, with the id repeated as it was sent.
    for (const std::string& bad :
         {std::string("not-a-uuid"), lib_base::Uuid::new_v4().to_string()}) {
        const ApiResponse missing =
            paths::get_part(*state_.registry, part_request(Method::Get, bad));
        EXPECT_EQ(missing.status, 404u);
        EXPECT_EQ(json_of(missing)["message"], "no such part: " + bad);
        EXPECT_EQ(paths::delete_part(*state_.registry, part_request(Method::Delete, bad)).status,
                  404u);
    }
    // The three imports have taken the project past revision 1, so this precondition fails.
    // Reading a part honours If-Match just as changing one does, and the conflict tells the caller
    // the present revision.
    ApiRequest stale = part_request(Method::Get, first);
    stale.headers.emplace_back("if-match", "1");
    const ApiResponse conflict = paths::get_part(*state_.registry, stale);
    EXPECT_EQ(conflict.status, 409u);
    EXPECT_EQ(json_of(conflict)["current_revision"], session_->revision());

    const int64_t before = session_->revision();
    // The same request with only its method changed, so the refused delete is again due to the old
    // revision and not to the part's id.
    stale.method = Method::Delete;
    EXPECT_EQ(paths::delete_part(*state_.registry, stale).status, 409u);
    EXPECT_EQ(session_->revision(), before);
    const ApiResponse deleted =
        paths::delete_part(*state_.registry, part_request(Method::Delete, first));
    ASSERT_EQ(deleted.status, 200u) << deleted.body;
    EXPECT_EQ(list().size(), 2u);
    EXPECT_EQ(undo_label(), "Delete part");
    EXPECT_EQ(event_data_after(before, "part.deleted").size(), 1u);
    // The record of where the part came from goes with it. The id was read from a live part, so
    // parsing it must succeed and value() can be used directly.
    EXPECT_FALSE(paths::part_source(*session_, lib_base::Uuid::parse(first).value()));

    // Undone, the part comes back in its place with its source.
    ASSERT_TRUE(http::support::undo_last_command(*session_));
    const Json again = list();
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[0]["id"], first);
    EXPECT_EQ(again[0]["source"]["kind"], "dxf");
}

// Undoing a delete keeps the order of the parts, for the first, a middle
// and the last part; redo takes the part out again, and a second undo puts
// it back in the same place.
TEST_F(PartRoutes, UndoingADeleteKeepsThePartOrder) {
    const std::vector<std::string> order{"one", "two", "three"};
    for (const std::string& name : order) {
        ASSERT_EQ(
            paths::import_dxf(state_, import_request({{"content", dxf_square()}, {"name", name}}))
                .status,
            200u);
    }
    // Reads the names afresh at each call, so one lambda serves for the list before and after each
    // step.
    const auto names = [&] {
        std::vector<std::string> listed;
        for (const auto& part : parts())
            listed.push_back(part->name());
        return listed;
    };
    ASSERT_EQ(names(), order);
    // Each round ends with its delete undone, so the list is whole again and index still points at
    // the part of that name in the next round.
    for (size_t index = 0; index < order.size(); ++index) {
        SCOPED_TRACE(order[index]);
        // Taken before the delete, since afterwards the same index would belong to the next part
        // or to none.
        const std::string id = parts()[index]->id().to_string();
        ASSERT_EQ(paths::delete_part(*state_.registry, part_request(Method::Delete, id)).status,
                  200u);
        ASSERT_TRUE(http::support::undo_last_command(*session_));
        EXPECT_EQ(names(), order);
        ASSERT_TRUE(http::support::redo_last_command(*session_));
        EXPECT_EQ(names().size(), 2u);
        ASSERT_TRUE(http::support::undo_last_command(*session_));
        EXPECT_EQ(names(), order);
    }
}

}  // namespace
}  // namespace velloran_server::part_routes_test
