// The search thread against simulated devices on pseudo-terminals: it finds
// them, publishes changed device lists, asks for a rescan after the check
// interval, and the automatic connection links the device used last. The
// test plays the indicator timer's half of the hand-shake.
#include "connection/SearchForConnectionsThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/fenmora.h"
#include "connection/ConfigFileTools.h"
#include "connection/CtrlConnectivityFunct.h"
#include "connection/comm.h"
#include "connection/rs232thread.h"
#include "connection/rs485thread.h"
#include "connection/threadsafe_vars.h"
#include "devsim/devsim.h"
#include "record_support.h"
#include "platform/registry/registry.h"
#include "platform/serial/support/pty_link.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/userint.h"
#include "platform/util/paths.h"
#include "platform/util/threadpool.h"
#include "support/com_trace.h"
#include "support/file_support.h"

using devsim::Mode;

namespace {

const char kProductKey[] = "Software\\KestrovaleWerke\\Veltrano";
const char kConfPathKey[] = "Software\\KestrovaleWerke\\Veltrano\\ConfPath";

devsim::Device Dev(unsigned number, unsigned softwareId)
{
    devsim::Device d;
    d.params[1].value = number;
    d.params[2].value = softwareId;
    d.params[3].value = 7;
    return d;
}

class SearchE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VELTRANO_MACHINE_DIR", home_.path().c_str(), 1);
        oldDir_ = std::filesystem::current_path();
        std::filesystem::current_path(home_.path());
        ui::ResetModel();
        driver_ = std::make_unique<ui::UiDriver>();
        ASSERT_EQ(CreateThreadSafeVariablesAndLocks(), 0);
        InitStrucToConnectInfo();
        ASSERT_EQ(OpenComLog(), 0);
        ComInfo *info = GetPointerTostrCOMInfo();
        info->pUsedPortText = usedPortText_;
        info->usedPortTextSize = UsedPortTextSize;
        info->endAddress = 3;
        info->listState = DevListReady;
        ReleasePointerTostrCOMInfo();
        SetUsedInfo(-1, 255, 0);

