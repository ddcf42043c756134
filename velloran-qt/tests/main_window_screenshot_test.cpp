// Runs under Xvfb (CTest label gui): the main window drawn for real.

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "qt_app.hpp"
#include "velloran_qt/main_window.hpp"
#include "velloran_qt/notice.hpp"
#include "velloran_qt/ui.hpp"
#include "widget_lookup.hpp"

namespace velloran_qt::main_window_screenshot_test {
namespace {

bool near_orange(const QColor& colour) {
    return colour.red() > 220 && colour.green() > 120 && colour.green() < 180 && colour.blue() < 60;
}

class MainWindowScreenshot : public testing::ScreenshotApp {};

TEST_F(MainWindowScreenshot, TheWindowShowsTwoIssuesAndANoticeWithProgress) {
    const auto built = testing::build_idle_window();
    ASSERT_TRUE(built.has_value());
    bridge::post_window_call([](MainWindow& window) {
        window.set_window_title("Velloran - bracket.vlrn");
        window.set_tabs({"bracket.vlrn", "Untitled"}, 0);
        window.set_generation_buttons("Generate", true);
        window.set_generation_panel(
            {.title = "Toolpaths need attention",
             .title_tone = kToneOrange,
             .detail = "2 of 5 operations",
             .issues = {{"Pocket 1: no tool chosen", 0}, {"Contour 2: depth is 0", 0}}});
    });
    auto& notifier = *built->shares.notifier;
    notifier.show_text("Generating toolpaths", false);
    notifier.set_busy(true);
    notifier.set_fraction(0.4F);
    notifier.set_pending_changes(3);
    testing::run_ui_tasks();

    QMainWindow* frame = testing::exposed_frame();
    ASSERT_NE(frame, nullptr);
    testing::run_ui_tasks();

    const QImage shot = frame->grab().toImage();
    ASSERT_NO_FATAL_FAILURE(testing::save_png(shot, folder / "main-window.png"));

    QLabel* count = nullptr;
    for (auto* label : frame->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("\u26A0 2 issues"))
            count = label;
    ASSERT_NE(count, nullptr) << "the count label reads \"\u26A0 2 issues\"";
    EXPECT_TRUE(count->isVisible());
    auto* generate = frame->findChild<QPushButton*>("generate-button");
    ASSERT_NE(generate, nullptr);
    EXPECT_EQ(generate->text(), "Generate");

    const double ratio = shot.devicePixelRatio();
    const QRect area(count->mapTo(frame, QPoint(0, 0)) * ratio, count->size() * ratio);
    int orange = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            orange += near_orange(shot.pixelColor(x, y)) ? 1 : 0;
    EXPECT_GT(orange, 0) << "the count is drawn in orange";
}

}  // namespace
}  // namespace velloran_qt::main_window_screenshot_test
