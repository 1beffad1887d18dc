#pragma once
// The test seam: a script that drives the running program as a user would.
//
// VELTRANO_SCRIPT=<file> names the script. Once the main window is shown,
// its lines are carried out in turn, each after everything posted before it
// has been handled. Commands act on the current panel, the main window
// until "in" names another:
//   dump <path>           the panel model (panels, controls with their
//                         place at=top,left,width,height, trees, menus)
//                         and the program's state line, written to path;
//                         shown controls, tabs and tree rows end with
//                         " screen=WxH+X+Y", their place on the screen
//   in <title>            the shown window (else tab page) of that title
//                         becomes the current panel (waits up to 60 s for
//                         it); "in" alone: the main window again
//   menu <Menu>/<Item>    chooses an item of the main menu bar by its texts
//                         (without the "__" of the access key); also
//                         submenu entries: menu Device/Devices/<label>
//   key ctrl+shift+<c>    a key press on the current panel (ctrl+, shift+
//                         optional)
//   type <control> <text> real key presses into the control's widget; \n is
//                         Enter, \a selects all (Ctrl+A)
//   click <control>       a mouse click on the middle of the control's widget,
//                         given to its window: what lies on top there gets it
//   dblclick <control> <label>  a real double click on the first tree row
//                         whose label starts so
//   tab <label>           a mouse click, as for click, on the tab of that
//                         label of the current panel's tab control
//   button <label>        presses the current panel's button of that label
//   toolbar <description> clicks the main window's toolbar item
//   screenshot <path>     the current panel as a PNG
//   answer [<text>]       answers the oldest open popup: OK, Yes, or with the
//                         text (a prompt's text, a file dialog's path)
//   wait-for <text>       waits (up to 60 s) until the dump holds text
//   pause <ms>            lets the program run on for that long
//   close                 closes the main window
// Unknown commands, missing targets and time-outs are told on stderr and the
// script goes on.

#include <functional>
#include <memory>
#include <string>

namespace ui::qt {

class QtView;

class Script {
public:
    // state: one line of the program's own state for the dump.
    Script(const std::string &path, QtView *view, std::function<std::string()> state);
    ~Script();
    Script(const Script &) = delete;
    Script &operator=(const Script &) = delete;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ui::qt