        configDir_ = home_.path() + "/ozc";
        std::filesystem::create_directories(configDir_);
        ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kConfPathKey, "Configuration_Path",
                                 configDir_.c_str()),
                  0);

        panel1 = NewPanel(0, "Main", 0, 0, 400, 600);
        mBarHandle = NewMenuBar(panel1);
        NewMenu(mBarHandle, MENU_DEVICE, "__Device", 0);
        NewMenuItem(mBarHandle, MENU_DEVICE, MENU_DEVICE_DEVICES, "D__evices", 0, 0, nullptr, nullptr);
        NewSubMenu(mBarHandle, MENU_DEVICE_DEVICES, MENU_DEVICE_DEVICES_SUB);
        panel10 = NewPanel(0, "Parameter", 0, 0, 400, 600);
        ASSERT_EQ(NewCtrl(panel10, CTRL_TREE, PANEL10_TREE, "", 0, 0), PANEL10_TREE);
        InsertTreeColumn(panel10, PANEL10_TREE, -1, "Value");
        InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, -1, VAL_LAST, "Device:", nullptr, 0);
    }

    void TearDown() override
    {
        StopSearch();
        StopLinkWorker(&g_RS232_Existing, &rs232ThreadId);
        StopLinkWorker(&g_RS485_Existing, &rs485ThreadId);
        sims_.clear();
        ComInfo *info = GetPointerTostrCOMInfo();
        std::free(info->pInclComPorts);
        info->pInclComPorts = nullptr;
        ReleasePointerTostrCOMInfo();
        ClearDeviceMenuEntries();
        CloseComLog();
        DiscardThreadSafeVariablesAndLocks();
        panel1 = panel10 = mBarHandle = 0;
        driver_.reset();
        ui::ResetModel();
        std::filesystem::current_path(oldDir_);
    }

    devsim::Simulator &Start(Mode mode, int com, std::map<int, devsim::Device> devices,
                             bool echo = false)
    {
        devsim::Options o;
        o.mode = mode;
        o.echo = echo;
        o.portDir = PortDirectory();
        o.com = com;
        o.devices = std::move(devices);
        sims_.push_back(std::make_unique<devsim::Simulator>(o));
        std::string error;
        EXPECT_TRUE(sims_.back()->Start(&error)) << error;
        return *sims_.back();
    }

    void WriteConfig(const std::string &fileName, const std::string &deviceName)
    {
        std::ofstream(configDir_ + "/" + fileName, std::ios::binary)
            << "Konfig-File_v0.1\r\n\r\n[Geraet]\r\n" << deviceName << "\r\n1\r\n1\r\n\r\n";
    }

    // The record owns its include list and frees the old one.
    static void SetIncludeList(const std::string &list)
    {
        ComInfo *info = GetPointerTostrCOMInfo();
        std::free(info->pInclComPorts);
        info->pInclComPorts = list.empty() ? nullptr : strdup(list.c_str());
        ReleasePointerTostrCOMInfo();
    }

    // What the device-menu builder does with a device list.
    std::vector<std::string> FillDeviceMenu(std::string list)
    {
        list.resize(ComDevListSize, '\0');
        std::vector<DeviceMenuEntry> entries;
        BuildDeviceMenuEntries(list.data(), &entries);
        EmptyMenu(mBarHandle, MENU_DEVICE_DEVICES_SUB);
        ClearDeviceMenuEntries();
        std::vector<std::string> labels;
        for (const DeviceMenuEntry &e : entries) {
            const int item =
                NewMenuItem(mBarHandle, MENU_DEVICE_DEVICES_SUB, 0, e.label, 0, 0, nullptr, nullptr);
            EXPECT_GT(item, 0);
            AddDeviceMenuEntry(item, &e);
            labels.push_back(e.label);
        }
        return labels;
    }

    // The indicator timer's part of the hand-shake, one tick.
    void IndicatorTick()
    {
        ComInfo *info = GetPointerTostrCOMInfo();
        const int state = info->listState;
        if (state == DevListRescan) {
            std::free(info->pInclComPorts);
            info->pInclComPorts = nextInclude_.empty() ? nullptr : strdup(nextInclude_.c_str());
            info->listState = info->pInclComPorts ? DevListPortsReady : DevListReady;
        } else if (state == DevListChanged) {
            info->listState = DevListReady;
        }
        ReleasePointerTostrCOMInfo();

        const double now = Seconds();
        if (state == DevListRescan)
            rescanTimes_.push_back(now);
        if (state == DevListChanged) {
            std::string list(GetPointerTopSzComDevList(), ComDevListSize);
            ReleasePointerTopSzComDevList();
            menus_.push_back(FillDeviceMenu(list.c_str()));
            if (!SerialWorkerExists()) {
                ++autoConnects_;
                ConnectionNewStart();
            }
        }
    }

    // timeout is a bound only, grown for slow builds: the pump ends as soon
    // as done holds.
    bool Pump(const std::function<bool()> &done, double timeout)
    {
        const double end = Seconds() + timeout * test_time::Scale();
        while (Seconds() < end) {
            IndicatorTick();
            ProcessSystemEvents();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }

    void StartSearch()
    {
        ASSERT_EQ(CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, SearchForPermanentConnection,
                                                nullptr, &searchId_),
                  0);
        SetwSrcComThrdState(SearchThreadRunning);
    }

    // The quit sequence: end request, wait for the thread's confirmation,
    // then let it leave its loop.
    void StopSearch()
    {
        if (searchId_ == 0)
            return;
        GetPointerTostrCOMInfo()->endRequest = 1;
        ReleasePointerTostrCOMInfo();
        EXPECT_TRUE(Pump([] { return GetstrCOMInfo().searchThreadDone == 1; }, 60.0));
        EXPECT_EQ(GetSearchState(), SearchDone);
        SetwSrcComThrdState(SearchThreadEnd);
        CmtWaitForThreadPoolFunctionCompletion(DEFAULT_THREAD_POOL_HANDLE, searchId_,
                                               OPT_TP_PROCESS_EVENTS_WHILE_WAITING);
        CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, searchId_);
        searchId_ = 0;
    }

    static bool LinkedTo(int port, int type)
    {
        const ConnectInfo ci = GetstrToConnectInfo();
        return ci.linkUp == 1 && ci.jobRunning == JobNone && ci.comPort == port &&
               ci.connectionType == type;
    }

    std::string Log()
    {
        std::ifstream in(home_.path() + "/" + ComLogFileName, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The time of day (s) the log stamped on its first line holding text.
    double LoggedAt(const std::string &text)
    {
        const std::string log = Log();
        const size_t at = log.find(text);
        return at == std::string::npos ? -1 : StampAt(log, at);
    }
    // The time of day (s) stamped on the line of the log holding position at.
    static double StampAt(const std::string &log, size_t at)
    {
        const size_t line = log.rfind('\n', at) + 1; // npos + 1 == 0
        int h = 0, m = 0, sec = 0, ms = 0;
        if (std::sscanf(log.c_str() + line, "%d:%d:%d:%d", &h, &m, &sec, &ms) != 4)
            return -1;
        return h * 3600.0 + m * 60.0 + sec + ms / 1000.0;
    }

    static double Seconds()
    {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }

    TempHome home_;
    std::filesystem::path oldDir_;
    std::unique_ptr<ui::UiDriver> driver_;
    std::string configDir_;
    char usedPortText_[UsedPortTextSize] = {};
    std::vector<std::unique_ptr<devsim::Simulator>> sims_;
    CmtThreadFunctionID searchId_ = 0;

    std::string nextInclude_;
    std::vector<double> rescanTimes_;
    std::vector<std::vector<std::string>> menus_;
    int autoConnects_ = 0;
};

TEST_F(SearchE2e, FindsDevicesRescansAfterTheIntervalAndLinksTheLastDevice)
{
    devsim::Simulator &first = Start(Mode::Rs232_16Bit, 1, {{devsim::kSingle, Dev(100, 21)}});
    devsim::Simulator &pump = Start(Mode::Rs232_16Bit, 3, {{devsim::kSingle, Dev(12, 34)}});
    WriteConfig("0012003401.ozc", "Pump");
    ASSERT_EQ(WriteActualConnectionToRegistry(3, 255), 0);
    ComInfo *info = GetPointerTostrCOMInfo();
    info->checkInterval = 3; // counted in whole 5-second steps: asked after 5 s
    ReleasePointerTostrCOMInfo();
    SetIncludeList("COM1;COM3;");
    nextInclude_ = "COM1;COM3;";
    StartSearch();

    // First scan: the menu and the automatic connection to COM3. A probe
    // that a busy machine answers later than the scan's 50 ms takes a
    // device out of one pass; the passes after it bring it back. The
    // connection is made from the first menu: to COM3 when it lists it,
    // else to its first entry.
    const std::vector<std::string> both = {"?ID:100? (FW:21 COM:1)", "Pump (FW:34 COM:3)"};
    ASSERT_TRUE(Pump([&] { return !menus_.empty() && menus_.back() == both; }, 60.0)) << Log();
    EXPECT_EQ(autoConnects_, 1);
    const bool pumpListed =
        std::find(menus_[0].begin(), menus_[0].end(), "Pump (FW:34 COM:3)") != menus_[0].end();
    const int linkPort = pumpListed ? 3 : 1;
    ASSERT_TRUE(Pump([&] { return LinkedTo(linkPort, ConnRs232); }, 30.0)) << menus_[0].size() << " in the first menu\n" << Log();
    EXPECT_GT((pumpListed ? pump : first).Requests(), 0);
    int port = 0, address = 0;
    EXPECT_EQ(ReadActualConnectionFromRegistry(&port, &address), 0);
    EXPECT_EQ(port, linkPort);
    EXPECT_EQ(address, 255);

    // A bus joins; the rescan after the interval finds it. The link stays.
    Start(Mode::Rs485, 5, {{2, Dev(77, 12)}});
    nextInclude_ = "COM1;COM3;COM5;";
    const std::vector<std::string> all = {"?ID:100? (FW:21 COM:1)", "Pump (FW:34 COM:3)",
                                          "?ID:77? (FW:12 COM:5 [ADR:2])"};
    ASSERT_TRUE(Pump([&] { return menus_.back() == all; }, 60.0)) << Log();
    ASSERT_FALSE(rescanTimes_.empty());
    // As the search thread stamped it, not as this test happened to see it.
    const double published = LoggedAt("Suchdurchlauf beendet");
    const double asked = LoggedAt("Interval von 5 Sekunden ist abgelaufen");
    ASSERT_GE(published, 0) << Log();
    ASSERT_GE(asked, 0) << Log();
    EXPECT_GE(std::fmod(asked - published + 86400.0, 86400.0), 4.0) << "rescan asked before the interval";
    EXPECT_EQ(autoConnects_, 1) << "a link worker exists: no second automatic connection";
    EXPECT_TRUE(LinkedTo(linkPort, ConnRs232));

    // A rescan that finds the same devices rebuilds nothing: one menu per
    // pass that found devices and changed the list (a pass that found
    // nothing, as a busy machine may make the first one, changes nothing).
    ASSERT_TRUE(Pump([&] { return Log().find("keine Aenderung") != std::string::npos; }, 30.0)) << Log();
    const auto changedPasses = [&] {
        const std::string text = Log();
        return CountOf(text, "Suchdurchlauf beendet") - CountOf(text, "keine Aenderung");
    };
    EXPECT_TRUE(Pump([&] { return static_cast<int>(menus_.size()) == changedPasses(); }, 10.0))
        << menus_.size() << " menus\n" << Log();
    EXPECT_GE(rescanTimes_.size(), 2u) << Log();
    EXPECT_TRUE(LinkedTo(linkPort, ConnRs232));

    const std::string log = Log();
    EXPECT_NE(log.find("Auswertung:\r\n"), std::string::npos);
    EXPECT_NE(log.find("Suchdurchlauf beendet -> zu switch case step 1 -> HALT\r\n"), std::string::npos);
    EXPECT_NE(log.find("Wartezeit von > 5 Sekunden beendet -> zu switch case step 1\r\n"), std::string::npos);
    EXPECT_NE(log.find("Interval von 5 Sekunden ist abgelaufen\r\n"), std::string::npos);
    StopSearch();
    EXPECT_NE(Log().find("'Thread ready to discard'"), std::string::npos);
}

// An RS-485 adapter that echoes every byte: the search lists both bus
// devices, and with echo suppression on the link reaches each of them.
TEST_F(SearchE2e, EchoingAdapterDevicesAreFoundAndConnectedWithEchoSuppression)
{
    Start(Mode::Rs485, 6, {{1, Dev(500, 5)}, {3, Dev(600, 6)}}, true);
    GetPointerTostrToConnectInfo()->echoActive = 1;
    ReleasePointerTostrToConnectInfo();
    SetIncludeList("COM6;");
    nextInclude_ = "COM6;";
    // A busy machine may make a device miss a pass: the rescans bring it.
    GetPointerTostrCOMInfo()->checkInterval = 5;
    ReleasePointerTostrCOMInfo();
    StartSearch();

    const std::vector<std::string> both = {"?ID:500? (FW:5 COM:6 [ADR:1])", "?ID:600? (FW:6 COM:6 [ADR:3])"};
    ASSERT_TRUE(Pump([&] { return !menus_.empty() && menus_.back() == both; }, 60.0)) << Log();
    EXPECT_EQ(autoConnects_, 1);
    // Nothing stored: the first entry of the first menu.
    const int first = menus_[0][0] == both[0] ? 1 : 3;
    ASSERT_TRUE(Pump([&] { return LinkedTo(6, ConnRs485) && GetstrToConnectInfo().busAddress == first; },
                     30.0))
        << Log();
    EXPECT_EQ(GetUsedDeviceID(), first == 1 ? 500 : 600);

    // The other address on the same adapter.
    const int other = first == 1 ? 3 : 1;
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->nextPort = 6;
    ci->nextBusAddress = other;
    ReleasePointerTostrToConnectInfo();
    SwitchToRS485(0);
    ASSERT_TRUE(Pump([&] { return LinkedTo(6, ConnRs485) && GetstrToConnectInfo().busAddress == other; },
                     30.0))
        << Log();
    EXPECT_EQ(GetUsedDeviceID(), other == 1 ? 500 : 600);
    EXPECT_EQ(GetstrToConnectInfo().echoActive, 1);
}

TEST_F(SearchE2e, WithoutDevicesTheListStaysAndNoRescanIsAsked)
{
    PtyLink silent(7);
    SetIncludeList("COM7;");
    ComInfo *info = GetPointerTostrCOMInfo();
    info->checkInterval = 5;
    ReleasePointerTostrCOMInfo();
    StartSearch();
    // Two scans at least, each followed by the 2 s retry wait.
    ASSERT_TRUE(Pump([&] {
        const std::string log = Log();
        size_t first = log.find("Auswertung:");
        return first != std::string::npos && log.find("Auswertung:", first + 1) != std::string::npos;
    }, 30.0));
    EXPECT_TRUE(menus_.empty());
    EXPECT_TRUE(rescanTimes_.empty());
    EXPECT_EQ(GetstrCOMInfo().listState, DevListReady);
    EXPECT_EQ(GetSearchState(), SearchScan);
    EXPECT_NE(Log().find("COM7|ADR:1-3|DEVICE:NO DEVICE|"), std::string::npos);
}

// The pause after a scan that found nothing ends on the end request: the
// search confirms the end without scanning again. The pause lasts 2 s after
// the scan's evaluation. The request is set by design inside it: under the
// search record's lock, which the pause takes on each of its steps before
// it looks at the time, the test stamps the moment in the log; it keeps
// the request only when that moment lies 0.2 to 1 s after the evaluation,
// else it takes it back unseen and waits for the next scan.
TEST_F(SearchE2e, EndRequestEndsThePauseAfterAnEmptyScan)
{
    PtyLink silent(8);
    SetIncludeList("COM8;");
    StartSearch();
    const char kMoment[] = "TEST: end requested";
    size_t evaluations = 0;
    bool set = false;
    while (!set) {
        ASSERT_TRUE(Pump([&] { return CountOf(Log(), "Auswertung:") > static_cast<int>(evaluations); }, 30.0))
            << "no scan came to set the end request in its pause\n" << Log();
        const double seen = Seconds();
        Pump([&] { return Seconds() - seen >= 0.3; }, 1.0);
        ComInfo *info = GetPointerTostrCOMInfo();
        info->endRequest = 1;
        WriteComLog((std::string(kMoment) + "\n").c_str(), 0);
        const std::string log = Log();
        const size_t moment = log.rfind(kMoment);
        const size_t evaluation = log.rfind("Auswertung:", moment);
        const double gap = std::fmod(StampAt(log, moment) - StampAt(log, evaluation) + 86400.0, 86400.0);
        set = gap >= 0.2 && gap <= 1.0;
        if (!set) {
            info->endRequest = 0;
            WriteComLog("TEST: taken back\n", 0);
        }
        ReleasePointerTostrCOMInfo();
        evaluations = static_cast<size_t>(CountOf(log, "Auswertung:"));
    }
    ASSERT_TRUE(Pump([] { return GetstrCOMInfo().searchThreadDone == 1; }, 30.0)) << Log();

    const std::string log = Log();
    const size_t moment = log.rfind(kMoment);
    EXPECT_EQ(log.find("Auswertung:", moment), std::string::npos)
        << "the pause was waited out though the end request came inside it\n" << log;
    EXPECT_NE(log.find("'Thread ready to discard'", moment), std::string::npos) << log;
    StopSearch();
}

// The automatic connection's choice, each against simulated devices.
TEST_F(SearchE2e, AutomaticConnectionPrefersTheLastConnection)
{
    struct Case {
        const char *name;
        int lastPort, lastAddress; // -1: none stored
        int port, address, type;
    } cases[] = {
        {"last single device", 3, 255, 3, 255, ConnRs232},
        {"last bus address", 4, 7, 4, 7, ConnRs485},
        {"nothing stored", -1, -1, 1, 255, ConnRs232},
        {"last one gone", 9, 255, 1, 255, ConnRs232},
    };
    WriteConfig("0012003401.ozc", "Trap COM:4 [ADR:7]"); // names the COM1 device
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        devsim::Simulator &one = Start(Mode::Rs232_16Bit, 1, {{devsim::kSingle, Dev(12, 34)}});
        devsim::Simulator &three = Start(Mode::Rs232_16Bit, 3, {{devsim::kSingle, Dev(200, 2)}});
        devsim::Simulator &bus = Start(Mode::Rs485, 4, {{5, Dev(300, 3)}, {7, Dev(301, 3)}});
        RegRemoveValue(HKEY_CURRENT_USER, kProductKey, "LastPort");
        RegRemoveValue(HKEY_CURRENT_USER, kProductKey, "LastAddress");
        if (c.lastPort >= 0) {
            ASSERT_EQ(WriteActualConnectionToRegistry(c.lastPort, c.lastAddress), 0);
        }

        for (devsim::Simulator *sim : {&one, &three, &bus})
            comtrace::Start(*sim);
        // What the program did, for a failure's message.
        const auto told = [&] {
            const ConnectInfo ci = GetstrToConnectInfo();
            return "record: linkUp " + std::to_string(ci.linkUp) + " jobRunning " + std::to_string(ci.jobRunning) +
                   " jobRequest " + std::to_string(ci.jobRequest) + " comPort " + std::to_string(ci.comPort) +
                   " busAddress " + std::to_string(ci.busAddress) + " connectionType " +
                   std::to_string(ci.connectionType) + "\n" + comtrace::Describe(one, 20) +
                   comtrace::Describe(three, 20) + comtrace::Describe(bus, 20) + Log();
        };
        const std::vector<std::string> labels = FillDeviceMenu("COM4|ADR:[7]|DEVICE:[301]|FW:[3]|\r\n"
                                                               "COM3|ADR:NO_BUS|DEVICE:[200]|FW:[2]|\r\n"
                                                               "COM4|ADR:[5]|DEVICE:[300]|FW:[3]|\r\n"
                                                               "COM1|ADR:NO_BUS|DEVICE:[12]|FW:[34]|\r\n");
        ASSERT_EQ(labels.size(), 4u);
        // The first entry's label reads like COM4 address 7; its device is on COM1.
        EXPECT_EQ(labels[0], "Trap COM:4 [ADR:7] (FW:34 COM:1)");
        EXPECT_EQ(ConnectionNewStart(), 0);
        ASSERT_TRUE(Pump([&] { return LinkedTo(c.port, c.type); }, 30.0)) << told();
        // Where the program wrote, by its own trace of each port: a request
        // the kernel still holds on its way counts as well.
        const auto framesWritten = [](const devsim::Simulator &sim, devsim::Mode mode) {
            std::string written;
            for (const ComTraceEvent &e : comtrace::Events(sim))
                if (e.kind == 'w')
                    written += e.bytes;
            std::vector<devsim::Request> frames;
            const size_t length = devsim::FrameLength(mode);
            for (size_t at = 0; at + length <= written.size(); at += length)
                frames.push_back(
                    devsim::ParseRequest(mode, reinterpret_cast<const uint8_t *>(written.data() + at)));
            return frames;
        };
        if (c.type == ConnRs485) {
            EXPECT_EQ(GetstrToConnectInfo().nextBusAddress, c.address);
            EXPECT_EQ(GetstrToConnectInfo().busAddress, c.address);
            for (const devsim::Request &r : framesWritten(bus, Mode::Rs485))
                EXPECT_EQ(r.bus, c.address) << told();
        }
        EXPECT_EQ(!framesWritten(one, Mode::Rs232_16Bit).empty(), c.port == 1) << told();
        EXPECT_EQ(!framesWritten(three, Mode::Rs232_16Bit).empty(), c.port == 3) << told();
        EXPECT_EQ(!framesWritten(bus, Mode::Rs485).empty(), c.port == 4) << told();
        int port = 0, address = 0;
        EXPECT_EQ(ReadActualConnectionFromRegistry(&port, &address), 0);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(address, c.address);

        StopLinkWorker(&g_RS232_Existing, &rs232ThreadId);
        StopLinkWorker(&g_RS485_Existing, &rs485ThreadId);
        sims_.clear();
    }
    EXPECT_TRUE(driver_->responder().Shown().empty());
}

