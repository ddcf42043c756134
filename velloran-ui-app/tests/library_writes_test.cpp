// The tool library manager's model with a recording dialog host, and the
// library and machine writes against the built server: each write waits
// for its own event in the library replica before its outcome reaches the
// GUI thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib_ui_kit/task_thread.hpp"
#include "library_server_fixture.hpp"
#include "session_support.hpp"
#include "shell_fixture.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "velloran_client/library/replica.hpp"
#include "velloran_client/rest/library.hpp"
#include "velloran_ui_app/controllers/library/list.hpp"
#include "velloran_ui_app/controllers/library/machine_writes.hpp"
#include "velloran_ui_app/controllers/library/manager.hpp"
#include "velloran_ui_app/controllers/library/new_tools.hpp"
#include "velloran_ui_app/controllers/library/writes.hpp"

namespace velloran_ui_app::library_writes_test {
namespace {

using namespace controllers::library;
using lib_service::testing::TempDir;
using velloran_client::fmt_client_error;
using velloran_server::testing::ServerProcess;
using velloran_ui_session::testing::ManualGui;
namespace client_lib = velloran_client::library;
namespace records = velloran_client::records;
namespace rest = velloran_client::rest;
using Json = records::JsonValue;
using RecordingDialogs = shell_fixture::RecordingDialogs;

// A settings store in a temporary folder and the shelf read from it.
struct ShelfFolder {
    TempDir dir;
    std::shared_ptr<prefs::SettingsStore> store =
        prefs::load_settings_store(dir.path() / "data", dir.path() / "legacy");
    ToolShelfHandle shelf = load_tool_shelf(prefs::SettingsSection("toolShelf", store));
};

// Counts the dialog's redraw requests.
struct Redraws {
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    services::dialogs::ManagerListener listener() {
        return [count = count] { ++*count; };
    }
};

lib_ui_kit::Executor inline_executor() {
    return [](lib_ui_kit::Task task) { task(); };
}

// A cutting preset with the speeds the server requires.
PresetRecord cutting_preset(std::string tool_id, std::string name,
                            std::optional<std::string> materials) {
    PresetRecord preset =
        PresetRecord::empty(std::move(tool_id), std::move(name), std::move(materials));
    preset.rpm = 18000;
    preset.h_feed_rate = 1200.0;
    preset.v_feed_rate = 300.0;
    return preset;
}

ToolLibraryServices services_of(std::shared_ptr<LibraryLink> link, const ToolShelfHandle& shelf,
                                lib_ui_kit::Executor library, lib_ui_kit::Executor ui,
                                std::shared_ptr<services::dialogs::Dialogs> dialogs) {
    return ToolLibraryServices{
        .context = {.app = nullptr, .link = std::move(link), .shelf = shelf},
        .library_executor = std::move(library),
        .ui_executor = std::move(ui),
        .dialogs = std::move(dialogs),
    };
}

std::vector<ManagerButton> buttons_with(bool enabled, bool reset) {
    return {{"add-tool", "Add Tool", enabled}, {"add-preset", "Add Preset", enabled},
            {"import", "Import...", enabled},  {"duplicate", "Duplicate", enabled},
            {"delete", "Delete", enabled},     {"reset", "Reset", reset}};
}

TEST(ToolLibraryManager, ANewDialogShowsTheHelpAndEveryButtonButReset) {
    ShelfFolder folder;
    auto dialogs = std::make_shared<RecordingDialogs>();
    auto model =
        open_tool_library(services_of(std::make_shared<LibraryLink>(std::nullopt), folder.shelf,
                                      inline_executor(), inline_executor(), dialogs));
    ASSERT_EQ(dialogs->managers().size(), 1u);
    EXPECT_EQ(dialogs->managers()[0], model);
    EXPECT_EQ(model->title(), "Tool Library");
    const ManagerPage page = model->page();
    EXPECT_TRUE(page.items.empty());
    EXPECT_TRUE(page.form.empty());
    EXPECT_EQ(page.selected_id, std::nullopt);
    EXPECT_EQ(page.search_text, "");
    EXPECT_EQ(page.help.size(), 140u);
    EXPECT_TRUE(page.help.starts_with("Select a tool or preset to view details.\n\nUse 'Add"));
    EXPECT_EQ(page.buttons, buttons_with(true, false));
}

TEST(ToolLibraryManager, SelectionsSearchAndTheShelfForms) {
    ShelfFolder folder;
    shelf_set_member(folder.shelf, ShelfMember::HiddenMakers, "Acme", true);
    auto model = ToolLibraryModel::create(services_of(std::make_shared<LibraryLink>(std::nullopt),
                                                      folder.shelf, inline_executor(),
                                                      inline_executor(), nullptr));
    Redraws redraws;
    model->set_listener(redraws.listener());

    // A kind under a maker: its note and its "offered" box, ticked.
    model->select("kind:Acme\tV-Bits");
    EXPECT_EQ(*redraws.count, 1);
    ManagerPage page = model->page();
    EXPECT_EQ(page.selected_id, "kind:Acme\tV-Bits");
    ASSERT_EQ(page.form.size(), 2u);
    EXPECT_EQ(page.form[0].kind, FieldKind::Note);
    EXPECT_EQ(page.form[0].label, "Kind:");
    EXPECT_EQ(page.form[0].value, "V-Bits");
    EXPECT_EQ(page.form[1].key, "shelf.offered");
    EXPECT_EQ(page.form[1].kind, FieldKind::CheckBox);
    EXPECT_TRUE(page.form[1].checked);

    // Ids that name nothing change nothing and redraw nothing.
    model->select("kind:Acme");
    model->select("zzz");
    EXPECT_EQ(*redraws.count, 1);
    EXPECT_EQ(model->page().selected_id, "kind:Acme\tV-Bits");

    // A hidden maker's box is clear.
    model->select("maker:Acme");
    page = model->page();
    ASSERT_EQ(page.form.size(), 2u);
    EXPECT_EQ(page.form[0].label, "Manufacturer:");
    EXPECT_EQ(page.form[0].value, "Acme");
    EXPECT_FALSE(page.form[1].checked);
    EXPECT_TRUE(model->state().form_values.empty());

    // A tool the replica does not hold (none without a server) clears the
    // selection and the busy flag.
    model->set_busy(true);
    model->select("tool:");
    EXPECT_EQ(model->page().selected_id, std::nullopt);
    EXPECT_FALSE(model->state().busy);

    // The search text is kept as typed.
    const int before = *redraws.count;
    model->searched("  6 oak ");
    EXPECT_EQ(*redraws.count, before + 1);
    EXPECT_EQ(model->page().search_text, "  6 oak ");

    // Closed: the listener is dropped.
    model->closed();
    model->searched("x");
    EXPECT_EQ(*redraws.count, before + 1);
}

TEST(ToolLibraryManager, WithoutAServerEveryWriteFailsAndClearsTheBusyFlag) {
    ShelfFolder folder;
    auto dialogs = std::make_shared<RecordingDialogs>();
    ManualGui gui;
    std::vector<lib_ui_kit::Task> library_queue;
    lib_ui_kit::Executor library = [&](lib_ui_kit::Task task) {
        library_queue.push_back(std::move(task));
    };
    auto model = open_tool_library(services_of(std::make_shared<LibraryLink>(std::nullopt),
                                               folder.shelf, library, gui.executor(), dialogs));
    Redraws redraws;
    model->set_listener(redraws.listener());

    start_library_write(model, reset_tool_write("t1"));
    EXPECT_TRUE(model->state().busy);
    EXPECT_EQ(model->page().buttons, buttons_with(false, false));
    ASSERT_EQ(library_queue.size(), 1u);
    std::exchange(library_queue, {})[0]();
    gui.pump();
    EXPECT_FALSE(model->state().busy);
    EXPECT_EQ(model->page().buttons, buttons_with(true, false));
    EXPECT_EQ(dialogs->errors(), (std::vector<std::string>{"the Velloran server is not running"}));
    EXPECT_GE(*redraws.count, 2);

    // "No" to a delete question sends nothing and leaves the flag clear.
    confirm_delete_tool(model, "t1")(false);
    confirm_delete_preset(model, "p1", "t1")(false);
    EXPECT_TRUE(library_queue.empty());
    EXPECT_FALSE(model->state().busy);

    // A dialog closed while its write waits: the write finishes without a
    // dialog, its failure only logged.
    confirm_delete_preset(model, "p1", "t1")(true);
    model->closed();
    const std::weak_ptr<ToolLibraryModel> weak = model;
    model.reset();
    EXPECT_FALSE(weak.expired()) << "the waiting write holds the model";
    std::exchange(library_queue, {})[0]();
    EXPECT_TRUE(weak.expired());
    gui.pump();
    EXPECT_EQ(dialogs->errors().size(), 1u);

    // The machine writes and lookups without a server.
    services::machine::MachineState machines;
    for (const auto& failure :
         {fmt_client_error(create_library_machine(std::nullopt, {}).error()),
          fmt_client_error(update_library_machine(machines, "m", {}).error()),
          fmt_client_error(set_library_machine_enabled(machines, "m", true).error()),
          fmt_client_error(make_default_library_machine(machines, "m").error()),
          fmt_client_error(create_library_tool_preset(std::nullopt, {}).error())})
        EXPECT_EQ(failure, "the Velloran server is not running");
    EXPECT_EQ(find_library_machine(std::nullopt, "m"), std::nullopt);
    EXPECT_TRUE(library_tools_without_lasers(std::nullopt).empty());
}

TEST(ToolLibraryManager, OpeningTheLibraryAgainLeavesOnlyTheNewestModelHooked) {
    ShelfFolder folder;
    auto link = std::make_shared<LibraryLink>(std::nullopt);
    LibraryLinkListener adapter(link);
    auto dialogs = std::make_shared<RecordingDialogs>();
    ManualGui gui;
    const auto services =
        services_of(link, folder.shelf, inline_executor(), gui.executor(), dialogs);
    auto first = open_tool_library(services);
    auto second = open_tool_library(services);
    Redraws first_redraws, second_redraws;
    first->set_listener(first_redraws.listener());
    second->set_listener(second_redraws.listener());

    adapter.on_tools_changed({});
    adapter.on_tool_presets_changed({});
    EXPECT_EQ(*second_redraws.count, 0) << "the hooks only post to the GUI thread";
    gui.pump();
    EXPECT_EQ(*first_redraws.count, 0);
    EXPECT_EQ(*second_redraws.count, 2);

    // The hooks hold the model weakly: once it is gone they do nothing.
    const std::weak_ptr<ToolLibraryModel> weak = second;
    dialogs.reset();
    second.reset();
    EXPECT_TRUE(weak.expired());
    adapter.on_tools_changed({});
    EXPECT_EQ(gui.pump(), 1u);
}

// The built server, the window's client and library replica, the library
// thread and a GUI thread pumped by hand.
class LibraryWritesAgainstServer : public library_server_fixture::LibraryAgainstServer {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LibraryAgainstServer::SetUp());
        connection_ = std::make_shared<const ServerConnection>(connection());
        link_ = std::make_shared<LibraryLink>(connection_);
        listener_ = std::make_shared<LibraryLinkListener>(link_);
        client_lib::add_library_listener(*connection_->library->core(), listener_);
        auto thread = lib_ui_kit::spawn_task_thread("velloran-library");
        ASSERT_TRUE(thread);
        library_thread_ = *thread;
        dialogs_ = std::make_shared<RecordingDialogs>();
        model_ = open_tool_library(
            services_of(link_, folder_.shelf, library_executor(), gui_.executor(), dialogs_));
    }
    void TearDown() override {
        if (library_thread_)
            lib_ui_kit::stop_task_thread(*library_thread_);
        gui_.pump();
        LibraryAgainstServer::TearDown();
    }

