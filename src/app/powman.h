#pragma once
// Power and window messages of the main window.
//
// The hooks take the Windows message numbers. Nothing on Linux delivers
// them yet; a platform signal (e.g. a logind sleep notice) could call them
// with these numbers on the user-interface thread.

// Message numbers and their wParam values.
enum {
    WM_SIZE = 5,
    SIZE_RESTORED = 0,
    SIZE_MINIMIZED = 1,
    SIZE_MAXIMIZED = 2,
    WM_POWERBROADCAST = 536,
    PBT_APMQUERYSUSPEND = 0,
    PBT_APMRESUMEAUTOMATIC = 18,
    EVENT_NEWHANDLE = 1004,   // wParam: the hook's new posting handle
};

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
