// The options dialog against real link workers: the device simulator on a
// pseudo-terminal, the RS-232 or RS-485 worker in the thread pool, the
// dialog driven through the headless user-interface model.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <atomic>
#include <thread>

#include "app/device_menu.h"
#include "connection/ConfigFileTools.h"
#include "app/fenmora.h"
#include "app/options.h"
#include "app/settings.h"
#include "connection/CtrlConnectivityFunct.h"
#include "connection/SearchForConnectionsThread.h"
#include "connection/comm.h"
#include "connection/connect.h"
#include "connection/conreg.h"
#include "connection/rs232thread.h"
#include "connection/rs485thread.h"
#include "connection/threadsafe_vars.h"
#include "devsim/devsim.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/uimodel.h"
#include "platform/ui/userint.h"
#include "platform/util/paths.h"
#include "platform/util/threadpool.h"
#include "record_support.h"
#include "support/com_trace.h"

namespace fs = std::filesystem;

namespace {

// The simulated device's port; the second device of the last test sits on kCom + 1.
constexpr int kCom = 4;
// The RS-485 bus address the simulator answers on; kBusDevice + 1 has no device behind it.
constexpr int kBusDevice = 3;

// A link counts as ready only when it is up, the timer step has reached StepConnected and no job
// is running, so a test waiting on it also waits for the end of the worker's identity read.
bool Linked(const ConnectInfo &ci)
{
    return ci.linkUp == 1 && ci.timerStep == StepConnected && ci.jobRunning == JobNone;
}

class OptionsRoad : public ::testing::Test {
protected:
    // Each test gets its own home and machine directories through the environment; RegForgetCache
    // drops registry values cached from the previous directories, so it must come after setenv.
    void SetUp() override
    {
        char tmpl[] = "/tmp/veltrano_optroad_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "machine");
        setenv("VELTRANO_HOME", (root_ / "home").c_str(), 1);
        setenv("VELTRANO_MACHINE_DIR", (root_ / "machine").c_str(), 1);
        RegForgetCache();
        fs::create_directories(PortDirectory());
        oldDir_ = fs::current_path();
        // The working directory changes before OpenComLog, which writes its log into the current
        // directory; the last test reads it from root_.
        fs::current_path(root_);   // the communication log goes here

        // The locks must exist before the connection record and the COM info are set up, since
        // both are reached only through them.
        ASSERT_EQ(CreateThreadSafeVariablesAndLocks(), 0);
        InitStrucToConnectInfo();
        ComInfo *info = GetPointerTostrCOMInfo();
        info->usedPortTextSize = UsedPortTextSize;
        // The buffer is a fixture member, so it lives until after TearDown has discarded the
        // shared variables.
        info->pUsedPortText = usedPortText_;
        info->usedPort = -1;
        info->listState = DevListReady;
        ReleasePointerTostrCOMInfo();
        ASSERT_EQ(OpenComLog(), 0);
        ui::ResetModel();
        driver_ = std::make_unique<ui::UiDriver>();
    }

    void TearDown() override
    {
        // Both workers stop before the simulator goes, so no worker is left talking to a closed
        // port.
        StopLinkWorker(&g_RS232_Existing, &rs232ThreadId);
        StopLinkWorker(&g_RS485_Existing, &rs485ThreadId);
        sim_.reset();
        driver_.reset();
        ui::ResetModel();
        // The panel and menu handles are globals; zeroing them keeps a later test from using
        // handles of the reset model.
        panel1 = panel7 = panel8 = panel10 = menu8 = panel11 = 0;
        panelEnvmnt = panelRS485Prop = panelComList = panelPath = tabCtrlPropertys = 0;
        CloseComLog();
        DiscardThreadSafeVariablesAndLocks();
        fs::current_path(oldDir_);
        RegForgetCache();
        std::error_code ec;
        // The error_code form keeps a failing removal from throwing inside TearDown.
        fs::remove_all(root_, ec);
    }

    // Parameters 1 to 3 get 10, 20 and 30 at the address the mode uses: the bus address for
    // RS-485, the single device otherwise.
    void StartDevice(devsim::Mode mode)
    {
        devsim::Options o;
        o.mode = mode;
        o.portDir = PortDirectory();
        o.com = kCom;
        const int address = mode == devsim::Mode::Rs485 ? kBusDevice : devsim::kSingle;
        for (int n : {1, 2, 3})
            o.devices[address].params[n].value = 10 * n;
        sim_ = std::make_unique<devsim::Simulator>(o);
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
    }