    // The library thread's executor; each outcome it posts to the GUI is
    // noted with `posted` first, on the library thread.
    lib_ui_kit::Executor library_executor() {
        return lib_ui_kit::background_executor(library_thread_);
    }

    // Starts the write and runs its outcome.
    void run(WriteBody body) {
        start_library_write(model_, std::move(body));
        settle();
    }

    // Waits until the library thread has run what it was given (a write
    // posts its outcome before its task ends), then runs the GUI's queue.
    // The busy flag alone is no sign of the outcome: a selection that
    // vanishes clears it too, before the write's own outcome arrives.
    void settle() {
        auto done = std::make_shared<std::atomic<bool>>(false);
        library_executor()([done] { done->store(true); });
        ASSERT_TRUE(gui_.pump_until([&] { return done->load(); }));
        gui_.pump();
        EXPECT_FALSE(model_->state().busy);
    }

    std::optional<records::ToolDto> tool(const std::string& id) const {
        return find_library_tool(connection_, id);
    }

    ToolWrite flat_endmill(const std::string& name) const {
        ToolWrite write;
        write.kind = "flat_endmill";
        write.properties = Json{{"name", name},
                                {"diameter", 3.175},
                                {"height", 12.0},
                                {"shankWidth", 6.0},
                                {"flutes", 2}};
        return write;
    }

