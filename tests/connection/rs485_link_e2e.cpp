// The RS-485 link worker against the device simulator as a bus of two
// devices on a real pseudo-terminal, with and without the adapter's echo:
// connect by bus address, read and write lists, the log lines, a device
// missing at its address, aborts, and sharing the port with a scan.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/fenmora.h"
#include "connection/CtrlConnectivityFunct.h"
#include "connection/comm.h"
#include "connection/rs485thread.h"
#include "connection/threadsafe_vars.h"
#include "devsim/devsim.h"
#include "record_support.h"
#include "support/exchange_log.h"
#include "platform/serial/rs232.h"
#include "platform/serial/support/pty_link.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/userint.h"
#include "platform/util/paths.h"
#include "support/file_support.h"

using devsim::Mode;

namespace {

constexpr int kCom = 31;
constexpr int kStepBefore = 10; // sequencer step set before a job
constexpr int kDevA = 3;        // bus addresses of the two devices
constexpr int kDevB = 9;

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

// Requests of the simulator's exchanges for one bus address and parameter.
int RequestsFor(const devsim::Simulator &sim, int address, unsigned number)
{
    int n = 0;
    for (const devsim::Exchange &x : sim.Exchanges())
        if (x.address == address && devsim::ParseRequest(Mode::Rs485, x.request.data()).number == number)
            ++n;
    return n;
}

// Requests since the simulator's exchanges were last cleared.
long Sent(const devsim::Simulator &sim)
{
    return static_cast<long>(sim.Exchanges().size());
}

class Rs485Link : public ::testing::Test {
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

        // The log goes to the working directory.
        oldDir_ = std::filesystem::current_path();
        std::filesystem::current_path(home_.path());
        ASSERT_EQ(OpenComLog(), 0);

