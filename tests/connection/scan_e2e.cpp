// Whole scans over several simulated devices on pseudo-terminals at once,
// and a scan beside a live RS-232 link that holds one of the ports.
#include "connection/CtrlConnectivity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/device_menu.h"
#include "app/fenmora.h"
#include "connection/ConfigFileTools.h"
#include "connection/CtrlConnectivityFunct.h"
#include "connection/comm.h"
#include "connection/linkworker_common.h"
#include "connection/rs232thread.h"
#include "connection/threadsafe_vars.h"
#include "devsim/devsim.h"
#include "record_support.h"
#include "support/scan_window.h"
#include "platform/serial/rs232.h"
#include "platform/serial/support/pty_link.h"
#include "platform/ui/userint.h"
#include "platform/util/paths.h"

using devsim::Mode;

namespace {

std::multiset<std::string> Lines(const std::string &text)
{
    std::multiset<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.insert(text.substr(start) + "<no CR LF>");
            break;
        }
        lines.insert(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

class ScanE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VELTRANO_MACHINE_DIR", home_.path().c_str(), 1);
        oldDir_ = std::filesystem::current_path();
        std::filesystem::current_path(home_.path());
        ASSERT_EQ(CreateThreadSafeVariablesAndLocks(), 0);
        OpenComLog();
        ComInfo *info = GetPointerTostrCOMInfo();
        info->pUsedPortText = usedPortText_;
        info->usedPortTextSize = UsedPortTextSize;
        ReleasePointerTostrCOMInfo();
        SetUsedInfo(-1, 255, 0);
    }
    void TearDown() override
    {
        sims_.clear();
        GetPointerTostrCOMInfo()->pInclComPorts = nullptr;
        ReleasePointerTostrCOMInfo();
        CloseComLog();
        DiscardThreadSafeVariablesAndLocks();
        std::filesystem::current_path(oldDir_);
    }

    devsim::Simulator &Start(Mode mode, int com, std::map<int, devsim::Device> devices,
                             bool echo = false)
    {
        devsim::Options o;
        o.mode = mode;
        o.portDir = PortDirectory();
        o.com = com;
        o.echo = echo;
        std::vector<int> addresses;
        for (const auto &entry : devices)
            addresses.push_back(entry.first);
        addresses_.push_back(addresses);
        modes_.push_back(mode);
        o.devices = std::move(devices);
        sims_.push_back(std::make_unique<devsim::Simulator>(o));
        std::string error;
        EXPECT_TRUE(sims_.back()->Start(&error)) << error;
        return *sims_.back();
    }

    static devsim::Device Dev(unsigned number, unsigned softwareId)
    {
        devsim::Device d;
        d.params[1].value = number;
        d.params[2].value = softwareId;
        d.params[3].value = 7;
        return d;
    }