    SharedConnection connection_;
    std::shared_ptr<LibraryLink> link_;
    std::shared_ptr<LibraryLinkListener> listener_;
    std::shared_ptr<lib_ui_kit::TaskThread> library_thread_;
    ShelfFolder folder_;
    ManualGui gui_;
    std::shared_ptr<RecordingDialogs> dialogs_;
    std::shared_ptr<ToolLibraryModel> model_;
};

TEST_F(LibraryWritesAgainstServer, ASavedToolIsSelectedAgainOnceItsEventIsApplied) {
    run(create_tool_write(flat_endmill("Writer bit")));
    const LibrarySelection selected = model_->state().selection;
    const auto* created = std::get_if<ToolSelection>(&selected);
    ASSERT_NE(created, nullptr) << "a create selects the new tool";
    const std::string id = created->tool_id;
    ASSERT_TRUE(tool(id));
    EXPECT_EQ(model_->page().selected_id, "tool:" + id);

    // The outcome is posted only after the replica applied the update, and
    // the reselection shows the stored values.
    std::vector<std::string> seen_at_outcome;
    std::mutex mutex;
    lib_ui_kit::Executor gui = gui_.executor();
    auto watching = ToolLibraryModel::create(services_of(
        link_, folder_.shelf, library_executor(),
        [&, gui](lib_ui_kit::Task task) {
            // Counted and queued in one step: a count seen by the wait below
            // always has its outcome queued for the pump after it.
            std::lock_guard lock(mutex);
            seen_at_outcome.push_back(tool(id)->properties.value("name", ""));
            gui(std::move(task));
        },
        dialogs_));
    watching->select("tool:" + id);
    start_library_write(watching, update_tool_write(id, flat_endmill("Renamed bit")));
    start_library_write(watching, update_tool_write(id, flat_endmill("Renamed twice")));
    ASSERT_TRUE(gui_.pump_until([&] {
        std::lock_guard lock(mutex);
        return seen_at_outcome.size() == 2 && !watching->state().busy;
    }));
    gui_.pump();
    // Two quick writes ran one after the other, each after its own event.
    EXPECT_EQ(seen_at_outcome, (std::vector<std::string>{"Renamed bit", "Renamed twice"}));
    EXPECT_EQ(watching->state().selection, LibrarySelection(ToolSelection{id}));
    EXPECT_EQ(watching->state().form_values.at("name"), "Renamed twice");
    EXPECT_TRUE(dialogs_->errors().empty()) << dialogs_->errors().front();
}

