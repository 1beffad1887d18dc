#pragma once
// A trace of what the view did when, for a technician and for the tests:
// with VELTRANO_VIEW_TRACE=<file> set, lines "<ms> <what>" go to that file
// as they happen, <ms> the steady clock's milliseconds (CLOCK_MONOTONIC,
// the same for every process of the machine). Without it nothing is kept.
//   shown|hidden <title>          a window (a menu too: its class name
//                                 when it has no title) was shown or hidden
//   shortcut|key <Qt key> <Qt modifiers>
//                                 a key press reached the focus as a
//                                 possible shortcut, or a window as a key
//   repeat <Qt key> <Qt modifiers>
//                                 a held key's repeat, where Qt marks it
//                                 as one, reached a window
//   menubar <menu>|<menu>|...     a window's menu bar shows these menus now
//   menu open|closed <title>      a menu of a menu bar opened or closed
#include <string>

class QObject;

namespace ui::qt {

bool ViewTraceOn();
void ViewTrace(const std::string &line);

// Traces the key presses and the windows shown, from now on while owner lives.
void TraceKeys(QObject *owner);

}  // namespace ui::qt
