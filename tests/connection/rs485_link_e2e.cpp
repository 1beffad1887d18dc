// The RS-485 link worker against the device simulator as a bus of two
// devices on a real pseudo-terminal, with and without the adapter's echo:
// connect by bus address, read and write lists, the log lines, the echo
// option. What it shares with the RS-232 worker is
// tested over both in serial_link_e2e.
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
#include "serial_link.h"
#include "support/com_trace.h"
#include "support/exchange_log.h"
#include "platform/serial/rs232.h"
#include "platform/serial/support/pty_link.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/userint.h"
#include "platform/util/paths.h"
#include "support/file_support.h"

using devsim::Mode;
using namespace serial_link;

namespace {

constexpr int kCom = 31;

// The RS-485 link of the shared fixture: a bus of two devices, with or
// without the adapter's echo, reached at either address.
class Rs485Link : public LinkFixture {
protected:
    Rs485Link() : LinkFixture(kRs485) {}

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
        sims_.clear();
        return StartSimulator(o);
    }

    // Requests of the simulator's exchanges for one bus address and parameter.
    static int RequestsFor(const devsim::Simulator &sim, int address, unsigned number)
    {
        return serial_link::RequestsFor(sim, Mode::Rs485, address, number);
    }

    void StartWorker(int address, int echoActive = 0) { LinkFixture::StartWorker(kCom, address, echoActive); }

    void Connect(int address, int echoActive = 0)
    {
        StartWorker(address, echoActive);
        ASSERT_TRUE(WaitForRecord(Linked, 20000)) << "no link to bus address " << address;
    }
};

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
        comtrace::Start(sim);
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
        std::string repeats;
        EXPECT_EQ(NumbersAsked(sim, Mode::Rs485, &repeats), (std::vector<unsigned>{1, 20, 21, 40, 70, 1500}))
            << DescribeExchanges(sim, Mode::Rs485);
        EXPECT_EQ(repeats, "") << DescribeExchanges(sim, Mode::Rs485) << comtrace::Describe(sim);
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

        StopWorker();
        EXPECT_TRUE(PortFree()) << "the worker closes its port when it ends";
    }

    // Each accepted word was logged once: per round 6 reads at address 3
    // (entry 70 is answered, with device error 2) and 3 at address 9.
    std::string log = LogText();
    EXPECT_EQ(CountOf(log, " READ COM(READ PARA):"), 2 * (6 + 3)) << log;
    EXPECT_EQ(CountOf(log, " READ COM(TRY CONN):31 | RS485ADR:3 | PARANR:1\r\n"), 2);
    EXPECT_EQ(CountOf(log, " READ COM(TRY CONN):31 | RS485ADR:9 | PARANR:1\r\n"), 2);
    EXPECT_EQ(CountOf(log, " READ COM(READ PARA):31 | RS485ADR:3 | PARANR:21 Value: 98306\r\n"), 2)
        << "the low word logs the joined value";
    EXPECT_EQ(CountOf(log, " READ COM(READ PARA):31 | RS485ADR:9 | PARANR:2 Value: 65\r\n"), 2);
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

} // namespace
