#pragma once
// The main window's top-level widget. It never closes itself: a close
// request goes to the logic, which decides whether and how the program ends.
// Keys go to the logic first; one it does not use goes on to Qt. A theme or
// palette change runs the main window's callback.

#include <QMainWindow>
#include <functional>

namespace velloran_qt {

namespace bridge::ffi {
class Events;
}

class Frame : public QMainWindow {
  public:
    Frame(bridge::ffi::Events& events, std::function<void()> theme_changed);
    ~Frame() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    bridge::ffi::Events& events_;
    std::function<void()> theme_changed_;
};

}  // namespace velloran_qt
