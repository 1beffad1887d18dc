// The options dialog on the headless user-interface model, with the real
// registry store and a port map made from a port directory of links to
// made-up device nodes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/fenmora.h"
#include "app/options.h"
#include "app/path_konfiguration.h"
#include "app/settings.h"
#include "connection/CtrlConnectivityFunct.h"
#include "connection/conreg.h"
#include "connection/connect.h"
#include "connection/threadsafe_vars.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"
#include "platform/serial/portdir.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/userint.h"
#include "platform/util/asynctimer.h"
#include "platform/util/paths.h"

namespace fs = std::filesystem;

namespace {

// Prefix the COM list puts in front of a Bluetooth port's label; the Bluetooth test expects it
// directly before "COM7 (BT)".
const std::string kBt = "\033fg3399CC";

// Runs f on the shared connect record between taking and releasing its pointer, so several fields
// change in one locked step. The release comes only after f returns, so f must not throw or the
// record stays taken.
template <typename F>
void ChangeLink(F f)
{
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    f(*ci);
    ReleasePointerTostrToConnectInfo();
}

// The same take, change and release pattern, for the shared port search record.
template <typename F>
void ChangeSearchRecord(F f)
{
    ComInfo *info = GetPointerTostrCOMInfo();
    f(*info);
    ReleasePointerTostrCOMInfo();
}

// True when the user key holds the value either as a number or as a text. A read that succeeds
// returns 0, so a value of either kind counts.
bool HasUserValue(const char *key, const char *name)
{
    unsigned long dword = 0;
    char text[256];
    return RegReadULong(HKEY_CURRENT_USER, key, name, &dword) == 0 ||
           RegReadString(HKEY_CURRENT_USER, key, name, text, sizeof text, nullptr) == 0;
}

unsigned long UserDword(const char *key, const char *name)
{
    // The marker stays when the read fails, so a missing value never passes an expectation of 0 or
    // 1.
    unsigned long value = 0xDEAD;
    RegReadULong(HKEY_CURRENT_USER, key, name, &value);
    return value;
}

std::string UserText(const char *key, const char *name)
{
    // The buffer starts with a marker, so a read that fails and leaves it alone yields "<missing>"
    // rather than an empty text.
    char text[1024] = "<missing>";
    RegReadString(HKEY_CURRENT_USER, key, name, text, sizeof text, nullptr);
    return text;
}

// Timer callback that does nothing. The RS-485 ring test only needs a timer whose enabled
// attribute it can watch.
int NoTick(int, int, int, void *, int, int)
{
    return 0;
}

// Each test gets a fresh temporary root with home, machine and dev directories, the store pointed
// at them, the shared records and locks created, the port search marked ready, and a new UI model
// with its driver.
class OptionsDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's and creates the directory, so runs side by side never share a
        // root.
        char tmpl[] = "/tmp/veltrano_options_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "machine");
        fs::create_directories(root_ / "dev");
        // The store is pointed at the temporary tree before the cache is dropped, so no value
        // cached by an earlier test carries over.
        setenv("VELTRANO_HOME", (root_ / "home").c_str(), 1);
        setenv("VELTRANO_MACHINE_DIR", (root_ / "machine").c_str(), 1);
        RegForgetCache();
        // The port map is built from links in this directory, so it must exist before any AddPort.
        fs::create_directories(PortDirectory());
        // The records used by ChangeLink and ChangeSearchRecord, and their locks, must exist
        // before the connect record is initialised and before any take and release pair.
        ASSERT_EQ(CreateThreadSafeVariablesAndLocks(), 0);
        InitStrucToConnectInfo();
        // Marks the port search as done. The OK test expects this state to survive OK while no
        // link is up.
        ChangeSearchRecord([](ComInfo &i) { i.listState = DevListReady; });
        ui::ResetModel();
        driver_ = std::make_unique<ui::UiDriver>();
    }

    void TearDown() override
    {
        // Only the RS-485 ring tests create a timer. timerID is program state, so it is discarded
        // and zeroed here for the next test.
        if (timerID > 0)
            DiscardAsyncTimer(timerID);
        timerID = 0;
        driver_.reset();
        ui::ResetModel();
        // These globals hold the handles that BuildDialog and the dialog code use. After the model
        // is reset they point at nothing, so they are zeroed.
        panel1 = panel7 = panel8 = panel10 = menu8 = panel11 = 0;
        panelEnvmnt = panelRS485Prop = panelComList = panelPath = tabCtrlPropertys = 0;
        // OK sets this flag to 1, so it is cleared for the next test.
        tabletoogle = 0;
        DiscardThreadSafeVariablesAndLocks();
        RegForgetCache();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    void AddPort(int com, const std::string &kernelName)
    {
        // The device node is an empty file under dev. The ASSERT inside this void helper only
        // leaves the helper, not the test.
        const fs::path node = root_ / "dev" / kernelName;
        // The temporary stream creates the empty file and closes it at the end of the statement.
        std::ofstream{node};
        ASSERT_EQ(AddPortLink(com, node.string()), 0);
    }

    void MachineExclusions(const std::string &text)
    {
        // Writes a machine-wide registry file in REGEDIT4 form holding the ExclCom text. The cache
        // is then dropped, so the next read loads it.
        std::ofstream reg(root_ / "machine" / "machine.reg");
        reg << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\KestrovaleWerke\\Veltrano]\n"
            << "\"ExclCom\"=\"" << text << "\"\n";
        reg.close();
        RegForgetCache();
    }

    // The dialog as the start-up makes it, with the port list filled.
    void BuildDialog()
    {
        // The main panel comes first. The tree and options panels are loaded into it, and the four
        // pages are loaded into the options panel.
        panel1 = NewPanel(0, "Veltrano", 0, 0, 600, 800);
        ASSERT_GT(LoadPanel(panel1, uirFile, RES_PANEL_TREE), 0);
        panel11 = LoadPanel(panel1, uirFile, RES_PANEL_OPTIONS);
        panelEnvmnt = LoadPanel(panel11, uirFile, RES_PANEL_ENVIRONMENT);
        panelRS485Prop = LoadPanel(panel11, uirFile, RES_PANEL_RS485);
        panelComList = LoadPanel(panel11, uirFile, RES_PANEL_COMLIST);
        panelPath = LoadPanel(panel11, uirFile, RES_PANEL_PATH);
        ASSERT_GT(panel11, 0);
        ASSERT_GT(panelPath, 0);
        // The canvas becomes the tab control. Adding the pages in this order gives tab 0
        // environment, 1 RS-485, 2 COM list and 3 path, the indexes the ChangeTab calls rely on.
        tabCtrlPropertys = EasyTab_ConvertFromCanvas(panel11, PANEL11_CANVAS);
        const int pages[] = {panelEnvmnt, panelRS485Prop, panelComList, panelPath};
        ASSERT_EQ(EasyTab_AddPanels(panel11, tabCtrlPropertys, 1, pages, 4), 0);
        // The list and the Bluetooth box are filled first, then the stored exclusions are applied.
        // A stored ExclCom_0 of 3 leaves port 3 unchecked after the build.
        ListComPorts(panelComList, COMLIST_LIST, COMLIST_BLUETOOTH);
        SynchronizeListComPortsFromRegistry(panelComList, COMLIST_LIST);
        DisplayPanel(panel1);
    }

    int ComIndex(int port)
    {
        // Stays -1 when the lookup leaves it alone. CheckPort and PortChecked then pass row -1 on
        // to the driver.
        int index = -1;
        GetIndexFromValue(panelComList, COMLIST_LIST, &index, port);
        return index;
    }
    void CheckPort(int port, bool checked) { driver_->Check(panelComList, COMLIST_LIST, ComIndex(port), checked); }
    bool PortChecked(int port) { return driver_->ItemChecked(panelComList, COMLIST_LIST, ComIndex(port)); }
    std::vector<std::string> Ring() { return driver_->ItemLabels(panelRS485Prop, RS485_PORT_RING); }
    std::string RingSelection()
    {
        // An empty text stands for no selection.
        int index = -1;
        GetCtrlIndex(panelRS485Prop, RS485_PORT_RING, &index);
        return index < 0 ? std::string() : driver_->ItemLabel(panelRS485Prop, RS485_PORT_RING, index);
    }
    void SelectRing(const std::string &label)
    {
        // Picks the first item whose label matches. ADD_FAILURE is not fatal, so the test goes on
        // with the old selection.
        const auto labels = Ring();
        for (size_t i = 0; i < labels.size(); ++i)
            if (labels[i] == label)
                return driver_->Select(panelRS485Prop, RS485_PORT_RING, static_cast<int>(i));
        ADD_FAILURE() << "no ring item " << label;
    }

    fs::path root_;
    std::unique_ptr<ui::UiDriver> driver_;
};

