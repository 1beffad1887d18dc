// The RS-232 link worker against the device simulator on a real
// pseudo-terminal: connect, learn the frame width, read and write lists,
// and what happens when the device or the line misbehaves.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/fenmora.h"
#include "connection/CtrlConnectivityFunct.h"
#include "connection/comm.h"
#include "connection/rs232.h"
#include "connection/rs232thread.h"
#include "connection/threadsafe_vars.h"
#include "devsim/devsim.h"
#include "record_support.h"
#include "support/exchange_log.h"
#include "support/port_lock_holder.h"
#include "platform/serial/rs232.h"
#include "platform/serial/support/pty_link.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/userint.h"
#include "platform/util/asynctimer.h"
#include "platform/util/paths.h"

using devsim::Mode;

namespace {

constexpr int kCom = 21;
constexpr int kStepBefore = 10; // sequencer step set before a job

std::map<int, devsim::Param> Table(std::initializer_list<std::pair<const int, unsigned>> values)
{
    std::map<int, devsim::Param> table;
    for (const auto &[number, value] : values)
        table[number].value = value;
    return table;
}

ParaListEntry Entry(int number, uint32_t flags = LF_UNAVAILABLE, int value = 0)
{
    return ParaListEntry{number, value, flags};
}

// Requests for one parameter number among the simulator's exchanges.
int RequestsFor(const devsim::Simulator &sim, unsigned number, Mode mode)
{
    int n = 0;
    for (const devsim::Exchange &x : sim.Exchanges())
        if (devsim::ParseRequest(mode, x.request.data()).number == number)
            ++n;
    return n;
}

class Rs232Link : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VELTRANO_MACHINE_DIR", home_.path().c_str(), 1);
        ASSERT_EQ(CreateThreadSafeVariablesAndLocks(), 0);
        InitStrucToConnectInfo();
        ComInfo *info = GetPointerTostrCOMInfo();
        info->usedPortTextSize = UsedPortTextSize;
        info->pUsedPortText = usedPortText_;
        info->usedPort = -1;
        ReleasePointerTostrCOMInfo();
        SetUsedInfo(-1, 255, 0);

