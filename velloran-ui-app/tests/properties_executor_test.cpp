// The property panel's effects carried out against a tab of the built
// server: the writes on the tab's task thread, one request each and in edit
// order; a refused write logged once; the generation settings stored only
// when they changed and always sent; the dialogs and picks the edits ask
// for; and nothing at all without an active tab. The panel bound to the
// tab: each edit of the project's, a group's, a part's or a path's rows
// sends its one write (or its ordered pair) and the panel shows the outcome
// once the server's event is back.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell_fixture.hpp"
#include "test_support.hpp"
#include "velloran_client/library/replica.hpp"
#include "velloran_client/rest/library.hpp"
#include "velloran_client/rest/parts.hpp"
#include "velloran_ui_app/context/context.hpp"
#include "velloran_ui_app/controllers/editors.hpp"
#include "velloran_ui_app/properties/dogbones.hpp"
#include "velloran_ui_app/properties/executor.hpp"
#include "velloran_ui_app/properties/helpers.hpp"
#include "velloran_ui_app/properties/refresh.hpp"

namespace velloran_ui_app::properties::properties_executor_test {
namespace {

using lib_service::testing::CapturedLog;
using lib_service::testing::TempDir;
using shell_fixture::RecordingDialogs;
using shell_fixture::ShellServer;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;
namespace rest = velloran_client::rest;
using P = PanelEffect;
using S = ProjectSetupEdit;

// The fixed start of a write warning: level, log target and separator. The refusal tests append
// the message's opening words and demand the whole at position 0, so a change to the logger's line
// format or to the target's name breaks them.
constexpr std::string_view kWritesPrefix = "WARN velloran_ui_app::properties::writes: ";

// Matches by substring and keeps the log's order. Called with "properties::writes", it leaves out
// whatever other parts of the app log meanwhile, so an empty result means that no write warned.
std::vector<std::string> lines_with(const CapturedLog& log, std::string_view target) {
    std::vector<std::string> out;
    for (const std::string& line : log.lines())
        if (line.find(target) != std::string::npos)
            out.push_back(line);
    return out;
}

// The row with that key, or with that button; null when there is none.
const FormField* keyed(const PanelRows& rows, std::string_view key) {
    // The result points into the list it was given, so it is good only while that list lives. The
    // tests either copy the rows into a local first or use the pointer within the same expression.
    for (const FormField& row : rows)
        if (row.key == key)
            return &row;
    return nullptr;
}
// Returns the row that carries the button, not the button itself, so a test can compare the
// address with that of keyed() over the same list and prove that the button sits on the expected
// row.
const FormField* with_button(const PanelRows& rows, std::string_view id) {
    for (const FormField& row : rows)
        for (const FieldButton& button : row.buttons)
            if (button.id == id)
                return &row;
    return nullptr;
}
// The first row with that label.
const FormField* labelled(const PanelRows& rows, std::string_view label) {
    // For rows that the tests know by what the user reads, such as "Pins (mm)" or "Changed". Where
    // two rows share a label the earlier one wins.
    for (const FormField& row : rows)
        if (row.label == label)
            return &row;
    return nullptr;
}
// Whether the row with that key shows that value.
std::function<bool(const PanelRows&)> shows(std::string key, std::string value) {
    // The key and the value are moved into the predicate, which can then be stored in a table of
    // cases and called long after the arguments are gone. A missing row counts as "not shown"
    // instead of failing, so the predicate can be polled while the panel is still building its
    // rows.
    return [key = std::move(key), value = std::move(value)](const PanelRows& rows) {
        const FormField* row = keyed(rows, key);
        return row != nullptr && row->value == value;
    };
}
// Every row as "key|label|value", for a failure's message.
std::string listing(const PanelRows& rows) {
    std::string out;
    for (const FormField& row : rows)
        out += "\n  " + row.key + "|" + row.label + "|" + row.value;
    return out;
}

// Keeps every pick request it is handed.
class RecordingPicks final : public PickHandler {
  public:
    void request_pick(PickMode mode) override {
        // The lock covers the append here and the copy in modes(), so a test may read the list
        // whichever thread hands in a pick.
        std::lock_guard lock(mutex_);
        modes_.push_back(std::move(mode));
    }
    std::vector<PickMode> modes() const {
        // A copy is returned, so the caller's list does not change under it when a later pick
        // arrives.
        std::lock_guard lock(mutex_);
        return modes_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<PickMode> modes_;
};

// Joins the base's server and client to the app context, preferences, dialogs and active-tab slot
// that an effect needs. Tests enter at one of two levels: run() hands over a ready effect, while
// bind_panel() followed by edit() starts from a row's key and text and lets the panel decide the
// effect. Both end in requests on the tab's task thread, which drain() waits for and
// writes_since() reads back from the server's log.
class EffectsAgainstServer : public ShellServer {
  protected:
    void SetUp() override {
        // The base goes first because client_, which is handed to the app context below, belongs
        // to it.
        ShellServer::SetUp();
        prefs::Preferences values = prefs::read_preferences(*store_);
        // Known starting values for the generation test: sending parallel, 500 and true again must
        // count as no change, while serial and 750 must count as two.
        values.generation_execution = "parallel";
        values.generation_auto = true;
        values.generation_debounce_ms = 500;
        preferences_ = std::make_shared<prefs::PreferencesController>(
            prefs::SettingsSection("preferences", store_), values,
            prefs::read_window_state(*store_));
        // Attached after the controller has its starting values, so the count covers later changes
        // alone.
        preferences_->set_listener([this] { ++preferences_changed_; });
        app_ = std::make_shared<context::AppContext>(dir_.path(), store_, preferences_);
        app_->connection.set(services::ServerConnection{client_, nullptr});
        context_.app = app_;
        // The effect context and the operations context share one active-tab slot and one dialog
        // recorder. Filling active_ later is therefore seen by both, and a dialog opened through
        // either is recorded in the same place.
        context_.active_session = active_;
        context_.dialogs = dialogs_;
        context_.operations.active = active_;
        context_.operations.dialogs = dialogs_;
        // This selection belongs to the operations context. The tests that bind a panel create
        // their own selection and steer the panel through that one.
        context_.operations.selection = std::make_shared<selection::SelectionSlot>();
        context_.operations.selection->set(selection::Selection::create());
    }
    void TearDown() override {
        // Taken down from the outermost user inwards: the panel lets go of the tab, then goes
        // itself, then the library replica it reads is closed, then the slot and this fixture let
        // go of the session, and the base comes last. The checks on panel_ and library_ are needed
        // because many tests never call bind_panel().
        if (panel_)
            panel_->bind_session(std::nullopt);
        panel_.reset();
        if (library_)
            velloran_client::library::close_library_replica(*library_);
        active_->set_session(nullptr);
        session_.reset();
        ShellServer::TearDown();
    }

