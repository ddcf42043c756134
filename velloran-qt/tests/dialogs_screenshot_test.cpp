// Runs under Xvfb (CTest label gui): a form, a manager, a wizard and the
// tool preset picker dialog drawn for real, each left as a PNG in the
// test's output folder.

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "dialog_support.hpp"
#include "fit_check.hpp"
#include "lib_bug_report/seal.hpp"
#include "model_support.hpp"
#include "qt_app.hpp"
#include "test_support.hpp"
#include "velloran_qt/controller_dialogs.hpp"
#include "velloran_qt/dialogs.hpp"
#include "velloran_qt/form_dialog.hpp"
#include "velloran_ui_app/bug_report/form_dialog.hpp"
#include "velloran_ui_app/bug_report/outbox_dialog.hpp"
#include "velloran_ui_app/controllers/preset_picker.hpp"
#include "widget_lookup.hpp"

namespace velloran_qt::dialogs_screenshot_test {
namespace {

using testing::run_ui_tasks;
using testing::ShownDialogs;

class DialogScreenshot : public testing::ScreenshotApp {
  protected:
    void SetUp() override { testing::ScreenshotApp::SetUp(); }
    void TearDown() override {
        // Pending tasks run first, while the windows they may refer to still exist. Widgets must
        // not outlive the QApplication, so the remaining top-level ones are deleted before the
        // base class is torn down.
        run_ui_tasks();
        for (QWidget* widget : QApplication::topLevelWidgets())
            delete widget;
        testing::ScreenshotApp::TearDown();
    }

    // Saves the picture of `dialog` as `name`, once it is on screen.
    void save_picture(QDialog* dialog, const std::string& name) {
        testing::save_dialog_picture(*dialog, folder / name);
    }
};

TEST_F(DialogScreenshot, FormManagerAndWizardDialogsAreDrawn) {
    // Made before the first dialog opens, since it only learns of windows whose Show event passes
    // while it is installed.
    ShownDialogs shown;
    dialogs::FormRequest form{
        "New Tool",
        "Save",
        std::make_shared<const std::function<std::vector<FormField>(const dialogs::FormValues&)>>(
            [](const dialogs::FormValues& values) {
                // at() throws for a missing key, so the request has to carry a "name" value from
                // the start, as it does below.
                return std::vector<FormField>{
                    form_field_new("name", FieldKind::Text, "Tool name", values.at("name")),
                    form_field_check_box("metric", "Metric sizes", true)};
            }),
        {{"name", "6 mm end mill"}},
        false};
    dialogs::open_form_dialog(std::move(form), [](std::optional<dialogs::FormValues>) {});
    // The record is filled by Show events, so pending tasks are run before newest() is asked.
    run_ui_tasks();
    QDialog* form_dialog = shown.newest();
    ASSERT_NE(form_dialog, nullptr);
    // The label is looked for by its text among all labels of the dialog, so its place in the
    // layout does not matter.
    bool labelled = false;
    for (auto* label : form_dialog->findChildren<QLabel*>())
        labelled = labelled || label->text() == "Tool name";
    EXPECT_TRUE(labelled);
    save_picture(form_dialog, "form-dialog.png");
    // Each dialog is closed before the next opens. newest() returns the one shown last in any
    // case, and skips those already deleted.
    form_dialog->reject();
    run_ui_tasks();

    auto manager = std::make_shared<testing::TestManager>();
    manager->current.items = {{"", "End mills", 0, true, false},
                              {"em3", "3 mm end mill", 1},
                              {"em6", "6 mm end mill", 1}};
    manager->current.buttons = {{"add", "Add", true}, {"delete", "Delete", false}};
    manager->current.form = {form_field_new("", FieldKind::Heading, "Tool", ""),
                             form_field_new("name", FieldKind::Text, "Name", "6 mm end mill")};
    // The third entry is chosen, not the first, so the check on the current item below fails if
    // the dialog ignores the model's selection and stays at the top.
    manager->current.selected_id = "em6";
    manager->current.search_text = "";
    auto service = dialogs::make_dialog_service();
    service->open_manager_dialog(manager);
    run_ui_tasks();
    QDialog* manager_dialog = shown.newest();
    ASSERT_NE(manager_dialog, nullptr);
    // The list is found by its object name. The manager, the preset picker and both bug report
    // dialogs all use the same one, so a rename has to reach every lookup in these tests.
    auto* list = manager_dialog->findChild<QTreeWidget*>("velloran-list");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->currentItem()->text(0), "6 mm end mill");
    save_picture(manager_dialog, "manager-dialog.png");
    manager_dialog->reject();
    run_ui_tasks();

