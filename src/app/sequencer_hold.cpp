// The one hold of the sequencer and the link worker that every command
// handing the worker something, or changing what a tick uses, goes through.
#include "app/sequencer_hold.h"

#include "app/fenmora.h"
#include "connection/threadsafe_vars.h"
#include "platform/ui/userint.h"
#include "platform/util/asynctimer.h"
#include "platform/util/utility.h"

namespace {

constexpr double kPollInterval = 0.01;

int s_depth = 0;
int s_timerWasOn = 0;
int s_release = ReleaseAsBefore;

ConnectInfo Record()
{
    return GetstrToConnectInfo();
}

void TimerEnable(int on)
{
    if (timerID > 0)
        SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, on);
}

int TimerEnabled()
{
    int on = 0;
    if (timerID > 0)
        GetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, &on);
    return on;
}

void Poll()
{
    ProcessSystemEvents();
    SyncWait(Timer(), kPollInterval);
}

bool ListJob(int job)
{
    return job == JobReadList || job == JobWriteKnown || job == JobWriteAll;
}

// The steps of the cyclic read, the keep-alive and the offline state: the
// places where no road runs.
bool RestingStep(int step)
{
    switch (step) {
    case StepOffline:
    case StepCyclic:
    case StepCyclicWait:
    case StepCyclicCopy:
    case StepKeepAlive:
    case StepKeepAliveWait:
    case StepKeepAliveNext:
        return true;
    default:
        return false;
    }
}

bool RoadRunning(const ConnectInfo &c, bool worker)
{
    return worker && c.linkUp == 1 && !RestingStep(c.timerStep);
}

// With the link up, no job may be requested or running; with it down only
// list jobs matter (the worker may go on trying to connect), since only
// they use lists the commands own or change.
bool WorkerQuiet(const ConnectInfo &c, bool worker)
{
    if (!worker)
        return true;
    if (c.linkUp == 1)
        return c.jobRequest == JobNone && c.jobRunning == JobNone;
    return !ListJob(c.jobRequest) && !ListJob(c.jobRunning);
}

void SetPause(int on)
{
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->pauseRequest = on;
    ReleasePointerTostrToConnectInfo();
}

// Timer off, no tick, worker quiet. A tick of steps that switch the timer
// off and on again may switch it on behind us, and a tick may just be
// starting as the timer goes off: only two clean looks in a row end the
// wait. A cyclic read is paused meanwhile (it then counts as done, which
// for a cyclic read only shows its copy a cycle early).
void WaitUntilHeld(bool checkWorker)
{
    int clean = 0;
    bool paused = false;
    for (;;) {
        TimerEnable(0);
        const bool worker = checkWorker && LinkWorkerExists();
        const ConnectInfo c = Record();
        if (c.timerBusy == 0 && !TimerEnabled() && WorkerQuiet(c, worker)) {
            if (++clean >= 2)
                break;
        } else {
            clean = 0;
        }
        const bool cyclicRead = worker && c.linkUp == 1 &&
                                (c.timerStep == StepCyclicWait || c.timerStep == StepKeepAliveWait);
        if (cyclicRead != paused) {
            SetPause(cyclicRead ? 1 : 0);
            paused = cyclicRead;
        }
        Poll();
        // a command run inside the poll may have let the sequencer run
        if (paused && Record().pauseRequest == 0)
            paused = false;
    }
    if (paused)
        SetPause(0);
}

} // namespace

int LinkWorkerExists(void)
{
    CmtGetLock(wMutualExcl);
    const bool exists = g_RS232_Existing == 0 || g_RS485_Existing == 0 || g_ETHERNET_Existing == 0;
    CmtReleaseLock(wMutualExcl);
    return exists ? 1 : 0;
}

void WaitForLinkWorker(bool (*done)(const ConnectInfo &))
{
    while (!done(Record()) && LinkWorkerExists())
        Poll();
}

int SequencerRoadRunning(void)
{
    return RoadRunning(Record(), LinkWorkerExists() != 0) ? 1 : 0;
}

int HoldSequencerAndWorker(int road)
{
    if (road != HoldAnyStep && SequencerRoadRunning()) {
        if (road == HoldRefuseRoad || s_depth > 0 || !TimerEnabled())
            return HoldRoadRunning;
        while (SequencerRoadRunning()) {
            Poll();
            // a command run inside the wait stopped the sequencer
            if (!TimerEnabled() && Record().timerBusy == 0 && SequencerRoadRunning())
                return HoldRoadRunning;
        }
    }
    if (s_depth++ == 0) {
        s_timerWasOn = TimerEnabled() || Record().timerBusy != 0;
        s_release = ReleaseAsBefore;
    }
    WaitUntilHeld(true);
    return Record().linkUp == 1 ? HoldLinkUp : HoldLinkDown;
}

void RunSequencerUntil(bool (*done)())
{
    // a pause left by an outer hold would cut the request short
    SetPause(0);
    TimerEnable(1);
    while (!done())
        Poll();
    WaitUntilHeld(false);
    // the list handed over stays the command's until no list job uses it
    WaitForLinkWorker([](const ConnectInfo &c) { return !ListJob(c.jobRunning); });
}

void ReleaseSequencerAndWorker(int release)
{
    if (release != ReleaseAsBefore)
        s_release = release;
    if (s_depth > 0 && --s_depth > 0)
        return;
    if (s_release == ReleaseRunning || (s_release == ReleaseAsBefore && s_timerWasOn))
        TimerEnable(1);
}
