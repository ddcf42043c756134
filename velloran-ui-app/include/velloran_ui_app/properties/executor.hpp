#pragma once
// Carrying out what an edit of the property panel means: every server
// write becomes a "apply the property" task on the active tab's task
// thread, the generation settings are stored and sent, and the edits that
// need a dialog, a canvas pick or a new operation hand over to the editors,
// the canvas and the operation commands. Nothing here waits for the server:
// the panel, the tree and the canvas follow the replica's events.
//
// Threads: execute_panel_effect and edit_property run on the GUI thread.
// The active-session slot, the pick hook and the preferences record are
// locked one at a time, each only to copy a reference or store values; no
// lock is held while a dialog is asked, a pick is requested or a write runs.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "velloran_ui_app/controllers/operations.hpp"
#include "velloran_ui_app/properties/effects.hpp"
#include "velloran_ui_app/properties/panel.hpp"
#include "velloran_ui_app/services/dialogs.hpp"
#include "velloran_ui_app/services/tabs.hpp"

namespace velloran_ui_app::context {
struct AppContext;
}

namespace velloran_ui_app::properties {

class PropertyPanel;

// The canvas's receiver of pick requests: entering the pick is its
// business, and the pick's result reaches the project through its own
// writes.
class PickHandler {
  public:
    virtual ~PickHandler() = default;
    virtual void request_pick(PickMode mode) = 0;
};

// Where the canvas installs its pick handler; empty while no canvas is
// attached.
class PickHookSlot {
  public:
    // None clears the slot.
    void install(std::shared_ptr<PickHandler> handler);
    std::shared_ptr<PickHandler> handler() const;

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<PickHandler> handler_;
};

// What the executor reads of the window; shared with the rest of the
// controllers, never copied into them.
struct EffectContext {
    // The preferences record and the client the generation settings go to.
    std::shared_ptr<context::AppContext> app;
    // The tab whose panel is being edited.
    std::shared_ptr<services::tabs::ActiveSessionSlot> active_session;
    std::shared_ptr<PickHookSlot> pick_hook = std::make_shared<PickHookSlot>();
    // Form, pick and file dialogs, and the error box of the editors.
    std::shared_ptr<services::dialogs::Dialogs> dialogs;
    // The operation commands: new pin operations, and the tool preset
    // picker's sources.
    controllers::operations::OperationCommands operations;
};

// GUI thread: carries out one effect against the active tab with the
// snapshot its edit was decided on. Without an active tab nothing happens:
// no write, no dialog, no log line. A failed write is logged at warn under
// kWritesLogTarget as "cannot apply the property: " and the error.
//
// `refused`, when set, is told the server's message of a refused write (on
// the tab's task thread, after the log line).
using RefusalReport = std::function<void(std::string message)>;
void execute_panel_effect(const EffectContext& context, PanelEffect effect,
                          const PanelSnapshot& snapshot, const RefusalReport& refused = nullptr);

// GUI thread: one edit of the panel (a row's key and its value text, or a
// button's id): decided under the panel's lock, the lock released, each
// effect carried out in order, then the panel rebuilt. A write the server
// refuses comes back to the panel: its message at the edited row, the row
// showing what is stored. Without a bound
// project nothing is decided and nothing rebuilt.
void edit_property(PropertyPanel& panel, const EffectContext& context, std::string_view key,
                   std::string_view value);

}  // namespace velloran_ui_app::properties
