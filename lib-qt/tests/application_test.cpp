/*
 * Exercises the application host: start and shutdown, the event loop with its UI tasks, the error
 * box, and what the host does with dialogs, paint events, file-open events, colour schemes and
 * window grabs. The ApplicationHost tests start and stop the application themselves, because a
 * process can hold only one at a time and the start is what they check. The others take theirs
 * from the testing::QtApp fixture. State that outlives a single test, such as the paint counter
 * and the file-open handler, is compared by difference or replaced at the end.
 */
#include "lib_qt/application.hpp"

#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib_qt/ui_task_queue.hpp"
#include "qt_test_app.hpp"

namespace lib_qt::application_test {
namespace {

// The name is fixed, so each call overwrites the file of the one before.
std::filesystem::path write_icon() {
    const auto path = std::filesystem::temp_directory_path() / "velloran-lib-qt-test-icon.png";
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 30));
    image.save(QString::fromStdString(path.string()), "PNG");
    return path;
}

TEST(ApplicationHost, ASecondStartKeepsTheFirstSettingsAndFilters) {
    const auto icon = write_icon();
    start_application("first-name", "first.desktop", icon.string(), "offscreen");
    auto* first = QCoreApplication::instance();
    ASSERT_NE(first, nullptr);
    // The child count stands in for the event filters: a second start that installed them again
    // would raise it.
    const auto children = first->children().size();
    // Every argument differs from the first start, so any setting taken over would show below.
    start_application("second-name", "second.desktop", "", "minimal");
    EXPECT_EQ(QCoreApplication::instance(), first);
    EXPECT_EQ(QCoreApplication::applicationName(), "first-name");
    EXPECT_EQ(QGuiApplication::desktopFileName(), "first.desktop");
    EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
    EXPECT_FALSE(QGuiApplication::windowIcon().isNull());
    EXPECT_EQ(first->children().size(), children) << "no second pair of filters";
    // The application must be gone afterwards, or the next test's start would be ignored like the
    // second one here.
    shutdown_application();
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST(ApplicationHost, PlatformArgumentsAreThoseOfTheStart) {
    start_application("only-name", "", "", "");
    // The tests' environment chooses offscreen when no platform is passed.
    EXPECT_EQ(QCoreApplication::arguments(), QStringList{"only-name"});
    EXPECT_TRUE(QGuiApplication::windowIcon().isNull()) << "an empty icon path sets no icon";
    shutdown_application();

    // A start after a shutdown is a first start again and takes its new platform.
    start_application("with-platform", "", "", "minimal");
    EXPECT_EQ(QGuiApplication::platformName(), "minimal");
    // Qt takes "-platform <name>" out of the arguments it keeps.
    EXPECT_EQ(QCoreApplication::arguments(), QStringList{"with-platform"});
    shutdown_application();
}

class ApplicationFilters : public testing::QtApp {};

TEST_F(ApplicationFilters, TheEventLoopRunsUiTasksUntilQuit) {
    std::vector<std::string> ran;
    post_ui_task([&] {
        ran.push_back("first");
        // Posted while the first task runs, when run_ui_tasks has already swapped the queue out.
        // The follow-up is thus first in an empty queue and schedules a run of its own.
        post_ui_task([&] {
            ran.push_back("follow-up");
            quit_application();
        });
    });
    // Only the follow-up quits the loop, so if its run were never scheduled this call would not
    // return.
    EXPECT_EQ(exec_application(), 0);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "follow-up"}));
}

