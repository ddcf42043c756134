// The property panel's effects carried out against a tab of the built
// server: the writes on the tab's task thread, one request each and in edit
// order; a refused write logged once; the generation settings stored only
// when they changed and always sent; the dialogs and picks the edits ask
// for; and nothing at all without an active tab.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell_fixture.hpp"
#include "test_support.hpp"
#include "velloran_ui_app/context/context.hpp"
#include "velloran_ui_app/properties/executor.hpp"
#include "velloran_ui_app/properties/refresh.hpp"

namespace velloran_ui_app::properties::properties_executor_test {
namespace {

using lib_service::testing::CapturedLog;
using lib_service::testing::TempDir;
using shell_fixture::RecordingDialogs;
using shell_fixture::ShellServer;
using velloran_server::testing::HttpClient;
namespace rest = velloran_client::rest;
using P = PanelEffect;
using S = ProjectSetupEdit;

constexpr std::string_view kWritesPrefix = "WARN velloran_ui_app::properties::writes: ";

std::vector<std::string> lines_with(const CapturedLog& log, std::string_view target) {
    std::vector<std::string> out;
    for (const std::string& line : log.lines())
        if (line.find(target) != std::string::npos)
            out.push_back(line);
    return out;
}

// Keeps every pick request it is handed.
class RecordingPicks final : public PickHandler {
  public:
    void request_pick(PickMode mode) override {
        std::lock_guard lock(mutex_);
        modes_.push_back(std::move(mode));
    }
    std::vector<PickMode> modes() const {
        std::lock_guard lock(mutex_);
        return modes_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<PickMode> modes_;
};

class EffectsAgainstServer : public ShellServer {
  protected:
    void SetUp() override {
        ShellServer::SetUp();
        prefs::Preferences values = prefs::read_preferences(*store_);
        values.generation_execution = "parallel";
        values.generation_auto = true;
        values.generation_debounce_ms = 500;
        preferences_ = std::make_shared<prefs::PreferencesController>(
            prefs::SettingsSection("preferences", store_), values,
            prefs::read_window_state(*store_));
        preferences_->set_listener([this] { ++preferences_changed_; });
        app_ = std::make_shared<context::AppContext>(dir_.path(), store_, preferences_);
        app_->connection.set(services::ServerConnection{client_, nullptr});
        context_.app = app_;
        context_.active_session = active_;
        context_.dialogs = dialogs_;
        context_.operations.active = active_;
        context_.operations.dialogs = dialogs_;
    }
    void TearDown() override {
        active_->set_session(nullptr);
        session_.reset();
        ShellServer::TearDown();
    }

    // A tab made active, with a pocket operation; its id.
    std::string open_active_tab() {
        const services::tabs::TabHandle tab = open_tab("Effects");
        session_ = tab->session;
        active_->set_session(session_);
        rest::OperationCreate pocket;
        pocket.type = "pocket";
        pocket.name = "Pocket";
        auto made = session_->create_operation(pocket);
        EXPECT_TRUE(made) << velloran_client::fmt_client_error(made.error());
        return made ? made->id : std::string();
    }

    // Returns once every task posted to the tab's task thread before it has
    // run (its writes have reached the replica, or failed).
    void drain() {
        auto done = std::make_shared<std::atomic<bool>>(false);
        session_->background_executor([done] { done->store(true); });
        ASSERT_TRUE(lib_service::testing::wait_until([&] { return done->load(); }));
    }

    void run(PanelEffect effect, const PanelSnapshot& snapshot = {}) {
        execute_panel_effect(context_, std::move(effect), snapshot);
    }

    // The requests sent from `from` on that are not reads (the tab's own
    // refreshes read as they please).
    std::vector<std::string> writes_since(size_t from) const {
        std::vector<std::string> out;
        for (std::string& line : log_->since(from))
            if (!line.starts_with("GET "))
                out.push_back(std::move(line));
        return out;
    }

    std::string project_path() const { return "/projects/" + session_->project_id(); }

