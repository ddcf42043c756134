#pragma once
// What the window and dialog tests look up on screen: a visible dialog by
// its title or by a child it holds, a child widget by its text, a menu
// entry of the main window, and the output folder their pictures are left
// in.

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QString>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "qt_app.hpp"
#include "velloran_qt/bridge.hpp"
#include "velloran_qt/main_window.hpp"

namespace velloran_qt::testing {

// The first visible top-level dialog that `matches`; null when none.
inline QDialog* visible_dialog_where(const std::function<bool(QDialog&)>& matches) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget);
            dialog != nullptr && dialog->isVisible() && matches(*dialog))
            return dialog;
    return nullptr;
}

// The visible dialog of that title; null when none.
inline QDialog* visible_dialog(const QString& title) {
    return visible_dialog_where([&](QDialog& dialog) { return dialog.windowTitle() == title; });
}

// The visible dialog holding a `Child` of that object name; null when none.
template <class Child>
QDialog* visible_dialog_holding(const char* name) {
    return visible_dialog_where(
        [&](QDialog& dialog) { return dialog.findChild<Child*>(name) != nullptr; });
}

// The visible manager dialog (of machines, tools, presets): the one with
// the list of its entries; null when none.
inline QDialog* visible_manager_dialog() {
    return visible_dialog_holding<QTreeWidget>("velloran-list");
}

// The first child of `parent` of that type showing `text`, shown or not;
// null when none.
template <class Widget>
Widget* child_with_text(QWidget& parent, const QString& text) {
    for (auto* widget : parent.findChildren<Widget*>())
        if (widget->text() == text)
            return widget;
    return nullptr;
}

// The child of `parent` of that type that edits the form row with this key
// (its "velloran-key" property); null when none.
template <class Widget>
Widget* keyed_child(const QWidget& parent, const QString& key) {
    for (auto* widget : parent.findChildren<Widget*>())
        if (widget->property("velloran-key").toString() == key)
            return widget;
    return nullptr;
}

// The first visible child of `parent` of that type showing `text`; null
// when none.
template <class Widget>
Widget* shown_child_with_text(QWidget& parent, const QString& text) {
    for (auto* widget : parent.findChildren<Widget*>())
        if (widget->text() == text && widget->isVisible())
            return widget;
    return nullptr;
}

// The first entry of the menu, or of its submenus depth first, whose text
// `matches`; null when none.
inline QAction* menu_entry_where(QMenu& menu, const std::function<bool(const QString&)>& matches) {
    for (QAction* action : menu.actions()) {
        if (matches(action->text()))
            return action;
        if (action->menu() != nullptr)
            if (QAction* found = menu_entry_where(*action->menu(), matches))
                return found;
    }
    return nullptr;
}

// The first entry of the menu bar's menus whose text `matches`; null when
// none.
inline QAction* menu_entry_where(QMainWindow& frame,
                                 const std::function<bool(const QString&)>& matches) {
    for (QAction* top : frame.menuBar()->actions())
        if (top->menu() != nullptr)
            if (QAction* found = menu_entry_where(*top->menu(), matches))
                return found;
    return nullptr;
}

// The menu entry reading `text`; null when none.
inline QAction* menu_entry(QMainWindow& frame, const QString& text) {
    return menu_entry_where(frame, [&](const QString& entry) { return entry == text; });
}

// The menu entry whose text starts with `prefix` ("Undo" for "Undo
// Rename"); null when none.
inline QAction* menu_entry_starting(QMainWindow& frame, const QString& prefix) {
    return menu_entry_where(frame, [&](const QString& entry) { return entry.startsWith(prefix); });
}

// The folder a test leaves its pictures in (VELLORAN_TEST_OUTPUT), made if
// missing; empty, with a failure noted, when the variable is not set.
inline std::filesystem::path output_folder() {
    const char* output = std::getenv("VELLORAN_TEST_OUTPUT");
    if (output == nullptr) {
        ADD_FAILURE() << "VELLORAN_TEST_OUTPUT names no output folder";
        return {};
    }
    const std::filesystem::path folder(output);
    std::filesystem::create_directories(folder);
    return folder;
}

// The application of a test that leaves pictures under Xvfb: the output
// folder made and the platform checked to be the display's, not offscreen.
class ScreenshotApp : public QtApp {
  protected:
    void SetUp() override {
        QtApp::SetUp();
        folder = output_folder();
        ASSERT_FALSE(folder.empty());
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    }

    std::filesystem::path folder;
};

// The main window's frame once the display has exposed it; null when there
// is none or it never shows.
inline QMainWindow* exposed_frame() {
    QMainWindow* frame = nullptr;
    bridge::with_main_window([&](MainWindow& window) { frame = window.frame(); });
    return frame != nullptr && QTest::qWaitForWindowExposed(frame, kWindowWaitMs) ? frame : nullptr;
}

// Saves `image` as a PNG at `path`; a null image fails.
inline void save_png(const QImage& image, const std::filesystem::path& path) {
    ASSERT_FALSE(image.isNull()) << path;
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG")) << path;
}

// Saves what `widget` paints as a PNG at `path`.
inline void save_grab(QWidget& widget, const std::filesystem::path& path) {
    save_png(widget.grab().toImage(), path);
}

// Waits until `dialog` is on screen, saves its picture at `path` and checks
// that it shows more than a blank surface.
inline void save_dialog_picture(QDialog& dialog, const std::filesystem::path& path) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kWindowWaitMs));
    const QImage image = dialog.grab().toImage();
    ASSERT_NO_FATAL_FAILURE(save_png(image, path));
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 8U) << path;
}

}  // namespace velloran_qt::testing