    // A tab made active, with a pocket operation; its id.
    std::string open_active_tab() {
        const services::tabs::TabHandle tab = open_tab("Effects");
        session_ = tab->session;
        // From here on the effects find an active tab, since both contexts look at this same slot.
        active_->set_session(session_);
        rest::OperationCreate pocket;
        pocket.type = "pocket";
        pocket.name = "Pocket";
        // EXPECT is used because ASSERT cannot return from a function that has a result. After a
        // failure the id comes back empty, and the checks that use it fail in turn.
        auto made = session_->create_operation(pocket);
        EXPECT_TRUE(made) << velloran_client::fmt_client_error(made.error());
        return made ? made->id : std::string();
    }

    // Returns once every task posted to the tab's task thread before it has
    // run (its writes have reached the replica, or failed).
    void drain() {
        // The flag is shared with the posted task, so if the wait gives up and this function
        // returns, a task that runs late still writes to a live flag. The task is posted last and
        // the tasks run in order, so a set flag means the earlier ones are done.
        auto done = std::make_shared<std::atomic<bool>>(false);
        session_->background_executor([done] { done->store(true); });
        ASSERT_TRUE(lib_service::testing::wait_until([&] { return done->load(); }));
    }

    // The empty default snapshot is enough for the writes. The dialog test fills one in, since
    // effects that name a part or a group open nothing when the snapshot does not hold it.
    void run(PanelEffect effect, const PanelSnapshot& snapshot = {}) {
        execute_panel_effect(context_, std::move(effect), snapshot);
    }

    // The requests sent from `from` on that are not reads (the tab's own
    // refreshes read as they please).
    std::vector<std::string> writes_since(size_t from) const {
        // `from` is a position in the whole log, reads included, so callers take it from
        // log_->size() just before they act. What remains are lines such as "PUT
        // /projects/<id>/setup/stock", in the order the server logged them.
        std::vector<std::string> out;
        for (std::string& line : log_->since(from))
            if (!line.starts_with("GET "))
                out.push_back(std::move(line));
        return out;
    }

    // Needs session_, so it can be called only after open_active_tab().
    std::string project_path() const { return "/projects/" + session_->project_id(); }

    // A property panel over the active tab, reading the server's library
    // and the tab's operation types, bound to the tab with `selection`;
    // returns once it shows rows.
    void bind_panel(const selection::Selection& selection) {
        // An ASSERT in here ends this helper and not the test that called it. Callers therefore
        // check HasFatalFailure() straight after, or they would go on to use a null panel_.
        auto library = velloran_client::library::start_library_replica(client_);
        ASSERT_TRUE(library) << velloran_client::fmt_client_error(library.error());
        library_ = *library;
        auto types = session_->operation_types();
        ASSERT_TRUE(types) << velloran_client::fmt_client_error(types.error());
        // The sources are functions that own what they return: one holds the library replica by
        // shared pointer, the other a copy of the operation types. The panel can thus ask for them
        // after this helper has returned.
        panel_ = PropertyPanel::create(
            gui_.executor(),
            PanelSources{
                [library = library_] { return library; }, [types = *types] { return types; }, {}});
        panel_->bind_session(PanelBinding::of_session(*session_, selection));
        // The panel works through the GUI executor, which runs here only while the test pumps it.
        // Without the pump the rows would stay empty.
        ASSERT_TRUE(gui_.pump_until([&] { return !panel_->rows().empty(); }));
    }
    // One edit of the bound panel with every task it posted run: the
    // requests it sent that are not reads.
    std::vector<std::string> edit(std::string_view key, std::string_view value) {
        // The log position is taken before the edit and the queue drained after it, so the result
        // holds this edit's writes. On return the writes have been sent, but the rows may still
        // show the old state; panel_shows() waits for the new one.
        const size_t before = log_->size();
        edit_property(*panel_, context_, key, value);
        drain();
        return writes_since(before);
    }
    // Whether the panel comes to show what `done` looks for.
    bool panel_shows(const std::function<bool(const PanelRows&)>& done) {
        // The rows are fetched anew on each try, because the list changes as the server's events
        // arrive. A timeout gives false instead of a failure, so the caller can add the listing of
        // the rows to its message.
        return gui_.pump_until([&] { return done(panel_->rows()); });
    }

    // Imports the drawing as one part; once the tab shows it, the part.
    records::PartStateDto import(std::string_view svg) {
        auto part = rest::import_part(session_->core().replica, rest::kImportSvg,
                                      rest::ImportSource::content(std::string(svg)));
        EXPECT_TRUE(part) << velloran_client::fmt_client_error(part.error());
        // A failed import gives a default part without paths, and the callers check the id or the
        // number of paths before they go on.
        if (!part)
            return {};
        EXPECT_TRUE(gui_.pump_until([&] {
            // The import's reply comes before the tab's own list knows the part, and a panel can
            // select only what the tab holds. The wait closes that gap.
            for (const records::PartStateDto& p : session_->parts->items())
                if (p.part.id == part->part.id)
                    return true;
            return false;
        }));
        return *part;
    }

