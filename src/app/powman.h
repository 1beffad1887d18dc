#pragma once
// Power and window messages of the main window.
//
// The platform delivers them with the Windows message numbers: the main
// window's state changes as size messages, the login manager's sleep
// notices as power broadcasts (platform/ui/winmsg.h).
#include "platform/ui/winmsg.h"

// Posting handles of the two hooks, 0 when a hook is not installed.
extern int g_mainHWND;
extern int g_mainWmSizeHWND;

// Power broadcast: a query-suspend drops the link (and marks a write job as
// cut off), a resume while online reports such a write and reconnects.
// Returns 0.
int MainPnlMsgCallback(int panel, int message, void *wParam, void *lParam, void *callbackData);
// Size messages: counts restores and maximises against minimises. Returns 0.
int MainPnlMsgWmSizeCallback(int panel, int message, void *wParam, void *lParam,
                             void *callbackData);

// Installs both hooks on the main panel, queued to the user-interface
// thread; a hook that cannot be installed is reported and left out.
// Returns 0.
int InstallMainPanelMsgCallbacks(int mainPanel);
// Removes the hooks that were installed. Returns 0.
int RemoveMainPanelMsgCallbacks(int mainPanel);
