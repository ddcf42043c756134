// The handle against the built server: writes that return once the replica
// shows them, reads that do not wait, undo's logged refusal, and the session
// refresh's reads.

#include <future>

#include <gtest/gtest.h>

#include "rest_support.hpp"
#include "session_support.hpp"
#include "test_client.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_client/rest/parts.hpp"
#include "velloran_client/rest/setup.hpp"

namespace velloran_ui_session::testing::handle_server_test {
namespace {

using velloran_client::fmt_client_error;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;
using velloran_server::testing::ServerProcess;

// A DXF entity is text in pairs, a group code on one line and its value on the next: 8 is the
// layer, 10 and 20 the start point, 11 and 21 the end point. line(10, 10, 50, 10) therefore writes
// 10/10, 20/10, 11/50, 21/10.
std::string line(int x1, int y1, int x2, int y2) {
    return "0\nLINE\n8\n0\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) + "\n11\n" +
           std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
}
// The entities must end in a newline, since the closing "0" of ENDSEC is appended straight after
// them and would otherwise run into the last value.
std::string dxf(const std::string& entities) {
    return "0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}
// Each line starts where the one before ended and the last returns to (10, 10), so the four form
// one closed outline, 40 wide and 30 high.
std::string rectangle_dxf() {
    return dxf(line(10, 10, 50, 10) + line(50, 10, 50, 40) + line(50, 40, 10, 40) +
               line(10, 40, 10, 10));
}
// Centre (30, 30) from codes 10 and 20, radius 10 from code 40; the refresh test checks that
// radius on the arcs it gets back.
std::string circle_dxf() {
    return dxf("0\nCIRCLE\n8\n0\n10\n30\n20\n30\n40\n10\n");
}

// One server process serves the whole suite, while every test gets a project, client, request log
// and GUI queue of its own. Request counts and undo stacks therefore start fresh in each test, but
// anything kept by the server outside a project is shared.
class SessionAgainstServer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = ServerProcess::start_server(VELLORAN_EXE); }
    static void TearDownTestSuite() { server_.reset(); }

    // The handle is not opened here: tests first import parts, start a log capture or choose a
    // mutation executor, and then call open().
    void SetUp() override {
        HttpClient http(server_->port());
        const auto created = http.post("/projects:new", Json{{"name", "Session"}});
        ASSERT_EQ(created.status, 201u) << created.body;
        project_id_ = created.json()["id"];
        std::tie(client_, log_) =
            logged_client("http://127.0.0.1:" + std::to_string(server_->port()));
    }
    // GoogleTest runs this even after a fatal failure in SetUp or before open() was reached, so
    // handle_ may still be null.
    void TearDown() override {
        if (handle_)
            handle_->close();
    }

    // Without a mutation executor, undo and duplicate have finished their request by the time they
    // return; the tests below read the log or pump once right after the call and depend on that.
    void open(std::optional<lib_ui_kit::Executor> mutations = {}) {
        auto replica = project::open_project_replica(client_, project_id_, true);
        ASSERT_TRUE(replica) << fmt_client_error(replica.error());
        handle::SessionSetup setup;
        setup.project_id = project_id_;
        setup.client = client_;
        setup.replica = *replica;
        // Tasks for the GUI pile up in gui_ and run on the test's own thread when it pumps, so
        // observables such as name and parts stand still between pumps.
        setup.ui_executor = gui_.executor();
        setup.mutation_executor = std::move(mutations);
        handle_ = handle::open_session_handle(std::move(setup));
    }
    // Reads the replica directly, past the GUI queue, so a test can check a write's effect without
    // pumping.
    project::ReplicaCore& replica() { return *handle_->core().replica.core; }
    // For calls that go past the handle but through the same logged client, so their requests show
    // up in log_ too.
    rest::ProjectScope scope() { return rest::ProjectScope{*client_, project_id_}; }
    // Pumps the GUI until the handle's parts list shows what `seen` looks
    // for in the part at `index` (the undo event that ends a write owes no
    // snapshot, so the list, not the revision, tells when a refresh came).
    bool refreshed(size_t index, const std::function<bool(const records::PartStateDto&)>& seen) {
        return gui_.pump_until([&] {
            // The list can still be shorter than `index` before the first refresh lands; a missing
            // part counts as "not yet" and the polling goes on.
            const auto part = handle_->parts->get(index);
            return part && seen(*part);
        });
    }
    // Compares whole lines, so a longer path that merely begins with `wanted` is not counted.
    size_t count(const std::vector<std::string>& lines, const std::string& wanted) {
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), wanted));
    }

    static std::unique_ptr<ServerProcess> server_;
    std::string project_id_;
    std::shared_ptr<rest::ApiClient> client_;
    std::shared_ptr<RequestLog> log_;
    ManualGui gui_;
    // Declared last and so destroyed first, while the GUI queue, client and log it was built with
    // still exist.
    std::shared_ptr<SessionHandle> handle_;
};