TEST_F(ApplicationFilters, TheErrorBoxIsACriticalBoxWithOneOkButton) {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    // The box is modal: the check runs inside its loop and closes it.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        // The values are copied out before the click closes the box and are checked after the
        // call.
        buttons = static_cast<int>(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
    });
    // Blocks until the timer's lambda has clicked Ok, so the timer must be set up first.
    show_error_box("Velloran", "The window cannot start: no display");
    EXPECT_EQ(title, "Velloran");
    EXPECT_EQ(text, "The window cannot start: no display");
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A dialog wider than the screen it opens on, or standing off it, is made
// to fit the screen's free area as it is shown: its wrapped text takes the
// height the narrower width needs, and its buttons stay on the screen.
TEST_F(ApplicationFilters, DialogsFitTheScreenTheyOpenOn) {
    QWidget parent;
    parent.resize(300, 200);
    parent.show();
    // The free area leaves out panels and docks, so it can be smaller than the screen.
    const QRect area = parent.screen()->availableGeometry();
    struct Case {
        const char* what;
        QSize size;
        QPoint at;
        // The label wraps of itself; one that does not is made to.
        bool wraps = true;
    };
    // Each case breaks the fit in its own way. The second starts 20 pixels inside the bottom right
    // corner, so a dialog of 200 x 100 sticks out by about 180 and 80.
    const Case cases[] = {
        {"wider than the screen", QSize(area.width() * 2, 80), area.topLeft()},
        {"past the bottom right", QSize(200, 100), area.bottomRight() - QPoint(20, 20)},
        {"taller than the screen", QSize(200, area.height() * 3), area.topLeft()},
        {"held wide by a line that does not wrap", QSize(200, 80), area.topLeft(), false},
    };
    for (const Case& c : cases) {
        QDialog dialog(&parent);
        auto* layout = new QVBoxLayout(&dialog);
        auto* text = new QLabel(QString("a long issue line ").repeated(200), &dialog);
        text->setWordWrap(c.wraps);
        layout->addWidget(text);
        auto* close = new QPushButton(QStringLiteral("Close"), &dialog);
        layout->addWidget(close);
        dialog.resize(c.size);
        dialog.move(c.at);
        dialog.show();
        // Lets the events that follow showing the dialog take effect before it is measured.
        QCoreApplication::processEvents();
        // The frame includes the title bar and borders, which must be on the screen as well.
        const QRect shown = dialog.frameGeometry();
        EXPECT_TRUE(area.contains(shown)) << c.what << ": " << shown.x() << "," << shown.y() << " "
                                          << shown.width() << "x" << shown.height();
        // The button's place is taken in the dialog's coordinates: a dialog that fits could still
        // cut off its last row.
        const QRect button(close->mapTo(&dialog, QPoint(0, 0)), close->size());
        EXPECT_TRUE(dialog.rect().contains(button)) << c.what;
        // Only the first case checks the text's height: narrowing that dialog wraps the text into
        // more lines. A label lower than heightForWidth would hide some of them; one pixel is
        // allowed for rounding.
        if (&c == &cases[0]) {
            EXPECT_GE(text->height(), text->heightForWidth(text->width()) - 1);
        }
    }
    // A window that fits is left where it is.
    QDialog small(&parent);
    small.resize(120, 80);
    small.move(area.topLeft() + QPoint(10, 10));
    small.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(small.size(), QSize(120, 80));
    EXPECT_EQ(small.pos(), area.topLeft() + QPoint(10, 10));
}

TEST_F(ApplicationFilters, PaintEventsAreCountedAcrossWindows) {
    // The counter may already hold paints of earlier windows, so only the difference counts.
    const auto before = paint_count();
    for (int i = 0; i < 2; ++i) {
        QWidget widget;
        widget.resize(50, 40);
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        // repaint draws at once, without waiting for the event loop, so each window adds at least
        // one paint.
        widget.repaint();
        widget.close();
    }
    const auto after = paint_count();
    // At least, not exactly: showing a window can paint it as well.
    EXPECT_GE(after, before + 2);
}

