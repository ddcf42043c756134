// The tree's commands through the active tab: against the built server, a
// table over the ten commands (one request each, a fresh key, no If-Match,
// done once the replica holds the change); against a loopback fake, the
// empty-body answer and a refused waste-area write; and the edit calls'
// bodies.

#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "rest_support.hpp"
#include "server_fixture.hpp"
#include "session_support.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "velloran_client/project/replica_state.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_client/rest/parts.hpp"
#include "velloran_ui_app/controllers/attach.hpp"
#include "velloran_ui_app/controllers/edit_calls.hpp"
#include "velloran_ui_app/services/tabs.hpp"
#include "velloran_ui_app/tree/controller.hpp"
#include "velloran_ui_app/tree/session_tasks.hpp"

namespace velloran_ui_app::tree_actions_test {
namespace {

namespace rest = velloran_client::rest;
namespace records = velloran_client::records;
namespace project = velloran_client::project;
namespace handle = velloran_ui_session::handle;
namespace ops = controllers::operations;
using server_fixture::rectangle_dxf;
using services::tabs::ActiveSessionSlot;
using tree::controller::SessionTreeActions;
using velloran_client::fmt_client_error;
using velloran_client::testing::FakeServer;
using velloran_client::testing::json_answer;
using velloran_client::testing::SeenRequest;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;
using velloran_ui_session::testing::ManualGui;

std::optional<std::string> header(const rest::PreparedRequest& request, std::string_view name) {
    // Names are compared exactly, case included, and the first match wins. A missing header gives
    // nullopt, which differs from one with an empty value.
    for (const auto& h : request.headers)
        if (h.first == name)
            return h.second;
    return std::nullopt;
}

// Runs on the tab's task thread after everything posted before it.
void drain(handle::SessionHandle& session) {
    std::promise<void> done;
    // The thread runs its work in posting order, so once this marker runs the earlier tasks have
    // ended. Work they queued for the GUI is not covered and needs a pump of its own.
    session.background_executor([&] { done.set_value(); });
    // The bound turns a stuck task into a test failure. ASSERT leaves drain alone; the calling
    // test carries on.
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

// Sets up one real project with a session over it. Commands go through actions_, which finds the
// session by way of slot_; log_ holds what the window's client sent, and ids_ maps short names to
// the ids the server gave out. Tests call open_project first, since the helpers read the session
// it opens.
class TreeActionsAgainstServer : public server_fixture::ProjectAgainstServer {
  protected:
    // A project with a part, the operations A, B and C and a group G
    // holding D.
    void open_project() {
        project_id_ = new_project(Json{{"name", "Commands"}});
        ASSERT_FALSE(project_id_.empty());
        auto client = window_client();
        // Installed before the client's first request, so positions in the log count everything
        // from the import on.
        log_ = server_fixture::RecordedRequests::install(*client);
        const rest::ProjectScope scope{*client, project_id_};
        ASSERT_TRUE(rest::request_part_import(scope, rest::kImportDxf,
                                              rest::ImportSource::content(rectangle_dxf())));
        auto replica = project::open_project_replica(client, project_id_, true);
        ASSERT_TRUE(replica) << fmt_client_error(replica.error());
        for (const char* name : {"A", "B", "C", "D"}) {
            rest::OperationCreate create;
            create.type = "pause";
            create.name = name;
            auto op = rest::create_operation(*replica, create);
            ASSERT_TRUE(op) << fmt_client_error(op.error());
            ids_[name] = op->id;
        }
        // The group is made by a separate client, so the request is not in log_ and the replica
        // learns of it by following the server. That is why the wait below is needed before the
        // group's id can be read.
        HttpClient http(server_->port());
        const auto group = http.post("/projects/" + project_id_ + "/groups", Json{{"name", "G"}});
        ASSERT_LT(group.status, 300u) << group.body;
        open_session(project_id_, client, *replica);
        ASSERT_TRUE(wait_for_state([&](const project::ReplicaState& s) {
            return !s.groups.empty() && s.parts.size() == 1;
        }));
        ids_["G"] = state()->groups.front().id;
        ids_["part"] = state()->parts.at(0)->part.id;
        ids_["path"] = state()->parts.at(0)->paths.at(0).id;
        // The commands look up the session in the slot when called, so it has to be set before the
        // first one; with an empty slot the move below would send nothing.
        slot_->set_session(session_);
        actions_->move_operation_to_group(ids_["D"], ids_["G"]);
        // The move is only queued by the call above, and the tests expect D to be in G when they
        // start.
        drain(*session_);
    }

    project::SharedState state() const { return session_->core().replica.core->current_state(); }
    bool wait_for_state(const std::function<bool(const project::ReplicaState&)>& done) {
        // 2000 tries with 10 ms between them give about 20 s. Running out returns false instead of
        // failing, so the caller decides what that means.
        for (int i = 0; i < 2000; ++i) {
            if (done(*state()))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Groups are entries in operations too, so G is part of this order along with A, B and C,
    // while D has a parent and is left out.
    std::vector<std::string> top_level() const {
        std::vector<std::string> out;
        for (const auto& op : state()->operations)
            if (!op->parent_group_id)
                out.push_back(op->id);
        return out;
    }

    // The requests from `from` on that are not reads.
    std::vector<rest::PreparedRequest> writes_since(size_t from) const {
        // Reads are dropped because the session follows the server with requests of its own, which
        // would upset an exact count of a command's writes.
        std::vector<rest::PreparedRequest> out;
        for (rest::PreparedRequest& request : log_->since(from))
            if (request.method != "GET")
                out.push_back(std::move(request));
        return out;
    }

    std::shared_ptr<server_fixture::RecordedRequests> log_;
    std::string project_id_;
    std::map<std::string, std::string> ids_;
    // Declared before actions_, which is built from it: members are initialised in the order of
    // declaration. Both share the one slot, so a session set later reaches the commands.
    std::shared_ptr<ActiveSessionSlot> slot_ = std::make_shared<ActiveSessionSlot>("");
    std::shared_ptr<SessionTreeActions> actions_ = std::make_shared<SessionTreeActions>(slot_);
};

// The rows run in order on one project and build on each other: B has to be in the group before
// the group is reordered, and the deletes come last because earlier rows use what they remove.
TEST_F(TreeActionsAgainstServer, EachCommandSendsOneWriteAndReturnsWithTheReplicaAtIt) {
    // Starts before the project is opened, so a warning from the setup's own move would also break
    // the check for an empty log.
    velloran_client::project::testing::CapturedLog log({std::string(tree::controller::kLogTarget)});
    open_project();
    // A failed ASSERT inside open_project ends that function alone, so the test has to check for
    // it before using the session.
    ASSERT_FALSE(HasFatalFailure());
    const project::SharedState before = state();
    // Checked first because the next line follows the pointer.
    ASSERT_NE(before->find_operation(ids_["D"]), nullptr);
    ASSERT_EQ(before->find_operation(ids_["D"])->parent_group_id, ids_["G"]);
    const std::string p = "/projects/" + project_id_;
    auto& id = ids_;

    struct Case {
        std::string what;
        std::function<void()> command;
        std::string method;
        std::string path;
        // No value means a request without a body, as the DELETE rows expect; that is not the same
        // as an empty string.
        std::optional<std::string> body;
        // Tells from the replica's state whether the command's change has arrived.
        std::function<bool(const project::ReplicaState&)> shows;
    };
    // Taken once, before any command, so the expected order cannot follow the change it is
    // compared with.
    const auto top = top_level();
    std::vector<std::string> reversed(top.rbegin(), top.rend());
    std::string reversed_json;
    // A comma goes in before every id but the first, so the ids b and a become "b","a", ready to
    // stand between the brackets.
    for (const auto& r : reversed)
        reversed_json += (reversed_json.empty() ? "\"" : ",\"") + r + "\"";
    // The expected paths and bodies are built here from ids that are already known, while the
    // commands and checks run later and refer to the same local variables.
    const std::vector<Case> cases = {
        {"disable", [&] { actions_->set_operation_enabled(id["A"], false); }, "PUT",
         p + "/operations/" + id["A"] + "/enabled", R"({"enabled":false})",
         [&](const auto& s) { return !s.find_operation(id["A"])->enabled; }},
        {"reorder the top level", [&] { actions_->reorder_operations(reversed); }, "POST",
         p + "/operations:reorder", R"({"order":[)" + reversed_json + "]}",
         [&](const auto&) { return top_level() == reversed; }},
        {"move into the group", [&] { actions_->move_operation_to_group(id["B"], id["G"]); }, "PUT",
         p + "/operations/" + id["B"] + "/group", R"({"group_id":")" + id["G"] + "\"}",
         [&](const auto& s) { return s.find_operation(id["B"])->parent_group_id == id["G"]; }},
        {"reorder the group",
         [&] {
             // D came into the group before B, so this order asks for the reverse of their
             // arrival.
             actions_->reorder_operations_in_group(id["G"],
                                                   std::vector<std::string>{id["B"], id["D"]});
         },
         "POST", p + "/operations:reorder",
         R"({"group_id":")" + id["G"] + R"(","order":[")" + id["B"] + R"(",")" + id["D"] + "\"]}",
         [&](const auto& s) {
             // A group's order is read from the order in which its members appear among the
             // operations.
             std::vector<std::string> in;
             for (const auto& op : s.operations)
                 if (op->parent_group_id == id["G"])
                     in.push_back(op->id);
             return in == std::vector<std::string>{id["B"], id["D"]};
         }},
        {"move to the top level", [&] { actions_->move_operation_to_group(id["B"], std::nullopt); },
         "PUT", p + "/operations/" + id["B"] + "/group", R"({"group_id":null})",
         [&](const auto& s) { return !s.find_operation(id["B"])->parent_group_id; }},
        {"rename the group", [&] { actions_->rename_group(id["G"], " Finish\u00e9 "); }, "POST",
         p + "/groups/" + id["G"] + "/rename", "{\"name\":\" Finish\u00e9 \"}",
         [&](const auto& s) { return s.find_operation(id["G"])->name == " Finish\u00e9 "; }},
        {"create a group", [&] { actions_->create_group("Second"); }, "POST", p + "/groups",
         R"({"name":"Second"})",
         [&](const auto& s) {
             // The server chooses the new group's id, so the test finds it by name.
             return std::any_of(s.operations.begin(), s.operations.end(),
                                [](const auto& op) { return op->name == "Second"; });
         }},
        {"rename a path", [&] { actions_->rename_path(id["part"], id["path"], "Edge"); }, "POST",
         p + "/parts/" + id["part"] + "/paths/" + id["path"] + "/rename", R"({"name":"Edge"})",
         [&](const auto& s) { return s.parts.at(0)->paths.at(0).name == "Edge"; }},
        {"delete an operation", [&] { actions_->delete_operation(id["C"]); }, "DELETE",
         p + "/operations/" + id["C"], std::nullopt,
         [&](const auto& s) { return s.find_operation(id["C"]) == nullptr; }},
        {"delete the group", [&] { actions_->delete_group(id["G"]); }, "DELETE",
         p + "/groups/" + id["G"], std::nullopt,
         [&](const auto& s) { return s.find_group(id["G"]) == nullptr; }},
        {"delete the part", [&] { actions_->delete_part(id["part"]); }, "DELETE",
         p + "/parts/" + id["part"], std::nullopt,
         [&](const auto& s) { return s.parts.size() == 0; }},
    };
    std::set<std::string> keys;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Marked before the command, so the writes counted below are this row's own.
        const size_t from = log_->size();
        c.command();
        // The command returns once its work is queued; without this wait the state and the log
        // could be read too early.
        drain(*session_);
        // The task returned only once the replica held the change.
        EXPECT_TRUE(c.shows(*state()));
        const auto writes = writes_since(from);
        // Must stop here on failure, since the lines below index the first write.
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].method, c.method);
        EXPECT_EQ(writes[0].url, c.path);
        EXPECT_EQ(writes[0].body, c.body);
        // An If-Match header would make the write depend on a given version; without it a change
        // made elsewhere in the meantime does not cause a refusal on that ground.
        EXPECT_FALSE(header(writes[0], "If-Match"));
        const auto key = header(writes[0], "Idempotency-Key");
        ASSERT_TRUE(key);
        // The set spans the whole table, so insertion fails if any earlier command used the same
        // key. A reused key could make the server take a new command for a repeat of an old one.
        EXPECT_TRUE(keys.insert(*key).second);
    }
    // The session's lists, which the tree rebuilds from, follow.
    ASSERT_TRUE(gui_.pump_until([&] { return session_->parts->items().empty(); }));
    EXPECT_TRUE(log.lines->lines().empty());