        panel10 = NewPanel(0, "Parameter", 0, 0, 400, 600);
        ASSERT_GT(panel10, 0);
        ASSERT_EQ(NewCtrl(panel10, CTRL_TREE, PANEL10_TREE, "", 0, 0), PANEL10_TREE);
        InsertTreeColumn(panel10, PANEL10_TREE, -1, "Value");
        InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, -1, VAL_LAST, "Device:", nullptr, 0);
        SetTreeCellAttribute(panel10, PANEL10_TREE, 0, 1, ATTR_LABEL_TEXT, "CONNECT COM 21");
    }

    void TearDown() override
    {
        StopLinkWorker(&g_RS232_Existing, &rs232ThreadId);
        if (timerID > 0)
            DiscardAsyncTimer(timerID);
        timerID = 0;
        sims_.clear();
        DiscardPanel(panel10);
        panel10 = 0;
        DiscardThreadSafeVariablesAndLocks();
    }

    devsim::Simulator &StartDevice(Mode mode, std::map<int, devsim::Param> params, int com = kCom,
                                   bool pace = false)
    {
        devsim::Options o;
        o.mode = mode;
        o.portDir = PortDirectory();
        o.com = com;
        o.pace = pace;
        o.devices[devsim::kSingle].params = std::move(params);
        sims_.push_back(std::make_unique<devsim::Simulator>(o));
        std::string error;
        EXPECT_TRUE(sims_.back()->Start(&error)) << error;
        return *sims_.back();
    }

    static bool Linked(const ConnectInfo &ci)
    {
        return ci.linkUp == 1 && ci.timerStep == 1 && ci.jobRunning == JobNone;
    }

    void Connect(int com = kCom)
    {
        Change([&](ConnectInfo &ci) { ci.nextPort = com; });
        SwitchToRS232(0);
        ASSERT_TRUE(WaitForRecord(Linked, 20000)) << "no link on COM" << com;
    }

    // Hands the worker a list job and waits until it completed (true) or
    // failed and dropped the link (false).
    bool RunJob(int job, std::vector<ParaListEntry> &list, int timeoutMs = 20000)
    {
        Change([&](ConnectInfo &ci) {
            ci.timerStep = kStepBefore;
            ci.pList = list.data();
            ci.listCount = static_cast<int>(list.size());
            ci.jobRequest = job;
        });
        bool ended = WaitForRecord(
            [](const ConnectInfo &ci) {
                return (ci.timerStep == kStepBefore + 1 && ci.jobRunning == JobNone) ||
                       (ci.timerStep == 0 && ci.linkUp == 0);
            },
            timeoutMs);
        EXPECT_TRUE(ended) << "job " << job << " did not end";
        // The list belongs to the test again.
        std::vector<ParaListEntry> copy;
        Change([&](ConnectInfo &ci) {
            copy.assign(ci.pList, ci.pList + ci.listCount);
            ci.pList = nullptr;
            ci.listCount = 0;
        });
        list = copy;
        return Record().timerStep == kStepBefore + 1;
    }

    // True when nobody holds the port: it can be opened here.
    static bool PortFree(int com = kCom)
    {
        if (OpenComConfig(com, "", 9600, 0, 8, 1, 512, 512) != 0)
            return false;
        CloseCom(com);
        return true;
    }

    static std::string RootText()
    {
        char text[128] = {};
        GetTreeCellAttribute(panel10, PANEL10_TREE, 0, 1, ATTR_LABEL_TEXT, text, sizeof text);
        return text;
    }
    static int RootImage()
    {
        int image = -1;
        GetTreeItemAttribute(panel10, PANEL10_TREE, 0, ATTR_COLLAPSED_IMAGE_INDEX, &image);
        return image;
    }

    static void SetScanRunning(int running)
    {
        GetPointerTostrCOMInfo()->scanRunning = running;
        ReleasePointerTostrCOMInfo();
    }

    TempHome home_;
    char usedPortText_[UsedPortTextSize] = {};
    std::vector<std::unique_ptr<devsim::Simulator>> sims_;
};

std::atomic<int> g_ticks{0};
int CountTicks(int, int, int event, void *, int, int)
{
    if (event == EVENT_TIMER_TICK)
        ++g_ticks;
    return 0;
}