        panel10 = NewPanel(0, "Parameter", 0, 0, 400, 600);
        ASSERT_GT(panel10, 0);
        ASSERT_EQ(NewCtrl(panel10, CTRL_TREE, PANEL10_TREE, "", 0, 0), PANEL10_TREE);
        InsertTreeColumn(panel10, PANEL10_TREE, -1, "Value");
        InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, -1, VAL_LAST, "Device:", nullptr, 0);
        SetTreeCellAttribute(panel10, PANEL10_TREE, 0, 1, ATTR_LABEL_TEXT, "CONNECT COM 31");
    }

    void TearDown() override
    {
        StopLinkWorker(&g_RS485_Existing, &rs485ThreadId);
        sim_.reset();
        DiscardPanel(panel10);
        panel10 = 0;
        CloseComLog();
        std::filesystem::current_path(oldDir_);
        DiscardThreadSafeVariablesAndLocks();
    }

    // Two devices on one bus; the other addresses stay silent.
    devsim::Simulator &StartBus(bool echo)
    {
        devsim::Options o;
        o.mode = Mode::Rs485;
        o.portDir = PortDirectory();
        o.com = kCom;
        o.echo = echo;
        o.devices[kDevA].params =
            Table({{1, 1234}, {2, 56}, {3, 7}, {20, 0x0001}, {21, 0x8002}, {40, 0xFFFF}, {1500, 9}});
        o.devices[kDevB].params = Table({{1, 4321}, {2, 65}, {20, 0xABCD}, {21, 0x0123}});
        sim_ = std::make_unique<devsim::Simulator>(o);
        std::string error;
        EXPECT_TRUE(sim_->Start(&error)) << error;
        return *sim_;
    }

    static bool Linked(const ConnectInfo &ci)
    {
        return ci.linkUp == 1 && ci.timerStep == 1 && ci.jobRunning == JobNone;
    }

    static void StartWorker(int address, int echoActive = 0)
    {
        Change([&](ConnectInfo &ci) {
            ci.nextPort = kCom;
            ci.nextBusAddress = address;
            ci.echoActive = echoActive;
        });
        SwitchToRS485(0);
    }

    static void Connect(int address, int echoActive = 0)
    {
        StartWorker(address, echoActive);
        ASSERT_TRUE(WaitForRecord(Linked, 20000)) << "no link to bus address " << address;
    }

    // Hands the worker a list job and waits until it completed (true) or
    // failed and dropped the link (false).
    static bool RunJob(int job, std::vector<ParaListEntry> &list, int timeoutMs = 20000)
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
        std::vector<ParaListEntry> copy;
        Change([&](ConnectInfo &ci) {
            copy.assign(ci.pList, ci.pList + ci.listCount);
            ci.pList = nullptr;
            ci.listCount = 0;
        });
        list = copy;
        return Record().timerStep == kStepBefore + 1;
    }

    static void Abort()
    {
        Change([](ConnectInfo &ci) {
            ci.abortRequest = 1;
            ci.linkUp = 1;
        });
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

    // True when the worker gives the token back each time a scan thread
    // took it.
    static bool TokenComesBack()
    {
        for (int round = 0; round < 3; ++round) {
            SetenThreadToDo(0);
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (GetenThreadToDo() == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (GetenThreadToDo() == 0)
                return false;
        }
        return true;
    }

    std::string LogText() const
    {
        std::ifstream in(std::filesystem::path(home_.path()) / ComLogFileName, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    TempHome home_;
    std::filesystem::path oldDir_;
    char usedPortText_[UsedPortTextSize] = {};
    std::unique_ptr<devsim::Simulator> sim_;
};

TEST_F(Rs485Link, UnpluggedMidJobFailsItClosesThePortAndComesBackWhenPluggedIn)
{
    StartBus(false);
    sim_->SetPacing(true);
    Connect(kDevA);
    std::vector<ParaListEntry> list(400, ParaListEntry{2, 0, 0});
    ASSERT_TRUE(StartReadJob(list, kStepBefore));

    // The adapter is pulled: its end of the line hangs up, its COM link goes.
    sim_->Stop();
    ExpectUnpluggedMidJob(kCom);

    // Plugged in again: a new line under the same COM link.
    StartBus(false);
    EXPECT_TRUE(WaitForRecord(Linked, 20000));
    EXPECT_EQ(Record().busAddress, kDevA);
}

TEST_F(Rs485Link, BusDevicesReadAndWrittenByAddressWithAndWithoutEcho)
{
    for (bool echo : {false, true}) {
        SCOPED_TRACE(echo ? "echo" : "no echo");
        devsim::Simulator &sim = StartBus(echo);
        Change([](ConnectInfo &ci) { ci.toolTipsOn = 0; });

        Connect(kDevA, echo ? 1 : 0);
        ConnectInfo ci = Record();
        EXPECT_EQ(ci.comPort, kCom);
        EXPECT_EQ(ci.busAddress, kDevA);
        EXPECT_EQ(ci.nextBusAddress, kDevA);
        EXPECT_EQ(ci.protocol16Bit, 1);
        EXPECT_EQ(ci.connectionType, ConnRs485);
        EXPECT_EQ(ci.lastRs485Port, kCom);
        EXPECT_EQ(ci.toolTipsOn, 0) << "options survive the switch";
        EXPECT_EQ(GetUsedComPort(), kCom);
        EXPECT_EQ(GetUsedRS485Adr(), kDevA);
        EXPECT_EQ(GetUsedDeviceID(), 1234);
        // Read parameter 1 at bus address 3.
        EXPECT_EQ(sim.Exchanges().at(0).request,
                  (std::vector<uint8_t>{0x81, 0x03, 0x00, 0x01, 0x00, 0x00, 0x74}));
        EXPECT_TRUE(WaitForRecord([](const ConnectInfo &) { return RootText() == "CONNECTED: COM 31"; }, 20000));
        EXPECT_EQ(RootImage(), ImageDeviceConnected);

        // Two words always join by 16 bits on the bus; 70 is unknown to the
        // device; 70000 does not fit a frame and is never sent.
        Change([](ConnectInfo &c) { c.protocol16Bit = 0; });
        sim.ClearExchanges();
        std::vector<ParaListEntry> list = {Entry(1),  Entry(20, LF_TWO_WORD | LF_UNAVAILABLE | LF_MODIFIED),
                                           Entry(40), Entry(1500), Entry(70), Entry(70000)};
        ASSERT_TRUE(RunJob(JobReadList, list));
        EXPECT_EQ(list[0].digitValue, 1234);
        EXPECT_EQ(list[1].digitValue, 0x00018002);
        EXPECT_EQ(list[2].digitValue, 0xFFFF);
        EXPECT_EQ(list[3].digitValue, 9);
        for (int i : {0, 1, 2, 3})
            EXPECT_FALSE(list[i].listFlags & (LF_UNAVAILABLE | LF_MODIFIED)) << "entry " << i;
        EXPECT_TRUE(list[4].listFlags & LF_UNAVAILABLE);
        EXPECT_TRUE(list[5].listFlags & LF_UNAVAILABLE);
        EXPECT_EQ(Sent(sim), 6) << "1, both words of 20, 40, 1500, 70";
        EXPECT_EQ(Record().progressPercent, 100);

        // Write the known entries: high word v >> 16, low word v & 0xFFFF.
        list[1].digitValue = static_cast<int32_t>(0xFFFE0005u);
        list[2].digitValue = 0x1234;
        list[2].listFlags |= LF_MODIFIED;
        sim.ClearExchanges();
        ASSERT_TRUE(RunJob(JobWriteKnown, list));
        EXPECT_EQ(sim.Value(kDevA, 20), 0xFFFEu);
        EXPECT_EQ(sim.Value(kDevA, 21), 5u);
        EXPECT_EQ(sim.Value(kDevA, 40), 0x1234u);
        EXPECT_FALSE(list[2].listFlags & LF_MODIFIED);
        EXPECT_EQ(RequestsFor(sim, kDevA, 70), 0);
        EXPECT_EQ(sim.Value(kDevB, 20), 0xABCDu) << "the other device is left alone";

        // Write all: the unknown entry too, answered with device error 2.
        sim.ClearExchanges();
        ASSERT_TRUE(RunJob(JobWriteAll, list));
        EXPECT_EQ(RequestsFor(sim, kDevA, 70), 1);
        EXPECT_TRUE(list[4].listFlags & LF_UNAVAILABLE);
        EXPECT_EQ(Record().linkUp, 1);

        // The same port, the other address.
        Connect(kDevB, echo ? 1 : 0);
        EXPECT_EQ(GetUsedDeviceID(), 4321);
        EXPECT_EQ(GetUsedRS485Adr(), kDevB);
        std::vector<ParaListEntry> other = {Entry(2), Entry(20, LF_TWO_WORD)};
        ASSERT_TRUE(RunJob(JobReadList, other));
        EXPECT_EQ(other[0].digitValue, 65);
        EXPECT_EQ(static_cast<uint32_t>(other[1].digitValue), 0xABCD0123u);

        StopLinkWorker(&g_RS485_Existing, &rs485ThreadId);
        EXPECT_TRUE(PortFree()) << "the worker closes its port when it ends";
    }

    // Each accepted word was logged once: per round 6 reads at address 3
    // (entry 70 is answered, with device error 2) and 3 at address 9.
    std::string log = LogText();
    EXPECT_EQ(CountOf(log, " READ COM(READ PARA):"), 2 * (6 + 3));
    EXPECT_EQ(CountOf(log, " READ COM(TRY CONN):31 | RS485ADR:3 | PARANR:1\r\n"), 2);
    EXPECT_EQ(CountOf(log, " READ COM(TRY CONN):31 | RS485ADR:9 | PARANR:1\r\n"), 2);
    EXPECT_EQ(CountOf(log, " READ COM(READ PARA):31 | RS485ADR:3 | PARANR:21 Value: 98306\r\n"), 2)
        << "the low word logs the joined value";
    EXPECT_EQ(CountOf(log, " READ COM(READ PARA):31 | RS485ADR:9 | PARANR:2 Value: 65\r\n"), 2);
}

TEST_F(Rs485Link, MissingDeviceIsProbedAgainUntilAborted)
{
    devsim::Simulator &sim = StartBus(false);
    StartWorker(5);
    EXPECT_TRUE(sim.WaitForRequests(2, 20000)) << "the probe is repeated";
    EXPECT_EQ(RequestsFor(sim, 5, 1), sim.Requests()) << "only address 5 is asked";
    ConnectInfo ci = Record();
    EXPECT_EQ(ci.linkUp, 0);
    EXPECT_EQ(ci.timerStep, 0);
    EXPECT_TRUE(ci.jobRequest == JobConnect || ci.jobRequest == JobConfirmConnect);
    EXPECT_EQ(GetUsedComPort(), -1);
    EXPECT_EQ(RootText(), "CONNECT COM 31") << "the attempt's text stays";
    EXPECT_EQ(RootImage(), ImageDeviceOffline);
    EXPECT_FALSE(PortFree()) << "the worker holds the port while it tries";

    Abort();
    EXPECT_TRUE(WaitForRecord(
        [](const ConnectInfo &c) {
            return c.jobRequest == JobNone && c.abortRequest == 0 && c.linkUp == 0 && c.timerStep == 0;
        },
        20000));
    EXPECT_TRUE(PortFree()) << "an aborted attempt closes the port";
    long asked = sim.Requests();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sim.Requests(), asked) << "no attempt after the abort";

    // Ending while it tries must not leave the port open either.
    Change([](ConnectInfo &c) { c.jobRequest = JobConnect; });
    EXPECT_TRUE(sim.WaitForRequests(asked + 1, 20000));
    EXPECT_FALSE(PortFree());
    StopLinkWorker(&g_RS485_Existing, &rs485ThreadId);
    EXPECT_TRUE(PortFree());
    std::string log = LogText();
    EXPECT_GE(CountOf(log, " READ COM(TRY CONN):31 | RS485ADR:5 | PARANR:1\r\n"), 3);
    EXPECT_EQ(CountOf(log, "READ PARA"), 0);
}

TEST_F(Rs485Link, EchoOptionMustMatchTheAdapter)
{
    // An echoing adapter with the option off puts two frames in the queue.
    devsim::Simulator &sim = StartBus(true);
    StartWorker(kDevA, 0);
    EXPECT_TRUE(sim.WaitForRequests(2, 20000));
    EXPECT_EQ(Record().linkUp, 0);
}

TEST_F(Rs485Link, ConnectRequestOnALiveLinkProbesAgain)
{
    devsim::Simulator &sim = StartBus(false);
    Connect(kDevA);
    sim.ClearExchanges();
    Change([](ConnectInfo &ci) {
        ci.timerStep = 0;
        ci.jobRequest = JobConnect;
    });
    EXPECT_TRUE(WaitForRecord(Linked, 20000)) << "a pending connect request must not hang the worker";
    EXPECT_EQ(RequestsFor(sim, kDevA, 1), 1);
}

TEST_F(Rs485Link, ReadJobFailsAtTheFourthFailureInARow)
{
    devsim::Simulator &sim = StartBus(false);
    Connect(kDevA);
    Change([](ConnectInfo &ci) { ci.downloadPending = 1; });
    int lost = lost_Connect;
    size_t logged = LogText().size();
    devsim::Fault silent;
    silent.silent = true;
    sim.SetParamFault(kDevA, 3, silent);
    sim.ClearExchanges();

    std::vector<ParaListEntry> list = {Entry(2), Entry(3, 0, -7), Entry(40)};
    EXPECT_FALSE(RunJob(JobReadList, list));
    ConnectInfo ci = Record();
    EXPECT_EQ(ci.downloadPending, 0);
    EXPECT_EQ(ci.linkUp, 0);
    EXPECT_EQ(lost_Connect, lost) << "the bus worker does not count lost links";
    EXPECT_EQ(GetUsedComPort(), -1);
    EXPECT_EQ(RequestsFor(sim, kDevA, 3), 4);
    EXPECT_EQ(RequestsFor(sim, kDevA, 40), 0);
    EXPECT_EQ(list[0].digitValue, 56);
    EXPECT_EQ(list[1].digitValue, -7);
    std::string added = LogText().substr(logged);
    EXPECT_EQ(CountOf(added, "READ PARA"), 1) << "failed reads are not logged";

    // A reconnect was asked for: once the device answers again the link is back.
    sim.ClearFaults();
    EXPECT_TRUE(WaitForRecord(Linked, 20000));

    // Three failures in a row are survived. The fourth answer is good: when
    // the job ended all the same, the simulator must have given it after
    // half the worker's window (the machine's load), not in time.
    devsim::Fault threeTimes;
    threeTimes.badChecksum = true;
    threeTimes.count = 3;
    sim.SetParamFault(kDevA, 3, threeTimes);
    sim.ClearExchanges();
    std::vector<ParaListEntry> again = {Entry(3)};
    const bool survived = RunJob(JobReadList, again);
    std::vector<devsim::Exchange> asked;
    for (const devsim::Exchange &x : sim.Exchanges())
        if (x.address == kDevA && devsim::ParseRequest(Mode::Rs485, x.request.data()).number == 3)
            asked.push_back(x);
    ASSERT_EQ(asked.size(), 4u);
    if (survived)
        EXPECT_EQ(again[0].digitValue, 7);
    else
        EXPECT_FALSE(AnsweredWithin(asked[3], 50)) << "a good answer given in time was missed\n" << LogText();
}

TEST_F(Rs485Link, LowWordFailuresCountTowardsTheReadLimit)
{
    // The high word of entry 20 is always answered, its low word 21 is not.
    struct Case {
        int lowWordFailures; // -1: never answered
        bool completes;
    };
    const Case cases[] = {{3, true}, {-1, false}};
    devsim::Simulator &sim = StartBus(false);
    Connect(kDevA);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lowWordFailures);
        devsim::Fault silent;
        silent.silent = true;
        silent.count = c.lowWordFailures;
        sim.SetParamFault(kDevA, 21, silent);
        sim.ClearExchanges();

        std::vector<ParaListEntry> list = {Entry(20, LF_TWO_WORD | LF_UNAVAILABLE, -7)};
        const bool completed = RunJob(JobReadList, list);
        // What the worker failed counts, late answers included: the job
        // survives three failures in a row and ends at the fourth.
        const int failed = FailedTwoWordReads(sim, Mode::Rs485, kDevA, 20, completed);
        EXPECT_GE(failed, c.completes ? 3 : 4) << sim.Exchanges().size() << " exchanges";
        EXPECT_TRUE(completed ? failed <= Rs485ReadErrorLimit : failed == Rs485ReadErrorLimit + 1)
            << failed << " failures";
        if (completed) {
            EXPECT_EQ(list[0].digitValue, 0x00018002);
            continue;
        }
        EXPECT_EQ(failed, 4) << "the fourth failure in a row ends it";
        EXPECT_EQ(RequestsFor(sim, kDevA, 20), 4) << "a failed low word repeats both words";
        EXPECT_EQ(GetUsedComPort(), -1);
        // The reconnect it asked for finds the device again.
        EXPECT_TRUE(WaitForRecord(Linked, 20000));
    }
}