    TempDir dir_;
    std::shared_ptr<prefs::SettingsStore> store_ = prefs::load_settings_store(dir_.path());
    std::shared_ptr<prefs::PreferencesController> preferences_;
    std::atomic<int> preferences_changed_{0};
    std::shared_ptr<context::AppContext> app_;
    std::shared_ptr<services::tabs::ActiveSessionSlot> active_ =
        std::make_shared<services::tabs::ActiveSessionSlot>("Velloran");
    std::shared_ptr<RecordingDialogs> dialogs_ = std::make_shared<RecordingDialogs>();
    std::shared_ptr<velloran_ui_session::handle::SessionHandle> session_;
    EffectContext context_;
};

TEST_F(EffectsAgainstServer, WithoutAnActiveTabNothingIsWrittenAskedPickedOrLogged) {
    auto picks = std::make_shared<RecordingPicks>();
    context_.pick_hook->install(picks);
    CapturedLog log;
    const size_t before = log_->size();
    PanelSnapshot snapshot;
    snapshot.parts.push_back({});
    const std::vector<PanelEffect> effects{
        {P::SetOperationProperties{"op", {{"depthOfCut", 1.0}}}},
        {P::EditProjectSetup{{S::SetStock{100, 50, 18}}}},
        {P::SetGenerationPreferences{"serial", 0, false}},
        {P::StartPick{{PickMode::Edge{"op"}}}},
        {P::ChooseImage{"op"}},
        {P::AddKeepOut{}},
        {P::AddPartModifier{"", true}},
        {P::OpenPresetPicker{"op", "pocket"}},
        {P::AddOperation{"PinHoles"}},
    };
    for (const PanelEffect& effect : effects)
        run(effect, snapshot);
    gui_.pump();
    EXPECT_EQ(writes_since(before), std::vector<std::string>{});
    EXPECT_EQ(dialogs_->form_count() + dialogs_->pick_count() + dialogs_->file_count(), 0u);
    EXPECT_TRUE(dialogs_->errors().empty());
    EXPECT_TRUE(picks->modes().empty());
    EXPECT_EQ(preferences_->current_preferences().generation_execution, "parallel");
    EXPECT_EQ(preferences_changed_.load(), 0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

TEST_F(EffectsAgainstServer, EachSetupEditIsOnePutOfItsSection) {
    open_active_tab();
    struct Case {
        ProjectSetupEdit edit;
        std::string section;
    };
    records::OptimizationConfigDto optimization;
    optimization.collinear_tolerance = 0.01;
    optimization.arc_fit_xy_tolerance = 0.01;
    optimization.arc_fit_z_tolerance = 0.01;
    optimization.arc_fit_min_arc_length = 1;
    optimization.arc_fit_min_arc_angle = 5;
    optimization.voxel_resolution = 0.5;
    const std::vector<Case> cases{
        {{S::Rename{"Renamed"}}, "name"},
        {{S::SetStock{120, 50, 18}}, "stock"},
        {{S::SetXyZero{60, 25}}, "xy-zero"},
        {{S::SetMaterial{std::nullopt}}, "material"},
        {{S::SetSafeZ{12}}, "safe-z"},
        {{S::SetClearance{3}}, "clearance"},
        {{S::SetSkimLifts{true}}, "skim-lifts"},
        {{S::SetNotes{"clamp at the back"}}, "notes"},
        {{S::SetWorkOffset{"G55"}}, "work-offset"},
        {{S::SetEntryStrategy{"helix", 7.0}}, "entry-strategy"},
        {{S::SetOptimization{optimization}}, "optimization"},
        {{S::SetKeepOuts{{}}}, "keep-outs"},
    };
    CapturedLog log;
    for (const Case& c : cases) {
        const size_t before = log_->size();
        run({P::EditProjectSetup{c.edit}});
        drain();
        EXPECT_EQ(writes_since(before),
                  std::vector<std::string>{"PUT " + project_path() + "/setup/" + c.section})
            << c.section;
    }
    EXPECT_EQ(lines_with(log, "properties::writes"), std::vector<std::string>{});
    EXPECT_TRUE(gui_.pump_until([&] {
        const records::ProjectDto project = session_->project->get();
        return project.stock == records::Vec3{120, 50, 18} && project.name == "Renamed";
    }));
}

TEST_F(EffectsAgainstServer, OperationWritesRunOnTheTaskThreadInEditOrder) {
    const std::string id = open_active_tab();
    const size_t before = log_->size();
    run({P::SetOperationProperties{id, {{"depthOfCut", 0.8}}}});
    run({P::SetOperationProperties{id, {{"depthOfCut", 0.9}}}});
    run({P::RenameOperation{id, "Roughing"}});
    run({P::SetOperationEnabled{id, false}});
    drain();
    const std::string op = project_path() + "/operations/" + id;
    EXPECT_EQ(
        writes_since(before),
        (std::vector<std::string>{"PATCH " + op + "/properties", "PATCH " + op + "/properties",
                                  "POST " + op + "/rename", "PUT " + op + "/enabled"}));
    ASSERT_TRUE(gui_.pump_until([&] {
        for (const records::OperationDto& o : session_->operations->items())
            if (o.id == id)
                return o.name == "Roughing" && !o.enabled;
        return false;
    }));
    for (const records::OperationDto& o : session_->operations->items()) {
        if (o.id == id) {
            EXPECT_EQ(o.properties.value("depthOfCut", 0.0), 0.9);
        }
    }
}

TEST_F(EffectsAgainstServer, ARefusedWriteLeavesOneWarningAndNoDialog) {
    open_active_tab();
    const records::Vec3 stock = session_->project->get().stock;
    CapturedLog log;
    run({P::EditProjectSetup{{S::SetStock{-1, 50, 18}}}});
    drain();
    const std::vector<std::string> lines = lines_with(log, "properties::writes");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(std::string(kWritesPrefix) + "cannot apply the property: ", 0), 0u)
        << lines[0];
    EXPECT_EQ(dialogs_->errors(), std::vector<std::string>{});
    EXPECT_EQ(session_->project->get().stock, stock);
}

TEST_F(EffectsAgainstServer, GenerationSettingsAreSavedOnlyWhenChangedAndAlwaysSent) {
    open_active_tab();
    const std::filesystem::path file = dir_.path() / prefs::kSettingsFileName;
    const std::string put = "PUT /preferences/generation";

    const auto contents = [&] {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string saved = contents();
    size_t before = log_->size();
    run({P::SetGenerationPreferences{"parallel", 500, true}});
    drain();
    EXPECT_EQ(writes_since(before), std::vector<std::string>{put});
    EXPECT_EQ(contents(), saved);
    EXPECT_EQ(preferences_changed_.load(), 0);

    before = log_->size();
    run({P::SetGenerationPreferences{"serial", 750, true}});
    drain();
    EXPECT_EQ(writes_since(before), std::vector<std::string>{put});
    EXPECT_NE(contents().find("generationDebounceMs = 750"), std::string::npos) << contents();
    EXPECT_EQ(preferences_changed_.load(), 1);
    const prefs::Preferences now = preferences_->current_preferences();
    EXPECT_EQ(now.generation_execution, "serial");
    EXPECT_EQ(now.generation_debounce_ms, 750);
    EXPECT_TRUE(now.generation_auto);
    HttpClient http(server_->port());
    EXPECT_EQ(http.get("/preferences/generation").json()["generation_debounce_ms"], 750);
}

TEST_F(EffectsAgainstServer, APickReachesTheCanvasOnlyOnceItsHandlerIsInstalled) {
    open_active_tab();
    const PanelEffect pick{P::StartPick{{PickMode::PlaceTabs{"op", 6, 2}}}};
    run(pick);
    auto picks = std::make_shared<RecordingPicks>();
    context_.pick_hook->install(picks);
    run(pick);
    EXPECT_EQ(picks->modes(), std::vector<PickMode>{std::get<P::StartPick>(pick.value).mode});
    context_.pick_hook->install(nullptr);
    run(pick);
    EXPECT_EQ(picks->modes().size(), 1u);
}

TEST_F(EffectsAgainstServer, DialogEditsOpenTheirEditors) {
    const std::string op = open_active_tab();
    PanelSnapshot snapshot;
    snapshot.project = session_->project->get();
    snapshot.project.stock.z = 18.5;
    records::PartStateDto part;
    part.part.id = "part";
    snapshot.parts.push_back(part);
    // A group of one sub-group only, and the sub-group.
    records::GroupDto outer;
    outer.id = "outer";
    outer.child_ids = {"inner"};
    records::GroupDto inner;
    inner.id = "inner";
    snapshot.groups = {outer, inner};

    run({P::AddKeepOut{}}, snapshot);
    ASSERT_EQ(dialogs_->form_count(), 1u);
    EXPECT_EQ(dialogs_->form(0).title, "Keep Out");
    EXPECT_EQ(dialogs_->form(0).values.at("keep_out.top"), "28.5");

    run({P::AddPartModifier{"part", true}}, snapshot);
    ASSERT_EQ(dialogs_->form_count(), 2u);
    EXPECT_EQ(dialogs_->form(1).values.at("axis"), "Across X axis");
    run({P::AddPartModifier{"part", false}}, snapshot);
    ASSERT_EQ(dialogs_->form_count(), 3u);
    EXPECT_EQ(dialogs_->form(2).title, "Transform Part");

    // A part with no layers and a part that is not there open nothing.
    run({P::EditPartModifier{"part", 0}}, snapshot);
    run({P::EditPartModifier{"gone", 0}}, snapshot);
    EXPECT_EQ(dialogs_->form_count(), 3u);

    run({P::ChooseImage{op}}, snapshot);
    ASSERT_EQ(dialogs_->file_count(), 1u);
    EXPECT_EQ(dialogs_->file_dialog(0),
              std::make_tuple(std::string("open"), std::string("Choose an image to burn"),
                              std::string("PNG images"), std::vector<std::string>{"*.png"}));
    // Cancelled: nothing attached, nothing shown.
    const size_t before = log_->size();
    dialogs_->answer_file(0, std::nullopt);
    EXPECT_EQ(writes_since(before), std::vector<std::string>{});

    run({P::OpenGroupPresetPicker{"missing"}}, snapshot);
    EXPECT_EQ(dialogs_->pick_count(), 0u);
    run({P::OpenGroupPresetPicker{"outer"}}, snapshot);
    run({P::OpenPresetPicker{op, "pocket"}}, snapshot);
    EXPECT_EQ(dialogs_->pick_count(), 2u);
    EXPECT_TRUE(dialogs_->errors().empty());
    // Every dialog closed: the answers let go of the tab.
    for (size_t i = 0; i < dialogs_->form_count(); ++i)
        dialogs_->answer_form(i, std::nullopt);
    for (size_t i = 0; i < dialogs_->pick_count(); ++i)
        dialogs_->answer_pick(i, std::nullopt);
}

TEST_F(EffectsAgainstServer, AnEditOfThePanelIsWrittenAndShownAfterItsEvent) {
    const std::string op = open_active_tab();
    auto types = session_->operation_types();
    ASSERT_TRUE(types) << velloran_client::fmt_client_error(types.error());
    auto panel = PropertyPanel::create(gui_.executor(),
                                       PanelSources{{}, [types = *types] { return types; }, {}});

    // Nothing bound: nothing decided, nothing sent.
    size_t before = log_->size();
    edit_property(*panel, context_, "op.name", "Unbound");
    drain();
    EXPECT_EQ(writes_since(before), std::vector<std::string>{});

    const selection::Selection selection = selection::Selection::create();
    panel->bind_session(PanelBinding::of_session(*session_, selection));
    selection.select_operation(op);
    ASSERT_TRUE(gui_.pump_until([&] { return !panel->rows().empty(); }));

    before = log_->size();
    edit_property(*panel, context_, "op.name", "Finishing");
    // An edit that does not read sends nothing.
    edit_property(*panel, context_, "prop.depthOfCut", "deep");
    drain();
    EXPECT_EQ(writes_since(before),
              std::vector<std::string>{"POST " + project_path() + "/operations/" + op + "/rename"});
    ASSERT_TRUE(gui_.pump_until([&] {
        for (const FormField& row : panel->rows())
            if (row.key == "op.name")
                return row.value == "Finishing";
        return false;
    }));
    panel->bind_session(std::nullopt);
}

}  // namespace
}  // namespace velloran_ui_app::properties::properties_executor_test
