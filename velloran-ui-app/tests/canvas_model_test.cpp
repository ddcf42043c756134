// The canvas model's wiring with a delay scheduler on a clock the test
// moves by hand, a loopback server and layer builds run on the refreshing
// thread: the debounce, the forced refresh, what each cell's change asks of
// the view, and unbinding.

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_server.hpp"
#include "replica_support.hpp"
#include "session_support.hpp"
#include "velloran_ui_app/canvas/generated.hpp"
#include "velloran_ui_app/canvas/model.hpp"

namespace velloran_ui_app::canvas_model_test {
namespace {

using namespace std::chrono_literals;
using namespace velloran_ui_app::canvas;
using namespace velloran_ui_app::canvas::model;
using std::chrono::nanoseconds;
using velloran_client::testing::FakeServer;
using velloran_client::testing::json_answer;
using velloran_client::testing::SeenRequest;
using velloran_ui_session::testing::ManualGui;
namespace records = velloran_client::records;

// Tasks run when the test moves the clock past their due time, in due
// order (scheduling order among equals).
class ClockedScheduler final : public lib_ui_kit::Scheduler {
  public:
    void schedule_after(lib_ui_kit::Task task, nanoseconds delay) override {
        tasks_.emplace(now_ + delay, std::move(task));
    }
    void advance_to(nanoseconds t) {
        while (!tasks_.empty() && tasks_.begin()->first <= t) {
            auto node = tasks_.extract(tasks_.begin());
            now_ = node.key();
            node.mapped()();
        }
        now_ = t;
    }
    nanoseconds now() const { return now_; }
    size_t pending() const { return tasks_.size(); }

  private:
    nanoseconds now_{0};
    std::multimap<nanoseconds, lib_ui_kit::Task> tasks_;
};

records::OperationDto operation(std::string id, std::optional<std::string> parent = {}) {
    records::OperationDto op;
    op.id = std::move(id);
    op.type = "pocket";
    op.enabled = true;
    op.parent_group_id = std::move(parent);
    return op;
}

std::shared_ptr<SessionHandle> direct_session(const FakeServer& server, ManualGui& gui) {
    auto [client, log] = velloran_ui_session::testing::logged_client(server.url());
    auto state = velloran_client::project::testing::state_at(1);
    const std::string id = state.project.id;
    auto core = std::make_shared<const velloran_ui_session::handle::SessionCore>(
        velloran_ui_session::handle::SessionCore{
            id, client,
            velloran_client::project::ProjectReplica{
                id, client, velloran_client::project::testing::bare_core(state)}});
    return std::make_shared<SessionHandle>(core, gui.executor(), std::nullopt, state.project);
}

struct Fixture {
    FakeServer server{[](const SeenRequest& request, size_t) {
        if (request.target.ends_with("/toolpaths/status"))
            return json_answer(200, R"({"state":"ready","effective_voxel_resolution":0.5})");
        if (request.target.ends_with("/toolpaths/geometry"))
            return json_answer(200, R"({"moves":[]})");
        if (request.target.find("/collision-regions") != std::string::npos)
            return json_answer(200, R"({"polygons":[],"offset":0,"total":0})");
        return json_answer(404, "");
    }};
    ManualGui gui;
    // Made directly, the handle runs no refresh of its own that would
    // rewrite the cells the test changes.
    struct Session {
        std::shared_ptr<SessionHandle> handle;
    } session{direct_session(server, gui)};
    std::shared_ptr<ClockedScheduler> scheduler = std::make_shared<ClockedScheduler>();
    std::shared_ptr<HiddenIds> hidden = std::make_shared<HiddenIds>(std::set<std::string>{});
    CanvasBinding binding =
        make_canvas_binding(session.handle, selection::Selection::create(), hidden,
                            CanvasModelSetup{scheduler, [](lib_ui_kit::Task task) { task(); }});
    int scenes = 0;
    int highlights = 0;
    std::vector<std::shared_ptr<const GeneratedLayer>> layers;
    std::shared_ptr<const CanvasViewHooks> hooks = std::make_shared<const CanvasViewHooks>(
        CanvasViewHooks{[this] { ++scenes; }, [this] { ++highlights; },
                        [this](std::shared_ptr<const GeneratedLayer> layer) {
                            layers.push_back(std::move(layer));
                        }});

