// Part imports as a client meets them: the built server run alone, drawings
// and board files sent inline or named by path, the parts listed, read and
// deleted over HTTP, and the events read from /v1/events.

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "events_test.hpp"
#include "server_test.hpp"
#include "test_client.hpp"

namespace velloran::part_import_test {
namespace {

namespace fs = std::filesystem;
using velloran_server::testing::HttpResponse;
using velloran_server::testing::Json;
using velloran_server::testing::RequestOptions;

// One LINE entity as DXF pairs of group code and value, each on its own line: 8 is the layer, 10
// and 20 the start point, 11 and 21 the end point.
std::string dxf_line(int x1, int y1, int x2, int y2) {
    return "0\nLINE\n8\n0\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) + "\n11\n" +
           std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
}

// Width and viewBox are both 100, so one user unit is 1 mm. Two rectangles sit in labelled groups
// and the third in none, which gives a split import something left over to name.
constexpr const char* kPanelSvg = R"(<svg xmlns="http://www.w3.org/2000/svg"
    xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape" width="100mm" height="100mm"
    viewBox="0 0 100 100">
  <g inkscape:label="A"><rect x="10" y="10" width="10" height="10"/></g>
  <g inkscape:label="B"><rect x="40" y="10" width="10" height="10"/></g>
  <rect x="80" y="80" width="5" height="5"/>
</svg>)";

class PartImport : public velloran::test_support::EventsTest {
  protected:
    // The base class is set up first, since the folder and the project are made with its helpers.
    // A fatal failure here keeps the test body from running, so the tests can rely on id_ being
    // filled.
    void SetUp() override {
        EventsTest::SetUp();
        files_ = home_folder("drawings");
        id_ = follow_new_project();
        ASSERT_FALSE(id_.empty());
    }

    std::string parts_url() const { return "/projects/" + id_ + "/parts"; }
    HttpResponse import(const std::string& format, const Json& body,
                        const RequestOptions& options = {}) {
        return client_->post(parts_url() + ":import-" + format, body, options);
    }
    // Asked of the server on each call, so a comparison with an answer's revision holds only while
    // nothing has changed the project in between.
    int64_t revision() { return client_->get("/projects/" + id_).json()["revision"]; }
    Json parts() { return client_->get(parts_url()).json(); }
    fs::path write(const std::string& name, const std::string& text) {
        // The temporary stream is destroyed at the end of this statement, so the text is flushed
        // and the file closed before a request can name it. Binary mode keeps the line ends as
        // written.
        std::ofstream(files_ / name, std::ios::binary) << text;
        return files_ / name;
    }
    // The staging folder the server was started with, beside its library.
    bool staging_is_empty() const {
        const fs::path staging = server_->home() / "lib" / "library-staging";
        // A folder that does not exist counts as empty. Otherwise the first iterator is compared
        // with a default one, which is the end.
        return !fs::exists(staging) || fs::directory_iterator(staging) == fs::directory_iterator();
    }
    // Moves the event reader on to the next undo event, so call it once for each step expected. It
    // gives an empty string when no event comes or when the label is not a string, as when there
    // is nothing to undo.
    std::string next_undo_label() {
        const auto event = events_->next_of_type("project.undo.state.changed");
        if (!event)
            return "";
        const Json& label = (*event)["data"]["state"]["next_undo_description"];
        return label.is_string() ? label.get<std::string>() : "";
    }

