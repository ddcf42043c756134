// The dispatcher's project rows over a main controller wired to the built
// server: new, open, save and Save As, undo and redo, group, and exit with
// its unsaved-changes question, each reaching the file actions, the tree's
// commands or the tabs through the controllers' own dialogs; the tuning
// wizards' rows with and without a saved run; Report a Bug gathering from
// the server with a part selected.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_context_support.hpp"
#include "recording_dialogs.hpp"
#include "session_support.hpp"
#include "shell_fixture.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/library/replica.hpp"
#include "velloran_client/project/replica.hpp"
#include "velloran_client/rest/parts.hpp"
#include "velloran_qt/dispatch.hpp"
#include "velloran_ui_app/bug_report/form_dialog.hpp"
#include "velloran_ui_app/context/context.hpp"
#include "velloran_ui_app/controllers/main.hpp"
#include "velloran_ui_app/controllers/wizards/launcher.hpp"
#include "velloran_ui_app/selection/selection.hpp"
#include "velloran_ui_app/tree/controller.hpp"
#include "velloran_ui_app/wizard/engine.hpp"
#include "velloran_ui_app/wizard/sessions.hpp"

namespace velloran_qt::dispatch_rows_test {
namespace {

namespace fs = std::filesystem;
using lib_service::testing::TempDir;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;
using velloran_server::testing::ServerProcess;
using velloran_ui_app::controllers::main::MainController;
using velloran_ui_app::services::tabs::TabHandle;

class DispatchAgainstServer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = ServerProcess::start_server(VELLORAN_EXE); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        app = testing::app_context_in(dir.path());
        client = velloran_ui_session::testing::logged_client("http://127.0.0.1:" +
                                                             std::to_string(server_->port()))
                     .first;
        auto started = velloran_client::library::start_library_replica(client);
        ASSERT_TRUE(started);
        library = *started;
        app->connection.set(velloran_ui_app::services::ServerConnection{client, library});
        auto wired = velloran_ui_app::controllers::main::wire_ui(app, {gui.executor(), port});
        ASSERT_TRUE(wired) << wired.error().message();
        controller = *wired;
        context = {controller, dialogs, nullptr,
                   std::make_shared<const std::function<void()>>([this] { ++quits; })};
    }
    void TearDown() override {
        controller->shutdown();
        for (const TabHandle& tab : controller->tabs->tabs->items())
            controller->tabs->close_tab(tab);
        gui.pump();
        controller.reset();
        context = {};
        gui.pump();
        velloran_client::library::close_library_replica(*library);
        app->project_mutations.stop();
        app->library.stop();
    }

    bool dispatch(std::string_view name) {
        const bool known = events::dispatch_action(context, name);
        gui.pump();
        return known;
    }
    TabHandle new_tab() {
        const size_t before = controller->tabs->tabs->len();
        EXPECT_TRUE(dispatch("new"));
        EXPECT_TRUE(gui.pump_until([&] { return controller->tabs->tabs->len() == before + 1; }));
        return controller->tabs->tabs->items().back();
    }

    static std::unique_ptr<ServerProcess> server_;
    TempDir dir;
    velloran_ui_session::testing::ManualGui gui;
    std::shared_ptr<velloran_ui_app::context::AppContext> app;
    std::shared_ptr<velloran_client::rest::ApiClient> client;
    std::shared_ptr<velloran_client::library::LibraryReplica> library;
    // The controllers' questions and file dialogs, answered by hand.
    std::shared_ptr<velloran_ui_app::shell_fixture::RecordingDialogs> port =
        std::make_shared<velloran_ui_app::shell_fixture::RecordingDialogs>();
    // The window's own messages and text questions.
    std::shared_ptr<testing::RecordingDialogs> dialogs =
        std::make_shared<testing::RecordingDialogs>();
    std::shared_ptr<MainController> controller;
    events::ActionContext context;
    int quits = 0;
};

inline std::unique_ptr<ServerProcess> DispatchAgainstServer::server_;

