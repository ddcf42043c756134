#pragma once
// The window's keyboard: one receiver that the main window's frame and the
// canvas window both call with every key press that reaches them. It runs
// the two-key operation chords, decides the window's shortcuts (the menus
// only display theirs, so no key acts twice) and answers whether it used
// the key, so that the widget can fall back to Qt's own handling.
//
// Concurrency: GUI thread. The canvas state is read and written under its
// lock, which is released before any call out; duplicates run on the
// active tab's task thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_ui_app/keys/chord.hpp"

namespace velloran_qt::canvas {
class CanvasState;
}

namespace velloran_qt::events {

// A Qt key code as the shortcuts see it.
struct Key {
    enum class Kind : uint8_t { Space, Escape, Delete, Backspace, Up, Down, F5, Char, Other };
    Kind kind = Kind::Other;
    // Char only: a lower-case letter, a digit, "-" or "=".
    char ch = 0;
    friend bool operator==(const Key&, const Key&) = default;
};

Key normalise_key(int qt_key);

// What the receiver calls out to. The wiring sets every member; the chords
// may be absent.
struct KeyTargets {
    std::optional<velloran_ui_app::keys::chord::ChordContext> chords;
    // A named action, as the menus raise it; its answer is the key's.
    std::function<bool(std::string_view action)> dispatch_action;
    // A copy of the active project's selected item ids, in order.
    std::function<std::vector<std::string>()> current_selection;
    std::function<void()> select_all;
    // Clears the active project's selection.
    std::function<void()> deselect_all;
    // The tree's delete and move-step commands on one item.
    std::function<void(std::string_view id)> delete_operation;
    std::function<void(std::string_view id, bool up)> move_operation_step;
    // Ctrl+D: duplicates of these operations, in order, on the active tab.
    std::function<void(const std::vector<std::string>& ids)> duplicate_operations;
    std::shared_ptr<canvas::CanvasState> canvas;
};

// `control`: Control or Meta held. True when the key was used.
bool key_pressed(const KeyTargets& targets, int qt_key, bool control, bool shift, bool alt);

}  // namespace velloran_qt::events
