// Runs under Xvfb (CTest label gui): a form, a manager and a wizard dialog
// drawn for real, each left as a PNG in the test's output folder.

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "dialog_support.hpp"
#include "model_support.hpp"
#include "qt_app.hpp"
#include "velloran_qt/dialogs.hpp"
#include "velloran_qt/form_dialog.hpp"

namespace velloran_qt::dialogs_screenshot_test {
namespace {

using testing::run_ui_tasks;
using testing::ShownDialogs;

class DialogScreenshot : public testing::QtApp {
  protected:
    void SetUp() override {
        testing::QtApp::SetUp();
        const char* output = std::getenv("VELLORAN_TEST_OUTPUT");
        ASSERT_NE(output, nullptr);
        folder = output;
        std::filesystem::create_directories(folder);
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    }
    void TearDown() override {
        run_ui_tasks();
        for (QWidget* widget : QApplication::topLevelWidgets())
            delete widget;
        testing::QtApp::TearDown();
    }

    // Waits until `dialog` is on screen, saves its picture as `name` and
    // checks that it shows more than a blank surface.
    void save_picture(QDialog* dialog, const std::string& name) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, testing::kWindowWaitMs));
        const QImage image = dialog->grab().toImage();
        ASSERT_FALSE(image.isNull());
        const auto path = folder / name;
        ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 8U) << name;
    }

    static QDialog* newest(const ShownDialogs& shown) {
        const auto dialogs = shown.of_type<QDialog>();
        return dialogs.empty() ? nullptr : dialogs.back();
    }

    std::filesystem::path folder;
};

TEST_F(DialogScreenshot, FormManagerAndWizardDialogsAreDrawn) {
    ShownDialogs shown;
    dialogs::FormRequest form{
        "New Tool",
        "Save",
        std::make_shared<const std::function<std::vector<FormField>(const dialogs::FormValues&)>>(
            [](const dialogs::FormValues& values) {
                return std::vector<FormField>{
                    form_field_new("name", FieldKind::Text, "Tool name", values.at("name")),
                    form_field_check_box("metric", "Metric sizes", true)};
            }),
        {{"name", "6 mm end mill"}},
        false};
    dialogs::open_form_dialog(std::move(form), [](std::optional<dialogs::FormValues>) {});
    run_ui_tasks();
    QDialog* form_dialog = newest(shown);
    ASSERT_NE(form_dialog, nullptr);
    bool labelled = false;
    for (auto* label : form_dialog->findChildren<QLabel*>())
        labelled = labelled || label->text() == "Tool name";
    EXPECT_TRUE(labelled);
    save_picture(form_dialog, "form-dialog.png");
    form_dialog->reject();
    run_ui_tasks();

    auto manager = std::make_shared<testing::TestManager>();
    manager->current.items = {{"", "End mills", 0, true, false},
                              {"em3", "3 mm end mill", 1},
                              {"em6", "6 mm end mill", 1}};
    manager->current.buttons = {{"add", "Add", true}, {"delete", "Delete", false}};
    manager->current.fields = {form_field_new("", FieldKind::Heading, "Tool", ""),
                               form_field_new("name", FieldKind::Text, "Name", "6 mm end mill")};
    manager->current.selected = "em6";
    manager->current.search = "";
    auto service = dialogs::make_dialog_service();
    service->open_manager_dialog(manager);
    run_ui_tasks();
    QDialog* manager_dialog = newest(shown);
    ASSERT_NE(manager_dialog, nullptr);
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
    QDialog* wizard_dialog = newest(shown);
    ASSERT_NE(wizard_dialog, nullptr);
    EXPECT_EQ(wizard_dialog->findChild<QLabel*>("velloran-step")->text(), "Step 2 of 4");
    save_picture(wizard_dialog, "wizard-dialog.png");
    wizard->current.finished = true;
    wizard->notify();
    run_ui_tasks();
}

}  // namespace
}  // namespace velloran_qt::dialogs_screenshot_test
