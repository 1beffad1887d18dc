#pragma once
// User-interface model: panels, controls, menus, popups, event loop.

// Shows a message box and blocks until it is closed.
int MessagePopup(const char *title, const char *message);