TEST_F(LibraryWritesAgainstServer, AnEventAppliedBeforeTheWaitBeginsIsFound) {
    run(create_tool_write(flat_endmill("Early bit")));
    const std::string id = std::get<ToolSelection>(model_->state().selection).tool_id;
    const auto entity = request_and_wait(
        *connection_, kToolEvent, "updated", id,
        [&](const rest::ApiClient& client) -> ClientResult<std::optional<std::string>> {
            auto request = rest::new_tool_write_request(client, "PUT", "/tools/" + id,
                                                        flat_endmill("Early renamed"));
            auto answer = rest::send_with_retries(client, *request);
            EXPECT_TRUE(answer && rest::is_success(answer->status));
            // The event lands before the wait starts.
            EXPECT_TRUE(lib_service::testing::wait_until([&] {
                return tool(id) && tool(id)->properties.value("name", "") == "Early renamed";
            }));
            return std::nullopt;
        });
    ASSERT_TRUE(entity) << fmt_client_error(entity.error());
    ASSERT_TRUE(*entity);
    EXPECT_EQ(std::get<records::ToolDto>(**entity).properties.at("name"), "Early renamed");
}

TEST_F(LibraryWritesAgainstServer, ResetReselectsAModifiedDefaultAndDeletesSelectWhatRemains) {
    // A library default, changed: only now can it be reset.
    const auto snapshot = client_lib::library_snapshot(*connection_->library->core());
    const auto original = std::ranges::find_if(
        snapshot->tools, [](const records::ToolDto& t) { return t.meta.is_default; });
    ASSERT_NE(original, snapshot->tools.end());
    model_->select("tool:" + original->id);
    EXPECT_EQ(model_->page().buttons, buttons_with(true, false));
    ToolWrite changed = tool_write_body(ToolRecord::from_library(*original));
    changed.properties["name"] = "Changed default";
    run(update_tool_write(original->id, changed));
    ASSERT_TRUE(tool(original->id)->meta.is_user_modified);
    EXPECT_EQ(model_->page().buttons, buttons_with(true, true));
    run(reset_tool_write(original->id));
    EXPECT_EQ(model_->state().selection, LibrarySelection(ToolSelection{original->id}));
    EXPECT_EQ(tool(original->id)->properties.at("name"), original->properties.at("name"));
    EXPECT_EQ(model_->state().form_values.at("name"),
              original->properties.at("name").get<std::string>());

    // A preset of a new tool: deleting it selects the tool; deleting the
    // tool selects nothing.
    run(create_tool_write(flat_endmill("Short-lived bit")));
    const std::string tool_id = std::get<ToolSelection>(model_->state().selection).tool_id;
    run(create_preset_write(cutting_preset(tool_id, "Oak finish", "Oak")));
    const LibrarySelection selected = model_->state().selection;
    const auto* preset = std::get_if<PresetSelection>(&selected);
    ASSERT_NE(preset, nullptr);
    const std::string preset_id = preset->preset_id;
    ASSERT_TRUE(find_library_preset(connection_, preset_id));
    EXPECT_EQ(find_library_preset(connection_, preset_id)->tool_id, tool_id);
    // A preset an open project uses is refused, and stays.
    run(create_preset_write(cutting_preset(tool_id, "Used finish", std::nullopt)));
    const std::string used_id = std::get<PresetSelection>(model_->state().selection).preset_id;
    velloran_server::testing::HttpClient http(server_->port());
    const auto project = http.post("/projects:new", Json{{"name", "Uses a preset"}});
    ASSERT_EQ(project.status, 201u) << project.body;
    const auto operation =
        http.post("/projects/" + project.json()["id"].get<std::string>() + "/operations",
                  Json{{"type", "pocket"}, {"name", "Clear"}, {"tool_preset_id", used_id}});
    ASSERT_LT(operation.status, 300u) << operation.body;
    confirm_delete_preset(model_, used_id, tool_id)(true);
    settle();
    ASSERT_EQ(dialogs_->errors().size(), 1u);
    EXPECT_TRUE(dialogs_->errors()[0].starts_with("referential_conflict: "))
        << dialogs_->errors()[0];
    EXPECT_TRUE(find_library_preset(connection_, used_id));
    EXPECT_EQ(model_->state().selection, LibrarySelection(PresetSelection{used_id}));

    confirm_delete_preset(model_, preset_id, tool_id)(true);
    settle();
    EXPECT_EQ(model_->state().selection, LibrarySelection(ToolSelection{tool_id}));
    EXPECT_FALSE(find_library_preset(connection_, preset_id));
    confirm_delete_tool(model_, tool_id)(true);
    settle();
    EXPECT_EQ(model_->state().selection, LibrarySelection(NoSelection{}));
    EXPECT_FALSE(tool(tool_id));
    // A tool's deletion is forced: its presets go too, each with its own
    // event, which may follow the tool's.
    EXPECT_TRUE(gui_.pump_until([&] { return !find_library_preset(connection_, used_id); }));
    EXPECT_EQ(dialogs_->errors().size(), 1u);

    // A write that the server refuses shows its code and message and
    // re-enables the buttons.
    run(reset_tool_write("no-such-tool"));
    ASSERT_EQ(dialogs_->errors().size(), 2u);
    EXPECT_TRUE(dialogs_->errors()[1].starts_with("not_found: ")) << dialogs_->errors()[1];
    EXPECT_EQ(model_->page().buttons, buttons_with(true, false));
}