    // Without an active tab nothing is sent or logged.
    slot_->set_session(nullptr);
    const size_t from = log_->size();
    actions_->delete_operation(id["A"]);
    actions_->create_group("Third");
    bool called = false;
    // The failure callback stays silent too: having no active tab is not reported as a refused
    // write.
    actions_->set_waste_areas({}, [&](std::string) { called = true; });
    EXPECT_TRUE(actions_->operations_snapshot().empty());
    // The session is still open although no longer active, so work posted to it by mistake would
    // run here and show up in the checks below.
    drain(*session_);
    gui_.pump();
    EXPECT_EQ(log_->size(), from);
    EXPECT_FALSE(called);
    EXPECT_TRUE(log.lines->lines().empty());
}

// Two triangles of a 10 mm square, as text.
constexpr std::string_view kSquareStl =
    "solid square\n"
    "facet normal 0 0 1\n outer loop\n  vertex 0 0 0\n  vertex 10 0 0\n  vertex 10 10 0\n"
    " endloop\nendfacet\n"
    "facet normal 0 0 1\n outer loop\n  vertex 0 0 0\n  vertex 10 10 0\n  vertex 0 10 0\n"
    " endloop\nendfacet\n"
    "endsolid square\n";

// A 10 mm square face at Z -2 and, beside it, a triangle a micrometre
// across, too small to mesh at any chord an operation asks for.
const char* const kSquareAndSpeckStep = R"(ISO-10303-21;
HEADER;
FILE_NAME('t');
ENDSEC;
DATA;
#1=CARTESIAN_POINT('',(0.,0.,-2.));
#2=DIRECTION('',(0.,0.,1.));
#3=DIRECTION('',(1.,0.,0.));
#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);
#5=PLANE('',#4);
#6=CARTESIAN_POINT('',(0.,0.,-2.));
#7=VERTEX_POINT('',#6);
#8=CARTESIAN_POINT('',(10.,0.,-2.));
#9=VERTEX_POINT('',#8);
#10=CARTESIAN_POINT('',(10.,10.,-2.));
#11=VERTEX_POINT('',#10);
#12=CARTESIAN_POINT('',(0.,10.,-2.));
#13=VERTEX_POINT('',#12);
#14=CARTESIAN_POINT('',(0.,0.,-2.));
#15=DIRECTION('',(1.,0.,0.));
#16=VECTOR('',#15,1.);
#17=LINE('',#14,#16);
#18=EDGE_CURVE('',#7,#9,#17,.T.);
#19=ORIENTED_EDGE('',*,*,#18,.T.);
#20=CARTESIAN_POINT('',(10.,0.,-2.));
#21=DIRECTION('',(0.,1.,0.));
#22=VECTOR('',#21,1.);
#23=LINE('',#20,#22);
#24=EDGE_CURVE('',#9,#11,#23,.T.);
#25=ORIENTED_EDGE('',*,*,#24,.T.);
#26=CARTESIAN_POINT('',(10.,10.,-2.));
#27=DIRECTION('',(-1.,0.,0.));
#28=VECTOR('',#27,1.);
#29=LINE('',#26,#28);
#30=EDGE_CURVE('',#11,#13,#29,.T.);
#31=ORIENTED_EDGE('',*,*,#30,.T.);
#32=CARTESIAN_POINT('',(0.,10.,-2.));
#33=DIRECTION('',(0.,-1.,0.));
#34=VECTOR('',#33,1.);
#35=LINE('',#32,#34);
#36=EDGE_CURVE('',#13,#7,#35,.T.);
#37=ORIENTED_EDGE('',*,*,#36,.T.);
#38=EDGE_LOOP('',(#19,#25,#31,#37));
#39=FACE_OUTER_BOUND('',#38,.T.);
#40=ADVANCED_FACE('',(#39),#5,.T.);
#41=CARTESIAN_POINT('',(20.,0.,-2.));
#42=DIRECTION('',(0.,0.,1.));
#43=DIRECTION('',(1.,0.,0.));
#44=AXIS2_PLACEMENT_3D('',#41,#42,#43);
#45=PLANE('',#44);
#46=CARTESIAN_POINT('',(20.,0.,-2.));
#47=VERTEX_POINT('',#46);
#48=CARTESIAN_POINT('',(20.001,0.,-2.));
#49=VERTEX_POINT('',#48);
#50=CARTESIAN_POINT('',(20.001,0.001,-2.));
#51=VERTEX_POINT('',#50);
#52=CARTESIAN_POINT('',(20.,0.,-2.));
#53=DIRECTION('',(1.,0.,0.));
#54=VECTOR('',#53,1.);
#55=LINE('',#52,#54);
#56=EDGE_CURVE('',#47,#49,#55,.T.);
#57=ORIENTED_EDGE('',*,*,#56,.T.);
#58=CARTESIAN_POINT('',(20.001,0.,-2.));
#59=DIRECTION('',(0.,1.,0.));
#60=VECTOR('',#59,1.);
#61=LINE('',#58,#60);
#62=EDGE_CURVE('',#49,#51,#61,.T.);
#63=ORIENTED_EDGE('',*,*,#62,.T.);
#64=CARTESIAN_POINT('',(20.001,0.001,-2.));
#65=DIRECTION('',(-0.7071067811869797,-0.7071067811861155,0.));
#66=VECTOR('',#65,1.);
#67=LINE('',#64,#66);
#68=EDGE_CURVE('',#51,#47,#67,.T.);
#69=ORIENTED_EDGE('',*,*,#68,.T.);
#70=EDGE_LOOP('',(#57,#63,#69));
#71=FACE_OUTER_BOUND('',#70,.T.);
#72=ADVANCED_FACE('',(#71),#45,.T.);
#73=OPEN_SHELL('',(#40,#72));
ENDSEC;
END-ISO-10303-21;
)";

