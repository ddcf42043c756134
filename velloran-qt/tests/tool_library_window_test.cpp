// The tool library dialog from the whole window under Xvfb over the built
// server and its seeded library: the "Tool Library..." entry opens the
// manager, selecting a tool shows its page, selecting a preset its form,
// whose "Edit..." button opens the materials filter; screenshots of each are
// left in the test's output folder.

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "fit_check.hpp"
#include "velloran_client/library/replica.hpp"
#include "velloran_qt/dialogs.hpp"
#include "widget_lookup.hpp"
#include "wired_window.hpp"

namespace velloran_qt::tool_library_window_test {
namespace {

using ToolLibraryScreenshot = testing::WindowQtApp;
using testing::settle;
using testing::shown_child_with_text;
using testing::visible_dialog;

// How many rows the item hangs under.
int depth_of(const QTreeWidgetItem* item) {
    int depth = 0;
    for (const QTreeWidgetItem* up = item->parent(); up != nullptr; up = up->parent())
        ++depth;
    return depth;
}

TEST_F(ToolLibraryScreenshot, TheToolLibraryOpensFromTheMenuAndShowsTheSelectedToolsPage) {
    const std::filesystem::path folder = testing::output_folder();
    ASSERT_FALSE(folder.empty());
    testing::WiredWindow window;
    ASSERT_NO_FATAL_FAILURE(window.connect());
    ASSERT_FALSE(velloran_client::library::library_snapshot(*window.library->core())->tools.empty())
        << "the server seeds its library";
    ASSERT_NO_FATAL_FAILURE(window.open({.dialogs = dialogs::make_dialog_service()}));

    QAction* entry = testing::menu_entry(*window.frame, "Tool Library...");
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    ASSERT_TRUE(settle([] { return testing::visible_manager_dialog() != nullptr; }));
    QDialog* dialog = testing::visible_manager_dialog();
    EXPECT_EQ(dialog->windowTitle(), "Tool Library");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, testing::kWindowWaitMs));
    auto* list = dialog->findChild<QTreeWidget*>("velloran-list");
    ASSERT_TRUE(settle([&] { return list->topLevelItemCount() > 0; }));

    // The first tool row: a maker, a kind, then its tools.
    QTreeWidgetItem* first_tool = nullptr;
    for (QTreeWidgetItemIterator it(list); *it != nullptr && first_tool == nullptr; ++it)
        if ((*it)->parent() != nullptr && (*it)->parent()->parent() != nullptr &&
            (*it)->parent()->parent()->parent() == nullptr)
            first_tool = *it;
    ASSERT_NE(first_tool, nullptr);
    const QString tool_text = first_tool->text(0);
    list->setCurrentItem(first_tool);
    ASSERT_TRUE(settle(
        [&] { return shown_child_with_text<QPushButton>(*dialog, "Save Tool") != nullptr; }));
    ASSERT_TRUE(settle([&] {
        return list->currentItem() != nullptr && list->currentItem()->text(0) == tool_text;
    }));
    EXPECT_TRUE(tool_text.endsWith(")")) << tool_text.toStdString();
    EXPECT_TRUE(shown_child_with_text<QPushButton>(*dialog, "Save Tool")->isEnabled());
    EXPECT_NE(shown_child_with_text<QPushButton>(*dialog, "Add Tool"), nullptr);
    testing::run_ui_tasks();
    QTest::qWait(200);

    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*dialog, folder / "tool-library.png"));
    EXPECT_EQ(dialog->size(), QSize(960, 640));
    EXPECT_EQ(testing::cut_off_widgets(*dialog), std::vector<std::string>{}) << "a tool's page";

    // A preset of a tool: its form with the save button, then its
    // materials filter.
    QTreeWidgetItem* first_preset = nullptr;
    for (QTreeWidgetItemIterator it(list); *it != nullptr && first_preset == nullptr; ++it)
        if (depth_of(*it) == 3)
            first_preset = *it;
    ASSERT_NE(first_preset, nullptr) << "the seeded library has presets";
    list->setCurrentItem(first_preset);
    ASSERT_TRUE(settle(
        [&] { return shown_child_with_text<QPushButton>(*dialog, "Save Preset") != nullptr; }));
    EXPECT_TRUE(shown_child_with_text<QPushButton>(*dialog, "Save Preset")->isEnabled());
    testing::run_ui_tasks();
    QTest::qWait(200);
    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*dialog, folder / "tool-library-preset.png"));
    EXPECT_EQ(testing::cut_off_widgets(*dialog), std::vector<std::string>{}) << "a preset's form";
    // A cutting preset's form has more tabs than a laser's.
    QTreeWidgetItem* cutting = nullptr;
    for (QTreeWidgetItemIterator it(list); *it != nullptr && cutting == nullptr; ++it)
        if (depth_of(*it) == 3 && (*it)->parent()->text(0).endsWith("(Flat Endmill)"))
            cutting = *it;
    ASSERT_NE(cutting, nullptr);
    list->setCurrentItem(cutting);
    ASSERT_TRUE(settle([&] {
        auto* tabs = dialog->findChild<QTabWidget*>();
        return tabs != nullptr && tabs->count() > 2 &&
               shown_child_with_text<QPushButton>(*dialog, "Save Preset") != nullptr;
    }));
    testing::run_ui_tasks();
    QTest::qWait(200);
    auto* tabs = dialog->findChild<QTabWidget*>();
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        testing::run_ui_tasks();
        QCoreApplication::processEvents();
        EXPECT_EQ(testing::cut_off_widgets(*dialog), std::vector<std::string>{})
            << "a cutting preset's tab " << tabs->tabText(i).toStdString();
    }
    tabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(
        testing::save_grab(*dialog, folder / "tool-library-cutting-preset.png"));

    QPushButton* edit = shown_child_with_text<QPushButton>(*dialog, "Edit...");
    ASSERT_NE(edit, nullptr);
    edit->click();
    ASSERT_TRUE(settle([] { return visible_dialog("Materials") != nullptr; }));
    QDialog* filter = visible_dialog("Materials");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(filter, testing::kWindowWaitMs));
    const auto labels = filter->findChildren<QLabel*>();
    EXPECT_TRUE(std::ranges::any_of(
        labels, [](QLabel* label) { return label->text() == "Ticked:" && label->isVisible(); }));
    testing::run_ui_tasks();
    QTest::qWait(200);
    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*filter, folder / "material-filter.png"));
    filter->reject();
    testing::run_ui_tasks();

    dialog->reject();
    testing::run_ui_tasks();
}

}  // namespace
}  // namespace velloran_qt::tool_library_window_test