    void BuildDialog()
    {
        panel1 = NewPanel(0, "Veltrano", 0, 0, 600, 800);
        ASSERT_GT(LoadPanel(panel1, uirFile, RES_PANEL_TREE), 0);
        panel11 = LoadPanel(panel1, uirFile, RES_PANEL_OPTIONS);
        panelEnvmnt = LoadPanel(panel11, uirFile, RES_PANEL_ENVIRONMENT);
        panelRS485Prop = LoadPanel(panel11, uirFile, RES_PANEL_RS485);
        panelComList = LoadPanel(panel11, uirFile, RES_PANEL_COMLIST);
        panelPath = LoadPanel(panel11, uirFile, RES_PANEL_PATH);
        ASSERT_GT(panelPath, 0);
        tabCtrlPropertys = EasyTab_ConvertFromCanvas(panel11, PANEL11_CANVAS);
        // The page order sets the tab indices: index 1 is the RS-485 page the tests open with
        // ChangeTab.
        const int pages[] = {panelEnvmnt, panelRS485Prop, panelComList, panelPath};
        EasyTab_AddPanels(panel11, tabCtrlPropertys, 1, pages, 4);
        // Fills the COM list page from the port directory, where the simulator has already linked
        // its port.
        ListComPorts(panelComList, COMLIST_LIST, COMLIST_BLUETOOTH);
        DisplayPanel(panel1);
    }

    fs::path root_, oldDir_;
    char usedPortText_[UsedPortTextSize] = {};
    std::unique_ptr<devsim::Simulator> sim_;
    std::unique_ptr<ui::UiDriver> driver_;
};

TEST_F(OptionsRoad, OkWithALinkDropsItRelaysTheTreesAndConnectsAgain)
{
    StartDevice(devsim::Mode::Rs232_14Bit);
    BuildDialog();
    Change([](ConnectInfo &ci) {
        ci.nextPort = kCom;
        // 255 is passed as the bus address for the RS-232 link.
        ci.nextBusAddress = 255;
    });
    SwitchToRS232(0);
    ASSERT_TRUE(WaitForRecord(Linked, 20000)) << "no link";
    // A marker row in the parameter tree; it must be gone after OK, which shows that the trees
    // were laid out again.
    const int row = InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, -1, VAL_LAST, "stale row", nullptr, 0);
    ASSERT_GT(row, 0);

    // nothing changed in the dialog: OK still goes through the reconnect
    Program_Options(0, 0, nullptr, panel1);
    driver_->SetValue(panelEnvmnt, ENV_DIGITS, 1);
    // Requests counted before OK, so a later rise proves the worker probed the device again after
    // the reconnect.
    const long before = sim_->Requests();
    driver_->Click(panel11, PANEL11_OK);

    for (const std::string &label : driver_->ItemLabels(panel10, PANEL10_TREE))
        EXPECT_NE(label, "stale row");
    int columns = 0;
    GetNumTreeColumns(panel10, PANEL10_TREE, &columns);
    EXPECT_GT(columns, 1);
    EXPECT_EQ(GetstrCOMInfo().listState, DevListChanged);
    EXPECT_EQ(Record().connectWanted, 1);
    EXPECT_TRUE(WaitForRecord(Linked, 20000)) << "no link after OK";
    EXPECT_GT(sim_->Requests(), before) << "the worker probed the device again";
    EXPECT_FALSE(driver_->Visible(panel11));
}

