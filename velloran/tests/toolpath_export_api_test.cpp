// Toolpaths and their export as a client meets them: the built server run
// alone, a drawing imported as DXF, a pocket cut with a library preset, a
// toolpath job followed on /v1/events, and the G-code and SVG exports.

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "events_test.hpp"
#include "lib_base/uuid.hpp"
#include "rid_uri/library/library_db.hpp"
#include "server_test.hpp"
#include "test_client.hpp"

namespace velloran::toolpath_export_api_test {
namespace {

namespace fs = std::filesystem;
using lib_base::Uuid;
using velloran_server::testing::HttpResponse;
using velloran_server::testing::Json;

// One LINE entity as DXF pairs, a group code on one line and its value on the next: 8 is the
// layer, 10 and 20 the start point, 11 and 21 the end point. dxf_line(10, 10, 50, 10) thus gives a
// line on layer "0" from (10, 10) to (50, 10).
std::string dxf_line(int x1, int y1, int x2, int y2) {
    return "0\nLINE\n8\n0\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) + "\n11\n" +
           std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
}

// A 40 x 30 mm rectangle with its corner at (10, 10), as four loose lines.
std::string rectangle_dxf() {
    // Each line starts where the one before it ended and the fourth returns to (10, 10), so the
    // pieces can be joined into one closed outline. pocket_project() relies on that when it takes
    // the first imported path as the pocket's edge.
    return "0\nSECTION\n2\nENTITIES\n" + dxf_line(10, 10, 50, 10) + dxf_line(50, 10, 50, 40) +
           dxf_line(50, 40, 10, 40) + dxf_line(10, 40, 10, 10) + "0\nENDSEC\n0\nEOF\n";
}

// Reads in binary so that the text can be compared byte for byte with what the server answered. A
// file that cannot be opened gives an empty string, so a comparison with real text fails instead
// of throwing.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names in the folder that are not one of `expected` (temporary files
// left behind, say).
std::vector<std::string> strangers(const fs::path& dir, const std::vector<std::string>& expected) {
    // An expected name that is missing is not reported, so the tests check for wanted files
    // separately. The iterator's order is unspecified, which does no harm as the callers compare
    // the result with an empty list.
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end())
            out.push_back(name);
    }
    return out;
}

// The fixture shared by the tests below. Helpers that return a value check with EXPECT, since
// ASSERT can only be used in a function returning void; after a failed helper the test itself goes
// on, so the tests assert again on what they cannot do without.
class ToolpathExport : public velloran::test_support::EventsTest {
  protected:
    // A preset of a flat end mill from the library the server seeded.
    std::string library_endmill_preset() {
        auto db = rid_uri::library::open_library(server_->library_db());
        EXPECT_TRUE(db);
        if (!db)
            return "";
        // The order by id with a limit of one makes the choice repeatable for a given library,
        // however many flat end mills it holds.
        auto stmt = db->prepare(
            "SELECT p.id FROM tool_preset AS p JOIN tool AS t ON t.id = p.tool_id "
            "WHERE t.type = 'flat_endmill' ORDER BY p.id LIMIT 1");
        // A step that fails counts as no row through value_or(false), so a broken query and a
        // library without a flat end mill both fail here.
        EXPECT_TRUE(stmt && stmt->step().value_or(false));
        return stmt ? std::get<std::string>(stmt->value_at(0).value()) : "";
    }

    // A new project named `name` on a 100 x 80 x 12 mm stock holding the
    // rectangle imported from DXF and a pocket 3 mm deep inside it; the
    // stream follows it.
    std::string pocket_project(const std::string& name) {
        const auto created =
            client_->post("/projects:new",
                          Json{{"name", name}, {"stock", Json{{"x", 100}, {"y", 80}, {"z", 12}}}});
        EXPECT_EQ(created.status, 201u) << created.body;
        const std::string id = created.json()["id"];
        // Subscribed before the import, because the import's own event is read from the stream
        // below and carries the path id the pocket needs.
        events_->subscribe_project(id);
        const auto imported = client_->post("/projects/" + id + "/parts:import-dxf",
                                            Json{{"content", rectangle_dxf()}});
        EXPECT_EQ(imported.status, 200u) << imported.body;
        const auto event = events_->next_of_type("part.imported");
        EXPECT_TRUE(event);
        // Without the event there is no path to cut. The id is still returned, so the caller gets
        // a project without a pocket and an already failed check.
        if (!event)
            return id;
        const std::string path_id = (*event)["data"]["paths"][0]["id"];
        // Heights count from the top of the stock at 0 downwards, so a pocket 3 mm deep ends at
        // -3. The same number comes back as the lowest Z in the moves, the G-code and the
        // summary's bounds.
        const auto pocket = client_->post("/projects/" + id + "/operations",
                                          Json{{"type", "pocket"},
                                               {"name", "Pocket"},
                                               {"tool_preset_id", library_endmill_preset()},
                                               {"edge", Json{{"path_id", path_id}}},
                                               {"properties", Json{{"endDepth", -3}}}});
        EXPECT_EQ(pocket.status, 200u) << pocket.body;
        // The id of the new operation is taken from its event; edit() needs it to address the
        // pocket.
        const auto made = events_->next_of_type("operation.created");
        EXPECT_TRUE(made);
        if (made)
            pocket_id_ = (*made)["data"]["operation"]["id"];
        return id;
    }