TEST_F(Rs232Link, FourteenBitDeviceReadAndWritten)
{
    devsim::Simulator &sim = StartDevice(
        Mode::Rs232_14Bit, Table({{1, 1234}, {2, 56}, {3, 7}, {10, 0x3FFF}, {11, 1}, {20, 500}}));
    timerID = NewAsyncTimer(0.05, -1, 0, CountTicks, nullptr);
    ASSERT_GT(timerID, 0);

    Connect();
    ConnectInfo ci = Record();
    EXPECT_EQ(ci.protocol16Bit, 0);
    EXPECT_EQ(ci.comPort, kCom);
    EXPECT_EQ(ci.lastRs232Port, kCom);
    EXPECT_EQ(GetUsedComPort(), kCom);
    EXPECT_EQ(GetUsedDeviceID(), 1234);
    EXPECT_STREQ(usedPortText_, "COM21");
    EXPECT_TRUE(WaitForRecord([](const ConnectInfo &) { return RootText() == "CONNECTED: COM 21"; }, 20000));
    EXPECT_EQ(RootImage(), ImageDeviceConnected);
    int enabled = 0;
    GetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, &enabled);
    EXPECT_EQ(enabled, 1) << "the switch turns the sequencer timer on";
    EXPECT_EQ(sim.Exchanges().at(0).request, (std::vector<uint8_t>{0x81, 0x00, 0x01, 0x00, 0x00, 0x02}));

    // 30 is unknown to the device; 1000 does not fit a 14-bit frame.
    std::vector<ParaListEntry> list = {Entry(1),  Entry(2),  Entry(3),   Entry(10, LF_TWO_WORD | LF_UNAVAILABLE),
                                       Entry(20), Entry(30), Entry(1000)};
    ASSERT_TRUE(RunJob(JobReadList, list));
    EXPECT_EQ(list[0].digitValue, 1234);
    EXPECT_EQ(list[1].digitValue, 56);
    EXPECT_EQ(list[3].digitValue, 0x3FFF * 16384 + 1);
    EXPECT_EQ(list[4].digitValue, 500);
    for (int i : {0, 1, 2, 3, 4})
        EXPECT_FALSE(list[i].listFlags & LF_UNAVAILABLE) << "entry " << i;
    EXPECT_TRUE(list[5].listFlags & LF_UNAVAILABLE);
    EXPECT_TRUE(list[6].listFlags & LF_UNAVAILABLE);
    EXPECT_EQ(Record().progressPercent, 100);
    EXPECT_EQ(RequestsFor(sim, 1000 & 0x3FFF, Mode::Rs232_14Bit), 0) << "nothing sent for 1000";

    // Write the known entries: two words as high and low word.
    list[3].digitValue = 5 * 16384 + 7;
    list[4].digitValue = 600;
    list[4].listFlags |= LF_MODIFIED;
    sim.ClearExchanges();
    ASSERT_TRUE(RunJob(JobWriteKnown, list));
    EXPECT_EQ(sim.Value(10), 5u);
    EXPECT_EQ(sim.Value(11), 7u);
    EXPECT_EQ(sim.Value(20), 600u);
    EXPECT_FALSE(list[4].listFlags & LF_MODIFIED);
    EXPECT_EQ(sim.Exchanges().size(), 6u) << "1, 2, 3, both words of 10, and 20";
    EXPECT_EQ(RequestsFor(sim, 30, Mode::Rs232_14Bit), 0);

    // Write all: the unknown entry too, answered with device error 2 and
    // without its value, which ends that entry, not the job.
    list[3].digitValue = 0x3FFF * 16384 + 1;
    list[5].digitValue = 5;
    sim.ClearExchanges();
    ASSERT_TRUE(RunJob(JobWriteAll, list));
    EXPECT_EQ(RequestsFor(sim, 30, Mode::Rs232_14Bit), 1);
    EXPECT_TRUE(list[5].listFlags & LF_UNAVAILABLE);
    EXPECT_EQ(sim.Value(10), 0x3FFFu);
    EXPECT_EQ(sim.Value(11), 1u);
    EXPECT_EQ(Record().linkUp, 1);
}

TEST_F(Rs232Link, SixteenBitDeviceLearnedFromParameterOne)
{
    devsim::Simulator &sim = StartDevice(
        Mode::Rs232_16Bit,
        Table({{1, 1234}, {2, 56}, {20, 0xFFFF}, {21, 0x8001}, {40, 0x1234}, {1500, 9}}));
    Connect();
    EXPECT_EQ(Record().protocol16Bit, 1);
    EXPECT_EQ(GetUsedDeviceID(), 1234);

    std::vector<ParaListEntry> list = {Entry(1), Entry(20, LF_TWO_WORD), Entry(40), Entry(1500)};
    ASSERT_TRUE(RunJob(JobReadList, list));
    EXPECT_EQ(list[0].digitValue, 1234);
    EXPECT_EQ(static_cast<uint32_t>(list[1].digitValue), 0xFFFF8001u);
    EXPECT_EQ(list[2].digitValue, 0x1234);
    EXPECT_EQ(list[3].digitValue, 9) << "16-bit frames carry numbers above 999";

    list[1].digitValue = 0x00018002;
    list[2].digitValue = 0xFFFF;
    ASSERT_TRUE(RunJob(JobWriteAll, list));
    EXPECT_EQ(sim.Value(20), 1u);
    EXPECT_EQ(sim.Value(21), 0x8002u);
    EXPECT_EQ(sim.Value(40), 0xFFFFu);
}

