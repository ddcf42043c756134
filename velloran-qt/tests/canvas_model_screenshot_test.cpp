// Runs under Xvfb (CTest label gui): the canvas bound through the canvas
// view model to a project of the built server, a pocket in a rectangle,
// generated there. The view's binding takes the path the window's takes
// (a binding as the session controller makes it, handed to
// UiView::bind_session); the toolpath the model reads is drawn by the
// canvas's own frame assembly, saved as a PNG and checked where a cutting
// move lies.

#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "canvas_state_fixture.hpp"
#include "canvas_test_support.hpp"
#include "quiet_view.hpp"
#include "renderer_suite.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/project/replica.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_client/rest/parts.hpp"
#include "velloran_client/rest/toolpaths.hpp"
#include "velloran_qt/canvas/highlights.hpp"
#include "velloran_qt/canvas/project_layers.hpp"
#include "velloran_qt/canvas/report.hpp"
#include "velloran_qt/canvas/scene.hpp"
#include "velloran_ui_app/canvas/generated.hpp"
#include "velloran_ui_app/canvas/model.hpp"
#include "velloran_ui_app/view.hpp"
#include "velloran_ui_canvas/levels/toolpath.hpp"

namespace velloran_qt::canvas_model_screenshot_test {
namespace {

using namespace velloran_qt::canvas;
namespace lqc = lib_qt_canvas;
namespace records = velloran_client::records;
namespace rest = velloran_client::rest;
namespace project = velloran_client::project;
namespace handle = velloran_ui_session::handle;
namespace app_canvas = velloran_ui_app::canvas;
using lqc::testing::Pixel;
using lqc::testing::pixel_at;
using velloran_client::fmt_client_error;
using velloran_qt::testing::CanvasStateFixture;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;
using velloran_server::testing::ServerProcess;

// The shipped flat end mill of 6.35 mm.
constexpr const char* kMillTool = "d0000003-0000-0000-0000-000000000001";

// Writes the smallest DXF text the import needs: group codes and values on alternating lines, one
// LINE entity per side. Each side starts where the previous one ends and the last returns to (10,
// 10), so the four lines close into a 40 x 30 mm outline that a pocket can use as its edge.
std::string rectangle_dxf() {
    const auto line = [](int x1, int y1, int x2, int y2) {
        return "0\nLINE\n8\n0\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) +
               "\n11\n" + std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
    };
    return "0\nSECTION\n2\nENTITIES\n" + line(10, 10, 50, 10) + line(50, 10, 50, 40) +
           line(50, 40, 10, 40) + line(10, 40, 10, 10) + "0\nENDSEC\n0\nEOF\n";
}

// The session's GUI thread: tasks from any thread wait until the test runs
// them on its own.
class GuiQueue {
  public:
    // The returned function holds its own share of the queue, not a pointer to this object, so a
    // thread that posts after the GuiQueue is gone still writes to live memory. Such a late task
    // is never run.
    lib_ui_kit::Executor executor() {
        return [queue = queue_](lib_ui_kit::Task task) {
            std::lock_guard lock(queue->mutex);
            queue->tasks.push_back(std::move(task));
        };
    }
    // Runs tasks one at a time in posting order until the queue is empty, including those that a
    // running task posts. It never waits: on an empty queue it returns at once.
    void pump() {
        for (;;) {
            lib_ui_kit::Task task;
            {
                std::lock_guard lock(queue_->mutex);
                if (queue_->tasks.empty())
                    return;
                task = std::move(queue_->tasks.front());
                queue_->tasks.pop_front();
            }
            // Called with the lock released. A task that posts another one takes the same mutex,
            // which is not recursive, and would deadlock if it were still held here.
            task();
        }
    }