    // Starts a job and follows it to its end; the completion event.
    std::optional<Json> generate(const std::string& id) {
        // Callers still check the type of the event they get before they rely on a toolpath being
        // there.
        return run_job(id, std::chrono::seconds(120));
    }

    // The next job event of the project whose job has `job_id`, every other
    // frame skipped.
    std::optional<Json> next_job_event(const std::string& job_id) {
        // The type is tested first, so the job id is looked up only in frames that carry a job.
        // Frames that do not match are dropped, so an event wanted later must not come before the
        // one awaited here.
        return events_->next_matching(
            [&](const Json& frame) {
                return frame["type"].get<std::string>().starts_with("toolpath.job.") &&
                       frame["data"]["job"]["id"] == job_id;
            },
            std::chrono::seconds(120));
    }
    void set_debounce_ms(int ms) {
        // Sends only the debounce. A failed ASSERT here leaves this helper but not the test that
        // called it, which then runs on with the earlier delay.
        const auto set = client_->request("PUT", "/preferences/generation",
                                          Json{{"generation_debounce_ms", ms}}.dump());
        ASSERT_EQ(set.status, 200u) << set.body;
    }

    // Read before and after jobs, exports and refusals to show that none of them counts as a
    // change to the project.
    int64_t revision(const std::string& id) {
        return client_->get("/projects/" + id).json()["revision"];
    }
    // The states met in these tests are "none" before the first toolpath, "ready", "stale" after
    // an edit, and "computing" when a stale toolpath is to be generated automatically.
    std::string status(const std::string& id) {
        return client_->get("/projects/" + id + "/toolpaths/status").json()["state"];
    }
    // Without a value the request is posted with no body at all, which is not the same as posting
    // an empty object; both ways into the route can be tried.
    HttpResponse export_gcode(const std::string& id, const std::optional<Json>& body) {
        return body ? client_->post("/projects/" + id + "/export/gcode", *body)
                    : client_->post("/projects/" + id + "/export/gcode");
    }
    HttpResponse export_files(const std::string& id, const Json& body) {
        return client_->post("/projects/" + id + "/export/gcode/files", body);
    }
    // Renames the pocket: an edit that makes the toolpath stale.
    void edit(const std::string& id, const std::string& name) {
        const auto renamed = client_->post(
            "/projects/" + id + "/operations/" + pocket_id_ + "/rename", Json{{"name", name}});
        EXPECT_EQ(renamed.status, 200u) << renamed.body;
        // Its events, the undo state last.
        EXPECT_TRUE(events_->next_of_type("operation.renamed"));
        // Both events are taken off the stream before returning. A later check that the project
        // sends nothing for a while would otherwise trip over a leftover event of this edit.
        EXPECT_TRUE(events_->next_of_type("project.undo.state.changed"));
    }

    // The pocket of the latest pocket_project() call. A test that makes a second project must do
    // its edits of the first one before that, or edit() would pair the first project with the
    // second one's operation.
    std::string pocket_id_;
};

