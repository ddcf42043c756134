// The operation commands and the editors reached from the whole shell over
// the built server: the tool bar's "op:" buttons, the dispatcher's editor
// rows, the chords and Ctrl+D, answered by a recording dialog host (offscreen),
// and the real preset picker that the tool bar's Pocket opens under Xvfb,
// left as a PNG in the test's output folder.

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "canvas_test_support.hpp"
#include "qt_app.hpp"
#include "recording_dialogs.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/project/replica.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_client/rest/parts.hpp"
#include "velloran_qt/dialogs.hpp"
#include "velloran_qt/dispatch.hpp"
#include "velloran_ui_app/controllers/main.hpp"
#include "velloran_ui_app/properties/dogbones.hpp"
#include "velloran_ui_app/properties/helpers.hpp"
#include "widget_lookup.hpp"
#include "wired_window.hpp"

namespace velloran_qt::operation_rows_test {
namespace {

namespace records = velloran_client::records;
namespace rest = velloran_client::rest;
using testing::settle;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;
using velloran_server::testing::ServerProcess;
using FormValues = dialogs::FormValues;

// Three 10 mm squares side by side.
constexpr std::string_view kSquaresSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="200mm" height="100mm" viewBox="0 0 200 100">)"
    R"(<rect x="0" y="0" width="10" height="10"/>)"
    R"(<rect x="20" y="0" width="10" height="10"/>)"
    R"(<rect x="40" y="0" width="10" height="10"/></svg>)";
constexpr std::string_view kOneSquareSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="100mm" viewBox="0 0 100 100">)"
    R"(<rect x="10" y="10" width="30" height="30"/></svg>)";

// Notes every request as "METHOD /path"; refuses, as the server refuses an
// invalid edit, the n-th creation from when it is armed and every request
// whose path holds a chosen text.
class ScriptedTransport final : public rest::HttpTransport {
  public:
    ScriptedTransport(std::shared_ptr<const rest::HttpTransport> inner, std::string origin)
        : inner_(std::move(inner)), origin_(std::move(origin)) {}
    std::expected<rest::HttpResponse, std::string> execute(
        const rest::PreparedRequest& request) const override {
        const std::string path = request.url.substr(origin_.size());
        bool refuse = false;
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(request.method + " " + path);
            if (request.method == "POST" && path.ends_with("/operations") && refused_ > 0)
                refuse = ++creates_ == refused_;
            if (!refused_text_.empty() && request.method != "GET" &&
                path.find(refused_text_) != std::string::npos)
                refuse = true;
        }
        if (refuse) {
            rest::HttpResponse refusal;
            refusal.status = 422;
            refusal.body = R"({"code":"validation_failed","message":"refused by the test"})";
            return refusal;
        }
        return inner_->execute(request);
    }
    void refuse_creation(int n) {
        std::lock_guard lock(mutex_);
        creates_ = 0;
        refused_ = n;
    }
    void refuse_writes_to(std::string text) {
        std::lock_guard lock(mutex_);
        refused_text_ = std::move(text);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    const std::shared_ptr<const rest::HttpTransport> inner_;
    const std::string origin_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> lines_;
    mutable int creates_ = 0;
    int refused_ = 0;
    std::string refused_text_;
};

// The shell of build_ui with wire_shell over the built server, one project
// tab open, torn down in the window's order.
class OperationRows : public testing::QtApp {
  protected:
    static void SetUpTestSuite() { server_ = ServerProcess::start_server(VELLORAN_EXE); }
    static void TearDownTestSuite() { server_.reset(); }

