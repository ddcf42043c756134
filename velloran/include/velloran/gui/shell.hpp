#pragma once
// The window's own shell for run_gui: the controllers of the window's logic
// wired under the Qt main window with the window's dialogs and file
// choosers, the first project and later launches through the file actions,
// the check for a newer release once the window exists, and the
// controllers' once-only shutdown.

#include "velloran/gui/run.hpp"

namespace velloran::gui {

WindowShell window_shell();

}  // namespace velloran::gui