TEST_F(Rs485Link, FailedWriteShowsItsMessageUnlessInterrupted)
{
    ui::UiDriver driver;
    devsim::Simulator &sim = StartBus(false);
    struct Case {
        int job;
        int interrupted;
        const char *title; // none when null
    };
    const Case cases[] = {
        {JobWriteKnown, 0, "Error rs232!"},
        {JobWriteAll, 0, "Error rs485!"},
        {JobWriteAll, 1, nullptr},
    };
    Connect(kDevA);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.job * 10 + c.interrupted);
        sim.ClearFaults();
        Change([](ConnectInfo &ci) { ci.jobRequest = JobConnect; });
        ASSERT_TRUE(WaitForRecord(Linked, 20000));
        Change([&](ConnectInfo &ci) { ci.writeInterrupted = c.interrupted; });
        driver.responder().QueueYes();
        size_t shown = driver.responder().Shown().size();
        devsim::Fault silent;
        silent.silent = true;
        sim.SetFault(kDevA, silent);
        sim.ClearExchanges();

        std::vector<ParaListEntry> list = {Entry(2, 0, 6)};
        EXPECT_FALSE(RunJob(c.job, list));
        // The last request may still be on its way to the device.
        WaitForRecord([&](const ConnectInfo &) { return RequestsFor(sim, kDevA, 2) >= 16; }, 5000);
        EXPECT_EQ(RequestsFor(sim, kDevA, 2), 16) << "the sixteenth failure in a row ends a write";
        EXPECT_NE(Record().jobRequest, JobNone) << "a reconnect is asked for";
        std::vector<ui::PopupRequest> popups = driver.responder().Shown();
        if (!c.title) {
            EXPECT_EQ(popups.size(), shown);
        } else {
            ASSERT_EQ(popups.size(), shown + 1);
            EXPECT_EQ(popups.back().title, c.title);
            EXPECT_EQ(popups.back().message, "transmission failed!");
        }
    }
}