    void build(std::shared_ptr<dialogs::DialogService> dialogs) {
        auto client = std::make_shared<rest::ApiClient>(*rest::new_api_client(
            "http://127.0.0.1:" + std::to_string(server_->port()), rest::window_client_options()));
        transport_ = std::make_shared<ScriptedTransport>(client->transport, client->origin);
        client->transport = transport_;
        ASSERT_NO_FATAL_FAILURE(window_.connect(server_->port(), client));
        dialogs_ = dialogs;
        ASSERT_NO_FATAL_FAILURE(window_.open({.dialogs = dialogs}));
        window_.controller->status_sink->set_sink([this](std::string_view text) {
            std::lock_guard lock(status_mutex_);
            status_lines_.emplace_back(text);
        });

        HttpClient http(server_->port());
        const auto created = http.post("/projects:new", Json{{"name", "Rows"}});
        ASSERT_EQ(created.status, 201u) << created.body;
        auto replica = velloran_client::project::open_project_replica(
            window_.client, created.json()["id"].get<std::string>(), true);
        ASSERT_TRUE(replica);
        ASSERT_TRUE(window_.controller->tabs->open_tab(std::move(*replica), std::nullopt));
        ASSERT_TRUE(settle([&] {
            return window_.controller->active->session() != nullptr && selection().has_value();
        }));
        session_ = window_.controller->active->session();
        preset_ = mill_preset();
        // The library names no current machine; a router shows the end-mill
        // buttons and lets their chord start.
        const auto snapshot = velloran_client::library::library_snapshot(*window_.library->core());
        ASSERT_TRUE(snapshot);
        const auto router =
            std::ranges::find(snapshot->machines, "Default CNC Router", &records::MachineDto::name);
        ASSERT_NE(router, snapshot->machines.end());
        window_.controller->machines->set_current_machine(*router);
    }

    // The dialogs still open go while the window is up.
    void TearDown() override {
        window_.shut_down_controller();
        // A dialog opened over another goes with it.
        std::vector<QPointer<QDialog>> dialogs;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget))
                dialogs.emplace_back(dialog);
        for (const QPointer<QDialog>& dialog : dialogs)
            delete dialog.data();
        testing::run_ui_tasks();
        session_.reset();
        window_.take_down();
        testing::QtApp::TearDown();
    }

    std::optional<velloran_ui_app::selection::Selection> selection() const {
        return window_.controller->tree->selection_slot->get();
    }

    // A preset of the library's first flat end mill.
    static std::string mill_preset() {
        HttpClient http(server_->port());
        const auto tools = http.get("/tools");
        EXPECT_EQ(tools.status, 200u) << tools.body;
        for (const Json& tool : tools.json()) {
            if (tool["kind"] != "flat_endmill")
                continue;
            const auto presets = http.get("/tool_presets?tool_id=" + tool["id"].get<std::string>());
            if (presets.status == 200 && !presets.json().empty())
                return presets.json()[0]["id"];
        }
        ADD_FAILURE() << "no flat end mill preset in the library";
        return {};
    }

    // Imports the drawing as one part; its id and path ids once the tab
    // shows the part with its paths' geometry.
    std::pair<std::string, std::vector<std::string>> import(std::string_view svg) {
        auto part = rest::import_part(session_->core().replica, rest::kImportSvg,
                                      rest::ImportSource::content(std::string(svg)));
        EXPECT_TRUE(part) << velloran_client::fmt_client_error(part.error());
        if (!part)
            return {};
        std::vector<std::string> ids;
        for (const records::PathDto& path : part->paths)
            ids.push_back(path.id);
        EXPECT_TRUE(settle([&] {
            const auto parts = session_->parts->items();
            const bool shown = std::ranges::any_of(
                parts, [&](const auto& p) { return p.part.id == part->part.id; });
            return shown && std::ranges::all_of(ids, [&](const std::string& id) {
                       return session_->cached_path_segments(id).has_value();
                   });
        }));
        return {part->part.id, ids};
    }

    // The action as a menu entry or a tool button raises it.
    bool dispatch(std::string_view name) {
        return events::dispatch_action(
            events::ActionContext{window_.controller, dialogs_, nullptr,
                                  std::make_shared<const std::function<void()>>([] {})},
            name);
    }
    // A click on a tool-bar button, once it is shown and enabled.
    void press(const char* button_name) {
        auto* button = window_.frame->findChild<QToolButton*>(button_name);
        ASSERT_NE(button, nullptr) << button_name;
        ASSERT_TRUE(settle([&] { return button->isVisible() && button->isEnabled(); }))
            << button_name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void key(int code, Qt::KeyboardModifiers modifiers, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        QCoreApplication::sendEvent(window_.frame, &press);
    }

    std::vector<records::OperationDto> operations() const { return session_->operations->items(); }
    std::vector<std::string> status_lines() const {
        std::lock_guard lock(status_mutex_);
        return status_lines_;
    }
    std::optional<records::PartStateDto> part(const std::string& id) const {
        for (const records::PartStateDto& p : session_->parts->items())
            if (p.part.id == id)
                return p;
        return std::nullopt;
    }
    std::vector<records::PathModifierDto> dogbones_of(const std::string& part_id,
                                                      const std::string& path_id) const {
        const auto p = part(part_id);
        for (const records::PathDto& path : p ? p->paths : std::vector<records::PathDto>{})
            if (path.id == path_id)
                return velloran_ui_app::properties::path_dogbone_entries(path);
        return {};
    }

    static std::unique_ptr<ServerProcess> server_;
    std::shared_ptr<ScriptedTransport> transport_;
    std::shared_ptr<dialogs::DialogService> dialogs_;
    testing::WiredWindow window_;
    std::shared_ptr<velloran_ui_session::handle::SessionHandle> session_;
    std::string preset_;
    mutable std::mutex status_mutex_;
    std::vector<std::string> status_lines_;
};

