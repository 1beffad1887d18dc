#include "app/powman.h"

int g_mainHWND = 0;
int g_mainWmSizeHWND = 0;

// STAND-IN for the power-broadcast hook.
int MainPnlMsgCallback(int, int, void *, void *, void *)
{
    return 0;
}

// STAND-IN for the size-message hook.
int MainPnlMsgWmSizeCallback(int, int, void *, void *, void *)
{
    return 0;
}

// STAND-IN: no window messages reach the program yet.
int InstallMainPanelMsgCallbacks(int /*mainPanel*/)
{
    return 0;
}

// STAND-IN, see InstallMainPanelMsgCallbacks.
int RemoveMainPanelMsgCallbacks(int /*mainPanel*/)
{
    return 0;
}
