// Runs under Xvfb (CTest label gui): the About dialog drawn for real.

#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "lib_qt/about.hpp"
#include "lib_qt/application.hpp"

namespace lib_qt::about_screenshot_test {
namespace {

// The icon is one plain red, so finding that red in the grabbed picture proves that the file was
// loaded and painted, not merely set. Both PNG files stay in the output folder.
TEST(AboutScreenshot, TheDialogShowsItsHeadingAndIcon) {
    // An unset variable ends the test here, before an application exists that would need shutting
    // down.
    const char* output = std::getenv("VELLORAN_TEST_OUTPUT");
    ASSERT_NE(output, nullptr);
    const std::filesystem::path folder(output);
    std::filesystem::create_directories(folder);
    const auto icon_path = folder / "about-icon.png";
    QImage icon(256, 256, QImage::Format_ARGB32);
    icon.fill(QColor(220, 40, 40));
    ASSERT_TRUE(icon.save(QString::fromStdString(icon_path.string()), "PNG"));

    // The platform comes from the test's environment (xcb on Xvfb).
    start_application("velloran-lib-qt-test", "", icon_path.string(), "");
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    show_about({.title = "About Velloran",
                .heading = "Velloran 0.1.0",
                .lines = {{"version", "Version", "0.1.0"}, {"build", "Build", "debug"}},
                .buttons = {{"copy", "Copy Details"}},
                .notices = "notices"},
               about::bridge::ffi::Events(nullptr));
    QDialog* dialog = nullptr;
    for (auto* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "about-box")
            dialog = qobject_cast<QDialog*>(widget);
    ASSERT_NE(dialog, nullptr);
    // The picture is taken only once the window system has shown the dialog.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));

    const QImage shot = dialog->grab().toImage();
    ASSERT_TRUE(shot.save(QString::fromStdString((folder / "about-dialog.png").string()), "PNG"));

    auto* heading = dialog->findChild<QLabel*>("about-heading");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), "Velloran 0.1.0");
    EXPECT_TRUE(heading->font().bold());

    QLabel* icon_label = nullptr;
    // The icon's label is recognised by having a pixmap; with several, the last one would be
    // taken.
    for (auto* label : dialog->findChildren<QLabel*>())
        if (!label->pixmap().isNull())
            icon_label = label;
    ASSERT_NE(icon_label, nullptr);
    const auto ratio = shot.devicePixelRatio();
    // The pixmap's rect counts its own physical pixels, while widget positions are logical, hence
    // the division by its ratio.
    const QPoint centre = icon_label->mapTo(
        dialog, icon_label->pixmap().rect().center() / icon_label->pixmap().devicePixelRatio());
    const QColor background = dialog->palette().color(QPalette::Window);
    // The shot is in physical pixels again, so the logical point is multiplied by the shot's
    // ratio.
    const QColor inside = shot.pixelColor(centre * ratio);
    EXPECT_NE(inside, background);
    // The icon was filled with (220, 40, 40); the loose bounds leave room for scaling.
    EXPECT_GT(inside.red(), 150) << "the icon's red shows at its centre";
    EXPECT_LT(inside.green(), 100);

    dialog->close();
    shutdown_application();
}

}  // namespace
}  // namespace lib_qt::about_screenshot_test