TEST_F(DispatchAgainstServer, NewOpenSaveAndSaveAsReachTheFileActions) {
    const TabHandle tab = new_tab();
    EXPECT_EQ(tab->name->get(), "New Project");
    EXPECT_EQ(controller->active->session(), tab->session);

    // A project without a file asks where to save it, then saves there.
    ASSERT_TRUE(dispatch("save"));
    ASSERT_EQ(port->file_count(), 1u);
    EXPECT_EQ(port->file_dialog(0),
              std::make_tuple(std::string("save"), std::string("Save Project As"),
                              std::string("Velloran Project (*.vlrn)"),
                              std::vector<std::string>{"*.vlrn"}));
    port->answer_file(0, dir.path() / "bracket");
    const fs::path saved = dir.path() / "bracket.vlrn";
    EXPECT_TRUE(gui.pump_until([&] {
        return controller->files->tasks->running_tasks->count() == 0 && fs::exists(saved) &&
               tab->name->get() == "bracket";
    })) << tab->name->get();

    // Saved once, it saves in place without a question.
    ASSERT_TRUE(dispatch("save"));
    EXPECT_EQ(port->file_count(), 1u);

    // Save As always asks; Open asks for a project file; cancelled, both do
    // nothing.
    ASSERT_TRUE(dispatch("save-as"));
    ASSERT_TRUE(dispatch("open"));
    ASSERT_EQ(port->file_count(), 3u);
    EXPECT_EQ(std::get<1>(port->file_dialog(1)), "Save Project As");
    EXPECT_EQ(port->file_dialog(2),
              std::make_tuple(std::string("open"), std::string("Open Project"),
                              std::string("Velloran Project (*.vlrn)"),
                              std::vector<std::string>{"*.vlrn"}));
    port->answer_file(1, std::nullopt);
    port->answer_file(2, std::nullopt);
    gui.pump();
    EXPECT_EQ(controller->tabs->tabs->len(), 1u);
    EXPECT_TRUE(port->errors().empty());
}

TEST_F(DispatchAgainstServer, UndoAndRedoTheActiveProjectsLastChange) {
    const TabHandle tab = new_tab();
    ASSERT_TRUE(tab->session->rename("Lid"));
    ASSERT_TRUE(gui.pump_until([&] { return tab->name->get() == "Lid"; }));
    ASSERT_TRUE(dispatch("undo"));
    EXPECT_TRUE(gui.pump_until([&] { return tab->name->get() == "New Project"; }))
        << tab->name->get();
    ASSERT_TRUE(dispatch("redo"));
    EXPECT_TRUE(gui.pump_until([&] { return tab->name->get() == "Lid"; })) << tab->name->get();
}

TEST_F(DispatchAgainstServer, GroupAsksForTheNameAndCreatesTheGroup) {
    const TabHandle tab = new_tab();
    ASSERT_TRUE(dispatch("group"));
    ASSERT_EQ(dialogs->calls().size(), 1u);
    EXPECT_TRUE(dialogs->calls()[0].starts_with("text Create Group|")) << dialogs->calls()[0];
    dialogs->take_text()(std::string("  Roughing "));
    // The group's node in the operation list carries its name.
    EXPECT_TRUE(gui.pump_until([&]() -> bool {
        const auto nodes = tab->session->operations->items();
        return tab->session->groups->len() == 1 && nodes.size() == 1 &&
               nodes[0].name == "Roughing" && nodes[0].id == tab->session->groups->items()[0].id;
    }));
}

TEST_F(DispatchAgainstServer, ExitAsksAboutUnsavedWorkAndQuitsOnceEveryTabClosed) {
    // Nothing open: the quit at once.
    ASSERT_TRUE(dispatch("exit"));
    EXPECT_EQ(quits, 1);

    const TabHandle tab = new_tab();
    ASSERT_TRUE(tab->session->rename("Unsaved"));
    ASSERT_TRUE(gui.pump_until([&] { return tab->modified->get(); }));
    // Cancel keeps the tab and the window; Discard closes it and quits.
    ASSERT_TRUE(dispatch("exit"));
    ASSERT_EQ(port->question_count(), 1u);
    EXPECT_EQ(port->question(0).first, "\"Unsaved\" has unsaved changes");
    port->answer(0, 2);
    gui.pump();
    EXPECT_EQ(controller->tabs->tabs->len(), 1u);
    EXPECT_EQ(quits, 1);

    ASSERT_TRUE(dispatch("exit"));
    ASSERT_EQ(port->question_count(), 2u);
    port->answer(1, 1);
    EXPECT_TRUE(gui.pump_until([&] { return controller->tabs->tabs->len() == 0; }));
    EXPECT_EQ(quits, 2);
}