// ---- opening --------------------------------------------------------------------

TEST_F(OptionsDialog, OpeningRefillsStoredValuesAndLeavesTheOthers)
{
    // COM2 is excluded machine-wide, so it must be missing from the ring. COM10, the stored RS-485
    // default, must be selected.
    AddPort(2, "ttyS1");
    AddPort(4, "ttyS3");
    AddPort(10, "ttyUSB0");
    MachineExclusions("COM2;");
    ASSERT_EQ(WriteSettingText(SET_RS485_DEFAULT, "COM10"), 0);
    ASSERT_EQ(WriteSettingDword(SET_PROG_DIALOG, 1), 0);
    ASSERT_EQ(WriteSettingDword(SET_CHECK_INTERVAL, 55), 0);
    ASSERT_EQ(WriteSettingDword(SET_BLUETOOTH_EXCL, 1), 0);
    ASSERT_EQ(WriteSettingText(SET_CONF_PATH, "/srv/conf"), 0);
    BuildDialog();
    // The tooltip flag lives in the connect record, not in the settings. Opening the dialog must
    // copy it into the ENV_TOOLTIPS box.
    ChangeLink([](ConnectInfo &ci) { ci.toolTipsOn = 0; });
    // Neither value is stored in the settings, so opening the dialog must leave both as they are
    // set here.
    SetCtrlVal(panelEnvmnt, ENV_DIGITS, 1);   // set by the start-up or Ctrl+Shift+A
    SetCtrlVal(panelRS485Prop, RS485_END_ADDRESS, 12);

    // Called the way a menu callback is, with the main panel as the panel argument.
    Program_Options(0, 0, nullptr, panel1);

    EXPECT_TRUE(driver_->Visible(panel11));
    EXPECT_EQ(GetActivePanel(), panel11);
    EXPECT_EQ(Ring(), (std::vector<std::string>{"AUTO", "COM4", "COM10"}));
    EXPECT_EQ(RingSelection(), "COM10");
    EXPECT_EQ(driver_->IntValue(panelEnvmnt, ENV_TOOLTIPS), 0);
    EXPECT_EQ(driver_->IntValue(panelEnvmnt, ENV_PROG_DIALOG), 1);
    EXPECT_EQ(GetstrCOMInfo().progDialogEnabled, 1);
    EXPECT_EQ(driver_->IntValue(panelEnvmnt, ENV_CHECK_INTERVAL), 55);
    EXPECT_EQ(driver_->IntValue(panelComList, COMLIST_BLUETOOTH), 1);
    EXPECT_EQ(driver_->IntValue(panelEnvmnt, ENV_DIGITS), 1);
    EXPECT_EQ(driver_->IntValue(panelRS485Prop, RS485_END_ADDRESS), 12);

    // With no parameter path stored, that field shows the working directory. The stored
    // configuration path fills its field and its tooltip.
    const std::string cwd = fs::current_path().string();
    EXPECT_EQ(driver_->Text(panelPath, PATH_PARA_DIR), cwd);
    EXPECT_EQ(driver_->Text(panelPath, PATH_CONF_DIR), "/srv/conf");
    char tip[1024] = "";
    GetCtrlAttribute(panelPath, PATH_CONF_DIR, ATTR_TOOLTIP_TEXT, tip, sizeof tip);
    EXPECT_STREQ(tip, "/srv/conf");
}