inline std::unique_ptr<ServerProcess> OperationRows::server_;

class OperationRowsAgainstServer : public OperationRows {
  protected:
    void SetUp() override {
        OperationRows::SetUp();
        build(recording_);
    }
    size_t picks() const {
        return static_cast<size_t>(std::ranges::count_if(
            recording_->calls(),
            [](const std::string& call) { return call.starts_with("pick "); }));
    }

    std::shared_ptr<testing::RecordingDialogs> recording_ =
        std::make_shared<testing::RecordingDialogs>();
};

TEST_F(OperationRowsAgainstServer, OperationKindsFromTheToolBarTheMenusAndTheChords) {
    const auto [part_id, paths] = import(kSquaresSvg);
    ASSERT_EQ(paths.size(), 3u);
    const std::vector<std::string> order{paths[2], paths[0], paths[1]};
    selection()->select_paths(order);

    // The tool bar's Pocket: three operations in selection order, the last
    // one selected.
    press("op:Pocket");
    ASSERT_TRUE(settle([&] { return picks() == 1; }));
    EXPECT_EQ(recording_->calls().back(), "pick Select Tool Preset - Pocket");
    recording_->take_pick()(preset_);
    ASSERT_TRUE(settle([&] { return operations().size() == 3 && !status_lines().empty(); }));
    auto made = operations();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(made[i].type, "pocket");
        EXPECT_EQ(made[i].tool_preset_id, preset_);
        ASSERT_TRUE(made[i].edge);
        EXPECT_EQ(made[i].edge->path_id, order[i]);
    }
    EXPECT_EQ(selection()->selected_operations->get(), (std::vector<std::string>{made[2].id}));
    EXPECT_EQ(status_lines(), (std::vector<std::string>{"Created Pocket operation"}));

    // A cancelled pick makes nothing, and the chord Ctrl+E, P then works.
    selection()->select_paths({paths[0]});
    ASSERT_TRUE(dispatch("op:Pocket"));
    ASSERT_TRUE(settle([&] { return picks() == 2; }));
    recording_->take_pick()(std::nullopt);
    key(Qt::Key_E, Qt::ControlModifier, "\x05");
    EXPECT_EQ(status_lines().back(), velloran_ui_app::keys::chord::kEndmillHint);
    key(Qt::Key_P, Qt::NoModifier, "p");
    ASSERT_TRUE(settle([&] { return picks() == 3; }));
    recording_->take_pick()(preset_);
    ASSERT_TRUE(settle([&] { return operations().size() == 4; }));
    EXPECT_EQ(operations()[3].edge->path_id, paths[0]);

    // The second of three creations refused: the first stays, one error,
    // no new selection.
    selection()->select_paths({paths[0], paths[1], paths[2]});
    ASSERT_TRUE(dispatch("op:Pocket"));
    ASSERT_TRUE(settle([&] { return picks() == 4; }));
    transport_->refuse_creation(2);
    recording_->take_pick()(preset_);
    ASSERT_TRUE(settle([&] { return !recording_->errors().empty(); }));
    EXPECT_EQ(recording_->errors(),
              (std::vector<std::string>{"Could not create operation: validation_failed: refused "
                                        "by the test"}));
    ASSERT_TRUE(settle([&] { return operations().size() == 5; }));
    EXPECT_EQ(operations()[4].edge->path_id, paths[0]);
    EXPECT_TRUE(selection()->selected_operations->get().empty());
    EXPECT_EQ(selection()->selected_paths->get(), paths);

    // A kind the server does not know, from a name no button has.
    ASSERT_TRUE(dispatch("op:Helix Drill"));
    ASSERT_TRUE(settle([&] { return recording_->errors().size() == 2; }));
    EXPECT_EQ(recording_->errors()[1], "Unknown operation type: Helix Drill");
    EXPECT_FALSE(dispatch("op"));
}

