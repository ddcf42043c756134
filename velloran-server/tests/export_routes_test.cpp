// The G-code and SVG export routes on a project whose generation runs are
// played on its generation state: the order of the refusals, the freshness
// and keep-out refusals with their details, and the files' base name.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/project/project.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/http/exports/export_routes.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/toolpaths/job_manager.hpp"

namespace velloran_server::export_routes_test {
namespace {

using namespace std::chrono_literals;
namespace engine = rid_uri::project;
namespace gen = rid_uri::generation;
namespace plan = rid_uri::toolpath::plan;
using gen::GenerationStatus;
using nlohmann::ordered_json;

// Holds one registered project with the job manager and route state that serve it, plus direct
// access to the project's generation state. Tests call the route functions directly and move the
// run forward by hand, so no server and no real planning takes part.
struct ExportFixture {
    // The last stock number is the thickness; a test passes 0 there to reach the spoilboard
    // refusal.
    explicit ExportFixture(engine::Vec3 stock = {100, 80, 12})
        : project(engine::Project::create("Sign", "Oak", stock, engine::Machine::create("M"))) {
        // A queued run never starts within a test: the tests play the run.
        state->set_debounce(1h);
    }

    // Members are initialised in the order they are declared, and several use earlier ones:
    // registered needs registry and project, jobs needs ticks, routes needs registry and jobs, and
    // state needs project. Moving one above what it uses would read it before it is built.
    std::shared_ptr<engine::Project> project;
    std::shared_ptr<core::registry::ProjectRegistry> registry =
        std::make_shared<core::registry::ProjectRegistry>(30000);
    core::registry::RegisteredProject registered = registry->register_new_project(project);
    // The clock's seconds, held by shared pointer so that the lambda below keeps its own reference
    // to the counter.
    std::shared_ptr<std::atomic<int64_t>> ticks =
        std::make_shared<std::atomic<int64_t>>(1'700'000'000);
    // Job events go to a callback that does nothing, so starting or finishing a job logs nothing
    // on the session through it. The clock moves on one second at each call, which keeps any two
    // time stamps apart.
    std::shared_ptr<http::toolpaths::JobManager> jobs =
        std::make_shared<http::toolpaths::JobManager>(
            [](const std::string&, const core::ProjectEvent&) {},
            [ticks = ticks] {
                return lib_service::UtcTimestamp{++*ticks, 0};
            });
    http::exports::ExportRoutesState routes{registry, jobs};
    std::shared_ptr<gen::GenerationState> state = project->generation_state();

    // An empty id stands for the fixture's own project, so a test names an id only when it wants a
    // project that does not exist.
    server::ApiRequest request(std::string body, std::string id = "") const {
        server::ApiRequest r;
        r.method = server::Method::Post;
        r.params["id"] = id.empty() ? registered.id : id;
        r.body = std::move(body);
        return r;
    }
    // Starts a job and plays its run to the end with these passes.
    void generate(std::vector<plan::Toolpath> passes) {
        // start_job makes the request whose id is read next, and the later calls all name that
        // run. The passes are set before the status turns Complete, so the run is never complete
        // without them. A failing ASSERT leaves this helper only, not the test that called it.
        jobs->project_jobs(registered.id, registered.session)->start_job();
        const uint64_t run = state->requested_id();
        ASSERT_TRUE(state->start_run(run));
        state->set_status(run, GenerationStatus::PlanningToolpath, std::nullopt);
        state->set_toolpath(run, passes);
        state->set_status(run, GenerationStatus::Complete, std::nullopt);
    }
    // An edit logged on the session.
    void edit() {
        // The operation id is random and matches nothing in the project. What counts is that the
        // event is logged, which raises the session's revision by one, from 0 to 1 in the stale
        // test.
        ASSERT_TRUE(http::support::publish_event(
            *registered.session,
            core::ProjectEvent(core::events::OperationRenamed{
                .operation_id = lib_base::Uuid::new_v4().to_string(), .name = "edited"})));
    }
};

// The smallest pass that cuts: one linear move to Z -1, with no keep-out intrusion.
plan::Toolpath cutting_pass() {
    plan::Toolpath pass;
    plan::ToolMove cut;
    cut.type = plan::MoveType::Linear;
    cut.target = rid_uri::Point3D{10, 10, -1};
    cut.feed_rate = 1000;
    pass.moves.push_back(cut);
    return pass;
}

// Parsing throws on a body that is not JSON, which fails the calling test, so this is for JSON
// answers and not for a drawing.
ordered_json body_of(const server::ApiResponse& answer) {
    return ordered_json::parse(answer.body);
}

// Most cases contain more than one thing to refuse, and the message shows which check came first.
// No job has run, so a body that passes all the option checks ends at the 409 for a missing
// toolpath.
TEST(GcodeExportRoutes, RefusalsComeInTheirOrder) {
    ExportFixture f;
    struct Case {
        std::string body;
        std::string id;
        uint16_t status;
        std::string message;
    };
    const std::string rpm =
        "rpm is not an export option: spindle speed, coolant and laser power come from the "
        "operations and their presets";
    // The first two cases both ask for an unknown project: a bad include_gcode still gets 422,
    // while a bad rpm gets 404, so the remaining options are read after the project is found. With
    // rpm and work_offset together, whichever stands first in the body is the one named. Members
    // set to null count as absent.
    const std::vector<Case> cases = {
        // The route's own member before the project.
        {R"({"include_gcode":"true"})", "nope", 422, "include_gcode must be a boolean"},
        {R"({"rpm":1})", "nope", 404, "no such project: nope"},
        {R"({"rpm":18000,"work_offset":"G55"})", "", 422, rpm},
        {R"({"work_offset":"G55","rpm":18000})", "", 422, "unknown export option: work_offset"},
        // Taking include_gcode out moved b into its place.
        {R"({"include_gcode":true,"a":1,"b":2})", "", 422, "unknown export option: b"},
        {R"({"z_datum":"stock_top"})", "", 422, "z_datum must be STOCK_TOP | SPOILBOARD"},
        {R"({"z_datum":"STOCK_TOP","per_tool_files":"yes"})", "", 422,
         "per_tool_files must be a boolean"},
        // Defaults for anything that is not one JSON object.
        {"", "", 409, "compute a toolpath first via POST /toolpaths/jobs"},
        {"[]", "", 409, "compute a toolpath first via POST /toolpaths/jobs"},
        {"{", "", 409, "compute a toolpath first via POST /toolpaths/jobs"},
        {R"({"include_gcode":null,"z_datum":null,"per_tool_files":null})", "", 409,
         "compute a toolpath first via POST /toolpaths/jobs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto answer = http::exports::export_gcode(f.routes, f.request(c.body, c.id));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(body_of(answer)["message"], c.message);
    }

    // Zeroed on the spoilboard without a stock thickness: refused unless
    // the body zeroes on the stock top.
    ExportFixture thin({100, 80, 0});
    // The project's own datum applies when the body names none, as with the empty body in the next
    // request.
    thin.project->set_z_datum(engine::ZDatum::Spoilboard);
    const auto spoilboard = http::exports::export_gcode(thin.routes, thin.request(""));
    EXPECT_EQ(spoilboard.status, 422);
    EXPECT_EQ(body_of(spoilboard)["message"],
              "zeroing Z on the spoilboard needs the stock thickness; set it, or zero on the "
              "stock top");
    const auto top =
        http::exports::export_gcode(thin.routes, thin.request(R"({"z_datum":"STOCK_TOP"})"));
    // The body's z_datum overrides the project's, so the thickness is no longer needed and the
    // request gets as far as the missing toolpath.
    EXPECT_EQ(body_of(top)["code"], "no_toolpath");

    // The folder route's members before the project and the run's checks.
    struct FolderCase {
        std::string body;
        std::string message;
    };
    const std::vector<FolderCase> folder_cases = {
        {"", "a JSON body with dir is required"},
        {"[]", "a JSON body with dir is required"},
        {R"({"dir":" \t "})", "dir is required: the server-side folder to write to"},
        {R"({"dir":5})", "dir is required: the server-side folder to write to"},
        {R"({"dir":"a\u0000b"})", "dir must not contain NUL characters"},
        {R"({"dir":"out","extension":"n.c"})",
         "extension must be letters and digits, without the dot"},
        {R"({"dir":"out","extension":"é"})",
         "extension must be letters and digits, without the dot"},
        {R"({"dir":"out","extension":7})", "extension must be letters and digits, without the dot"},
        {R"({"dir":"out","overwrite":"yes"})", "overwrite must be a boolean"},
    };
    for (const FolderCase& c : folder_cases) {
        SCOPED_TRACE(c.body);
        const auto answer =
            http::exports::export_gcode_to_folder(f.routes, f.request(c.body, "nope"));
        EXPECT_EQ(answer.status, 422);
        EXPECT_EQ(body_of(answer)["message"], c.message);
    }
    // None of the refused exports may log an event, so the revision is still where it started.
    EXPECT_EQ(f.registered.session->revision(), 0);
}

// Walks one project through the states in turn, each step building on the one before: running
// without a toolpath, complete but outdated, queued again, running again.
TEST(GcodeExportRoutes, AToolpathMissingRunningOrStaleIsRefused) {
    ExportFixture f;
    // The first job runs: there is no toolpath yet.
    f.jobs->project_jobs(f.registered.id, f.registered.session)->start_job();
    const uint64_t first = f.state->requested_id();
    ASSERT_TRUE(f.state->start_run(first));
    f.state->set_status(first, GenerationStatus::PlanningToolpath, std::nullopt);
    // The run is under way, yet the code is no_toolpath and not toolpaths_generating, because no
    // toolpath has been set for this project so far.
    const auto missing = http::exports::export_gcode(f.routes, f.request(""));
    EXPECT_EQ(missing.status, 409);
    EXPECT_EQ(body_of(missing)["code"], "no_toolpath");
    f.state->set_toolpath(first, {cutting_pass()});
    f.state->set_status(first, GenerationStatus::Complete, std::nullopt);
    // The finished job remains the current one until another is started, so its id can be read
    // here for the stale answer.
    const std::string first_job =
        f.jobs->project_jobs(f.registered.id, f.registered.session)->current_job()->id;

    // An edit: the toolpath is older than the project.
    f.edit();
    const auto stale = http::exports::export_gcode(f.routes, f.request(""));
    EXPECT_EQ(stale.status, 409);
    // The whole body is compared, keys in order. The job started at revision 0 and the edit made
    // it 1, hence toolpath_revision 0 against project_revision 1.
    EXPECT_EQ(stale.body,
              R"({"code":"toolpaths_stale","message":"the toolpath is from revision 0 and the )"
              R"(project is at revision 1; start a job (POST /toolpaths/jobs) and export once it )"
              R"(completes","details":{"state":"stale","project_revision":1,"job_id":")" +
                  first_job + R"(","toolpath_revision":0}})");