TEST_F(OptionsDialog, OpeningWithNothingStoredKeepsTheControls)
{
    // With no settings written, opening keeps the interval typed into the control. The ring falls
    // back to AUTO, and the configuration field to the working directory.
    AddPort(3, "ttyS2");
    BuildDialog();
    SetCtrlVal(panelEnvmnt, ENV_CHECK_INTERVAL, 40);
    Program_Options(0, 0, nullptr, panel1);
    EXPECT_EQ(driver_->IntValue(panelEnvmnt, ENV_CHECK_INTERVAL), 40);
    EXPECT_EQ(RingSelection(), "AUTO");
    EXPECT_EQ(driver_->Text(panelPath, PATH_CONF_DIR), fs::current_path().string());
}

// ---- OK ---------------------------------------------------------------------------

TEST_F(OptionsDialog, OkWritesExactlyItsValuesAndRewritesTheExclusionsFromZero)
{
    // Four ports, none excluded. The three stale exclusions below, ports 7, 8 and 9 under
    // ExclCom_0 to ExclCom_2, must all vanish after OK.
    AddPort(1, "ttyS0");
    AddPort(3, "ttyS2");
    AddPort(4, "ttyS3");
    AddPort(5, "ttyUSB0");
    BuildDialog();
    // an earlier OK left three exclusions that no longer hold
    for (unsigned long port : {7ul, 8ul, 9ul})
        ASSERT_EQ(RegWriteULong(HKEY_CURRENT_USER, kKeyExclCom,
                                ("ExclCom_" + std::to_string(port - 7)).c_str(), port), 0);
    Program_Options(0, 0, nullptr, panel1);
    // This tree row is used to prove that OK without a link neither clears nor re-lays the trees.
    const int row = InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, -1, VAL_LAST, "kept", nullptr, 0);

    driver_->SetValue(panelEnvmnt, ENV_DIGITS, 1);
    driver_->SetValue(panelEnvmnt, ENV_PROG_DIALOG, 1);
    driver_->SetValue(panelEnvmnt, ENV_TOOLTIPS, 0);
    driver_->SetValue(panelEnvmnt, ENV_CHECK_INTERVAL, 45);
    driver_->SetValue(panelRS485Prop, RS485_ECHO, 1);
    driver_->SetValue(panelRS485Prop, RS485_END_ADDRESS, 20);
    // The link type is RS-232, so selecting only changes the selection. OK still stores COM4 as
    // DEFAULT.
    SelectRing("COM4");   // RS-232 link type: only selected
    // Port 5 is unchecked before port 3, yet the exclusions are expected in list order, 3 then 5.
    // This shows OK writes from the list, not in click order.
    CheckPort(5, false);
    CheckPort(3, false);
    driver_->Click(panel11, PANEL11_OK);

    EXPECT_FALSE(driver_->Visible(panel11));
    // Values the dialog writes at OK: the progress dialog flag, the check interval, the Bluetooth
    // flag (left at 0) and the RS-485 default.
    EXPECT_EQ(UserDword(kKeyProgDialog, "enable ProgDialog"), 1u);
    EXPECT_EQ(UserDword(kKeyCheckInterval, "check com port interval"), 45u);
    EXPECT_EQ(UserDword(kKeyBluetoothExcl, "Bth"), 0u);
    EXPECT_EQ(UserText(kKeyRS485, "DEFAULT"), "COM4");
    // in list order, contiguous from 0, the earlier ones gone
    EXPECT_EQ(UserDword(kKeyExclCom, "ExclCom_0"), 3u);
    EXPECT_EQ(UserDword(kKeyExclCom, "ExclCom_1"), 5u);
    EXPECT_FALSE(HasUserValue(kKeyExclCom, "ExclCom_2"));
    // these are left to the shutdown
    EXPECT_FALSE(HasUserValue(kKeyShowDigits, "Digits"));
    EXPECT_FALSE(HasUserValue(kKeyToolTip, "enable ToolTips"));
    EXPECT_FALSE(HasUserValue(kKeyRS485, "Echo"));
    EXPECT_FALSE(HasUserValue(kKeyRS485, "END_ADDRESS"));

    // OK also copies its values into the shared records, and sets the tree tooltips from the
    // tooltip box.
    EXPECT_EQ(tabletoogle, 1);
    EXPECT_EQ(GetstrToConnectInfo().toolTipsOn, 0);
    EXPECT_EQ(GetstrToConnectInfo().echoActive, 1);
    EXPECT_EQ(GetstrCOMInfo().progDialogEnabled, 1);
    EXPECT_EQ(GetstrCOMInfo().checkInterval, 45);
    int tips = 1;
    for (auto [panel, tree] : {std::pair{panel10, PANEL10_TREE}, {panel7, PANEL7_TREE}, {panel8, PANEL8_TREE}}) {
        GetCtrlAttribute(panel, tree, ATTR_TOOLTIP_ENABLED, &tips);
        EXPECT_EQ(tips, 0);
    }
    // without a link nothing re-lays or empties the trees
    EXPECT_EQ(driver_->ItemLabel(panel10, PANEL10_TREE, row), "kept");
    EXPECT_EQ(GetstrCOMInfo().listState, DevListReady);

    // with every port checked again no exclusion is left
    CheckPort(3, true);
    CheckPort(5, true);
    Program_Options(0, 0, nullptr, panel1);
    driver_->Click(panel11, PANEL11_OK);
    EXPECT_FALSE(HasUserValue(kKeyExclCom, "ExclCom_0"));
    EXPECT_FALSE(HasUserValue(kKeyExclCom, "ExclCom_1"));
}

