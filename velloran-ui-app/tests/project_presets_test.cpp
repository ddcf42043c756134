// The project presets manager's model with a recording dialog host: over a
// preset list and a write the test controls, with the background and GUI
// queues run by hand; and against the built server over a tab of the
// window, writing on the project-mutations thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib_ui_kit/task_thread.hpp"
#include "shell_fixture.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_ui_app/controllers/library/project_presets.hpp"

namespace velloran_ui_app::project_presets_test {
namespace {

using namespace controllers::library;
using shell_fixture::HttpClient;
using shell_fixture::Json;
using shell_fixture::RecordingDialogs;
using shell_fixture::TabHandle;
using velloran_client::ClientError;
using velloran_client::rest::ClientResult;
using velloran_ui_session::testing::ManualGui;
namespace records = velloran_client::records;
namespace rest = velloran_client::rest;
using Properties = records::JsonValue;

// The tool id defaults to tool-1, which lets a save test check that the write carries the preset's
// own tool id back. Fields of the record that are not set here keep their defaults.
records::ToolPresetDto preset(std::string id, Properties properties,
                              std::string tool_id = "tool-1") {
    records::ToolPresetDto out;
    out.id = std::move(id);
    out.tool_id = std::move(tool_id);
    out.properties = std::move(properties);
    return out;
}

// The feed is a parameter so that a test can play the project's updated copy: oak_finish(1500) is
// the same preset after its feed was saved. The record calls the value hFeedRate, while the form
// row for it has the key h_feed. With no laserMode among its properties, this preset opens the
// mill form.
records::ToolPresetDto oak_finish(double h_feed = 1200) {
    return preset(
        "p-oak",
        Properties{{"name", "Oak finish"}, {"materials", "Oak, Walnut"}, {"hFeedRate", h_feed}});
}
records::ToolPresetDto roughing() {
    return preset("p-rough", Properties{{"name", "Roughing"}, {"hFeedRate", 2500}});
}
// The laserMode text is what gives this preset the laser form, with rows such as laser_power,
// laser_feed and passes in place of rpm.
records::ToolPresetDto card_cut() {
    return preset(
        "p-card",
        Properties{{"name", "Card"}, {"laserMode", "cut"}, {"hFeedRate", 600}, {"power", 800}},
        "laser-1");
}

// The value of the form row with that key; none when the form lacks it.
std::optional<std::string> row_value(const ManagerPage& page, std::string_view key) {
    // Searches by the row's key through a projection, so a test can tell a row that is absent
    // (none) from a row whose text is empty.
    const auto row = std::ranges::find(page.form, key, &FormField::key);
    if (row == page.form.end())
        return std::nullopt;
    return row->value;
}

// Selects the preset, types its feed and presses Save.
void save_feed(ProjectPresets& model, std::string_view preset_id, std::string_view h_feed) {
    // Selecting comes first because it loads the stored texts and would drop a feed typed before
    // it. The Save press is itself an edit, with the key save and an empty value.
    model.select(preset_id);
    model.edited("h_feed", h_feed);
    model.edited("save", "");
}

// Texts in page order, which lets a test check the order of the rows together with their wording.
std::vector<std::string> row_texts(const ManagerPage& page) {
    std::vector<std::string> out;
    for (const ListItem& item : page.items)
        out.push_back(item.text);
    return out;
}

// Drives the model with every outside party replaced: the test owns the list, answers the writes
// itself and decides when queued work runs. An edit therefore goes no further than background_
// until settle() is called, and a test can look at the state between a Save press and its outcome.
class ProjectPresetsModel : public ::testing::Test {
  protected:
    struct Write {
        std::string preset_id;
        ToolPresetWrite body;
    };

