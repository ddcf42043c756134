#pragma once
// The seam between the window's logic and its widgets. The logic never
// touches a widget: it reaches the main window only through
// with_main_window, inside a UI task. The widgets never call a controller:
// they report user events to the receivers below, synchronously on the GUI
// thread, and the logic decides what they mean.
//
// Six receiver types: the main window's Events, one FormEvents,
// ManagerEvents, PickEvents or WizardEvents per open dialog of that kind,
// and one Answer per open question, text or file dialog.
//
// Ownership: a receiver is created by the logic and handed to the widget
// object that calls it, which owns it from then on and drops it after every
// widget that reports to it. Texts cross as UTF-8, borrowed for the call.
//
// Concurrency: everything here belongs to the GUI thread except
// post-and-forget helpers that say otherwise. A receiver must not block.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

class QString;

namespace velloran_qt {

class MainWindow;

// What the property form reports; the main window passes only Edited and
// the two focus reports on, a dialog's form may also pass Typed.
enum class FormReport : uint8_t { Edited = 0, Typed = 1, FocusIn = 2, FocusOut = 3 };

// Where a dragged tree row would land.
enum class DropIndicator : uint8_t { None = 0, Above = 1, Below = 2, Into = 3, TopLevel = 4 };

}  // namespace velloran_qt

namespace velloran_qt::bridge::ffi {

// The main window's receiver: one operation per kind of user event. Tree
// rows are the row indexes the tree view stored with its items; tab and
// recent-file indexes address the logic's own lists.
class Events {
  public:
    virtual ~Events() = default;

    virtual void action(std::string_view name) = 0;
    virtual void canvas_exposed(bool exposed) = 0;
    virtual void canvas_moved(double x, double y) = 0;
    virtual void canvas_pressed(double x, double y, int button, bool ctrl, bool shift) = 0;
    virtual void canvas_released(double x, double y, int button, bool ctrl, bool shift) = 0;
    virtual void canvas_resized(double width, double height, double ratio) = 0;
    // True when the wheel was used.
    virtual bool canvas_scrolled(double x, double y, double delta) = 0;
    virtual void close_requested() = 0;
    // True when the key was used; otherwise it goes on to Qt.
    virtual bool key_pressed(int key, std::string_view text, bool ctrl, bool shift, bool alt) = 0;
    virtual void new_tab() = 0;
    virtual void open_recent(uint64_t index) = 0;
    virtual void outline_resized(int height) = 0;
    virtual void property_edited(std::string_view key, std::string_view value) = 0;
    virtual void property_focus(std::string_view key, bool focused) = 0;
    virtual void scheme_changed(bool dark) = 0;
    virtual void select_machine(std::string_view machine_id) = 0;
    virtual void tab_activated(uint64_t index) = 0;
    virtual void tab_close_requested(uint64_t index) = 0;
    virtual void tree_checked(uint64_t row, bool checked) = 0;
    virtual void tree_clicked(uint64_t row, bool additive, bool range) = 0;
    virtual DropIndicator tree_drag_over(uint64_t row, bool lower_half) = 0;
    // True when the row may be dragged.
    virtual bool tree_drag_start(uint64_t row) = 0;
    virtual void tree_drop(uint64_t row, bool lower_half) = 0;
    virtual void tree_drag_end() = 0;
    virtual bool tree_key(int key) = 0;
    virtual void tree_menu(uint64_t row, std::string_view action, std::string_view argument) = 0;
    virtual void tree_toggled(uint64_t row) = 0;
};

// One open form dialog's receiver. Its form reports typing as well as
// committed edits.
class FormEvents {
  public:
    virtual ~FormEvents() = default;

    virtual void answered(bool accepted) = 0;
    virtual void edited(std::string_view key, std::string_view value) = 0;
    virtual void typed(std::string_view key, std::string_view value) = 0;
};

// One open manager dialog's receiver.
class ManagerEvents {
  public:
    virtual ~ManagerEvents() = default;

    virtual void closed() = 0;
    virtual void edited(std::string_view key, std::string_view value) = 0;
    virtual void pressed(std::string_view button_id) = 0;
    virtual void searched(std::string_view text) = 0;
    virtual void selected(std::string_view row_id) = 0;
};

// One open pick dialog's receiver.
class PickEvents {
  public:
    virtual ~PickEvents() = default;