// ---- Cancel --------------------------------------------------------------------------

TEST_F(OptionsDialog, CancelRestoresStoredExclusionsAndAddsNewPorts)
{
    AddPort(3, "ttyS2");
    AddPort(5, "ttyS4");
    // A stored exclusion for port 3 exists before the build, so port 3 starts unchecked.
    ASSERT_EQ(RegWriteULong(HKEY_CURRENT_USER, kKeyExclCom, "ExclCom_0", 3), 0);
    BuildDialog();
    ASSERT_FALSE(PortChecked(3));
    Program_Options(0, 0, nullptr, panel1);

    CheckPort(3, true);
    CheckPort(5, false);
    // Cancel must rebuild the list from the store and the port map. Port 3 goes back to unchecked
    // and the new port 6 appears checked. Port 5's uncheck is not undone, and the store is left as
    // it was.
    AddPort(6, "ttyUSB1");   // plugged in while the dialog is open
    driver_->Click(panel11, PANEL11_CANCEL);

    EXPECT_FALSE(driver_->Visible(panel11));
    EXPECT_FALSE(PortChecked(3));
    EXPECT_FALSE(PortChecked(5));
    ASSERT_GE(ComIndex(6), 0);
    EXPECT_TRUE(PortChecked(6));
    EXPECT_EQ(UserDword(kKeyExclCom, "ExclCom_0"), 3u);
    EXPECT_FALSE(HasUserValue(kKeyExclCom, "ExclCom_1"));

    // the port unchecked without OK is stored by a later OK
    Program_Options(0, 0, nullptr, panel1);
    driver_->Click(panel11, PANEL11_OK);
    EXPECT_EQ(UserDword(kKeyExclCom, "ExclCom_0"), 3u);
    EXPECT_EQ(UserDword(kKeyExclCom, "ExclCom_1"), 5u);
}

// ---- the port list's check boxes --------------------------------------------------------

