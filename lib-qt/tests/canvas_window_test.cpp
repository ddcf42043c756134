/*
 * Sends mouse, wheel, key, resize and screen events to a CanvasWindow and checks both what its
 * callbacks receive and whether the event stays accepted. The fixture's callbacks append each call
 * to a vector member, which looping tests clear before every case and compare after it. Tests that
 * need an exposed window call show first; the others pass an event straight to
 * QCoreApplication::sendEvent, which returns once the window has handled it, so their checks need
 * no waiting.
 */
#include "lib_qt/canvas_window.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWheelEvent>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qt_test_app.hpp"

namespace lib_qt::canvas_window_test {
namespace {

// One press or release as its callback got it. The defaulted equality compares every field,
// coordinates exactly, which works because the tests click on whole pixels.
struct Pointer {
    double x;
    double y;
    // The tests expect 0 for right, 1 for left and 2 for middle, which differs from Qt's own
    // flags, where right is 2 and middle is 4.
    int button;
    bool ctrl;
    bool shift;
    bool operator==(const Pointer&) const = default;
};

struct Size {
    int width;
    int height;
    double ratio;
    bool operator==(const Size&) const = default;
};

// Records every callback; the wheel and key answers are the test's to set.
class CanvasWindowTest : public testing::QtApp {
  protected:
    // The lambdas capture the fixture, so a window built from them must not outlive it; the tests
    // keep their windows as locals of the test body.
    CanvasCallbacks callbacks() {
        return {
            .resized =
                [this](int w, int h, double ratio) {
                    sizes.push_back({w, h, ratio});
                },
            .exposed = [this](bool exposed) { exposures.push_back(exposed); },
            .pressed =
                [this](double x, double y, int button, bool ctrl, bool shift) {
                    pressed.push_back({x, y, button, ctrl, shift});
                },
            .moved = [this](double, double, bool held) { moved.push_back(held); },
            .released =
                [this](double x, double y, int button, bool ctrl, bool shift) {
                    released.push_back({x, y, button, ctrl, shift});
                },
            .scrolled =
                [this](double, double, double delta) {
                    deltas.push_back(delta);
                    // Read at the time of the call, so a test can change the answer between events
                    // without building a new window.
                    return wheel_answer;
                },
            .key_pressed =
                [this](int key, const QString& text, bool ctrl, bool shift, bool alt) {
                    // Joins key code, text and modifier flags into one string: Qt::Key_A with text
                    // "a", ctrl and alt held and shift not, gives "65 a c-a".
                    keys.push_back(std::to_string(key) + " " + text.toStdString() + " " +
                                   (ctrl ? "c" : "-") + (shift ? "s" : "-") + (alt ? "a" : "-"));
                    return key_answer;
                },
        };
    }
    // The offscreen platform has no OpenGL: the tests' windows are raster.
    void show(CanvasWindow& window) {
        window.resize(320, 240);
        window.show();
        // Runs the event loop until the window is exposed. A failed ASSERT leaves only this
        // helper, so the calling test still continues.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    std::vector<Size> sizes;
    std::vector<bool> exposures;
    std::vector<Pointer> pressed;
    std::vector<bool> moved;
    std::vector<Pointer> released;
    std::vector<double> deltas;
    std::vector<std::string> keys;
    bool wheel_answer = true;
    bool key_answer = true;
};

TEST_F(CanvasWindowTest, TheOpenGlSurfaceIsTheDefault) {
    CanvasWindow window(callbacks());
    EXPECT_EQ(window.surfaceType(), QSurface::OpenGLSurface);
    // requestedFormat returns what the window asked for, not what a platform granted, so this
    // holds without OpenGL as long as the window is never shown.
    EXPECT_EQ(window.requestedFormat().samples(), 4);
    EXPECT_EQ(window.requestedFormat().stencilBufferSize(), 8);
    CanvasWindow raster(callbacks(), QSurface::RasterSurface);
    EXPECT_EQ(raster.surfaceType(), QSurface::RasterSurface);
}

TEST_F(CanvasWindowTest, ButtonsAndModifiersAreEncoded) {
    CanvasWindow window(callbacks(), QSurface::RasterSurface);
    show(window);
    struct Case {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        Pointer expected;
    };
    // Control and Meta must both arrive as ctrl, while Alt sets neither flag. Each row moves just
    // one modifier, so a mix-up shows in the row that fails.
    const Case cases[] = {
        {Qt::RightButton, Qt::NoModifier, {10, 20, 0, false, false}},
        {Qt::MiddleButton, Qt::ShiftModifier, {10, 20, 2, false, true}},
        {Qt::LeftButton, Qt::ControlModifier, {10, 20, 1, true, false}},
        {Qt::LeftButton, Qt::MetaModifier, {10, 20, 1, true, false}},
        {Qt::RightButton, Qt::AltModifier, {10, 20, 0, false, false}},
    };
    for (const auto& c : cases) {
        // Emptied per case so that a size of 1 proves one callback per event and index 0 belongs
        // to this case.
        pressed.clear();
        released.clear();
        QTest::mousePress(&window, c.button, c.modifiers, QPoint(10, 20));
        QTest::mouseRelease(&window, c.button, c.modifiers, QPoint(10, 20));
        ASSERT_EQ(pressed.size(), 1u) << c.button;
        EXPECT_EQ(pressed[0], c.expected) << c.button << " " << c.modifiers.toInt();
        ASSERT_EQ(released.size(), 1u);
        EXPECT_EQ(released[0], c.expected);
    }
    // The loop released every button it pressed, so this move must report held as false.
    QTest::mouseMove(&window, QPoint(30, 40));
    ASSERT_FALSE(moved.empty());
    EXPECT_FALSE(moved.back()) << "no button is held";
}

TEST_F(CanvasWindowTest, MouseEventsStayAcceptedWithoutCallbacks) {
    CanvasWindow window({}, QSurface::RasterSurface);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // The flag is set beforehand, so the check shows that the window leaves it set even with no
    // callback to answer.
    press.setAccepted(true);
    QCoreApplication::sendEvent(&window, &press);
    EXPECT_TRUE(press.isAccepted());
}

TEST_F(CanvasWindowTest, AnUnhandledWheelGoesOnAndAZeroDeltaStillReports) {
    CanvasWindow window(callbacks(), QSurface::RasterSurface);
    struct Case {
        QPoint angle;
        bool answer;
        double delta;
        bool accepted;
    };
    // The delta is the vertical part of the angle, and the event's accepted flag must equal the
    // callback's answer. With {120, 0} the callback still runs, with a delta of 0, and its answer
    // still decides.
    const Case cases[] = {
        {{0, 120}, true, 120, true},
        {{0, -240}, false, -240, false},
        {{120, 0}, true, 0, true},  // horizontal only: vertical 0 reported
        {{120, 0}, false, 0, false},
    };
    for (const auto& c : cases) {
        deltas.clear();
        wheel_answer = c.answer;
        QWheelEvent wheel(QPointF(7, 8), QPointF(7, 8), QPoint(), c.angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&window, &wheel);
        ASSERT_EQ(deltas.size(), 1u);
        EXPECT_EQ(deltas[0], c.delta);
        EXPECT_EQ(wheel.isAccepted(), c.accepted);
    }
    // Without a scroll callback the wheel event ends up ignored, unlike the mouse press in the
    // test above, which stays accepted.
    CanvasWindow silent({}, QSurface::RasterSurface);
    QWheelEvent wheel(QPointF(7, 8), QPointF(7, 8), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&silent, &wheel);
    EXPECT_FALSE(wheel.isAccepted());
}

TEST_F(CanvasWindowTest, KeysCarryTheirModifiersAndUnhandledOnesGoOn) {
    CanvasWindow window(callbacks(), QSurface::RasterSurface);
    for (bool answer : {true, false}) {
        keys.clear();
        key_answer = answer;
        // Meta is reported as ctrl here too, hence the "c" in the expected "c-a"; the dash is the
        // missing shift.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::MetaModifier | Qt::AltModifier, "a");
        QCoreApplication::sendEvent(&window, &key);
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0], std::to_string(Qt::Key_A) + " a c-a");
        EXPECT_EQ(key.isAccepted(), answer);
    }
}

TEST_F(CanvasWindowTest, ResizeExposeAndRatioChangeReportTheGeometry) {
    CanvasWindow window(callbacks(), QSurface::RasterSurface);
    show(window);
    ASSERT_FALSE(sizes.empty());
    // The last entry is compared, because showing a window may report its size more than once.
    EXPECT_EQ(sizes.back(), (Size{320, 240, window.devicePixelRatio()}));
    ASSERT_FALSE(exposures.empty());
    EXPECT_TRUE(exposures.back());

    window.resize(200, 100);
    // The resize may arrive later through the event loop, so this turns the loop until it does.
    // Calling back() is valid because sizes was asserted non-empty above.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sizes.back().width == 200; }));
    EXPECT_EQ(sizes.back(), (Size{200, 100, window.devicePixelRatio()}));

    // A ratio change without a resize reports the same logical size.
    for (auto type : {QEvent::ScreenChangeInternal, static_cast<QEvent::Type>(222)}) {
        // Cleared so that exactly one report can be tied to this event; the size must still be the
        // 200 by 100 set above.
        sizes.clear();
        QEvent change(type);
        QCoreApplication::sendEvent(&window, &change);
        ASSERT_EQ(sizes.size(), 1u) << type;
        EXPECT_EQ(sizes[0], (Size{200, 100, window.devicePixelRatio()}));
    }
}

TEST_F(CanvasWindowTest, NoNativeHandlesOffWindowsAndCocoa) {
    CanvasWindow window(callbacks(), QSurface::RasterSurface);
    // On the offscreen platform the kind must be 0, and both handles must be zero with it.
    const auto handles = canvas_native_handles(window);
    EXPECT_EQ(handles.kind, 0);
    EXPECT_EQ(handles.window, 0u);
    EXPECT_EQ(handles.display, 0u);
}

}  // namespace
}  // namespace lib_qt::canvas_window_test
