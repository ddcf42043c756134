/*
 * Drives the About dialog as a user would, by clicking its buttons, and checks the outcome in two
 * ways: through the text of describe_about_windows and through the widgets themselves. The fixture
 * finds windows by object name or title among the application's top-level widgets, so those names
 * are part of what the tests fix. Each test shows its own dialog, and the tear-down closes what is
 * left open.
 */
#include "lib_qt/about.hpp"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qt_test_app.hpp"

namespace lib_qt::about_test {
namespace {

using about::bridge::ffi::Events;

// The capitals and hyphen in the id Data-Dir show that the description gives ids unchanged.
AboutContent sample_content() {
    return {
        .title = "About Velloran",
        .heading = "Velloran 0.1.0",
        .lines = {{"version", "Version", "0.1.0"},
                  {"Data-Dir", "Data folder", "/home/u/.velloran"}},
        .buttons = {{"copy", "Copy Details"}},
        .notices = "Notices of the libraries\nsecond line",
    };
}

class AboutDialog : public testing::QtApp {
  protected:
    void TearDown() override {
        // A window left open would turn up in the next test's lookups and counts.
        for (auto* widget : QApplication::topLevelWidgets())
            widget->close();
        QtApp::TearDown();
    }
    static QDialog* about_box() {
        // Visibility counts too, because a closed dialog can stay in the list until it is deleted.
        for (auto* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "about-box" && widget->isVisible())
                return qobject_cast<QDialog*>(widget);
        return nullptr;
    }
    static QPushButton* button(const char* name) {
        auto* box = about_box();
        // Null without an open dialog or a button of that name, so tests that click rely on both
        // being there.
        return box ? box->findChild<QPushButton*>(name) : nullptr;
    }
    static int visible_notices_windows() {
        int count = 0;
        for (auto* widget : QApplication::topLevelWidgets())
            if (widget->windowTitle() == "Third-Party Notices" && widget->isVisible())
                ++count;
        return count;
    }
    std::vector<std::string> pressed;
};

TEST_F(AboutDialog, NothingOpenDescribesAsEmpty) {
    EXPECT_EQ(describe_about_windows(), "");
}

TEST_F(AboutDialog, DescribesTheContentInOrderWithTheButtons) {
    show_about(sample_content(), Events([this](const std::string& id) { pressed.push_back(id); }));
    EXPECT_EQ(describe_about_windows(),
              "about About Velloran\n"
              "heading Velloran 0.1.0\n"
              "line version Version: 0.1.0\n"
              "line Data-Dir Data folder: /home/u/.velloran\n"
              "button copy Copy Details\n"
              "button notices Third-Party Notices...\n"
              "button close Close");
    ASSERT_NE(about_box(), nullptr);
    // The default button is the one Enter presses.
    EXPECT_TRUE(button("about-button-close")->isDefault());
}

TEST_F(AboutDialog, EmptyListsLeaveTheDialogsOwnButtons) {
    // Even with no caller buttons and empty notices, the notices and close buttons are present.
    show_about({.title = "T", .heading = "H", .lines = {}, .buttons = {}, .notices = ""},
               Events(nullptr));
    EXPECT_EQ(describe_about_windows(),
              "about T\nheading H\nbutton notices Third-Party Notices...\nbutton close Close");
}

TEST_F(AboutDialog, ACallerButtonReportsItsIdAndLeavesTheDialogOpen) {
    show_about(sample_content(), Events([this](const std::string& id) { pressed.push_back(id); }));
    auto* copy = button("about-button-copy");
    ASSERT_NE(copy, nullptr);
    copy->click();
    // The second click shows that the button keeps working after its first report.
    copy->click();
    EXPECT_EQ(pressed, (std::vector<std::string>{"copy", "copy"}));
    EXPECT_NE(about_box(), nullptr);
    EXPECT_TRUE(describe_about_windows().starts_with("about "));

    button("about-button-close")->click();
    EXPECT_EQ(about_box(), nullptr);
    EXPECT_EQ(describe_about_windows(), "");
}

TEST_F(AboutDialog, NoticesTwiceRaiseOneWindowThatOutlivesTheDialog) {
    show_about(sample_content(), Events(nullptr));
    button("about-button-notices")->click();
    // The second click must reuse the window already open; a new one would make the count 2.
    button("about-button-notices")->click();
    EXPECT_EQ(visible_notices_windows(), 1);
    const auto description = describe_about_windows();
    // Only the first line of the notices is described. The length covers the whole text: 24
    // characters, the line break and 11 more make 36.
    EXPECT_TRUE(description.ends_with("\nnotices Notices of the libraries\nnotices-length 36"))
        << description;

    button("about-button-close")->click();
    EXPECT_EQ(visible_notices_windows(), 1);
    // With the dialog gone, the description starts directly with the notices.
    EXPECT_EQ(describe_about_windows(), "notices Notices of the libraries\nnotices-length 36");
}

TEST_F(AboutDialog, ShowingAgainReplacesTheDialogAtItsPlace) {
    show_about(sample_content(), Events(nullptr));
    auto* first = about_box();
    ASSERT_NE(first, nullptr);
    // A position set by hand, so that the second dialog cannot land there by default.
    first->move(300, 200);
    auto content = sample_content();
    content.title = "About Velloran again";
    show_about(content, Events(nullptr));
    auto* second = about_box();
    ASSERT_NE(second, nullptr);
    // A new dialog is built rather than the old one refilled.
    EXPECT_NE(second, first);
    EXPECT_EQ(second->pos(), QPoint(300, 200));
    EXPECT_TRUE(describe_about_windows().starts_with("about About Velloran again\n"));
    int open = 0;
    // Each comparison adds 0 or 1; the replaced dialog may still be listed but must be hidden.
    for (auto* widget : QApplication::topLevelWidgets())
        open += widget->objectName() == "about-box" && widget->isVisible();
    EXPECT_EQ(open, 1);
}

}  // namespace
}  // namespace lib_qt::about_test