TEST_F(OperationRowsAgainstServer, CtrlDDuplicatesTheSelectedOperationsInOrder) {
    std::vector<std::string> ids;
    for (const char* name : {"One", "Two", "Three"}) {
        rest::OperationCreate pause;
        pause.type = "pause";
        pause.name = name;
        auto made = session_->create_operation(pause);
        ASSERT_TRUE(made) << velloran_client::fmt_client_error(made.error());
        ids.push_back(made->id);
    }
    ASSERT_TRUE(settle([&] { return operations().size() == 3; }));
    selection()->select_operations({ids[2], ids[0], ids[1]});
    const size_t from = transport_->lines().size();
    key(Qt::Key_D, Qt::ControlModifier, "\x04");
    ASSERT_TRUE(settle([&] { return operations().size() == 6 && status_lines().size() == 3; }));
    std::vector<std::string> posts;
    const auto lines = transport_->lines();
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].ends_with(":duplicate"))
            posts.push_back(lines[i]);
    const std::string base = "POST /projects/" + session_->project_id() + "/operations/";
    EXPECT_EQ(posts,
              (std::vector<std::string>{base + ids[2] + ":duplicate", base + ids[0] + ":duplicate",
                                        base + ids[1] + ":duplicate"}));
    EXPECT_EQ(status_lines(), std::vector<std::string>(3, "Duplicated operation"));
}

TEST_F(OperationRowsAgainstServer, TheEditorRowsWriteTheirAnswers) {
    // "mark-waste" of one path at depth 6, outside (only a path with every
    // other path inside it can keep its outside); "unmark-waste" takes it
    // away.
    const auto single = import(kOneSquareSvg);
    selection()->select_paths({single.second[0]});
    ASSERT_TRUE(dispatch("mark-waste"));
    auto [waste, waste_done] = recording_->take_form();
    ASSERT_EQ(waste.title, "Mark Waste");
    waste_done(FormValues{{"waste.depth", "6"}, {"waste.side", "Outside"}});
    ASSERT_TRUE(settle([&] { return session_->project->get().waste_areas.size() == 1; }))
        << ::testing::PrintToString(recording_->errors());
    EXPECT_EQ(session_->project->get().waste_areas[0],
              (records::WasteAreaDto{
                  .path_ids = {single.second[0]}, .end_depth = -6, .side = "OUTSIDE"}));
    ASSERT_TRUE(dispatch("unmark-waste"));
    ASSERT_TRUE(settle([&] { return session_->project->get().waste_areas.empty(); }));

    const auto first = import(kSquaresSvg);
    const auto second = import(kSquaresSvg);

    // "transform" on the selected part.
    selection()->select_part(first.first);
    ASSERT_TRUE(dispatch("transform"));
    auto [transform, transform_done] = recording_->take_form();
    ASSERT_EQ(transform.title, "Transform Part");
    FormValues values = transform.values;
    values["translate_x"] = "5";
    transform_done(values);
    ASSERT_TRUE(settle([&] {
        const auto p = part(first.first);
        return p && !velloran_ui_app::properties::part_modifier_chain(p->part).empty();
    }));
    const auto chain = velloran_ui_app::properties::part_modifier_chain(part(first.first)->part);
    EXPECT_EQ(chain[0].type, "transform");
    EXPECT_EQ(chain[0].translate_x, 5.0);

    // "dogbone" on two paths of two parts, with the defaults.
    selection()->select_paths({first.second[1], second.second[2]});
    ASSERT_TRUE(dispatch("dogbone"));
    auto [dogbone, dogbone_done] = recording_->take_form();
    ASSERT_EQ(dogbone.title, "Add Dogbone");
    dogbone_done(dogbone.values);
    ASSERT_TRUE(settle([&] {
        return dogbones_of(first.first, first.second[1]).size() == 1 &&
               dogbones_of(second.first, second.second[2]).size() == 1;
    }));
    EXPECT_EQ(dogbones_of(first.first, first.second[1])[0].diameter, 3.175);
    EXPECT_TRUE(dogbones_of(first.first, first.second[0]).empty());

    EXPECT_TRUE(recording_->errors().empty());
}

