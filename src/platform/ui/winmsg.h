#pragma once
// Window messages of a panel: the power and size notices a program hooks
// into, delivered to its callbacks on the user-interface thread.
//
// Nothing on Linux sends Windows messages; the platform turns what it hears
// into them: the window's state changes (minimised, maximised, restored)
// into size messages, the login manager's sleep notices into power
// broadcasts. A hook is always called from the loop (queued), never inside
// the event that caused it, and its result reaches nobody.
#include <cstdint>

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

// The program's end was asked (an end signal, the session's end, its own
// shutdown): every open popup ends as cancelled, later ones at once, and
// every wait of the program ends once EndOfProgramPending() is 1. Any thread.
void AnnounceEndOfProgram(void);
int EndOfProgramPending(void);

// Calling modes of InstallWinMsgCallback.
enum { VAL_MODE_IN_QUEUE = 1 };

typedef int (*WinMsgCallbackPtr)(int panel, int message, void *wParam, void *lParam,
                                 void *callbackData);

// Hooks message of panel to callback; *postingHandle (when given) gets the
// hook's handle (> 0). Only the queued mode exists. 0, or a negative code
// (an unknown panel, no callback, another mode).
int InstallWinMsgCallback(int panel, int message, WinMsgCallbackPtr callback, int callingMode,
                          void *callbackData, int *postingHandle);
// Removes the hook of message from panel. 0, or a negative code when there was none.
int RemoveWinMsgCallback(int panel, int message);

namespace ui {

// Queues message with wParam for the hooks of panel (0: every panel).
// Any thread.
void PostWindowMessage(int panel, int message, std::intptr_t wParam);

// The system asks the program to end (a signal, the session's end): the end
// task event for every top-level panel, queued. Any thread.
void PostEndTask();

}  // namespace ui