// Attaching sends the path of the file and not its content, so the server opens the file itself
// and both must see the same file system.
TEST_F(TreeActionsAgainstServer, AnAttachedFileIsNamedByItsPathAsItIsAndARefusalIsShown) {
    open_project();
    ASSERT_FALSE(HasFatalFailure());
    rest::OperationCreate create;
    create.type = "surface_finish";
    create.name = "Finish";
    const auto finish = rest::create_operation(session_->core().replica, create);
    ASSERT_TRUE(finish) << fmt_client_error(finish.error());

    lib_service::testing::TempDir folder;
    // Accents, a space and characters outside Latin script show whether the path reaches the
    // server unescaped.
    const std::string name = "Oberfl\u00e4che \u00f812 \u66f2\u9762.stl";
    const std::filesystem::path stl = folder.path() / name;
    {
        // The block closes the stream, so the whole file is on disk before the server is asked to
        // read it.
        std::ofstream out(stl, std::ios::binary);
        out << kSquareStl;
    }
    const std::string text = folder.path().string() + "/" + name;
    std::vector<std::string> shown;
    // Builds a new request for each call, while the messages gather in one list in the order they
    // are shown.
    const auto request = [&](std::string operation_id) {
        return ops::AttachRequest{.operation_id = std::move(operation_id),
                                  .show_error = [&](std::string_view t) { shown.emplace_back(t); },
                                  .session = session_};
    };

    // A cancelled dialog attaches nothing and shows nothing.
    size_t from = log_->size();
    ops::attach_surface_to_operation(request(finish->id), std::nullopt);
    // Drain first, then pump: messages are queued for the GUI by work on the task thread, so
    // pumping first could miss one.
    drain(*session_);
    gui_.pump();
    EXPECT_TRUE(writes_since(from).empty());

    ops::attach_surface_to_operation(request(finish->id), stl);
    drain(*session_);
    gui_.pump();
    const auto writes = writes_since(from);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].method, "POST");
    EXPECT_EQ(writes[0].url, "/projects/" + project_id_ + "/operations/" + finish->id + "/surface");
    EXPECT_EQ(writes[0].body, "{\"path\":\"" + text + "\"}") << "UTF-8, unescaped";
    EXPECT_FALSE(header(writes[0], "If-Match"));
    EXPECT_TRUE(header(writes[0], "Idempotency-Key"));
    // The write returned with the replica at its revision.
    EXPECT_TRUE(state()->find_operation(finish->id)->surface_attached);
    EXPECT_TRUE(shown.empty());

    // A file the server cannot read, and an image for an operation that is
    // gone: one box each with the server's text.
    ops::attach_surface_to_operation(request(finish->id), folder.path() / "missing.stl");
    // The delete is queued after this one, so C still exists when it runs, and the test expects a
    // refusal all the same.
    ops::attach_image_to_operation(request(ids_["C"]), stl);
    actions_->delete_operation(ids_["C"]);
    // Queued behind the delete on the same thread, so by now the operation it names is gone.
    ops::attach_image_to_operation(request(ids_["C"]), folder.path() / "picture.png");
    drain(*session_);
    // One message for each of the three attaches, in the order they were queued, which is what
    // lets the checks below go by index.
    ASSERT_TRUE(gui_.pump_until([&] { return shown.size() == 3; }));
    EXPECT_TRUE(shown[0].starts_with("Could not attach surface: ")) << shown[0];
    EXPECT_NE(shown[0].find(": could not read the surface source: No such file or directory"),
              std::string::npos)
        << shown[0];
    EXPECT_TRUE(shown[1].starts_with("Could not attach the image: ")) << shown[1];
    EXPECT_TRUE(shown[2].starts_with("Could not attach the image: ")) << shown[2];
    // The prefix alone would pass the check above, so this one makes sure that a reason comes
    // after it.
    EXPECT_NE(shown[2], "Could not attach the image: ") << "the server's text follows";
    // The failed attach of the missing file leaves the surface attached earlier in place.
    EXPECT_TRUE(state()->find_operation(finish->id)->surface_attached);
}