TEST_F(OperationRowsAgainstServer, RefusedEditorWritesAreLoggedOrShownInTheirOwnWords) {
    const auto [part_id, paths] = import(kSquaresSvg);
    lib_service::testing::CapturedLog log;
    const auto warnings = [&] {
        std::vector<std::string> lines;
        for (const std::string& line : log.lines())
            if (line.starts_with("WARN velloran_ui_app::controllers::"))
                lines.push_back(line);
        return lines;
    };
    const std::string refusal = ": validation_failed: refused by the test";

    // One dogbone task per path: the refused second path is logged, the
    // first and third still get theirs.
    selection()->select_paths(paths);
    ASSERT_TRUE(dispatch("dogbone"));
    auto [dogbone, dogbone_done] = recording_->take_form();
    transport_->refuse_writes_to(paths[1]);
    dogbone_done(dogbone.values);
    ASSERT_TRUE(settle([&] {
        return dogbones_of(part_id, paths[0]).size() == 1 &&
               dogbones_of(part_id, paths[2]).size() == 1 && warnings().size() == 1;
    }));
    EXPECT_TRUE(dogbones_of(part_id, paths[1]).empty());
    EXPECT_EQ(warnings()[0],
              "WARN velloran_ui_app::controllers::editors: cannot add the dogbone "
              "to " +
                  paths[1] + refusal);

    // The transform action's refusal is logged too; neither shows a box.
    selection()->select_part(part_id);
    ASSERT_TRUE(dispatch("transform"));
    auto [transform, transform_done] = recording_->take_form();
    transport_->refuse_writes_to(part_id + "/modifiers");
    transform_done(transform.values);
    ASSERT_TRUE(settle([&] { return warnings().size() == 2; }));
    EXPECT_EQ(warnings()[1],
              "WARN velloran_ui_app::controllers::editors: cannot add the transform" + refusal);
    EXPECT_TRUE(recording_->errors().empty());

    // A refused waste list is shown in the user's words.
    selection()->select_paths({paths[0]});
    ASSERT_TRUE(dispatch("mark-waste"));
    auto [waste, waste_done] = recording_->take_form();
    transport_->refuse_writes_to("/waste-areas");
    waste_done(waste.values);
    ASSERT_TRUE(settle([&] { return !recording_->errors().empty(); }));
    EXPECT_EQ(recording_->errors(),
              (std::vector<std::string>{"The waste was not marked" + refusal}));
    EXPECT_TRUE(session_->project->get().waste_areas.empty());
}

// Under Xvfb with the window's own dialogs.
class OperationRowsScreenshot : public OperationRows {
  protected:
    // The window's canvas draws through Mesa, whose leftovers at exit are
    // suppressed by library name only while it stays loaded.
    void SetUp() override {
        lib_qt_canvas::testing::keep_gl_driver_loaded();
        OperationRows::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        build(dialogs::make_dialog_service());
    }
};