    // A second job posted and not yet started: the toolpath the engine
    // holds is the first job's, whatever its COMPLETE status says.
    f.jobs->project_jobs(f.registered.id, f.registered.session)->start_job();
    const auto queued = http::exports::export_gcode(f.routes, f.request(""));
    EXPECT_EQ(queued.status, 409);
    EXPECT_EQ(body_of(queued)["code"], "toolpaths_generating");

    // The second job runs: generating.
    const uint64_t second = f.state->requested_id();
    ASSERT_TRUE(f.state->start_run(second));
    f.state->set_status(second, GenerationStatus::MarkingVolumes, std::nullopt);
    const std::string second_job =
        f.jobs->project_jobs(f.registered.id, f.registered.session)->current_job()->id;
    const auto running = http::exports::export_gcode(f.routes, f.request(""));
    EXPECT_EQ(running.status, 409);
    // The toolpath_revision is 1 here: it belongs to the second job, which started after the edit,
    // and not to the older toolpath still held.
    EXPECT_EQ(running.body,
              R"({"code":"toolpaths_generating","message":"the toolpaths must finish generating )"
              R"(first","details":{"state":"computing","project_revision":1,"job_id":")" +
                  second_job + R"(","toolpath_revision":1}})");
    // The single edit accounts for the 1; two jobs and four refused exports added nothing.
    EXPECT_EQ(f.registered.session->revision(), 1);
}