    auto wizard = std::make_shared<testing::TestWizard>();
    wizard->current = {"Step 2 of 4",
                       "Spindle",
                       {form_field_new("rpm", FieldKind::Text, "Maximum speed", "24000")},
                       "Next",
                       true,
                       false};
    service->open_wizard_dialog(wizard);
    run_ui_tasks();
    QDialog* wizard_dialog = shown.newest();
    ASSERT_NE(wizard_dialog, nullptr);
    EXPECT_EQ(wizard_dialog->findChild<QLabel*>("velloran-step")->text(), "Step 2 of 4");
    save_picture(wizard_dialog, "wizard-dialog.png");
    // The wizard is ended through its model, not by rejecting the window. The flag is set before
    // notify(), so whoever is told reads the finished state.
    wizard->current.finished = true;
    wizard->notify();
    run_ui_tasks();
}

TEST_F(DialogScreenshot, ThePresetPickerOfAPocketShowsItsHeadingsAndTheCurrentPreset) {
    namespace picker = velloran_ui_app::controllers::preset_picker;
    namespace records = velloran_client::records;
    // A tool's name is not a field of its own: it travels in the JSON properties, and the picker's
    // rows take it from there.
    const auto tool = [](std::string id, std::string kind, std::string name) {
        records::ToolDto t;
        t.id = std::move(id);
        t.kind = std::move(kind);
        t.properties = records::JsonValue::object({{"name", name}});
        return t;
    };
    const auto preset = [](std::string id, std::string tool_id, std::string name,
                           std::string materials) {
        records::ToolPresetDto p;
        p.id = std::move(id);
        p.tool_id = std::move(tool_id);
        p.properties = records::JsonValue::object({{"name", name}, {"materials", materials}});
        return p;
    };
    std::vector<records::OperationDto> operations(1);
    // The project's one pocket already uses "p-oak". That is what gives the list its "In This
    // Project" group and makes this preset the current one.
    operations[0].type = "pocket";
    operations[0].tool_preset_id = "p-oak";
    records::OperationTypeDto pocket;
    pocket.type = "pocket";
    pocket.capabilities.compatible_machines = {"spindle"};
    picker::PresetPickerState state = picker::preset_picker_state(
        "pocket", operations, "Oak", std::vector<records::OperationTypeDto>{pocket}, {"MDF", "Oak"},
        {});
    ShownDialogs shown;
    // The dialog outlives the test body: its unanswered callback runs at the
    // teardown.
    auto answers = std::make_shared<std::vector<std::string>>();
    // No file service is needed, as only a pick is asked. Posted tasks run on the spot, so a
    // callback released unanswered records "none" immediately, without a queue to run.
    auto port = dialogs::controller_dialogs(dialogs::make_dialog_service(), nullptr,
                                            [](lib_ui_kit::Task task) { task(); });
    port->open_pick(
        picker::build_preset_pick_request(
            {tool("flat", "flat_endmill", "6 mm Flat"), tool("vee", "vbit", "60° V-Bit")},
            {preset("p-rough", "flat", "Rough", ""), preset("p-oak", "flat", "Pocket Oak", "Oak"),
             preset("p-vee", "vee", "V-Carve Oak", "Oak")},
            std::move(state)),
        [answers](std::optional<std::string> id) { answers->push_back(id.value_or("none")); });
    run_ui_tasks();
    QDialog* dialog = shown.newest();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Select Tool Preset - Pocket");
    auto* list = dialog->findChild<QTreeWidget*>("velloran-list");
    ASSERT_NE(list, nullptr);
    // At least three top-level rows are required before the first two are read, because
    // topLevelItem() returns null past the end.
    ASSERT_GE(list->topLevelItemCount(), 3);
    // The project's own presets come first, under a bold heading. After them the library is
    // grouped by kind of tool, "flat_endmill" appearing as "Flat Endmills".
    EXPECT_EQ(list->topLevelItem(0)->text(0), "In This Project");
    EXPECT_TRUE(list->topLevelItem(0)->font(0).bold());
    EXPECT_EQ(list->topLevelItem(1)->text(0), "Flat Endmills");
    QTreeWidgetItem* current = list->currentItem();
    ASSERT_NE(current, nullptr);
    // A row shows the preset's name with its materials in brackets: "Pocket Oak" with materials
    // "Oak" gives "Pocket Oak [Oak]".
    EXPECT_EQ(current->text(0), "Pocket Oak [Oak]");
    EXPECT_TRUE(current->font(0).italic());
    // Opened up only for the picture, after the checks, so that the rows under collapsed parents
    // are drawn as well.
    list->expandAll();
    save_picture(dialog, "preset-picker.png");
    // Opening the picker with a preset already current, and unfolding its rows, must not count as
    // a pick.
    EXPECT_TRUE(answers->empty());
}

// A Drill over a project that pockets with a flat end mill: the picker
// opens on the library's drill, not on the project's end mill above it.
TEST_F(DialogScreenshot, ThePresetPickerOfADrillOpensOnADrill) {
    namespace picker = velloran_ui_app::controllers::preset_picker;
    namespace records = velloran_client::records;
    const auto tool = [](std::string id, std::string kind, std::string name) {
        records::ToolDto t;
        t.id = std::move(id);
        t.kind = std::move(kind);
        t.properties = records::JsonValue::object({{"name", name}});
        return t;
    };
    const auto preset = [](std::string id, std::string tool_id, std::string name) {
        records::ToolPresetDto p;
        p.id = std::move(id);
        p.tool_id = std::move(tool_id);
        p.properties = records::JsonValue::object({{"name", name}});
        return p;
    };
    // The pocket has a preset and the drill has none. The picker therefore has no preset of the
    // drill's own to open on and must choose a fitting one.
    std::vector<records::OperationDto> operations(2);
    operations[0].type = "pocket";
    operations[0].tool_preset_id = "p-flat";
    operations[1].type = "drill";
    records::OperationTypeDto drill;
    drill.type = "drill";
    drill.capabilities.compatible_machines = {"spindle"};
    picker::PresetPickerState state = picker::preset_picker_state(
        "drill", operations, "", std::vector<records::OperationTypeDto>{drill}, {}, {});
    ShownDialogs shown;
    auto answers = std::make_shared<std::vector<std::string>>();
    auto port = dialogs::controller_dialogs(dialogs::make_dialog_service(), nullptr,
                                            [](lib_ui_kit::Task task) { task(); });
    port->open_pick(
        picker::build_preset_pick_request({tool("flat", "flat_endmill", "1/4\" 2-Flute Flat"),
                                           tool("drill", "drill", "1/4\" Carbide Drill")},
                                          {preset("p-flat", "flat", "Aluminum 6061"),
                                           preset("p-drill", "drill", "Aluminum 6061")},
                                          std::move(state)),
        [answers](std::optional<std::string> id) { answers->push_back(id.value_or("none")); });
    run_ui_tasks();
    QDialog* dialog = shown.newest();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Select Tool Preset - Drill");
    auto* list = dialog->findChild<QTreeWidget*>("velloran-list");
    ASSERT_NE(list, nullptr);
    QTreeWidgetItem* current = list->currentItem();
    ASSERT_NE(current, nullptr);
    // A preset's row hangs under the row of its tool. The parent's text is compared because the
    // row's own would read the same for the end mill's preset.
    ASSERT_NE(current->parent(), nullptr);
    EXPECT_EQ(current->parent()->text(0), "1/4\" Carbide Drill");
    save_picture(dialog, "preset-picker-drill.png");
    // Return takes the drill.
    QTest::keyClick(list, Qt::Key_Return);
    run_ui_tasks();
    // Comparing the whole list also shows that the pick was answered once, with no "none" beside
    // it. The answer is the preset's id, not the tool's.
    EXPECT_EQ(*answers, std::vector<std::string>{"p-drill"});
}

TEST_F(DialogScreenshot, TheBugReportFormAndMyBugReports) {
    namespace bug = lib_bug_report;
    namespace bug_report = velloran_ui_app::bug_report;
    lib_service::testing::TempDir dir;
    ShownDialogs shown;
    auto service = dialogs::make_dialog_service();
    // Neither a file service nor a way to post tasks is given: this port only opens managers,
    // which take no answer callback.
    auto port = dialogs::controller_dialogs(service, nullptr, nullptr);

    // Both folders are the one temporary directory. The sealed report is later built in the same
    // place, which is how the outbox dialog comes to list it.
    bug::ReportOutbox outbox{.crash_folder = dir.path(),
                             .folder = dir.path(),
                             .base_url = "http://127.0.0.1:9",
                             .executor = nullptr};
    bug::BugReport report;
    report.title = "The pocket is cut too deep";
    report.happened = "The second pass went 2 mm below the stock.";
    report.keep = true;
    // The form exists before its attachments do: it starts with an empty list of files, and the
    // bundle is handed over by report_gathered() below.
    auto form = std::make_shared<bug::ReportForm>("Velloran", outbox,
                                                  std::vector<std::filesystem::path>{}, report);
    bug::ReportBundle bundle{.app = "velloran",
                             .version = "0.8.35",
                             .attachments = {},
                             .home = {},
                             .id = lib_base::Uuid::new_v4()};
    bug::add_attachment(bundle, "report.json", "{}", true);
    bug::add_attachment(bundle, "system.json", "{\"os\": \"linux\"}", true);
    bug::add_attachment(bundle, "log", std::string(3000, 'x'), true);
    // The count constructor keeps all 5000 zero bytes. A string made from a literal would end at
    // the first of them.
    bug::add_attachment(bundle, "library/library.db", std::string(5000, '\0'), false);
    // The bundle is moved into the form, so it must not be used again here; the second half of the
    // test builds another one.
    bug::report_gathered(*form, std::move(bundle));
    auto model = std::make_shared<bug_report::ReportFormDialog>(form, port);
    port->open_manager(model);
    run_ui_tasks();
    QDialog* form_dialog = shown.newest();
    ASSERT_NE(form_dialog, nullptr);
    EXPECT_EQ(form_dialog->windowTitle(), "Report a Bug");
    auto* list = form_dialog->findChild<QTreeWidget*>("velloran-list");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->currentItem(), nullptr);
    // The dialog has to open on the "What happened" row without any click.
    EXPECT_EQ(list->currentItem()->text(0), "What happened");
    save_picture(form_dialog, "bug-report-form.png");
    form_dialog->reject();
    run_ui_tasks();

