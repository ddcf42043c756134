#pragma once
// The native window the GPU canvas draws on. It draws nothing itself: it
// reports its size, exposure, pointer, wheel and keys to the callbacks it is
// built with, in logical pixels with y growing downwards, and hands out its
// native handles. GUI thread only.

#include <QString>
#include <QSurface>
#include <QWindow>
#include <functional>

#include "lib_qt/canvas_handles.hpp"

namespace lib_qt {

// Button codes of pressed and released: 1 left, 2 middle, 0 any other.
// ctrl is Control or Meta.
struct CanvasCallbacks {
    std::function<void(int width, int height, double ratio)> resized;
    std::function<void(bool exposed)> exposed;
    std::function<void(double x, double y, int button, bool ctrl, bool shift)> pressed;
    std::function<void(double x, double y, bool any_button_held)> moved;
    std::function<void(double x, double y, int button, bool ctrl, bool shift)> released;
    // The vertical angle delta in eighths of a degree; true when handled,
    // otherwise the wheel goes on to the parent.
    std::function<bool(double x, double y, double delta)> scrolled;
    // True when handled, otherwise the key goes on to the parent.
    std::function<bool(int key, const QString& text, bool ctrl, bool shift, bool alt)> key_pressed;
};

class CanvasWindow : public QWindow {
  public:
    // The surface type is the one the renderer draws through (OpenGL on
    // Linux, with 4 samples and a stencil buffer); it must be set before Qt
    // creates the platform window, which happens when the window is first
    // shown.
    explicit CanvasWindow(CanvasCallbacks callbacks,
                          QSurface::SurfaceType surface = QSurface::OpenGLSurface);
    ~CanvasWindow() override;

  protected:
    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void report_geometry();

    CanvasCallbacks callbacks_;
};

// Kind 3 with the window id on Qt's "windows" platform, kind 4 on "cocoa",
// kind 0 elsewhere (the renderer then takes its surface from the QWindow).
CanvasHandles canvas_native_handles(CanvasWindow& window);

}  // namespace lib_qt