// Follows one drawing the whole way: import, pocket, job events, moves, G-code, and last an edit
// that makes the result stale.
TEST_F(ToolpathExport, AnImportedDrawingIsPocketedAndItsGcodeExported) {
    const std::string id = pocket_project("Panel");
    const int64_t before = revision(id);
    EXPECT_EQ(status(id), "none");

    const auto started = client_->post("/projects/" + id + "/toolpaths/jobs");
    ASSERT_EQ(started.status, 200u) << started.body;
    // The whole body is compared, so the answer holds the revision and no job id; the id has to
    // come from the "started" event.
    EXPECT_EQ(started.json(), (Json{{"revision", before}}));
    EXPECT_FALSE(started.header("X-Project-Revision"));
    const auto first = events_->next_of_type("toolpath.job.started");
    ASSERT_TRUE(first);
    const Json job = (*first)["data"]["job"];
    // A job is announced while it still waits, hence "idle" and a null progress. The completed job
    // further down must have a progress that is no longer null.
    EXPECT_EQ(job["state"], "idle");
    EXPECT_TRUE(job["progress"].is_null());
    EXPECT_EQ(job["revision_at_start"], before);
    // Progress through the stages, then the completion.
    std::vector<std::string> states;
    std::optional<Json> completed;
    // Only a completion ends the loop in the normal way. A failed or cancelled job, or no frame in
    // time, leaves the test through an ASSERT, so it cannot spin forever on a silent stream.
    while (!completed) {
        // The 120 seconds apply to each wait for a frame, not to the job as a whole.
        const auto frame = events_->next_matching(
            [](const Json& f) { return f["type"].get<std::string>().starts_with("toolpath.job."); },
            std::chrono::seconds(120));
        ASSERT_TRUE(frame);
        const std::string type = (*frame)["type"];
        ASSERT_NE(type, "toolpath.job.failed") << frame->dump();
        ASSERT_NE(type, "toolpath.job.cancelled") << frame->dump();
        EXPECT_EQ((*frame)["data"]["job"]["id"], job["id"]);
        if (type == "toolpath.job.completed")
            completed = frame;
        else
            states.push_back((*frame)["data"]["job"]["state"]);
    }
    // The states are gathered from the frames between start and completion. This check has to come
    // first, as back() on an empty vector is undefined.
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), "computing_stats");
    const Json done = (*completed)["data"]["job"];
    EXPECT_EQ(done["state"], "complete");
    EXPECT_TRUE(done["completed_at"].is_string());
    EXPECT_FALSE(done["progress"].is_null());

    EXPECT_EQ(status(id), "ready");
    const auto stats = client_->get("/projects/" + id + "/toolpaths/stats");
    ASSERT_EQ(stats.status, 200u) << stats.body;
    EXPECT_GT(stats.json()["total_cutting_distance_mm"].get<double>(), 0.0);
    const auto geometry = client_->get("/projects/" + id + "/toolpaths/geometry");
    ASSERT_EQ(geometry.status, 200u);
    const Json moves = geometry.json()["moves"];
    EXPECT_FALSE(moves.empty());
    // The cuts stay inside the rectangle (imported with its corner at the
    // origin), 3 mm down at most.
    for (const Json& move : moves) {
        // Only cutting moves below the surface are held to the outline. Moves of other types, and
        // linear ones at or above Z 0, may lie outside it because they remove no material.
        if (move["type"] != "linear")
            continue;
        const Json& at = move["target"];
        if (at["z"].get<double>() >= 0.0)
            continue;
        // The drawing spans 10 to 50 in X and 10 to 40 in Y. With its corner moved to the origin
        // that becomes 0 to 40 and 0 to 30, which gives the limits here; 1e-6 mm leaves room for
        // rounding.
        EXPECT_GE(at["x"].get<double>(), -1e-6);
        EXPECT_LE(at["x"].get<double>(), 40.0 + 1e-6);
        EXPECT_GE(at["y"].get<double>(), -1e-6);
        EXPECT_LE(at["y"].get<double>(), 30.0 + 1e-6);
        EXPECT_GE(at["z"].get<double>(), -3.0 - 1e-6);
    }

    // The program of the generated pocket: millimetres, GRBL, cutting 3 mm
    // down and ending the program.
    const auto exported = export_gcode(id, Json{{"include_gcode", true}});
    ASSERT_EQ(exported.status, 200u) << exported.body;
    const Json programs = exported.json()["programs"];
    // One operation with one tool makes one program, so index 0 is used from here on.
    ASSERT_EQ(programs.size(), 1u);
    const std::string gcode = programs[0]["gcode"];
    EXPECT_EQ(programs[0]["name"], "Panel");
    EXPECT_EQ(programs[0]["tool_type"], "rotary");
    EXPECT_NE(gcode.find("G21"), std::string::npos);
    EXPECT_NE(gcode.find("Z-3"), std::string::npos);
    EXPECT_NE(gcode.find("M30"), std::string::npos);
    // The text ends without a newline. The line count below depends on it, and back() needs a text
    // that is not empty, which the searches above have shown.
    EXPECT_NE(gcode.back(), '\n');
    // The header names the version the running program reports of itself
    // (the one its About and version option show), not a number of its own.
    const auto diagnostics = client_->get("/diagnostics");
    ASSERT_EQ(diagnostics.status, 200u) << diagnostics.body;
    const std::string version = diagnostics.json()["server"]["version"];
    const std::string header = gcode.substr(0, gcode.find('\n'));
    // Searching backwards from position 0 can only match at the very start, so this is a test of
    // the beginning of the line. The time after "at " changes from run to run and is left
    // uncompared.
    EXPECT_EQ(header.rfind("; Generated by Velloran (rid-uri " + version + ") at ", 0), 0u)
        << header;
    const Json summary = programs[0]["summary"];
    EXPECT_EQ(summary["units"], "mm");
    // Without a final newline there is one more line than there are newlines: "a\nb\nc" has two
    // newlines and three lines.
    EXPECT_EQ(summary["line_count"], std::count(gcode.begin(), gcode.end(), '\n') + 1);
    EXPECT_DOUBLE_EQ(summary["bounds"]["min_z"].get<double>(), -3.0);
    EXPECT_GT(summary["estimated_seconds"].get<double>(), 0.0);
    // Neither the job nor the export has changed the project since the first reading.
    EXPECT_EQ(revision(id), before);

    // An edit leaves the toolpath behind the project.
    edit(id, "Renamed");
    EXPECT_EQ(status(id), "stale");
}

