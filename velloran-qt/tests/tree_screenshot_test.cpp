// Runs under Xvfb (CTest label gui): the project tree drawn for real in the
// main window, with a dimmed disabled operation and a selected row.

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMainWindow>
#include <QPalette>
#include <QTest>
#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "qt_app.hpp"
#include "tree_row_support.hpp"
#include "velloran_qt/main_window.hpp"
#include "velloran_qt/project_tree_view.hpp"
#include "velloran_qt/ui.hpp"
#include "widget_lookup.hpp"

namespace velloran_qt::tree_screenshot_test {
namespace {

using testing::checkable;
using testing::row;

// The list is flat and in display order; nesting comes from the depth given first in each row.
// "Pocket 1 (3 paths)" at depth 3 belongs to "Roughing (2)" at depth 2 just above it.
std::vector<TreeRow> bracket_rows() {
    std::vector<TreeRow> rows{
        row(0, "Project", true, true),
        row(1, "Parts", true, true),
        checkable(row(2, "Bracket", true, false), true),
        checkable(row(2, "Lid", true, true), true),
        row(3, "Outline (modified, waste)"),
        row(3, "Path 2"),
        row(1, "Operations", true, true),
        checkable(row(2, "Roughing (2)", true, true), true),
        checkable(row(3, "Pocket 1 (3 paths)"), true),
        checkable(row(3, "Facing 1"), false),
        checkable(row(2, "Contour 1 (2 paths)"), true),
        row(1, "Tools", true, true),
        row(2, "Flat (6.35 mm)"),
    };
    // Rows are addressed by position from here on: 7 is "Roughing (2)", 8 "Pocket 1 (3 paths)", 9
    // "Facing 1" and 10 "Contour 1 (2 paths)". A row inserted above them shifts these numbers and
    // the two constants below.
    rows[7].icon = "test-mark";
    rows[8].icon = "test-mark";
    rows[9].icon = "test-mark";
    rows[9].dimmed = true;
    rows[10].icon = "test-mark";
    rows[10].selected = true;
    return rows;
}

// Has to name the row that bracket_rows() marks as selected, as kDimmedRow has to name the dimmed
// one.
constexpr size_t kSelectedRow = 10;
constexpr size_t kDimmedRow = 9;

// Adds up the differences of the three channels and ignores alpha. Differences of 2, 3 and 1 give
// 6 and still match; one more step in any channel does not.
bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue()) <=
           6;
}

class TreeScreenshot : public testing::ScreenshotApp {};

TEST_F(TreeScreenshot, TheWindowsTreeShowsTheRowsWithTheSelectionBehindItsRow) {
    const auto built = testing::build_idle_window();
    ASSERT_TRUE(built.has_value());
    bridge::post_window_call([](MainWindow& window) {
        window.set_window_title("Velloran - bracket.vlrn");
        window.set_tabs({"bracket.vlrn"}, 0);
        window.set_tree(bracket_rows(), -1);
    });
    // Runs the posted call, so the rows are in the tree before the test looks at it.
    testing::run_ui_tasks();

    ProjectTreeView* tree = nullptr;
    bridge::with_main_window([&](MainWindow& window) { tree = window.tree_view(); });
    QMainWindow* frame = testing::exposed_frame();
    ASSERT_NE(frame, nullptr);
    testing::run_ui_tasks();

    // The picture covers the whole frame, not just the tree, so positions in the tree have to be
    // mapped to the frame before a pixel is read.
    const QImage shot = frame->grab().toImage();
    ASSERT_NO_FATAL_FAILURE(testing::save_png(shot, folder / "project-tree.png"));

    EXPECT_TRUE(tree->isVisible());
    EXPECT_EQ(tree->row_item(kSelectedRow)->text(0), "Contour 1 (2 paths)");
    EXPECT_EQ(tree->row_item(kDimmedRow)->foreground(0).color(),
              tree->palette().color(QPalette::Disabled, QPalette::Text));

    // Behind the selected row's text, right of its last letter, the
    // selection colour (the window may or may not be the active one).
    const double ratio = shot.devicePixelRatio();
    // visualItemRect() answers in viewport coordinates, hence the mapping from the viewport below.
    const QRect row_rect = tree->visualItemRect(tree->row_item(kSelectedRow));
    const QPoint behind =
        tree->viewport()->mapTo(frame, QPoint(row_rect.right() - 6, row_rect.center().y()));
    // Widget positions are in logical pixels, the grabbed image in device pixels. At a ratio of 2,
    // the point (300, 40) is read at (600, 80).
    const QColor seen = shot.pixelColor(behind * ratio);
    const QColor active = tree->palette().color(QPalette::Active, QPalette::Highlight);
    const QColor inactive = tree->palette().color(QPalette::Inactive, QPalette::Highlight);
    EXPECT_TRUE(near(seen, active) || near(seen, inactive))
        << "seen " << seen.name().toStdString() << ", highlight " << active.name().toStdString()
        << " or " << inactive.name().toStdString();

    // A row that is not selected keeps the base colour there.
    const QRect plain_rect = tree->visualItemRect(tree->row_item(kDimmedRow));
    // The same offset from the right edge as for the selected row, so the two samples differ in
    // their row alone.
    const QPoint plain =
        tree->viewport()->mapTo(frame, QPoint(plain_rect.right() - 6, plain_rect.center().y()));
    EXPECT_FALSE(near(shot.pixelColor(plain * ratio), seen));
}

}  // namespace
}  // namespace velloran_qt::tree_screenshot_test