TEST_F(LibraryWritesAgainstServer, AToolRemovedElsewhereClearsTheSelection) {
    run(create_tool_write(flat_endmill("Removed elsewhere")));
    const std::string id = std::get<ToolSelection>(model_->state().selection).tool_id;
    ASSERT_TRUE(rest::delete_library_item(*client_, rest::kTools, id, true));
    ASSERT_TRUE(gui_.pump_until(
        [&] { return model_->state().selection == LibrarySelection(NoSelection{}); }));
    EXPECT_TRUE(model_->page().form.empty());
}

TEST_F(LibraryWritesAgainstServer, MachineWritesReturnTheMachineAsTheReplicaHoldsIt) {
    rest::MachineWrite write;
    write.name = "Writes router";
    write.min_rpm = 8000;
    write.max_rpm = 24000;
    write.max_feed_rate = 5000;
    write.max_cutting_rate = 3000;
    write.work_area = {600, 400, 100};
    write.supports_spindle = true;
    write.gcode_dialect = "grbl";
    write.gcode_units = "mm";
    write.cutter_comp = "off";
    const auto created = create_library_machine(connection_, write);
    ASSERT_TRUE(created) << fmt_client_error(created.error());
    EXPECT_EQ(find_library_machine(connection_, created->id), *created);
    EXPECT_EQ(created->name, "Writes router");

    services::machine::MachineState machines;
    machines.set_connection(*connection_);
    const auto disabled = set_library_machine_enabled(machines, created->id, false);
    ASSERT_TRUE(disabled) << fmt_client_error(disabled.error());
    EXPECT_FALSE(disabled->enabled);
    EXPECT_EQ(find_library_machine(connection_, created->id), *disabled);
    const auto enabled = set_library_machine_enabled(machines, created->id, true);
    ASSERT_TRUE(enabled) << fmt_client_error(enabled.error());
    EXPECT_TRUE(enabled->enabled);
    const auto made_default = make_default_library_machine(machines, created->id);
    ASSERT_TRUE(made_default) << fmt_client_error(made_default.error());
    EXPECT_TRUE(made_default->is_default_machine);

    // Updating the current machine replaces it, its listeners not called;
    // updating another leaves it.
    int heard = 0;
    machines.set_current_machine(*made_default);
    machines.add_listener([&](const auto&) { ++heard; });
    write.name = "Renamed router";
    const auto updated = update_library_machine(machines, created->id, write);
    ASSERT_TRUE(updated) << fmt_client_error(updated.error());
    ASSERT_TRUE(*updated);
    EXPECT_EQ((*updated)->name, "Renamed router");
    EXPECT_EQ(machines.current_machine(), *updated);
    EXPECT_EQ(heard, 0);
    write.name = "Other router";
    const auto other = create_library_machine(connection_, write);
    ASSERT_TRUE(other);
    ASSERT_TRUE(update_library_machine(machines, other->id, write));
    EXPECT_EQ(machines.current_machine()->name, "Renamed router");

    // A project naming an unknown machine is given the current one.
    EXPECT_EQ(services::machine::machine_to_assign(machines, "no-such-machine"), created->id);
    EXPECT_EQ(services::machine::machine_to_assign(machines, other->id), std::nullopt);

    const auto without = library_tools_without_lasers(connection_);
    EXPECT_FALSE(without.empty());
    EXPECT_TRUE(std::ranges::none_of(without, [](const auto& t) { return t.kind == "laser"; }));
    EXPECT_EQ(set_library_machine_enabled(machines, "no-such-machine", true).has_value(), false);
}

