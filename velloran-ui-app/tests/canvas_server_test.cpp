// The generated layer and the canvas edits against the built server: a
// pocket in a rectangle, generated, edited and turned over, read through a
// real client, replica and session handle on the real fetch thread and
// delay scheduler.

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server_fixture.hpp"
#include "session_support.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_client/rest/parts.hpp"
#include "velloran_client/rest/toolpaths.hpp"
#include "velloran_ui_app/canvas/edits.hpp"
#include "velloran_ui_app/canvas/generated.hpp"
#include "velloran_ui_app/canvas/model.hpp"

namespace velloran_ui_app::canvas_server_test {
namespace {

using namespace velloran_ui_app::canvas;
using namespace velloran_ui_app::canvas::model;
using server_fixture::rectangle_dxf;
using velloran_client::fmt_client_error;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;
namespace records = velloran_client::records;
namespace rest = velloran_client::rest;
namespace project = velloran_client::project;

// The shipped flat end mill of 6.35 mm.
constexpr const char* kMillTool = "d0000003-0000-0000-0000-000000000001";

// Each test first calls open_pocket_project, which fills the members below. After that, tests take
// the current sizes of log_ and layers_ as marks, trigger something, and look only at the requests
// and layers that came after the marks.
class CanvasAgainstServer : public server_fixture::ProjectAgainstServer {
  protected:
    void TearDown() override {
        // The binding's layer hook captures this fixture, so it is unbound before the base class
        // tears down. It is empty when open_pocket_project stopped at an earlier assertion.
        if (binding_)
            unbind_canvas(*binding_);
        ProjectAgainstServer::TearDown();
    }

    // A new project holding the rectangle and a pocket 3 mm deep in it,
    // bound to the canvas.
    void open_pocket_project() {
        // A failed ASSERT in here returns from this helper only, not from the test, which is why
        // each test checks HasFatalFailure() right after the call.
        project_id_ = new_project(
            Json{{"name", "Canvas"}, {"stock", Json{{"x", 600}, {"y", 300}, {"z", 18}}}});
        ASSERT_FALSE(project_id_.empty());
        // The presets are read through a separate plain client, so this request does not show up
        // in log_.
        HttpClient http(server_->port());
        const auto presets = http.get(std::string("/tool_presets?tool_id=") + kMillTool);
        ASSERT_EQ(presets.status, 200u) << presets.body;
        ASSERT_FALSE(presets.json().empty());
        preset_ = presets.json()[0]["id"];

        auto client = window_client();
        // Recording starts before the replica is opened, so log_ also covers the requests this
        // client makes while opening it.
        log_ = server_fixture::RecordedRequests::install(*client);
        client_ = client;
        auto replica = project::open_project_replica(client, project_id_, true);
        ASSERT_TRUE(replica) << fmt_client_error(replica.error());
        replica_ = *replica;
        const rest::ProjectScope scope = rest::ProjectScope::of(replica_);
        const auto imported = rest::request_part_import(
            scope, rest::kImportDxf, rest::ImportSource::content(rectangle_dxf()));
        ASSERT_TRUE(imported) << fmt_client_error(imported.error());

        open_session(project_id_, client, replica_);
        // The import went through the replica, while the part's ids are taken from the session's
        // cell, so the cell has to be filled before it is read.
        ASSERT_TRUE(gui_.pump_until([&] { return session_->parts->len() == 1; }));
        const records::PartStateDto part = *session_->parts->get(0);
        part_id_ = part.part.id;
        path_id_ = part.paths.at(0).id;
        // The pocket's edge is the imported rectangle's path, and the operation exists in the
        // session before the canvas is bound. The first layer built can therefore already hold its
        // cut area.
        rest::OperationCreate pocket;
        pocket.type = "pocket";
        pocket.name = "Pocket";
        pocket.tool_preset_id = preset_;
        pocket.edge = records::PathRefDto{part_id_, path_id_};
        pocket.properties = records::JsonValue::object({{"endDepth", -3}});
        const auto made = rest::create_operation(replica_, pocket);
        ASSERT_TRUE(made) << fmt_client_error(made.error());
        pocket_id_ = made->id;
        ASSERT_TRUE(gui_.pump_until([&] { return session_->operations->len() >= 1; }));

        // Nothing is hidden at first; a test changes this through binding_->hidden_ids.
        binding_ = make_canvas_binding(session_, selection::Selection::create(),
                                       std::make_shared<HiddenIds>(std::set<std::string>{}));
        bind_canvas(std::nullopt, *binding_,
                    std::make_shared<const CanvasViewHooks>(
                        CanvasViewHooks{[] {}, [] {},
                                        [this](std::shared_ptr<const GeneratedLayer> layer) {
                                            // Each layer handed over is kept, not just the newest,
                                            // so a test can find one that was soon replaced by
                                            // another.
                                            layers_.push_back(std::move(layer));
                                        }}));
    }