TEST_F(Rs485Link, AbortEndsAListJobAtOnceAndDropsAnIdleLink)
{
    devsim::Simulator &sim = StartBus(false);
    Connect(kDevA);
    devsim::Fault slow;
    slow.delayMs = 30;
    sim.SetFault(kDevA, slow);
    sim.ClearExchanges();
    std::vector<ParaListEntry> list(60, Entry(2));
    // The abort comes once the device has been asked for a few entries.
    const long before = sim.Requests();
    std::thread aborter([&sim, before] {
        sim.WaitForRequests(before + 3, 20000);
        Abort();
    });
    bool completed = RunJob(JobReadList, list);
    aborter.join();
    EXPECT_FALSE(completed);
    ConnectInfo ci = Record();
    EXPECT_EQ(ci.jobRequest, JobNone) << "no reconnect after an abort";
    EXPECT_EQ(ci.abortRequest, 0);
    EXPECT_LT(Sent(sim), 30) << "the job did not run to its end";
    EXPECT_TRUE(PortFree());

    // An idle link drops the same way and the sequencer goes back to step 0.
    sim.ClearFaults();
    Change([](ConnectInfo &c) { c.jobRequest = JobConnect; });
    ASSERT_TRUE(WaitForRecord(Linked, 20000));
    Change([](ConnectInfo &c) { c.timerStep = kStepBefore; });
    Abort();
    EXPECT_TRUE(WaitForRecord(
        [](const ConnectInfo &c) { return c.linkUp == 0 && c.abortRequest == 0 && c.timerStep == 0; },
        20000));
    EXPECT_EQ(Record().jobRequest, JobNone);
    EXPECT_EQ(GetUsedComPort(), -1);
    EXPECT_TRUE(PortFree());
}