// Each tuning row opens its wizard at once on a fresh run; with a saved run
// of its kind the resume question comes first, and "Resume" reopens the run
// on its results page, whose grid is gone with the earlier session.
TEST_F(DispatchAgainstServer, ProjectPresetsOpensOverTheActiveTabOnly) {
    port->hold_managers = true;
    ASSERT_TRUE(dispatch("project-presets"));
    EXPECT_EQ(port->messages(),
              (std::vector<velloran_ui_app::shell_fixture::RecordingDialogs::Message>{
                  {"Project Presets", "Project Presets", "Open a project first."}}));
    EXPECT_TRUE(port->managers().empty());

    new_tab();
    ASSERT_TRUE(dispatch("project-presets"));
    const auto managers = port->managers();
    ASSERT_EQ(managers.size(), 1u);
    EXPECT_EQ(managers[0]->title(), "Project Presets");
    EXPECT_EQ(managers[0]->page().help,
              "This project has no presets yet. A preset is copied here from the tool library "
              "when an operation in this project uses it.");
    EXPECT_EQ(port->messages().size(), 1u);
    managers[0]->closed();
    port->drop_managers();
}

TEST_F(DispatchAgainstServer, TheTuningRowsOpenTheirWizardsAndOfferASavedRunFirst) {
    struct Case {
        std::string_view action;
        std::string_view title;
        std::string_view fresh_step;
        size_t saved_step;
        std::string_view resumed_step;
        std::string_view resumed_title;
    };
    const Case cases[] = {
        {"bit-tuning", "Bit Tuning Wizard", "Step 1 of 11", 6, "Step 7 of 11", "Depth Results"},
        {"material-tuning", "Material Tuning Wizard", "Step 1 of 8", 3, "Step 4 of 8",
         "Engrave Results"},
    };
    const fs::path folder = velloran_ui_app::wizard::sessions::sessions_folder(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        port->clear_wizards();
        const size_t forms = port->form_count();
        ASSERT_TRUE(dispatch(c.action));
        EXPECT_EQ(port->form_count(), forms);
        auto shown = port->wizards();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0]->title(), c.title);
        EXPECT_EQ(shown[0]->page().step, c.fresh_step);
        EXPECT_EQ(shown[0]->page().title, "Setup");
        port->clear_wizards();

        auto run = velloran_ui_app::wizard::engine::new_wizard_context(c.action);
        run.current_step = c.saved_step;
        ASSERT_TRUE(velloran_ui_app::wizard::sessions::write_wizard_session(folder, run));
        ASSERT_TRUE(dispatch(c.action));
        EXPECT_TRUE(port->wizards().empty());
        ASSERT_EQ(port->form_count(), forms + 1);
        EXPECT_EQ(port->form(forms).title, "Resume Previous Session?");
        port->answer_form(forms,
                          velloran_ui_app::services::dialogs::FormValues{{"choice", "Resume"}});
        gui.pump();
        shown = port->wizards();
        ASSERT_EQ(shown.size(), 1u);
        const auto page = shown[0]->page();
        EXPECT_EQ(page.step, c.resumed_step);
        EXPECT_EQ(page.title, c.resumed_title);
        ASSERT_EQ(page.fields.size(), 3u);
        EXPECT_EQ(page.fields[2].value, "Generate the grid on the previous step first.");
        shown.clear();
        port->clear_wizards();
    }

    // Presets saved by a wizard reach an open tool library through the
    // library link's presets hook.
    int refreshed = 0;
    controller->tool_library->context.link->set_presets_hook(
        std::make_shared<const std::function<void()>>([&] { ++refreshed; }));
    velloran_ui_app::controllers::wizards::on_presets_saved(*controller->wizard_launch, {});
    EXPECT_EQ(refreshed, 1);
    controller->tool_library->context.link->set_presets_hook(nullptr);
}

// Where an attachment stands in a gathered report: the row of its source
// in the order the gathering reads them.
int source_row(std::string_view name) {
    const std::pair<std::string_view, int> exact[] = {{"report.json", 1},
                                                      {"system.json", 2},
                                                      {"log", 3},
                                                      {"trail.json", 4},
                                                      {"crash.json", 6},
                                                      {"state/selection.json", 8},
                                                      {"library/library.db", 9},
                                                      {"library/preferences.toml", 10},
                                                      {"screenshots/canvas.png", 11}};
    for (const auto& [known, row] : exact)
        if (name == known)
            return row;
    if (name.starts_with("state/gcode/"))
        return 7;
    if (name.starts_with("state/"))
        return 5;
    if (name.starts_with("screenshots/"))
        return 12;
    return 0;
}