    // Opens the manager over the shared list, so later changes to list_ reach the model as changes
    // of the project would. The write callback captures the fixture, so queued writes have to run
    // while the fixture is alive.
    std::shared_ptr<ProjectPresets> open() {
        auto model = open_presets_manager(
            list_,
            [this](const std::string& id, const ToolPresetWrite& body) -> ClientResult<void> {
                // Recorded before the refusal is looked at, so a refused write still counts in
                // writes_.
                writes_.push_back({id, body});
                if (refusal_)
                    return std::unexpected(*refusal_);
                return {};
            },
            services());
        // Set after opening, so the count covers what happens from here on. The listener owns a
        // share of the counter instead of pointing at the fixture, and can be called for as long
        // as the model keeps it.
        model->set_listener([redraws = redraws_] { ++*redraws; });
        return model;
    }
    ProjectPresetsServices services() {
        // The background executor only stores the task. The size of background_ is thus the number
        // of writes asked for and not yet run.
        return {
            .background = [this](lib_ui_kit::Task task) { background_.push_back(std::move(task)); },
            .gui = gui_.executor(),
            .dialogs = dialogs_};
    }
    // Runs the posted writes, then the GUI's queue.
    void settle() {
        // The queue is emptied before its tasks run, so a task that posts another one adds to a
        // fresh vector and does not disturb the loop. Such a task waits for the next settle().
        for (auto& task : std::exchange(background_, {}))
            task();
        // The outcome of a write is handed to the GUI's queue, so it reaches the model only when
        // that queue is pumped after the writes.
        gui_.pump();
    }