std::unique_ptr<ServerProcess> SessionAgainstServer::server_;

// Each write returns with the replica already showing it.
TEST_F(SessionAgainstServer, WritesReturnOnceTheReplicaHoldsThem) {
    open();
    HttpClient http(server_->port());
    const auto machines = http.get("/machines");
    ASSERT_EQ(machines.status, 200u) << machines.body;
    ASSERT_FALSE(machines.json().empty());
    const std::string machine_id = machines.json()[0]["id"];

    // No pump stands between this write and the check below it: the call itself has to hold back
    // until the replica shows the new machine.
    ASSERT_TRUE(handle_->set_machine(machine_id));
    EXPECT_EQ(project::replica_project(replica()).machine_id, machine_id);

    records::KeepOutDto clamp;
    clamp.name = "Clamp";
    clamp.shape = "RECTANGLE";
    clamp.x1 = 20;
    clamp.y1 = 10;
    clamp.top = 15;
    clamp.frame = "WORK";
    const auto kept = handle_->set_keep_outs({clamp});
    ASSERT_TRUE(kept) << fmt_client_error(kept.error());
    const auto keep_outs = project::replica_project(replica()).keep_outs;
    ASSERT_EQ(keep_outs.size(), 1u);
    EXPECT_EQ(keep_outs[0].name, "Clamp");
    // The clamp was sent without a path, and the missing path_id must come back as absent, not as
    // an empty string.
    EXPECT_FALSE(keep_outs[0].path_id);

    ASSERT_TRUE(handle_->rename("Renamed plate"));
    EXPECT_EQ(project::replica_project(replica()).name, "Renamed plate");

    // In place needs a file: the first save names one.
    const auto file = server_->home() / "session.vlrn";
    ASSERT_TRUE(rest::post_save_project(*client_, project_id_, file.string(), true));
    // The save just made leaves nothing to write, so this rename makes the project dirty again and
    // gives the handle's save() something to clear.
    ASSERT_TRUE(handle_->rename("Unsaved again"));
    EXPECT_TRUE(project::replica_project(replica()).dirty);
    const auto saved = handle_->save();
    ASSERT_TRUE(saved) << fmt_client_error(saved.error());
    EXPECT_FALSE(project::replica_project(replica()).dirty);

    const auto status = handle_->toolpath_status();
    ASSERT_TRUE(status) << fmt_client_error(status.error());

    // The tab's observables follow once the GUI has run the refreshes.
    EXPECT_TRUE(gui_.pump_until([&] { return handle_->name->get() == "Unsaved again"; }));
    EXPECT_TRUE(gui_.pump_until([&] { return !handle_->dirty->get(); }));
}

TEST_F(SessionAgainstServer, UndoOnAnEmptyStackLogsItsRefusal) {
    lib_service::testing::CapturedLog log;
    open();
    // undo() returns no result, so the log is the one place where the refusal can be seen.
    handle_->undo();
    std::vector<std::string> access;
    for (const std::string& l : log.lines()) {
        if (l.find("velloran_ui_session::handle::access") != std::string::npos)
            access.push_back(l);
    }
    // Comparing the whole list also demands that the refusal is logged once and that nothing else
    // comes from this log target.
    EXPECT_EQ(access, (std::vector<std::string>{"WARN velloran_ui_session::handle::access: undo "
                                                "failed: nothing_to_undo: the undo stack is "
                                                "empty"}));
}