// What the server's meshing left out reaches the user in one box, not only
// the server's log; a surface it meshed whole shows none.
TEST_F(TreeActionsAgainstServer, ASurfacesMeshingWarningsAreShown) {
    open_project();
    ASSERT_FALSE(HasFatalFailure());
    rest::OperationCreate create;
    create.type = "surface_finish";
    create.name = "Finish";
    const auto finish = rest::create_operation(session_->core().replica, create);
    ASSERT_TRUE(finish) << fmt_client_error(finish.error());
    lib_service::testing::TempDir folder;
    const std::filesystem::path speck = folder.path() / "speck.step";
    const std::filesystem::path square = folder.path() / "square.stl";
    {
        // Each stream is a temporary that closes at the end of its statement, so both files are
        // complete before an attach names them.
        std::ofstream(speck, std::ios::binary) << kSquareAndSpeckStep;
        std::ofstream(square, std::ios::binary) << kSquareStl;
    }
    std::vector<std::string> errors;
    std::vector<std::string> warned;
    // Errors and warnings go to separate lists, so a warning delivered as an error would be
    // noticed.
    const auto request = [&] {
        return ops::AttachRequest{
            .operation_id = finish->id,
            .show_error = [&](std::string_view t) { errors.emplace_back(t); },
            .session = session_,
            .show_warnings = [&](std::string_view t) { warned.emplace_back(t); }};
    };
    // The cleanly meshed surface goes first, while the warning list is still empty, so a message
    // here could come from nothing else.
    ops::attach_surface_to_operation(request(), square);
    drain(*session_);
    gui_.pump();
    EXPECT_TRUE(state()->find_operation(finish->id)->surface_attached);
    // The streamed text is evaluated only when the check fails, so at(0) is not reached on an
    // empty list.
    EXPECT_TRUE(warned.empty()) << warned.at(0);

    // The same operation takes a second surface. The attach succeeds with a warning, so no error
    // may appear.
    ops::attach_surface_to_operation(request(), speck);
    drain(*session_);
    ASSERT_TRUE(gui_.pump_until([&] { return !warned.empty(); }));
    EXPECT_TRUE(errors.empty()) << errors.at(0);
    ASSERT_EQ(warned.size(), 1u);
    // The start and the end of the message are checked apart, which leaves out the part between
    // them.
    EXPECT_TRUE(warned[0].starts_with("line ")) << warned[0];
    EXPECT_TRUE(warned[0].ends_with("has no area and is skipped")) << warned[0];
}

