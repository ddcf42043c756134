#pragma once
// The native handles of the canvas window, as the renderer takes them.

#include <cstdint>

namespace lib_qt {

struct CanvasHandles {
    // 0 no handles; 1 Xlib; 2 Wayland; 3 Win32; 4 AppKit.
    uint8_t kind = 0;
    // Win32: the HWND; AppKit: the NSView pointer; Xlib: the X window id;
    // Wayland: the surface pointer.
    uint64_t window = 0;
    // Xlib and Wayland: the display pointer; 0 otherwise.
    uint64_t display = 0;
};

}  // namespace lib_qt
