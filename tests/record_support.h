#pragma once
// Shared by the tests that run the link workers and the sequencer: the
// connection record read and changed in one access, the stop of a link
// worker, and waits that keep the user-interface loop running.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "connection/connect.h"
#include "connection/rs232thread.h"
#include "connection/threadsafe_vars.h"
#include "connection/rs232.h"
#include "app/fenmora.h"
#include "platform/serial/rs232.h"
#include "platform/util/asynctimer.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/userint.h"
#include "platform/util/threadpool.h"
#include "platform/util/utility.h"
#include "support/time_scale.h"

inline ConnectInfo Record()
{
    return GetstrToConnectInfo();
}

template <typename F>
void Change(F f)
{
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    f(*ci);
    ReleasePointerTostrToConnectInfo();
}

// Sets a link worker's quit flag, waits until it has ended (serving events
// unless told otherwise) and releases its id.
inline void StopLinkWorker(int *quitFlag, CmtThreadFunctionID *id,
                           int waitOptions = OPT_TP_PROCESS_EVENTS_WHILE_WAITING)
{
    CmtGetLock(wMutualExcl);
    const bool running = *quitFlag == 0;
    *quitFlag = 1;
    CmtReleaseLock(wMutualExcl);
    if (running && *id)
        CmtWaitForThreadPoolFunctionCompletion(DEFAULT_THREAD_POOL_HANDLE, *id, waitOptions);
    if (*id)
        CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, *id);
    *id = 0;
}

inline void StopRs232Worker()
{
    StopLinkWorker(&g_RS232_Existing, &rs232ThreadId, 0);
}

// Serves the loop's pending events every 2 ms until the record satisfies
// done or the time is up; done's last answer.
inline bool WaitForRecord(const std::function<bool(const ConnectInfo &)> &done, int timeoutMs)
{
    const double end = Timer() + test_time::Scaled(timeoutMs) / 1000.0;
    while (Timer() < end) {
        if (done(Record()))
            return true;
        ProcessSystemEvents();
        Delay(0.002);
    }
    return done(Record());
}

// Hands the link worker a read job over list, the sequencer at step; true
// once the worker runs it.
inline bool StartReadJob(std::vector<ParaListEntry> &list, int step)
{
    Change([&](ConnectInfo &ci) {
        ci.timerStep = step;
        ci.pList = list.data();
        ci.listCount = static_cast<int>(list.size());
        ci.jobRequest = JobReadList;
    });
    return WaitForRecord([](const ConnectInfo &c) { return c.jobRunning == JobReadList; }, 20000);
}

// What an adapter pulled mid-job must leave: the job failed short of its
// end, a reconnect asked for, the port on com closed. Takes the list back.
inline void ExpectUnpluggedMidJob(int com)
{
    EXPECT_TRUE(WaitForRecord(
        [](const ConnectInfo &c) { return c.linkUp == 0 && c.jobRequest == JobConnect; }, 20000))
        << "the job failed and a reconnect was asked for";
    EXPECT_LT(Record().progressPercent, 100);
    EXPECT_EQ(GetInQLen(com), ComErrPortNotOpen) << "the worker closed the port";
    Change([](ConnectInfo &ci) {
        ci.pList = nullptr;
        ci.listCount = 0;
    });
}

// Runs the loop in 5 ms steps until pred holds or the time is up; pred's
// last answer.
inline bool WaitUntil(ui::UiDriver &driver, const std::function<bool()> &pred, int timeoutMs = 15000)
{
    const double end = Timer() + test_time::Scaled(timeoutMs) / 1000.0;
    while (Timer() < end) {
        if (pred())
            return true;
        driver.RunFor(5);
    }
    return pred();
}

// Points the link at the single device on port com, starts the sequencer
// timer and the RS-232 worker. The timer's id, 0 when it could not start.
inline int StartRs232LinkAndSequencer(int com)
{
    Change([com](ConnectInfo &ci) {
        ci.nextPort = com;
        ci.nextBusAddress = 255;
        ci.busAddressLimit = 32;
    });
    timerID = NewAsyncTimer(SequencerInterval, -1, 1, MyTimer, nullptr);
    if (timerID <= 0)
        return 0;
    SwitchToRS232(0);
    return timerID;
}

// Stops the sequencer timer and the RS-232 worker.
inline void StopSequencerAndRs232Worker()
{
    if (timerID > 0)
        DiscardAsyncTimer(timerID);
    timerID = 0;
    StopRs232Worker();
}