TEST_F(SearchE2e, DisconnectAndReconnectTheLink)
{
    Start(Mode::Rs232_16Bit, 2, {{devsim::kSingle, Dev(12, 34)}});
    FillDeviceMenu("COM2|ADR:NO_BUS|DEVICE:[12]|FW:[34]|\r\n");
    ASSERT_EQ(ConnectionNewStart(), 0);
    ASSERT_TRUE(Pump([] { return LinkedTo(2, ConnRs232); }, 30.0));

    EXPECT_EQ(DisconnectConnectDeviceFromActiveConnection(0), -3); // the link is up
    EXPECT_EQ(DisconnectConnectDeviceFromActiveConnection(1), 0);
    ConnectInfo ci = GetstrToConnectInfo();
    EXPECT_EQ(ci.abortRequest, 0);
    EXPECT_EQ(ci.connectWanted, 0);
    ASSERT_TRUE(Pump([] { return GetstrToConnectInfo().linkUp == 0; }, 30.0));
    EXPECT_EQ(DisconnectConnectDeviceFromActiveConnection(1), -1); // nothing to drop

    EXPECT_EQ(DisconnectConnectDeviceFromActiveConnection(0), 1);
    ci = GetstrToConnectInfo();
    EXPECT_EQ(ci.connectWanted, 1);
    EXPECT_EQ(ci.reportConnectFailure, 1);
    ASSERT_TRUE(Pump([] { return LinkedTo(2, ConnRs232); }, 30.0));
}

} // namespace