    // `chosen`: accepted with a row whose id is not empty.
    virtual void answered(bool chosen, std::string_view row_id) = 0;
    virtual void filtered(std::string_view text) = 0;
    // The request's action button was pressed; `answered` (not chosen) came
    // just before.
    virtual void acted() = 0;
};

// One open wizard dialog's receiver.
class WizardEvents {
  public:
    virtual ~WizardEvents() = default;

    virtual void edited(std::string_view key, std::string_view value) = 0;
    virtual void pressed(std::string_view button_id) = 0;
};

// The receiver of one question, text or file dialog; each kind of dialog
// answers through its own operation.
class Answer {
  public:
    virtual ~Answer() = default;

    // The index of the button pressed.
    virtual void choice(int index) = 0;
    // Empty when the dialog was cancelled.
    virtual void path(std::string_view path) = 0;
    virtual void text(bool accepted, std::string_view text) = 0;
};

}  // namespace velloran_qt::bridge::ffi

namespace velloran_qt::bridge {

// Runs one receiver call for the widgets. A failure inside it is not
// handed back into Qt's event handling: the program ends at once, and the
// report names the receiver (`receiver`, e.g.
// "velloran_qt::bridge::ffi::Events::action").
[[noreturn]] void end_in_receiver(std::string_view receiver, const std::exception_ptr& failure);

template <typename Call>
decltype(auto) call_receiver(std::string_view receiver, Call&& call) {
    try {
        return std::forward<Call>(call)();
    } catch (...) {
        end_in_receiver(receiver, std::current_exception());
    }
}

// A main-window view call with its data; run with the window, or dropped
// unrun (releasing the data) when there is none.
using WindowCall = std::move_only_function<void(MainWindow&)>;

// GUI thread, inside a UI task. Runs `call` with the main window held by
// the GUI thread's slot. While another view call holds the slot further up
// the stack, the same call (same data) is posted to the end of the UI task
// queue instead; without a window (before build_ui, after shutdown) the
// call is dropped. Touching the slot while the thread's storage is torn
// down is a fatal error.
void with_main_window(WindowCall call);

// GUI thread, for a caller that needs an answer now: runs `call` with the
// main window at once and gives true, or gives false without calling it
// when there is no window or another view call holds it.
bool with_main_window_now(const std::function<void(MainWindow&)>& call);

// From any thread: posts `call` as a UI task that goes through
// with_main_window.
void post_window_call(WindowCall call);

// GUI thread: stores `window` in the slot, destroying a window already
// there first. A fatal error while the slot is borrowed.
void install_main_window(std::unique_ptr<MainWindow> window);
// GUI thread: destroys the window in the slot, if any (the shutdown of the
// window start-up). A fatal error while the slot is borrowed.
void empty_main_window();
// GUI thread: whether the slot holds a window.
bool has_main_window();

// A dialog callback that reaches its target only while the dialog's owner
// is alive. Copies share the owner's flag; the owner clears it when it is
// destroyed (after dropping its receiver), so a signal that arrives while
// the dialog is hidden and deleted reaches nothing.
using AliveFlag = std::shared_ptr<bool>;

template <typename Fn>
class Guarded {
  public:
    Guarded(AliveFlag alive, Fn fn) : alive_(std::move(alive)), fn_(std::move(fn)) {}

    template <typename... Args>
    void operator()(Args&&... args) const {
        if (alive_ && *alive_)
            fn_(std::forward<Args>(args)...);
    }

  private:
    AliveFlag alive_;
    Fn fn_;
};

// What a form widget calls with each report: its kind, the row's key and
// the value.
using FormReportCallback =
    std::function<void(FormReport kind, const QString& key, const QString& value)>;
using EditCallback = std::function<void(std::string_view key, std::string_view value)>;

// A form report callback that passes committed edits only, as UTF-8: every
// report but Edited is ignored. Calling it with an empty `inner` is a fatal
// error.
FormReportCallback edits_to(EditCallback inner);

// The main window's mapping of its property form's reports: Edited to
// property_edited, FocusIn and FocusOut to property_focus, Typed to nothing.
void report_property_form(ffi::Events& events, FormReport kind, const QString& key,
                          const QString& value);

}  // namespace velloran_qt::bridge
