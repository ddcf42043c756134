#pragma once
// The About dialog: a heading, the application icon, labelled lines and the
// caller's buttons, with "Third-Party Notices..." and "Close" of its own. At
// most one About dialog and one notices window exist at a time; every widget
// carries an object name, so describe_about_windows can tell what is open.
// GUI thread only (other threads reach it through post_ui_task).

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lib_qt::about::bridge::ffi {

// Owns the caller's callable for its buttons; the dialog shares it among
// the buttons' handlers and drops it when the dialog is deleted.
class Events {
  public:
    explicit Events(std::function<void(const std::string& id)> pressed)
        : pressed_(std::move(pressed)) {}
    void pressed(const std::string& id) const {
        if (pressed_)
            pressed_(id);
    }

  private:
    std::function<void(const std::string& id)> pressed_;
};

}  // namespace lib_qt::about::bridge::ffi

namespace lib_qt {

struct AboutLine {
    // Only used in object names.
    std::string key;
    std::string label;
    std::string value;
};

struct AboutButton {
    // Reported when pressed and used in the object name.
    std::string id;
    std::string label;
};

struct AboutContent {
    std::string title;
    std::string heading;
    std::vector<AboutLine> lines;
    // Added in this order before the dialog's own two.
    std::vector<AboutButton> buttons;
    // What "Third-Party Notices..." shows.
    std::string notices;
};

// Builds and shows the dialog (modeless), replacing an open one at its place.
void show_about(AboutContent content, about::bridge::ffi::Events events);

// "about <title>", "heading <text>", "line <key> <label:> <value>" per line,
// "button <id> <text>" per button, then for an open notices window
// "notices <first line>" and "notices-length <UTF-16 units>", joined by line
// feeds; empty when neither window is open.
std::string describe_about_windows();

}  // namespace lib_qt
