// The file and device commands on the whole road: the device simulator on a
// pseudo-terminal, the real RS-232 worker, the real sequencer on its
// asynchronous timer, real parameter files and the commands called as the
// menu calls them on the headless user-interface model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/device.h"
#include "app/fenmora.h"
#include "app/fenmora_files.h"
#include "app/listboxtools.h"
#include "app/settings.h"
#include "connection/rs232thread.h"
#include "connection/threadsafe_vars.h"
#include "devsim/devsim.h"
#include "model/parameter_model.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/userint.h"
#include "platform/util/asynctimer.h"
#include "platform/util/paths.h"
#include "platform/util/threadpool.h"
#include "platform/util/utility.h"
#include "tree_fixture.h"
#include "record_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCom = 5;
constexpr int kTree = PANEL10_TREE;
constexpr int kValuesCanvas = 2;

bool Cycling()
{
    const int s = Record().timerStep;
    return Record().linkUp == 1 && (s == StepCyclic || s == StepCyclicWait || s == StepCyclicCopy);
}

std::string Shown(int listPosition)
{
    int row = -1;
    GetTreeItemFromValue(panel10, kTree, VAL_ALL, 0, listPosition, &row);
    if (row < 0)
        return "<no row>";
    char text[256] = {};
    GetTreeCellAttribute(panel10, kTree, row, 1, ATTR_LABEL_TEXT, text, sizeof text);
    return text;
}

int RootChildren()
{
    int count = 0;
    GetTreeItemNumChildren(panel10, kTree, 0, &count);
    return count;
}

int RootImage()
{
    int image = -1;
    GetTreeItemAttribute(panel10, kTree, 0, ATTR_COLLAPSED_IMAGE_INDEX, &image);
    return image;
}

std::string RootStatus()
{
    char text[256] = {};
    GetTreeCellAttribute(panel10, kTree, 0, 1, ATTR_LABEL_TEXT, text, sizeof text);
    return text;
}

class FileCommandRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/veltrano_fileroad_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("VELTRANO_HOME", (root_ / "home").c_str(), 1);
        setenv("VELTRANO_MACHINE_DIR", (root_ / "machine").c_str(), 1);
        for (const char *dir : {"home", "machine", "conf"})
            fs::create_directories(root_ / dir);
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozc" / "protocol_14bit.ozc", root_ / "conf" / "0012003405.ozc");
        file_ = (root_ / "set.ozr").string();
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozr" / "valid.ozr", file_);
        RegForgetCache();
        ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, kKeyConfPath, "Configuration_Path", (root_ / "conf").c_str()));
        fs::create_directories(PortDirectory());

        ASSERT_EQ(CreateThreadSafeVariablesAndLocks(), 0);
        InitStrucToConnectInfo();
        treetest::ResetModelGlobals();
        ptrHeader = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
        glFileName[0] = '\0';
        ui::ResetModel();
        driver_ = std::make_unique<ui::UiDriver>();
        BuildMainWindow();

        devsim::Options o;
        o.mode = devsim::Mode::Rs232_14Bit;
        o.portDir = PortDirectory();
        o.com = kCom;
        auto &p = o.devices[devsim::kSingle].params;
        p[1].value = 12;
        p[2].value = 34;
        p[3].value = 5;
        p[10].value = 2;    // "Automatik"; the file holds 1
        p[20].value = 0;    // operating hours, two words; the file holds 100000
        p[21].value = 50;
        p[30].value = 400;
        p[31].value = 1500;
        p[40].value = 0;
        p[41].value = 9;
        sim_ = std::make_unique<devsim::Simulator>(o);
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
    }

    void TearDown() override
    {
        StopSequencerAndRs232Worker();
        sim_.reset();
        driver_.reset();
        ui::ResetModel();
        panel1 = panel3 = panel10 = panel7 = panel8 = menu8 = mBarHandle = tabCtrl = 0;
        treetest::ResetModelGlobals();
        glFileName[0] = '\0';
        DiscardThreadSafeVariablesAndLocks();
        RegForgetCache();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    void BuildMainWindow()
    {
        panel1 = NewPanel(0, "Veltrano", 0, 0, 600, 800);
        ASSERT_GT(LoadPanel(panel1, uirFile, RES_PANEL_TREE), 0);
        panel3 = LoadPanel(panel1, uirFile, RES_PANEL_FILETEXT);
        ASSERT_GT(panel3, 0);
        mBarHandle = LoadMenuBar(panel1, uirFile, RES_MENUBAR_MAIN);
        ASSERT_GT(mBarHandle, 0);
        SetPanelMenuBar(panel1, mBarHandle);
        NewCtrl(panel1, CTRL_CANVAS, kValuesCanvas, "", 0, 0);
        tabCtrl = EasyTab_ConvertFromCanvas(panel1, kValuesCanvas);
        const int pages[] = {panel8, panel7};
        EasyTab_AddPanels(panel1, tabCtrl, 1, pages, 2);
        EasyTab_SetAttribute(panel1, tabCtrl, ATTR_EASY_TAB_ACTIVE_PANEL, panel8);
        DisplayPanel(panel1);
        DisplayPanel(panel10);
    }

    void ConnectAndFill()
    {
        ASSERT_GT(StartRs232LinkAndSequencer(kCom), 0);
        ASSERT_TRUE(WaitFor(Cycling)) << "step " << Record().timerStep;
        ASSERT_EQ(Shown(10), "Automatik");
    }

    bool WaitFor(const std::function<bool()> &pred, int timeoutMs = 15000)
    {
        return WaitUntil(*driver_, pred, timeoutMs);
    }

    // Open with the file dialog answered.
    int Open(const std::string &path)
    {
        driver_->responder().QueueText(path);
        return OpenFiles(mBarHandle, MENU_FILE_OPEN, nullptr, panel1);
    }

    // The link dropped by a command: the worker closed it, idle, offline.
    void ExpectDroppedOffline()
    {
        const ConnectInfo c = Record();
        EXPECT_EQ(c.linkUp, 0);
        EXPECT_EQ(c.offlineMode, 1);
        EXPECT_EQ(c.timerStep, StepOffline);
        EXPECT_TRUE(WaitFor([] { return RootImage() == ImageDeviceOffline && RootStatus() == "OFFLINE: ---"; }))
            << RootImage() << " " << RootStatus();
        // no attempt follows
        const long requests = sim_->Requests();
        driver_->RunFor(700);
        EXPECT_EQ(sim_->Requests(), requests);
    }

    fs::path root_;
    std::string file_;
    std::unique_ptr<ui::UiDriver> driver_;
    std::unique_ptr<devsim::Simulator> sim_;
};

