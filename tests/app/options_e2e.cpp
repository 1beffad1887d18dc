// The options dialog against real link workers: the device simulator on a
// pseudo-terminal, the RS-232 or RS-485 worker in the thread pool, the
// dialog driven through the headless user-interface model.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/fenmora.h"
#include "app/options.h"
#include "app/settings.h"
#include "connection/CtrlConnectivityFunct.h"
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
#include "platform/ui/userint.h"
#include "platform/util/paths.h"
#include "platform/util/threadpool.h"
#include "record_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCom = 4;
constexpr int kBusDevice = 3;

bool Linked(const ConnectInfo &ci)
{
    return ci.linkUp == 1 && ci.timerStep == StepConnected && ci.jobRunning == JobNone;
}

class OptionsRoad : public ::testing::Test {
protected:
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
        fs::current_path(root_);   // the communication log goes here

        ASSERT_EQ(CreateThreadSafeVariablesAndLocks(), 0);
        InitStrucToConnectInfo();
        ComInfo *info = GetPointerTostrCOMInfo();
        info->usedPortTextSize = UsedPortTextSize;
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
        StopLinkWorker(&g_RS232_Existing, &rs232ThreadId);
        StopLinkWorker(&g_RS485_Existing, &rs485ThreadId);
        sim_.reset();
        driver_.reset();
        ui::ResetModel();
        panel1 = panel7 = panel8 = panel10 = menu8 = panel11 = 0;
        panelEnvmnt = panelRS485Prop = panelComList = panelPath = tabCtrlPropertys = 0;
        CloseComLog();
        DiscardThreadSafeVariablesAndLocks();
        fs::current_path(oldDir_);
        RegForgetCache();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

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
        const int pages[] = {panelEnvmnt, panelRS485Prop, panelComList, panelPath};
        EasyTab_AddPanels(panel11, tabCtrlPropertys, 1, pages, 4);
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
        ci.nextBusAddress = 255;
    });
    SwitchToRS232(0);
    ASSERT_TRUE(WaitForRecord(Linked, 20000)) << "no link";
    const int row = InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, -1, VAL_LAST, "stale row", nullptr, 0);
    ASSERT_GT(row, 0);

    // nothing changed in the dialog: OK still goes through the reconnect
    Program_Options(0, 0, nullptr, panel1);
    driver_->SetValue(panelEnvmnt, ENV_DIGITS, 1);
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
    ASSERT_EQ(driver_->ItemLabels(panelRS485Prop, RS485_PORT_RING),
              (std::vector<std::string>{"AUTO", "COM4"}));

    const long before = sim_->Requests();
    driver_->Select(panelRS485Prop, RS485_PORT_RING, 1);

    const ConnectInfo ci = Record();
    EXPECT_EQ(ci.connectWanted, 1);
    EXPECT_EQ(ci.offlineMode, 0);
    EXPECT_EQ(ci.busAddress, 0);
    char stored[64] = "";
    RegReadString(HKEY_CURRENT_USER, kKeyRS485, "DEFAULT", stored, sizeof stored, nullptr);
    EXPECT_STREQ(stored, "COM4");
    // the worker took the connection request and goes back onto the line
    EXPECT_TRUE(WaitForRecord([](const ConnectInfo &c) { return c.jobRequest != JobConnect; }, 20000))
        << "the worker never took the request";
    EXPECT_TRUE(sim_->WaitForRequests(before + 1, 5000));
}

}  // namespace
