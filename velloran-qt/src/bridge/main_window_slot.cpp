#include <memory>
#include <string>
#include <utility>

#include "lib_base/fatal.hpp"
#include "lib_qt/ui_task_queue.hpp"
#include "velloran_qt/bridge.hpp"
#include "velloran_qt/main_window.hpp"

namespace velloran_qt::bridge {
namespace {

// The GUI thread's one main window. The borrow flag is no lock: it only
// tells a view call that another one is under way further up the same
// thread's stack.
struct MainWindowSlot {
    bool borrowed = false;
    std::unique_ptr<MainWindow> window;

    ~MainWindowSlot();
};

// Trivially destructible, so it can still be read while the thread's other
// storage is being destroyed.
thread_local bool slot_torn_down = false;

MainWindowSlot::~MainWindowSlot() {
    slot_torn_down = true;
    window.reset();
}

MainWindowSlot& main_window_slot() {
    if (slot_torn_down)
        lib_base::fatal("the main window's slot was used while its thread was ending");
    thread_local MainWindowSlot slot;
    return slot;
}

class Borrow {
  public:
    explicit Borrow(MainWindowSlot& slot) : slot_(slot) { slot_.borrowed = true; }
    ~Borrow() { slot_.borrowed = false; }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;

  private:
    MainWindowSlot& slot_;
};

MainWindowSlot& free_slot(const char* what) {
    MainWindowSlot& slot = main_window_slot();
    if (slot.borrowed)
        lib_base::fatal(std::string(what) + " while a view call holds the main window");
    return slot;
}

}  // namespace

void with_main_window(WindowCall call) {
    MainWindowSlot& slot = main_window_slot();
    if (slot.borrowed) {
        post_window_call(std::move(call));
        return;
    }
    if (!slot.window)
        return;
    Borrow borrow(slot);
    call(*slot.window);
}

bool with_main_window_now(const std::function<void(MainWindow&)>& call) {
    MainWindowSlot& slot = main_window_slot();
    if (slot.borrowed || !slot.window)
        return false;
    Borrow borrow(slot);
    call(*slot.window);
    return true;
}

void post_window_call(WindowCall call) {
    lib_qt::post_ui_task([call = std::move(call)]() mutable { with_main_window(std::move(call)); });
}

void install_main_window(std::unique_ptr<MainWindow> window) {
    MainWindowSlot& slot = free_slot("a main window was stored");
    // The old window goes before the new one is stored, so that nothing of
    // it sees the new window in the slot.
    slot.window.reset();
    slot.window = std::move(window);
}

void empty_main_window() {
    free_slot("the main window was released").window.reset();
}

bool has_main_window() {
    return main_window_slot().window != nullptr;
}

}  // namespace velloran_qt::bridge
