// The RS-232 link worker against the device simulator on a real
// pseudo-terminal: connect, learn the frame width, read and write lists,
// switch ports, a port held by another process, garbage on the line. What
// it shares with the RS-485 worker is tested over both in serial_link_e2e.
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
#include "serial_link.h"
#include "support/com_trace.h"
#include "support/exchange_log.h"
#include "support/port_lock_holder.h"
#include "platform/serial/rs232.h"
#include "platform/serial/support/pty_link.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/userint.h"
#include "platform/util/asynctimer.h"
#include "platform/util/paths.h"

using devsim::Mode;
using namespace serial_link;

namespace {

constexpr int kCom = 21;

// The RS-232 link of the shared fixture, with devices of either frame width
// on further ports.
class Rs232Link : public LinkFixture {
protected:
    Rs232Link() : LinkFixture(kRs232) {}

    devsim::Simulator &StartDevice(Mode mode, std::map<int, devsim::Param> params, int com = kCom)
    {
        devsim::Options o;
        o.mode = mode;
        o.portDir = PortDirectory();
        o.com = com;
        o.devices[devsim::kSingle].params = std::move(params);
        return StartSimulator(o);
    }

    void Connect(int com = kCom)
    {
        StartWorker(com, 255);
        ASSERT_TRUE(WaitForRecord(Linked, 20000)) << "no link on COM" << com;
    }

    static int RequestsFor(const devsim::Simulator &sim, unsigned number, Mode mode)
    {
        return serial_link::RequestsFor(sim, mode, devsim::kSingle, number);
    }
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
    comtrace::Start(sim);
    ASSERT_TRUE(RunJob(JobWriteKnown, list));
    EXPECT_EQ(sim.Value(10), 5u);
    EXPECT_EQ(sim.Value(11), 7u);
    EXPECT_EQ(sim.Value(20), 600u);
    EXPECT_FALSE(list[4].listFlags & LF_MODIFIED);
    // One write each for 1, 2, 3, both words of 10, and 20.
    std::string repeats;
    EXPECT_EQ(NumbersAsked(sim, Mode::Rs232_14Bit, &repeats), (std::vector<unsigned>{1, 2, 3, 10, 11, 20}))
        << DescribeExchanges(sim, Mode::Rs232_14Bit);
    EXPECT_EQ(repeats, "") << DescribeExchanges(sim, Mode::Rs232_14Bit) << comtrace::Describe(sim);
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

// Another process's lock file on the port: the worker's log names the file
// and its pid, and the link comes up once the holder is gone.
TEST_F(Rs232Link, PortHeldByALockFileIsNamedInTheLogAndLinkedWhenFreed)
{
    if (access(TestLockDirectory().c_str(), W_OK) != 0)
        GTEST_SKIP() << "no writable lock directory";
    devsim::Simulator &sim = StartDevice(Mode::Rs232_16Bit, Table({{1, 1234}}));
    PortLockHolder holder(sim.SlavePath());
    const std::string &lockFile = holder.File();
    const std::string &pid = holder.Pid();

    auto log = [this] { return LogText(); };
    const std::string line = "FUNCT: 'OpenComConfig' COM21 cannot be opened: lock file " + lockFile +
                             " held by pid " + pid + "\r\n";
    StartWorker();
    EXPECT_TRUE(WaitForRecord([&](const ConnectInfo &) { return log().find(line) != std::string::npos; },
                              20000))
        << log();
    EXPECT_EQ(sim.Requests(), 0);

    holder.End();
    EXPECT_TRUE(WaitForRecord(Linked, 20000));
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
    comtrace::Start(sim);

    std::vector<ParaListEntry> list = {Entry(2), Entry(3), Entry(4), Entry(5), Entry(6)};
    const bool completed = RunJob(JobReadList, list);
    const std::vector<devsim::Exchange> xs = sim.Exchanges();
    const std::vector<ComTraceEvent> trace = comtrace::Events(sim);
    const std::vector<bool> inHand = comtrace::InHand(xs, trace, devsim::FrameLength(Mode::Rs232_16Bit));
    const std::string seen = DescribeExchanges(sim, Mode::Rs232_16Bit) + comtrace::Describe(sim) + LogText();
    ASSERT_TRUE(completed) << seen;
    EXPECT_EQ(list[0].digitValue, 56);
    EXPECT_EQ(list[1].digitValue, 7);
    EXPECT_EQ(list[2].digitValue, 8);
    EXPECT_EQ(list[3].digitValue, 9);
    EXPECT_EQ(list[4].digitValue, 10);
    // Each entry is asked once more for each spoiled answer (parameter 2
    // twice, 3, 4 and 5 once), and once more for each good answer the load
    // made late: one the worker had read and asked again all the same is a
    // fault.
    const size_t spoiledOf[] = {2, 1, 1, 1, 0};
    int repeats = 0;
    int badSumsRead = 0; // spoiled checksums the worker had in hand
    for (unsigned number = 2; number <= 6; ++number) {
        std::vector<size_t> asked;
        for (size_t i = 0; i < xs.size(); ++i)
            if (devsim::ParseRequest(Mode::Rs232_16Bit, xs[i].request.data()).number == number)
                asked.push_back(i);
        for (size_t k = 0; number == 2 && k < spoiledOf[0] && k < asked.size(); ++k)
            badSumsRead += inHand[asked[k]] ? 1 : 0;
        for (size_t k = spoiledOf[number - 2]; k + 1 < asked.size(); ++k, ++repeats)
            EXPECT_FALSE(inHand[asked[k]])
                << "parameter " << number << ": a good answer the worker read was asked again\n" << seen;
    }
    EXPECT_EQ(xs.size(), 5u + 5u + static_cast<size_t>(repeats)) << seen;
    // A checksum error is counted for each spoiled checksum the worker read
    // in time (one that came after its time-out is a time-out), and only
    // for a frame it read whose checksum is wrong (a late answer may also
    // spoil the one behind it).
    int badSumFrames = 0;
    for (const ComTraceEvent &e : trace)
        if (e.kind == 'r' && e.bytes.size() == devsim::FrameLength(Mode::Rs232_16Bit) &&
            !devsim::ParseRequest(Mode::Rs232_16Bit, reinterpret_cast<const uint8_t *>(e.bytes.data())).checksumOk)
            ++badSumFrames;
    EXPECT_GE(error_Checksum - checksums, badSumsRead) << seen;
    EXPECT_LE(error_Checksum - checksums, badSumFrames) << seen;
    // Each spoiled answer read is refused, and a read is refused once at
    // most: the noise, the wrong number and each late answer may also end
    // as a time-out, and so may the short answer.
    EXPECT_GE(read_Error - readErrors, badSumsRead) << seen;
    EXPECT_LE(read_Error - readErrors, 4 + repeats) << seen;

    // A checksum that never comes right fails the job and leaves the value.
    devsim::Fault always;
    always.badChecksum = true;
    sim.SetParamFault(devsim::kSingle, 6, always);
    std::vector<ParaListEntry> bad = {Entry(6, LF_UNAVAILABLE, -7)};
    EXPECT_FALSE(RunJob(JobReadList, bad));
    EXPECT_EQ(bad[0].digitValue, -7);
    EXPECT_TRUE(bad[0].listFlags & LF_UNAVAILABLE);
}

} // namespace