    Fixture() { gui.pump(); }
    ~Fixture() {
        unbind_canvas(binding);
        session.handle->close();
    }
    size_t status_reads() const {
        size_t n = 0;
        for (const auto& request : server.requests())
            n += request.target.ends_with("/toolpaths/status");
        return n;
    }
};

TEST(CanvasModel, ABurstOfOperationChangesGivesOneRefreshAfterTheLast) {
    Fixture f;
    bind_canvas(std::nullopt, f.binding, f.hooks);
    f.gui.pump();
    ASSERT_EQ(f.layers.size(), 1u) << "binding refreshes once";
    EXPECT_EQ(f.status_reads(), 1u);
    EXPECT_EQ(f.highlights, 1);

    for (int i = 0; i < 3; ++i) {
        f.scheduler->advance_to(i * 50ms);
        f.session.handle->operations->push(operation("op" + std::to_string(i)));
        f.gui.pump();
    }
    EXPECT_EQ(f.highlights, 4);
    EXPECT_EQ(f.scenes, 0) << "operations change no scene";
    f.scheduler->advance_to(219ms);
    f.gui.pump();
    EXPECT_EQ(f.layers.size(), 1u);
    f.scheduler->advance_to(220ms);
    f.gui.pump();
    ASSERT_EQ(f.layers.size(), 2u) << "one refresh, 120 ms after the third change";
    EXPECT_EQ(f.status_reads(), 1u) << "an unchanged key reads no status";
    EXPECT_EQ(f.scheduler->pending(), 0u);
    f.scheduler->advance_to(1s);
    f.gui.pump();
    EXPECT_EQ(f.layers.size(), 2u);

    // A part change redraws the scene too, and goes through the debounce.
    records::PartStateDto part;
    part.part.id = "part";
    f.session.handle->parts->push(part);
    EXPECT_EQ(f.scenes, 1);
    EXPECT_EQ(f.highlights, 5);
    f.scheduler->advance_to(1s + 120ms);
    f.gui.pump();
    EXPECT_EQ(f.layers.size(), 3u);
}

TEST(CanvasModel, AnEndedJobRefreshesAtOnceAndChecksTheStatusAgain) {
    Fixture f;
    bind_canvas(std::nullopt, f.binding, f.hooks);
    f.gui.pump();
    ASSERT_EQ(f.layers.size(), 1u);
    const auto listener = [&] {
        std::lock_guard lock(f.binding.subscriptions->mutex);
        return f.binding.subscriptions->value->listener;
    }();
    listener->on_job_progress(records::JobDto{});
    listener->on_job_started(records::JobDto{});
    f.gui.pump();
    EXPECT_EQ(f.layers.size(), 1u) << "only a job's end refreshes";
    listener->on_job_completed(records::JobDto{});
    f.gui.pump();
    ASSERT_EQ(f.layers.size(), 2u);
    EXPECT_EQ(f.status_reads(), 2u) << "a forced refresh reads the status with an unchanged key";
    EXPECT_FALSE(f.binding.state->force_refresh);
    ASSERT_TRUE(f.layers.back()->front_moves) << "a ready status reads the toolpath";
    listener->on_job_cancelled(records::JobDto{});
    listener->on_job_failed(records::JobDto{});
    f.gui.pump();
    EXPECT_EQ(f.layers.size(), 4u);
    EXPECT_EQ(f.status_reads(), 4u);
    EXPECT_EQ(f.scheduler->pending(), 0u) << "a forced refresh is not debounced";
}

TEST(CanvasModel, EachCellAsksTheViewForWhatItChanged) {
    Fixture f;
    bind_canvas(std::nullopt, f.binding, f.hooks);
    f.gui.pump();
    const int scenes = f.scenes;
    const int highlights = f.highlights;
    records::ProjectDto project = f.session.handle->project->get();
    project.name = "Setup edited";
    f.session.handle->project->set(project);
    EXPECT_EQ(f.scenes, scenes + 1);
    EXPECT_EQ(f.highlights, highlights);
    EXPECT_EQ(f.scheduler->pending(), 0u) << "a project-record change only marks the scene";
    f.binding.selection.select_paths({"a"});
    EXPECT_EQ(f.highlights, highlights + 1);
    // Picking an operation clears the paths: both cells change.
    f.binding.selection.select_operation("op");
    EXPECT_EQ(f.highlights, highlights + 3);
    f.hidden->set({"a"});
    EXPECT_EQ(f.scenes, scenes + 2);
    EXPECT_EQ(f.highlights, highlights + 4);
    EXPECT_EQ(f.scheduler->pending(), 0u);
    f.gui.pump();
    EXPECT_EQ(f.layers.size(), 1u);
}

TEST(CanvasModel, UnbindingDetachesEverythingAndASecondUnbindOnlyClearsTheHooks) {
    Fixture f;
    bind_canvas(std::nullopt, f.binding, f.hooks);
    f.gui.pump();
    unbind_canvas(f.binding);
    const int scenes = f.scenes;
    const int highlights = f.highlights;
    f.session.handle->operations->push(operation("late"));
    f.hidden->set({"x"});
    f.binding.selection.select_paths({"a"});
    EXPECT_EQ(f.scheduler->pending(), 0u);
    EXPECT_EQ(f.scenes, scenes);
    EXPECT_EQ(f.highlights, highlights);
    // A refresh made after the unbind builds a layer that nobody takes.
    refresh_canvas_model(f.binding);
    f.gui.pump();
    EXPECT_EQ(f.layers.size(), 1u);
    {
        std::lock_guard lock(f.binding.state->hooks_lock);
        f.binding.state->view_hooks = f.hooks;
    }
    unbind_canvas(f.binding);
    std::lock_guard lock(f.binding.state->hooks_lock);
    EXPECT_FALSE(f.binding.state->view_hooks);
}

TEST(CanvasModel, RebindingUnbindsThePreviousBinding) {
    Fixture f;
    bind_canvas(std::nullopt, f.binding, f.hooks);
    CanvasBinding next = make_canvas_binding(f.session.handle, selection::Selection::create(),
                                             f.hidden, CanvasModelSetup{f.scheduler, {}});
    int next_highlights = 0;
    bind_canvas(f.binding, next,
                std::make_shared<const CanvasViewHooks>(
                    CanvasViewHooks{[] {}, [&] { ++next_highlights; }, [](auto) {}}));
    const int highlights = f.highlights;
    f.hidden->set({"y"});
    EXPECT_EQ(f.highlights, highlights);
    EXPECT_EQ(next_highlights, 2);
    unbind_canvas(next);
}

TEST(CanvasModel, TheViewsSlotBindsEachTabInTurnAndNoneUnbinds) {
    Fixture f;
    BoundCanvas bound;
    const auto subscribed = [](const CanvasBinding& b) {
        std::lock_guard lock(b.subscriptions->mutex);
        return b.subscriptions->value.has_value();
    };
    bound.bind_session(f.binding, f.hooks);
    EXPECT_TRUE(subscribed(f.binding));
    CanvasBinding next = make_canvas_binding(f.session.handle, selection::Selection::create(),
                                             f.hidden, CanvasModelSetup{f.scheduler, {}});
    int next_scenes = 0;
    bound.bind_session(next, std::make_shared<const CanvasViewHooks>(
                                 CanvasViewHooks{[&] { ++next_scenes; }, [] {}, [](auto) {}}));
    EXPECT_FALSE(subscribed(f.binding));
    EXPECT_TRUE(subscribed(next));
    ASSERT_TRUE(bound.current());
    EXPECT_EQ(bound.current()->state, next.state);
    const int scenes = f.scenes;
    f.hidden->set({"z"});
    EXPECT_EQ(f.scenes, scenes);
    EXPECT_EQ(next_scenes, 1);

    bound.bind_session(std::nullopt, nullptr);
    EXPECT_FALSE(subscribed(next));
    EXPECT_FALSE(bound.current());
    f.hidden->set({});
    EXPECT_EQ(next_scenes, 1);
    {
        std::lock_guard lock(next.state->hooks_lock);
        EXPECT_FALSE(next.state->view_hooks);
    }
    // None again, with nothing bound, changes nothing.
    bound.bind_session(std::nullopt, nullptr);
    EXPECT_FALSE(bound.current());
}

TEST(CanvasBackSide, OperationsInsideTheBottomGroupAtAnyDepth) {
    struct Case {
        const char* name;
        std::vector<records::OperationDto> operations;
        std::set<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"nested",
         {operation("bottom"), operation("inner", "bottom"), operation("op1", "inner"),
          operation("op2", "bottom"), operation("top"), operation("op3", "top")},
         {"inner", "op1", "op2"}},
        {"an empty bottom group", {operation("bottom"), operation("op", "top")}, {}},
        {"a cycle ends the walk",
         {operation("a", "b"), operation("b", "a"), operation("op", "a")},
         {}},
        {"an unknown parent ends the walk", {operation("op", "ghost")}, {}},
        {"the bottom group inside itself", {operation("bottom", "bottom")}, {"bottom"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(collect_back_side_ids(c.operations, "bottom"), c.expected);
    }
}

TEST(CanvasShownOperations, AnOperationIsShownWhenItAndEveryAncestorAreEnabled) {
    auto disabled = [](records::OperationDto op) {
        op.enabled = false;
        return op;
    };
    const std::vector<records::OperationDto> operations = {
        operation("g"),           disabled(operation("off", "g")), operation("on", "g"),
        disabled(operation("h")), operation("under_off", "h"),     operation("x", "y"),
        operation("y", "x"),      operation("orphan", "ghost"),
    };
    const auto shown = generated::shown_operation_ids(operations);
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()),
              (std::set<std::string>{"g", "on", "x", "y", "orphan"}));
}

}  // namespace
}  // namespace velloran_ui_app::canvas_model_test