// Undo on the mutation executor: the job waits for its revision there and
// the rename it undid shows in the replica.
TEST_F(SessionAgainstServer, UndoRunsOnTheMutationExecutorAndWaitsForItsRevision) {
    auto thread = lib_ui_kit::spawn_task_thread("velloran-project-mutations");
    ASSERT_TRUE(thread);
    open(lib_ui_kit::background_executor(*thread));
    // Two renames, so that undo has a value set by this test to return to: the name goes from
    // "Session" to "Before" to "After", and back to "Before".
    ASSERT_TRUE(handle_->rename("Before"));
    ASSERT_TRUE(handle_->rename("After"));
    handle_->undo();
    std::promise<std::string> name;
    // This task queues behind the undo job on the same thread, so it runs after that job has
    // ended, its wait included. If the job did not wait for its revision, the replica could still
    // say "After" here.
    lib_ui_kit::post_task(**thread,
                          [&] { name.set_value(project::replica_project(replica()).name); });
    EXPECT_EQ(name.get_future().get(), "Before");
    lib_ui_kit::stop_task_thread(**thread);
}

// The refresh reads each part's geometry once at first, nothing after a
// path rename, and only the changed part after a new dogbone layer; the
// pool is read once; arcs come back as arcs.
TEST_F(SessionAgainstServer, RefreshReadsOnlyWhatChanged) {
    // Both parts are imported before open(), so the replica's first state already holds them and
    // the first refresh has to read both.
    const auto rectangle = rest::request_part_import(scope(), rest::kImportDxf,
                                                     rest::ImportSource::content(rectangle_dxf()));
    ASSERT_TRUE(rectangle) << fmt_client_error(rectangle.error());
    const auto circle = rest::request_part_import(scope(), rest::kImportDxf,
                                                  rest::ImportSource::content(circle_dxf()));
    ASSERT_TRUE(circle) << fmt_client_error(circle.error());
    // Taken after the imports, which use the same log, so that their requests stay out of the
    // counts.
    const size_t before_open = log_->size();
    open();
    // rect_part and circle_part refer into this state; keeping `state` in scope keeps them valid
    // while later writes move the replica on.
    const project::SharedState state = replica().current_state();
    ASSERT_EQ(state->parts.size(), 2u);
    const auto& rect_part = *state->parts[0];
    const auto& circle_part = *state->parts[1];
    ASSERT_FALSE(rect_part.paths.empty());
    ASSERT_FALSE(circle_part.paths.empty());
    // Geometry is read part by part, so one part's segments being cached says nothing about the
    // other's; wait for both before counting.
    ASSERT_TRUE(gui_.pump_until([&] {
        return handle_->cached_path_segments(circle_part.paths[0].id).has_value() &&
               handle_->cached_path_segments(rect_part.paths[0].id).has_value();
    }));
    const std::string rect_geometry =
        "GET /projects/" + project_id_ + "/parts/" + rect_part.part.id + "/geometry";
    const std::string circle_geometry =
        "GET /projects/" + project_id_ + "/parts/" + circle_part.part.id + "/geometry";
    const auto first = log_->since(before_open);
    EXPECT_EQ(count(first, rect_geometry), 1u);
    EXPECT_EQ(count(first, circle_geometry), 1u);
    EXPECT_EQ(count(first, "GET /projects/" + project_id_ + "/tool_presets"), 1u);
    EXPECT_EQ(count(first, "GET /projects/" + project_id_ + "/tools"), 1u);
    EXPECT_EQ(count(first, "GET /projects/" + project_id_ + "/undo"), 1u);
    EXPECT_EQ(handle_->parts->len(), 2u);

    const auto arcs = *handle_->cached_path_segments(circle_part.paths[0].id);
    ASSERT_FALSE(arcs.empty());
    // However many arcs the circle is split into, they must agree on radius and centre.
    for (const records::PathSegmentDto& segment : arcs) {
        EXPECT_EQ(segment.type, "arc");
        ASSERT_TRUE(segment.radius);
        EXPECT_NEAR(*segment.radius, 10.0, 1e-9);
        ASSERT_TRUE(segment.center);
        EXPECT_NEAR(segment.center->x, arcs[0].center->x, 1e-9);
    }
    // A copy: changing it leaves the cache alone.
    auto copy = *handle_->cached_path_segments(rect_part.paths[0].id);
    copy.clear();
    EXPECT_FALSE(handle_->cached_path_segments(rect_part.paths[0].id)->empty());
    EXPECT_FALSE(handle_->cached_path_segments("no-such-path"));

    const size_t before_rename = log_->size();
    const auto renamed =
        rest::rename_path(scope(), rect_part.part.id, rect_part.paths[0].id, "Outline");
    ASSERT_TRUE(renamed) << fmt_client_error(renamed.error());
    ASSERT_TRUE(refreshed(0, [](const records::PartStateDto& p) {
        return p.paths[0].name == std::optional<std::string>("Outline");
    }));
    for (const std::string& l : log_->since(before_rename))
        EXPECT_EQ(l.find("/geometry"), std::string::npos) << l;

    const size_t before_dogbone = log_->size();
    records::PathModifierDto dogbone;
    dogbone.diameter = 6;
    const auto relieved =
        handle_->set_path_modifiers(rect_part.part.id, rect_part.paths[0].id, {dogbone});
    ASSERT_TRUE(relieved) << fmt_client_error(relieved.error());
    ASSERT_TRUE(refreshed(
        0, [](const records::PartStateDto& p) { return p.paths[0].modifier.has_value(); }));
    // Let a refresh still deferred behind the timer run too.
    ASSERT_TRUE(gui_.pump_until([&] { return handle_->pending_refreshes->get() == 0; }));
    // Read once no refresh is pending, so a late second geometry read would be counted and fail
    // the check for exactly one.
    const auto after = log_->since(before_dogbone);
    EXPECT_EQ(count(after, rect_geometry), 1u);
    EXPECT_EQ(count(after, circle_geometry), 0u);
    EXPECT_EQ(count(after, "GET /projects/" + project_id_ + "/tool_presets"), 0u);
}