TEST_F(OptionsDialog, BluetoothExclusionAndAllPorts)
{
    AddPort(1, "ttyS0");
    AddPort(2, "ttyUSB0");
    // The rfcomm kernel name makes COM7 a Bluetooth port, which gets the prefixed "(BT)" label.
    AddPort(7, "rfcomm0");
    BuildDialog();
    ASSERT_TRUE(driver_->Visible(panelComList, COMLIST_BLUETOOTH));
    ASSERT_EQ(driver_->ItemLabel(panelComList, COMLIST_LIST, ComIndex(7)), kBt + "COM7 (BT)");
    // Port 7 is checked first, so the next step can show that the exclusion unchecks it.
    CheckPort(7, true);

    // setting the exclusion unchecks the Bluetooth port at once
    driver_->SetValue(panelComList, COMLIST_BLUETOOTH, 1);
    EXPECT_FALSE(PortChecked(7));
    EXPECT_TRUE(PortChecked(1));

    // all ports leaves it out while the exclusion is set
    CheckPort(2, false);
    // The all-ports box checks every port except the Bluetooth one while the exclusion is set.
    driver_->SetValue(panelComList, COMLIST_ALL, 1);
    EXPECT_TRUE(PortChecked(1));
    EXPECT_TRUE(PortChecked(2));
    EXPECT_FALSE(PortChecked(7));

    // any check mark clears the all-ports box, which stays usable
    CheckPort(1, false);
    EXPECT_EQ(driver_->IntValue(panelComList, COMLIST_ALL), 0);
    int mode = -1;
    GetCtrlAttribute(panelComList, COMLIST_ALL, ATTR_CTRL_MODE, &mode);
    EXPECT_NE(mode, VAL_INDICATOR);

    // clearing the exclusion checks nothing
    driver_->SetValue(panelComList, COMLIST_BLUETOOTH, 0);
    EXPECT_FALSE(PortChecked(7));
    EXPECT_FALSE(PortChecked(1));

    // without the exclusion all ports takes the Bluetooth port too; clearing
    // the box unchecks everything
    driver_->SetValue(panelComList, COMLIST_ALL, 1);
    EXPECT_TRUE(PortChecked(7));
    EXPECT_TRUE(PortChecked(1));
    driver_->SetValue(panelComList, COMLIST_ALL, 0);
    EXPECT_FALSE(PortChecked(1));
    EXPECT_FALSE(PortChecked(2));
    EXPECT_FALSE(PortChecked(7));

    // The Bluetooth flag is written at OK as 1.
    driver_->SetValue(panelComList, COMLIST_BLUETOOTH, 1);
    driver_->Click(panel11, PANEL11_OK);
    EXPECT_EQ(UserDword(kKeyBluetoothExcl, "Bth"), 1u);
}

// ---- controls that act at once ------------------------------------------------------------

TEST_F(OptionsDialog, EndAddressAndEchoActAtOnce)
{
    BuildDialog();
    // Typed values are clamped to the range 1 to 127 as the handler runs: 200 becomes 127 and 0
    // becomes 1. The bus limit is always the end address plus one, so 127 gives 128.
    const struct {
        int typed, endAddress;
    } cases[] = {{10, 10}, {1, 1}, {127, 127}, {200, 127}, {0, 1}};
    for (const auto &c : cases) {
        driver_->SetValue(panelRS485Prop, RS485_END_ADDRESS, c.typed);
        EXPECT_EQ(GetstrCOMInfo().endAddress, c.endAddress) << c.typed;
        EXPECT_EQ(GetstrToConnectInfo().busAddressLimit, c.endAddress + 1) << c.typed;
    }
    // The echo box acts at once on the connect record, with no OK needed.
    driver_->SetValue(panelRS485Prop, RS485_ECHO, 1);
    EXPECT_EQ(GetstrToConnectInfo().echoActive, 1);
    driver_->SetValue(panelRS485Prop, RS485_ECHO, 0);
    EXPECT_EQ(GetstrToConnectInfo().echoActive, 0);
}

TEST_F(OptionsDialog, PortRingOnRs232OnlySelects)
{
    AddPort(4, "ttyS3");
    BuildDialog();
    Program_Options(0, 0, nullptr, panel1);
    // On an RS-232 link with no job and no link up, a new ring choice must start no job, raise no
    // abort and store no default.
    ChangeLink([](ConnectInfo &ci) {
        ci.connectionType = ConnRs232;
        ci.jobRequest = JobNone;
        ci.linkUp = 0;
    });
    SelectRing("COM4");
    EXPECT_EQ(RingSelection(), "COM4");
    EXPECT_EQ(GetstrToConnectInfo().jobRequest, JobNone);
    EXPECT_EQ(GetstrToConnectInfo().abortRequest, 0);
    EXPECT_FALSE(HasUserValue(kKeyRS485, "DEFAULT"));
}

