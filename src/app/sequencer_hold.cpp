// The one hold of the sequencer and the link worker that every command
// handing the worker something, or changing what a tick uses, goes through.
#include "app/sequencer_hold.h"

#include "app/fenmora.h"
#include "connection/threadsafe_vars.h"
#include "platform/ui/uimodel.h"
#include "platform/ui/userint.h"
#include "platform/ui/winmsg.h"
#include "platform/util/asynctimer.h"
#include "platform/util/utility.h"

#include <vector>

namespace {

constexpr double kPollInterval = 0.01;
// A worker that keeps probing a live link this long has no device answering
// (a silent device on RS-232): a wait for it would never end.
constexpr double kSilentDeviceLimit = 3.0;
// Once the program ends, a tick still running is given this long.
constexpr double kTickEndLimit = 5.0;

// What each hold, outermost first, found the sequencer timer doing.
std::vector<int> s_found;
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

// Off between ticks: a tick of a step that switches the timer off for its
// work switches it on again before it ends, so the timer read off inside one
// is no stop.
bool TimerStopped()
{
    return !TimerEnabled() && Record().timerBusy == 0 && !TimerEnabled();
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

// Tells a worker that probes a live link without an answer, for longer
// than kSilentDeviceLimit, from one that is busy with the device.
class SilentDevice {
public:
    bool Seen(const ConnectInfo &c, bool worker)
    {
        const bool probing = worker && c.linkUp == 1 &&
                             (c.jobRunning == JobConnect || c.jobRunning == JobConfirmConnect);
        if (!probing) {
            since_ = -1;
            return false;
        }
        if (since_ < 0)
            since_ = Timer();
        return Timer() - since_ >= kSilentDeviceLimit;
    }

private:
    double since_ = -1;
};

// The waits end here once the program ends.
bool Ending()
{
    return EndOfProgramPending() != 0;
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
// for a cyclic read only shows its copy a cycle early), but not the
// one-time fault read. Returns false when
// the worker could not be waited for: the program ends (then only a tick
// still running is waited for, a few seconds at most) or the device is
// silent; the timer is off and no tick runs all the same, but for a tick
// that outlived the end's limit. With boxEnds also false, at once, when a
// box is open: then a tick may still run, sitting in it.
bool WaitUntilHeld(bool checkWorker, bool boxEnds = false)
{
    int clean = 0;
    bool paused = false;
    bool quiet = true;
    double endSeen = -1;
    SilentDevice silent;
    for (;;) {
        TimerEnable(0);
        const bool worker = checkWorker && LinkWorkerExists();
        const ConnectInfo c = Record();
        if (Ending() && endSeen < 0)
            endSeen = Timer();
        const bool giveUp = endSeen >= 0 || silent.Seen(c, worker);
        if (c.timerBusy == 0 && !TimerEnabled() && (giveUp || WorkerQuiet(c, worker))) {
            if (++clean >= 2) {
                quiet = !giveUp;
                break;
            }
        } else {
            clean = 0;
        }
        if ((endSeen >= 0 && Timer() - endSeen >= kTickEndLimit) || (boxEnds && BoxOpen())) {
            quiet = false;
            break;
        }
        // The one-time fault read is not paused: a paused read counts as
        // done, and that one would never come again.
        const bool cyclicRead = worker && c.linkUp == 1 && c.listKind != ListFaultOnce &&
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
    return quiet;
}

// Takes one level of the hold; what it found is restored by its release.
void Enter()
{
    if (s_found.empty())
        s_release = ReleaseAsBefore;
    s_found.push_back(TimerEnabled() || Record().timerBusy != 0 ? 1 : 0);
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
    while (!done(Record()) && LinkWorkerExists() && !Ending())
        Poll();
}

int BoxOpen(void)
{
    return ui::OpenPopups().empty() ? 0 : 1;
}

int SequencerRoadRunning(void)
{
    return RoadRunning(Record(), LinkWorkerExists() != 0) ? 1 : 0;
}

int SequencerOwnRoadRunning(void)
{
    return s_found.empty() && SequencerRoadRunning() ? 1 : 0;
}

int HoldSequencerAndWorker(int road)
{
    if ((road == HoldAfterRoad || road == HoldRefuseRoad) && SequencerRoadRunning()) {
        if (road == HoldRefuseRoad || !s_found.empty() || TimerStopped() || Ending())
            return HoldRoadRunning;
        SilentDevice silent;
        while (SequencerRoadRunning()) {
            Poll();
            const ConnectInfo c = Record();
            if (Ending() || silent.Seen(c, LinkWorkerExists() != 0))
                return HoldRoadRunning;
            // a command run inside the wait stopped the sequencer
            if (TimerStopped() && SequencerRoadRunning())
                return HoldRoadRunning;
        }
    }
    Enter();
    const bool quiet = WaitUntilHeld(true, road == HoldUnlessBox);
    if (!quiet && road != HoldAnyStep) {
        // nothing held: as the caller found it
        ReleaseSequencerAndWorker(ReleaseAsBefore);
        return HoldRoadRunning;
    }
    return Record().linkUp == 1 ? HoldLinkUp : HoldLinkDown;
}

void RunSequencerUntil(bool (*done)())
{
    // a pause left by an outer hold would cut the request short
    SetPause(0);
    SilentDevice silent;
    while (!done() && !Ending() && !silent.Seen(Record(), LinkWorkerExists() != 0)) {
        // on, whatever a command served in the poll did
        TimerEnable(1);
        Poll();
    }
    WaitUntilHeld(false);
    // the list handed over stays the command's until no list job uses it
    WaitForLinkWorker([](const ConnectInfo &c) { return !ListJob(c.jobRunning); });
}

void ReleaseSequencerAndWorker(int release)
{
    if (release != ReleaseAsBefore)
        s_release = release;
    if (s_found.empty())
        return;
    const int found = s_found.back();
    s_found.pop_back();
    if (!s_found.empty()) {
        // an inner hold leaves the outer one exactly as it found it
        TimerEnable(found);
        return;
    }
    if (s_release == ReleaseRunning || (s_release == ReleaseAsBefore && found))
        TimerEnable(1);
}
