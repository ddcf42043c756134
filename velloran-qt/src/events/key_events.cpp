#include "velloran_qt/key_events.hpp"

#include <Qt>
#include <utility>

#include "velloran_qt/canvas/highlights.hpp"
#include "velloran_qt/canvas/state.hpp"
#include "velloran_ui_app/canvas/edits.hpp"
#include "velloran_ui_app/selection/canvas_gestures.hpp"

namespace velloran_qt::events {
namespace {

namespace chord = velloran_ui_app::keys::chord;
using Kind = Key::Kind;

bool dispatch(const KeyTargets& targets, std::string_view action) {
    return targets.dispatch_action && targets.dispatch_action(action);
}

std::vector<std::string> selected(const KeyTargets& targets) {
    return targets.current_selection ? targets.current_selection() : std::vector<std::string>{};
}

// Delete, Backspace, Ctrl+D, Alt+Up and Alt+Down act on a copy of the
// selection; without one the key is not used.
enum class SelectionCommand : uint8_t { Delete, Duplicate, MoveUp, MoveDown };

bool run_selection_command(const KeyTargets& targets, SelectionCommand command) {
    const std::vector<std::string> ids = selected(targets);
    if (ids.empty())
        return false;
    switch (command) {
        case SelectionCommand::Delete:
            if (targets.deselect_all)
                targets.deselect_all();
            if (targets.delete_operation) {
                for (const std::string& id : ids)
                    targets.delete_operation(id);
            }
            break;
        case SelectionCommand::Duplicate:
            if (targets.duplicate_operations)
                targets.duplicate_operations(ids);
            break;
        case SelectionCommand::MoveUp:
        case SelectionCommand::MoveDown:
            if (targets.move_operation_step)
                targets.move_operation_step(ids.front(), command == SelectionCommand::MoveUp);
            break;
    }
    return true;
}

// Escape with no chord pending: one pick request cleared per press, in a
// fixed order; the picks that stay armed across clicks also drop the canvas
// view model's pending state. With no pick set it clears the selection.
bool escape(const KeyTargets& targets) {
    enum class Cleared : uint8_t { None, PathsOnce, Paths, EntryPoint, Dogbone, Tab };
    Cleared cleared = Cleared::None;
    std::optional<velloran_ui_app::canvas::CanvasBinding> binding;
    if (targets.canvas) {
        auto content = targets.canvas->lock();
        canvas::CanvasPickRequests& picks = content->picks;
        if (picks.paths_once) {
            picks.paths_once.reset();
            cleared = Cleared::PathsOnce;
        } else if (picks.paths) {
            picks.paths.reset();
            cleared = Cleared::Paths;
        } else if (picks.entry_point) {
            picks.entry_point.reset();
            cleared = Cleared::EntryPoint;
        } else if (picks.dogbone) {
            picks.dogbone.reset();
            cleared = Cleared::Dogbone;
        } else if (picks.tab) {
            picks.tab.reset();
            cleared = Cleared::Tab;
        }
        binding = content->binding;
    }
    const bool stays_armed =
        cleared == Cleared::Paths || cleared == Cleared::Dogbone || cleared == Cleared::Tab;
    if (stays_armed && binding) {
        velloran_ui_app::selection::handle_canvas_gesture(
            velloran_ui_app::canvas::model::new_canvas_editor(*binding),
            velloran_ui_app::selection::gesture::Cancel{});
    }
    if (targets.canvas)
        canvas::refresh_canvas_highlights(targets.canvas);
    if (cleared == Cleared::None && targets.deselect_all)
        targets.deselect_all();
    return true;
}

// The Control rows: Alt is not looked at, so Ctrl+Alt+S saves.
bool control_shortcut(const KeyTargets& targets, char ch, bool shift) {
    if (shift) {
        switch (ch) {
            case 's':
                return dispatch(targets, "save-as");
            case 'e':
                return dispatch(targets, "export-gcode");
            case 'z':
                return dispatch(targets, "redo");
            default:
                return false;
        }
    }
    switch (ch) {
        case 'n':
            return dispatch(targets, "new");
        case 'o':
            return dispatch(targets, "open");
        case 'i':
            return dispatch(targets, "import");
        case 's':
            return dispatch(targets, "save");
        case 'z':
            return dispatch(targets, "undo");
        case 'y':
            return dispatch(targets, "redo");
        case '=':
            return dispatch(targets, "zoom-in");
        case '-':
            return dispatch(targets, "zoom-out");
        case '0':
            return dispatch(targets, "zoom-to-fit");
        case 'a':
            if (targets.select_all)
                targets.select_all();
            return true;
        case 'd':
            return run_selection_command(targets, SelectionCommand::Duplicate);
        default:
            return false;
    }
}

bool shortcut(const KeyTargets& targets, Key key, bool control, bool shift, bool alt) {
    if (control && key.kind == Kind::Char)
        return control_shortcut(targets, key.ch, shift);
    switch (key.kind) {
        case Kind::Space:
            return dispatch(targets, "zoom-to-fit");
        case Kind::F5:
            return dispatch(targets, "reset-view");
        case Kind::Escape:
            return escape(targets);
        case Kind::Delete:
        case Kind::Backspace:
            return run_selection_command(targets, SelectionCommand::Delete);
        case Kind::Up:
            return alt && run_selection_command(targets, SelectionCommand::MoveUp);
        case Kind::Down:
            return alt && run_selection_command(targets, SelectionCommand::MoveDown);
        case Kind::Char:
        case Kind::Other:
            return false;
    }
    return false;
}

}  // namespace

Key normalise_key(int qt_key) {
    switch (qt_key) {
        case Qt::Key_Space:
            return {Kind::Space};
        case Qt::Key_Escape:
            return {Kind::Escape};
        case Qt::Key_Delete:
            return {Kind::Delete};
        case Qt::Key_Backspace:
            return {Kind::Backspace};
        case Qt::Key_Up:
            return {Kind::Up};
        case Qt::Key_Down:
            return {Kind::Down};
        case Qt::Key_F5:
            return {Kind::F5};
        default:
            break;
    }
    if (qt_key >= 'A' && qt_key <= 'Z')
        return {Kind::Char, static_cast<char>(qt_key - 'A' + 'a')};
    if ((qt_key >= 'a' && qt_key <= 'z') || (qt_key >= '0' && qt_key <= '9') || qt_key == '-' ||
        qt_key == '=')
        return {Kind::Char, static_cast<char>(qt_key)};
    return {Kind::Other};
}

bool key_pressed(const KeyTargets& targets, int qt_key, bool control, bool shift, bool alt) {
    const Key key = normalise_key(qt_key);
    if (targets.chords) {
        const chord::ChordContext& chords = *targets.chords;
        if (control && !shift && !alt && key.kind == Kind::Char &&
            chord::start_chord(chords, key.ch))
            return true;
        if (!control && !alt) {
            const std::optional<char> letter =
                key.kind == Kind::Char ? std::optional<char>(key.ch) : std::nullopt;
            if (chord::continue_chord(chords, key.kind == Kind::Escape, letter) ==
                chord::ChordStep::Handled)
                return true;
        }
    }
    return shortcut(targets, key, control, shift, alt);
}

}  // namespace velloran_qt::events