// A duplicate returns once the copy is in the replica and reports on the
// GUI thread: the notice for a copy, the error box for an unknown id.
TEST_F(SessionAgainstServer, DuplicateReportsTheCopyOrTheServersRefusal) {
    open();
    rest::OperationCreate create;
    create.type = "pause";
    create.name = "Original";
    const auto original = rest::create_operation(handle_->core().replica, create);
    ASSERT_TRUE(original) << fmt_client_error(original.error());

    std::vector<std::string> notices;
    std::vector<std::string> errors;
    // The callbacks hold references to the two vectors above, which must outlive every report
    // still queued on the GUI.
    handle::DuplicateReports reports{
        std::make_shared<const std::function<void(std::string_view)>>(
            [&](std::string_view text) { notices.emplace_back(text); }),
        std::make_shared<const std::function<void(std::string_view)>>(
            [&](std::string_view text) { errors.emplace_back(text); }),
    };
    handle_->duplicate_operation(original->id, reports);
    EXPECT_TRUE(notices.empty()) << "reported on the GUI thread only";
    EXPECT_TRUE(gui_.pump_until([&] { return handle_->operations->len() == 2; }));
    EXPECT_EQ(notices, std::vector<std::string>{"Duplicated operation"});

    handle_->duplicate_operation("no-such-operation", reports);
    // One pump is enough, as the report is already queued when the call returns.
    gui_.pump();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("Could not duplicate operation: ")) << errors[0];
    EXPECT_EQ(notices.size(), 1u);

    // Without a status sink a copy shows nothing.
    handle_->duplicate_operation(original->id, {nullptr, reports.show_error});
    // Waiting for the third operation proves that the copy was made, so the unchanged notice count
    // means silence and not a failed duplicate.
    EXPECT_TRUE(gui_.pump_until([&] { return handle_->operations->len() == 3; }));
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(errors.size(), 1u);
}

}  // namespace
}  // namespace velloran_ui_session::testing::handle_server_test
