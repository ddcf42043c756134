#pragma once
// The records the menus and the tool bar take from the logic.

#include <string>

#include "velloran_ui_app/view.hpp"

namespace velloran_qt {

// One entry of the machine menu.
struct MachineMenuItem {
    // The machine's identifier, handed back by Events::select_machine.
    std::string name;
    // The entry's text: the machine's display name.
    std::string label;
    // Shown checked.
    bool current = false;
    // False for a machine the library holds switched off: choosing it
    // switches it on.
    bool enabled = true;
    friend bool operator==(const MachineMenuItem&, const MachineMenuItem&) = default;
};

// project_open gates every edit and operation button; the next two enable
// Dogbone with Mark Waste and Transform; the spindle and laser flags show the
// Endmill and Laser groups; the last enables Unmark Waste.
using ActionStates = velloran_ui_app::view::ActionStates;

}  // namespace velloran_qt