TEST_F(ApplicationFilters, FileOpenEventsReachTheHandlerOnceInOrder) {
    // Paths that arrive before a handler wait for it; a null handler leaves
    // them waiting.
    QFileOpenEvent by_file(QStringLiteral("/tmp/one.vlrn"));
    // sendEvent returns whether the event was handled, which here means that a path was taken from
    // it.
    EXPECT_TRUE(QCoreApplication::sendEvent(qApp, &by_file));
    QFileOpenEvent by_url(QUrl::fromLocalFile(QStringLiteral("/tmp/tw\u00f6.vlrn")));
    EXPECT_TRUE(QCoreApplication::sendEvent(qApp, &by_url));
    // Neither a file nor a local URL: not consumed, no path.
    QFileOpenEvent remote(QUrl(QStringLiteral("https://example.invalid/x.vlrn")));
    EXPECT_FALSE(QCoreApplication::sendEvent(qApp, &remote));

    std::vector<std::filesystem::path> opened;
    // Must neither deliver nor drop the two waiting paths; the next call proves that they are
    // still there.
    set_file_open_handler(nullptr);
    EXPECT_TRUE(opened.empty());
    // The waiting paths are delivered inside this call, so the check below needs no event loop.
    set_file_open_handler([&](const std::filesystem::path& path) { opened.push_back(path); });
    EXPECT_EQ(opened, (std::vector<std::filesystem::path>{
                          "/tmp/one.vlrn", std::filesystem::path(u8"/tmp/tw\u00f6.vlrn")}));

    // With a handler in place the path goes straight to it and is not queued.
    QFileOpenEvent third(QStringLiteral("/tmp/three.vlrn"));
    EXPECT_TRUE(QCoreApplication::sendEvent(qApp, &third));
    EXPECT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened.back(), "/tmp/three.vlrn");
    // The handler above refers to the local vector, and the mailbox outlives this test. One that
    // captures nothing replaces it before the vector goes.
    set_file_open_handler([](const std::filesystem::path&) {});
}

TEST_F(ApplicationFilters, ColorSchemeFollowsTheChoiceElseThePalette) {
    // 2 chooses dark and 1 light; other values, here 0 and 7, follow the system.
    set_color_scheme(2);
    EXPECT_TRUE(is_dark_color_scheme());
    EXPECT_LT(QGuiApplication::palette().color(QPalette::Window).lightness(), 128);
    set_color_scheme(1);
    EXPECT_FALSE(is_dark_color_scheme());
    EXPECT_GE(QGuiApplication::palette().color(QPalette::Window).lightness(), 128);
    for (int follow_system : {0, 7}) {
        // Going dark first makes sure that the return to the style's own palette is a real change
        // where that palette is light.
        set_color_scheme(2);
        set_color_scheme(follow_system);
        EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window),
                  QApplication::style()->standardPalette().color(QPalette::Window));
    }
    // Following the system, the window colour's lightness decides.
    struct Case {
        int lightness;
        bool dark;
    };
    // The two values on either side of the limit: 127 is still dark, 128 is light.
    for (const auto [lightness, dark] : {Case{127, true}, Case{128, false}}) {
        QPalette palette = QGuiApplication::palette();
        palette.setColor(QPalette::Window, QColor::fromHsl(0, 0, lightness));
        QApplication::setPalette(palette);
        EXPECT_EQ(is_dark_color_scheme(), dark) << lightness;
    }
}

// Three windows, of which one is never shown and so must be missing from the captures.
TEST_F(ApplicationFilters, GrabbingGivesAPngPerVisibleWindowExceptTheExcluded) {
    QWidget titled;
    titled.setWindowTitle("Titled");
    titled.setObjectName("titled-window");
    titled.resize(60, 40);
    QWidget anonymous;
    anonymous.resize(30, 20);
    QWidget hidden;
    hidden.setWindowTitle("Hidden");
    titled.show();
    anonymous.show();

    auto captures = grab_window_png("");
    ASSERT_EQ(captures.size(), 2u);
    std::vector<std::string> names;
    for (const auto& capture : captures) {
        names.push_back(capture.name);
        QImage decoded;
        ASSERT_TRUE(
            decoded.loadFromData(capture.png.data(), static_cast<int>(capture.png.size()), "PNG"))
            << capture.name;
        EXPECT_FALSE(decoded.isNull());
    }
    // Sorted, because the order of the top-level windows is not part of what is checked.
    std::sort(names.begin(), names.end());
    // A window without a title is captured under the name "window".
    EXPECT_EQ(names, (std::vector<std::string>{"Titled", "window"}));

    // The exclusion goes by object name, not by title: "titled-window" removes the window whose
    // capture was called "Titled".
    captures = grab_window_png("titled-window");
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0].name, "window");
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(captures[0].png.data(),
                                     static_cast<int>(captures[0].png.size()), "PNG"));
    // The picture is in physical pixels: at ratio 2 the window of 30 x 20 would give 60 x 40.
    EXPECT_EQ(decoded.size(), anonymous.size() * anonymous.devicePixelRatioF());
}

}  // namespace
}  // namespace lib_qt::application_test