    fs::path files_;
    std::string id_;
};

TEST_F(PartImport, DrawingsAndBoardsBecomeParts) {
    // Four LINEs of a square, sent inline: one part "part", one closed path.
    const std::string square = "0\nSECTION\n2\nENTITIES\n" + dxf_line(0, 0, 10, 0) +
                               dxf_line(10, 10, 0, 10) + dxf_line(10, 0, 10, 10) +
                               dxf_line(0, 0, 0, 10) + "0\nENDSEC\n0\nEOF\n";
    // The sides are neither in order round the square nor all in one direction: the second sent is
    // the top, and the last runs from (0,0) up to (0,10), against the others. One closed path
    // therefore shows that they are joined by their end points.
    const auto dxf = import("dxf", Json{{"content", square}});
    ASSERT_EQ(dxf.status, 200u) << dxf.body;
    EXPECT_EQ(dxf.json()["revision"], revision());
    EXPECT_EQ(dxf.header("X-Project-Revision"), std::to_string(revision()));
    EXPECT_EQ(dxf.json()["warnings"], Json::array());
    const auto imported = events_->next_of_type("part.imported");
    ASSERT_TRUE(imported);
    const Json part = (*imported)["data"]["part"];
    EXPECT_EQ(part["name"], "part");
    EXPECT_EQ(part["source"], (Json{{"kind", "dxf"}, {"origin_path", nullptr}}));
    // Fatal, because the next check reads the first path.
    ASSERT_EQ((*imported)["data"]["paths"].size(), 1u);
    EXPECT_EQ((*imported)["data"]["paths"][0]["closed"], true);
    EXPECT_EQ(next_undo_label(), "Import part");
    const auto geometry = client_->get(parts_url() + "/" + part["id"].get<std::string>());
    ASSERT_EQ(geometry.status, 200u);
    EXPECT_EQ(geometry.json()["width"], 10);
    EXPECT_TRUE(staging_is_empty());

    // A drawing split by its top-level groups: three parts, one undo step.
    const fs::path panel = write("panel.svg", kPanelSvg);
    const auto svg =
        import("svg", Json{{"path", panel.string()}, {"split_top_level_groups", true}});
    ASSERT_EQ(svg.status, 200u) << svg.body;
    // The groups come first in document order, then what lay outside them, named after the file's
    // stem with "-loose" added. Each part has an event of its own and keeps the path of the whole
    // drawing.
    for (const char* name : {"A", "B", "panel-loose"}) {
        const auto event = events_->next_of_type("part.imported");
        ASSERT_TRUE(event);
        EXPECT_EQ((*event)["data"]["part"]["name"], name);
        EXPECT_EQ((*event)["data"]["part"]["source"]["origin_path"], panel.string());
    }
    // The label names the file and not one of the parts, as the step covers all three.
    EXPECT_EQ(next_undo_label(), "Import panel.svg");

    // A name that is no plain file name.
    const auto named = import("dxf", Json{{"content", square}, {"name", "a/b\\c"}});
    ASSERT_EQ(named.status, 200u) << named.body;
    // Both the slash and the backslash are replaced by an underscore; the import is not refused.
    EXPECT_EQ(parts().back()["name"], "a_b_c");

    // A Gerber layer by path under a name: staged as Top.gbr, the source
    // keeps the caller's path, the coordinates stay the file's, and what the
    // reader skipped comes back as warnings.
    const fs::path board =
        write("board.gbr",
              "%FSLAX33Y33*%%MOMM*%%TF.FileFunction,Profile,NP*%%ADD10C,0.1*%D10*"
              "X50000Y60000D02*X90000Y60000D01*X90000Y80000D01*X50000Y80000D01*X50000Y60000D01*"
              "%AMBAD*9,1,2,3*%%ADD12BAD*%D12*X0Y0D03*X1000Y0D03*X2000Y0D03*M02*");
    const auto gerber = import("gerber", Json{{"path", board.string()}, {"name", "Top"}});
    ASSERT_EQ(gerber.status, 200u) << gerber.body;
    // The three D03 flashes with D12 are gathered into one warning that counts them. Json with a
    // single string in braces is an array of one, which is the form the answer has.
    EXPECT_EQ(gerber.json()["warnings"],
              (Json{"3 flashes of aperture D12 skipped: macro primitive 9 is not supported"}));
    const Json top = parts().back();
    EXPECT_EQ(top["name"], "Top");
    EXPECT_EQ(top["source"], (Json{{"kind", "gerber"}, {"origin_path", board.string()}}));
    // The format gives three decimals in millimetres, so X50000 is 50 mm, the left edge of the
    // profile. The skipped flashes lay at x = 0, 1 and 2 and do not widen the box.
    EXPECT_EQ(top["bbox"]["min_x"], 50);
    EXPECT_TRUE(staging_is_empty());

    // A drill file: hits without a tool are reported.
    const auto drill =
        import("excellon", Json{{"content", "M48\nMETRIC\nT1C0.8\n%\nX1Y1\nT1\nX10Y20\nM30\n"}});
    ASSERT_EQ(drill.status, 200u) << drill.body;
    // X1Y1 comes before T1 is selected, though the header has already defined that tool; X10Y20
    // follows the selection and is kept.
    EXPECT_EQ(drill.json()["warnings"], (Json{"1 hole skipped: no tool is selected"}));

    // A loader failure: nothing changes and nothing stays staged. Content
    // is staged under the server's own name, whatever the part is called.
    const int64_t before = revision();
    const auto broken =
        import("dxf", Json{{"content", "0\nSECTION\n2\nENTITIES\n"}, {"name", "cut"}});
    EXPECT_EQ(broken.status, 422u);
    EXPECT_EQ(broken.json()["message"],
              "dxf import failed: Cannot import 'part.dxf': the DXF file ends before the end of "
              "its ENTITIES section: is it complete?");
    EXPECT_EQ(revision(), before);
    EXPECT_TRUE(staging_is_empty());
}

// A drawing that does not read is the user's to mend: 422 with the reader's
// message, which says where the reading stopped, and no server fault kept.
TEST_F(PartImport, ADrawingThatDoesNotReadIsTheUsersError) {
    const struct {
        const char* kind;
        const char* content;
        const char* message;
    } cases[] = {
        {"dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n1\n",
         "dxf import failed: Cannot import 'part.dxf': the DXF file ends before the end of its "
         "ENTITIES section: is it complete?"},
        {"svg", R"(<svg xmlns="http://www.w3.org/2000/svg"><rect x="1")",
         "svg import failed: Failed to load SVG file 'part.svg': Failed to parse SVG 'part.svg': "
         "line 1: syntax error: tag not closed: `>` not found before end of input"},
        {"step", "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1 = CARTESIAN_POINT((0.,0.,0.));\n",
         "step import failed: Failed to parse STEP file 'part.step': STEP parse error: line 6: "
         "DATA section not terminated by ENDSEC"},
    };
    const int64_t before = revision();
    for (const auto& c : cases) {
        const auto refused = import(c.kind, Json{{"content", c.content}, {"name", "cut"}});
        EXPECT_EQ(refused.status, 422u) << c.kind << ": " << refused.body;
        EXPECT_EQ(refused.json()["code"], "validation_failed") << c.kind;
        EXPECT_EQ(refused.json()["message"], c.message) << c.kind;
    }
    // The revision was read once before the loop, so a change made by any of the three imports
    // shows here.
    EXPECT_EQ(revision(), before);
    EXPECT_EQ(parts(), Json::array());
    EXPECT_TRUE(staging_is_empty());
    // Read after all the refusals: none of them may have been recorded as an exception.
    EXPECT_EQ(client_->get("/debug/exceptions").json(), Json::array());
}

TEST_F(PartImport, ListGetAndDelete) {
    EXPECT_EQ(parts(), Json::array());
    for (const char* name : {"one", "two", "three"}) {
        // Without the split option the whole panel is one part, so three imports give three parts.
        ASSERT_EQ(import("svg", Json{{"content", kPanelSvg}, {"name", name}}).status, 200u);
    }
    // Kept as a snapshot: the first entry is compared again after the part has been deleted and
    // restored.
    const Json listed = parts();
    ASSERT_EQ(listed.size(), 3u);
    const std::string first = listed[0]["id"];
    EXPECT_EQ(listed[0]["name"], "one");

    const auto got = client_->get(parts_url() + "/" + first);
    ASSERT_EQ(got.status, 200u);
    // Reading one part gives the same object as its entry in the list.
    EXPECT_EQ(got.json(), listed[0]);
    RequestOptions stale;
    // The three imports have moved the project past revision 1, so the precondition fails even for
    // a read, and the answer tells the client which revision to rebase on.
    stale.if_match = "1";
    const auto conflict = client_->get(parts_url() + "/" + first, stale);
    EXPECT_EQ(conflict.status, 409u);
    EXPECT_EQ(conflict.json()["current_revision"], revision());
    // An id that is not a UUID is answered as a part that does not exist, not as a malformed
    // request.
    const auto missing = client_->get(parts_url() + "/not-a-uuid");
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(missing.json()["message"], "no such part: not-a-uuid");

    const auto deleted = client_->request("DELETE", parts_url() + "/" + first);
    ASSERT_EQ(deleted.status, 200u) << deleted.body;
    EXPECT_EQ(deleted.header("X-Project-Revision"), std::to_string(revision()));
    const auto event = events_->next_of_type("part.deleted");
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["data"]["part_id"], first);
    // The label is part of the match, so an undo event caused by one of the imports cannot be
    // taken for the deletion's.
    EXPECT_TRUE(events_->next_matching([](const Json& frame) {
        return frame["type"] == "project.undo.state.changed" &&
               frame["data"]["state"]["next_undo_description"] == "Delete part";
    }));
    const Json left = parts();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0]["name"], "two");

    // Undone over HTTP: the part is back, whole, in its place.
    const auto undone = client_->post("/projects/" + id_ + "/undo");
    ASSERT_EQ(undone.status, 200u) << undone.body;
    EXPECT_EQ(undone.header("X-Project-Revision"), std::to_string(revision()));
    const auto restored = events_->next_of_type("part.imported");
    ASSERT_TRUE(restored);
    EXPECT_EQ((*restored)["data"]["part"]["id"], first);
    const Json back = parts();
    ASSERT_EQ(back.size(), 3u);
    // Equality with the snapshot covers the id and all other listed fields, and index 0 shows that
    // the part returns to its old place and is not appended after "three".
    EXPECT_EQ(back[0], listed[0]);
    EXPECT_EQ(back[1]["name"], "two");
    EXPECT_EQ(back[2]["name"], "three");
}