TEST_F(Rs232Link, SwitchMovesTheLinkAndFreesTheOldPort)
{
    StartDevice(Mode::Rs232_14Bit, Table({{1, 77}}), kCom);
    StartDevice(Mode::Rs232_16Bit, Table({{1, 0xABCD}}), kCom + 1);
    Change([](ConnectInfo &ci) { ci.toolTipsOn = 0; });
    Connect(kCom);
    EXPECT_EQ(Record().protocol16Bit, 0);

    Connect(kCom + 1);
    ConnectInfo ci = Record();
    EXPECT_EQ(ci.comPort, kCom + 1);
    EXPECT_EQ(ci.protocol16Bit, 1);
    EXPECT_EQ(ci.lastRs232Port, kCom + 1);
    EXPECT_EQ(ci.toolTipsOn, 0) << "options survive the switch";
    EXPECT_EQ(GetUsedDeviceID(), 0xABCD);
    EXPECT_TRUE(PortFree(kCom));
}

TEST_F(Rs232Link, SilentDeviceIsProbedAgainAndItsPortFreedAtTheEnd)
{
    devsim::Simulator &sim = StartDevice(Mode::Rs232_16Bit, Table({{1, 1234}}));
    devsim::Fault silent;
    silent.silent = true;
    sim.SetFault(silent);
    Change([](ConnectInfo &ci) { ci.nextPort = kCom; });
    SwitchToRS232(0);

    EXPECT_TRUE(sim.WaitForRequests(2, 20000)) << "the probe is repeated";
    ConnectInfo ci = Record();
    EXPECT_EQ(ci.linkUp, 0);
    EXPECT_EQ(ci.timerStep, 0);
    EXPECT_TRUE(ci.jobRequest == JobConnect || ci.jobRequest == JobConfirmConnect);
    EXPECT_EQ(RootText(), "CONNECT COM 21") << "the attempt's text stays";
    EXPECT_EQ(RootImage(), ImageDeviceOffline);
    EXPECT_FALSE(PortFree()) << "the worker holds the port while it tries";

    // Ending while it tries must not leave the port open.
    StopLinkWorker(&g_RS232_Existing, &rs232ThreadId);
    EXPECT_TRUE(PortFree());
}