TEST_F(FileCommandRoad, ReloadWithoutFileAndCancelledOpenDropTheLinkConnectReadsAgain)
{
    ConnectAndFill();

    ReloadFile(mBarHandle, MENU_FILE_RELOAD, nullptr, panel1);
    ExpectDroppedOffline();
    EXPECT_EQ(Shown(10), "Automatik") << "nothing loaded, the device's values stay";

    // Connect reads the device again
    sim_->SetValue(10, 0);
    EXPECT_EQ(ReadDrive(mBarHandle, MENU_DEVICE_CONNECT, nullptr, panel1), 0);
    EXPECT_EQ(Record().offlineMode, 0);
    ASSERT_TRUE(WaitFor([] { return Cycling() && Shown(10) == "Aus"; })) << Shown(10);

    driver_->responder().QueueCancel();
    EXPECT_EQ(OpenFiles(mBarHandle, MENU_FILE_OPEN, nullptr, panel1), -1);
    ExpectDroppedOffline();
    EXPECT_EQ(Shown(10), "Aus");
    EXPECT_STREQ(glFileName, "");
    EXPECT_TRUE(driver_->responder().Shown().size() == 1u) << "only the file dialog";
}

TEST_F(FileCommandRoad, ConnectAfterOpenReplacesTheFilesValues)
{
    ConnectAndFill();
    ASSERT_EQ(Open(file_), 0);
    ExpectDroppedOffline();
    EXPECT_EQ(Shown(10), "Ein") << "the file's value";
    EXPECT_EQ(RootChildren(), 3);

    EXPECT_EQ(ReadDrive(mBarHandle, MENU_DEVICE_CONNECT, nullptr, panel1), 0);
    ASSERT_TRUE(WaitFor([] { return Cycling() && Shown(10) == "Automatik"; })) << Shown(10);
    EXPECT_EQ(Record().offlineMode, 0);
    EXPECT_EQ(RootChildren(), 2) << "the identity rows are the device's";
    for (const ParaListEntry &e : pParalist) {
        if (e.paraNumber == 20) {
            EXPECT_EQ(e.digitValue, 50);
        }
    }
    EXPECT_EQ(sim_->Value(10).value_or(99), 2u) << "nothing written";
    EXPECT_TRUE(driver_->responder().Shown().size() == 1u) << "only the file dialog";

    // Disconnect: the link drops and the sequencer stays stopped
    EXPECT_EQ(ReadDrive(mBarHandle, MENU_DEVICE_CONNECT, nullptr, panel1), 0);
    EXPECT_EQ(Record().linkUp, 0);
    int on = 1;
    GetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, &on);
    EXPECT_EQ(on, 0);
}

TEST_F(FileCommandRoad, WriteDeviceDownloadsTheFileShownOffline)
{
    ConnectAndFill();
    ASSERT_EQ(Open(file_), 0);
    ExpectDroppedOffline();

    EXPECT_EQ(WriteDrive(mBarHandle, MENU_DEVICE_WRITE_PARAMETER, nullptr, panel1), 0);
    EXPECT_TRUE(driver_->MenuItemDimmed(mBarHandle, MENU_DEVICE_WRITE_PARAMETER));
    ASSERT_TRUE(WaitFor([] { return Cycling() && Record().downloadPending == 0; }))
        << "step " << Record().timerStep;

    EXPECT_EQ(sim_->Value(10).value_or(99), 1u);
    // 100000 in two 14-bit words
    EXPECT_EQ(sim_->Value(20).value_or(99), 100000u >> 14);
    EXPECT_EQ(sim_->Value(21).value_or(99), 100000u & 0x3FFFu);
    EXPECT_EQ(sim_->Value(1).value_or(99), 12u) << "identity entries are not written";
    EXPECT_EQ(Shown(10), "Ein") << "read back";
    EXPECT_TRUE(driver_->responder().Shown().size() == 1u) << "only the file dialog";
}

} // namespace