TEST_F(DispatchAgainstServer, ReportABugGathersTheServersProjectAndTheSelection) {
    const TabHandle tab = new_tab();
    auto imported = velloran_client::rest::import_part(
        tab->session->core().replica, velloran_client::rest::kImportSvg,
        velloran_client::rest::ImportSource::content(
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="100mm" )"
            R"(viewBox="0 0 100 100"><rect x="10" y="10" width="30" height="30"/></svg>)"));
    ASSERT_TRUE(imported) << velloran_client::fmt_client_error(imported.error());
    const std::string part_id = imported->part.id;
    std::vector<std::string> path_ids;
    for (const auto& path : imported->paths)
        path_ids.push_back(path.id);
    ASSERT_TRUE(gui.pump_until([&] { return tab->session->parts->len() == 1; }));
    auto selected = velloran_ui_app::selection::active_selection(*controller->tree->selection_slot);
    ASSERT_TRUE(selected.has_value());
    selected->select_part(part_id);

    port->hold_managers = true;
    struct Drop {
        velloran_ui_app::shell_fixture::RecordingDialogs& port;
        ~Drop() { port.drop_managers(); }
    } drop{*port};
    ASSERT_TRUE(dispatch("report-bug"));
    ASSERT_EQ(port->managers().size(), 1u);
    auto dialog = std::dynamic_pointer_cast<velloran_ui_app::bug_report::ReportFormDialog>(
        port->managers()[0]);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), "Report a Bug");
    auto page = dialog->page();
    ASSERT_EQ(page.form.size(), 12u);
    EXPECT_EQ(page.form.back().value, "Gathering the report…");
    ASSERT_EQ(page.buttons.size(), 1u);
    EXPECT_FALSE(page.buttons[0].enabled) << "no Send while the report gathers";

    const auto gathered = [&] {
        std::lock_guard lock(dialog->form()->mutex);
        return dialog->form()->state.bundle.has_value();
    };
    ASSERT_TRUE(gui.pump_until(gathered));
    std::vector<lib_bug_report::Attachment> attachments;
    {
        std::lock_guard lock(dialog->form()->mutex);
        attachments = dialog->form()->state.bundle->attachments;
    }
    std::vector<std::string> names;
    std::vector<std::string> required;
    std::vector<int> rows;
    for (const auto& attachment : attachments) {
        names.push_back(attachment.name);
        rows.push_back(source_row(attachment.name));
        if (attachment.required)
            required.push_back(attachment.name);
    }
    EXPECT_TRUE(std::ranges::is_sorted(rows)) << ::testing::PrintToString(names);
    EXPECT_EQ(std::ranges::count(rows, 0), 0) << ::testing::PrintToString(names);
    EXPECT_EQ(required,
              (std::vector<std::string>{"report.json", "system.json", "log", "trail.json"}));

    // The project travels as the server holds it, a file the server opens.
    const std::string project_prefix = "state/" + tab->session->project_id() + "-";
    const auto project = std::ranges::find_if(attachments, [&](const auto& attachment) {
        return attachment.name.starts_with(project_prefix) && attachment.name.ends_with(".vlrn");
    });
    ASSERT_NE(project, attachments.end()) << ::testing::PrintToString(names);
    const fs::path copy = dir.path() / "reported.vlrn";
    std::ofstream(copy, std::ios::binary) << project->data;
    {
        HttpClient http(server_->port());
        const auto opened =
            http.post("/projects:open", Json{{"path", copy.string()}, {"include_state", true}});
        ASSERT_TRUE(opened.status == 200u || opened.status == 201u) << opened.body;
        EXPECT_NE(opened.body.find(part_id), std::string::npos) << "the imported part is in it";
        const std::string opened_id = opened.json()["id"];
        if (opened_id != tab->session->project_id()) {
            EXPECT_EQ(http.post("/projects/" + opened_id + ":close").status, 204u);
        }
    }

    // The selection: the part with its paths.
    const auto selection =
        std::ranges::find(attachments, "state/selection.json", &lib_bug_report::Attachment::name);
    ASSERT_NE(selection, attachments.end());
    const auto record = nlohmann::ordered_json::parse(selection->data);
    std::vector<std::string> keys;
    for (const auto& item : record.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"part", "operations", "paths", "group"}));
    EXPECT_EQ(record["part"], part_id);
    EXPECT_EQ(record["paths"].get<std::vector<std::string>>(), path_ids);
    EXPECT_TRUE(record["operations"].empty());
    EXPECT_TRUE(record["group"].is_null());
}