    void Scan(const std::string &include, int endAddress)
    {
        include_ = include;
        ComInfo *info = GetPointerTostrCOMInfo();
        info->pInclComPorts = include_.data();
        info->endAddress = endAddress;
        ReleasePointerTostrCOMInfo();
        *GetPointerTopSzComDevList() = '\0';
        ReleasePointerTopSzComDevList();
        auto scan = std::async(std::launch::async, [] { return CtrlConnectivity(0); });
        ASSERT_EQ(scan.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(scan.get(), 0);
    }

    // One scan, judged by what the simulators recorded and the program's
    // own trace of each port: every device line must be an expected one and
    // every expected one listed once, each answer read in time taken, and
    // each bus request must carry the address it asks.
    void ScanJudged(const std::string &include, int endAddress, const std::multiset<std::string> &expected)
    {
        for (const auto &sim : sims_)
            comtrace::Start(*sim);
        const scanwindow::Clock::time_point start = scanwindow::Clock::now();
        Scan(include, endAddress);
        const std::multiset<std::string> lines = DeviceLines();
        for (const std::string &line : lines) {
            if (line.find("DEVICE:NO DEVICE") == std::string::npos) {
                EXPECT_EQ(expected.count(line), 1u) << "unexpected line " << line << "\n" << Log();
            }
        }
        // The devices expected, by port: bus address, or kSingle off the bus.
        std::vector<std::vector<int>> listedAt(sims_.size());
        for (size_t i = 0; i < sims_.size(); ++i) {
            const std::string com = sims_[i]->ComName() + "|ADR:";
            for (const std::string &line : expected) {
                if (line.rfind(com, 0) != 0 || line.find("DEVICE:[") == std::string::npos)
                    continue;
                const std::string where = line.substr(com.size());
                listedAt[i].push_back(where.rfind("NO_BUS", 0) == 0 ? devsim::kSingle : std::stoi(where.substr(1)));
            }
        }
        std::string faults = JudgeScan(&listedAt);
        for (size_t i = 0; i < sims_.size(); ++i)
            if (modes_[i] == Mode::Rs485)
                faults += scanwindow::AddressFaults(*sims_[i], endAddress);
        std::string record;
        for (const auto &sim : sims_)
            record += scanwindow::Record(*sim, start);
        EXPECT_EQ(faults, "") << Log() << record;
    }

    // Waits (at most 5 s) until the simulator has read the scan's last
    // request to it: on a loaded machine the kernel may still hold it, and a
    // record without it would show an answer the scan took as not taken. A
    // bus frame sent to a single device is read as its first six bytes.
    static void AwaitLastRequest(const devsim::Simulator &sim)
    {
        std::string last;
        for (const ComTraceEvent &e : comtrace::Events(sim))
            if (e.kind == 'w')
                last = e.bytes;
        if (last.empty())
            return;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            const long requests = sim.Requests();
            const std::vector<devsim::Exchange> xs = sim.Exchanges();
            if (!xs.empty() && !xs.back().request.empty() &&
                last.compare(0, xs.back().request.size(),
                             std::string(xs.back().request.begin(), xs.back().request.end())) == 0)
                return;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !sim.WaitForRequests(requests + 1, static_cast<int>(left.count())))
                return;
        }
    }

    // The faults the simulators' records and the program's reads show for
    // the last scan; the devices that must be listed are every simulated
    // one, or those given per simulator.
    std::string JudgeScan(const std::vector<std::vector<int>> *listedAt = nullptr)
    {
        for (const auto &sim : sims_)
            AwaitLastRequest(*sim);
        const std::multiset<std::string> lines = DeviceLines();
        std::string faults;
        for (size_t i = 0; i < sims_.size(); ++i) {
            const std::string com = sims_[i]->ComName();
            const std::string bus = com + "|ADR:[";
            faults += scanwindow::Faults(*sims_[i], modes_[i], listedAt ? (*listedAt)[i] : addresses_[i], [&](int address) {
                const std::string where =
                    address == devsim::kSingle ? com + "|ADR:NO_BUS|DEVICE:[" : bus + std::to_string(address) + "]|DEVICE:[";
                return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                   [&](const std::string &line) { return line.rfind(where, 0) == 0; }));
            });
        }
        return faults;
    }

    static std::multiset<std::string> DeviceLines()
    {
        std::string list = GetPointerTopSzComDevList();
        ReleasePointerTopSzComDevList();
        return Lines(list);
    }
    static ComInfo Info() { return GetstrCOMInfo(); }
    std::string Log()
    {
        std::ifstream in(home_.path() + "/" + ComLogFileName, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static bool PortFree(int com)
    {
        if (OpenComConfig(com, "", 9600, 0, 8, 1, 512, 512) != 0)
            return false;
        CloseCom(com);
        return true;
    }

    TempHome home_;
    std::filesystem::path oldDir_;
    char usedPortText_[UsedPortTextSize] = {};
    std::string include_;
    std::vector<std::unique_ptr<devsim::Simulator>> sims_;
    std::vector<Mode> modes_;
    std::vector<std::vector<int>> addresses_;
};

TEST_F(ScanE2e, SeveralPortsAtOnce)
{
    Start(Mode::Rs232_14Bit, 1, {{devsim::kSingle, Dev(100, 21)}});
    Start(Mode::Rs232_16Bit, 2, {{devsim::kSingle, Dev(1234, 56)}});
    devsim::Simulator &bus = Start(Mode::Rs485, 3, {{2, Dev(3000, 7)}, {4, Dev(40000, 8)}});
    PtyLink empty(5);

    // Progress as the indicator timer sees it.
    std::atomic<bool> scanning{true};
    std::vector<int> seen;
    int maxTotal = 0;
    std::thread watch([&] {
        while (scanning) {
            ComInfo info = Info();
            if (info.scanRunning) {
                seen.push_back(info.scanDone);
                maxTotal = std::max(maxTotal, int(info.scanTotal));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // COM9 has no port behind it.
    for (const auto &sim : sims_)
        comtrace::Start(*sim);
    const scanwindow::Clock::time_point start = scanwindow::Clock::now();
    Scan("COM1;COM2;COM3;COM5;COM9;", 5);
    scanning = false;
    watch.join();

    const std::multiset<std::string> lines = DeviceLines();
    EXPECT_EQ(lines, (std::multiset<std::string>{
                         "COM1|ADR:NO_BUS|DEVICE:[100]|FW:[21]|",
                         "COM2|ADR:NO_BUS|DEVICE:[1234]|FW:[56]|",
                         "COM3|ADR:NO_BUS|DEVICE:NO DEVICE|",
                         "COM3|ADR:[2]|DEVICE:[3000]|FW:[7]|",
                         "COM3|ADR:[4]|DEVICE:[40000]|FW:[8]|",
                         "COM5|ADR:NO_BUS|DEVICE:NO DEVICE|",
                         "COM5|ADR:1-5|DEVICE:NO DEVICE|",
                     }))
        << Log();
    std::string record;
    for (const auto &sim : sims_)
        record += scanwindow::Record(*sim, start);
    EXPECT_EQ(JudgeScan() + scanwindow::AddressFaults(bus, 5), "") << Log() << record;
    ComInfo info = Info();
    EXPECT_EQ(info.scanRunning, 0);
    EXPECT_EQ(info.scanTotal, 5 * 6);
    // Each opened port counts 1 + 5; COM9 could not be opened and counts
    // nothing.
    EXPECT_EQ(info.scanDone, 4 * 6);
    EXPECT_EQ(maxTotal, 30);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_LE(seen.back(), 24);

    std::string log = Log();
    EXPECT_NE(log.find("COM-PortThreads are runing\r\n"), std::string::npos);
    EXPECT_NE(log.find("COM-PortThreads are stoped\r\n"), std::string::npos);
    EXPECT_NE(log.find("CONNECT: COM3|ADR:[4]|DEVICE:[40000]|FW:[8]|\r\n"), std::string::npos);
    EXPECT_NE(log.find(" PORT: COM3 Device Adr: 5 Para Nr: 1\r\n"), std::string::npos);
    EXPECT_EQ(log.find(" PORT: COM9 "), std::string::npos);
    for (int com : {1, 2, 3, 5})
        EXPECT_TRUE(PortFree(com)) << "COM" << com << " left open";
}

// An adapter that echoes every byte: with echo suppression on its bus
// devices are listed; with it off they are not, since the link could not
// reach them, and the user is told what to switch on.
TEST_F(ScanE2e, EchoingAdapterListsItsBusDevicesOnlyWithEchoSuppression)
{
    Start(Mode::Rs485, 6, {{1, Dev(500, 5)}, {3, Dev(600, 6)}}, true);
    ClearPortNotices();
    GetPointerTostrToConnectInfo()->echoActive = 0;
    ReleasePointerTostrToConnectInfo();
    // A silent address after the last device: an answer of it that comes
    // late still meets a window of the pass.
    Scan("COM6;", 4);
    EXPECT_EQ(DeviceLines(), (std::multiset<std::string>{
                                 "COM6|ADR:NO_BUS|DEVICE:NO DEVICE|",
                                 "COM6|ADR:1-4|DEVICE:NO DEVICE|",
                             }));
    EXPECT_NE(StandingPortNotices(nullptr).find("COM6 echoes every request: switch \"Echo\" on"),
              std::string::npos)
        << StandingPortNotices(nullptr);

    GetPointerTostrToConnectInfo()->echoActive = 1;
    ReleasePointerTostrToConnectInfo();
    ScanJudged("COM6;", 4,
               {
                   "COM6|ADR:NO_BUS|DEVICE:NO DEVICE|",
                   "COM6|ADR:[1]|DEVICE:[500]|FW:[5]|",
                   "COM6|ADR:[3]|DEVICE:[600]|FW:[6]|",
               });
    EXPECT_EQ(StandingPortNotices(nullptr), "") << "the notice outlived the setting";
}

// Echo suppression is the bus's: a single device answers alone and is
// listed with it on, as the RS-232 link takes it.
TEST_F(ScanE2e, EchoSuppressionLeavesSingleDevicesListed)
{
    Start(Mode::Rs232_16Bit, 13, {{devsim::kSingle, Dev(1234, 56)}});
    Start(Mode::Rs232_14Bit, 14, {{devsim::kSingle, Dev(77, 12)}});
    for (int suppressed : {0, 1}) {
        SCOPED_TRACE(suppressed ? "echo suppression on" : "echo suppression off");
        GetPointerTostrToConnectInfo()->echoActive = suppressed;
        ReleasePointerTostrToConnectInfo();
        ScanJudged("COM13;COM14;", 2,
                   {"COM13|ADR:NO_BUS|DEVICE:[1234]|FW:[56]|", "COM14|ADR:NO_BUS|DEVICE:[77]|FW:[12]|"});
    }
}

// An answer that comes after the window is not taken for the next
// address's: the next address is still asked and listed, and the late one
// is asked again and listed too.
TEST_F(ScanE2e, ALateAnswerDoesNotCostTheNextAddress)
{
    std::map<int, devsim::Device> bus;
    for (int address = 1; address <= 4; address++)
        bus[address] = Dev(unsigned(700 + address), unsigned(address));
    devsim::Fault late;
    late.delayMs = 80;
    late.count = 1;
    bus[2].paramFaults[1] = late;
    Start(Mode::Rs485, 15, bus);
    ScanJudged("COM15;", 5,
               {"COM15|ADR:NO_BUS|DEVICE:NO DEVICE|", "COM15|ADR:[1]|DEVICE:[701]|FW:[1]|",
                "COM15|ADR:[2]|DEVICE:[702]|FW:[2]|", "COM15|ADR:[3]|DEVICE:[703]|FW:[3]|",
                "COM15|ADR:[4]|DEVICE:[704]|FW:[4]|"});
}

// A bus of 31 devices, one answer of address 10 late once by 130 ms, on a
// line paced as the wire: the late answer holds back the answers behind it
// into the next windows. Every device is listed once, and the program's
// own trace shows that the late answer came in a window not its own and
// that address 10 was asked again after it.
TEST_F(ScanE2e, OneLateAnswerOnABusOf31LeavesEveryDeviceListed)
{
    for (const int parameter : {1, 2}) {
        SCOPED_TRACE(parameter == 1 ? "device number late" : "software id late");
        sims_.clear();
        modes_.clear();
        addresses_.clear();
        std::map<int, devsim::Device> bus;
        std::multiset<std::string> expected = {"COM18|ADR:NO_BUS|DEVICE:NO DEVICE|"};
        for (int address = 1; address <= 31; address++) {
            bus[address] = Dev(unsigned(2000 + address), unsigned(address));
            expected.insert("COM18|ADR:[" + std::to_string(address) + "]|DEVICE:[" + std::to_string(2000 + address) +
                            "]|FW:[" + std::to_string(address) + "]|");
        }
        devsim::Fault late;
        late.delayMs = 130;
        late.count = 1;
        bus[10].paramFaults[parameter] = late;
        devsim::Simulator &sim = Start(Mode::Rs485, 18, bus);
        sim.SetPacing(true);
        // One silent address after the last device, as in the other bus
        // tests, so that an answer the machine's load holds back at the
        // end of the pass still meets a window.
        ScanJudged("COM18;", 32, expected);

        // The late answer by the program's trace: not read in its own
        // window, read in a later one, and address 10 asked again after it.
        const std::vector<devsim::Exchange> xs = sim.Exchanges();
        const std::vector<comtrace::Window> windows = comtrace::Windows(xs, comtrace::Events(sim));
        int lateAsk = -1, readIn = -1, askedAgain = -1;
        for (size_t i = 0; i < windows.size(); ++i) {
            const comtrace::Window &w = windows[i];
            if (w.request.size() != 7 || w.exchange < 0)
                continue;
            const devsim::Exchange &x = xs[size_t(w.exchange)];
            const devsim::Request rq = devsim::ParseRequest(Mode::Rs485, x.request.data());
            if (lateAsk < 0 && rq.bus == 10 && int(rq.number) == parameter && !scanwindow::InWindow(w, xs))
                lateAsk = int(i);
        }
        if (lateAsk >= 0) {
            const devsim::Exchange &x = xs[size_t(windows[size_t(lateAsk)].exchange)];
            const std::string answer(x.answer.begin(), x.answer.end());
            // read after its own window, or in a later one
            for (size_t i = size_t(lateAsk); i < windows.size() && readIn < 0; ++i) {
                const size_t from = int(i) == lateAsk ? scanwindow::ReadInside(windows[i]).size() : 0;
                if (windows[i].read.find(answer, from) != std::string::npos)
                    readIn = int(i);
            }
            for (size_t i = size_t(readIn) + 1; readIn >= 0 && i < windows.size() && askedAgain < 0; ++i)
                if (windows[i].request.size() == 7 && windows[i].request[1] == 10 && windows[i].request[3] == 1)
                    askedAgain = int(i);
        }
        const std::string trace = comtrace::Describe(sim, 120);
        EXPECT_GE(lateAsk, 0) << "address 10's parameter " << parameter << " was never late in the trace\n" << trace;
        EXPECT_GE(readIn, lateAsk) << "address 10's late answer was not read after its window\n" << trace;
        EXPECT_GT(askedAgain, readIn) << "address 10 was not asked again after its late answer\n" << trace;
    }
}

// A software id that comes late is asked once more, and one that never
// comes passes its address by: the pass goes on to the end address.
TEST_F(ScanE2e, ALateSoftwareIdLeavesEveryLaterAddressListed)
{
    std::map<int, devsim::Device> bus;
    for (int address = 1; address <= 6; address++)
        bus[address] = Dev(unsigned(800 + address), unsigned(address));
    devsim::Fault lateOnce;
    lateOnce.delayMs = 75; // just after the window
    lateOnce.count = 1;
    bus[2].paramFaults[2] = lateOnce;
    devsim::Fault silent;
    silent.silent = true;
    bus[4].paramFaults[2] = silent;
    devsim::Simulator &sim = Start(Mode::Rs485, 16, bus);
    ScanJudged("COM16;", 7,
               {"COM16|ADR:NO_BUS|DEVICE:NO DEVICE|", "COM16|ADR:[1]|DEVICE:[801]|FW:[1]|",
                "COM16|ADR:[2]|DEVICE:[802]|FW:[2]|", "COM16|ADR:[3]|DEVICE:[803]|FW:[3]|",
                "COM16|ADR:[5]|DEVICE:[805]|FW:[5]|", "COM16|ADR:[6]|DEVICE:[806]|FW:[6]|"});
    int asked = 0;
    for (const devsim::Exchange &x : sim.Exchanges())
        asked += x.address == 4 && devsim::ParseRequest(Mode::Rs485, x.request.data()).number == 2;
    EXPECT_EQ(asked, 2) << "address 4's software id, which never comes, must be asked twice\n"
                        << scanwindow::Record(sim, scanwindow::Clock::now());
    EXPECT_EQ(Info().scanDone, 1 + 7);
}

// Answers across the scan's window, each address at its own delay: early,
// late inside the window, and just after it. What came inside is taken, a
// probe given up waited the whole window by the program's own clock, an
// answer after the window costs the next address nothing, and the late
// address is asked again and listed.
TEST_F(ScanE2e, AnswersAcrossTheWindow)
{
    struct Delay {
        int address;
        int parameter;
        int ms;
    };
    const int windowMs = int(scanwindow::kWindowMs);
    const Delay delays[] = {
        {1, 1, 0},
        {2, 1, windowMs * 2 / 5},
        {3, 1, windowMs * 4 / 5},
        {4, 1, windowMs * 3 / 2}, // just after: not taken, nor taken for address 5
        {5, 2, windowMs * 4 / 5},
        {6, 2, windowMs * 3 / 2}, // just after: asked once more
        {7, 1, 0},
    };
    std::map<int, devsim::Device> bus;
    std::multiset<std::string> expected = {"COM17|ADR:NO_BUS|DEVICE:NO DEVICE|"};
    for (const Delay &d : delays) {
        bus[d.address] = Dev(unsigned(900 + d.address), unsigned(d.address));
        devsim::Fault f;
        f.delayMs = d.ms;
        f.count = 1;
        if (d.ms > 0)
            bus[d.address].paramFaults[d.parameter] = f;
        expected.insert("COM17|ADR:[" + std::to_string(d.address) + "]|DEVICE:[" + std::to_string(900 + d.address) +
                        "]|FW:[" + std::to_string(d.address) + "]|");
    }
    Start(Mode::Rs485, 17, bus);
    // Address 8 is silent.
    ScanJudged("COM17;", 8, expected);
}

TEST_F(ScanE2e, LineNoiseGivesNoPhantomDevice)
{
    devsim::Device noisy = Dev(1234, 56);
    noisy.fault.garbage = 1; // one stray byte before every answer
    Start(Mode::Rs232_16Bit, 7, {{devsim::kSingle, noisy}});
    Scan("COM7;", 2);
    EXPECT_EQ(DeviceLines(), (std::multiset<std::string>{
                                 "COM7|ADR:NO_BUS|DEVICE:NO DEVICE|",
                                 "COM7|ADR:1-2|DEVICE:NO DEVICE|",
                             }));
}

TEST_F(ScanE2e, SingleDevicesAreListedByTheWidthTheirAnswerShows)
{
    // 1234 needs no complemented byte in 16-bit frames, 40000 does; the
    // 14-bit device's 1234 would read as 2386 by the 16-bit rule.
    Start(Mode::Rs232_14Bit, 8, {{devsim::kSingle, Dev(1234, 300)}});
    Start(Mode::Rs232_16Bit, 9, {{devsim::kSingle, Dev(40000, 300)}});
    Start(Mode::Rs232_16Bit, 10, {{devsim::kSingle, Dev(100, 8)}});
    ScanJudged("COM8;COM9;COM10;", 1,
               {
                   "COM8|ADR:NO_BUS|DEVICE:[1234]|FW:[300]|",
                   "COM9|ADR:NO_BUS|DEVICE:[40000]|FW:[300]|",
                   "COM10|ADR:NO_BUS|DEVICE:[100]|FW:[8]|",
               });
}

// A bus with a device at every address, scanned with an end address past
// the highest one: the pass asks 1 to 127 and every device is found, though
// the list holds only as many lines as fit.
TEST_F(ScanE2e, AFullBusIsListedWholeAndReachesTheDeviceMenu)
{
    std::map<int, devsim::Device> bus;
    for (int address = 1; address <= 127; address++)
        bus[address] = Dev(unsigned(1000 + address), unsigned(address));
    Start(Mode::Rs485, 11, bus);
    // An earlier pass left the list nearly full of empty passes: they give
    // way to the devices.
    std::string filler;
    const std::string empty = "COM12|ADR:NO_BUS|DEVICE:NO DEVICE|\r\n";
    while (filler.size() + empty.size() < ComDevListSize - 1)
        filler += empty;
    include_ = "COM11;";
    ComInfo *info = GetPointerTostrCOMInfo();
    info->pInclComPorts = include_.data();
    info->endAddress = 130;
    ReleasePointerTostrCOMInfo();
    std::memcpy(GetPointerTopSzComDevList(), filler.c_str(), filler.size() + 1);
    ReleasePointerTopSzComDevList();
    comtrace::Start(*sims_[0]);
    const scanwindow::Clock::time_point start = scanwindow::Clock::now();
    auto scan = std::async(std::launch::async, [] { return CtrlConnectivity(0); });
    ASSERT_EQ(scan.wait_for(std::chrono::seconds(test_time::Scaled(100))), std::future_status::ready);

    std::string list(GetPointerTopSzComDevList());
    ReleasePointerTopSzComDevList();
    std::multiset<std::string> devices;
    for (const std::string &line : Lines(list))
        if (line.find("DEVICE:[") != std::string::npos)
            devices.insert(line);
    // Every device found is reported in the log, also those whose line no
    // longer fits the list; each line in the list is one of them.
    const std::string log = Log();
    std::multiset<std::string> reported;
    const std::string mark = "CONNECT: ";
    for (size_t at = log.find(mark + "COM11|"); at != std::string::npos;
         at = log.find(mark + "COM11|", at + 1))
        reported.insert(log.substr(at + mark.size(), log.find("\r\n", at) - at - mark.size()));
    for (const std::string &line : devices)
        EXPECT_EQ(reported.count(line), 1u) << "listed, not reported: " << line;
    for (const std::string &line : devices)
        EXPECT_EQ(line.rfind("COM11|ADR:[", 0), 0u) << line;
    AwaitLastRequest(*sims_[0]);
    const std::string faults =
        scanwindow::Faults(*sims_[0], Mode::Rs485, addresses_[0],
                           [&](int address) {
                               return static_cast<int>(reported.count(
                                   "COM11|ADR:[" + std::to_string(address) + "]|DEVICE:[" +
                                   std::to_string(1000 + address) + "]|FW:[" + std::to_string(address) + "]|"));
                           }) +
        scanwindow::AddressFaults(*sims_[0], 130);
    EXPECT_EQ(faults, "") << log << scanwindow::Record(*sims_[0], start);
    EXPECT_EQ(reported.size(), 127u) << "of 127 devices, end address 130, " << reported.size() << " found";
    std::printf("%zu of 127 devices found, %zu of them in the list\n", reported.size(), devices.size());

    panel1 = NewPanel(0, "Main", 0, 0, 400, 600);
    mBarHandle = NewMenuBar(panel1);
    NewMenu(mBarHandle, MENU_DEVICE, "__Device", 0);
    NewMenuItem(mBarHandle, MENU_DEVICE, MENU_DEVICE_DEVICES, "D__evices", 0, 0, nullptr, nullptr);
    NewSubMenu(mBarHandle, MENU_DEVICE_DEVICES, MENU_DEVICE_DEVICES_SUB);
    auto menuItems = [](std::string text) {
        text.resize(ComDevListSize, '\0');
        FillMenuDeviceEntries(text.data());
        int items = 0;
        GetMenuBarAttribute(mBarHandle, MENU_DEVICE_DEVICES_SUB, ATTR_NUM_MENU_ITEMS, &items);
        return items;
    };
    EXPECT_EQ(menuItems(list), int(devices.size()));
    // The whole bus, as a scan on an idle machine lists it.
    std::string whole;
    for (int address = 1; address <= 127; address++)
        whole += "COM11|ADR:[" + std::to_string(address) + "]|DEVICE:[" +
                 std::to_string(1000 + address) + "]|FW:[" + std::to_string(address) + "]|\r\n";
    EXPECT_EQ(menuItems(whole), 127);
    ClearDeviceMenuEntries();
    DiscardPanel(panel1);
    panel1 = mBarHandle = 0;
}

TEST_F(ScanE2e, EndRequestBeforeTheScanStartsNoThread)
{
    Start(Mode::Rs232_16Bit, 8, {{devsim::kSingle, Dev(1234, 56)}});
    GetPointerTostrCOMInfo()->endRequest = 1;
    ReleasePointerTostrCOMInfo();
    Scan("COM8;", 3);
    EXPECT_TRUE(DeviceLines().empty());
    EXPECT_EQ(sims_[0]->Requests(), 0);
    EXPECT_EQ(Info().scanRunning, 0);
    EXPECT_NE(Log().find("COM-PortThreads are stoped\r\n"), std::string::npos);
}

// The scan beside the real RS-232 worker linked to COM21.
class ScanBesideLink : public ScanE2e {
protected:
    void SetUp() override
    {
        ScanE2e::SetUp();
        InitStrucToConnectInfo();
        panel10 = NewPanel(0, "Parameter", 0, 0, 400, 600);
        ASSERT_GT(panel10, 0);
        ASSERT_EQ(NewCtrl(panel10, CTRL_TREE, PANEL10_TREE, "", 0, 0), PANEL10_TREE);
        InsertTreeColumn(panel10, PANEL10_TREE, -1, "Value");
        InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, -1, VAL_LAST, "Device:", nullptr, 0);
    }
    void TearDown() override
    {
        CmtGetLock(wMutualExcl);
        bool running = g_RS232_Existing == 0;
        g_RS232_Existing = 1;
        CmtReleaseLock(wMutualExcl);
        if (running) {
            CmtWaitForThreadPoolFunctionCompletion(DEFAULT_THREAD_POOL_HANDLE, rs232ThreadId,
                                                   OPT_TP_PROCESS_EVENTS_WHILE_WAITING);
            CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, rs232ThreadId);
            rs232ThreadId = 0;
        }
        DiscardPanel(panel10);
        panel10 = 0;
        ScanE2e::TearDown();
    }

    // Waits (at most 20 s) until the trace shows the worker's first write of
    // a list request (a parameter number of 100 or more).
    static bool JobWrote(const devsim::Simulator &sim)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            for (const ComTraceEvent &e : comtrace::Events(sim))
                if (e.kind == 'w' && e.bytes.size() == 6 &&
                    devsim::ParseRequest(Mode::Rs232_16Bit, reinterpret_cast<const uint8_t *>(e.bytes.data()))
                            .number >= 100)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

TEST_F(ScanBesideLink, ScanProbesTheLinksPortAndTheLinkSurvives)
{
    constexpr int kLink = 21, kOther = 22;
    devsim::Device linked = Dev(1234, 56);
    for (int n = 100; n < 160; n++)
        linked.params[n].value = unsigned(n * 3);
    devsim::Simulator &sim = Start(Mode::Rs232_16Bit, kLink, {{devsim::kSingle, linked}});
    // Bytes at the line's pace keep the job running long enough for the
    // scan to meet it, however loaded the machine is.
    sim.SetPacing(true);
    Start(Mode::Rs232_16Bit, kOther, {{devsim::kSingle, Dev(4321, 65)}});

    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->nextPort = kLink;
    ReleasePointerTostrToConnectInfo();
    SwitchToRS232(0);
    ASSERT_TRUE(WaitForRecord([](const ConnectInfo &c) { return c.linkUp == 1 && c.jobRunning == JobNone; },
                        20000));
    ASSERT_STREQ(usedPortText_, "COM21");

    // A read job runs while the scan probes the same port. It is longer than
    // any scan, however loaded or slowed the machine, and is paused once the
    // scan is over.
    std::vector<ParaListEntry> list;
    for (int i = 0; i < 3000 * test_time::Scale(); i++)
        list.push_back(ParaListEntry{100 + i % 60, 0, LF_UNAVAILABLE});
    ci = GetPointerTostrToConnectInfo();
    ci->timerStep = 10;
    ci->pList = list.data();
    ci->listCount = int(list.size());
    ci->jobRequest = JobReadList;
    ReleasePointerTostrToConnectInfo();
    ASSERT_TRUE(WaitForRecord([](const ConnectInfo &c) { return c.jobRunning == JobReadList; }, 20000));
    // The job runs once the worker has written its first request: it marks
    // the job running before that.
    comtrace::Start(sim);
    ASSERT_TRUE(JobWrote(sim)) << comtrace::Describe(sim) << Log();
    // The simulators' records start with the scan. A device whose answer
    // reached the scan too late on a loaded machine may be missing.
    ScanJudged("COM21;COM22;", 3,
               {
                   "COM21|ADR:NO_BUS|DEVICE:[1234]|FW:[56]|",
                   "COM22|ADR:NO_BUS|DEVICE:[4321]|FW:[65]|",
               });
    const std::multiset<std::string> lines = DeviceLines();
    const bool linkPortListed = lines.count("COM21|ADR:NO_BUS|DEVICE:[1234]|FW:[56]|") == 1;
    EXPECT_EQ(Info().scanDone, 2 * 4);

    EXPECT_EQ(Record().jobRunning, JobReadList) << "the job ended before the scan did";
    GetPointerTostrToConnectInfo()->pauseRequest = 1;
    ReleasePointerTostrToConnectInfo();
    ASSERT_TRUE(WaitForRecord([](const ConnectInfo &c) { return c.timerStep == 11 && c.jobRunning == JobNone; },
                        20000))
        << "the worker's read job did not end on the pause";
    ConnectInfo after = GetstrToConnectInfo();
    EXPECT_EQ(after.linkUp, 1);
    int read = 0;
    for (int i = 0; i < int(list.size()); i++) {
        if (list[size_t(i)].listFlags & LF_UNAVAILABLE)
            continue;
        ++read;
        EXPECT_EQ(list[size_t(i)].digitValue, (100 + i % 60) * 3) << "entry " << i;
    }
    EXPECT_GT(read, 0);
    ci = GetPointerTostrToConnectInfo();
    ci->pList = nullptr;
    ci->listCount = 0;
    ci->pauseRequest = 0;
    ReleasePointerTostrToConnectInfo();

    // The scan's requests went out while the job ran, which wrote before
    // and after them (the port lock is taken per exchange, so the job may
    // also run between them).
    std::vector<unsigned> numbers;
    for (const devsim::Exchange &x : sim.Exchanges())
        numbers.push_back(devsim::ParseRequest(Mode::Rs232_16Bit, x.request.data()).number);
    auto scanProbe = std::find(numbers.begin(), numbers.end(), 1u);
    ASSERT_NE(scanProbe, numbers.end());
    if (linkPortListed) {
        EXPECT_NE(std::find(scanProbe, numbers.end(), 2u), numbers.end());
    }
    EXPECT_NE(std::find_if(scanProbe, numbers.end(), [](unsigned n) { return n >= 100; }),
              numbers.end())
        << "the job was over before the scan probed";
    // The scan neither reopened nor closed the link's port.
    EXPECT_FALSE(PortFree(kLink));
    EXPECT_TRUE(PortFree(kOther));
    EXPECT_STREQ(usedPortText_, "COM21");
}

} // namespace