    bug::ReportBundle sent{.app = "velloran",
                           .version = "0.8.35",
                           .attachments = {},
                           .home = {},
                           .id = lib_base::Uuid::new_v4()};
    bug::add_attachment(sent, "report.json", "{}", true);
    // Sealed straight into the outbox's folder, without going through the form. The title passed
    // here is the one the list shows.
    auto sealed = bug::build_sealed_report(dir.path(), sent, "Holes are drilled twice");
    ASSERT_TRUE(sealed.has_value()) << sealed.error().message();
    bug_report::ReportStarter starter{.outbox = outbox, .sources = {}, .dialogs = port};
    bug_report::open_outbox_dialog(starter);
    run_ui_tasks();
    QDialog* outbox_dialog = shown.newest();
    ASSERT_NE(outbox_dialog, nullptr);
    EXPECT_EQ(outbox_dialog->windowTitle(), "My Bug Reports");
    auto* reports = outbox_dialog->findChild<QTreeWidget*>("velloran-list");
    ASSERT_NE(reports, nullptr);
    ASSERT_EQ(reports->topLevelItemCount(), 1);
    // A row is the report's title, a colon and its state. The report was sealed but not delivered,
    // and reads "Sending".
    EXPECT_EQ(reports->topLevelItem(0)->text(0), "Holes are drilled twice: Sending");
    // The row is made current and the tasks are run before the picture is taken, so whatever the
    // dialog does on a selection is already drawn.
    reports->setCurrentItem(reports->topLevelItem(0));
    run_ui_tasks();
    save_picture(outbox_dialog, "my-bug-reports.png");
    outbox_dialog->reject();
    run_ui_tasks();
}