// The clear pass comes first and the intrusions sit on the second, so a check that looked at the
// first pass alone would let this through. Of the two intrusions only the first, Clamp A, is
// named.
TEST(GcodeExportRoutes, AToolpathEnteringAKeepOutIsRefused) {
    ExportFixture f;
    plan::Toolpath clear = cutting_pass();
    plan::Toolpath entering = cutting_pass();
    plan::KeepOutIntrusion clamp;
    clamp.keep_out_name = "Clamp A";
    clamp.position = rid_uri::Point3D{12.5, 40, -3};
    plan::KeepOutIntrusion later = clamp;
    later.keep_out_name = "Clamp B";
    entering.keep_out_intrusions = {clamp, later};
    f.generate({clear, entering});
    // Coordinates are printed with two decimals: 12.5, 40 and -3 become X12.50, Y40.00 and Z-3.00.
    const std::string message =
        "the tool enters keep-out Clamp A at X12.50 Y40.00 Z-3.00; move the cut or the keep-out "
        "before exporting";
    const auto answer = http::exports::export_gcode(f.routes, f.request(""));
    EXPECT_EQ(answer.status, 422);
    EXPECT_EQ(body_of(answer)["message"], message);
    // The random suffix gives a folder that does not exist yet, so finding it afterwards would
    // mean the refused export had created it.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("velloran-keep-out-" + lib_base::Uuid::new_v4().to_string());
    // Building the body with dump escapes the path, which may hold backslashes on Windows.
    const auto files = http::exports::export_gcode_to_folder(
        f.routes, f.request(ordered_json{{"dir", folder.string()}}.dump()));
    EXPECT_EQ(files.status, 422);
    EXPECT_EQ(body_of(files)["message"], message);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(GcodeExportRoutes, EveryAnswerCarriesTheWarningsTheJobRaised) {
    // A job that left an operation out, on a project whose clearance is 0:
    // a warning the job raised and one of the project's checks, which both
    // export answers carry beside the programs, each once.
    ExportFixture f;
    f.project->set_clearance(0.0);
    f.generate({cutting_pass()});
    // No job was started since generate, so requested_id still names the run that has just
    // completed, and the failure is attached to that run.
    f.state->set_operation_failures(f.state->requested_id(),
                                    {gen::OperationFailure{"Pocket", "its edge is open"}});
    // Arrays compare by order and length: the job's warning must come before the project's, and
    // neither may be repeated.
    const ordered_json warnings = ordered_json::array(
        {"Pocket was left out of the toolpath: its edge is open",
         "Clearance is 0 mm: links between cuts rapid just over the stock left uncut"});
    const auto listed = http::exports::export_gcode(f.routes, f.request(""));
    ASSERT_EQ(listed.status, 200) << listed.body;
    EXPECT_EQ(body_of(listed)["warnings"], warnings) << listed.body;
    const auto folder = std::filesystem::temp_directory_path() /
                        ("velloran-warnings-" + lib_base::Uuid::new_v4().to_string());
    // (The bare fixture holds no operation: a critical issue of its own.)
    const auto written = http::exports::export_gcode_to_folder(
        f.routes,
        f.request(ordered_json{{"dir", folder.string()}, {"export_anyway", true}}.dump()));
    ASSERT_EQ(written.status, 200) << written.body;
    EXPECT_EQ(body_of(written)["warnings"], warnings) << written.body;
    std::filesystem::remove_all(folder);
}

TEST(GcodeExportRoutes, AFinishCuttingIntoStockLeftUncutStopsTheFiles) {
    // A finish the planning found cutting into stock left uncut: both
    // answers name it among the critical issues, not the log alone, and
    // the folder export writes nothing unless asked to go on regardless.
    ExportFixture deep;
    deep.generate({cutting_pass()});
    // The values are the operation, the depth found, its X and Y, and the depth allowed. In the
    // text 16.834 is rounded to 16.83, while 12.5, 40 and 1.5 are printed without padding.
    deep.state->set_deep_engagements(deep.state->requested_id(),
                                     {gen::DeepEngagement{"Finish", 16.834, 12.5, 40, 1.5}});
    const std::string finding =
        "Finish cuts up to 16.83 mm into the stock the earlier operations left, at X 12.5 Y 40; "
        "it is meant to take no more than the allowance and a depth of cut (1.5 mm)";
    // Searches the list instead of using a fixed index, because the fixture without operations
    // raises an issue of its own. The first issue with this text decides, and a list without it
    // gives false.
    const auto critical_finding = [&](const ordered_json& issues) {
        for (const ordered_json& issue : issues) {
            if (issue["message"] == finding)
                return issue["severity"] == "critical" && issue["source"] == "Finish";
        }
        return false;
    };
    // The same finding does not stop this route: it answers 200 with the issue listed, while the
    // folder route below refuses.
    const auto listed = http::exports::export_gcode(deep.routes, deep.request(""));
    ASSERT_EQ(listed.status, 200) << listed.body;
    EXPECT_TRUE(critical_finding(body_of(listed)["issues"])) << listed.body;
    // The finding belongs to the issues only and must not be repeated as a warning.
    EXPECT_EQ(body_of(listed)["warnings"], ordered_json::array()) << listed.body;

    const auto folder = std::filesystem::temp_directory_path() /
                        ("velloran-deep-" + lib_base::Uuid::new_v4().to_string());
    const auto refused = http::exports::export_gcode_to_folder(
        deep.routes, deep.request(ordered_json{{"dir", folder.string()}}.dump()));
    EXPECT_EQ(refused.status, 422) << refused.body;
    // The refusal may name other critical issues too, so the finding is looked for inside the
    // message and not compared with all of it.
    EXPECT_NE(body_of(refused)["message"].get<std::string>().find(finding), std::string::npos)
        << refused.body;
    // A refusal carries its issues under details, a successful answer at the top level.
    EXPECT_TRUE(critical_finding(body_of(refused)["details"]["issues"])) << refused.body;
    EXPECT_FALSE(std::filesystem::exists(folder));

    const auto anyway = http::exports::export_gcode_to_folder(
        deep.routes,
        deep.request(ordered_json{{"dir", folder.string()}, {"export_anyway", true}}.dump()));
    ASSERT_EQ(anyway.status, 200) << anyway.body;
    // Going on regardless does not silence the finding; it is still reported beside the written
    // files.
    EXPECT_TRUE(critical_finding(body_of(anyway)["issues"])) << anyway.body;
    std::filesystem::remove_all(folder);
}

// Slashes, backslashes and control characters each become one underscore, so "../x" turns into
// ".._x", which no longer climbs out of the folder. Only the empty name, "." and ".." fall back to
// "project"; "..." is an ordinary name and stays. The NUL case passes a length of 3 because the
// string would otherwise end after "a".
TEST(GcodeExportRoutes, TheBaseNameStaysInsideTheFolder) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Sign", "Sign"},
        {"../x", ".._x"},
        {"a\\b/c", "a_b_c"},
        {std::string("a\0b", 3), "a_b"},
        {"tab\there\x7f", "tab_here_"},
        {"", "project"},
        {".", "project"},
        {"..", "project"},
        {"...", "..."},
        {"/", "_"},
    };
    for (const auto& [name, base] : cases)
        EXPECT_EQ(http::exports::export_base_name(name), base) << name;
}

TEST(SvgExportRoute, TheProjectComesBeforeTheBody) {
    ExportFixture f;
    const auto unknown =
        http::exports::export_svg(f.routes, f.request(R"({"layers":null})", "nope"));
    EXPECT_EQ(unknown.status, 404);
    // "parts" is a known layer, so the refusal is about the second element, which is quoted back
    // as JSON although it is not a string.
    const auto refused =
        http::exports::export_svg(f.routes, f.request(R"({"layers":["parts",{"a":1}]})"));
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(body_of(refused)["message"],
              R"(unknown SVG layer: {"a":1} (expected parts | toolpaths | cut_area))");
    // No job has run, so a drawing needs no toolpath. The units member is accepted and leaves the
    // drawing the same as for an empty body.
    const auto drawn = http::exports::export_svg(f.routes, f.request(R"({"units":"in"})"));
    EXPECT_EQ(drawn.status, 200);
    ASSERT_EQ(drawn.headers.size(), 1u);
    EXPECT_EQ(drawn.headers[0], (server::Header{"Content-Type", "image/svg+xml"}));
    EXPECT_EQ(drawn.body, http::exports::export_svg(f.routes, f.request("")).body);
}

}  // namespace
}  // namespace velloran_server::export_routes_test