TEST_F(OptionsRoad, PortRingOnAnRs485LinkHandsTheWorkerANewConnection)
{
    StartDevice(devsim::Mode::Rs485);
    BuildDialog();
    Change([](ConnectInfo &ci) {
        ci.nextPort = kCom;
        ci.nextBusAddress = kBusDevice;
    });
    SwitchToRS485(0);
    ASSERT_TRUE(WaitForRecord(Linked, 20000)) << "no bus link";
    ASSERT_EQ(Record().connectionType, ConnRs485);
    Program_Options(0, 0, nullptr, panel1);
    driver_->ChangeTab(panel11, tabCtrlPropertys, 1);
    // The ring lists AUTO first, then the port found; index 1 selects COM4.
    ASSERT_EQ(driver_->ItemLabels(panelRS485Prop, RS485_PORT_RING),
              (std::vector<std::string>{"AUTO", "COM4"}));

    const long before = sim_->Requests();
    driver_->Select(panelRS485Prop, RS485_PORT_RING, 1);

    const ConnectInfo ci = Record();
    EXPECT_EQ(ci.connectWanted, 1);
    EXPECT_EQ(ci.offlineMode, 0);
    // The new connection request carries bus address 0, and the choice is stored as the RS-485
    // DEFAULT port.
    EXPECT_EQ(ci.busAddress, 0);
    char stored[64] = "";
    RegReadString(HKEY_CURRENT_USER, kKeyRS485, "DEFAULT", stored, sizeof stored, nullptr);
    EXPECT_STREQ(stored, "COM4");
    // the worker took the connection request and goes back onto the line
    EXPECT_TRUE(WaitForRecord([](const ConnectInfo &c) { return c.jobRequest != JobConnect; }, 20000))
        << "the worker never took the request";
    EXPECT_TRUE(sim_->WaitForRequests(before + 1, 20000));
}

TEST_F(OptionsRoad, PortRingDuringAScanConnectsOnceTheScanLetsTheWorkerDropTheAttempt)
{
    StartDevice(devsim::Mode::Rs485);
    BuildDialog();
    // The bus worker keeps trying an address where nobody answers.
    Change([](ConnectInfo &ci) {
        ci.nextPort = kCom;
        ci.nextBusAddress = kBusDevice + 1;
    });
    SwitchToRS485(0);
    Program_Options(0, 0, nullptr, panel1);
    driver_->ChangeTab(panel11, tabCtrlPropertys, 1);

    // A scan starts (its threads are not needed here: the worker only looks
    // at the mark) and the worker holds its connection attempt for it.
    GetPointerTostrCOMInfo()->scanRunning = 1;
    ReleasePointerTostrCOMInfo();
    ASSERT_TRUE(WaitForRecord([](const ConnectInfo &c) { return c.jobRunning == JobConnect; }, 20000));

    // The scan ends once the command has asked for its connection, or after
    // a while when the command waits for the scan itself.
    std::atomic<long> requestsAtScanEnd{0};
    // Stands in for the scan: it waits up to 3 s for the command's abort request with offlineMode
    // 0, notes the simulator's request count, then clears the mark; the Select below runs
    // meanwhile on this thread.
    std::thread scan([this, &requestsAtScanEnd] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < giveUp) {
            const ConnectInfo ci = Record();
            if (ci.abortRequest == 1 && ci.offlineMode == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        requestsAtScanEnd = sim_->Requests();
        GetPointerTostrCOMInfo()->scanRunning = 0;
        ReleasePointerTostrCOMInfo();
    });
    driver_->Select(panelRS485Prop, RS485_PORT_RING, 1);
    scan.join();

    EXPECT_EQ(Record().connectWanted, 1);
    // The request outlived the worker's handling of the abort: it probes.
    EXPECT_TRUE(sim_->WaitForRequests(requestsAtScanEnd + 1, 20000));
    EXPECT_NE(Record().jobRequest, JobNone);
}