// Compares the two G-code exports on one finished toolpath: the answer as JSON, and files written
// to a folder. The later steps build on the files the earlier ones left there, so their order
// matters.
TEST_F(ToolpathExport, ProgramsAsJsonAndAsFilesInAFolder) {
    // A name that would leave the folder writes inside it, as ".._x".
    const std::string id = pocket_project("../x");
    const auto completed = generate(id);
    ASSERT_TRUE(completed);
    ASSERT_EQ((*completed)["type"], "toolpath.job.completed") << completed->dump();
    const int64_t at = revision(id);

    // Posted without a body, this gives the summaries alone; the program text and the setup sheet
    // are left out unless include_gcode asks for them, but the sheet's name is given either way.
    const auto plain = export_gcode(id, std::nullopt);
    ASSERT_EQ(plain.status, 200u) << plain.body;
    const Json summaries = plain.json();
    EXPECT_EQ(plain.header("Content-Type"), "application/json");
    EXPECT_FALSE(plain.header("X-Project-Revision"));
    ASSERT_EQ(summaries["programs"].size(), 1u);
    EXPECT_FALSE(summaries["programs"][0].contains("gcode"));
    EXPECT_FALSE(summaries.contains("setup_sheet"));
    EXPECT_EQ(summaries["setup_sheet_name"], ".._x-setup");
    // Comparing the two lists fixes the order of the members in the answer as well as which ones
    // there are; a new or moved member fails here.
    const std::vector<std::string> keys = {"name", "tool_type", "tool_number", "tool_name",
                                           "summary"};
    std::vector<std::string> seen;
    for (const auto& member : summaries["programs"][0].items())
        seen.push_back(member.key());
    EXPECT_EQ(seen, keys);

    // The texts, before and after the folder export: the files carry the
    // time of the minute they were written, one of the two.
    const auto with_text = [&] {
        const auto answer = export_gcode(id, Json{{"include_gcode", true}});
        EXPECT_EQ(answer.status, 200u) << answer.body;
        return answer.json();
    };
    const Json before = with_text();
    // None of the three nested folders has been made by the test, so the export has to create the
    // whole chain.
    const fs::path dir = server_->home() / "out" / "a" / "b";
    const auto written = export_files(id, Json{{"dir", dir.string()}});
    ASSERT_EQ(written.status, 200u) << written.body;
    const Json after = with_text();
    const Json folder = written.json();
    EXPECT_EQ(folder["dir"], dir.string());
    const fs::path program = dir / ".._x.nc";
    const fs::path sheet = dir / ".._x-setup.txt";
    // The program comes first and the setup sheet second, both with their full paths.
    EXPECT_EQ(folder["files"], (Json{program.string(), sheet.string()}));
    EXPECT_FALSE(folder["programs"][0].contains("gcode"));
    // The folder export describes its programs just as the plain export did, without their text.
    EXPECT_EQ(folder["programs"], summaries["programs"]);
    EXPECT_EQ(strangers(dir, {".._x.nc", ".._x-setup.txt"}), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(server_->home() / "out" / "x.nc"));
    const std::string program_text = read_file(program);
    const std::string sheet_text = read_file(sheet);
    // If the first text is made at 12:00:59 and the files at 12:01:00, the files differ from
    // `before` but match `after`. Accepting either keeps the test from failing at the turn of a
    // minute.
    EXPECT_TRUE(program_text == before["programs"][0]["gcode"] ||
                program_text == after["programs"][0]["gcode"]);
    EXPECT_TRUE(sheet_text == before["setup_sheet"] || sheet_text == after["setup_sheet"]);
    EXPECT_NE(program_text.back(), '\n');

    // Without overwrite, a sheet already there refuses the whole export.
    fs::remove(program);
    // A null overwrite counts as not asking for it.
    const auto refused = export_files(id, Json{{"dir", dir.string()}, {"overwrite", nullptr}});
    EXPECT_EQ(refused.status, 409u);
    EXPECT_EQ(refused.json(),
              (Json{{"code", "file_exists"},
                    {"message", sheet.string() + " exists; pass overwrite=true to replace it"}}));
    EXPECT_FALSE(fs::exists(program));
    EXPECT_EQ(read_file(sheet), sheet_text);
    EXPECT_EQ(strangers(dir, {".._x-setup.txt"}), std::vector<std::string>{});
    // With it, every file is written again.
    std::ofstream(sheet, std::ios::trunc) << "old";
    const auto replaced = export_files(id, Json{{"dir", dir.string()}, {"overwrite", true}});
    ASSERT_EQ(replaced.status, 200u) << replaced.body;
    EXPECT_TRUE(fs::exists(program));
    EXPECT_NE(read_file(sheet), "old");
    EXPECT_EQ(strangers(dir, {".._x.nc", ".._x-setup.txt"}), std::vector<std::string>{});
    // A set that fails after its program replaced an older one (a folder
    // stands where the sheet goes) puts the older program back.
    std::ofstream(program, std::ios::trunc) << "older program";
    fs::remove(sheet);
    // Even with overwrite set, a folder is not replaced by a file, so the sheet cannot be written
    // while the program can.
    fs::create_directory(sheet);
    const auto failed = export_files(id, Json{{"dir", dir.string()}, {"overwrite", true}});
    EXPECT_EQ(failed.status, 409u) << failed.body;
    EXPECT_EQ(failed.json()["code"], "conflict");
    // Only the start of the message is compared; the reason after the colon is left open.
    EXPECT_TRUE(failed.json()["message"].get<std::string>().starts_with("cannot write " +
                                                                        sheet.string() + ": "))
        << failed.body;
    EXPECT_EQ(read_file(program), "older program");
    EXPECT_TRUE(fs::is_directory(sheet));
    // Neither a temporary file nor a saved copy of the older program may remain after the failure.
    EXPECT_EQ(strangers(dir, {".._x.nc", ".._x-setup.txt"}), std::vector<std::string>{});
    fs::remove(sheet);

    // A relative folder is reported absolute; the extension is kept as sent.
    const std::string relative = "velloran-export-" + Uuid::new_v4().to_string();
    const auto here = export_files(id, Json{{"dir", relative}, {"extension", "NC"}});
    ASSERT_EQ(here.status, 200u) << here.body;
    // The server resolves the folder against its own working directory, so the comparison holds
    // because server and test run in the same one.
    EXPECT_EQ(here.json()["dir"], (fs::current_path() / relative).string());
    EXPECT_EQ(here.json()["files"][0], (fs::current_path() / relative / ".._x.NC").string());
    fs::remove_all(relative);

    // A folder under a regular file, a file named as the folder, a folder
    // that takes no files: each refused with its reason, nothing written.
    const fs::path blocker = server_->home() / "blocker";
    std::ofstream(blocker) << "file";
    // The first two paths run into a regular file and fail when the folder is to be made.
    // /proc/self is a folder already, so that step succeeds and the refusal comes only when a file
    // is to be created in it, even for root.
    const struct {
        fs::path dir;
        unsigned status;
        std::string message;
    } unwritable[] = {
        {blocker / "sub", 422u,
         "cannot create " + (blocker / "sub").string() + ": Not a directory"},
        {blocker, 422u, "cannot create " + blocker.string() + ": Not a directory"},
        {"/proc/self", 422u,
         "no file can be made in the folder /proc/self: no such file or directory"},
    };
    for (const auto& c : unwritable) {
        const auto refused = export_files(id, Json{{"dir", c.dir.string()}});
        EXPECT_EQ(refused.status, c.status) << c.dir << ": " << refused.body;
        EXPECT_EQ(refused.json()["message"], c.message) << refused.body;
    }
    // A folder the server may not write to (root may write anywhere).
    if (::geteuid() != 0) {
        const fs::path locked = server_->home() / "locked";
        fs::create_directories(locked);
        // Read and execute without write: the folder can be listed and entered, but nothing can be
        // created in it.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        const auto denied = export_files(id, Json{{"dir", locked.string()}});
        EXPECT_EQ(denied.status, 403u);
        EXPECT_EQ(denied.json()["code"], "forbidden");
        EXPECT_EQ(denied.json()["message"],
                  "the folder " + locked.string() + " cannot be written: permission denied");
        fs::permissions(locked, fs::perms::owner_all);
        EXPECT_EQ(strangers(locked, {}), std::vector<std::string>{});
    }

    // Refused bodies write nothing and leave the revision.
    const fs::path untouched = server_->home() / "untouched";
    struct Refusal {
        Json body;
        unsigned status;
        std::string message;
    };
    // Apart from the first, each body has a usable folder and one bad entry, so the refusal can
    // only be about that entry. A folder name of blanks counts as missing; include_gcode belongs
    // to the JSON export and is unknown here; rpm has a message of its own instead of the general
    // one.
    const std::vector<Refusal> refusals = {
        {Json{{"dir", "   "}}, 422, "dir is required: the server-side folder to write to"},
        {Json{{"dir", untouched.string()}, {"include_gcode", true}}, 422,
         "unknown export option: include_gcode"},
        {Json{{"dir", untouched.string()}, {"extension", ".nc"}}, 422,
         "extension must be letters and digits, without the dot"},
        {Json{{"dir", untouched.string()}, {"extension", "a-b"}}, 422,
         "extension must be letters and digits, without the dot"},
        {Json{{"dir", untouched.string()}, {"extension", ""}}, 422,
         "extension must be letters and digits, without the dot"},
        {Json{{"dir", untouched.string()}, {"rpm", 18000}}, 422,
         "rpm is not an export option: spindle speed, coolant and laser power come from the "
         "operations and their presets"},
        {Json{{"dir", untouched.string()}, {"work_offset", "G55"}}, 422,
         "unknown export option: work_offset"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.body.dump());
        const auto answer = export_files(id, refusal.body);
        EXPECT_EQ(answer.status, refusal.status);
        EXPECT_EQ(answer.json()["message"], refusal.message);
    }
    EXPECT_FALSE(fs::exists(untouched));
    // The text "true" is not taken for the boolean.
    EXPECT_EQ(export_gcode(id, Json{{"include_gcode", "true"}}).status, 422u);
    std::string huge = R"({"dir":")";
    // 33 << 20 is 34,603,008 characters. The JSON around them is well formed, so the size alone is
    // the ground for the 413.
    huge.append(33u << 20, 'a');
    huge += R"("})";
    EXPECT_EQ(
        client_->request("POST", "/projects/" + id + "/export/gcode/files", std::move(huge)).status,
        413u);
    // Covers the successful exports as well as the refused ones.
    EXPECT_EQ(revision(id), at);
}

