#include "app/powman.h"

#include <cstdint>

#include "connection/connect.h"
#include "connection/threadsafe_vars.h"
#include "platform/ui/userint.h"

int g_mainHWND = 0;
int g_mainWmSizeHWND = 0;

namespace {

// Restores and maximises minus minimises; kept, though nothing reads it.
int s_wmSizeCount = 0;

int MessageParam(void *wParam)
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(wParam));
}

}  // namespace

int MainPnlMsgCallback(int /*panel*/, int message, void *wParam, void * /*lParam*/,
                       void * /*callbackData*/)
{
    if (message == EVENT_NEWHANDLE) {
        g_mainHWND = MessageParam(wParam);
        return 0;
    }
    if (message != WM_POWERBROADCAST)
        return 0;

    ConnectInfo *info = GetPointerTostrToConnectInfo();
    const int jobRunning = info->jobRunning;
    const int offlineMode = info->offlineMode;
    const int writeInterrupted = info->writeInterrupted;
    ReleasePointerTostrToConnectInfo();

    switch (MessageParam(wParam)) {
    case PBT_APMQUERYSUSPEND:
        if (jobRunning == JobWriteKnown || jobRunning == JobWriteAll) {
            GetPointerTostrToConnectInfo()->writeInterrupted = 1;
            ReleasePointerTostrToConnectInfo();
        }
        // the worker closes the link when it is up
        GetPointerTostrToConnectInfo()->abortRequest = 1;
        ReleasePointerTostrToConnectInfo();
        break;
    case PBT_APMRESUMEAUTOMATIC:
        if (offlineMode != 0)
            break;
        GetPointerTostrToConnectInfo()->connectWanted = 1;
        ReleasePointerTostrToConnectInfo();
        if (writeInterrupted) {
            GetPointerTostrToConnectInfo()->writeInterrupted = 0;
            ReleasePointerTostrToConnectInfo();
            // no lock held while the box is open
            MessagePopup("Error rs232!", "Write data to device failed!");
        }
        GetPointerTostrToConnectInfo()->jobRequest = JobConnect;
        ReleasePointerTostrToConnectInfo();
        break;
    default:
        break;
    }
    return 0;
}

int MainPnlMsgWmSizeCallback(int /*panel*/, int message, void *wParam, void * /*lParam*/,
                             void * /*callbackData*/)
{
    if (message == EVENT_NEWHANDLE) {
        g_mainWmSizeHWND = MessageParam(wParam);
        return 0;
    }
    if (message != WM_SIZE)
        return 0;
    switch (MessageParam(wParam)) {
    case SIZE_RESTORED:
    case SIZE_MAXIMIZED:
        ++s_wmSizeCount;
        break;
    case SIZE_MINIMIZED:
        --s_wmSizeCount;
        break;
    default:
        break;
    }
    return 0;
}

namespace {

void InstallHook(int mainPanel, int message, WinMsgCallbackPtr callback, int *handle)
{
    int posting = 0;
    if (InstallWinMsgCallback(mainPanel, message, callback, VAL_MODE_IN_QUEUE, nullptr, &posting) == 0) {
        *handle = posting;
        return;
    }
    *handle = 0;
    MessagePopup("Error", "The window-message hook could not be installed.");
}

}  // namespace

int InstallMainPanelMsgCallbacks(int mainPanel)
{
    InstallHook(mainPanel, WM_POWERBROADCAST, MainPnlMsgCallback, &g_mainHWND);
    InstallHook(mainPanel, WM_SIZE, MainPnlMsgWmSizeCallback, &g_mainWmSizeHWND);
    return 0;
}

int RemoveMainPanelMsgCallbacks(int mainPanel)
{
    if (g_mainHWND)
        RemoveWinMsgCallback(mainPanel, WM_POWERBROADCAST);
    if (g_mainWmSizeHWND)
        RemoveWinMsgCallback(mainPanel, WM_SIZE);
    g_mainHWND = 0;
    g_mainWmSizeHWND = 0;
    return 0;
}