TEST_F(PartImport, BadRequestsChangeNothing) {
    const int64_t before = revision();
    const std::string dxf = parts_url() + ":import-dxf";
    struct Case {
        std::string target;
        std::string body;
        std::optional<std::string> if_match;
        unsigned status;
        std::string message;
    };
    // Some rows also fix the order of the checks. The stale If-Match is answered with 409 before
    // "x" is read as a drawing, and a missing project with 404 likewise. An unknown contour_mode
    // comes earlier still: it gives 422 although the project does not exist and neither path nor
    // content is given.
    const Case cases[] = {
        {dxf, "", std::nullopt, 400, "invalid or missing JSON body"},
        {dxf, "{}", std::nullopt, 400, "missing required field: path or content"},
        {dxf, R"({"path":"a.dxf","content":"x"})", std::nullopt, 400,
         "path and content are mutually exclusive"},
        {dxf, R"({"content":"x"})", "0", 409, "If-Match precondition failed; rebase and retry"},
        {"/projects/p_000000000000/parts:import-dxf", R"({"content":"x"})", std::nullopt, 404,
         "no such project: p_000000000000"},
        {"/projects/p_000000000000/parts:import-step", R"({"contour_mode":"outline_only"})",
         std::nullopt, 422,
         "unknown contour_mode: outline_only (expected HORIZONTAL_FLATS_BY_Z, ALL_PLANAR_FACES, "
         "or OUTLINE_ONLY)"},
        {parts_url() + ":import-svg", R"({"path":"/no/such/board.svg"})", std::nullopt, 422,
         "svg import failed: Failed to load SVG file 'board.svg': "},
    };
    for (const auto& c : cases) {
        RequestOptions options;
        options.if_match = c.if_match;
        // Sent as raw text and not through import(), because the empty body of the first row is
        // not JSON.
        const auto answer = client_->request("POST", c.target, c.body, options);
        EXPECT_EQ(answer.status, c.status) << c.target << " " << c.body << ": " << answer.body;
        const std::string message = answer.json()["message"];
        // An expected message ending in a colon and a blank is only a beginning: the reason that
        // follows it is left open. The row with the missing SVG file is the one that uses this.
        if (c.message.ends_with(": "))
            EXPECT_TRUE(message.starts_with(c.message)) << message;
        else
            EXPECT_EQ(message, c.message) << c.target << " " << c.body;
    }
    // Inline content above the transport's 32 MiB ceiling.
    const auto huge = import("dxf", Json{{"content", std::string(33u << 20, ' ')}});
    EXPECT_EQ(huge.status, 413u);
    // Covers the whole table and the oversized request together, since the revision was read
    // before the first of them.
    EXPECT_EQ(revision(), before);
    EXPECT_EQ(parts(), Json::array());
    EXPECT_TRUE(staging_is_empty());
}

}  // namespace
}  // namespace velloran::part_import_test