TEST_F(Rs485Link, ListJobsWithoutExchanges)
{
    devsim::Simulator &sim = StartBus(false);
    Connect(kDevA);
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
        {"numbers no frame carries", JobWriteAll, {Entry(70000, 0), Entry(-1, 0)}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim.ClearExchanges();
        Change([&](ConnectInfo &ci) { ci.pauseRequest = c.pause; });
        std::vector<ParaListEntry> list = c.list;
        EXPECT_TRUE(RunJob(c.job, list));
        EXPECT_EQ(Sent(sim), 0);
        Change([](ConnectInfo &ci) { ci.pauseRequest = 0; });
        if (c.job == JobWriteAll) {
            for (const ParaListEntry &e : list)
                EXPECT_TRUE(e.listFlags & LF_UNAVAILABLE);
        }
    }
}

TEST_F(Rs485Link, SharesThePortWithAScan)
{
    devsim::Simulator &sim = StartBus(false);

    // A port that cannot be opened: every pass still offers the token.
    Change([](ConnectInfo &ci) {
        ci.nextPort = kCom + 1;
        ci.nextBusAddress = kDevA;
    });
    SwitchToRS485(0);
    EXPECT_TRUE(TokenComesBack());
    StopLinkWorker(&g_RS485_Existing, &rs485ThreadId);

    // No connection while a scan runs, but the token on every pass.
    SetScanRunning(1);
    StartWorker(kDevA);
    EXPECT_TRUE(TokenComesBack());
    EXPECT_EQ(sim.Requests(), 0);
    SetScanRunning(0);
    ASSERT_TRUE(WaitForRecord(Linked, 20000));

    // Each list exchange holds the port lock: a scan thread holding it keeps
    // the worker off the line.
    sim.ClearExchanges();
    CmtGetLock(wMutexActivCom);
    std::vector<ParaListEntry> list = {Entry(2)};
    Change([&](ConnectInfo &ci) {
        ci.timerStep = kStepBefore;
        ci.pList = list.data();
        ci.listCount = 1;
        ci.jobRequest = JobReadList;
    });
    EXPECT_FALSE(sim.WaitForRequests(sim.Requests() + 1, 200));
    CmtReleaseLock(wMutexActivCom);
    EXPECT_TRUE(WaitForRecord([](const ConnectInfo &ci) { return ci.timerStep == kStepBefore + 1; }, 20000));
    Change([](ConnectInfo &ci) {
        ci.pList = nullptr;
        ci.listCount = 0;
    });
    EXPECT_EQ(list[0].digitValue, 56);

    // An idle worker sleeps between passes and keeps offering the token.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::clock_t cpu = std::clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double used = double(std::clock() - cpu) / CLOCKS_PER_SEC;
    EXPECT_LT(used, 0.2) << "an idle worker sleeps between passes";
    EXPECT_TRUE(TokenComesBack());

    // Dropping the link waits for the scan, offering the token meanwhile.
    SetScanRunning(1);
    Abort();
    EXPECT_TRUE(TokenComesBack());
    EXPECT_FALSE(PortFree()) << "the port stays open while the scan may use it";
    SetScanRunning(0);
    EXPECT_TRUE(WaitForRecord([](const ConnectInfo &c) { return c.linkUp == 0; }, 20000));
    EXPECT_TRUE(PortFree());
}

} // namespace
