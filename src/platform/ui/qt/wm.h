#pragma once
// Whether a window manager looks after the program's windows on this
// display (an X window manager announces itself on the root window), and
// where the X server has the keyboard.

namespace ui::qt {

// True when one runs, or when the display cannot tell (not X11).
bool WindowManagerRuns();

// True when the X server gives the keys to no window of a program: its
// focus is none, the pointer's root or the root window itself, as after
// the window that had it was unmapped without a window manager. False
// when the display cannot tell (not X11).
bool KeyboardOnNoWindow();

}  // namespace ui::qt