// The writes the fake has seen; the handle's own start-up reads run beside
// the calls.
std::vector<SeenRequest> writes_to(const FakeServer& server) {
    // Filtering by method keeps the counts steady however many start-up reads have arrived by
    // then.
    std::vector<SeenRequest> out;
    for (auto& request : server.requests())
        if (request.method != "GET")
            out.push_back(std::move(request));
    return out;
}

// The expected request targets are built on this, so it has to match the project that the scripted
// session opens.
constexpr std::string_view kProjectPath = "/projects/p_0123456789ab";

TEST(TreeActionsAgainstFake, AnEmptyAnswerIsLoggedAndARefusedWasteWriteCalledBackOnce) {
    // The handler also receives the session's start-up reads, and any target that does not end in
    // the waste-area path gets status 200 with nothing in the body.
    FakeServer server([](const SeenRequest& request, size_t) {
        if (request.target.ends_with("/waste-areas"))
            return json_answer(422, R"({"code":"validation_failed","message":"no such path"})");
        return json_answer(200, "");
    });
    ManualGui gui;
    auto s = velloran_ui_session::testing::scripted_session(server, gui, 5);
    auto slot = std::make_shared<ActiveSessionSlot>("");
    slot->set_session(s.handle);
    SessionTreeActions actions(slot);
    velloran_client::project::testing::CapturedLog log({std::string(tree::controller::kLogTarget)});

    // The commands return no result. A failed rename shows up as a warning in the log, while a
    // failed waste-area write goes to the callback passed with it.
    actions.rename_group("g1", "New");
    actions.rename_path("p", "q", "Edge");
    std::vector<std::string> called;
    actions.set_waste_areas({}, [&](std::string text) { called.push_back(std::move(text)); });
    drain(*s.handle);
    gui.pump();
    // Comparing the whole list also shows that the refused waste-area write is not logged as well.
    EXPECT_EQ(log.lines->lines(),
              (std::vector<std::string>{
                  "WARN cannot rename the group: the server answered with an empty body",
                  "WARN cannot rename the path: the server answered with an empty body"}));
    // The text is the answer's code and message joined by a colon, and a single entry means a
    // single call.
    EXPECT_EQ(called, std::vector<std::string>{"validation_failed: no such path"});
    // Closed while the fake server and the GUI queue still exist, as locals are destroyed at the
    // end of the test.
    s.handle->close();
}