    // Pumps until a layer arrives that satisfies `wanted`; that layer.
    // Layers handed over before `from` are not looked at.
    std::shared_ptr<const GeneratedLayer> layer_where(
        const std::function<bool(const GeneratedLayer&)>& wanted, size_t from = 0) {
        // The position is kept between calls of the predicate, so each layer is tested once
        // however often the loop pumps.
        size_t seen = from;
        std::shared_ptr<const GeneratedLayer> found;
        gui_.pump_until([&] {
            // The loop goes on after a match, so when several matching layers arrive together the
            // last one is returned.
            for (; seen < layers_.size(); ++seen)
                if (wanted(*layers_[seen]))
                    found = layers_[seen];
            return found != nullptr;
        });
        // Null when no wanted layer arrived before pumping gave up; the result of pump_until is
        // not used, so callers assert on the pointer.
        return found;
    }

    // Starts a job and waits for a layer with moves.
    std::shared_ptr<const GeneratedLayer> generate() {
        // Taken before the job starts, so that a layer with moves left from an earlier job is not
        // mistaken for the new result.
        const size_t from = layers_.size();
        const auto started = rest::request_toolpath_job(*client_, project_id_);
        // EXPECT is used because ASSERT needs a function returning void; after a failed start the
        // caller still gets whatever layer_where finds.
        EXPECT_TRUE(started) << fmt_client_error(started.error());
        return layer_where(
            [](const GeneratedLayer& l) { return l.front_moves && !l.front_moves->empty(); }, from);
    }

    // "<METHOD> <path> <body>" of the requests from `from` on that contain
    // `part`.
    std::vector<std::string> matching(std::string_view part, size_t from = 0) const {
        // The text is searched in the whole line, body included, so `part` should be distinctive.
        // With the default `from` the search covers everything recorded since the client was made.
        std::vector<std::string> out;
        for (const rest::PreparedRequest& request : log_->since(from)) {
            std::string line =
                request.method + " " + request.url + (request.body ? " " + *request.body : "");
            if (line.find(part) != std::string::npos)
                out.push_back(std::move(line));
        }
        return out;
    }

    std::string project_id_, preset_, part_id_, path_id_, pocket_id_;
    std::shared_ptr<rest::ApiClient> client_;
    std::shared_ptr<server_fixture::RecordedRequests> log_;
    project::ProjectReplica replica_;
    std::optional<CanvasBinding> binding_;
    // Only ever appended to, so an index taken earlier stays valid as a starting point for
    // layer_where.
    std::vector<std::shared_ptr<const GeneratedLayer>> layers_;
};

TEST_F(CanvasAgainstServer, TheToolpathComesWithAJobAndGoesWithAnEdit) {
    open_pocket_project();
    ASSERT_FALSE(HasFatalFailure());
    // Before any generation: the cut area but no moves, and no geometry read.
    const auto first =
        layer_where([&](const GeneratedLayer& l) { return l.regions.contains(pocket_id_); });
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->front_moves);
    EXPECT_FALSE(first->back_moves);
    EXPECT_FALSE(first->regions.at(pocket_id_).empty());
    // Searches the entire log, so it also covers the requests made while the project was being
    // opened and bound.
    EXPECT_TRUE(matching("/toolpaths/geometry").empty());

    const size_t before = log_->size();
    const auto generated = generate();
    ASSERT_TRUE(generated);
    const std::string base = "GET /projects/" + project_id_ + "/toolpaths/";
    // Comparing the whole list, and not just looking for the entry, also checks that the geometry
    // was read exactly once and without a side parameter.
    EXPECT_EQ(matching("/toolpaths/geometry", before), std::vector<std::string>{base + "geometry"});
    const auto pages = matching("/collision-regions", before);
    ASSERT_FALSE(pages.empty());
    // Only the first page is compared, because the number of further pages depends on how many
    // regions the server returns.
    EXPECT_EQ(pages[0], base + "collision-regions?detail=polygons&offset=0&limit=1000");
    EXPECT_FALSE(generated->back_moves);
    bool cutting = false;
    // A layer holding nothing but positioning moves would also count as non-empty in generate(),
    // so at least one linear or arc move is looked for.
    for (const records::ToolMoveDto& move : *generated->front_moves)
        cutting = cutting || move.type == "linear" || move.type.starts_with("arc_");
    EXPECT_TRUE(cutting);