TEST_F(OptionsDialog, PortRingOnRs485StopsTheWorkerAndAsksForANewConnection)
{
    AddPort(4, "ttyS3");
    AddPort(6, "ttyS5");
    BuildDialog();
    Program_Options(0, 0, nullptr, panel1);
    // A live timer whose enabled state the handler is expected to switch off and back on.
    timerID = NewAsyncTimer(1.0, -1, 1, NoTick, nullptr);
    ASSERT_GT(timerID, 0);
    // An RS-485 link busy reading a list at bus address 5, with a cyclic step. The handler must
    // abort it and reset all of this.
    ChangeLink([](ConnectInfo &ci) {
        ci.connectionType = ConnRs485;
        ci.jobRunning = JobReadList;
        ci.timerStep = StepCyclic;
        ci.busAddress = 5;
    });

    // a worker that drops its job once it sees the abort, noting the timer
    std::atomic<int> timerWhileAborting{-1};
    std::atomic<bool> stop{false};
    // Stands in for the connection worker. Every 5 ms, under the record's lock, it checks for an
    // abort while a job runs, notes the timer state and drops the job.
    std::thread worker([&] {
        while (!stop) {
            ConnectInfo *ci = GetPointerTostrToConnectInfo();
            const bool abort = ci->abortRequest == 1 && ci->jobRunning != JobNone;
            if (abort) {
                int on = -1;
                GetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, &on);
                timerWhileAborting = on;
                ci->jobRunning = JobNone;
            }
            ReleasePointerTostrToConnectInfo();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // The ring handler runs on this thread and waits for the worker to drop its job. The worker is
    // stopped only after the handler returns.
    SelectRing("COM6");
    stop = true;
    worker.join();

    // The timer must have been off while the abort was pending.
    EXPECT_EQ(timerWhileAborting, 0);
    // After the abort, the handler asks for a new connection on the chosen port and stores it. It
    // clears the bus address, leaves offline mode and turns the timer back on.
    const ConnectInfo ci = GetstrToConnectInfo();
    EXPECT_EQ(ci.abortRequest, 1);
    EXPECT_EQ(ci.linkUp, 1);
    EXPECT_EQ(ci.timerStep, StepOffline);
    EXPECT_EQ(ci.busAddress, 0);
    EXPECT_EQ(ci.offlineMode, 0);
    EXPECT_EQ(ci.connectWanted, 1);
    EXPECT_EQ(ci.jobRequest, JobConnect);
    EXPECT_EQ(ci.reportConnectFailure, 1);
    EXPECT_EQ(UserText(kKeyRS485, "DEFAULT"), "COM6");
    int on = 0;
    GetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, &on);
    EXPECT_EQ(on, 1);
}

TEST_F(OptionsDialog, PortRingGoesOnWhenTheWorkerStaysBusy)
{
    AddPort(4, "ttyS3");
    BuildDialog();
    Program_Options(0, 0, nullptr, panel1);
    // No worker runs, so the job never ends. The handler must still give up waiting, request the
    // connection and store the port.
    ChangeLink([](ConnectInfo &ci) {
        ci.connectionType = ConnRs485;
        ci.jobRunning = JobReadList;   // never becomes idle
    });
    SelectRing("COM4");
    EXPECT_EQ(GetstrToConnectInfo().jobRequest, JobConnect);
    EXPECT_EQ(GetstrToConnectInfo().connectWanted, 1);
    EXPECT_EQ(UserText(kKeyRS485, "DEFAULT"), "COM4");
}

// ---- the RS-485 page and the ring's order --------------------------------------------------

TEST_F(OptionsDialog, RS485PageShowsTheRingSortedWithTheStoredPort)
{
    BuildDialog();
    // The ring is filled out of order with AUTO first and COM10 selected by its value. COM4 is
    // stored as the default.
    ClearListCtrl(panelRS485Prop, RS485_PORT_RING);
    for (auto [label, value] : {std::pair{"AUTO", 0}, {"COM10", 10}, {"COM2", 2}, {"COM4", 4}})
        InsertListItem(panelRS485Prop, RS485_PORT_RING, VAL_LAST_ITEM, label, value);
    SetCtrlVal(panelRS485Prop, RS485_PORT_RING, 10);
    ASSERT_EQ(WriteSettingText(SET_RS485_DEFAULT, "COM4"), 0);

    // Entering the RS-485 page sorts the ring by port number: COM2, COM4, COM10, where plain text
    // order would put COM10 before COM2. Items keep their values, and the stored port is selected.
    driver_->ChangeTab(panel11, tabCtrlPropertys, 1);
    EXPECT_EQ(Ring(), (std::vector<std::string>{"AUTO", "COM2", "COM4", "COM10"}));
    EXPECT_EQ(RingSelection(), "COM4");
    int value = -1;
    GetValueFromIndex(panelRS485Prop, RS485_PORT_RING, 3, &value);
    EXPECT_EQ(value, 10);

    // a stored port that is gone selects the first item
    ASSERT_EQ(WriteSettingText(SET_RS485_DEFAULT, "COM9"), 0);
    driver_->ChangeTab(panel11, tabCtrlPropertys, 2);
    driver_->ChangeTab(panel11, tabCtrlPropertys, 1);
    EXPECT_EQ(RingSelection(), "AUTO");

    // another page leaves the ring alone
    InsertListItem(panelRS485Prop, RS485_PORT_RING, 1, "COM30", 30);
    driver_->ChangeTab(panel11, tabCtrlPropertys, 0);
    EXPECT_EQ(Ring()[1], "COM30");
}

TEST_F(OptionsDialog, SortingKeepsTheSelectionAndTheFixedItemsValue)
{
    BuildDialog();
    const int p = panelRS485Prop, r = RS485_PORT_RING;
    ClearListCtrl(p, r);
    for (auto [label, value] : {std::pair{"com12", 12}, {"COM3", 3}, {"COM1", 1}})
        InsertListItem(p, r, VAL_LAST_ITEM, label, value);
    SetCtrlVal(p, r, 3);
    // Without AUTO in front, no fixed item is added. Sorting ignores letter case, so "com12" ends
    // after COM3, and the selection follows its value 3.
    SortPortRingAscend(p, r, "AUTO");   // no fixed item in front: none added
    EXPECT_EQ(Ring(), (std::vector<std::string>{"COM1", "COM3", "com12"}));
    EXPECT_EQ(RingSelection(), "COM3");

    // AUTO, with the unusual value 99, is put in front. It must stay first and keep 99, while the
    // selection follows value 12.
    InsertListItem(p, r, 0, "AUTO", 99);
    SetCtrlVal(p, r, 12);
    SortPortRingAscend(p, r, "AUTO");
    EXPECT_EQ(Ring(), (std::vector<std::string>{"AUTO", "COM1", "COM3", "com12"}));
    EXPECT_EQ(RingSelection(), "com12");
    int value = 0;
    GetValueFromIndex(p, r, 0, &value);
    EXPECT_EQ(value, 99);
}

// ---- dialog size and the configuration file name -----------------------------------------

TEST_F(OptionsDialog, ResizeAlwaysEndsAtTheFixedSize)
{
    BuildDialog();
    // Each size is bigger or smaller than 367 by 190, or already equal in width. Every resize must
    // end at exactly 367 by 190.
    for (auto [w, h] : {std::pair{500, 400}, {100, 50}, {367, 300}}) {
        driver_->Resize(panel11, w, h);
        int width = 0, height = 0;
        GetPanelAttribute(panel11, ATTR_WIDTH, &width);
        GetPanelAttribute(panel11, ATTR_HEIGHT, &height);
        EXPECT_EQ(width, 367);
        EXPECT_EQ(height, 190);
    }
}

TEST_F(OptionsDialog, ConfigurationFileNameShownOnAskingAndHiddenByOkAndCancel)
{
    BuildDialog();
    char name[20] = "";
    // The record points at this local buffer, which starts empty. A right-click with an empty name
    // must not show the name field.
    ChangeLink([&](ConnectInfo &ci) { ci.pOzcName = name; });
    Program_Options(0, 0, nullptr, panel1);

    driver_->RightClickItem(panelPath, PATH_CONF_DIR, -1);
    EXPECT_FALSE(driver_->Visible(panel11, PANEL11_CONFIG_NAME));

    // With a name in the buffer, a right-click on the configuration field shows it. Cancel must
    // hide it and empty its text.
    std::snprintf(name, sizeof name, "0012003405.ozc");
    driver_->RightClickItem(panelPath, PATH_CONF_DIR, -1);
    EXPECT_TRUE(driver_->Visible(panel11, PANEL11_CONFIG_NAME));
    EXPECT_EQ(driver_->Text(panel11, PANEL11_CONFIG_NAME), "0012003405.ozc");
    driver_->Click(panel11, PANEL11_CANCEL);
    EXPECT_FALSE(driver_->Visible(panel11, PANEL11_CONFIG_NAME));
    EXPECT_EQ(driver_->Text(panel11, PANEL11_CONFIG_NAME), "");

    Program_Options(0, 0, nullptr, panel1);
    driver_->RightClickItem(panelPath, PATH_CONF_DIR, -1);
    driver_->Click(panel11, PANEL11_OK);
    EXPECT_FALSE(driver_->Visible(panel11, PANEL11_CONFIG_NAME));
    // The buffer goes out of scope at the end of the test, so the record's pointer is cleared
    // first.
    ChangeLink([](ConnectInfo &ci) { ci.pOzcName = nullptr; });
}

// ---- the directory pickers ------------------------------------------------------------------

TEST_F(OptionsDialog, DirectoryPickersStoreTheirChoiceWhenUsed)
{
    BuildDialog();
    Program_Options(0, 0, nullptr, panel1);
    const std::string cwd = fs::current_path().string();
    // The same steps for both pickers. The value name doubles as the name of the chosen directory
    // under the root.
    const struct {
        int button, field;
        const char *key, *value;
    } pickers[] = {{PATH_PARA_BUTTON, PATH_PARA_DIR, kKeyParaPath, "Parameterfile_Path"},
                   {PATH_CONF_BUTTON, PATH_CONF_DIR, kKeyConfPath, "Configuration_Path"}};
    for (const auto &p : pickers) {
        const std::string chosen = (root_ / p.value).string();
        // Each picker click adds one popup to the responder's record. The count before the round
        // ties the three popups of this round to their positions.
        const size_t before = driver_->responder().Shown().size();
        // A cancelled picker stores nothing and leaves the field at the working directory.
        driver_->responder().QueueCancel();
        driver_->Click(panelPath, p.button);
        EXPECT_FALSE(HasUserValue(p.key, p.value));
        EXPECT_EQ(driver_->Text(panelPath, p.field), cwd);

        // A chosen directory is stored at once, under the picker's key and value name, and fills
        // the field and its tooltip.
        driver_->responder().QueueText(chosen);
        driver_->Click(panelPath, p.button);
        EXPECT_EQ(UserText(p.key, p.value), chosen);
        EXPECT_EQ(driver_->Text(panelPath, p.field), chosen);
        char tip[1024] = "";
        GetCtrlAttribute(panelPath, p.field, ATTR_TOOLTIP_TEXT, tip, sizeof tip);
        EXPECT_EQ(tip, chosen);

        // the next choice starts in the stored directory
        driver_->responder().QueueCancel();
        driver_->Click(panelPath, p.button);
        const auto shown = driver_->responder().Shown();
        // The first popup of the round starts in the working directory. The third starts in the
        // directory chosen by the second.
        ASSERT_EQ(shown.size(), before + 3);
        EXPECT_EQ(shown[before].kind, ui::PopupKind::DirSelect);
        EXPECT_EQ(shown[before].title, "Select Directory");
        EXPECT_EQ(shown[before].startDirectory, cwd);
        EXPECT_TRUE(shown[before].allowCancel);
        EXPECT_TRUE(shown[before].allowMakeDirectory);
        EXPECT_EQ(shown[before + 2].startDirectory, chosen);
        EXPECT_EQ(UserText(p.key, p.value), chosen);
    }
}

// ---- helpers -------------------------------------------------------------------------

TEST(OptionsHelpers, DigitsAndArrays)
{
    int order = 135;
    // With digit 3 in 135, the order becomes 153 and the call returns 0. Digit 7 is absent and 10
    // is not a digit; both return -1 and leave the order alone.
    EXPECT_EQ(ChangeComPortOrder(3, &order), 0);
    EXPECT_EQ(order, 153);
    order = 135;
    EXPECT_EQ(ChangeComPortOrder(7, &order), -1);
    EXPECT_EQ(order, 135);
    EXPECT_EQ(ChangeComPortOrder(10, &order), -1);

    char text[] = "xxCoMyyCOM";
    // Only the first match is removed, with letter case ignored: "CoM" goes and the later "COM"
    // stays. A text with no match comes back unchanged.
    EXPECT_STREQ(RemoveFromString(text, "com"), "xxyyCOM");
    char none[] = "abc";
    EXPECT_STREQ(RemoveFromString(none, "z"), "abc");

    int values[] = {5, 3, 9, 1};
    // SearchIndex gives the position of a value, or -1 when it is absent.
    EXPECT_EQ(SearchIndex(values, 9, 4), 2);
    EXPECT_EQ(SearchIndex(values, 4, 4), -1);
    // SortArray puts the given value first and sorts the rest ascending: {5, 3, 9, 1} with 9
    // becomes {9, 1, 3, 5}. A missing value changes nothing, and two items {4, 2} with 2 become
    // {2, 4}.
    SortArray(values, 9, 4);
    EXPECT_EQ(std::vector<int>(values, values + 4), (std::vector<int>{9, 1, 3, 5}));
    SortArray(values, 9, 4);   // at the front: unchanged
    SortArray(values, 42, 4);  // missing: unchanged
    EXPECT_EQ(std::vector<int>(values, values + 4), (std::vector<int>{9, 1, 3, 5}));
    int pair[] = {4, 2};
    SortArray(pair, 2, 2);
    EXPECT_EQ(std::vector<int>(pair, pair + 2), (std::vector<int>{2, 4}));
}

TEST(OptionsHelpers, ListsAndRings)
{
    ui::ResetModel();
    // A model of its own with a check list and a ring, with no dialog built.
    ui::UiDriver driver(false);
    const int panel = NewPanel(0, "lists", 0, 0, 200, 300);
    const int list = NewCtrl(panel, CTRL_LIST, 0, "", 0, 0);
    SetCtrlAttribute(panel, list, ATTR_CHECK_MODE, 1);
    const int ring = NewCtrl(panel, CTRL_RING, 0, "", 0, 100);

    // Order 0 adds no port and returns -1. Order 135 adds ports in its digits from the right,
    // COM5, COM3 then COM1, each with its number as value.
    EXPECT_EQ(SetComList(panel, list, 0), -1);
    EXPECT_TRUE(driver.ItemLabels(panel, list).empty());
    EXPECT_EQ(SetComList(panel, list, 135), 0);
    EXPECT_EQ(driver.ItemLabels(panel, list), (std::vector<std::string>{"COM5", "COM3", "COM1"}));
    int value = 0;
    GetValueFromIndex(panel, list, 0, &value);
    EXPECT_EQ(value, 5);

    // checked list ports join the ring, unchecked ones leave it
    InsertListItem(panel, list, VAL_LAST_ITEM, "Modem", 9);
    for (int i = 0; i < 4; ++i)
        CheckListItem(panel, list, i, i != 1);
    InsertListItem(panel, ring, VAL_LAST_ITEM, "COM3", 3);
    InsertListItem(panel, ring, VAL_LAST_ITEM, "COM1", 1);
    ActPortRingFromListBox(panel, list, panel, ring);
    EXPECT_EQ(driver.ItemLabels(panel, ring), (std::vector<std::string>{"COM1", "COM5"}));
    GetValueFromIndex(panel, ring, 1, &value);
    EXPECT_EQ(value, 5);

    // the cells take the heading's text size; a tree without rows is left
    const int tree = NewCtrl(panel, CTRL_TREE, 0, "", 100, 0);
    InsertTreeColumn(panel, tree, -1, "Value");
    SetTreeColumnAttribute(panel, tree, 0, 524, 15);
    EXPECT_EQ(ResizeTableFont(panel, tree), 0);
    int size = 0;
    EXPECT_LT(GetTreeColumnAttribute(panel, tree, 1, 509, &size), 0);
    InsertTreeItem(panel, tree, VAL_CHILD, -1, VAL_LAST, "row", nullptr, 0);
    ResizeTableFont(panel, tree);
    EXPECT_EQ(GetTreeColumnAttribute(panel, tree, 1, 509, &size), 0);
    EXPECT_EQ(size, 15);
    ui::ResetModel();
}

}  // namespace
