/*
 * Tests how the main panel's message hooks handle power broadcasts. Query-suspend aborts the
 * running job, marks a write cut short, withdraws any connect wish and sets the machine asleep.
 * Resume clears that, shows one report for an interrupted write and asks for a fresh connect
 * unless the record is offline. SetUp builds the shared record and its locks and installs a
 * scripted responder, which logs each popup shown and answers it from its queue; TearDown discards
 * them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/fenmora.h"
#include "app/powman.h"
#include "connection/connect.h"
#include "connection/threadsafe_vars.h"
#include "connection/machine_sleep.h"
#include "platform/ui/uimodel.h"

namespace {

void *Param(int value)
{
    // Goes through intptr_t so an int widens to the pointer-sized wParam without a size-mismatch
    // conversion.
    return reinterpret_cast<void *>(static_cast<std::intptr_t>(value));
}

void Power(int event)
{
    // Every power event is expected to return 0 from the hook, whatever the event does to the
    // record.
    EXPECT_EQ(0, MainPnlMsgCallback(0, WM_POWERBROADCAST, Param(event), nullptr, nullptr));
}

class PowerMessages : public testing::Test {
protected:
    void SetUp() override
    {
        ui::ResetModel();
        // The record and its locks must exist before any Get or Release call on it; zero means
        // they were created.
        ASSERT_EQ(0, CreateThreadSafeVariablesAndLocks());
        responder_ = std::make_shared<ui::ScriptedResponder>();
        ui::SetPopupResponder(responder_);
    }
    void TearDown() override
    {
        ui::ResetModel();
        DiscardThreadSafeVariablesAndLocks();
    }

    // Starts from a link that is up and idle, with jobRequest unlike JobConnect.
    void SetRecord(int jobRunning, int offlineMode, int writeInterrupted)
    {
        // Each GetPointerTostrToConnectInfo here is paired with ReleasePointerTostrToConnectInfo
        // once the fields are set.
        ConnectInfo *info = GetPointerTostrToConnectInfo();
        info->jobRunning = jobRunning;
        // Setting JobWriteAll lets each test tell whether suspend cleared the request to JobNone
        // or resume replaced it with JobConnect.
        info->jobRequest = JobWriteAll;
        info->offlineMode = offlineMode;
        info->writeInterrupted = writeInterrupted;
        info->abortRequest = 0;
        info->connectWanted = 0;
        ReleasePointerTostrToConnectInfo();
    }

    std::shared_ptr<ui::ScriptedResponder> responder_;
};

struct SuspendCase {
    const char *name;
    int jobRunning;
    int offlineMode;
    bool querySuspend;   // false: the system suspended without asking
    bool reported;       // "Write data to device failed!" shown at resume
    bool reconnect;      // connectWanted and JobConnect requested at resume
};

TEST_F(PowerMessages, SuspendAndResume)
{
    // For example, "offline" runs a write with offlineMode 1, so resume neither reports nor
    // reconnects. "no query-suspend" skips the suspend, so writeInterrupted stays 0 and nothing is
    // shown.
    const SuspendCase cases[] = {
        {"write all", JobWriteAll, 0, true, true, true},
        {"write known", JobWriteKnown, 0, true, true, true},
        {"idle", JobNone, 0, true, false, true},
        {"reading", JobReadList, 0, true, false, true},
        {"no query-suspend", JobWriteAll, 0, false, false, true},
        {"offline", JobWriteAll, 1, true, false, false},
    };
    for (const SuspendCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetRecord(c.jobRunning, c.offlineMode, 0);
        const size_t shownBefore = responder_->Shown().size();
        if (c.querySuspend) {
            Power(PBT_APMQUERYSUSPEND);
            ConnectInfo info = GetstrToConnectInfo();
            EXPECT_EQ(1, info.abortRequest);
            const bool writing = c.jobRunning == JobWriteAll || c.jobRunning == JobWriteKnown;
            EXPECT_EQ(writing ? 1 : 0, info.writeInterrupted);
            // no connection wanted and none asked for while the machine sleeps
            EXPECT_EQ(0, info.connectWanted);
            EXPECT_EQ(JobNone, info.jobRequest);
            EXPECT_EQ(StepOffline, info.timerStep);
            EXPECT_TRUE(MachineAsleep());
        }
        // Kept for the offline case, where resume must leave the flag alone: that row's suspend
        // sets it to 1, and 1 is still expected afterwards.
        const int interruptedBeforeResume = GetstrToConnectInfo().writeInterrupted;

        // the worker has dropped the link meanwhile
        GetPointerTostrToConnectInfo()->jobRunning = JobNone;
        ReleasePointerTostrToConnectInfo();
        if (c.reported)
            responder_->Queue(ui::PopupAnswer{true, {}, 0});
        Power(PBT_APMRESUMEAUTOMATIC);

        ConnectInfo info = GetstrToConnectInfo();
        EXPECT_EQ(c.reconnect ? 1 : 0, info.connectWanted);
        EXPECT_EQ(c.reconnect ? JobConnect : JobNone, info.jobRequest);
        EXPECT_FALSE(MachineAsleep());
        if (c.reconnect) {
            // afresh: the connect road from its start, no abort left over
            EXPECT_EQ(StepOffline, info.timerStep);
            EXPECT_EQ(0, info.abortRequest);
        }
        // offline: left as it was; else cleared by the report
        EXPECT_EQ(c.reconnect ? 0 : interruptedBeforeResume, info.writeInterrupted);
        const auto shown = responder_->Shown();
        // Counted from shownBefore because the responder keeps every popup across the loop's rows.
        ASSERT_EQ(shownBefore + (c.reported ? 1u : 0u), shown.size());
        if (c.reported) {
            EXPECT_EQ(ui::PopupKind::Message, shown.back().kind);
            EXPECT_EQ("Error rs232!", shown.back().title);
            EXPECT_EQ("Write data to device failed!", shown.back().message);
        }
    }
}

TEST_F(PowerMessages, ReportShownOnceOverTwoResumes)
{
    SetRecord(JobWriteAll, 0, 0);
    Power(PBT_APMQUERYSUSPEND);
    responder_->Queue(ui::PopupAnswer{true, {}, 0});
    Power(PBT_APMRESUMEAUTOMATIC);
    // The first resume's report cleared writeInterrupted, so the second resume finds nothing to
    // report.
    Power(PBT_APMRESUMEAUTOMATIC);
    EXPECT_EQ(1u, responder_->Shown().size());
    // the write itself is not asked for again
    EXPECT_EQ(JobConnect, GetstrToConnectInfo().jobRequest);
}

TEST_F(PowerMessages, OtherMessagesLeaveTheRecordAlone)
{
    SetRecord(JobWriteAll, 0, 0);
    Power(10);   // a power event other than suspend or resume
    // Each hook ignores the other hook's message: WM_SIZE sent to the power hook and
    // WM_POWERBROADCAST sent to the size hook both change nothing.
    EXPECT_EQ(0, MainPnlMsgCallback(0, WM_SIZE, Param(PBT_APMQUERYSUSPEND), nullptr, nullptr));
    EXPECT_EQ(0, MainPnlMsgWmSizeCallback(0, WM_POWERBROADCAST, Param(PBT_APMQUERYSUSPEND),
                                          nullptr, nullptr));
    for (int wParam : {SIZE_RESTORED, SIZE_MINIMIZED, SIZE_MAXIMIZED})
        EXPECT_EQ(0, MainPnlMsgWmSizeCallback(0, WM_SIZE, Param(wParam), nullptr, nullptr));
    ConnectInfo info = GetstrToConnectInfo();
    EXPECT_EQ(0, info.abortRequest);
    EXPECT_EQ(0, info.writeInterrupted);
    EXPECT_EQ(0, info.connectWanted);
    EXPECT_EQ(JobWriteAll, info.jobRequest);
    EXPECT_TRUE(responder_->Shown().empty());
}

TEST_F(PowerMessages, NewHandleNotificationsAreKeptPerHook)
{
    // EVENT_NEWHANDLE stores wParam as that hook's window handle in its own global, and
    // RemoveMainPanelMsgCallbacks resets both globals to 0.
    MainPnlMsgCallback(0, EVENT_NEWHANDLE, Param(4711), nullptr, nullptr);
    MainPnlMsgWmSizeCallback(0, EVENT_NEWHANDLE, Param(815), nullptr, nullptr);
    EXPECT_EQ(4711, g_mainHWND);
    EXPECT_EQ(815, g_mainWmSizeHWND);
    RemoveMainPanelMsgCallbacks(0);
    EXPECT_EQ(0, g_mainHWND);
    EXPECT_EQ(0, g_mainWmSizeHWND);
}

}  // namespace