    // An edit makes the toolpath stale: the next layer has no moves.
    const auto edited =
        rest::set_operation_properties(rest::ProjectScope::of(replica_), pocket_id_,
                                       records::JsonValue::object({{"endDepth", -2}}));
    ASSERT_TRUE(edited) << fmt_client_error(edited.error());
    // Starts after the layers received so far, since the layers from before the generation have no
    // moves either and would match at once.
    const auto stale =
        layer_where([](const GeneratedLayer& l) { return !l.front_moves; }, layers_.size());
    ASSERT_TRUE(stale);

    // Turned over: front, then back, moves before collisions on each side.
    HttpClient http(server_->port());
    // Sent by the plain client past the replica, so the wait below shows that the change has come
    // back to the session before the next job is started.
    const auto turned = http.request("PUT", "/projects/" + project_id_ + "/setup/two-sided",
                                     R"({"two_sided":{"turn":"END_FOR_END"}})");
    ASSERT_EQ(turned.status, 200u) << turned.body;
    ASSERT_TRUE(gui_.pump_until([&] { return session_->project->get().two_sided.has_value(); }));
    const size_t turned_at = log_->size();
    const auto two_sided = generate();
    ASSERT_TRUE(two_sided);
    std::vector<std::string> reads;
    // Shortens each line to what the order check needs: geometry lines lose the common base, and
    // collision lines keep their name and last parameter, giving "collision-regions&side=front".
    // Later pages, such as one with offset=1000, are skipped.
    for (const auto& line : matching("/toolpaths/", turned_at)) {
        if (line.find("/geometry") != std::string::npos)
            reads.push_back(line.substr(base.size()));
        else if (line.find("/collision-regions") != std::string::npos &&
                 line.find("offset=0&") != std::string::npos)
            reads.push_back(line.substr(base.size(), line.find('?') - base.size()) +
                            line.substr(line.rfind('&')));
    }
    // Has to be an ASSERT: with fewer than four entries, reads.end() - 4 below would point before
    // the start of the vector.
    ASSERT_GE(reads.size(), 4u);
    // Builds between the mark and the finished job may have added reads of their own, so only the
    // last four, those of the final build, are compared.
    EXPECT_EQ(std::vector<std::string>(reads.end() - 4, reads.end()),
              (std::vector<std::string>{"geometry?side=front", "collision-regions&side=front",
                                        "geometry?side=back", "collision-regions&side=back"}));
}

TEST_F(CanvasAgainstServer, TabMarkersAreReadOnlyForShownOperationsWithTabs) {
    open_pocket_project();
    ASSERT_FALSE(HasFatalFailure());
    // Creates the contour and sets its tabs in a second request. A failed creation gives an empty
    // id, because ASSERT cannot be used in a lambda that returns a value.
    const auto contour = [&](std::string name, std::string mode, bool enabled) {
        rest::OperationCreate op;
        op.type = "contour";
        op.name = std::move(name);
        op.tool_preset_id = preset_;
        op.edge = records::PathRefDto{part_id_, path_id_};
        op.enabled = enabled;
        op.properties = records::JsonValue::object({{"endDepth", -3}});
        auto made = rest::create_operation(replica_, op);
        EXPECT_TRUE(made) << fmt_client_error(made.error());
        if (!made)
            return std::string();
        records::TabsSpecDto tabs;
        tabs.mode = std::move(mode);
        tabs.count = 4;
        tabs.width = 6;
        tabs.height = 2;
        const auto set = rest::set_operation_tabs(rest::ProjectScope::of(replica_), made->id, tabs);
        EXPECT_TRUE(set) << fmt_client_error(set.error());
        return made->id;
    };
    const std::string auto_tabs = contour("Auto", "auto", true);
    const std::string off_tabs = contour("Off", "off", true);
    const std::string hidden_tabs = contour("Disabled", "auto", false);
    // The cells show every tabs setting, and the builds of snapshots taken
    // before that are over (the fetch thread runs its tasks in order).
    const auto mode_of = [&](const std::string& id) {
        // An operation that is not in the cell yet and one without tabs both give an empty string,
        // which equals neither "auto" nor "off", so the wait below goes on.
        for (const auto& op : session_->operations->items())
            if (op.id == id && op.tabs)
                return op.tabs->mode;
        return std::string();
    };
    ASSERT_TRUE(gui_.pump_until([&] {
        return mode_of(auto_tabs) == "auto" && mode_of(off_tabs) == "off" &&
               mode_of(hidden_tabs) == "auto";
    }));
    // Atomic because the fetch thread sets it while this thread polls it.
    std::atomic<bool> idle{false};
    submit_canvas_fetch([&] { idle = true; });
    ASSERT_TRUE(gui_.pump_until([&] { return idle.load(); }));
    // The marks are taken once the fetch thread is idle. Taken earlier, they would let in reads by
    // builds that still saw the contours without their final tabs.
    const size_t before = log_->size();
    const size_t layers_before = layers_.size();
    refresh_canvas_model(*binding_);
    const auto layer = layer_where(
        [&](const GeneratedLayer& l) { return l.tab_markers.contains(auto_tabs); }, layers_before);
    ASSERT_TRUE(layer);
    EXPECT_FALSE(layer->tab_markers.at(auto_tabs).markers.empty());
    // Every build in the meantime (a debounced one may join the one asked
    // for here) reads the tabs of the shown operation with tabs only.
    const auto reads = matching("/tabs/positions", before);
    ASSERT_FALSE(reads.empty());
    // The number of reads is left open, but each must be for the automatic tabs: one for the "off"
    // or the disabled contour would fail here.
    for (const auto& read : reads)
        EXPECT_EQ(read,
                  "GET /projects/" + project_id_ + "/operations/" + auto_tabs + "/tabs/positions");
    EXPECT_FALSE(off_tabs.empty());
    EXPECT_FALSE(hidden_tabs.empty());
}

// A square pyramid over 10..30 x 10..30 mm, 5 mm high, as ASCII STL.
std::string pyramid_stl() {
    // The normals are written as zero, so the order of the corners alone tells which way a facet
    // faces.
    const auto facet = [](std::array<std::array<int, 3>, 3> v) {
        std::string out = "facet normal 0 0 0\n outer loop\n";
        for (const auto& p : v)
            out += "  vertex " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " +
                   std::to_string(p[2]) + "\n";
        return out + " endloop\nendfacet\n";
    };
    const std::array<int, 3> a{10, 10, 0}, b{30, 10, 0}, c{30, 30, 0}, d{10, 30, 0}, top{20, 20, 5};
    // Four sides and two triangles for the base. The corners run anticlockwise seen from outside,
    // and the base triangles, such as a, c, b, are turned to face down.
    return "solid pyramid\n" + facet({a, b, top}) + facet({b, c, top}) + facet({c, d, top}) +
           facet({d, a, top}) + facet({a, c, b}) + facet({a, d, c}) + "endsolid pyramid\n";
}

TEST_F(CanvasAgainstServer, TheSurfaceOfADisabledOperationIsRead) {
    open_pocket_project();
    ASSERT_FALSE(HasFatalFailure());
    const std::filesystem::path stl = server_->home() / "pyramid.stl";
    {
        // The block closes the stream, and so writes out its buffer, before the path is handed to
        // attach_surface.
        std::ofstream out(stl);
        out << pyramid_stl();
    }
    rest::OperationCreate rough;
    rough.type = "surface_roughing";
    rough.name = "Rough";
    rough.tool_preset_id = preset_;
    // Disabled from the start, so a raster in the layer shows that surfaces are read regardless of
    // the enabled flag, unlike tab markers.
    rough.enabled = false;
    const auto made = rest::create_operation(replica_, rough);
    ASSERT_TRUE(made) << fmt_client_error(made.error());
    const auto attached =
        rest::attach_surface(rest::ProjectScope::of(replica_), made->id, stl.string());
    ASSERT_TRUE(attached) << fmt_client_error(attached.error());
    // Creating and attaching are separate changes. The refresh below works from the session's
    // cells, so it waits until they show both the surface and the disabled state.
    ASSERT_TRUE(gui_.pump_until([&] {
        for (const auto& op : session_->operations->items())
            if (op.id == made->id)
                return op.surface_attached && !op.enabled;
        return false;
    }));
    const size_t before = log_->size();
    const size_t layers_before = layers_.size();
    refresh_canvas_model(*binding_);
    const auto layer =
        layer_where([&](const GeneratedLayer& l) { return l.surface_rasters.contains(made->id); },
                    layers_before);
    ASSERT_TRUE(layer);
    const records::SurfaceGeometryDto& raster = layer->surface_rasters.at(made->id);
    EXPECT_GT(raster.rows, 0);
    EXPECT_GT(raster.cols, 0);
    // The pyramid covers 10 to 30 mm in x and y; the tolerance of 1 mm leaves room for the
    // raster's grid, so min.x may lie between 9 and 11.
    EXPECT_NEAR(raster.min.x, 10, 1);
    EXPECT_NEAR(raster.max.y, 30, 1);
    EXPECT_GT(raster.z_max, raster.z_min);
    EXPECT_FALSE(matching("/operations/" + made->id + "/surface/geometry", before).empty());
    // The pocket has no surface: its geometry is never asked for.
    EXPECT_TRUE(matching("/operations/" + pocket_id_ + "/surface").empty());
}

// Checks each write twice over where it can: the exact request in the log, and for the entry point
// also the value that comes back into the session.
TEST_F(CanvasAgainstServer, EditsReachTheServerAndTheReplica) {
    open_pocket_project();
    ASSERT_FALSE(HasFatalFailure());
    const CanvasEditContext context = new_canvas_editor(*binding_);
    const size_t before = log_->size();
    context.edits->set_entry_point(pocket_id_, records::Vec3{12.5, 20, 0});
    // The editor call gives no result to check, so the test waits for the new point to appear in
    // the operation's cell.
    ASSERT_TRUE(gui_.pump_until([&] {
        for (const auto& op : session_->operations->items())
            if (op.id == pocket_id_ && op.entry_point == records::Vec3{12.5, 20, 0})
                return true;
        return false;
    }));
    const std::string op_path = "PUT /projects/" + project_id_ + "/operations/" + pocket_id_;
    // The list must match in full, so a second request for the same edit would fail the test, as
    // would a change in how whole numbers are written (20 goes out as 20.0).
    EXPECT_EQ(matching("/entry_point", before),
              std::vector<std::string>{op_path +
                                       R"(/entry_point {"point":{"x":12.5,"y":20.0,"z":0.0}})"});

    const records::PathRefDto path{part_id_, path_id_};
    struct Case {
        OperationTarget target;
        std::string body;
    };
    // An absent member is left out of the body, while an empty list is sent as "islands":[]. The
    // two must stay distinct, as only the second names the islands at all; with both absent the
    // body is an empty object.
    const std::vector<Case> cases = {
        {{path, std::nullopt},
         R"({"edge":{"part_id":")" + part_id_ + R"(","path_id":")" + path_id_ + R"("}})"},
        {{std::nullopt, std::vector<records::PathRefDto>{}}, R"({"islands":[]})"},
        {{std::nullopt, std::nullopt}, "{}"},
    };
    for (const Case& c : cases) {
        const size_t from = log_->size();
        context.edits->set_operation_paths(pocket_id_, c.target);
        // Only the request log matters here, so the test waits without pumping the GUI. The mark
        // is taken anew for each case, which keeps the earlier "/target" requests out of the
        // comparison.
        ASSERT_TRUE(
            lib_service::testing::wait_until([&] { return !matching("/target", from).empty(); }));
        EXPECT_EQ(matching("/target", from),
                  std::vector<std::string>{op_path + "/target " + c.body});
    }
    // The writes run in order on the tab's task thread: once a task posted
    // after them ran, each has had its answer.
    std::atomic<bool> drained{false};
    // The task captures the local flag by reference, so the wait that follows also keeps the flag
    // alive until the task has run.
    lib_ui_kit::post_task(*session_->task_thread(), [&] { drained = true; });
    ASSERT_TRUE(lib_service::testing::wait_until([&] { return drained.load(); }));
    EXPECT_TRUE(context.edits->is_shown(part_id_));
    // The editor was made before this change and still answers differently afterwards, so it must
    // look at the shared set on each call and not at a copy from its creation.
    binding_->hidden_ids->set({part_id_});
    EXPECT_FALSE(context.edits->is_shown(part_id_));
    EXPECT_FALSE(context.edits->path_segments("no-such-path"));
    // The part is hidden at this point and is still counted: parts() does not filter by
    // visibility, which is left to is_shown().
    EXPECT_EQ(context.edits->parts().size(), 1u);
}

}  // namespace
}  // namespace velloran_ui_app::canvas_server_test