// The requests go to one server while the replica follows another, with a
// short sync time-out: every write's event is lost. Each fails with the
// client's time-out, clears the busy flag and lets the next write run.
TEST_F(LibraryWritesAgainstServer, ALostEventTimesOutAndTheNextWriteRuns) {
    auto elsewhere = ServerProcess::start_server(VELLORAN_EXE);
    rest::ClientOptions options = rest::window_client_options();
    options.replica_sync_timeout = std::chrono::milliseconds(300);
    auto other_client =
        rest::new_api_client("http://127.0.0.1:" + std::to_string(elsewhere->port()), options);
    auto other_replica = client_lib::start_library_replica(other_client);
    ASSERT_TRUE(other_replica) << fmt_client_error(other_replica.error());
    auto split = std::make_shared<LibraryLink>(
        std::make_shared<const ServerConnection>(ServerConnection{client_, *other_replica}));
    auto model = ToolLibraryModel::create(
        services_of(split, folder_.shelf, library_executor(), gui_.executor(), dialogs_));
    model->write_errors()->set_handler(
        std::make_shared<const std::function<void(const std::string&)>>(
            [weak = std::weak_ptr(model)](const std::string& text) {
                if (auto live = weak.lock())
                    live->show_write_failure(text);
            }));

    run(create_tool_write(flat_endmill("Lost bit")));  // on the model of the fixture
    const std::string id = std::get<ToolSelection>(model_->state().selection).tool_id;
    start_library_write(model, update_tool_write(id, flat_endmill("Lost rename")));
    start_library_write(model, update_tool_write(id, flat_endmill("Lost again")));
    ASSERT_TRUE(gui_.pump_until([&] { return dialogs_->errors().size() == 2; }));
    EXPECT_FALSE(model->state().busy);
    for (const std::string& error : dialogs_->errors())
        EXPECT_TRUE(error.starts_with("replica_sync_timeout: library tool.updated " + id +
                                      " not observed within"))
            << error;
    // Both requests reached the server the client talks to.
    ASSERT_TRUE(gui_.pump_until(
        [&] { return tool(id) && tool(id)->properties.value("name", "") == "Lost again"; }));
    client_lib::close_library_replica(**other_replica);
}

// The dialog's edits and actions over the same server: what a user does
// with the buttons and the form, each write settled before the next look.
class LibraryActionsAgainstServer : public LibraryWritesAgainstServer {
  protected:
    std::string selected_tool() const {
        return std::get<ToolSelection>(model_->state().selection).tool_id;
    }
    std::string selected_preset() const {
        return std::get<PresetSelection>(model_->state().selection).preset_id;
    }
    std::optional<records::ToolPresetDto> preset(const std::string& id) const {
        return find_library_preset(connection_, id);
    }
    // Presses the action and answers its question with the first button.
    void press_and_confirm(std::string_view action) {
        const size_t asked = dialogs_->choice_count();
        model_->pressed(action);
        ASSERT_EQ(dialogs_->choice_count(), asked + 1);
        dialogs_->answer_choice(asked, 0u);
        settle();
    }
    int64_t events() const {
        return client_lib::library_event_count(*connection_->library->core());
    }
};

