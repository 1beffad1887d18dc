// Answers with bit 7 set in a byte after the header, on every road that
// takes answers: the RS-232 link (14-bit and 16-bit frames), the RS-485
// link, the drivers' blocking reads, the Ethernet link's UDP carrier and
// the scan. The 7-bit checksum cannot see that bit, so only a check of the
// bytes refuses such a frame; the read is then made again and the good
// value that follows is the one kept.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/fenmora.h"
#include "connection/CtrlConnectivity.h"
#include "connection/CtrlConnectivityFunct.h"
#include "connection/comm.h"
#include "connection/ethernetthread.h"
#include "connection/rs232thread.h"
#include "connection/rs485thread.h"
#include "connection/threadsafe_vars.h"
#include "devsim/devsim.h"
#include "platform/net/support/udp_device.h"
#include "platform/serial/support/pty_link.h"
#include "platform/ui/userint.h"
#include "platform/util/paths.h"
#include "protocol/QVMR_RS485.h"
#include "protocol/qvmr.h"
#include "protocol/qvmr_16Bit.h"
#include "record_support.h"
#include "support/exchange_log.h"
#include "support/scan_window.h"

using devsim::Mode;

namespace {

constexpr int kStepBefore = 10;
constexpr int kBusAddress = 3;
constexpr int kNumber = 5; // the parameter read
constexpr unsigned kDeviceNumber = 1234;
constexpr unsigned kSoftwareId = 56;

struct Road {
    const char *name;
    Mode mode;
    int com;
    unsigned value; // of parameter kNumber; bit 7 anywhere in its bytes spoils it
};

int DeviceAddress(Mode mode)
{
    return mode == Mode::Rs485 ? kBusAddress : devsim::kSingle;
}

devsim::Fault Bit7Once(int byte)
{
    devsim::Fault f;
    f.bit7Byte = byte;
    f.count = 1;
    return f;
}

std::vector<devsim::Exchange> ExchangesFor(const devsim::Simulator &sim, Mode mode, int address,
                                           unsigned number)
{
    std::vector<devsim::Exchange> found;
    for (const devsim::Exchange &x : sim.Exchanges())
        if (x.address == address && devsim::ParseRequest(mode, x.request.data()).number == number)
            found.push_back(x);
    return found;
}

// Alongside ExchangesFor: whether the program read each answer before it
// asked again (support/com_trace.h).
std::vector<bool> InHandFor(const devsim::Simulator &sim, Mode mode, int address, unsigned number)
{
    const std::vector<devsim::Exchange> all = sim.Exchanges();
    const std::vector<bool> inHand = comtrace::InHand(all, comtrace::Events(sim), devsim::FrameLength(mode));
    std::vector<bool> found;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].address == address && devsim::ParseRequest(mode, all[i].request.data()).number == number)
            found.push_back(inHand[i]);
    return found;
}

std::string Seen(const std::vector<devsim::Exchange> &xs)
{
    std::string text;
    for (const devsim::Exchange &x : xs)
        text += "  req " + devsim::Hex(x.request) + " ans " + devsim::Hex(x.answer) +
                (x.answered ? "" : " (not given)") + "\n";
    return text;
}

