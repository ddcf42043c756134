// The initial setup from the whole window under Xvfb over the built
// server's fresh library: the start-up check finds no current machine and
// opens the wizard on its makers page; a maker and one of its machines
// ticked through the dialog's own check boxes, Next through the pages and
// Finish make that machine the window's current machine. A screenshot of
// the first page is left in the test's output folder.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include <gtest/gtest.h>

#include "qt_app.hpp"
#include "velloran_qt/dialogs.hpp"
#include "velloran_ui_app/controllers/main.hpp"
#include "velloran_ui_app/controllers/wizards/initial_setup.hpp"
#include "widget_lookup.hpp"
#include "wired_window.hpp"

namespace velloran_qt::initial_setup_window_test {
namespace {

using InitialSetupScreenshot = testing::WindowQtApp;

using testing::settle;
using testing::shown_child_with_text;

QDialog* wizard_dialog() {
    return testing::visible_dialog("Velloran Initial Setup");
}

// A click on the box's indicator: the box spans the form's width, and only
// its indicator and text take a click.
void tick(QCheckBox* box) {
    ASSERT_NE(box, nullptr);
    const int middle = box->height() / 2;
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(middle, middle));
}

QString label_text(QWidget& parent, const char* name) {
    auto* label = parent.findChild<QLabel*>(name);
    return label != nullptr ? label->text() : QString();
}

TEST_F(InitialSetupScreenshot, AFirstStartTicksAMakerAndAMachineAndFinishMakesItCurrent) {
    const std::filesystem::path folder = testing::output_folder();
    ASSERT_FALSE(folder.empty());
    testing::WiredWindow window;
    ASSERT_NO_FATAL_FAILURE(window.open({.dialogs = dialogs::make_dialog_service()}));
    const auto& controller = window.controller;
    ASSERT_TRUE(controller->wizard_launch.has_value());

    // The fresh library enables no machine, so none is current.
    EXPECT_FALSE(controller->machines->current_machine().has_value());
    ASSERT_TRUE(
        velloran_ui_app::controllers::wizards::first_start_setup_check(*controller->wizard_launch));
    ASSERT_TRUE(settle([] { return wizard_dialog() != nullptr; }));
    QDialog* dialog = wizard_dialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, testing::kWindowWaitMs));
    ASSERT_TRUE(settle(
        [&] { return shown_child_with_text<QCheckBox>(*dialog, "Sienci Labs") != nullptr; }));
    EXPECT_TRUE(label_text(*dialog, "velloran-step").startsWith("Step 1"))
        << label_text(*dialog, "velloran-step").toStdString();
    EXPECT_EQ(label_text(*dialog, "velloran-step-title"), "Manufacturers");
    QCheckBox* maker = shown_child_with_text<QCheckBox>(*dialog, "Sienci Labs");
    EXPECT_FALSE(maker->isChecked());
    EXPECT_NE(shown_child_with_text<QCheckBox>(
                  *dialog, "Other: a machine that is not listed, set up by hand"),
              nullptr);
    testing::run_ui_tasks();
    QTest::qWait(200);
    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*dialog, folder / "initial-setup.png"));

    // Through the pages as a user clicks them.
    const auto next_to = [&](const QString& title) {
        QPushButton* next = shown_child_with_text<QPushButton>(*dialog, "Next");
        EXPECT_NE(next, nullptr);
        if (next == nullptr)
            return false;
        QTest::mouseClick(next, Qt::LeftButton);
        return settle([&] { return label_text(*dialog, "velloran-step-title") == title; });
    };
    tick(maker);
    EXPECT_TRUE(maker->isChecked());
    ASSERT_TRUE(next_to("Your Machines"));
    ASSERT_TRUE(settle([&] {
        return shown_child_with_text<QCheckBox>(*dialog, "Sienci AltMill (4x4)") != nullptr;
    }));
    tick(shown_child_with_text<QCheckBox>(*dialog, "Sienci AltMill (4x4)"));
    ASSERT_TRUE(next_to("Accessories"));
    ASSERT_TRUE(next_to("Default Machine"));
    ASSERT_TRUE(next_to("Review & Finish"));
    QPushButton* finish = nullptr;
    ASSERT_TRUE(
        settle([&] { return (finish = shown_child_with_text<QPushButton>(*dialog, "Finish")); }));
    QTest::mouseClick(finish, Qt::LeftButton);
    ASSERT_TRUE(settle([&] {
        const auto current = controller->machines->current_machine();
        return current && current->name == "Sienci AltMill (4x4)";
    }));
    EXPECT_TRUE(controller->machines->current_machine()->is_default_machine);
    ASSERT_TRUE(settle([] { return wizard_dialog() == nullptr; }));
}

}  // namespace
}  // namespace velloran_qt::initial_setup_window_test
