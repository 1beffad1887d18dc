#pragma once
// The main window's toolbar.

// Toolbar of the main panel, 0 when it could not be made.
extern int gToolbar;

// Makes the toolbar on the panel, bound to its menu bar. Returns the
// toolbar handle, 0 on failure.
int InstallToolBar(int panel, int menuBar);