class FrameBits : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VELTRANO_MACHINE_DIR", home_.path().c_str(), 1);
        setenv("VELTRANO_UDP_LOCAL_ADDRESS", "127.0.0.1", 1);
        oldDir_ = std::filesystem::current_path();
        std::filesystem::current_path(home_.path());
        ASSERT_EQ(CreateThreadSafeVariablesAndLocks(), 0);
        ASSERT_EQ(OpenComLog(), 0);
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
    }

    void TearDown() override
    {
        StopWorkers();
        sims_.clear();
        GetPointerTostrCOMInfo()->pInclComPorts = nullptr;
        ReleasePointerTostrCOMInfo();
        DiscardPanel(panel10);
        panel10 = 0;
        CloseComLog();
        DiscardThreadSafeVariablesAndLocks();
        std::filesystem::current_path(oldDir_);
        unsetenv("VELTRANO_UDP_LOCAL_ADDRESS");
    }

    static void StopWorkers()
    {
        StopLinkWorker(&g_RS232_Existing, &rs232ThreadId);
        StopLinkWorker(&g_RS485_Existing, &rs485ThreadId);
        StopLinkWorker(&g_ETHERNET_Existing, &EthernetThreadId);
    }

    devsim::Simulator &StartDevice(const Road &road)
    {
        devsim::Options o;
        o.mode = road.mode;
        o.portDir = PortDirectory();
        o.com = road.com;
        devsim::Device &d = o.devices[DeviceAddress(road.mode)];
        d.params[1].value = kDeviceNumber;
        d.params[2].value = kSoftwareId;
        d.params[kNumber].value = road.value;
        sims_.push_back(std::make_unique<devsim::Simulator>(o));
        std::string error;
        EXPECT_TRUE(sims_.back()->Start(&error)) << error;
        return *sims_.back();
    }

    static bool Linked(const ConnectInfo &ci)
    {
        return ci.linkUp == 1 && ci.timerStep == 1 && ci.jobRunning == JobNone;
    }

    static void Connect(const Road &road)
    {
        Change([&](ConnectInfo &ci) {
            ci.nextPort = road.com;
            ci.nextBusAddress = kBusAddress;
        });
        if (road.mode == Mode::Rs485)
            SwitchToRS485(0);
        else
            SwitchToRS232(0);
    }

    // Hands the worker a read job of one entry for kNumber; true when it
    // completed, with the value read in *value.
    static bool ReadOnce(int *value)
    {
        std::vector<ParaListEntry> list = {ParaListEntry{kNumber, 0, LF_UNAVAILABLE}};
        Change([&](ConnectInfo &ci) {
            ci.timerStep = kStepBefore;
            ci.pList = list.data();
            ci.listCount = 1;
            ci.jobRequest = JobReadList;
        });
        bool ended = WaitForRecord(
            [](const ConnectInfo &ci) {
                return (ci.timerStep == kStepBefore + 1 && ci.jobRunning == JobNone) ||
                       (ci.timerStep == 0 && ci.linkUp == 0);
            },
            20000);
        EXPECT_TRUE(ended) << "the read job did not end";
        Change([](ConnectInfo &ci) {
            ci.pList = nullptr;
            ci.listCount = 0;
        });
        *value = list[0].digitValue;
        return Record().timerStep == kStepBefore + 1;
    }

    std::string LogText() const
    {
        std::ifstream in(std::filesystem::path(home_.path()) / ComLogFileName, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string DeviceList()
    {
        std::string list = GetPointerTopSzComDevList();
        ReleasePointerTopSzComDevList();
        return list;
    }

    void Scan(const std::string &include)
    {
        include_ = include;
        ComInfo *info = GetPointerTostrCOMInfo();
        info->pInclComPorts = include_.data();
        info->endAddress = kBusAddress;
        ReleasePointerTostrCOMInfo();
        *GetPointerTopSzComDevList() = '\0';
        ReleasePointerTopSzComDevList();
        scanStart_ = std::chrono::steady_clock::now();
        auto scan = std::async(std::launch::async, [] { return CtrlConnectivity(0); });
        ASSERT_EQ(scan.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(scan.get(), 0);
    }

    // Whether the program read the answers to the scan's last probes of
    // parameter number at address inside its window: one that reached it
    // late is the load's, not the program's.
    bool ReadInTime(const devsim::Simulator &sim, Mode mode, int address, unsigned number) const
    {
        bool any = false, inside = true;
        for (const scanwindow::Probe &p : scanwindow::Probes(sim, mode))
            if (p.address == address && p.parameter == number) {
                any = true;
                inside = inside && p.inside;
            }
        return any && inside;
    }

    // The scan may end before the simulator has read its last request.
    // Waits (at most 5 s each) for its probe of parameter 1 at address and,
    // when that answer was good (firstGood) and read in time, for the
    // probe of parameter 2 that must then have followed.
    void AwaitLastProbes(const devsim::Simulator &sim, Mode mode, int address, bool firstGood) const
    {
        const auto seen = [&](unsigned number) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (ExchangesFor(sim, mode, address, number).empty() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        seen(1);
        if (firstGood && ReadInTime(sim, mode, address, 1))
            seen(2);
    }

    TempHome home_;
    std::filesystem::path oldDir_;
    char usedPortText_[UsedPortTextSize] = {};
    std::string include_;
    std::chrono::steady_clock::time_point scanStart_;
    std::vector<std::unique_ptr<devsim::Simulator>> sims_;
};

// 100 in 14 bits is 00 64: bit 7 in its high byte made it 16484. 0x1234
// has no byte above 0x7F, so no complement flag hides a spoiled one.
const Road kLinkRoads[] = {
    {"RS-232, 14-bit frames", Mode::Rs232_14Bit, 41, 100},
    {"RS-232, 16-bit frames", Mode::Rs232_16Bit, 42, 0x1234},
    {"RS-485 bus", Mode::Rs485, 43, 0x1234},
};

TEST_F(FrameBits, LinksRefuseTheAnswerAndReadAgain)
{
    for (const Road &road : kLinkRoads) {
        SCOPED_TRACE(road.name);
        devsim::Simulator &sim = StartDevice(road);
        Connect(road);
        ASSERT_TRUE(WaitForRecord(Linked, 20000))
            << "no link on COM" << road.com << "\n" << DescribeExchanges(sim, road.mode) << LogText();
        const int address = DeviceAddress(road.mode);
        const int length = static_cast<int>(devsim::FrameLength(road.mode));
        for (int byte = 1; byte < length; ++byte) {
            SCOPED_TRACE("bit 7 in byte " + std::to_string(byte));
            sim.SetParamFault(address, kNumber, Bit7Once(byte));
            comtrace::Start(sim);
            int value = -1;
            const bool completed = ReadOnce(&value);
            const std::vector<devsim::Exchange> xs = ExchangesFor(sim, road.mode, address, kNumber);
            const std::vector<bool> inHand = InHandFor(sim, road.mode, address, kNumber);
            ASSERT_FALSE(xs.empty());
            ASSERT_GT(xs[0].answer.size(), static_cast<size_t>(byte));
            EXPECT_NE(xs[0].answer[byte] & 0x80, 0) << "the device spoiled its first answer";
            // Only the spoiled answer may be refused; a later failure must
            // be an answer the load made late for the program.
            const size_t last = completed ? xs.size() - 1 : xs.size();
            for (size_t i = 1; i < last; ++i)
                EXPECT_FALSE(inHand[i]) << "a good answer the program read was refused\n"
                                        << Seen(xs) << comtrace::Describe(sim) << LogText();
            if (completed) {
                EXPECT_GE(xs.size(), 2u) << "the spoiled answer was taken\n" << Seen(xs);
                EXPECT_EQ(value, static_cast<int>(road.value)) << Seen(xs);
            } else {
                // The load made every try late: the job gave up as it must,
                // and the link comes back for the next byte.
                ASSERT_TRUE(WaitForRecord(Linked, 20000)) << Seen(xs);
            }
        }
        StopWorkers();
        if (road.mode == Mode::Rs485)
            CloseCom(road.com); // the bus worker leaves its port to the abort
    }
}

// The drivers' blocking reads hand the caller the checksum error; the
// caller's next read gets the good value.
TEST_F(FrameBits, BlockingReadsGiveTheChecksumError)
{
    for (const Road &road : kLinkRoads) {
        SCOPED_TRACE(road.name);
        devsim::Simulator &sim = StartDevice(road);
        const bool bus = road.mode == Mode::Rs485;
        ASSERT_EQ(bus ? QVMR_Init_RS485(road.com, 9600, 0, 1.0) : QVMR_Init(road.com, 9600, 0, 1.0), 0);
        auto read = [&](int *value) {
            unsigned char request[QVMR_FRAME_BUFFER] = {};
            unsigned char answer[QVMR_FRAME_BUFFER] = {};
            switch (road.mode) {
            case Mode::Rs232_14Bit:
                return QVMR_Parameter_Lesen(kNumber, value, 0);
            case Mode::Rs232_16Bit:
                return QVMR_Parameter_Lesen_16Bit(kNumber, value, 0);
            case Mode::Rs485:
                break;
            }
            return QVMR_Parameter_Lesen_Test_RS485(kBusAddress, kNumber, value, request, answer, 0);
        };
        const int checksumError = bus ? -6 : -1;
        const int length = static_cast<int>(devsim::FrameLength(road.mode));
        for (int byte = 1; byte < length; ++byte) {
            SCOPED_TRACE("bit 7 in byte " + std::to_string(byte));
            sim.SetParamFault(DeviceAddress(road.mode), kNumber, Bit7Once(byte));
            int value = -1;
            EXPECT_EQ(read(&value), checksumError);
            EXPECT_EQ(read(&value), 0);
            EXPECT_EQ(value, static_cast<int>(road.value));
        }
        if (bus)
            QVMR_Close_RS485(0);
        else
            QVMR_Close(0);
    }
}

TEST_F(FrameBits, EthernetLinkRefusesTheAnswerAndReadsAgain)
{
    testnet::UdpDevice device;
    ASSERT_TRUE(device.ok());
    device.Set(1, kDeviceNumber);
    device.Set(kNumber, 0x1234);
    Change([&](ConnectInfo &ci) {
        ci.ipAddress = 0x7F000002; // 127.0.0.2
        ci.udpPort = device.port();
    });
    SwitchToEthernet(nullptr);
    ASSERT_TRUE(WaitForRecord(Linked, 20000));
    for (int byte = 1; byte < 6; ++byte) {
        SCOPED_TRACE("bit 7 in byte " + std::to_string(byte));
        const int before = device.RequestsFor(kNumber);
        device.FaultBit7(kNumber, byte);
        int value = -1;
        ASSERT_TRUE(ReadOnce(&value));
        EXPECT_GE(device.RequestsFor(kNumber) - before, 2) << "the spoiled answer was taken";
        EXPECT_EQ(value, 0x1234);
    }
}

// The scan lists no device from a spoiled answer; the next scan lists it
// with its own number, unless the simulator saw its answers come late.
TEST_F(FrameBits, ScanListsNoDeviceFromASpoiledAnswer)
{
    const Road roads[] = {
        {"RS-232, 14-bit device", Mode::Rs232_14Bit, 44, 0},
        {"RS-232, 16-bit device", Mode::Rs232_16Bit, 45, 0},
        {"RS-485 bus device", Mode::Rs485, 46, 0},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        devsim::Simulator &sim = StartDevice(road);
        const int address = DeviceAddress(road.mode);
        const std::string com = "COM" + std::to_string(road.com);
        const std::string listed = road.mode == Mode::Rs485
                                       ? com + "|ADR:[" + std::to_string(kBusAddress) + "]|DEVICE:[1234]|FW:[56]|"
                                       : com + "|ADR:NO_BUS|DEVICE:[1234]|FW:[56]|";
        const int length = static_cast<int>(devsim::FrameLength(road.mode));
        for (unsigned number : {1u, 2u}) {
            for (int byte = 1; byte < length; ++byte) {
                SCOPED_TRACE("parameter " + std::to_string(number) + ", bit 7 in byte " +
                             std::to_string(byte));
                sim.SetParamFault(address, static_cast<int>(number), Bit7Once(byte));
                comtrace::Start(sim);
                Scan(com + ";");
                std::string list = DeviceList();
                EXPECT_EQ(list.find("DEVICE:["), std::string::npos) << list << LogText();
                AwaitLastProbes(sim, road.mode, address, number == 2);
                // A probe the program gave up on waited out its window.
                EXPECT_EQ(scanwindow::ShortWaits(sim), "") << scanwindow::Record(sim, scanStart_) << LogText();
                const auto spoiled = ExchangesFor(sim, road.mode, address, number);
                if (spoiled.empty()) {
                    // Parameter 2 is asked only after a good answer to 1: the
                    // load must have made that one late.
                    const auto first = ExchangesFor(sim, road.mode, address, 1);
                    ASSERT_EQ(number, 2u) << LogText();
                    ASSERT_FALSE(first.empty()) << LogText();
                    EXPECT_FALSE(ReadInTime(sim, road.mode, address, 1))
                        << "a good answer to parameter 1 read inside the window was missed\n"
                        << scanwindow::Record(sim, scanStart_) << LogText();
                    sim.ClearFaults();
                    continue;
                }
                EXPECT_NE(spoiled[0].answer.at(static_cast<size_t>(byte)) & 0x80, 0);

                comtrace::Start(sim);
                Scan(com + ";");
                list = DeviceList();
                AwaitLastProbes(sim, road.mode, address, true);
                EXPECT_EQ(scanwindow::ShortWaits(sim), "") << scanwindow::Record(sim, scanStart_) << LogText();
                const bool inTime = ReadInTime(sim, road.mode, address, 1) &&
                                    ReadInTime(sim, road.mode, address, 2);
                // Listed it must be, once read in time; listed it may
                // only be with its own number.
                const bool shown = list.find("DEVICE:[") != std::string::npos;
                if (inTime || shown) {
                    EXPECT_NE(list.find(listed + "\r\n"), std::string::npos)
                        << list << scanwindow::Record(sim, scanStart_) << LogText();
                }
                EXPECT_EQ(list.find("DEVICE:["), list.rfind("DEVICE:[")) << list;
            }
        }
    }
}

} // namespace
