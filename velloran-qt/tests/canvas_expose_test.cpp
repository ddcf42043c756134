// The GPU canvas under Xvfb, in the whole window over the built server: a
// dialog shown over it and closed again leaves none of its pixels on the
// canvas (the canvas draws again when the X server exposes it), with no
// zoom or other change asking for a frame. The screen before and after is
// left as PNGs in the test's output folder.

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QMainWindow>
#include <QPalette>
#include <QScreen>
#include <QTest>
#include <filesystem>

#include <gtest/gtest.h>

#include "lib_qt/canvas_window.hpp"
#include "recording_dialogs.hpp"
#include "velloran_qt/canvas/state.hpp"
#include "velloran_qt/main_window.hpp"
#include "velloran_ui_app/controllers/main.hpp"
#include "widget_lookup.hpp"
#include "wired_window.hpp"

namespace velloran_qt::canvas_expose_test {
namespace {

using CanvasExposeScreenshot = testing::WindowQtApp;
using testing::settle;

// A colour the canvas never draws.
const QColor kCover(255, 0, 255);

// The screen's pixels over the canvas window.
QImage canvas_on_screen(lib_qt::CanvasWindow& canvas) {
    const QPoint at = canvas.mapToGlobal(QPoint(0, 0));
    return canvas.screen()
        ->grabWindow(0, at.x(), at.y(), canvas.width(), canvas.height())
        .toImage();
}

int cover_pixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += QColor(image.pixel(x, y)) == kCover;
    return count;
}

TEST_F(CanvasExposeScreenshot, ADialogClosedOverTheCanvasLeavesNoneOfItsPixels) {
    const std::filesystem::path folder = testing::output_folder();
    ASSERT_FALSE(folder.empty());
    testing::WiredWindow window;
    ASSERT_NO_FATAL_FAILURE(
        window.open({.dialogs = std::make_shared<testing::RecordingDialogs>()}));
    velloran_ui_app::controllers::main::open_first_project(*window.controller, std::nullopt);
    lib_qt::CanvasWindow* canvas = nullptr;
    bridge::with_main_window([&](MainWindow& main) { canvas = main.canvas_window(); });
    ASSERT_NE(canvas, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas, testing::kWindowWaitMs));
    // The canvas has drawn: its far corner shows its background.
    const auto background = window.built.shares.canvas->lock()->colours.background;
    const QColor expected(background[0], background[1], background[2]);
    ASSERT_TRUE(settle([&] {
        const QImage shot = canvas_on_screen(*canvas);
        return !shot.isNull() && QColor(shot.pixel(shot.width() - 12, 12)) == expected;
    }));

    // A dialog over the middle of the canvas, shown until the screen has it.
    QDialog cover(window.frame);
    cover.setWindowTitle(QStringLiteral("Cover"));
    QPalette palette = cover.palette();
    palette.setColor(QPalette::Window, kCover);
    cover.setPalette(palette);
    cover.setAutoFillBackground(true);
    cover.resize(canvas->width() / 2, canvas->height() / 2);
    cover.move(canvas->mapToGlobal(QPoint(canvas->width() / 4, canvas->height() / 4)));
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover, testing::kWindowWaitMs));
    QImage covered;
    ASSERT_TRUE(settle([&] {
        covered = canvas_on_screen(*canvas);
        return cover_pixels(covered) > canvas->width() * canvas->height() / 8;
    }));
    ASSERT_NO_FATAL_FAILURE(testing::save_png(covered, folder / "canvas-covered.png"));

    // Closed: the canvas shows through again, with nothing of the dialog.
    cover.close();
    QImage uncovered;
    EXPECT_TRUE(settle([&] {
        uncovered = canvas_on_screen(*canvas);
        return cover_pixels(uncovered) == 0;
    })) << cover_pixels(uncovered)
        << " pixels of the closed dialog are left on the canvas";
    ASSERT_NO_FATAL_FAILURE(testing::save_png(uncovered, folder / "canvas-uncovered.png"));
}

}  // namespace
}  // namespace velloran_qt::canvas_expose_test
