// Runs under Xvfb (CTest label gui): the main window drawn for real.

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "lib_qt/ui_task_queue.hpp"
#include "qt_app.hpp"
#include "velloran_qt/main_window.hpp"
#include "velloran_qt/notice.hpp"
#include "velloran_qt/ui.hpp"

namespace velloran_qt::main_window_screenshot_test {
namespace {

class Controllers final : public ui::WiredControllers {
  public:
    std::unique_ptr<bridge::ffi::Events> make_events(const ui::WindowShares&) override {
        return std::make_unique<testing::RecordingEvents>(std::make_shared<testing::EventRecord>());
    }
    void attach_window(const ui::WindowShares&) override {}
};

bool near_orange(const QColor& colour) {
    return colour.red() > 220 && colour.green() > 120 && colour.green() < 180 && colour.blue() < 60;
}

class MainWindowScreenshot : public testing::QtApp {};

TEST_F(MainWindowScreenshot, TheWindowShowsTwoIssuesAndANoticeWithProgress) {
    const char* output = std::getenv("VELLORAN_TEST_OUTPUT");
    ASSERT_NE(output, nullptr);
    const std::filesystem::path folder(output);
    std::filesystem::create_directories(folder);
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");

    const auto built =
        ui::build_ui([](const lib_ui_kit::Executor&) { return std::make_shared<Controllers>(); },
                     lib_qt::ui_executor(), nullptr);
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

    QMainWindow* frame = nullptr;
    bridge::with_main_window([&](MainWindow& window) { frame = window.frame(); });
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame, testing::kWindowWaitMs));
    testing::run_ui_tasks();

    const QImage shot = frame->grab().toImage();
    ASSERT_TRUE(shot.save(QString::fromStdString((folder / "main-window.png").string()), "PNG"));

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
