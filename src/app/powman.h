#pragma once
// Power and window messages of the main window.

// Posting handles of the two hooks, 0 when a hook is not installed.
extern int g_mainHWND;
extern int g_mainWmSizeHWND;

int MainPnlMsgCallback(int panel, int message, void *wParam, void *lParam, void *callbackData);
int MainPnlMsgWmSizeCallback(int panel, int message, void *wParam, void *lParam,
                             void *callbackData);

// Installs both hooks on the main panel, queued to the user-interface
// thread; a hook that cannot be installed is reported and left out.
// Returns 0.
int InstallMainPanelMsgCallbacks(int mainPanel);
// Removes the hooks that were installed. Returns 0.
int RemoveMainPanelMsgCallbacks(int mainPanel);