// Takes one project through the states in which an export is refused, then draws it as SVG. The
// drawing is made with automatic generation switched off again, so no new toolpath alters it
// between two comparisons.
TEST_F(ToolpathExport, FreshnessRefusalsAndTheSvgDrawing) {
    const std::string id = pocket_project("Fresh");
    // Before any toolpath, even while the first job is queued.
    ASSERT_EQ(
        client_->request("PUT", "/preferences/generation", R"({"generation_debounce_ms":500})")
            .status,
        200u);
    const auto started = client_->post("/projects/" + id + "/toolpaths/jobs");
    ASSERT_EQ(started.status, 200u) << started.body;
    // The debounce of 500 ms holds the run back, so this export meets a job that has been
    // announced but no toolpath yet.
    const auto none = export_gcode(id, std::nullopt);
    EXPECT_EQ(none.status, 409u);
    EXPECT_EQ(none.json(),
              (Json{{"code", "no_toolpath"},
                    {"message", "compute a toolpath first via POST /toolpaths/jobs"}}));
    // A failed job is let through too, so that the test fails at once on its type instead of
    // waiting out the time limit.
    const auto completed = events_->next_matching(
        [](const Json& frame) {
            const Json& type = frame["type"];
            return type == "toolpath.job.completed" || type == "toolpath.job.failed";
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(completed);
    ASSERT_EQ((*completed)["type"], "toolpath.job.completed");
    const std::string job_id = (*completed)["data"]["job"]["id"];
    // The revision the toolpath was made from. The refusal below has to quote it beside the
    // current one.
    const int64_t job_revision = (*completed)["data"]["job"]["revision_at_start"];

    edit(id, "Moved");
    const int64_t now = revision(id);
    const auto stale = export_gcode(id, std::nullopt);
    EXPECT_EQ(stale.status, 409u);
    // The whole answer is compared. With a toolpath from revision 5 and a project at 6, the
    // message names both numbers and the details repeat them as numbers next to the job id, so a
    // client need not parse the text.
    EXPECT_EQ(stale.json(),
              (Json{{"code", "toolpaths_stale"},
                    {"message", "the toolpath is from revision " + std::to_string(job_revision) +
                                    " and the project is at revision " + std::to_string(now) +
                                    "; start a job (POST /toolpaths/jobs) and export once it "
                                    "completes"},
                    {"details", Json{{"state", "stale"},
                                     {"project_revision", now},
                                     {"job_id", job_id},
                                     {"toolpath_revision", job_revision}}}}));

    // Automatic generation switched on reaches the open project without an
    // event or a revision: the stale toolpath now counts as computing.
    const auto on =
        client_->request("PUT", "/preferences/generation", R"({"auto_generate_toolpaths":true})");
    ASSERT_EQ(on.status, 200u);
    EXPECT_EQ(revision(id), now);
    // Success here means running into the 300 ms limit with nothing received. Frames without a
    // project id read as "" and do not match, and the events of the edit above were already taken
    // by edit().
    EXPECT_FALSE(
        events_->next_matching([&](const Json& f) { return f.value("project_id", "") == id; },
                               std::chrono::milliseconds(300)));
    EXPECT_EQ(status(id), "computing");
    const auto generating = export_gcode(id, std::nullopt);
    EXPECT_EQ(generating.status, 409u);
    // The same outdated toolpath now gets another code than before, since a new one is expected
    // without a client starting a job.
    EXPECT_EQ(generating.json()["code"], "toolpaths_generating");
    EXPECT_EQ(generating.json()["details"]["state"], "computing");
    EXPECT_EQ(generating.json()["message"], "the toolpaths must finish generating first");
    // A project made later generates on its own after its edits.
    const std::string later = pocket_project("Later");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Polls the state because no job is started by hand here. The loop also ends at the deadline,
    // and the check after it decides between the two.
    while (status(later) != "ready" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(status(later), "ready");
    ASSERT_EQ(
        client_->request("PUT", "/preferences/generation", R"({"auto_generate_toolpaths":false})")
            .status,
        200u);

    // The drawing: the document itself, under one Content-Type.
    const std::string svg = "/projects/" + id + "/export/svg";
    const auto drawing = client_->post(svg);
    ASSERT_EQ(drawing.status, 200u) << drawing.body;
    // Walks through all the headers rather than asking for one, as a lookup by name would hide a
    // second Content-Type. Header names ignore case, hence the lower-case copy.
    size_t content_types = 0;
    for (const auto& [name, value] : drawing.headers) {
        std::string lower = name;
        // tolower() is defined only for values of unsigned char and EOF, so a plain char that may
        // be negative is converted first.
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "content-type") {
            ++content_types;
            EXPECT_EQ(value, "image/svg+xml");
        }
    }
    EXPECT_EQ(content_types, 1u);
    EXPECT_NE(drawing.body.find("<svg"), std::string::npos);
    EXPECT_FALSE(drawing.header("X-Project-Revision"));
    // A width of another type is ignored; a number is taken.
    EXPECT_EQ(client_->post(svg, Json{{"stroke_width", "1"}, {"layers", Json::array()}}).body,
              drawing.body);
    EXPECT_NE(client_->post(svg, Json{{"stroke_width", 1}}).body, drawing.body);
    const auto layered =
        client_->post(svg, Json{{"layers", Json{"toolpaths", "parts", "toolpaths"}}});
    // A layer named twice is accepted, not refused.
    ASSERT_EQ(layered.status, 200u) << layered.body;
    EXPECT_NE(layered.body.find("toolpaths"), std::string::npos);
    // Here null is an error, unlike the null overwrite of the file export. Json{3} is an array
    // holding one number, so its refusal concerns the entry and not the type of the list; the
    // message shows the entry as JSON, "holes" with quotes and 3 without.
    for (const auto& [body, message] :
         {std::pair{Json{{"layers", nullptr}},
                    std::string("layers must be an array of layer names")},
          std::pair{Json{{"layers", "toolpaths"}},
                    std::string("layers must be an array of layer names")},
          std::pair{
              Json{{"layers", Json{"parts", "holes"}}},
              std::string(R"(unknown SVG layer: "holes" (expected parts | toolpaths | cut_area))")},
          std::pair{Json{{"layers", Json{3}}},
                    std::string("unknown SVG layer: 3 (expected parts | toolpaths | cut_area)")}}) {
        const auto answer = client_->post(svg, body);
        EXPECT_EQ(answer.status, 422u);
        EXPECT_EQ(answer.json()["message"], message);
    }
    // The body is bad as well, so the 404 shows that the project is looked up before the layers
    // are checked.
    EXPECT_EQ(client_->post("/projects/nope/export/svg", Json{{"layers", nullptr}}).status, 404u);
    EXPECT_EQ(revision(id), now);
}

// Covers the two ways a job can end early. A replaced job vanishes without an event and can no
// longer be read, while a cancelled one ends with its own event and stays readable.
TEST_F(ToolpathExport, ASecondStartReplacesTheJobAndCancelEndsARunningOne) {
    const std::string id = pocket_project("Jobs");
    const int64_t at = revision(id);
    const std::string jobs = "/projects/" + id + "/toolpaths/jobs";
    // A debounce long enough that the first job's run is still queued when
    // the second start drops it, even on a loaded machine.
    set_debounce_ms(3000);
    ASSERT_EQ(client_->post(jobs).status, 200u);
    const auto first_started = events_->next_of_type("toolpath.job.started");
    ASSERT_TRUE(first_started);
    const std::string first = (*first_started)["data"]["job"]["id"];
    ASSERT_EQ(client_->post(jobs).status, 200u);
    // Waiting for the second "started" here leaves only the frames after it to the loop below,
    // where each one has to carry the second job's id.
    const auto second_started = events_->next_of_type("toolpath.job.started");
    ASSERT_TRUE(second_started);
    const std::string second = (*second_started)["data"]["job"]["id"];
    EXPECT_NE(first, second);
    // Only the second job is heard of from now on, up to its completion;
    // the replaced one gets no "cancelled".
    for (;;) {
        const auto frame = events_->next_matching(
            [](const Json& f) { return f["type"].get<std::string>().starts_with("toolpath.job."); },
            std::chrono::seconds(120));
        ASSERT_TRUE(frame);
        EXPECT_EQ((*frame)["data"]["job"]["id"], second) << frame->dump();
        const std::string type = (*frame)["type"];
        ASSERT_NE(type, "toolpath.job.cancelled") << frame->dump();
        ASSERT_NE(type, "toolpath.job.failed") << frame->dump();
        if (type == "toolpath.job.completed")
            break;
    }
    const auto listed = client_->get(jobs);
    ASSERT_EQ(listed.status, 200u);
    // The list holds the replacement alone; the dropped job leaves no entry behind.
    ASSERT_EQ(listed.json().size(), 1u);
    EXPECT_EQ(listed.json()[0]["id"], second);
    EXPECT_EQ(listed.json()[0]["state"], "complete");
    // Reading and cancelling the replaced job must give this same answer.
    const Json no_such_job{{"code", "not_found"}, {"message", "no such job: " + first}};
    const auto old = client_->get(jobs + "/" + first);
    EXPECT_EQ(old.status, 404u);
    EXPECT_EQ(old.json(), no_such_job);
    const auto cancel_old = client_->post(jobs + "/" + first + ":cancel");
    EXPECT_EQ(cancel_old.status, 404u);
    EXPECT_EQ(cancel_old.json(), no_such_job);

    // Cancelling a running job: answered at once, the job ends "cancelled"
    // when the run stops at its next check. The run has started once the
    // job leaves "idle".
    set_debounce_ms(0);
    ASSERT_EQ(client_->post(jobs).status, 200u);
    const auto third_started = events_->next_of_type("toolpath.job.started");
    ASSERT_TRUE(third_started);
    const std::string third = (*third_started)["data"]["job"]["id"];
    const auto running = next_job_event(third);
    ASSERT_TRUE(running);
    // The first event after "started" has to be progress. Anything else would mean that the run
    // was already over and there was nothing left to cancel.
    ASSERT_EQ((*running)["type"], "toolpath.job.progress") << running->dump();
    const auto cancel = client_->post(jobs + "/" + third + ":cancel");
    ASSERT_EQ(cancel.status, 202u) << cancel.body;
    // Compared as text, so the order of the members and the absence of spaces count too.
    EXPECT_EQ(cancel.body, R"({"job_id":")" + third + R"(","cancelling":true})");
    std::optional<Json> ended;
    // Progress may still arrive between the answer and the moment the run notices the request, so
    // such frames are passed over until one of another type comes.
    while (!ended) {
        const auto frame = next_job_event(third);
        ASSERT_TRUE(frame);
        if ((*frame)["type"] != "toolpath.job.progress")
            ended = frame;
    }
    EXPECT_EQ((*ended)["type"], "toolpath.job.cancelled") << ended->dump();
    EXPECT_EQ((*ended)["data"]["job"]["state"], "cancelled");
    EXPECT_TRUE((*ended)["data"]["job"]["completed_at"].is_string());
    // Unlike the replaced job, the cancelled one is still there to be read.
    const auto read = client_->get(jobs + "/" + third);
    ASSERT_EQ(read.status, 200u);
    EXPECT_EQ(read.json()["state"], "cancelled");
    // A finished job still answers 202, and nothing follows.
    EXPECT_EQ(client_->post(jobs + "/" + third + ":cancel").status, 202u);
    EXPECT_EQ(revision(id), at);
}

// A project created without a body has no operations, which is the one critical finding expected
// here.
TEST_F(ToolpathExport, ValidationOfAProjectWithoutOperations) {
    const auto created = client_->post("/projects:new");
    ASSERT_EQ(created.status, 201u) << created.body;
    const std::string id = created.json()["id"];
    const int64_t at = revision(id);
    const auto validated = client_->post("/projects/" + id + "/toolpaths:validate");
    ASSERT_EQ(validated.status, 200u) << validated.body;
    EXPECT_FALSE(validated.header("X-Project-Revision"));
    const Json report = validated.json();
    // The request succeeds with 200 although the project does not pass; the verdict is in the
    // body.
    EXPECT_EQ(report["ok"], false);
    std::vector<Json> critical;
    // Only critical issues are counted, so findings of lesser severity may be added without
    // breaking the test.
    for (const Json& issue : report["issues"]) {
        if (issue["severity"] == "critical")
            critical.push_back(issue);
    }
    ASSERT_EQ(critical.size(), 1u) << report.dump();
    EXPECT_EQ(critical[0], (Json{{"severity", "critical"},
                                 {"source", "Operations"},
                                 {"message", "No operations defined"},
                                 {"suggestion", "Create operations from imported parts"}}));
    EXPECT_EQ(revision(id), at);
}

// Closes a project while its job is at work, then makes sure that the server can still finish a
// job for another one.
TEST_F(ToolpathExport, ClosingTheProjectForgetsItsJobs) {
    const std::string id = pocket_project("Closed");
    const std::string jobs = "/projects/" + id + "/toolpaths/jobs";
    ASSERT_EQ(client_->post(jobs).status, 200u);
    const auto started = events_->next_of_type("toolpath.job.started");
    ASSERT_TRUE(started);
    const std::string job = (*started)["data"]["job"]["id"];
    // Waits for an event after "started", so that the job has got past the queue when the project
    // is closed.
    const auto running = next_job_event(job);
    ASSERT_TRUE(running);
    // The stream lets go of the project, so that the close, while the run
    // goes on, releases its last reference.
    events_->send(Json{{"type", "unsubscribe"}, {"project_id", id}});
    // The acknowledgement has to arrive before the close is sent; otherwise the stream might still
    // hold the project when it is closed.
    ASSERT_TRUE(events_->next_of_type("ack"));
    const auto closed = client_->post("/projects/" + id + ":close", Json{{"force", true}});
    ASSERT_EQ(closed.status, 204u) << closed.body;
    // Its jobs went with it: the job routes know the project no more.
    const Json no_such_project{{"code", "not_found"}, {"message", "no such project: " + id}};
    for (const std::string& target : {jobs, jobs + "/" + job}) {
        const auto answer = client_->get(target);
        EXPECT_EQ(answer.status, 404u) << target;
        EXPECT_EQ(answer.json(), no_such_project) << target;
    }
    // The server goes on generating for the projects still open.
    const std::string other = pocket_project("Open");
    // pocket_project() has subscribed the stream to the new project, so the events of this job can
    // be followed.
    const auto completed = generate(other);
    ASSERT_TRUE(completed);
    EXPECT_EQ((*completed)["type"], "toolpath.job.completed") << completed->dump();
}

}  // namespace
}  // namespace velloran::toolpath_export_api_test
