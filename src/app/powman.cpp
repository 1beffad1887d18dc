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

// No window messages reach a Qt window on Linux, so there is nothing to
// hook into; the handles stay 0.
int InstallMainPanelMsgCallbacks(int /*mainPanel*/)
{
    return 0;
}

int RemoveMainPanelMsgCallbacks(int /*mainPanel*/)
{
    g_mainHWND = 0;
    g_mainWmSizeHWND = 0;
    return 0;
}
