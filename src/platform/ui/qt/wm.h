#pragma once
// Whether a window manager looks after the program's windows on this
// display (an X window manager announces itself on the root window).

namespace ui::qt {

// True when one runs, or when the display cannot tell (not X11).
bool WindowManagerRuns();

}  // namespace ui::qt