TEST_F(OptionsRoad, ASecondDeviceChoiceDuringASwitchIsCarriedOutAfterIt)
{
    StartDevice(devsim::Mode::Rs485);
    devsim::Options o;
    o.mode = devsim::Mode::Rs232_16Bit;
    o.portDir = PortDirectory();
    o.com = kCom + 1;
    for (int n : {1, 2, 3})
        o.devices[devsim::kSingle].params[n].value = 20 * n;
    devsim::Simulator single(o);
    std::string error;
    ASSERT_TRUE(single.Start(&error)) << error;
    BuildDialog();

    mBarHandle = NewMenuBar(panel1);
    NewMenu(mBarHandle, MENU_DEVICE, "__Device", 0);
    NewMenuItem(mBarHandle, MENU_DEVICE, MENU_DEVICE_DEVICES, "D__evices", 0, 0, nullptr, nullptr);
    NewSubMenu(mBarHandle, MENU_DEVICE_DEVICES, MENU_DEVICE_DEVICES_SUB);
    // Two device lines in the text form the device menu reads: COM4 on bus address 3, COM5 without
    // a bus; padded with NUL bytes to ComDevListSize.
    std::string list = "COM4|ADR:[3]|DEVICE:[10]|FW:[20]|\r\nCOM5|ADR:NO_BUS|DEVICE:[20]|FW:[40]|\r\n";
    list.resize(ComDevListSize, '\0');
    FillMenuDeviceEntries(list.data());
    int bus = 0, rs232 = 0;
    // Menu items follow the list: the first is the bus device on COM4, the next the RS-232 device
    // on COM5.
    GetMenuBarAttribute(mBarHandle, MENU_DEVICE_DEVICES_SUB, ATTR_FIRST_ITEM_ID, &bus);
    GetMenuBarAttribute(mBarHandle, bus, ATTR_NEXT_ITEM_ID, &rs232);
    ASSERT_GT(rs232, 0);

    // What the workers did, for a failure's message: the record, the
    // communication log and both ports' traces.
    const auto told = [&] {
        const ConnectInfo c = Record();
        std::ifstream in(root_ / ComLogFileName, std::ios::binary);
        std::stringstream log;
        log << in.rdbuf();
        return "record: linkUp " + std::to_string(c.linkUp) + " timerStep " + std::to_string(c.timerStep) +
               " jobRequest " + std::to_string(c.jobRequest) + " jobRunning " + std::to_string(c.jobRunning) +
               " comPort " + std::to_string(c.comPort) + " busAddress " + std::to_string(c.busAddress) +
               " connectionType " + std::to_string(c.connectionType) + "\n" + comtrace::Describe(*sim_, 40) +
               comtrace::Describe(single, 40) + "communication log:\n" + log.str();
    };
    comtrace::Start(*sim_);
    comtrace::Start(single);
    driver_->ChooseMenu(mBarHandle, rs232, panel1);
    ASSERT_TRUE(WaitForRecord([](const ConnectInfo &c) { return Linked(c) && c.comPort == kCom + 1; }, 20000))
        << told();
    // A long read job keeps the worker busy, so the switch waits for it,
    // serving events, when the second choice comes.
    static ParaListEntry entries[200];
    for (int i = 0; i < 200; ++i)
        entries[i] = ParaListEntry{1 + i % 3, 0, 0};
    single.SetPacing(true);
    Change([](ConnectInfo &ci) {
        ci.pList = entries;
        ci.listCount = 200;
        ci.jobRequest = JobReadList;
    });
    ASSERT_TRUE(WaitForRecord([](const ConnectInfo &c) { return c.jobRunning == JobReadList; }, 20000)) << told();

    // Two choices are posted together; the first waits for the read job while serving events, so
    // the second arrives during the switch.
    ui::PostMenuChoice(mBarHandle, rs232, panel1);
    ui::PostMenuChoice(mBarHandle, bus, panel1);
    driver_->RunUntilIdle();

    // The last choice won, and exactly its worker runs.
    EXPECT_EQ(Record().connectionType, ConnRs485);
    // The last choice won: the RS-485 worker runs, and the RS-232 worker has its quit flag set and
    // no thread id left.
    EXPECT_EQ(ReadQuitFlag(&g_RS485_Existing), 0);
    EXPECT_NE(rs485ThreadId, 0);
    EXPECT_EQ(ReadQuitFlag(&g_RS232_Existing), 1);
    EXPECT_EQ(rs232ThreadId, 0);
    EXPECT_TRUE(WaitForRecord([](const ConnectInfo &c) { return Linked(c) && c.comPort == kCom; }, 20000)) << told();
    // The choice carried out is the one stored for the next start.
    int port = 0, address = 0;
    EXPECT_EQ(ReadActualConnectionFromRegistry(&port, &address), 0);
    EXPECT_EQ(port, kCom);
    EXPECT_EQ(address, kBusDevice);
    // Stops the bus worker before the local simulator goes out of scope, and clears the device
    // menu and the global handle.
    StopLinkWorker(&g_RS485_Existing, &rs485ThreadId);
    ClearDeviceMenuEntries();
    mBarHandle = 0;
}

}  // namespace