TEST_F(OperationRowsScreenshot, ThePocketButtonOpensThePresetPicker) {
    const std::filesystem::path folder = testing::output_folder();
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.frame, testing::kWindowWaitMs));

    // The canvas takes no clicks yet: the paths are selected through the
    // tab's selection, as a click on them selects them.
    const auto [part_id, paths] = import(kSquaresSvg);
    selection()->select_paths(paths);
    press("op:Pocket");
    QDialog* picker = nullptr;
    ASSERT_TRUE(settle([&] {
        picker = testing::visible_dialog("Select Tool Preset - Pocket");
        return picker != nullptr;
    }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker, testing::kWindowWaitMs));
    auto* list = picker->findChild<QTreeWidget*>("velloran-list");
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->topLevelItemCount(), 1);
    // A new project uses no preset: the first heading is the end mills'
    // category, and the first preset row is the one selected.
    QTreeWidgetItem* heading = list->topLevelItem(0);
    EXPECT_EQ(heading->text(0), "Flat Endmills");
    EXPECT_TRUE(heading->font(0).bold());
    QTreeWidgetItem* current = list->currentItem();
    ASSERT_NE(current, nullptr);
    ASSERT_NE(current->parent(), nullptr);
    EXPECT_EQ(current->parent()->parent(), heading);
    EXPECT_TRUE(current->font(0).italic());
    // The library's preset is named after its material, which it names once.
    EXPECT_EQ(current->text(0), "Aluminum 6061");
    list->expandAll();

    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*picker, folder / "op-rows-preset-picker.png"));
    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*window_.frame, folder / "op-rows-window.png"));

    // Cancel: nothing is made, and the next press asks again.
    picker->reject();
    testing::run_ui_tasks();
    EXPECT_TRUE(operations().empty());
}

// The V-Carve picker lists only the tools a V-carve cuts with; with none in
// the library it names the kind to add and its button opens the tool
// library asking for one.
TEST_F(OperationRowsScreenshot, TheVCarvePickerOffersVBitsOrAWayToAddOne) {
    const std::filesystem::path folder = testing::output_folder();
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.frame, testing::kWindowWaitMs));
    const auto [part_id, paths] = import(kOneSquareSvg);
    // The project pockets with a flat end mill first.
    rest::OperationCreate pocket;
    pocket.type = "pocket";
    pocket.name = "Pocket";
    pocket.tool_preset_id = preset_;
    pocket.edge = records::PathRefDto{part_id, paths[0]};
    auto made = rest::create_operation(session_->core().replica, pocket);
    ASSERT_TRUE(made) << velloran_client::fmt_client_error(made.error());
    selection()->select_paths(paths);

    press("op:VCarve");
    QDialog* picker = nullptr;
    ASSERT_TRUE(settle([&] {
        picker = testing::visible_dialog("Select Tool Preset - VCarve");
        return picker != nullptr;
    }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker, testing::kWindowWaitMs));
    auto* list = picker->findChild<QTreeWidget*>("velloran-list");
    ASSERT_NE(list, nullptr);
    list->expandAll();
    std::vector<std::string> headings;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        headings.push_back(list->topLevelItem(i)->text(0).toStdString());
    // The project's flat end mill is not offered, nor preselected.
    EXPECT_EQ(headings, (std::vector<std::string>{"V-Bits"}));
    QTreeWidgetItem* current = list->currentItem();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->parent()->parent(), list->topLevelItem(0));
    EXPECT_EQ(picker->findChild<QPushButton*>("velloran-pick-action"), nullptr);
    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*picker, folder / "op-rows-vcarve-picker.png"));
    picker->reject();
    testing::run_ui_tasks();

    // The library loses its tapered tools.
    HttpClient http(server_->port());
    for (const Json& tool : http.get("/tools").json())
        if (tool["kind"] == "vbit" || tool["kind"] == "tapered_ball_endmill") {
            const auto gone = http.request("DELETE", "/tools/" + tool["id"].get<std::string>());
            ASSERT_LT(gone.status, 300u) << gone.body;
        }
    ASSERT_TRUE(settle([&] {
        const auto snapshot = velloran_client::library::library_snapshot(*window_.library->core());
        return std::ranges::none_of(snapshot->tools, [](const records::ToolDto& tool) {
            return tool.kind == "vbit" || tool.kind == "tapered_ball_endmill";
        });
    }));
    press("op:VCarve");
    ASSERT_TRUE(settle([&] {
        picker = testing::visible_dialog("Select Tool Preset - VCarve");
        return picker != nullptr;
    }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker, testing::kWindowWaitMs));
    list = picker->findChild<QTreeWidget*>("velloran-list");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(0),
              "Add a V-Bit and a preset for it in the Tool Library.");
    auto* add = picker->findChild<QPushButton*>("velloran-pick-action");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), QString::fromUtf8("Add V-Bit\u2026"));
    EXPECT_TRUE(add->isVisible());
    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*picker, folder / "op-rows-vcarve-picker-none.png"));
    QTest::mouseClick(add, Qt::LeftButton);
    QDialog* ask = nullptr;
    ASSERT_TRUE(settle([&] {
        ask = testing::visible_dialog("Add Tool");
        return ask != nullptr && testing::visible_manager_dialog() != nullptr;
    }));
    EXPECT_EQ(testing::visible_manager_dialog()->windowTitle(), "Tool Library");
    EXPECT_EQ(testing::visible_dialog("Select Tool Preset - VCarve"), nullptr);
    auto* kind = ask->findChild<QComboBox*>();
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->currentText(), "V-Bit");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ask, testing::kWindowWaitMs));
    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*ask, folder / "op-rows-vcarve-add-tool.png"));
    EXPECT_TRUE(std::ranges::none_of(operations(), [](const records::OperationDto& operation) {
        return operation.type == "vcarve";
    }));
}

