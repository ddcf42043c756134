// The machine manager from the whole window under Xvfb over the built
// server: the "Manage Machines..." entry opens the manager, the list marks
// the default machine, the selected machine's editor shows its travel rows,
// and a screenshot is left in the test's output folder.

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "fit_check.hpp"
#include "velloran_qt/dialogs.hpp"
#include "velloran_ui_app/controllers/library/machine_definition.hpp"
#include "velloran_ui_app/controllers/library/machine_writes.hpp"
#include "widget_lookup.hpp"
#include "wired_window.hpp"

namespace velloran_qt::machine_manager_window_test {
namespace {

namespace library = velloran_ui_app::controllers::library;
using MachineManagerScreenshot = testing::WindowQtApp;
using testing::child_with_text;
using testing::settle;

TEST_F(MachineManagerScreenshot, ManageMachinesListsTheLibraryAndEditsTheSelectedMachine) {
    const std::filesystem::path folder = testing::output_folder();
    ASSERT_FALSE(folder.empty());
    testing::WiredWindow window;
    ASSERT_NO_FATAL_FAILURE(window.connect());
    const velloran_ui_app::services::ServerConnection connection = window.connection();

    // A default machine, so the list has one to mark.
    velloran_ui_app::services::machine::MachineState machines;
    machines.set_connection(connection);
    library::MachineDefinition laser = library::MachineDefinition::new_machine();
    laser.name = "Shop Laser";
    laser.supports_laser = true;
    const auto created = library::create_library_machine(
        std::make_shared<const velloran_ui_app::services::ServerConnection>(connection),
        laser.to_write());
    ASSERT_TRUE(created);
    ASSERT_TRUE(library::make_default_library_machine(machines, created->id));

    ASSERT_NO_FATAL_FAILURE(window.open({.dialogs = dialogs::make_dialog_service()}));

    QAction* entry = testing::menu_entry(*window.frame, "Manage Machines...");
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    ASSERT_TRUE(settle([] { return testing::visible_manager_dialog() != nullptr; }));
    QDialog* dialog = testing::visible_manager_dialog();
    EXPECT_EQ(dialog->windowTitle(), "Machines");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, testing::kWindowWaitMs));
    auto* list = dialog->findChild<QTreeWidget*>("velloran-list");
    ASSERT_TRUE(settle([&] { return list->topLevelItemCount() > 0; }));

    QTreeWidgetItem* marked = nullptr;
    for (QTreeWidgetItemIterator it(list); *it != nullptr; ++it)
        if ((*it)->text(0) == "Shop Laser (default)")
            marked = *it;
    ASSERT_NE(marked, nullptr) << "the default machine's row";
    list->setCurrentItem(marked);
    ASSERT_TRUE(
        settle([&] { return child_with_text<QPushButton>(*dialog, "Save Changes") != nullptr; }));
    ASSERT_TRUE(settle([&] {
        return list->currentItem() != nullptr && list->currentItem()->text(0) == marked->text(0);
    }));
    EXPECT_NE(child_with_text<QLabel>(*dialog, "X (mm):"), nullptr);
    EXPECT_NE(child_with_text<QPushButton>(*dialog, "Make Default"), nullptr);
    EXPECT_FALSE(child_with_text<QPushButton>(*dialog, "Make Default")->isEnabled());
    EXPECT_TRUE(child_with_text<QPushButton>(*dialog, "Add")->isEnabled());
    testing::run_ui_tasks();
    QTest::qWait(200);

    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*dialog, folder / "manage-machines.png"));

    // At its default size every field and tab of the form shows whole, on
    // each tab.
    EXPECT_EQ(dialog->size(), QSize(960, 640));
    auto* tabs = dialog->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        testing::run_ui_tasks();
        QCoreApplication::processEvents();
        EXPECT_EQ(testing::cut_off_widgets(*dialog), std::vector<std::string>{})
            << "tab " << tabs->tabText(i).toStdString();
    }

    dialog->reject();
    testing::run_ui_tasks();
}

}  // namespace
}  // namespace velloran_qt::machine_manager_window_test