  private:
    struct Queue {
        std::mutex mutex;
        std::deque<lib_ui_kit::Task> tasks;
    };
    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

// The window's view as far as the canvas goes: bind_session binds the
// canvas model with hooks that feed this canvas state; every other
// operation does nothing.
class CanvasOnlyView final : public velloran_ui_app::view::testing::QuietView {
  public:
    explicit CanvasOnlyView(std::shared_ptr<CanvasState> state) : state_(std::move(state)) {}

    // With a binding, builds the hooks through which the model reports changes to the canvas
    // state. With nullopt the hooks stay null and the empty binding is passed on, which is how the
    // test unbinds at its end. The hooks hold the state weakly, so a model that outlives the
    // canvas does not keep it alive and its calls do nothing.
    void bind_session(std::optional<app_canvas::CanvasBinding> binding) override {
        std::shared_ptr<const app_canvas::CanvasViewHooks> hooks;
        if (binding) {
            std::weak_ptr<CanvasState> weak = state_;
            hooks = std::make_shared<const app_canvas::CanvasViewHooks>(app_canvas::CanvasViewHooks{
                [weak] {
                    if (auto state = weak.lock())
                        state->lock()->project_sources_dirty = true;
                },
                [weak] {
                    // Posted instead of called directly, so the highlights are refreshed when the
                    // fixture runs its UI tasks, whichever thread reports the change. The task
                    // holds the state strongly until it has run.
                    if (auto state = weak.lock())
                        state->ui_executor([state] { refresh_canvas_highlights(state); });
                },
                [weak](std::shared_ptr<const app_canvas::GeneratedLayer> layer) {
                    auto state = weak.lock();
                    if (!state || !layer)
                        return;
                    // A new scene is filled completely before it is handed over, so a frame never
                    // sees the toolpath of one layer with the cut areas of another.
                    auto scene = std::make_shared<CanvasScene>();
                    scene->front_toolpath = layer->front_moves;
                    scene->front_collisions = layer->front_collisions;
                    scene->back_toolpath = layer->back_moves;
                    scene->back_collisions = layer->back_collisions;
                    scene->cut_areas = layer->regions;
                    scene->back_side_ids = layer->back_side_ids;
                    scene->tabs = layer->tab_markers;
                    scene->surfaces = layer->surface_rasters;
                    apply_canvas_scene(state, std::move(scene));
                }});
        }
        bound_.bind_session(std::move(binding), std::move(hooks));
    }

  private:
    std::shared_ptr<CanvasState> state_;
    // Declared after state_, so it is destroyed first, while the view still holds the canvas
    // state.
    app_canvas::model::BoundCanvas bound_;
};

// The suite's renderer and the built server.
class CanvasModelScreenshot : public velloran_qt::testing::RendererSuite {
  protected:
    // One server serves the whole suite. These static functions hide those of the base class, so
    // the renderer's own setup has to be called by name. A null server is not reported here but in
    // SetUp, where the assertion stops the test before its body runs.
    static void SetUpTestSuite() {
        RendererSuite::SetUpTestSuite();
        server = ServerProcess::start_server(VELLORAN_EXE).release();
    }
    // Undoes the setup in reverse: the server goes before the renderer. Deleting a null pointer
    // does nothing, so this also works when no server was started.
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
        RendererSuite::TearDownTestSuite();
    }
    void SetUp() override {
        RendererSuite::SetUp();
        ASSERT_NE(server, nullptr);
    }