TEST_F(LibraryActionsAgainstServer, AddToolEditSaveAndDuplicate) {
    model_->pressed("add-tool");
    ASSERT_EQ(dialogs_->form_count(), 1u);
    dialogs_->answer_form(0, services::dialogs::FormValues{{"kind", "Laser"}});
    settle();
    const std::string id = selected_tool();
    ASSERT_TRUE(tool(id));
    EXPECT_EQ(tool(id)->kind, "laser");
    EXPECT_EQ(tool(id)->properties.at("name"), "New Laser");
    EXPECT_EQ(tool(id)->properties.at("maxPower"), 1000);
    EXPECT_EQ(model_->state().form_values.at("name"), "New Laser");

    // A check that fails shows its message, sends nothing and keeps the
    // texts as typed.
    const int64_t before = events();
    model_->edited("name", "  ");
    model_->edited("save", "");
    EXPECT_EQ(dialogs_->errors(), (std::vector<std::string>{"Name cannot be empty"}));
    EXPECT_FALSE(model_->state().busy);
    EXPECT_EQ(model_->state().form_values.at("name"), "  ");

    // A saved edit updates the tool and selects it again; two saves in a
    // row are two writes.
    model_->edited("name", "Shop laser");
    model_->edited("save", "");
    model_->edited("save", "");
    EXPECT_TRUE(model_->state().busy);
    settle();
    EXPECT_EQ(events(), before + 2);
    EXPECT_EQ(model_->state().selection, LibrarySelection(ToolSelection{id}));
    EXPECT_EQ(tool(id)->properties.at("name"), "Shop laser");
    EXPECT_EQ(model_->state().form_values.at("name"), "Shop laser");

    // A duplicate: " (copy)", one origin, selected.
    model_->pressed("duplicate");
    settle();
    const std::string copy = selected_tool();
    ASSERT_NE(copy, id);
    EXPECT_EQ(tool(copy)->properties.at("name"), "Shop laser (copy)");
    EXPECT_EQ(tool(copy)->origin_ids, (std::vector<std::string>{id}));
    EXPECT_EQ(tool(copy)->properties.at("spotSizeX"), 0.1);

    // A tool gone from the replica since it was selected.
    // Waited for without running the GUI's queue, where the tools hook
    // would clear the selection.
    ASSERT_TRUE(rest::delete_library_item(*client_, rest::kTools, copy, true));
    ASSERT_TRUE(lib_service::testing::wait_until([&] { return !tool(copy); }));
    model_->edited("save", "");
    EXPECT_EQ(dialogs_->errors().back(), "The tool is no longer in the library.");
    EXPECT_EQ(dialogs_->errors().size(), 2u);
}

TEST_F(LibraryActionsAgainstServer, PresetsAddedEditedAndDuplicated) {
    run(create_tool_write(flat_endmill("Preset host")));
    const std::string host = selected_tool();
    model_->pressed("add-preset");
    settle();
    const std::string first = selected_preset();
    ASSERT_TRUE(preset(first));
    EXPECT_EQ(preset(first)->tool_id, host);
    EXPECT_EQ(preset(first)->properties.at("name"), "New Preset");
    EXPECT_EQ(preset(first)->properties.at("rpm"), 18000);
    ManagerPage page = model_->page();
    ASSERT_EQ(page.form.size(), 31u);
    EXPECT_EQ(page.form.back().buttons.at(0).text, "Save Preset");

    // With a preset selected the new preset goes to its tool.
    model_->pressed("add-preset");
    settle();
    const std::string second = selected_preset();
    EXPECT_NE(second, first);
    EXPECT_EQ(preset(second)->tool_id, host);

    // An edited preset, saved and shown as stored.
    model_->edited("h_feed", "1500");
    model_->edited("materials", "Oak, , MDF, Oak");
    model_->edited("save", "");
    settle();
    EXPECT_EQ(preset(second)->properties.at("hFeedRate"), 1500.0);
    EXPECT_EQ(preset(second)->properties.at("materials"), "Oak, MDF");
    EXPECT_EQ(model_->state().form_values.at("h_feed"), "1500");
    EXPECT_EQ(model_->state().selection, LibrarySelection(PresetSelection{second}));

    model_->pressed("duplicate");
    settle();
    const std::string copy = selected_preset();
    EXPECT_EQ(preset(copy)->properties.at("name"), "New Preset (copy)");
    EXPECT_EQ(preset(copy)->properties.at("materials"), "Oak, MDF");
    EXPECT_EQ(preset(copy)->tool_id, host);

    // A laser's preset: its defaults, its twelve rows, and its speed needed.
    create_tool_from_template(model_, ToolKind::Laser);
    settle();
    model_->pressed("add-preset");
    settle();
    const std::string laser = selected_preset();
    const Json stored = preset(laser)->properties;
    EXPECT_EQ(stored.at("power"), 500);
    EXPECT_EQ(stored.at("numPasses"), 1);
    EXPECT_EQ(stored.at("laserMode"), "cut");
    EXPECT_FALSE(stored.contains("rpm"));
    EXPECT_EQ(model_->page().form.size(), 12u);
    model_->edited("laser_feed", "");
    model_->edited("save", "");
    EXPECT_EQ(dialogs_->errors(),
              (std::vector<std::string>{"Cutting speed (mm/min) is required for a laser preset."}));
}