// "⚠ N issues" under Generate opens the list of issues; choosing one
// selects its operation.
TEST_F(OperationRowsScreenshot, TheIssueCountListsTheIssuesAndSelectsTheirOperation) {
    const std::filesystem::path folder = testing::output_folder();
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.frame, testing::kWindowWaitMs));
    const auto [part_id, paths] = import(kSquaresSvg);
    // Two contours, the second without a tool preset.
    std::vector<std::string> ids;
    for (const char* name : {"Outline", "Bare"}) {
        rest::OperationCreate contour;
        contour.type = "contour";
        contour.name = name;
        if (std::string_view(name) == "Outline")
            contour.tool_preset_id = preset_;
        contour.edge = records::PathRefDto{part_id, paths[ids.size()]};
        auto made = rest::create_operation(session_->core().replica, contour);
        ASSERT_TRUE(made) << velloran_client::fmt_client_error(made.error());
        ids.push_back(made->id);
    }
    auto* generate = window_.frame->findChild<QPushButton*>("generate-button");
    ASSERT_NE(generate, nullptr);
    QTest::mouseClick(generate, Qt::LeftButton);
    QLabel* count = nullptr;
    ASSERT_TRUE(settle([&] {
        count = window_.frame->findChild<QLabel*>("velloran-issue-count");
        return count != nullptr && count->isVisible() && count->text().contains("issue");
    }));
    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*window_.frame, folder / "issues-count.png"));
    QTest::mouseClick(count, Qt::LeftButton);
    QDialog* list_dialog = nullptr;
    ASSERT_TRUE(settle([&] {
        list_dialog = testing::visible_dialog("Issues");
        return list_dialog != nullptr;
    }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list_dialog, testing::kWindowWaitMs));
    auto* list = list_dialog->findChild<QTreeWidget*>("velloran-list");
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list_dialog->findChild<QComboBox*>("velloran-filter")->isVisible());
    // The row of the bare contour's issue is one that can be chosen.
    QTreeWidgetItem* bare = nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0).contains("must have a tool preset"))
            bare = list->topLevelItem(i);
    ASSERT_NE(bare, nullptr) << "the bare contour's issue";
    EXPECT_TRUE(bare->font(0).italic()) << "a row that can be chosen";
    const std::string chosen = bare->text(0).toStdString();
    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*list_dialog, folder / "issues-list.png"));
    list->setCurrentItem(bare);
    emit list->itemDoubleClicked(bare, 0);
    ASSERT_TRUE(settle([&] {
        const auto active = selection();
        return active && active->current_operation->get() == ids[1];
    })) << chosen;
    EXPECT_EQ(testing::visible_dialog("Issues"), nullptr);
}

}  // namespace
}  // namespace velloran_qt::operation_rows_test