    static inline ServerProcess* server = nullptr;
};

TEST_F(CanvasModelScreenshot, TheGeneratedToolpathOfTheBoundTabIsDrawn) {
    // A project with the rectangle (10..50 x 10..40 mm) and a pocket 3 mm
    // deep in it, on a tab's session handle.
    HttpClient http(server->port());
    // The 60 x 50 mm stock leaves a margin of 10 mm around the rectangle on all four sides.
    const auto created =
        http.post("/projects:new",
                  Json{{"name", "Canvas"}, {"stock", Json{{"x", 60}, {"y", 50}, {"z", 18}}}});
    ASSERT_EQ(created.status, 201u) << created.body;
    const std::string project_id = created.json()["id"];
    // The pocket names its tool through a preset, whose id only the server knows. The check for an
    // empty list keeps the index 0 below valid.
    const auto presets = http.get(std::string("/tool_presets?tool_id=") + kMillTool);
    ASSERT_EQ(presets.status, 200u) << presets.body;
    ASSERT_FALSE(presets.json().empty());
    const std::string preset = presets.json()[0]["id"];

    auto client = std::make_shared<rest::ApiClient>(*rest::new_api_client(
        "http://127.0.0.1:" + std::to_string(server->port()), rest::window_client_options()));
    auto replica = project::open_project_replica(client, project_id, true);
    ASSERT_TRUE(replica) << fmt_client_error(replica.error());
    const auto imported =
        rest::request_part_import(rest::ProjectScope::of(*replica), rest::kImportDxf,
                                  rest::ImportSource::content(rectangle_dxf()));
    ASSERT_TRUE(imported) << fmt_client_error(imported.error());

    GuiQueue gui;
    // Runs the session's waiting tasks on this thread before every look at the condition. Without
    // the pump the session's lists would never change, as nothing else runs what its executor
    // collects.
    const auto pump_until = [&](const std::function<bool()>& done) {
        return lib_service::testing::wait_until([&] {
            gui.pump();
            return done();
        });
    };
    handle::SessionSetup setup;
    setup.project_id = project_id;
    setup.client = client;
    setup.replica = *replica;
    setup.ui_executor = gui.executor();
    std::shared_ptr<handle::SessionHandle> session = handle::open_session_handle(std::move(setup));
    // The import answers before the session's own list has the part, so the test waits for it
    // here. The part and path ids that the pocket refers to are read from that list.
    ASSERT_TRUE(pump_until([&] { return session->parts->len() == 1; }));
    const records::PartStateDto part = *session->parts->get(0);
    rest::OperationCreate pocket;
    pocket.type = "pocket";
    pocket.name = "Pocket";
    pocket.tool_preset_id = preset;
    pocket.edge = records::PathRefDto{part.part.id, part.paths.at(0).id};
    // The depth is signed: -3 lies 3 mm below zero.
    pocket.properties = records::JsonValue::object({{"endDepth", -3}});
    const auto made = rest::create_operation(*replica, pocket);
    ASSERT_TRUE(made) << fmt_client_error(made.error());
    ASSERT_TRUE(pump_until([&] { return session->operations->len() >= 1; }));

    // The canvas of the window, bound the way the session controller binds
    // the active tab.
    CanvasStateFixture f({}, callables());
    // Has to come before bind(), which copies the project record into the state. Set later, the
    // live session would not reach the canvas, which would keep the fixture's handle with no
    // server.
    f.project.session = session;
    f.bind();
    give_renderer(f);
    constexpr double kZoom = 6.0;
    {
        // Screen x is pan_x + zoom * x and screen y is pan_y - zoom * y. The rectangle therefore
        // spans columns 80.5 to 320.5 and rows 40.5 to 220.5, inside the 400 x 300 view.
        auto content = f.state->lock();
        content->view.width = 400;
        content->view.height = 300;
        content->view.pixel_ratio = 1.0;
        content->view.zoom = kZoom;
        content->view.pan_x = 20.5;
        content->view.pan_y = 280.5;
    }
    auto view = std::make_shared<CanvasOnlyView>(f.state);
    view->bind_session(app_canvas::make_canvas_binding(
        session, velloran_ui_app::selection::Selection::create(),
        std::make_shared<app_canvas::HiddenIds>(std::set<std::string>{})));

    // Settles the fixture first, because work posted by the hooks waits in its queues and not in
    // the GuiQueue. Gives null both when there is no scene yet and when the scene has no front
    // toolpath.
    const auto scene_moves = [&]() -> ToolpathMoves {
        f.settle();
        const auto scene = f.state->lock()->scene;
        return scene ? scene->front_toolpath : nullptr;
    };
    // Before a job: the cut area, no toolpath.
    ASSERT_TRUE(pump_until([&] {
        f.settle();
        const auto scene = f.state->lock()->scene;
        return scene && scene->cut_areas.contains(made->id);
    }));
    // Shows that the moves found further down come from the job and were not there before it.
    EXPECT_FALSE(scene_moves());

    const auto started = rest::request_toolpath_job(*client, project_id);
    ASSERT_TRUE(started) << fmt_client_error(started.error());
    ToolpathMoves moves;
    ASSERT_TRUE(pump_until([&] {
        moves = scene_moves();
        return moves && !moves->empty();
    }));

    // The last long straight cut, which no later cut can cover: its middle
    // is put on the centre of pixel (200, 150), so its one-pixel line
    // covers that pixel whole.
    const std::vector<velloran_ui_canvas::levels::MoveSegment> segments =
        velloran_ui_canvas::levels::flatten_toolpath_moves(*moves);
    std::optional<velloran_ui_canvas::levels::MoveSegment> chosen;
    // Each match replaces the one before, so the last one wins. The length is measured in the
    // plane only, so a plunge, with dx and dy both 0, is never chosen. At zoom 6 a cut of 3 mm is
    // 18 pixels long, which leaves 9 on either side of the middle.
    for (const auto& segment : segments) {
        const double dx = segment.end.x - segment.start.x;
        const double dy = segment.end.y - segment.start.y;
        const bool straight =
            segment.direction == velloran_ui_canvas::levels::MoveDirection::Straight;
        if (segment.cutting && straight && (std::abs(dx) < 1e-9 || std::abs(dy) < 1e-9) &&
            std::hypot(dx, dy) >= 3.0)
            chosen = segment;
    }
    ASSERT_TRUE(chosen) << "no straight cut of 3 mm in " << moves->size() << " moves";
    const double mid_x = (chosen->start.x + chosen->end.x) / 2;
    const double mid_y = (chosen->start.y + chosen->end.y) / 2;
    {
        auto content = f.state->lock();
        // Solves the view's mapping for the pan. A middle at (30, 20) gives pan_x 200.5 - 180 =
        // 20.5 and pan_y 150.5 + 120 = 270.5, which puts it on (200.5, 150.5), the centre of the
        // pixel.
        content->view.pan_x = 200.5 - kZoom * mid_x;
        content->view.pan_y = 150.5 + kZoom * mid_y;
    }
    refresh_canvas_sources(f.state);
    f.settle();

    const auto report = render_canvas_report(f.state);
    ASSERT_TRUE(report.has_value());
    ASSERT_TRUE(report->image.has_value());
    const lqc::ReadbackImage& image = *report->image;
    lqc::testing::save_png(image, "canvas-model-screenshot.png");
    // Pixel (200, 150) is the one aimed at only if the image has one pixel per view unit, so the
    // size is checked before it is read.
    ASSERT_EQ(image.width, 400u);
    ASSERT_EQ(image.height, 300u);
    // The colour word holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0xFF8000
    // gives 255, 128, 0.
    const Pixel expected{static_cast<int>((chosen->colour >> 16) & 0xFF),
                         static_cast<int>((chosen->colour >> 8) & 0xFF),
                         static_cast<int>(chosen->colour & 0xFF), 255};
    const Pixel got = pixel_at(image, 200, 150);
    EXPECT_TRUE(lqc::testing::near(got, expected, 3))
        << "cutting move from (" << chosen->start.x << ", " << chosen->start.y << ") to ("
        << chosen->end.x << ", " << chosen->end.y << "): " << got << ", expected " << expected;

    // Unbinds the model before its session closes, then runs what is still queued while the
    // canvas, view and session exist.
    view->bind_session(std::nullopt);
    session->close();
    gui.pump();
}

}  // namespace
}  // namespace velloran_qt::canvas_model_screenshot_test
