#pragma once
// The window's named actions, each declared once: its name, the text of
// the menu entry that shows it, the key that entry shows and the handler
// that gives the name its meaning. The menus take their entries' texts and
// keys from this table, the tool bar and the generation panel raise names
// that it holds, and the receiver runs the handler found in it; a name that
// the window would show or raise without a row is a fatal error where the
// window is built.
//
// The table is constant; GUI thread only for the handlers.

#include <QKeySequence>
#include <Qt>
#include <span>
#include <string_view>
#include <variant>

namespace velloran_qt::events {
struct ActionContext;
struct WindowState;
}  // namespace velloran_qt::events

namespace velloran_qt::actions {

// The key a menu entry shows: none, a standard key, a portable key text or
// a key code.
using Key = std::variant<std::monostate, QKeySequence::StandardKey, const char*, Qt::Key>;
inline constexpr Key kNoKey{};

// Runs from dispatch_action: controllers, dialogs, the bound view.
using Handler = void (*)(const events::ActionContext& context);
// Changes the window's own state (the display toggles and the side
// views); only the receiver runs it, dispatch_action does not know it.
using WindowHandler = void (*)(const events::WindowState& window);

struct Action {
    std::string_view name;
    // The menu entry's text; empty for a name no menu shows (a tool-bar or
    // generation-panel button).
    std::string_view text;
    Key key;
    std::variant<Handler, WindowHandler> handler;
};

// The parameterised name: "op:" followed by an operation kind (possibly
// empty), which adds an operation of that kind.
inline constexpr std::string_view kOperationPrefix = "op:";

// Every action, in the order the menus show them, then the buttons' own.
[[nodiscard]] std::span<const Action> action_table();

// The row of that name, compared byte for byte; nullptr when none.
[[nodiscard]] const Action* find_action(std::string_view name);

// The row of a name the window itself shows or raises; a missing row is a
// fatal error naming the name.
[[nodiscard]] const Action& action_named(std::string_view name);

// Whether a name has a handler: a row of the table or "op:" and a kind.
[[nodiscard]] bool is_action_name(std::string_view name);

// The key as Qt's key sequence (empty for none).
[[nodiscard]] QKeySequence key_sequence(const Key& key);

}  // namespace velloran_qt::actions