TEST_F(LibraryActionsAgainstServer, DeleteAToolWithItsPresetsAndResetADefault) {
    run(create_tool_write(flat_endmill("Doomed bit")));
    const std::string id = selected_tool();
    std::vector<std::string> presets;
    for (int i = 0; i < 3; ++i) {
        run(create_preset_write(cutting_preset(id, "Doomed " + std::to_string(i), std::nullopt)));
        presets.push_back(selected_preset());
    }
    model_->select("tool:" + id);
    press_and_confirm("delete");
    EXPECT_EQ(dialogs_->choice(0),
              std::make_tuple(std::string("Delete Tool"), std::string("Delete \"Doomed bit\"?"),
                              std::string("This tool has 3 preset(s) that will also be "
                                          "deleted.\n\nThis cannot be undone."),
                              std::vector<std::string>{"Delete", "Cancel"}));
    EXPECT_EQ(model_->state().selection, LibrarySelection(NoSelection{}));
    EXPECT_FALSE(tool(id));
    EXPECT_TRUE(gui_.pump_until([&] {
        return std::ranges::none_of(presets,
                                    [&](const std::string& p) { return preset(p).has_value(); });
    }));

    // Reset: offered only for a library default the user changed.
    const auto snapshot = client_lib::library_snapshot(*connection_->library->core());
    const auto original = std::ranges::find_if(
        snapshot->tools, [](const records::ToolDto& t) { return t.meta.is_default; });
    ASSERT_NE(original, snapshot->tools.end());
    model_->select("tool:" + original->id);
    model_->pressed("reset");
    EXPECT_EQ(dialogs_->choice_count(), 1u) << "an unchanged default is not reset";
    model_->edited("name", "Changed default");
    model_->edited("save", "");
    settle();
    press_and_confirm("reset");
    const auto [title, text, detail, buttons] = dialogs_->choice(1);
    EXPECT_EQ(title, "Reset Tool");
    EXPECT_EQ(text, "Reset \"Changed default\" to its defaults?");
    EXPECT_EQ(detail, "Your changes to it are discarded.");
    EXPECT_EQ(tool(original->id)->properties.at("name"), original->properties.at("name"));
    EXPECT_EQ(model_->state().selection, LibrarySelection(ToolSelection{original->id}));
    EXPECT_TRUE(dialogs_->errors().empty()) << dialogs_->errors().front();
}

TEST_F(LibraryActionsAgainstServer, ImportAToolDatabase) {
    model_->pressed("import");
    dialogs_->answer_file(0, std::filesystem::path(VELLORAN_TEST_DATA) / "one_tool.vtdb");
    EXPECT_TRUE(model_->state().busy);
    settle();
    ASSERT_EQ(dialogs_->messages().size(), 1u) << ::testing::PrintToString(dialogs_->errors());
    EXPECT_EQ(dialogs_->messages()[0],
              (RecordingDialogs::Message{"Import Tool Database", "Imported 1 tool.",
                                         "Each tool comes with a preset for each material its "
                                         "file gives cutting data for."}));
    // The tool reaches the list through the replica's own event.
    EXPECT_TRUE(gui_.pump_until([&] {
        return std::ranges::any_of(model_->page().items, [](const ListItem& item) {
            return item.text.find("Imported Flat 5") != std::string::npos;
        });
    }));

    // A file the server cannot read as a tool database: its refusal.
    model_->pressed("import");
    dialogs_->answer_file(1, std::filesystem::path(VELLORAN_TEST_DATA) / "no_such_file.vtdb");
    settle();
    ASSERT_EQ(dialogs_->errors().size(), 1u);
    EXPECT_TRUE(dialogs_->errors()[0].starts_with("validation_failed: ")) << dialogs_->errors()[0];
}

}  // namespace
}  // namespace velloran_ui_app::library_writes_test