// The initial setup's row opens it on the makers page; with a saved run the
// resume question comes first, and "Start Fresh" starts a new run while the
// saved one stays on disk.
TEST_F(DispatchAgainstServer, TheInitialSetupRowOpensItsWizardAndOffersASavedRunFirst) {
    ASSERT_TRUE(dispatch("initial-setup"));
    auto shown = port->wizards();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->title(), "Velloran Initial Setup");
    EXPECT_EQ(shown[0]->page().title, "Manufacturers");
    EXPECT_TRUE(shown[0]->page().step.starts_with("Step 1")) << shown[0]->page().step;
    shown.clear();
    port->clear_wizards();

    const fs::path folder = velloran_ui_app::wizard::sessions::sessions_folder(dir.path());
    auto saved = velloran_ui_app::wizard::engine::new_wizard_context("initial-setup");
    saved.data["setup.other"] = true;
    ASSERT_TRUE(velloran_ui_app::wizard::sessions::write_wizard_session(folder, saved));
    const size_t forms = port->form_count();
    ASSERT_TRUE(dispatch("initial-setup"));
    EXPECT_TRUE(port->wizards().empty());
    ASSERT_EQ(port->form_count(), forms + 1);
    EXPECT_EQ(port->form(forms).title, "Resume Previous Session?");
    port->answer_form(forms,
                      velloran_ui_app::services::dialogs::FormValues{{"choice", "Start Fresh"}});
    gui.pump();
    shown = port->wizards();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->page().title, "Manufacturers");
    auto* engine = dynamic_cast<velloran_ui_app::wizard::engine::WizardEngine*>(shown[0].get());
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->context().data.empty());
    EXPECT_NE(engine->context().session_id, saved.session_id);
    EXPECT_EQ(
        velloran_ui_app::wizard::sessions::load_wizard_sessions(folder, "initial-setup").size(),
        1u);
    shown.clear();
    port->clear_wizards();
}

// The machine setup row opens its wizard on a fresh run; with a saved run
// the resume question comes first, and "Resume" reopens it on its step with
// its answers.
TEST_F(DispatchAgainstServer, TheMachineSetupRowOpensItsWizardAndOffersASavedRunFirst) {
    port->clear_wizards();
    const size_t forms = port->form_count();
    ASSERT_TRUE(dispatch("machine-setup"));
    EXPECT_EQ(port->form_count(), forms);
    auto shown = port->wizards();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->title(), "Machine Setup Wizard");
    EXPECT_EQ(shown[0]->page().step, "Step 1 of 6");
    EXPECT_EQ(shown[0]->page().title, "Basic Information");
    shown.clear();
    port->clear_wizards();

    auto run = velloran_ui_app::wizard::engine::new_wizard_context("machine-setup");
    run.data.emplace("machine.name", "Saved router");
    run.current_step = 2;
    ASSERT_TRUE(velloran_ui_app::wizard::sessions::write_wizard_session(
        velloran_ui_app::wizard::sessions::sessions_folder(dir.path()), run));
    ASSERT_TRUE(dispatch("machine-setup"));
    EXPECT_TRUE(port->wizards().empty());
    ASSERT_EQ(port->form_count(), forms + 1);
    EXPECT_EQ(port->form(forms).title, "Resume Previous Session?");
    port->answer_form(forms, velloran_ui_app::services::dialogs::FormValues{{"choice", "Resume"}});
    gui.pump();
    shown = port->wizards();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->page().step, "Step 3 of 6");
    EXPECT_EQ(shown[0]->page().title, "Spindle Configuration");
    shown[0]->pressed("previous");
    shown[0]->pressed("previous");
    const auto page = shown[0]->page();
    EXPECT_EQ(page.title, "Basic Information");
    ASSERT_EQ(page.fields.size(), 3u);
    EXPECT_EQ(page.fields[2].value, "Saved router");
    shown.clear();
    port->clear_wizards();
}

}  // namespace
}  // namespace velloran_qt::dispatch_rows_test