    std::shared_ptr<ProjectPresetList> list_ = std::make_shared<ProjectPresetList>();
    std::vector<lib_ui_kit::Task> background_;
    ManualGui gui_;
    std::shared_ptr<RecordingDialogs> dialogs_ = std::make_shared<RecordingDialogs>();
    std::vector<Write> writes_;
    // While this is set, writes are answered with it; while it is empty, they succeed. It is read
    // when the write runs, not when the manager is opened.
    std::optional<ClientError> refusal_;
    std::shared_ptr<std::atomic<int>> redraws_ = std::make_shared<std::atomic<int>>(0);
};

TEST_F(ProjectPresetsModel, WithoutAProjectOnlyTheMessageShows) {
    // A null session yields no model at all, so callers have to check the result before using it.
    EXPECT_EQ(open_project_presets(nullptr, services()), nullptr);
    EXPECT_EQ(dialogs_->messages(),
              (std::vector<RecordingDialogs::Message>{
                  {"Project Presets", "Project Presets", "Open a project first."}}));
    EXPECT_TRUE(dialogs_->managers().empty());
}

TEST_F(ProjectPresetsModel, AnEmptyProjectShowsTheNoteAlone) {
    auto model = open();
    ASSERT_EQ(dialogs_->managers().size(), 1u);
    // The dialog host is given the very model that is returned, not a second one.
    EXPECT_EQ(dialogs_->managers()[0], model);
    EXPECT_EQ(model->title(), "Project Presets");
    const ManagerPage page = model->page();
    EXPECT_TRUE(page.items.empty());
    EXPECT_TRUE(page.buttons.empty());
    EXPECT_TRUE(page.form.empty());
    EXPECT_EQ(page.help,
              "This project has no presets yet. A preset is copied here from the tool library "
              "when an operation in this project uses it.");
    EXPECT_EQ(page.selected_id, std::nullopt);
    EXPECT_EQ(page.search_text, std::nullopt);
}

TEST_F(ProjectPresetsModel, RowsNameEachPresetAndItsMaterials) {
    struct Case {
        Properties properties;
        std::string text;
    };
    // Materials are split at commas, trimmed, and empty pieces are dropped: " MDF ,, Birch " gives
    // [MDF, Birch], and " , " leaves nothing, so the brackets go too. A name that is not a text,
    // such as 7, reads as empty, which leaves just the two separating spaces before the brackets.
    const Case cases[] = {
        {{{"name", "Oak finish"}, {"materials", "Oak, Walnut"}}, "Oak finish  [Oak, Walnut]"},
        {{{"name", "Roughing"}}, "Roughing"},
        {{{"name", "Spaced"}, {"materials", " MDF ,, Birch "}}, "Spaced  [MDF, Birch]"},
        {{{"name", "Blank materials"}, {"materials", " , "}}, "Blank materials"},
        {{{"name", 7}, {"materials", "Oak"}}, "  [Oak]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(project_preset_list_item(preset("p", c.properties)),
                  services::dialogs::list_item_new("p", c.text))
            << c.text;

    list_->push(oak_finish());
    list_->push(roughing());
    auto model = open();
    const ManagerPage page = model->page();
    EXPECT_EQ(row_texts(page), (std::vector<std::string>{"Oak finish  [Oak, Walnut]", "Roughing"}));
    EXPECT_EQ(page.items[1].id, "p-rough");
    // The help line depends on whether the list has rows: this text replaces the note of the empty
    // project. The form stays empty until something is selected.
    EXPECT_EQ(page.help,
              "Select a preset to view or edit the values this project's operations resolve "
              "against.");
    EXPECT_TRUE(page.form.empty());
}

TEST_F(ProjectPresetsModel, TheLaserModeTextChoosesTheLaserForm) {
    // What counts is that laserMode holds a text, even an empty one. Null, a number or a missing
    // key all mean a mill preset.
    const std::pair<Properties, bool> cases[] = {
        {{{"laserMode", "cut"}}, true},    {{{"laserMode", ""}}, true},
        {{{"laserMode", nullptr}}, false}, {{{"laserMode", 1}}, false},
        {Properties::object(), false},
    };
    for (const auto& [properties, laser] : cases)
        EXPECT_EQ(is_laser_preset(preset("p", properties)), laser) << properties.dump();

    list_->push(card_cut());
    list_->push(roughing());
    auto model = open();
    model->select("p-card");
    EXPECT_EQ(row_value(model->page(), "laser_power"), "800");
    EXPECT_EQ(row_value(model->page(), "rpm"), std::nullopt);
    model->select("p-rough");
    // The roughing preset stores no rpm, so 18000 is supplied by the form and not by the record.
    EXPECT_EQ(row_value(model->page(), "rpm"), "18000");
    EXPECT_EQ(row_value(model->page(), "laser_power"), std::nullopt);
}

TEST_F(ProjectPresetsModel, ASelectionLoadsTheStoredTextsAndDropsTheEdits) {
    list_->push(oak_finish());
    list_->push(roughing());
    auto model = open();
    model->select("p-oak");
    ManagerPage page = model->page();
    EXPECT_EQ(page.selected_id, "p-oak");
    EXPECT_EQ(row_value(page, "name"), "Oak finish");
    EXPECT_EQ(row_value(page, "h_feed"), "1200");
    // The Save row is found by the id of its first button. Rows without buttons are projected to
    // an empty text, which can never equal save.
    const auto save = std::ranges::find(page.form, std::string("save"), [](const FormField& row) {
        return row.buttons.empty() ? std::string() : row.buttons.front().id;
    });
    ASSERT_NE(save, page.form.end());
    EXPECT_EQ(save->buttons.front().text, "Save Preset");

    // The form shows the texts as typed; the materials' "Edit..." press is
    // kept like any edit and opens nothing.
    const int before = *redraws_;
    model->edited("h_feed", "999");
    model->edited("materials.edit", "");
    EXPECT_EQ(row_value(model->page(), "h_feed"), "999");
    EXPECT_EQ(*redraws_, before + 2);
    EXPECT_EQ(dialogs_->form_count(), 0u);
    EXPECT_EQ(dialogs_->pick_count(), 0u);

    model->select("p-rough");
    EXPECT_EQ(row_value(model->page(), "h_feed"), "2500");
    model->select("p-oak");
    // The typed 999 was dropped when the other preset was selected, so coming back shows the
    // stored feed again.
    EXPECT_EQ(row_value(model->page(), "h_feed"), "1200");

    // An id the project does not hold clears the selection and the form.
    model->select("p-gone");
    page = model->page();
    EXPECT_EQ(page.selected_id, std::nullopt);
    EXPECT_TRUE(page.form.empty());
    EXPECT_TRUE(model->state()->snapshot().texts.empty());
    // Two edits and three selections since the count was taken, one redraw for each, including the
    // selection that found nothing.
    EXPECT_EQ(*redraws_, before + 5);
}

TEST_F(ProjectPresetsModel, EachSavePressSendsOneWrite) {
    list_->push(oak_finish());
    auto model = open();
    model->edited("save", "");
    EXPECT_TRUE(background_.empty()) << "nothing selected";

    model->select("p-oak");
    // The spaces are deliberate input: the form keeps the text exactly as typed, while the write
    // carries the number 1500 read from it.
    model->edited("h_feed", " 1500 ");
    model->edited("save", "");
    model->edited("save", "");
    // Checked before settle(), so both presses were accepted while neither write had run.
    ASSERT_EQ(background_.size(), 2u) << "no busy flag holds the second save back";
    EXPECT_EQ(model->state()->snapshot().texts.at("h_feed"), " 1500 ");
    settle();
    ASSERT_EQ(writes_.size(), 2u);
    // A write carries the whole set of properties, untouched ones included, and not just the
    // edited feed.
    for (const Write& write : writes_) {
        EXPECT_EQ(write.preset_id, "p-oak");
        EXPECT_EQ(write.body.tool_id, "tool-1");
        EXPECT_EQ(write.body.properties.at("name"), "Oak finish");
        EXPECT_EQ(write.body.properties.at("materials"), "Oak, Walnut");
        EXPECT_EQ(write.body.properties.at("hFeedRate"), 1500.0);
        // The key has to stay out of a mill preset's write: since even an empty laserMode text
        // makes a laser preset, sending it would change which form the preset opens.
        EXPECT_FALSE(write.body.properties.contains("laserMode"));
    }
    EXPECT_TRUE(dialogs_->errors().empty());

    // A preset that has left the project is not written, and nothing shows
    // (once the saves' one reload is spent on another change).
    list_->push(roughing());
    list_->remove(0);
    model->edited("save", "");
    EXPECT_TRUE(background_.empty());
    EXPECT_TRUE(dialogs_->errors().empty());
    EXPECT_EQ(model->page().selected_id, "p-oak") << "the form keeps its texts";
}

TEST_F(ProjectPresetsModel, TextsThatDoNotReadAreShownAndNothingIsSent) {
    struct Case {
        std::string preset_id;
        std::string key;
        std::string text;
        std::string error;
    };
    // The first cases are mill rows and the last two laser rows. An empty cutting speed gets a
    // message of its own, while texts that are no number are quoted back, as in "12.5" for the
    // whole-number rpm.
    const Case cases[] = {
        {"p-oak", "name", "  ", "Name cannot be empty"},
        {"p-oak", "rpm", "12.5", "Invalid number format: \"12.5\""},
        {"p-oak", "h_feed", "fast", "Invalid number format: \"fast\""},
        {"p-card", "laser_feed", "", "Cutting speed (mm/min) is required for a laser preset."},
        {"p-card", "passes", "two", "Invalid number format: \"two\""},
    };
    list_->push(oak_finish());
    list_->push(card_cut());
    auto model = open();
    for (const Case& c : cases) {
        // Selecting loads the stored texts again, so the bad text of the case before does not take
        // part in this save.
        model->select(c.preset_id);
        model->edited(c.key, c.text);
        model->edited("save", "");
        EXPECT_EQ(dialogs_->errors().back(), c.error) << c.key;
        EXPECT_EQ(model->state()->snapshot().texts.at(c.key), c.text);
    }
    EXPECT_EQ(dialogs_->errors().size(), std::size(cases));
    // Texts are read on the Save press itself, before anything is handed to the background, so a
    // failing text never becomes a task.
    EXPECT_TRUE(background_.empty());
}

TEST_F(ProjectPresetsModel, ARefusedWriteKeepsTheTypedTextsAndShowsTheServersText) {
    // The text shown is the server's code, a colon and its message. The status and the kind do not
    // appear in it.
    velloran_client::ApiError refused{
        .kind = velloran_client::ApiErrorKind::ValidationFailed,
        .status = 422,
        .error = velloran_client::ErrorDto{.code = "validation_failed",
                                           .message = "tool_id is not in the project's pool: t",
                                           .details = std::nullopt,
                                           .current_revision = std::nullopt}};
    refusal_ = ClientError::from_api(refused);
    list_->push(oak_finish());
    auto model = open();
    save_feed(*model, "p-oak", "1500");
    settle();
    EXPECT_EQ(writes_.size(), 1u);
    EXPECT_EQ(
        dialogs_->errors(),
        std::vector<std::string>{"validation_failed: tool_id is not in the project's pool: t"});
    // After a refusal the form is not reloaded, so the typed 1500 stays for another try, and no
    // reselect is left pending that would let the next list change overwrite it.
    const auto snapshot = model->state()->snapshot();
    EXPECT_EQ(snapshot.selected, "p-oak");
    EXPECT_EQ(snapshot.texts.at("h_feed"), "1500");
    EXPECT_EQ(snapshot.pending_reselect, std::nullopt);
}

TEST_F(ProjectPresetsModel, ASavedPresetIsLoadedOnceMoreOnTheNextListChangeOnly) {
    list_->push(oak_finish());
    list_->push(roughing());
    auto model = open();
    // The test's write answers success without touching list_, so after settle() the list still
    // holds the feed of 1200. That is the gap between the server's answer and the arrival of the
    // project's new copy.
    save_feed(*model, "p-oak", "1500");
    settle();
    // Loaded at once from the list as it stands, and marked for one more
    // load.
    auto snapshot = model->state()->snapshot();
    EXPECT_EQ(snapshot.texts.at("h_feed"), "1200");
    EXPECT_EQ(snapshot.pending_reselect, "p-oak");

    // The project's copy arrives: the form shows it.
    model->edited("h_feed", "typed meanwhile");
    // The model hears of the change within this call; the GUI queue need not be pumped first.
    list_->set(0, oak_finish(1500));
    snapshot = model->state()->snapshot();
    EXPECT_EQ(snapshot.texts.at("h_feed"), "1500");
    EXPECT_EQ(snapshot.pending_reselect, std::nullopt);

    // Later changes only redraw the page from the new list.
    model->edited("h_feed", "1700");
    const int before = *redraws_;
    // A different preset changes here. With no reselect pending, the typed 1700 survives, although
    // the row texts are rebuilt.
    list_->set(1, preset("p-rough", Properties{{"name", "Roughing 2"}}));
    EXPECT_EQ(*redraws_, before + 1);
    EXPECT_EQ(model->state()->snapshot().texts.at("h_feed"), "1700");
    EXPECT_EQ(row_texts(model->page())[1], "Roughing 2");

    // A saved preset gone from the list by then clears the form.
    model->edited("save", "");
    settle();
    // This time the reselect is still pending when the preset disappears, so the lookup fails and
    // the selection and texts are cleared. Without a pending reselect a removal would leave the
    // form as it is.
    list_->remove(0);
    snapshot = model->state()->snapshot();
    EXPECT_EQ(snapshot.selected, std::nullopt);
    EXPECT_EQ(snapshot.pending_reselect, std::nullopt);
    EXPECT_TRUE(snapshot.texts.empty());
}

TEST_F(ProjectPresetsModel, ClosingStopsTheReactionsToTheList) {
    list_->push(oak_finish());
    auto model = open();
    model->select("p-oak");
    model->edited("save", "");
    settle();
    // Needed for the test to mean anything: with a reselect pending, a model that was still
    // listening would reload on the change below.
    ASSERT_EQ(model->state()->snapshot().pending_reselect, "p-oak");
    const int before = *redraws_;
    model->closed();
    // Closing twice has to be harmless.
    model->closed();
    list_->set(0, oak_finish(1500));
    EXPECT_EQ(*redraws_, before);
    EXPECT_EQ(model->state()->snapshot().pending_reselect, "p-oak") << "no longer listening";

    // A write still running holds the state; its outcome arrives with no
    // listener, and the last owner's end leaves the list alone.
    model->edited("save", "");
    // Watches the state without owning it, so its end can be seen once the model and the queued
    // write have both let go.
    const std::weak_ptr<ProjectPresetsState> weak = model->state();
    model.reset();
    EXPECT_FALSE(weak.expired());
    // Running the write releases the last share of the state, after its outcome has gone through
    // the GUI queue.
    settle();
    EXPECT_TRUE(weak.expired());
    list_->set(0, oak_finish(1600));
    // Neither the Save press, its outcome nor the two list changes made since closed() caused a
    // redraw.
    EXPECT_EQ(*redraws_, before);
}

// The built server, a tab of the window over a new project and the
// project-mutations thread the window writes on; the GUI is pumped by hand.
class ProjectPresetsAgainstServer : public shell_fixture::ShellServer {
  protected:
    void SetUp() override {
        ShellServer::SetUp();
        tab_ = open_tab("Presets");
        ASSERT_TRUE(tab_);
        auto thread = lib_ui_kit::spawn_task_thread("velloran-project-mutations");
        ASSERT_TRUE(thread);
        mutations_ = *thread;
    }
    void TearDown() override {
        // The order matters. The thread is stopped first so that no write can post any more, then
        // the outcomes already posted are run, then the tab is released, and the server goes last.
        // The thread may be null here, because TearDown also runs after a SetUp that failed an
        // assertion.
        if (mutations_)
            lib_ui_kit::stop_task_thread(*mutations_);
        gui_.pump();
        tab_.reset();
        ShellServer::TearDown();
    }

    ProjectPresetsServices services() {
        return {.background = lib_ui_kit::background_executor(mutations_),
                .gui = gui_.executor(),
                .dialogs = dialogs_};
    }
    // Waits until the writes handed to the mutations thread have run (a
    // write posts its outcome before its task ends), then runs the GUI's
    // queue.
    void settle() {
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The marker is queued behind the writes, so once it has run, the writes before it have
        // run as well. This relies on the thread taking its tasks in order.
        lib_ui_kit::background_executor(mutations_)([done] { done->store(true); });
        ASSERT_TRUE(gui_.pump_until([&] { return done->load(); }));
        // One more pump, since an outcome may have been posted between the last pump and the
        // moment the flag was seen.
        gui_.pump();
    }
    // The tab's copy of the preset, once it has one.
    std::optional<records::ToolPresetDto> tab_preset(const std::string& id) const {
        for (records::ToolPresetDto& preset : tab_->session->tool_presets->items())
            if (preset.id == id)
                return std::move(preset);
        return std::nullopt;
    }

    TabHandle tab_;
    std::shared_ptr<lib_ui_kit::TaskThread> mutations_;
    std::shared_ptr<RecordingDialogs> dialogs_ = std::make_shared<RecordingDialogs>();
};

TEST_F(ProjectPresetsAgainstServer, AnEditedPresetIsSavedIntoTheProjectAndNotTheLibrary) {
    const std::string preset_id = library_mill_preset();
    ASSERT_FALSE(preset_id.empty());
    HttpClient http(server_->port());
    // Taken before any edit, so the end of the test can compare the library's whole record with
    // it.
    const auto library_before = http.get("/tool_presets/" + preset_id);
    ASSERT_EQ(library_before.status, 200u) << library_before.body;

    // An operation that uses the preset brings its copy into the project.
    rest::OperationCreate pocket;
    pocket.type = "pocket";
    pocket.name = "Pocket";
    pocket.tool_preset_id = preset_id;
    const auto made = tab_->session->create_operation(pocket);
    ASSERT_TRUE(made) << velloran_client::fmt_client_error(made.error());
    // The project's copy reaches the tab after the call has returned, so the test pumps until it
    // is there; the manager would otherwise open on an empty list.
    ASSERT_TRUE(gui_.pump_until([&] { return tab_preset(preset_id).has_value(); }));

    auto model = open_project_presets(tab_->session, services());
    ASSERT_TRUE(model);
    const ManagerPage page = model->page();
    ASSERT_EQ(page.items.size(), 1u);
    EXPECT_EQ(page.items[0], project_preset_list_item(*tab_preset(preset_id)));
    // Compares just the beginning, because the materials in brackets may follow the name.
    EXPECT_TRUE(page.items[0].text.starts_with(
        library_before.json()["properties"]["name"].get<std::string>()));

    save_feed(*model, preset_id, "1234.5");
    settle();
    // settle() covers the write and its outcome, but the tab's new copy arrives on its own, so it
    // is waited for separately. The value 1234.5 is exact in binary, which allows a plain
    // comparison.
    ASSERT_TRUE(gui_.pump_until([&] {
        const auto copy = tab_preset(preset_id);
        return copy && copy->properties.value("hFeedRate", 0.0) == 1234.5;
    }));
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(dialogs_->errors().empty()) << dialogs_->errors().front();
    EXPECT_EQ(model->state()->snapshot().texts.at("h_feed"), "1234.5");
    EXPECT_EQ(model->page().selected_id, preset_id);

    const std::string put =
        "PUT /projects/" + tab_->session->project_id() + "/tool_presets/" + preset_id;
    EXPECT_EQ(std::ranges::count(log_->lines(), put), 1);
    const auto pool = http.get("/projects/" + tab_->session->project_id() + "/tool_presets");
    ASSERT_EQ(pool.status, 200u) << pool.body;
    // Kept in a variable because the iterator found below has to belong to the same object that
    // end() is asked of.
    const Json stored_pool = pool.json();
    const auto stored = std::ranges::find_if(
        stored_pool, [&](const Json& entry) { return entry["id"] == preset_id; });
    ASSERT_NE(stored, stored_pool.end());
    EXPECT_EQ((*stored)["properties"]["hFeedRate"], 1234.5);
    const auto library_after = http.get("/tool_presets/" + preset_id);
    EXPECT_EQ(library_after.json(), library_before.json()) << "the library keeps its preset";
    model->closed();
}

}  // namespace
}  // namespace velloran_ui_app::project_presets_test
