// The file and device commands on the whole road: the device simulator on a
// pseudo-terminal, the real RS-232 worker, the real sequencer on its
// asynchronous timer, real parameter files and the commands called as the
// menu calls them on the headless user-interface model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/device.h"
#include "app/device_menu.h"
#include "app/fenmora.h"
#include "app/fenmora_files.h"
#include "app/listboxtools.h"
#include "app/settings.h"
#include "connection/rs232thread.h"
#include "connection/threadsafe_vars.h"
#include "devsim/devsim.h"
#include "devsim/frames.h"
#include "model/file_funct_write.h"
#include "model/parameter_model.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/userint.h"
#include "platform/util/asynctimer.h"
#include "platform/util/asynctimer_testing.h"
#include "platform/util/paths.h"
#include "platform/util/threadpool.h"
#include "platform/util/utility.h"
#include "tree_fixture.h"
#include "record_support.h"
#include "support/app_road.h"
#include "support/com_trace.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCom = 5;
constexpr int kTree = PANEL10_TREE;

std::string ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Replaced(std::string text, const std::string &from, const std::string &to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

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
        approad::MakeRoot("veltrano_fileroad", &root_);
        ASSERT_FALSE(HasFatalFailure());
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozc" / "protocol_14bit.ozc", root_ / "conf" / "0012003405.ozc");
        file_ = (root_ / "set.ozr").string();
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozr" / "valid.ozr", file_);
        approad::PointConfPath(root_);
        ASSERT_FALSE(HasFatalFailure());

        approad::FreshRecordsAndModel();
        ASSERT_FALSE(HasFatalFailure());
        driver_ = std::make_unique<ui::UiDriver>();
        BuildMainWindow();

        devsim::Options o = approad::SimOptions(devsim::Mode::Rs232_14Bit, kCom);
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
        approad::StartSim(o, &sim_);
        ASSERT_FALSE(HasFatalFailure());
    }

    void TearDown() override
    {
        // as the program's end does: a box open now or later is answered,
        // so a tick showing one lets the timer go
        ui::EndAllWaits();
        StopSequencerAndRs232Worker();
        sim_.reset();
        driver_.reset();
        approad::TakeDown(root_);
    }

    void BuildMainWindow()
    {
        approad::BuildMainWindow({.editBox = false, .fileText = true, .menuBarOnPanel = true, .treeActive = false});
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
    // No attempt follows: over three of the sequencer's own ticks, where an
    // attempt would start, no job is handed to the worker and the program
    // writes nothing to the port. Judged by the program's own port calls,
    // not the simulator's count: a request written before the drop may
    // reach the simulator after it on a loaded machine.
    void ExpectDroppedOffline()
    {
        ComTraceStart(kCom);
        const ConnectInfo c = Record();
        EXPECT_EQ(c.linkUp, 0);
        EXPECT_EQ(c.offlineMode, 1);
        EXPECT_EQ(c.timerStep, StepOffline);
        EXPECT_TRUE(WaitFor([] { return RootImage() == ImageDeviceOffline && RootStatus() == "OFFLINE: ---"; }))
            << RootImage() << " " << RootStatus();
        const long ticks = AsyncTimerTicks(timerID);
        EXPECT_TRUE(WaitFor([&] { return AsyncTimerTicks(timerID) >= ticks + 3; }))
            << "the sequencer's timer ticked " << AsyncTimerTicks(timerID) - ticks << " times";
        const ConnectInfo after = Record();
        EXPECT_EQ(after.linkUp, 0);
        EXPECT_EQ(after.connectWanted, 0);
        EXPECT_EQ(after.jobRequest, JobNone);
        const std::vector<ComTraceEvent> calls = ComTrace(kCom);
        EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const ComTraceEvent &e) { return e.kind == 'w'; }))
            << "an attempt after the drop; " << comtrace::Describe(calls, "COM" + std::to_string(kCom));
        ComTraceStop(kCom);
    }

    // Writes frames that crossed the line for number.
    int WritesOf(unsigned number)
    {
        int writes = 0;
        for (const auto &e : sim_->Exchanges()) {
            if (e.request.size() != devsim::FrameLength(devsim::Mode::Rs232_14Bit))
                continue;
            const devsim::Request r = devsim::ParseRequest(devsim::Mode::Rs232_14Bit, e.request.data());
            if (!r.read && r.number == number)
                ++writes;
        }
        return writes;
    }

    bool WriteFileItemDimmed() { return driver_->MenuItemDimmed(mBarHandle, MENU_DEVICE_WRITE_PARAMETER); }

    // Save As offline into path, keeping the text.
    void SaveAs(const fs::path &path)
    {
        driver_->responder().QueueText(path.string());
        ui::PostCommit(panel3, FILETEXT_KEEP);
        SaveFileAs(mBarHandle, MENU_FILE_SAVE_AS, nullptr, panel1);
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

    // Disconnect: the link drops and the sequencer stays stopped; the
    // online and fault values shown are marked as no longer read
    EXPECT_EQ(ReadDrive(mBarHandle, MENU_DEVICE_CONNECT, nullptr, panel1), 0);
    EXPECT_EQ(Record().linkUp, 0);
    int dimmed = 0;
    GetCtrlAttribute(panel8, PANEL8_TREE, ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 1);
    GetCtrlAttribute(panel7, PANEL7_TREE, ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 1);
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

TEST_F(FileCommandRoad, ValuesOutsideTheLimitsAreWrittenOnlyAfterAYes)
{
    // An older file whose rule for parameter 10 (limits 0 to 2) adds 5 to
    // the file's 1.
    std::string config = ReadAll(root_ / "conf" / "0012003405.ozc");
    config = Replaced(config, "[Pfiles_100]\r\n10\t0\t1", "[Pfiles_100]\r\n10\t5\t1");
    WriteAll(root_ / "conf" / "0012003405.ozc", config);
    // as a Save writes it, so that a Save of it as it stands changes nothing
    const fs::path older = root_ / "older.ozr";
    WriteAll(older, Replaced(Replaced(ReadAll(file_), "\r\n12\r\n101\r\n", "\r\n12\r\n100\r\n"), "[Liste]",
                             "[LISTE]"));

    ConnectAndFill();
    ASSERT_EQ(Open(older.string()), 0);
    ExpectDroppedOffline();
    driver_->responder().QueueNo();
    EXPECT_EQ(WriteDrive(mBarHandle, MENU_DEVICE_WRITE_PARAMETER, nullptr, panel1), 0);
    ASSERT_TRUE(WaitFor([&] { return driver_->responder().Shown().size() == 2u; }));
    const ui::PopupRequest asked = driver_->responder().Shown()[1];
    EXPECT_EQ(asked.kind, ui::PopupKind::Confirm);
    EXPECT_TRUE(asked.defaultNo);
    EXPECT_NE(asked.message.find("Parameter 10: 6, limits 0 to 2\n"), std::string::npos) << asked.message;
    EXPECT_EQ(asked.message.find("Parameter 20"), std::string::npos) << asked.message;

    // no: nothing is written, the file stays shown offline and can be written later
    ASSERT_TRUE(WaitFor([&] { return Record().linkUp == 0 && !WriteFileItemDimmed(); }));
    EXPECT_TRUE(WaitFor([] { return RootStatus() == "OFFLINE: ---"; })) << RootStatus();
    driver_->RunFor(300);
    EXPECT_EQ(WritesOf(10) + WritesOf(20) + WritesOf(21), 0);
    EXPECT_EQ(sim_->Value(10).value_or(99), 2u);
    EXPECT_EQ(Record().offlineMode, 1);
    EXPECT_EQ(Shown(10), "Ein");
    EXPECT_EQ(RootChildren(), 3);
    EXPECT_STREQ(glFileName, older.c_str());

    // Saved now, the file is the one opened, byte for byte: the refused
    // conversion is not kept, nor the current format's id.
    const std::string opened = ReadAll(older);
    SaveFile(mBarHandle, MENU_FILE_SAVE, nullptr, panel1);
    EXPECT_EQ(ReadAll(older), opened);

    // Written again, the rules apply once more and Yes writes the 6.
    driver_->responder().QueueYes();
    EXPECT_EQ(WriteDrive(mBarHandle, MENU_DEVICE_WRITE_PARAMETER, nullptr, panel1), 0);
    ASSERT_TRUE(WaitFor([] { return Cycling() && Record().downloadPending == 0; })) << "step " << Record().timerStep;
    EXPECT_EQ(sim_->Value(10).value_or(99), 6u);
    const std::vector<ui::PopupRequest> shown = driver_->responder().Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_NE(shown.back().message.find("Parameter 10: 6, limits 0 to 2\n"), std::string::npos);
}

// The limits are checked on every entry the download writes, the list's
// first among them: a configuration that lists the operating mode (limits
// 0 to 2) first, and a file of the current format that holds 6 for it.
TEST_F(FileCommandRoad, AValueOutsideTheLimitsInTheListsFirstEntryIsAsked)
{
    const fs::path conf = root_ / "conf" / "0012003405.ozc";
    const std::string mode = "10\t0\t2\t0\t1\t516\t-\t0\t10\r\n";
    std::string config = Replaced(ReadAll(conf), mode, "");
    WriteAll(conf, Replaced(config, "[Parameter]\r\n", "[Parameter]\r\n" + mode));
    // checksum (12 + 1 + 34 + 2 + 7 + 3 + 6 + 10 + 100000 + 20) x 5/4, cut
    const fs::path outside = root_ / "outside.ozr";
    WriteAll(outside, Replaced(Replaced(ReadAll(file_), "\r\n125112\r\n", "\r\n125118\r\n"), "\r\n10\t1\r\n",
                               "\r\n10\t6\r\n"));

    ConnectAndFill();
    ASSERT_EQ(pParalist.front().paraNumber, 10) << "the configuration lists the mode first";
    ASSERT_EQ(Open(outside.string()), 0) << driver_->responder().Shown().back().message;
    ExpectDroppedOffline();
    driver_->responder().QueueNo();
    EXPECT_EQ(WriteDrive(mBarHandle, MENU_DEVICE_WRITE_PARAMETER, nullptr, panel1), 0);
    // Either the question comes, or the download ends without it.
    ASSERT_TRUE(WaitFor([&] {
        return driver_->responder().Shown().size() == 2u || (Cycling() && Record().downloadPending == 0);
    })) << "step " << Record().timerStep;
    ASSERT_EQ(driver_->responder().Shown().size(), 2u)
        << "the download wrote without asking; the device holds " << sim_->Value(10).value_or(99);
    const ui::PopupRequest asked = driver_->responder().Shown()[1];
    EXPECT_EQ(asked.kind, ui::PopupKind::Confirm);
    EXPECT_NE(asked.message.find("Parameter 10: 6, limits 0 to 2\n"), std::string::npos) << asked.message;

    // No: the link drops and nothing was written.
    ASSERT_TRUE(WaitFor([&] { return Record().linkUp == 0 && !WriteFileItemDimmed(); }));
    EXPECT_EQ(WritesOf(10), 0);
    EXPECT_EQ(sim_->Value(10).value_or(99), 2u);
}

// A file of one device written to another: refused, the file shown as it
// was opened, and the link made again with the device that is there.
TEST_F(FileCommandRoad, ANotCompatibleDownloadKeepsTheFileAndReconnects)
{
    std::string config = ReadAll(root_ / "conf" / "0012003405.ozc");
    config = Replaced(config, "[Geraet]\r\nTest_Drive_ZX\r\n12\r\n", "[Geraet]\r\nOther_Drive\r\n13\r\n");
    WriteAll(root_ / "conf" / "0013003405.ozc", config);
    const std::string opened = ReadAll(file_);

    ConnectAndFill();
    ASSERT_EQ(Open(file_), 0);
    ExpectDroppedOffline();
    sim_->SetValue(1, 13);
    EXPECT_EQ(WriteDrive(mBarHandle, MENU_DEVICE_WRITE_PARAMETER, nullptr, panel1), 0);
    // Seen while the message is open: the model is the file's again.
    const int id = driver_->responder().WaitForOpen(15000);
    ASSERT_NE(id, 0);
    const ui::PopupRequest asked = driver_->responder().Shown().back();
    EXPECT_EQ(asked.message, "Device and Configurationfile not compatible!");
    ASSERT_TRUE(pConfig);
    EXPECT_EQ(pConfig->deviceNumber, 12);
    EXPECT_STREQ(pConfig->deviceName, "Test_Drive_ZX");
    EXPECT_EQ(Shown(10), "Ein");
    EXPECT_EQ(RootChildren(), 3);
    EXPECT_EQ(Record().valuesFromFile, 1);
    driver_->responder().Answer(id, ui::PopupAnswer{});

    // The link comes back, and the device there is read.
    ASSERT_TRUE(WaitFor([] { return Cycling() && RootStatus() == "CONNECTED: COM 5"; }))
        << "step " << Record().timerStep << ", " << RootStatus();
    EXPECT_EQ(RootImage(), ImageDeviceConnected);
    EXPECT_EQ(Shown(10), "Automatik");
    EXPECT_EQ(WritesOf(10) + WritesOf(20) + WritesOf(21), 0);
    EXPECT_FALSE(WriteFileItemDimmed());

    // Save now asks for a file, the one opened stays as it was.
    driver_->responder().QueueCancel();
    SaveFile(mBarHandle, MENU_FILE_SAVE, nullptr, panel1);
    EXPECT_EQ(ReadAll(file_), opened);
    EXPECT_EQ(driver_->responder().Shown().size(), 3u) << "the file dialogs and the message";
}

TEST_F(FileCommandRoad, SaveIsRefusedWhileTheConfigurationIsAnotherDevicesOne)
{
    ConnectAndFill();
    // The device comes back with a firmware no configuration describes:
    // the load fails and the first device's configuration stays.
    sim_->SetValue(2, 35);
    ReadDrive(mBarHandle, MENU_DEVICE_CONNECT, nullptr, panel1);
    driver_->responder().QueueYes();
    ReadDrive(mBarHandle, MENU_DEVICE_CONNECT, nullptr, panel1);
    ASSERT_TRUE(WaitFor([] { return Record().linkUp == 1 && Record().timerStep >= StepKeepAlive; }))
        << "step " << Record().timerStep;
    ASSERT_EQ(driver_->responder().Shown().size(), 1u);
    EXPECT_NE(driver_->responder().Shown()[0].message.find("no configuration available"), std::string::npos);
    // the trees show this device, and no value of the one before
    char label[100] = {};
    GetTreeItemAttribute(panel10, kTree, 0, ATTR_LABEL_TEXT, label, sizeof label);
    EXPECT_STREQ(label, "Device: 12");
    EXPECT_EQ(Shown(10), "<no row>");
    int onlineRows = -1;
    GetTreeItemNumChildren(panel8, PANEL8_TREE, 0, &onlineRows);
    EXPECT_EQ(onlineRows, 0);
    EXPECT_EQ(RootStatus(), "CONNECTED: COM 5");

    const fs::path path = root_ / "mixed.ozr";
    driver_->responder().QueueYes();
    SaveFileAs(mBarHandle, MENU_FILE_SAVE_AS, nullptr, panel1);
    driver_->responder().QueueYes();
    SaveFile(mBarHandle, MENU_FILE_SAVE, nullptr, panel1);
    const std::vector<ui::PopupRequest> shown = driver_->responder().Shown();
    ASSERT_EQ(shown.size(), 3u) << "no file dialog";
    EXPECT_EQ(shown[1].message, "  Configuration and device do not match: the parameter file is not saved!");
    EXPECT_EQ(shown[2].message, shown[1].message);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(RootChildren(), 2) << "no file row";

    // the matching configuration back: saving works again
    sim_->SetValue(2, 34);
    ReadDrive(mBarHandle, MENU_DEVICE_CONNECT, nullptr, panel1);
    ReadDrive(mBarHandle, MENU_DEVICE_CONNECT, nullptr, panel1);
    ASSERT_TRUE(WaitFor(Cycling)) << "step " << Record().timerStep;
    SaveAs(path);
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(FileCommandRoad, WriteDeviceAfterCancelDownloadsTheFileAgain)
{
    ConnectAndFill();
    ASSERT_EQ(Open(file_), 0);
    EXPECT_EQ(WriteDrive(mBarHandle, MENU_DEVICE_WRITE_PARAMETER, nullptr, panel1), 0);
    ASSERT_TRUE(WaitFor([] { return Cycling() && Record().downloadPending == 0; })) << "step " << Record().timerStep;
    ASSERT_EQ(sim_->Value(10).value_or(99), 1u);

    // Cancelled while cycling, and written again at once (the link still
    // reads up) or once the worker has closed it.
    for (bool atOnce : {true, false}) {
        SCOPED_TRACE(atOnce);
        sim_->SetValue(10, 0);
        CancelScan(panel1, 0, EVENT_COMMIT, nullptr, 0, 0);
        if (!atOnce) {
            ASSERT_TRUE(WaitFor([] { return Record().linkUp == 0; }));
        }
        EXPECT_EQ(WriteDrive(mBarHandle, MENU_DEVICE_WRITE_PARAMETER, nullptr, panel1), 0);
        ASSERT_TRUE(WaitFor([&] { return Cycling() && Record().downloadPending == 0 && sim_->Value(10) == 1u; }))
            << "step " << Record().timerStep << ", device " << sim_->Value(10).value_or(99);
    }
    EXPECT_EQ(driver_->responder().Shown().size(), 1u) << "only the file dialog";
}

TEST_F(FileCommandRoad, ADownloadThatCannotConnectIsReported)
{
    ConnectAndFill();
    ASSERT_EQ(Open(file_), 0);
    ExpectDroppedOffline();
    // the device is gone: the connection attempt is cancelled
    devsim::Fault silent;
    silent.silent = true;
    sim_->SetFault(silent);
    EXPECT_EQ(WriteDrive(mBarHandle, MENU_DEVICE_WRITE_PARAMETER, nullptr, panel1), 0);
    EXPECT_TRUE(WriteFileItemDimmed());
    driver_->RunFor(600);
    driver_->responder().QueueYes();
    CancelScan(panel1, 0, EVENT_COMMIT, nullptr, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return driver_->responder().Shown().size() == 2u; }));
    EXPECT_EQ(driver_->responder().Shown()[1].message, "  The parameter file was not written to the device!");
    EXPECT_FALSE(WriteFileItemDimmed());
    EXPECT_EQ(Record().downloadPending, 0);

    // Connect later reads the device; no download follows behind the user's back.
    sim_->ClearFaults();
    ReadDrive(mBarHandle, MENU_DEVICE_CONNECT, nullptr, panel1);
    ASSERT_TRUE(WaitFor(Cycling)) << "step " << Record().timerStep;
    EXPECT_EQ(WritesOf(10), 0);
    EXPECT_EQ(Shown(10), "Automatik");
}

} // namespace