// Each kind of dialog the window opens, given the longest texts it shows
// (a validation box's issue lines, a box's informative text, a row of
// buttons), lies inside the screen it opens on, its text wrapped and every
// control within it, over a main window as the program has it.
TEST_F(DialogScreenshot, EveryKindOfDialogLiesInsideTheScreen) {
    // A local, so it is destroyed when the test body ends, before TearDown() deletes the top-level
    // widgets that are left.
    QWidget owner;
    owner.resize(800, 600);
    owner.show();
    // Showing a window is only a request to the window system. Waiting until it is exposed makes
    // sure the dialogs open over a main window that is really there.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner, testing::kWindowWaitMs));
    owner.activateWindow();
    // The available area leaves out panels and docks, so it can be smaller than the whole screen.
    // The dialogs are measured against the screen the main window is on.
    const QRect screen = owner.screen()->availableGeometry();
    const std::string issue =
        "[warning] Front contour: the program reaches X 1000.000 mm, past the machine's travel "
        "of 600.000 mm along X, and Y 500.000 mm, past its 380.000 mm along Y; move or scale the "
        "parts, or choose a larger machine, before the program is exported to the controller";
    std::string long_text;
    // The first issue gets no separator, so six issues are joined by five blank lines.
    for (int i = 0; i < 6; ++i)
        long_text += (i == 0 ? "" : "\n\n") + issue;
    ShownDialogs shown;
    auto service = dialogs::make_dialog_service();
    // `what` names the dialog in failure messages and is also the picture's file name, so each
    // must be unique and usable as one.
    struct Opened {
        std::string what;
        std::function<void()> open;
    };
    // The lambdas refer to the test's locals by reference and are called only in the loop below,
    // while those locals live.
    const std::vector<Opened> opened = {
        {"validation-warnings",
         [&] {
             service->prompt_choice(
                 "Validation Warnings",
                 "The following issues were found. You may proceed with caution:", long_text,
                 {"Export Anyway", "Cancel"}, [](std::optional<uint32_t>) {});
         }},
        {"export-blocked",
         [&] {
             // Four buttons, two of them with long labels, make this the widest button row of the
             // set; the row has to fit as well as the long text above it.
             service->prompt_choice(
                 "Export Blocked",
                 "The G-code cannot be exported: the project has a critical issue, and no "
                 "program is written until it is mended.",
                 long_text,
                 {"Select Front contour", "Select Outline of the sink's bowl",
                  "Manage Machines\u2026", "Close"},
                 [](std::optional<uint32_t>) {});
         }},
        {"information",
         [&] { service->show_information("Import", "The drawing was imported.", long_text); }},
        {"error", [&] { service->show_error(long_text); }},
        {"text-form",
         [&] { service->show_text_form("Notices", "Libraries", long_text, "OK", [](bool) {}); }},
        {"unsaved-changes",
         [&] { service->prompt_unsaved_changes(issue, long_text, [](auto) {}); }},
        {"text", [&] { service->prompt_text("Rename", issue, issue, [](auto) {}); }},
    };
    for (const Opened& o : opened) {
        o.open();
        run_ui_tasks();
        QDialog* dialog = shown.newest();
        ASSERT_NE(dialog, nullptr) << o.what;
        // Until the window is exposed, its frame may not yet include the title bar and borders,
        // and its position may still change. The events handled next let pending resizing and
        // layout finish before anything is measured.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, testing::kWindowWaitMs)) << o.what;
        QCoreApplication::processEvents();
        // The frame is measured, not the content alone, so a title bar pushed off the screen
        // counts too.
        const QRect frame = dialog->frameGeometry();
        // contains() needs the whole frame inside. On a screen 1280 wide, a frame 700 wide
        // starting at 600 would end at 1300 and fail.
        EXPECT_TRUE(screen.contains(frame))
            << o.what << ": " << testing::rect_text(frame) << " on " << testing::rect_text(screen);
        // Compared with an empty list instead of testing for emptiness, so a failure prints which
        // widgets are cut off.
        EXPECT_EQ(testing::cut_off_widgets(*dialog), std::vector<std::string>{}) << o.what;
        // The checks above are EXPECTs, which let the test go on, so a dialog that fails them
        // still leaves its picture to look at.
        save_picture(dialog, o.what + ".png");
        // Rejected before the next one opens, so that every dialog is measured without an earlier
        // one still in front of the main window.
        dialog->reject();
        run_ui_tasks();
    }
}

}  // namespace
}  // namespace velloran_qt::dialogs_screenshot_test