// Another process's lock file on the port: the worker's log names the file
// and its pid, and the link comes up once the holder is gone.
TEST_F(Rs232Link, PortHeldByALockFileIsNamedInTheLogAndLinkedWhenFreed)
{
    if (access("/run/lock", W_OK) != 0)
        GTEST_SKIP() << "no writable lock directory";
    const std::filesystem::path oldDir = std::filesystem::current_path();
    std::filesystem::current_path(home_.path());
    ASSERT_EQ(OpenComLog(), 0);
    devsim::Simulator &sim = StartDevice(Mode::Rs232_16Bit, Table({{1, 1234}}));
    PortLockHolder holder(sim.SlavePath());
    const std::string &lockFile = holder.File();
    const std::string &pid = holder.Pid();

    auto log = [this] {
        std::ifstream in(home_.path() + "/" + ComLogFileName, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string line = "FUNCT: 'OpenComConfig' COM21 cannot be opened: lock file " + lockFile +
                             " held by pid " + pid + "\r\n";
    Change([](ConnectInfo &ci) { ci.nextPort = kCom; });
    SwitchToRS232(0);
    EXPECT_TRUE(WaitForRecord([&](const ConnectInfo &) { return log().find(line) != std::string::npos; },
                              20000))
        << log();
    EXPECT_EQ(sim.Requests(), 0);

    holder.End();
    EXPECT_TRUE(WaitForRecord(Linked, 20000));
    StopLinkWorker(&g_RS232_Existing, &rs232ThreadId);
    CloseComLog();
    std::filesystem::current_path(oldDir);
}

TEST_F(Rs232Link, DeviceSilentMidJobFailsItAndReconnects)
{
    devsim::Simulator &sim = StartDevice(Mode::Rs232_14Bit, Table({{1, 1234}, {2, 56}, {3, 7}}));
    Connect();
    Change([](ConnectInfo &ci) { ci.downloadPending = 1; });
    int lost = lost_Connect;
    devsim::Fault silent;
    silent.silent = true;
    sim.SetFault(silent);
    sim.ClearExchanges();

    std::vector<ParaListEntry> list = {Entry(2, 0, -7), Entry(3)};
    EXPECT_FALSE(RunJob(JobReadList, list));
    ConnectInfo ci = Record();
    EXPECT_EQ(ci.downloadPending, 0);
    EXPECT_EQ(ci.linkUp, 0);
    EXPECT_EQ(lost_Connect, lost + 1);
    EXPECT_EQ(GetUsedComPort(), -1);
    EXPECT_STREQ(usedPortText_, "COM-1");
    EXPECT_EQ(RequestsFor(sim, 2, Mode::Rs232_14Bit), 6) << "the sixth failure in a row ends it";
    EXPECT_EQ(RequestsFor(sim, 3, Mode::Rs232_14Bit), 0);
    EXPECT_EQ(list[0].digitValue, -7);

    // A reconnect was asked for: once the device answers again the link is back.
    sim.ClearFaults();
    EXPECT_TRUE(WaitForRecord(Linked, 20000));
}

TEST_F(Rs232Link, UnpluggedMidJobFailsItClosesThePortAndComesBackWhenPluggedIn)
{
    std::map<int, devsim::Param> table = Table({{1, 1234}, {2, 56}, {3, 7}});
    StartDevice(Mode::Rs232_14Bit, table, kCom, true);
    Connect();
    std::vector<ParaListEntry> list(400, Entry(2));
    ASSERT_TRUE(StartReadJob(list, kStepBefore));

    // The adapter is pulled: its end of the line hangs up, its COM link goes.
    sims_.back()->Stop();
    ExpectUnpluggedMidJob(kCom);

    // Plugged in again: a new line under the same COM link.
    StartDevice(Mode::Rs232_14Bit, table);
    EXPECT_TRUE(WaitForRecord(Linked, 20000));
    EXPECT_EQ(Record().comPort, kCom);
}

TEST_F(Rs232Link, AbortDropsTheLinkWithoutReconnect)
{
    devsim::Simulator &sim = StartDevice(Mode::Rs232_14Bit, Table({{1, 1234}, {2, 56}}));
    Connect();
    devsim::Fault slow;
    slow.delayMs = 30;
    sim.SetFault(slow);
    std::vector<ParaListEntry> list(40, Entry(2));
    // The abort comes once the device has been asked for a few entries.
    const long before = sim.Requests();
    std::thread aborter([&sim, before] {
        sim.WaitForRequests(before + 3, 20000);
        Change([](ConnectInfo &ci) {
            ci.abortRequest = 1;
            ci.linkUp = 1;
        });
    });
    bool completed = RunJob(JobReadList, list);
    aborter.join();
    EXPECT_FALSE(completed);
    ConnectInfo ci = Record();
    EXPECT_EQ(ci.jobRequest, JobNone) << "no reconnect after an abort";
    EXPECT_EQ(ci.abortRequest, 0);
    EXPECT_TRUE(PortFree());

    // An abort of an idle link drops it the same way.
    sim.ClearFaults();
    Change([](ConnectInfo &ci) { ci.jobRequest = JobConnect; });
    ASSERT_TRUE(WaitForRecord(Linked, 20000));
    Change([](ConnectInfo &ci) {
        ci.abortRequest = 1;
        ci.linkUp = 1;
    });
    EXPECT_TRUE(WaitForRecord([](const ConnectInfo &c) { return c.linkUp == 0 && c.abortRequest == 0; },
                        20000));
    EXPECT_EQ(Record().jobRequest, JobNone);
    EXPECT_TRUE(PortFree());
}

TEST_F(Rs232Link, GarbageOnTheLineIsNeverTakenAsAValue)
{
    devsim::Simulator &sim = StartDevice(
        Mode::Rs232_16Bit, Table({{1, 1234}, {2, 56}, {3, 7}, {4, 8}, {5, 9}, {6, 10}}));
    Connect();
    devsim::Fault badSum, noise, wrongNumber, truncated;
    badSum.badChecksum = true;
    badSum.count = 2;
    noise.garbage = 3;
    noise.count = 1;
    wrongNumber.wrongNumber = true;
    wrongNumber.count = 1;
    truncated.truncate = true;
    truncated.count = 1;
    sim.SetParamFault(devsim::kSingle, 2, badSum);
    sim.SetParamFault(devsim::kSingle, 3, noise);
    sim.SetParamFault(devsim::kSingle, 4, wrongNumber);
    sim.SetParamFault(devsim::kSingle, 5, truncated);
    int checksums = error_Checksum;
    int readErrors = read_Error;
    sim.ClearExchanges();

    std::vector<ParaListEntry> list = {Entry(2), Entry(3), Entry(4), Entry(5), Entry(6)};
    ASSERT_TRUE(RunJob(JobReadList, list));
    EXPECT_EQ(list[0].digitValue, 56);
    EXPECT_EQ(list[1].digitValue, 7);
    EXPECT_EQ(list[2].digitValue, 8);
    EXPECT_EQ(list[3].digitValue, 9);
    EXPECT_EQ(list[4].digitValue, 10);
    EXPECT_EQ(error_Checksum, checksums + 2);
    EXPECT_EQ(read_Error, readErrors + 4) << "checksum twice, noise, wrong number; a short answer times out";
    EXPECT_EQ(sim.Exchanges().size(), 5u + 5u);

    // A checksum that never comes right fails the job and leaves the value.
    devsim::Fault always;
    always.badChecksum = true;
    sim.SetParamFault(devsim::kSingle, 6, always);
    std::vector<ParaListEntry> bad = {Entry(6, LF_UNAVAILABLE, -7)};
    EXPECT_FALSE(RunJob(JobReadList, bad));
    EXPECT_EQ(bad[0].digitValue, -7);
    EXPECT_TRUE(bad[0].listFlags & LF_UNAVAILABLE);
}

TEST_F(Rs232Link, LowWordFailuresCountTowardsTheReadLimit)
{
    // The high word of entry 10 is always answered, its low word 11 is not.
    struct Case {
        int lowWordFailures; // -1: never answered
        bool completes;
    };
    const Case cases[] = {{5, true}, {-1, false}};
    devsim::Simulator &sim = StartDevice(Mode::Rs232_14Bit, Table({{1, 1234}, {10, 3}, {11, 9}}));
    Connect();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lowWordFailures);
        devsim::Fault silent;
        silent.silent = true;
        silent.count = c.lowWordFailures;
        sim.SetParamFault(devsim::kSingle, 11, silent);
        sim.ClearExchanges();
        int lost = lost_Connect;

        std::vector<ParaListEntry> list = {Entry(10, LF_TWO_WORD | LF_UNAVAILABLE, -7)};
        const bool completed = RunJob(JobReadList, list);
        // What the worker failed counts, late answers included: the job
        // survives five failures in a row and ends at the sixth.
        const int failed =
            FailedTwoWordReads(sim, Mode::Rs232_14Bit, devsim::kSingle, 10, completed);
        EXPECT_GE(failed, c.completes ? 5 : 6) << sim.Exchanges().size() << " exchanges";
        EXPECT_TRUE(completed ? failed <= Rs232ReadErrorLimit : failed == Rs232ReadErrorLimit + 1)
            << failed << " failures";
        if (completed) {
            EXPECT_EQ(list[0].digitValue, 3 * 16384 + 9);
            continue;
        }
        EXPECT_EQ(failed, 6) << "the sixth failure in a row ends it";
        EXPECT_EQ(RequestsFor(sim, 10, Mode::Rs232_14Bit), 6) << "a failed low word repeats both words";
        EXPECT_EQ(lost_Connect, lost + 1);
        // The reconnect it asked for finds the device again.
        EXPECT_TRUE(WaitForRecord(Linked, 20000));
    }
}

