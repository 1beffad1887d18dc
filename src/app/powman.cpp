#include "app/powman.h"

#include <cstdint>
#include <deque>

#include "app/fenmora.h"
#include "app/sequencer_hold.h"
#include "connection/connect.h"
#include "connection/threadsafe_vars.h"
#include "connection/machine_sleep.h"
#include "platform/ui/userint.h"
#include "platform/util/asynctimer.h"

int g_mainHWND = 0;
int g_mainWmSizeHWND = 0;

namespace {

// Restores and maximises minus minimises; kept, though nothing reads it.
int s_wmSizeCount = 0;

// Whether the sequencer timer ran when the machine went to sleep.
int s_timerBeforeSleep = 0;

int MessageParam(void *wParam)
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(wParam));
}

// Before the machine sleeps: the link dropped, the sequencer stopped and no
// connection wanted, so that nothing reaches the device while it sleeps;
// the search and the automatic connection wait too.
void GoToSleep(int jobRunning)
{
    SetMachineAsleep(1);
    s_timerBeforeSleep = 0;
    if (timerID > 0)
        GetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, &s_timerBeforeSleep);
    if (jobRunning == JobWriteKnown || jobRunning == JobWriteAll) {
        GetPointerTostrToConnectInfo()->writeInterrupted = 1;
        ReleasePointerTostrToConnectInfo();
    }
    // first the abort, so that a write still running ends at once rather
    // than the hold waiting for it; no connection wanted, so that the job
    // the abort fails asks for none
    ConnectInfo *info = GetPointerTostrToConnectInfo();
    info->abortRequest = 1;
    info->connectWanted = 0;
    ReleasePointerTostrToConnectInfo();
    // The machine sleeps whether or not anyone answers a box: a tick or the
    // worker sitting in one is not waited for. The worker drops the link
    // when it can, and the resume starts the connection afresh.
    const int held = HoldSequencerAndWorker(HoldUnlessBox);
    if (held == HoldRoadRunning) {
        if (timerID > 0)
            SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, 0);
        return;
    }
    if (held == HoldLinkUp)
        WaitForLinkWorker([](const ConnectInfo &c) { return c.abortRequest == 0 || c.linkUp == 0 || BoxOpen(); });
    info = GetPointerTostrToConnectInfo();
    info->timerStep = StepOffline;
    info->jobRequest = JobNone;
    ReleasePointerTostrToConnectInfo();
    ReleaseSequencerAndWorker(ReleaseStopped);
}

// After the machine woke: the connection starts afresh, as a new one (the
// device may have been swapped), unless the program was put offline.
void WakeUp(int offlineMode, int writeInterrupted)
{
    SetMachineAsleep(0);
    if (offlineMode != 0) {
        if (s_timerBeforeSleep && timerID > 0)
            SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, 1);
        return;
    }
    GetPointerTostrToConnectInfo()->connectWanted = 1;
    ReleasePointerTostrToConnectInfo();
    if (writeInterrupted) {
        GetPointerTostrToConnectInfo()->writeInterrupted = 0;
        ReleasePointerTostrToConnectInfo();
        // no lock held while the box is open
        MessagePopup("Error rs232!", "Write data to device failed!");
    }
    // a link still standing (no suspend notice came) is dropped first
    if (HoldSequencerAndWorker(HoldAnyStep) == HoldLinkUp) {
        GetPointerTostrToConnectInfo()->abortRequest = 1;
        ReleasePointerTostrToConnectInfo();
        WaitForLinkWorker([](const ConnectInfo &c) { return c.abortRequest == 0; });
    }
    ConnectInfo *info = GetPointerTostrToConnectInfo();
    // an abort meant for the link before the sleep must not end the new one
    info->abortRequest = 0;
    info->timerStep = StepOffline;
    info->connectWanted = 1;
    info->jobRequest = JobConnect;
    ReleasePointerTostrToConnectInfo();
    ReleaseSequencerAndWorker(ReleaseRunning);
}

void ApplyPowerNotice(int notice)
{
    ConnectInfo *info = GetPointerTostrToConnectInfo();
    const int jobRunning = info->jobRunning;
    const int offlineMode = info->offlineMode;
    const int writeInterrupted = info->writeInterrupted;
    ReleasePointerTostrToConnectInfo();

    if (notice == PBT_APMQUERYSUSPEND)
        GoToSleep(jobRunning);
    else
        WakeUp(offlineMode, writeInterrupted);
}

// Notices not applied yet, in the order they came; set while one is applied.
std::deque<int> s_notices;
bool s_applying = false;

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
    const int notice = MessageParam(wParam);
    if (notice != PBT_APMQUERYSUSPEND && notice != PBT_APMRESUMEAUTOMATIC)
        return 0;

    // The handling waits, serving events, so a notice may come while another
    // is applied: it is applied after it, in its turn. Applied nested, a
    // resume would be undone by the suspend it came after.
    s_notices.push_back(notice);
    if (s_applying)
        return 0;
    s_applying = true;
    while (!s_notices.empty()) {
        const int next = s_notices.front();
        s_notices.pop_front();
        ApplyPowerNotice(next);
    }
    s_applying = false;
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