    // Declared first because store_ is loaded from its path in its own initialiser. Members are
    // destroyed in reverse order, so the directory also outlives the store that uses it.
    TempDir dir_;
    std::shared_ptr<prefs::SettingsStore> store_ = prefs::load_settings_store(dir_.path());
    std::shared_ptr<prefs::PreferencesController> preferences_;
    // Atomic, so the count can be read whichever thread a preference is set from.
    std::atomic<int> preferences_changed_{0};
    std::shared_ptr<context::AppContext> app_;
    // Starts without a session, which is the state that the test without an active tab relies on.
    std::shared_ptr<services::tabs::ActiveSessionSlot> active_ =
        std::make_shared<services::tabs::ActiveSessionSlot>("Velloran");
    std::shared_ptr<RecordingDialogs> dialogs_ = std::make_shared<RecordingDialogs>();
    std::shared_ptr<velloran_ui_session::handle::SessionHandle> session_;
    EffectContext context_;
    std::shared_ptr<velloran_client::library::LibraryReplica> library_;
    std::shared_ptr<PropertyPanel> panel_;
};

TEST_F(EffectsAgainstServer, WithoutAnActiveTabNothingIsWrittenAskedPickedOrLogged) {
    auto picks = std::make_shared<RecordingPicks>();
    // The handler is installed up front, so an empty list of picks can be put down to the missing
    // tab and not to a missing handler.
    context_.pick_hook->install(picks);
    CapturedLog log;
    const size_t before = log_->size();
    PanelSnapshot snapshot;
    // The snapshot holds a part, so that the part effect below does not come to nothing merely
    // because the list is empty.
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
    // Gives whatever the effects may have posted to the GUI thread a chance to run, so that a
    // dialog or a pick arriving late would still be caught. There is no session here, hence no
    // task thread to drain.
    gui_.pump();
    EXPECT_EQ(writes_since(before), std::vector<std::string>{});
    EXPECT_EQ(dialogs_->form_count() + dialogs_->pick_count() + dialogs_->file_count(), 0u);
    EXPECT_TRUE(dialogs_->errors().empty());
    EXPECT_TRUE(picks->modes().empty());
    // The effect asked for serial, 0 and false, which differ from all three starting values, so
    // saving any of them would show in these two checks.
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
    // The zero of 60, 25 is the middle of the 120 by 50 stock set one case earlier. A case added
    // here should likewise be valid after those before it, since all of them act on the same
    // project.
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
        // Draining inside the loop ties each request to its case. Without it a PUT that went out
        // late would be counted for the next section.
        drain();
        EXPECT_EQ(writes_since(before),
                  std::vector<std::string>{"PUT " + project_path() + "/setup/" + c.section})
            << c.section;
    }
    // Compared with an empty list instead of checked for emptiness, so that a failure prints the
    // warnings themselves.
    EXPECT_EQ(lines_with(log, "properties::writes"), std::vector<std::string>{});
    // The tab's project follows the server by events, so it has to be pumped for. Stock and name
    // come from the first two cases, so they also show that the ten writes after them left those
    // sections alone.
    EXPECT_TRUE(gui_.pump_until([&] {
        const records::ProjectDto project = session_->project->get();
        return project.stock == records::Vec3{120, 50, 18} && project.name == "Renamed";
    }));
}

TEST_F(EffectsAgainstServer, OperationWritesRunOnTheTaskThreadInEditOrder) {
    const std::string id = open_active_tab();
    const size_t before = log_->size();
    // Nothing is drained between the four calls, so they can queue up, and the order in the log is
    // the order the task thread kept. The two depths must give two requests, not one merged one,
    // with 0.9 as the value that stays.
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
    // Waits for the name and the flag, which were sent after both depth patches. The depth is then
    // read without a wait of its own.
    ASSERT_TRUE(gui_.pump_until([&] {
        for (const records::OperationDto& o : session_->operations->items())
            if (o.id == id)
                return o.name == "Roughing" && !o.enabled;
        return false;
    }));
    for (const records::OperationDto& o : session_->operations->items()) {
        if (o.id == id) {
            // A missing property reads as 0.0 and so fails the comparison as well.
            EXPECT_EQ(o.properties.value("depthOfCut", 0.0), 0.9);
        }
    }
}

TEST_F(EffectsAgainstServer, ARefusedWriteLeavesOneWarningAndNoDialog) {
    open_active_tab();
    // Taken before the edit, so that the last check can show that the refused size never reached
    // the tab's copy of the project.
    const records::Vec3 stock = session_->project->get().stock;
    CapturedLog log;
    run({P::EditProjectSetup{{S::SetStock{-1, 50, 18}}}});
    drain();
    const std::vector<std::string> lines = lines_with(log, "properties::writes");
    ASSERT_EQ(lines.size(), 1u);
    // rfind with a start of 0 can match at position 0 alone, which makes this a test for a prefix.
    // The text after it is the error's own and is left open.
    EXPECT_EQ(lines[0].rfind(std::string(kWritesPrefix) + "cannot apply the property: ", 0), 0u)
        << lines[0];
    EXPECT_EQ(dialogs_->errors(), std::vector<std::string>{});
    EXPECT_EQ(session_->project->get().stock, stock);
}

TEST_F(EffectsAgainstServer, GenerationSettingsAreSavedOnlyWhenChangedAndAlwaysSent) {
    open_active_tab();
    const std::filesystem::path file = dir_.path() / prefs::kSettingsFileName;
    const std::string put = "PUT /preferences/generation";

    // Reads the file afresh on each call. A file that does not exist yet reads as an empty string,
    // so the comparison below holds in that case too.
    const auto contents = [&] {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string saved = contents();
    size_t before = log_->size();
    // The same three values as in SetUp: the file and the listener must stay untouched, yet the
    // PUT still goes out, so the server is told even when nothing changed on this side.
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
    // Each setting that changed is saved and announced by its own setter:
    // the execution and the debounce here, not the unchanged automatic flag.
    EXPECT_EQ(preferences_changed_.load(), 2);
    const prefs::Preferences now = preferences_->current_preferences();
    EXPECT_EQ(now.generation_execution, "serial");
    EXPECT_EQ(now.generation_debounce_ms, 750);
    EXPECT_TRUE(now.generation_auto);
    // Asks the server through a client of its own, so the 750 found here is what the server holds
    // and not what the app remembers.
    HttpClient http(server_->port());
    EXPECT_EQ(http.get("/preferences/generation").json()["generation_debounce_ms"], 750);
}

TEST_F(EffectsAgainstServer, APickReachesTheCanvasOnlyOnceItsHandlerIsInstalled) {
    open_active_tab();
    const PanelEffect pick{P::StartPick{{PickMode::PlaceTabs{"op", 6, 2}}}};
    // Run with no handler installed. The pick is dropped and not kept for later, which is why the
    // list below holds one entry after the second run and not two.
    run(pick);
    auto picks = std::make_shared<RecordingPicks>();
    context_.pick_hook->install(picks);
    run(pick);
    EXPECT_EQ(picks->modes(), std::vector<PickMode>{std::get<P::StartPick>(pick.value).mode});
    // Installing null takes the handler away again. The recorder stays alive in the test, so its
    // unchanged count of one shows that it is no longer called.
    context_.pick_hook->install(nullptr);
    run(pick);
    EXPECT_EQ(picks->modes().size(), 1u);
}

TEST_F(EffectsAgainstServer, DialogEditsOpenTheirEditors) {
    const std::string op = open_active_tab();
    PanelSnapshot snapshot;
    snapshot.project = session_->project->get();
    // This height stands in the snapshot alone. A keep-out top of 28.5 below would show that the
    // editor had read the snapshot instead of the active tab's project.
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

    // The keep-out editor of the active tab, 10 mm above its stock.
    run({P::AddKeepOut{}}, snapshot);
    ASSERT_EQ(dialogs_->form_count(), 1u);
    EXPECT_EQ(dialogs_->form(0).title, "Keep Out");
    EXPECT_EQ(dialogs_->form(0).values.at("keep_out.top"),
              properties::format_number(session_->project->get().stock.z + 10.0));

    // The flag chooses the editor: true opens the one with a mirror axis, false the one titled
    // "Transform Part". Forms are numbered in the order they open, so these are 1 and 2 after the
    // keep-out's 0.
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

    // An unknown group opens nothing. "outer" lists no operation of its own, only a sub-group, and
    // must still open a picker; with the operation's picker that makes two.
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
    // This panel is a local one without a library source, so TearDown does not know it. The test
    // has to unbind it itself at the end.
    auto panel = PropertyPanel::create(gui_.executor(),
                                       PanelSources{{}, [types = *types] { return types; }, {}});

    // Nothing bound: nothing decided, nothing sent.
    size_t before = log_->size();
    edit_property(*panel, context_, "op.name", "Unbound");
    drain();
    EXPECT_EQ(writes_since(before), std::vector<std::string>{});

    const selection::Selection selection = selection::Selection::create();
    panel->bind_session(PanelBinding::of_session(*session_, selection));
    // Selecting after the binding works because the bound panel follows this selection. No second
    // bind_session() is needed.
    selection.select_operation(op);
    ASSERT_TRUE(gui_.pump_until([&] { return !panel->rows().empty(); }));

    before = log_->size();
    // Both edits go in before the single drain, so the one request expected below also shows that
    // the text "deep", which is no number, was turned away without a write.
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

TEST_F(EffectsAgainstServer, ProjectRowsAreWrittenOnceEachAndShownAfterTheirEvents) {
    // A machine whose pin row has two holes 200 mm apart, so a 300 mm stock
    // sits on pins 50 mm in from its ends.
    rest::MachineWrite machine;
    machine.name = "Pin router";
    machine.min_rpm = 8000;
    machine.max_rpm = 24000;
    machine.max_feed_rate = 5000;
    machine.max_cutting_rate = 3000;
    machine.work_area = {600, 400, 100};
    machine.supports_spindle = true;
    machine.gcode_dialect = "grbl";
    machine.gcode_units = "mm";
    machine.cutter_comp = "off";
    machine.pin_row.holes = std::vector<int32_t>{100, 300};
    const auto created = rest::create_machine(*client_, machine);
    ASSERT_TRUE(created) << velloran_client::fmt_client_error(created.error());

    open_active_tab();
    records::KeepOutDto clamp;
    clamp.name = "Clamp";
    clamp.shape = "RECTANGLE";
    clamp.x1 = 20;
    clamp.y1 = 20;
    clamp.top = 25;
    clamp.margin = 2;
    clamp.frame = "WORK";
    // A copy of the clamp moved along X to 200 to 240. With two keep-outs stored, the removal
    // below can be told apart from one that empties the whole list.
    records::KeepOutDto vise = clamp;
    vise.name = "Vise";
    vise.x0 = 200;
    vise.x1 = 240;
    ASSERT_TRUE(session_->set_keep_outs({clamp, vise}));
    std::string clamp_id;
    // No id is set on the records above, so the clamp's is read back from the tab. The key of its
    // remove button is built from it.
    ASSERT_TRUE(gui_.pump_until([&] {
        for (const records::KeepOutDto& kept : session_->project->get().keep_outs)
            if (kept.name == "Clamp")
                clamp_id = kept.id;
        return !clamp_id.empty();
    }));

    const selection::Selection selection = selection::Selection::create();
    bind_panel(selection);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(panel_shows([](const PanelRows& rows) {
        const FormField* machines = keyed(rows, "project.machine");
        // The machine is picked by its name, so the cases must not start before the library
        // replica has delivered it as an option. The count also checks that it is offered once.
        return machines != nullptr && std::ranges::count(machines->options, "Pin router") == 1;
    })) << listing(panel_->rows());

    struct Case {
        std::string key;
        std::string value;
        std::string section;  // the one PUT under /setup/
        std::function<bool(const PanelRows&)> shown;
    };
    const auto both = [](std::function<bool(const PanelRows&)> a,
                         std::function<bool(const PanelRows&)> b) {
        return [a = std::move(a), b = std::move(b)](const PanelRows& rows) {
            return a(rows) && b(rows);
        };
    };
    // With no value given, the row itself must be gone; a row that is merely empty does not pass.
    const auto pins = [](std::optional<std::string> value) {
        return [value = std::move(value)](const PanelRows& rows) {
            const FormField* row = labelled(rows, "Pins (mm)");
            return value ? row != nullptr && row->value == *value : row == nullptr;
        };
    };
    // The order matters, as each case builds on the ones before. The stock of 300 puts the centred
    // zero at 300 / 2 = 150. Stock and machine together give the pins: (300 - 200) / 2 = 50 for
    // the first and 50 + 200 = 250 for the second. Turning the second side off must then take the
    // pin row away again.
    const std::vector<Case> cases{
        {"stock.x", "300", "stock", shows("stock.x", "300")},
        {"stock.zero", "Centre", "xy-zero",
         both(shows("stock.zero", "Centre"), shows("stock.zero_x", "150"))},
        {"project.machine", "Pin router", "machine", shows("project.machine", "Pin router")},
        {"project.notes", "Clamp at the back", "notes",
         shows("project.notes", "Clamp at the back")},
        {"work_offset.front", "G55", "work-offset", shows("work_offset.front", "G55")},
        {"two_sided.turn", "End for end", "two-sided",
         both(shows("two_sided.turn", "End for end"), pins("(50, 20)  (250, 20)"))},
        {"two_sided.turn", "Off", "two-sided",
         both(shows("two_sided.turn", "Off"), pins(std::nullopt))},
        {"keep_out.remove." + clamp_id, "", "keep-outs",
         [](const PanelRows& rows) {
             // The vise must remain: the PUT carries the list of keep-outs that are left, not a
             // deletion of one.
             return labelled(rows, "Clamp") == nullptr && labelled(rows, "Vise") != nullptr;
         }},
        {"opt.arc_xy", "0.02", "optimization", shows("opt.arc_xy", "0.02")},
    };
    CapturedLog log;
    for (const Case& c : cases) {
        EXPECT_EQ(edit(c.key, c.value),
                  std::vector<std::string>{"PUT " + project_path() + "/setup/" + c.section})
            << c.key << " " << c.value;
        // Waiting for each outcome before the next edit also means that the next edit is decided
        // on rows that already show this one.
        EXPECT_TRUE(panel_shows(c.shown)) << c.key << " " << c.value << listing(panel_->rows());
    }
    EXPECT_EQ(lines_with(log, "properties::writes"), std::vector<std::string>{});
}

TEST_F(EffectsAgainstServer, ARefusedStockLeavesOneWarningAndThePanelShowsTheOldSize) {
    open_active_tab();
    const selection::Selection selection = selection::Selection::create();
    bind_panel(selection);
    ASSERT_FALSE(HasFatalFailure());
    const std::string x = format_number(session_->project->get().stock.x);
    // The stored size has to be on show before the edit, or the later check that it came back
    // could pass on a row that was never filled.
    ASSERT_TRUE(panel_shows(shows("stock.x", x)));
    CapturedLog log;
    // The panel sends the negative size as it stands, so one PUT is expected even though nothing
    // gets stored. The range is judged by the server.
    EXPECT_EQ(edit("stock.x", "-1"),
              std::vector<std::string>{"PUT " + project_path() + "/setup/stock"});
    const std::vector<std::string> lines = lines_with(log, "properties::writes");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(std::string(kWritesPrefix) + "cannot apply the property: ", 0), 0u)
        << lines[0];
    // The refusal stands at the row, in the server's words, and the row
    // shows the stored size again.
    ASSERT_TRUE(panel_shows([&](const PanelRows& rows) {
        const FormField* row = keyed(rows, "stock.x");
        return row != nullptr && row->problem.starts_with("Not stored: ");
    })) << listing(panel_->rows());
    // Read without a further wait: the old value must already be back when the message appears,
    // not some time after it.
    EXPECT_TRUE(shows("stock.x", x)(panel_->rows())) << listing(panel_->rows());
    // The error's code must stay out of the text at the row, which is meant for the user.
    EXPECT_EQ(keyed(panel_->rows(), "stock.x")->problem.find("validation_failed"),
              std::string::npos);
    EXPECT_EQ(dialogs_->errors(), std::vector<std::string>{});
    // The next edit takes it away.
    edit("stock.x", x);
    // The edit typed the stored size itself, so what is waited for here is the message going away
    // and not a change of the value.
    ASSERT_TRUE(panel_shows([&](const PanelRows& rows) {
        const FormField* row = keyed(rows, "stock.x");
        return row != nullptr && row->problem.empty();
    }));
}

using records::JsonValue;

// The operation of that id as the tab's replica holds it.
std::optional<records::OperationDto> stored_operation(
    const velloran_ui_session::handle::SessionHandle& session, std::string_view id) {
    // Returns a copy, so a caller can look at the record's parts while the tab's list moves on
    // with later events.
    for (const records::OperationDto& o : session.operations->items())
        if (o.id == id)
            return o;
    return std::nullopt;
}

// Holding tabs typed into the panel one field at a time, each with Enter,
// in the order a user takes them: nothing is sent until the record is
// whole, the mode row says what is missing meanwhile, and the record ends
// stored as typed.
TEST_F(EffectsAgainstServer, HoldingTabsTypedFieldByFieldAreStored) {
    open_active_tab();
    rest::OperationCreate contour;
    contour.type = "contour";
    contour.name = "Outline";
    auto made = session_->create_operation(contour);
    ASSERT_TRUE(made) << velloran_client::fmt_client_error(made.error());
    const std::string id = made->id;
    const selection::Selection selection = selection::Selection::create();
    bind_panel(selection);
    ASSERT_FALSE(HasFatalFailure());
    selection.select_operation(id);
    ASSERT_TRUE(panel_shows(shows("op.name", "Outline")));
    const std::string tabs = "PUT " + project_path() + "/operations/" + id + "/tabs";

    // One way through the fields: the edits in the order they are typed, and the record that must
    // be stored after the last of them.
    struct Order {
        std::vector<std::pair<std::string, std::string>> steps;
        records::TabsSpecDto stored;
    };
    records::TabsSpecDto six{"auto", 6, 10.0, 3.0, std::nullopt, false};
    records::TabsSpecDto four{"auto", 4, 8.0, 2.5, std::nullopt, false};
    // The first order turns the tabs on and then fills in the fields. The second starts from the
    // record the first left behind, switches it off, fills in the fields while off and turns the
    // tabs on last. The orders cannot be swapped without changing what the "off" step starts from.
    const std::vector<Order> orders = {
        {{{"tabs.mode", "auto"}, {"tabs.count", "6"}, {"tabs.width", "10"}, {"tabs.height", "3"}},
         six},
        {{{"tabs.mode", "off"},
          {"tabs.count", "4"},
          {"tabs.width", "8"},
          {"tabs.height", "2.5"},
          {"tabs.mode", "auto"}},
         four},
    };
    for (const Order& order : orders) {
        for (size_t i = 0; i < order.steps.size(); ++i) {
            const auto& [key, value] = order.steps[i];
            const bool last = i + 1 == order.steps.size();
            const bool turns_off = key == "tabs.mode" && value == "off";
            const std::vector<std::string> sent = edit(key, value);
            // In the first order "auto", 6 and 10 send nothing and the height of 3 sends the
            // record. In the second, "off" is complete by itself and is sent at once, then 4, 8
            // and 2.5 send nothing and the final "auto" sends the record.
            EXPECT_EQ(sent, last || turns_off ? std::vector<std::string>{tabs}
                                              : std::vector<std::string>{})
                << key << " " << value;
            if (turns_off) {
                // The fields that follow are to be typed with the tabs off. Going on before the
                // tab has seen this would let them be decided against the six stored tabs, and
                // each might be sent as a complete record.
                ASSERT_TRUE(gui_.pump_until([&] {
                    const auto op = stored_operation(*session_, id);
                    return op && (!op->tabs || op->tabs->mode == "off");
                }));
                continue;
            }
            if (!last) {
                const PanelRows rows = panel_->rows();
                // A value that is typed but not yet sent stays in its field as typed, while the
                // notice about it stands at the mode row and not at the field.
                EXPECT_EQ(keyed(rows, key)->value, value) << listing(rows);
                EXPECT_TRUE(keyed(rows, "tabs.mode")->problem.starts_with("Not stored yet: "))
                    << key;
            }
        }
        // The mode and the count suffice to tell the new record from the old: before the first
        // order no such record was stored, and before the second the mode was "off". Width and
        // height are compared afterwards so that a mismatch is reported with its numbers.
        ASSERT_TRUE(gui_.pump_until([&] {
            const auto op = stored_operation(*session_, id);
            return op && op->tabs && op->tabs->mode == order.stored.mode &&
                   op->tabs->count == order.stored.count;
        }));
        const records::TabsSpecDto got = *stored_operation(*session_, id)->tabs;
        EXPECT_EQ(got.width, order.stored.width);
        EXPECT_EQ(got.height, order.stored.height);
        ASSERT_TRUE(panel_shows(
            [&](const PanelRows& rows) { return keyed(rows, "tabs.mode")->problem.empty(); }));
        EXPECT_EQ(keyed(panel_->rows(), "tabs.count")->value, std::to_string(*order.stored.count));
    }
}

// A tab record the server refuses: its message at the field that was
// edited, every tab field back to what is stored.
TEST_F(EffectsAgainstServer, ARefusedTabRecordIsShownAtItsField) {
    open_active_tab();
    rest::OperationCreate contour;
    contour.type = "contour";
    contour.name = "Outline";
    auto made = session_->create_operation(contour);
    ASSERT_TRUE(made) << velloran_client::fmt_client_error(made.error());
    const std::string id = made->id;
    const selection::Selection selection = selection::Selection::create();
    bind_panel(selection);
    ASSERT_FALSE(HasFatalFailure());
    selection.select_operation(id);
    ASSERT_TRUE(panel_shows(shows("op.name", "Outline")));
    CapturedLog log;
    // These three edits leave the record incomplete, so they send nothing. The count completes it,
    // which makes it the edit that is sent and the field that gets the refusal.
    edit("tabs.mode", "auto");
    edit("tabs.width", "10");
    edit("tabs.height", "3");
    EXPECT_EQ(edit("tabs.count", "-1").size(), 1u);
    ASSERT_TRUE(panel_shows([&](const PanelRows& rows) {
        return keyed(rows, "tabs.count")->problem == "Not stored: auto tabs count must be >= 0";
    })) << listing(panel_->rows());
    const PanelRows rows = panel_->rows();
    // A refusal drops all that was typed, not just the count: the mode falls back to "off" and the
    // height of 3 is empty again. The mode row's notice about an unfinished record is gone too.
    EXPECT_EQ(keyed(rows, "tabs.mode")->value, "off");
    EXPECT_EQ(keyed(rows, "tabs.count")->value, "");
    EXPECT_EQ(keyed(rows, "tabs.height")->value, "");
    EXPECT_EQ(keyed(rows, "tabs.mode")->problem, "");
    EXPECT_EQ(lines_with(log, "properties::writes").size(), 1u);
    const auto op = stored_operation(*session_, id);
    ASSERT_TRUE(op);
    // Having no tab record and having one whose mode is "off" both mean that nothing was stored,
    // so either passes.
    EXPECT_TRUE(!op->tabs || op->tabs->mode == "off");
}

// Every property row of every operation kind, set as the panel sets it (a
// value its descriptor offers): the stored record ends up holding it, or
// the panel shows the server's refusal at that row. Nothing is dropped in
// silence.
TEST_F(EffectsAgainstServer, EveryPropertyFieldOfEveryKindIsStoredOrShownRefused) {
    open_active_tab();
    const selection::Selection selection = selection::Selection::create();
    bind_panel(selection);
    ASSERT_FALSE(HasFatalFailure());
    auto types = session_->operation_types();
    ASSERT_TRUE(types) << velloran_client::fmt_client_error(types.error());
    size_t stored_fields = 0;
    std::vector<std::string> refused;
    // Each kind gets an operation of its own with a distinct name. Waiting for that name makes
    // sure that the rows are those of the new operation and not still the previous one's.
    for (const records::OperationTypeDto& type : *types) {
        rest::OperationCreate create;
        create.type = type.type;
        create.name = "Walk " + type.type;
        auto made = session_->create_operation(create);
        ASSERT_TRUE(made) << type.type << ": " << velloran_client::fmt_client_error(made.error());
        const std::string id = made->id;
        selection.select_operation(id);
        ASSERT_TRUE(panel_shows(shows("op.name", create.name))) << type.type;
        for (const auto* list : {&type.required_properties, &type.optional_properties}) {
            for (const records::PropertyDescriptorDto& descriptor : *list) {
                const std::string key = "prop." + descriptor.name;
                // Fetched again for each property, because an earlier edit may have changed which
                // rows are shown or enabled. The copy also keeps `row` valid through the edit
                // below.
                const PanelRows shown = panel_->rows();
                const FormField* row = keyed(shown, key);
                // A property without a row, with a disabled row or with a mere note cannot be set
                // by a user, so it counts neither as stored nor as refused.
                if (row == nullptr || !row->enabled || row->kind == FieldKind::Note)
                    continue;
                // The value the panel is given, and what the record must
                // then hold.
                std::string text;
                JsonValue expected;
                if (row->kind == FieldKind::CheckBox) {
                    // The opposite of what is shown, so the edit is a real change whatever the
                    // default is.
                    text = row->checked ? "false" : "true";
                    expected = !row->checked;
                } else if (row->kind == FieldKind::Choice) {
                    const auto other = std::ranges::find_if(
                        row->options, [&](const std::string& o) { return o != row->value; });
                    ASSERT_NE(other, row->options.end()) << key;
                    text = *other;
                    // The row offers readable texts, while the record holds the descriptor's raw
                    // value. The raw one is found by turning each into its readable form and
                    // comparing it with the text chosen.
                    for (const std::string& option : *descriptor.values)
                        if (humanize_enum(option) == text)
                            expected = option;
                } else if (descriptor.type == "string") {
                    text = "walked";
                    expected = text;
                } else {
                    // The value in force, stored as the operation's own.
                    text = row->placeholder.empty() ? "1" : row->placeholder;
                    expected = descriptor.type == "int" ? JsonValue(std::stoll(text))
                                                        : JsonValue(std::stod(text));
                }
                edit(key, text);
                bool was_stored = false;
                // Ends on either outcome, the value in the record or a message at the row. If
                // neither comes, the wait runs out and the field is reported as lost.
                const bool settled = gui_.pump_until([&] {
                    const auto op = stored_operation(*session_, id);
                    const JsonValue* own =
                        op && op->properties.is_object() && op->properties.contains(descriptor.name)
                            ? &op->properties[descriptor.name]
                            : nullptr;
                    // Numbers are compared as doubles, so a 3 in the record matches an expected
                    // 3.0. Other values must be equal as JSON.
                    was_stored =
                        own != nullptr && (own->is_number() && expected.is_number()
                                               ? own->get<double>() == expected.get<double>()
                                               : *own == expected);
                    const PanelRows rows_now = panel_->rows();
                    const FormField* now = keyed(rows_now, key);
                    return was_stored || (now != nullptr && !now->problem.empty());
                });
                EXPECT_TRUE(settled) << type.type << " " << key << " = " << text
                                     << " was neither stored nor shown refused";
                if (was_stored)
                    ++stored_fields;
                else
                    refused.push_back(type.type + " " + key);
            }
        }
    }
    // The walk is not vacuous: it went through the kinds and stored most of
    // what it set.
    EXPECT_GT(types->size(), 10u);
    EXPECT_GT(stored_fields, 100u);
    // The division is an integer one: with 250 fields stored, at most 24 refusals pass. The names
    // of the refused fields are printed on failure.
    EXPECT_LT(refused.size(), stored_fields / 10) << ::testing::PrintToString(refused);
}

TEST_F(EffectsAgainstServer, AGroupsBulkEditAndItsResetAreOneWriteEach) {
    const std::string inside = open_active_tab();
    rest::OperationCreate outside_pocket;
    outside_pocket.type = "pocket";
    outside_pocket.name = "Outside";
    const auto outside = session_->create_operation(outside_pocket);
    ASSERT_TRUE(outside) << velloran_client::fmt_client_error(outside.error());
    HttpClient http(server_->port());
    // The group is made by a plain request outside the session, so its id is taken from the tab
    // once the event has brought it in.
    const auto made = http.post(project_path() + "/groups", Json{{"name", "Roughing"}});
    ASSERT_LT(made.status, 300u) << made.body;
    std::string group;
    ASSERT_TRUE(gui_.pump_until([&] {
        const auto groups = session_->groups->items();
        if (!groups.empty())
            group = groups.front().id;
        return !group.empty();
    }));
    const auto moved = rest::move_operation_to_group(
        rest::ProjectScope::of(session_->core().replica), inside, group);
    ASSERT_TRUE(moved) << velloran_client::fmt_client_error(moved.error());

    const selection::Selection selection = selection::Selection::create();
    bind_panel(selection);
    ASSERT_FALSE(HasFatalFailure());
    selection.select_group(group);
    // A count of 1 shows that the move into the group has reached the panel. Before that the bulk
    // edit would have no operation to write to.
    ASSERT_TRUE(panel_shows([](const PanelRows& rows) {
        const FormField* operations = labelled(rows, "Operations");
        return operations != nullptr && operations->value == "1" &&
               keyed(rows, "bulk.h_feed") != nullptr;
    })) << listing(panel_->rows());
    EXPECT_EQ(labelled(panel_->rows(), "Changed"), nullptr);

    // The group's one operation is written; the one outside it is not.
    const auto properties_of = [&](const std::string& id) {
        for (const records::OperationDto& op : session_->operations->items())
            if (op.id == id)
                return op.properties;
        return records::JsonValue();
    };
    // Kept so that the operation outside the group can be compared as a whole, not just by its
    // feed rate.
    const records::JsonValue untouched = properties_of(outside->id);
    // The group holds one operation, so the bulk edit comes down to a single PATCH of that
    // operation's properties. The reset further down takes another route, the project's
    // setProperties request.
    EXPECT_EQ(edit("bulk.h_feed", "1200"),
              std::vector<std::string>{"PATCH " + project_path() + "/operations/" + inside +
                                       "/properties"});
    EXPECT_TRUE(panel_shows([](const PanelRows& rows) {
        const FormField* changed = labelled(rows, "Changed");
        // Both lookups run over the same list, so equal pointers mean that the reset button is on
        // the feed row itself.
        return changed != nullptr && changed->value == "1" &&
               with_button(rows, "reset.bulk.h_feed") == keyed(rows, "bulk.h_feed");
    })) << listing(panel_->rows());
    EXPECT_EQ(properties_of(inside).value("hFeedRate", 0.0), 1200.0);
    EXPECT_EQ(properties_of(outside->id), untouched);

    // A button is pressed by passing its id as the key with no value.
    EXPECT_EQ(edit("reset.bulk.h_feed", ""),
              std::vector<std::string>{"POST " + project_path() + "/operations:setProperties"});
    EXPECT_TRUE(panel_shows([](const PanelRows& rows) {
        return labelled(rows, "Changed") == nullptr &&
               with_button(rows, "reset.bulk.h_feed") == nullptr;
    })) << listing(panel_->rows());
}

// One 30 mm square.
constexpr std::string_view kSquareSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="100mm" viewBox="0 0 100 100">)"
    R"(<rect x="10" y="10" width="30" height="30"/></svg>)";

TEST_F(EffectsAgainstServer, MovingAPartsLayerUpWritesBothPlacesInOrder) {
    open_active_tab();
    const std::string part = import(kSquareSvg).part.id;
    ASSERT_FALSE(part.empty());
    // The quarter turn is pushed first and the flip second, which makes them layers 0 and 1. Their
    // labels differ, so the order can be read off the rows.
    controllers::editors::TransformParams quarter;
    quarter.rotation = 90;
    ASSERT_TRUE(
        session_->push_part_modifier(part, controllers::editors::new_transform_modifier(quarter)));
    records::PartModifierDto flip;
    flip.type = "flip";
    flip.label = "Flip";
    flip.enabled = true;
    flip.axis = records::FlipAxis::Y;
    flip.pivot = records::PivotDto{.anchor = records::PivotAnchor::Center, .x = {}, .y = {}};
    ASSERT_TRUE(session_->push_part_modifier(part, flip));

    const selection::Selection selection = selection::Selection::create();
    bind_panel(selection);
    ASSERT_FALSE(HasFatalFailure());
    selection.select_part(part);
    const std::string turn = "Transform — move (0, 0), scale 1, rot 90°";
    const std::string mirror = "Flip — Y axis";
    // Checks the two places by their labels. Since both places must exist, it stays false until
    // the panel has caught up with both layers.
    const auto layers = [](std::string first, std::string second) {
        return [first = std::move(first), second = std::move(second)](const PanelRows& rows) {
            const FormField* base = keyed(rows, "modifier.0.enabled");
            const FormField* outer = keyed(rows, "modifier.1.enabled");
            return base != nullptr && outer != nullptr && base->label == first &&
                   outer->label == second;
        };
    };
    ASSERT_TRUE(panel_shows(layers(turn, mirror))) << listing(panel_->rows());

    const std::string modifiers = project_path() + "/parts/" + part + "/modifiers/";
    // Moving layer 1 up swaps the contents of the two places, so it takes two writes: first place
    // 1, then place 0. Afterwards place 0 shows the flip and place 1 the turn.
    EXPECT_EQ(edit("modifier.1.up", ""),
              (std::vector<std::string>{"PATCH " + modifiers + "1", "PATCH " + modifiers + "0"}));
    EXPECT_TRUE(panel_shows(layers(mirror, turn))) << listing(panel_->rows());
}

TEST_F(EffectsAgainstServer, RemovingADogboneWritesTheRestOfTheStack) {
    open_active_tab();
    const records::PartStateDto imported = import(kSquareSvg);
    // The drawing has a single rectangle, so a single path is expected. The index 0 used below
    // depends on it.
    ASSERT_EQ(imported.paths.size(), 1u);
    const std::string part = imported.part.id;
    const std::string path = imported.paths[0].id;
    records::PathModifierDto small;
    small.style = records::DogboneStyle::LongWall;
    small.diameter = 3;
    // Differs from the first in diameter and cut side, so its label tells which of the two entries
    // is left after the removal.
    records::PathModifierDto wide = small;
    wide.diameter = 6;
    wide.cut_side = records::CutSide::Outside;
    ASSERT_TRUE(session_->set_path_modifiers(part, path, {small, wide}));

    const selection::Selection selection = selection::Selection::create();
    bind_panel(selection);
    ASSERT_FALSE(HasFatalFailure());
    selection.select_path(path);
    // Finds the entry by its remove button, whose id carries the position in the stack, and
    // compares the text shown on that row.
    const auto entry = [](std::string id, std::string value) {
        return [id = std::move(id), value = std::move(value)](const PanelRows& rows) {
            const FormField* row = with_button(rows, id);
            return row != nullptr && row->value == value;
        };
    };
    ASSERT_TRUE(panel_shows(entry("dogbone.1.remove", "Long wall — Ø6, Outside, All corners")))
        << listing(panel_->rows());

    // The stack is written as a whole: removing entry 0 is one PUT of what is left. The wide entry
    // moves from place 1 to place 0, so no button for place 1 may remain.
    EXPECT_EQ(edit("dogbone.0.remove", ""),
              std::vector<std::string>{"PUT " + project_path() + "/parts/" + part + "/paths/" +
                                       path + "/modifiers"});
    EXPECT_TRUE(panel_shows([&](const PanelRows& rows) {
        return entry("dogbone.0.remove", "Long wall — Ø6, Outside, All corners")(rows) &&
               with_button(rows, "dogbone.1.remove") == nullptr;
    })) << listing(panel_->rows());
    for (const records::PartStateDto& p : session_->parts->items())
        for (const records::PathDto& p_path : p.paths)
            if (p_path.id == path) {
                // Compares the full stored record, so a field that the row's label does not show
                // would be noticed if the rewrite lost it.
                EXPECT_EQ(path_dogbone_entries(p_path),
                          std::vector<records::PathModifierDto>{wide});
            }
}

}  // namespace
}  // namespace velloran_ui_app::properties::properties_executor_test