TEST_F(Rs232Link, FailedWriteIsReportedUnlessItWasInterrupted)
{
    ui::UiDriver driver;
    devsim::Simulator &sim = StartDevice(Mode::Rs232_14Bit, Table({{1, 1234}, {20, 5}}));
    Connect();
    for (int interrupted : {0, 1}) {
        SCOPED_TRACE(interrupted);
        sim.ClearFaults(); // the failed job asked for a reconnect
        ASSERT_TRUE(WaitForRecord(Linked, 20000));
        Change([&](ConnectInfo &ci) { ci.writeInterrupted = interrupted; });
        driver.responder().QueueYes();
        size_t shown = driver.responder().Shown().size();
        devsim::Fault silent;
        silent.silent = true;
        sim.SetFault(silent);
        sim.ClearExchanges();

        std::vector<ParaListEntry> list = {Entry(20, 0, 6)};
        EXPECT_FALSE(RunJob(JobWriteAll, list));
        // The last request may still be on its way to the device.
        WaitForRecord([&](const ConnectInfo &) { return RequestsFor(sim, 20, Mode::Rs232_14Bit) >= 16; },
                      5000);
        EXPECT_EQ(RequestsFor(sim, 20, Mode::Rs232_14Bit), 16)
            << "the sixteenth failure in a row ends a write";
        std::vector<ui::PopupRequest> popups = driver.responder().Shown();
        if (interrupted) {
            EXPECT_EQ(popups.size(), shown);
        } else {
            ASSERT_EQ(popups.size(), shown + 1);
            EXPECT_EQ(popups.back().title, "Error rs232!");
            EXPECT_EQ(popups.back().message, "transmission failed!");
        }
    }
}