// An edit call is built first and run later with a session. It does its work on the calling thread
// and returns the result, so nothing has to be drained here.
TEST(EditCalls, EachSendsItsBodyAndWaitsForItsRevision) {
    FakeServer server([](const SeenRequest& request, size_t) {
        // Refuses one layer only. The row that removes layer 2 does not match this ending, so it
        // still succeeds.
        if (request.target.ends_with("/modifiers/1"))
            return json_answer(404, R"({"code":"not_found","message":"no layer 1"})");
        return json_answer(200, R"({"revision":3})");
    });
    ManualGui gui;
    auto s = velloran_ui_session::testing::scripted_session(server, gui, 5);
    // JSON has no way to write NaN or infinity, so the calls send null for a number that is not
    // finite.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string p(kProjectPath);

    records::EntryStrategyDto ramp;
    ramp.type = "RAMP";
    ramp.ramp_angle = 3.5;
    // The ramp angle is left unset, and the row below expects it to go out as an explicit null
    // instead of being left out.
    records::EntryStrategyDto plunge;
    plunge.type = "PLUNGE";
    struct Case {
        std::string what;
        ops::EditCall call;
        std::string method;
        std::string target;
        std::string body;
    };
    std::vector<Case> cases;
    cases.push_back({"clearance NaN", ops::set_clearance(nan), "PUT", p + "/setup/clearance",
                     R"({"clearance":null})"});
    // An absent value is sent as a null field too, so the body still says which setting is meant.
    cases.push_back({"no work offset", ops::set_work_offset(std::nullopt), "PUT",
                     p + "/setup/work-offset", R"({"work_offset":null})"});
    cases.push_back({"no entry strategy", ops::set_operation_entry_strategy("o1", std::nullopt),
                     "PUT", p + "/operations/o1/entry_strategy", R"({"strategy":null})"});
    cases.push_back({"a ramp", ops::set_operation_entry_strategy("o1", ramp), "PUT",
                     p + "/operations/o1/entry_strategy",
                     R"({"strategy":{"type":"RAMP","ramp_angle":3.5}})"});
    // The project's strategy lives under the setup path and is spelled with a hyphen, while the
    // operation's path uses an underscore.
    cases.push_back({"a plunge", ops::set_project_entry_strategy(plunge), "PUT",
                     p + "/setup/entry-strategy",
                     R"({"strategy":{"type":"PLUNGE","ramp_angle":null}})"});
    // Whole numbers go out as doubles, so 100 becomes 100.0, and the infinite height becomes null.
    cases.push_back({"stock", ops::set_stock(100, 50, std::numeric_limits<double>::infinity()),
                     "PUT", p + "/setup/stock", R"({"x":100.0,"y":50.0,"z":null})"});
    // Nothing is sorted on the way: o2 stays before o1 and b before a. A null property is sent as
    // null and not dropped.
    cases.push_back(
        {"two operations",
         ops::set_operations_properties({{"o2", records::JsonValue{{"b", 1}, {"a", 2}}},
                                         {"o1", records::JsonValue{{"depth", nullptr}}}}),
         "POST", p + "/operations:setProperties",
         R"({"operations":[{"id":"o2","properties":{"b":1,"a":2}},)"
         R"({"id":"o1","properties":{"depth":null}}]})"});
    // A DELETE carries no body, which the fake reports as an empty string.
    cases.push_back({"remove a layer", ops::remove_part_modifier("pa", 2), "DELETE",
                     p + "/parts/pa/modifiers/2", ""});
    cases.push_back({"rename", ops::rename_operation("o1", "Pocket \u00fc"), "POST",
                     p + "/operations/o1/rename", "{\"name\":\"Pocket \u00fc\"}"});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counted anew for each row, so a call that sent two writes, or none, fails in its own
        // row.
        const size_t before = writes_to(server).size();
        auto done = c.call(s.handle);
        EXPECT_TRUE(done) << fmt_client_error(done.error());
        const auto seen = writes_to(server);
        ASSERT_EQ(seen.size(), before + 1);
        EXPECT_EQ(seen.back().method, c.method);
        EXPECT_EQ(seen.back().target, c.target);
        EXPECT_EQ(seen.back().body, c.body);
        EXPECT_FALSE(seen.back().has_header("If-Match"));
        // The key's value is not known beforehand, so the check goes by its length.
        EXPECT_EQ(seen.back().header("Idempotency-Key").size(), 36u);
    }

    // Three layers whose second is refused: two sent, the second's error.
    const size_t before = writes_to(server).size();
    // One call sends a write for each layer in turn and stops at the first refusal: layer 0 is
    // accepted, layer 1 gets the 404 and layer 2 is not sent, so the count rises by 2. No further
    // write goes out to undo layer 0.
    auto layers = ops::update_part_modifiers("pa", {{0, records::PartModifierDto{}},
                                                    {1, records::PartModifierDto{}},
                                                    {2, records::PartModifierDto{}}});
    const auto refused = layers(s.handle);
    ASSERT_FALSE(refused);
    EXPECT_EQ(fmt_client_error(refused.error()), "not_found: no layer 1");
    EXPECT_EQ(writes_to(server).size(), before + 2);
    s.handle->close();
}

TEST(EditCalls, AnEmptyAnswerFailsTheCall) {
    // The status says success, so the failure has to come from the missing body.
    FakeServer server([](const SeenRequest&, size_t) { return json_answer(200, ""); });
    ManualGui gui;
    auto s = velloran_ui_session::testing::scripted_session(server, gui, 5);
    // The function is called on the spot, and the vector it returns lives until the loop ends, so
    // the references to its elements stay valid.
    for (ops::EditCall& call : [] {
             std::vector<ops::EditCall> calls;
             calls.push_back(ops::set_notes("n"));
             // Even a delete needs an answer with a body, so an empty one fails it like the
             // others.
             calls.push_back(ops::remove_part_modifier("pa", 0));
             calls.push_back(ops::set_operation_enabled("o1", true));
             return calls;
         }()) {
        const auto done = call(s.handle);
        // Must stop here if the call succeeded, since the next line reads its error.
        ASSERT_FALSE(done);
        EXPECT_EQ(fmt_client_error(done.error()), "the server answered with an empty body");
    }
    s.handle->close();
}

}  // namespace
}  // namespace velloran_ui_app::tree_actions_test