TEST_F(Rs232Link, ListJobsWithoutExchanges)
{
    devsim::Simulator &sim = StartDevice(Mode::Rs232_14Bit, Table({{1, 1234}, {2, 56}}));
    Connect();
    struct Case {
        const char *name;
        int job;
        std::vector<ParaListEntry> list;
        int pause;
    };
    const Case cases[] = {
        {"empty read", JobReadList, {}, 0},
        {"every entry skipped", JobReadList, {Entry(2, LF_SKIP_READ), Entry(2, LF_SKIP_READ)}, 0},
        {"paused before the first entry", JobReadList, {Entry(2), Entry(2)}, 1},
        {"write known over unknown entries", JobWriteKnown, {Entry(2), Entry(2)}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim.ClearExchanges();
        Change([&](ConnectInfo &ci) { ci.pauseRequest = c.pause; });
        std::vector<ParaListEntry> list = c.list;
        EXPECT_TRUE(RunJob(c.job, list));
        EXPECT_EQ(sim.Exchanges().size(), 0u);
        Change([](ConnectInfo &ci) { ci.pauseRequest = 0; });
    }
}

TEST_F(Rs232Link, TokenIsOfferedWhileTheWorkerWaitsForAScan)
{
    devsim::Simulator &sim = StartDevice(Mode::Rs232_14Bit, Table({{1, 1234}}));
    auto tokenComesBack = [] {
        for (int round = 0; round < 3; ++round) {
            SetenThreadToDo(0); // a scan thread takes it
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (GetenThreadToDo() == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (GetenThreadToDo() == 0)
                return false;
        }
        return true;
    };

    // No connection while a scan runs, but the token goes on.
    SetScanRunning(1);
    Change([](ConnectInfo &ci) { ci.nextPort = kCom; });
    SwitchToRS232(0);
    EXPECT_TRUE(tokenComesBack());
    EXPECT_EQ(sim.Requests(), 0);
    SetScanRunning(0);
    ASSERT_TRUE(WaitForRecord(Linked, 20000));

    // Dropping the link waits for the scan, offering the token meanwhile.
    SetScanRunning(1);
    Change([](ConnectInfo &ci) {
        ci.abortRequest = 1;
        ci.linkUp = 1;
    });
    EXPECT_TRUE(tokenComesBack());
    EXPECT_FALSE(PortFree()) << "the port stays open while the scan may use it";
    SetScanRunning(0);
    EXPECT_TRUE(WaitForRecord([](const ConnectInfo &c) { return c.linkUp == 0; }, 20000));
    EXPECT_TRUE(PortFree());
}

TEST_F(Rs232Link, IdleWorkerDoesNotSpin)
{
    StartDevice(Mode::Rs232_14Bit, Table({{1, 1234}}));
    Connect();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::clock_t cpu = std::clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double used = double(std::clock() - cpu) / CLOCKS_PER_SEC;
    EXPECT_LT(used, 0.2) << "an idle worker sleeps between passes";
    EXPECT_EQ(GetenThreadToDo(), 1);
}

} // namespace
