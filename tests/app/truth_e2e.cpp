// What the window shows and what Save writes stay true of the device and
// the file on the roads where they went apart: a download refused for want
// of a configuration, the first online values after a connect, the
// reconnect after a cut download, a start without a port, Compare during
// the first read, sleep with a box open and a refused Open after another
// configuration. The device simulator on a pseudo-terminal, the real RS-232
// worker and sequencer, real files, the commands called as the menu calls
// them and the power notices posted as the platform posts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "app/device.h"
#include "app/fenmora.h"
#include "app/fenmora_files.h"
#include "app/listboxtools.h"
#include "app/powman.h"
#include "compare/comparepanel_main.h"
#include "compare/comparepanel_subs.h"
#include "connection/machine_sleep.h"
#include "connection/rs232thread.h"
#include "connection/threadsafe_vars.h"
#include "devsim/devsim.h"
#include "model/file_funct_write.h"
#include "model/parameter_model.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/uimodel.h"
#include "platform/ui/userint.h"
#include "platform/ui/winmsg.h"
#include "platform/util/asynctimer.h"
#include "platform/util/asynctimer_testing.h"
#include "record_support.h"
#include "support/app_road.h"
#include "support/com_trace.h"
#include "support/exchange_log.h"
#include "support/shown_history.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCom = 7;
constexpr devsim::Mode kMode = devsim::Mode::Rs232_14Bit;

bool Cycling()
{
    const int s = Record().timerStep;
    return Record().linkUp == 1 && (s == StepCyclic || s == StepCyclicWait || s == StepCyclicCopy);
}

std::string Label(int panel, int control, int item)
{
    char text[256] = {};
    GetTreeItemAttribute(panel, control, item, ATTR_LABEL_TEXT, text, sizeof text);
    return text;
}

std::string CellOf(int panel, int control, int item, int column)
{
    char text[256] = {};
    GetTreeCellAttribute(panel, control, item, column, ATTR_LABEL_TEXT, text, sizeof text);
    return text;
}

std::string RootStatus()
{
    return CellOf(panel10, PANEL10_TREE, 0, 1);
}

// Value cell of the row with that item value (a list position); "<no row>".
std::string ValueCell(int panel, int control, int listPosition)
{
    int row = -1;
    GetTreeItemFromValue(panel, control, VAL_ALL, 0, listPosition, &row);
    return row < 0 ? std::string("<no row>") : CellOf(panel, control, row, 1);
}

// The top-level items after "Error Memory:", as label and memory number.
std::string Memories()
{
    std::string shown;
    const ui::ItemsSnapshot s = ui::Items(panel7, PANEL7_TREE);
    for (size_t i = 1; i < s.items.size(); ++i)
        if (s.items[i].level == 0)
            shown += s.items[i].label + "=" + std::to_string(s.items[i].value) + " ";
    return shown;
}

// The section of a parameter file from its "[Service]" line on.
std::string ServiceSection(const std::string &bytes)
{
    const size_t at = bytes.find("[Service]");
    return at == std::string::npos ? std::string("<none>") : bytes.substr(at);
}

class TruthRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        approad::MakeRoot("veltrano_truth", &root_);
        ASSERT_FALSE(HasFatalFailure());
        approad::PointConfPath(root_);
        ASSERT_FALSE(HasFatalFailure());
        approad::FreshRecordsAndModel();
        ASSERT_FALSE(HasFatalFailure());
        // handles a test before left behind would name panels that are gone
        panel1 = panel2 = panel3 = panel10 = panel7 = panel8 = menu8 = mBarHandle = tabCtrl = 0;
        cmp_panel = prog_panel = 0;
        driver_ = std::make_unique<ui::UiDriver>();
        approad::BuildMainWindow({.editBox = false, .fileText = true, .menuBarOnPanel = true, .treeActive = false});
    }

    void TearDown() override
    {
        RemoveMainPanelMsgCallbacks(panel1);
        // as the program's end does: a box open now or later is answered,
        // so a tick showing one lets the timer go
        ui::EndAllWaits();
        StopSequencerAndRs232Worker();
        SetMachineAsleep(0);
        sim_.reset();
        driver_.reset();
        approad::TakeDown(root_);
    }

    // The configuration of device 12, firmware 34, 14-bit frames.
    void InstallDevice12()
    {
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozc" / "protocol_14bit.ozc", root_ / "conf" / "0012003405.ozc",
                      fs::copy_options::overwrite_existing);
    }

    void StartDevice(const std::vector<std::pair<int, unsigned>> &values)
    {
        devsim::Options o = approad::SimOptions(kMode, kCom);
        for (const auto &[number, value] : values)
            o.devices[devsim::kSingle].params[number].value = value;
        approad::StartSim(o, &sim_);
    }

    void StartWorker() { ASSERT_GT(StartRs232LinkAndSequencer(kCom), 0); }

    bool WaitFor(const std::function<bool()> &pred, int timeoutMs = 20000)
    {
        return WaitUntil(*driver_, pred, timeoutMs);
    }

    // Waits for a popup and answers it; its text, or "" when none came.
    std::string AnswerNext(int timeoutMs = 20000)
    {
        int id = 0;
        if (!WaitFor([&] {
                const std::vector<ui::PopupRequest> open = ui::OpenPopups();
                if (!open.empty())
                    id = open.front().id;
                return id != 0;
            }, timeoutMs))
            return "";
        std::string text;
        for (const ui::PopupRequest &r : ui::OpenPopups())
            if (r.id == id)
                text = r.title + "|" + r.message;
        ui::AnswerPopup(id, ui::PopupAnswer{true, {}, 0});
        return text;
    }

    // Open with the file dialog answered, and then as many boxes.
    int Open(const std::string &path, int boxes = 0)
    {
        driver_->responder().QueueText(path);
        for (int i = 0; i < boxes; ++i)
            driver_->responder().QueueYes();
        return OpenFiles(mBarHandle, MENU_FILE_OPEN, nullptr, panel1);
    }

    // What a failure tells: the root, the boxes shown and open, the line.
    std::string Told() const
    {
        std::string text = "root: \"" + Label(panel10, PANEL10_TREE, 0) + "\" | \"" + RootStatus() + "\"; step " +
                           std::to_string(Record().timerStep) + ", linkUp " + std::to_string(Record().linkUp) + "\n";
        for (const ui::PopupRequest &r : driver_->responder().Shown())
            text += "shown: " + r.title + "|" + r.message + "\n";
        for (const ui::PopupRequest &r : ui::OpenPopups())
            text += "open: " + r.title + "|" + r.message + "\n";
        if (sim_)
            text += DescribeExchanges(*sim_, kMode);
        return text;
    }

    fs::path root_;
    std::unique_ptr<ui::UiDriver> driver_;
    std::unique_ptr<devsim::Simulator> sim_;
};

// The set of device 12 with a service section that names the device.
std::string File12WithService(const std::string &service)
{
    return "Veltrano_Parameter-File\r\n\r\n[Kennung]\r\nTest_Drive_ZX\r\n12\r\n101\r\n125112\r\n\r\n"
           "[Liste]\r\n1\t12\r\n2\t34\r\n3\t7\r\n10\t1\r\n20\t100000\r\n\r\n"
           "[Text]\r\nCommissioning set, line A.\r\n\r\n[Service]\r\n" +
           service;
}

TEST_F(TruthRoad, ADownloadRefusedForWantOfAConfigurationDropsTheLinkAndSaveKeepsTheFilesServiceValues)
{
    InstallDevice12();
    const fs::path file = root_ / "set12.ozr";
    const std::string service = "001_00012\r\n002_00034\r\n030_00123\r\n031_00456\r\n";
    WriteBytes(file, File12WithService(service));
    // Device 13, for which no configuration exists, is on the line.
    StartDevice({{1, 13}, {2, 34}, {3, 5}, {10, 2}, {20, 0}, {21, 50}, {30, 777}, {31, 1500}, {40, 0}, {41, 9}});
    ASSERT_FALSE(HasFatalFailure());
    StartWorker();
    ASSERT_NE(std::string::npos, AnswerNext().find("no configuration available")) << Told();

    ASSERT_EQ(0, Open(file.string())) << Told();
    ASSERT_EQ(0, WriteDrive(mBarHandle, MENU_DEVICE_WRITE_PARAMETER, nullptr, panel1));
    EXPECT_NE(std::string::npos, AnswerNext().find("no configuration available")) << Told();
    EXPECT_NE(std::string::npos, AnswerNext().find("The parameter file was not written to the device!")) << Told();

    // The file stays shown offline; nothing of device 13 is.
    EXPECT_TRUE(WaitFor([] { return Record().linkUp == 0 && RootStatus() == "OFFLINE: ---"; })) << Told();
    EXPECT_EQ("Test Drive ZX", Label(panel10, PANEL10_TREE, 0)) << Told();
    // Judged by what the program wrote over three of the sequencer's own
    // ticks, where an attempt would start; the simulator may still take a
    // request written before the drop.
    ComTraceStart(kCom);
    const long ticks = AsyncTimerTicks(timerID);
    EXPECT_TRUE(WaitFor([&] { return AsyncTimerTicks(timerID) >= ticks + 3; }))
        << "the sequencer's timer ticked " << AsyncTimerTicks(timerID) - ticks << " times";
    const std::vector<ComTraceEvent> calls = ComTrace(kCom);
    ComTraceStop(kCom);
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const ComTraceEvent &e) { return e.kind == 'w'; }))
        << "a further exchange with device 13: " << comtrace::Describe(calls, "COM" + std::to_string(kCom))
        << "\n" << Told();

    // Save writes the file's own service values back.
    SaveFile(mBarHandle, MENU_FILE_SAVE, nullptr, panel1);
    EXPECT_EQ("[Service]\r\n" + service, ServiceSection(ReadBytes(file))) << Told();
}

TEST_F(TruthRoad, OnlineValuesNotReadYetAreShownEmptyNeverAsANumber)
{
    InstallDevice12();
    StartDevice({{1, 12}, {2, 34}, {3, 5}, {10, 2}, {20, 0}, {21, 50}, {30, 123}, {31, 1500}, {40, 0}, {41, 9}});
    ASSERT_FALSE(HasFatalFailure());
    ShownHistory current([] { return ValueCell(panel8, PANEL8_TREE, 30); });
    StartWorker();
    // 12.3 A, shown with one significant digit
    ASSERT_TRUE(WaitFor([] { return Cycling() && ValueCell(panel8, PANEL8_TREE, 30) == "10"; }))
        << Told() << current.Text();
    for (const std::string &state : current.States())
        EXPECT_TRUE(state == "<no row>" || state.empty() || state == "10")
            << "the motor current showed \"" << state << "\":\n" << current.Text();
}

TEST_F(TruthRoad, ARefusedOpenShowsTheOnlineCellsAsTheOpenBeforeLeftThem)
{
    InstallDevice12();
    // The file holds the motor current but not the speed: no online value
    // is shown from it.
    const fs::path file = root_ / "part.ozr";
    WriteBytes(file, File12WithService("030_00123\r\n"));
    ASSERT_EQ(0, Open(file.string()));
    const std::string current = ValueCell(panel8, PANEL8_TREE, 30), speed = ValueCell(panel8, PANEL8_TREE, 31);
    ASSERT_NE("<no row>", speed);

    EXPECT_EQ(-1, Open((fs::path(VELTRANO_FIXTURES) / "ozr" / "bad_checksum.ozr").string(), 1));
    EXPECT_EQ(current, ValueCell(panel8, PANEL8_TREE, 30));
    EXPECT_EQ(speed, ValueCell(panel8, PANEL8_TREE, 31)) << "a value the file does not hold";
}

TEST_F(TruthRoad, TheReconnectAfterACutDownloadShowsNoValueTheDeviceDoesNotHold)
{
    InstallDevice12();
    const fs::path file = root_ / "set12.ozr";
    WriteBytes(file, File12WithService("030_00123\r\n031_00456\r\n040_00001\r\n041_00200\r\n"));
    StartDevice({{1, 12}, {2, 34}, {3, 5}, {10, 2}, {20, 0}, {21, 50}, {30, 400}, {31, 1500}, {40, 0}, {41, 9}});
    ASSERT_FALSE(HasFatalFailure());
    StartWorker();
    ASSERT_TRUE(WaitFor(Cycling)) << Told();
    const std::string deviceMode = ValueCell(panel10, PANEL10_TREE, 10);

    ASSERT_EQ(0, Open(file.string())) << Told();
    const std::string fileMode = ValueCell(panel10, PANEL10_TREE, 10);
    ASSERT_NE(deviceMode, fileMode);

    // The operating mode's write is never answered: the download breaks off
    // there and the device keeps its own mode.
    devsim::Fault silent;
    silent.silent = true;
    sim_->SetParamFault(devsim::kSingle, 10, silent);
    ShownHistory shown([] { return RootStatus() + " | " + ValueCell(panel10, PANEL10_TREE, 10); });
    ASSERT_EQ(0, WriteDrive(mBarHandle, MENU_DEVICE_WRITE_PARAMETER, nullptr, panel1));
    const int box = driver_->responder().WaitForOpen(20000);
    ASSERT_NE(0, box) << Told();
    sim_->ClearFaults();
    shown.Mark("transmission failure answered");
    driver_->responder().Answer(box, ui::PopupAnswer{true, {}, 0});

    ASSERT_TRUE(WaitFor([&] { return Cycling() && ValueCell(panel10, PANEL10_TREE, 10) == deviceMode; }))
        << Told() << shown.Text();
    EXPECT_EQ(2u, sim_->Value(10).value_or(99));
    bool after = false;
    for (const std::string &state : shown.States()) {
        after = after || state.rfind("--", 0) == 0;
        if (after && state.rfind("CONNECTED", 0) == 0) {
            EXPECT_EQ(std::string::npos, state.find("| " + fileMode))
                << "the file's mode beside the link:\n" << shown.Text();
        }
    }
}

TEST_F(TruthRoad, WithoutAnySerialPortTheRootReadsOffline)
{
    // The record as a start with no port leaves it: no worker has run.
    SetTreeCellAttribute(panel10, PANEL10_TREE, 0, 1, ATTR_LABEL_TEXT, "OFFLINE: ---");
    for (int tick = 0; tick < 3; ++tick)
        MyTimer(0, 0, EVENT_TIMER_TICK, nullptr, 0, 0);
    EXPECT_EQ("OFFLINE: ---", RootStatus());
}

TEST_F(TruthRoad, CompareDuringTheFirstReadAfterTheConnectIsRefusedAsBusy)
{
    InstallDevice12();
    StartDevice({{1, 12}, {2, 34}, {3, 5}, {10, 2}, {20, 0}, {21, 50}, {30, 400}, {31, 1500}, {40, 0}, {41, 9}});
    ASSERT_FALSE(HasFatalFailure());
    // The port held, the worker's first list exchange waits: the reading
    // after the connect stands until the port is let go.
    // A compare window left open, set to compare the device with a file.
    cmp_panel = LoadPanel(0, uirFile, RES_PANEL_COMPARE);
    ASSERT_GT(cmp_panel, 0);
    prog_panel = LoadPanel(cmp_panel, uirFile, RES_PANEL_PROGRESS);
    ASSERT_GT(prog_panel, 0);
    BuildCompPanel();
    SetCtrlVal(cmp_panel, CMP_DEVICE_BOX, 1);
    SetCtrlAttribute(cmp_panel, CMP_DEST_NAME, ATTR_TOOLTIP_TEXT, (fs::path(VELTRANO_FIXTURES) / "ozr" / "valid.ozr").string().c_str());
    LockPort();
    StartWorker();
    const bool reading = WaitFor([] { return Record().linkUp == 1 && Record().timerStep == StepReadIdentity; });
    const size_t before = driver_->responder().Shown().size();
    driver_->responder().QueueYes();
    driver_->responder().QueueYes();
    if (reading) {
        CompareDeviceWithFile(mBarHandle, 0, nullptr, panel1);
        CompareObjects(cmp_panel, CMP_COMPARE, EVENT_COMMIT, nullptr, 0, 0);
    }
    UnlockPort();
    ASSERT_TRUE(reading) << Told();
    const std::vector<ui::PopupRequest> shown = driver_->responder().Shown();
    ASSERT_EQ(before + 2, shown.size()) << Told();
    for (size_t i = before; i < shown.size(); ++i)
        EXPECT_EQ("  Device busy, please wait until the transfer has ended!", shown[i].message) << i - before;

    // Once the set is read, Compare opens.
    ASSERT_TRUE(WaitFor(Cycling)) << Told();
    CompareDeviceWithFile(mBarHandle, 0, nullptr, panel1);
    EXPECT_EQ(before + 2, driver_->responder().Shown().size()) << Told();
}

TEST_F(TruthRoad, SleepWithABoxOpenReconnectsOnceTheBoxIsAnswered)
{
    // Device 13 has no configuration: its identification leaves the
    // sequencer's tick in the reader's box.
    InstallDevice12();
    StartDevice({{1, 13}, {2, 34}, {3, 5}});
    ASSERT_FALSE(HasFatalFailure());
    InstallMainPanelMsgCallbacks(panel1);
    StartWorker();
    const int box = driver_->responder().WaitForOpen(20000);
    ASSERT_NE(0, box) << Told();

    // The user answers once both notices have been taken; from a thread of
    // its own, since a handler waiting on the box would hold the loop.
    std::atomic<bool> taken{false};
    std::thread user([&] {
        const auto both = [] {
            const ConnectInfo c = Record();
            return c.linkUp == 0 && c.connectWanted == 1 && !MachineAsleep();
        };
        const double end = Timer() + test_time::Scaled(20000) / 1000.0;
        while (!both() && Timer() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        taken = both();
        ui::AnswerPopup(box, ui::PopupAnswer{true, {}, 0});
    });
    ui::PostWindowMessage(0, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND);
    ui::PostWindowMessage(0, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC);
    const bool answered = WaitFor([&] { return !ui::OpenPopups().size() || taken; });
    user.join();
    ASSERT_TRUE(taken && answered) << Told();

    // The device is identified again.
    ASSERT_TRUE(WaitFor([] { return Record().linkUp == 1; })) << Told();
    const long requests = sim_->Requests();
    EXPECT_TRUE(WaitFor([&] { return sim_->Requests() >= requests + 3; })) << Told();
}

// Device 77 with three fault memories; the same device with firmware 13,
// whose memories begin at other parameters.
void InstallDevice77Twice(const fs::path &conf)
{
    std::string bytes = ReadBytes(fs::path(VELTRANO_FIXTURES) / "ozc" / "0077001201.ozc");
    WriteBytes(conf / "0077001201.ozc", bytes);
    const auto replace = [&bytes](const std::string &from, const std::string &to) {
        const size_t at = bytes.find(from);
        ASSERT_NE(std::string::npos, at) << from;
        bytes.replace(at, from.size(), to);
    };
    replace("Tree_Test_Unit\r\n77\r\n12\r\n", "Tree_Test_Unit\r\n77\r\n13\r\n");
    replace("[FMem]\r\n40 1\r\n41 1\r\n99 2\r\n42 2\r\n43 2\r\n44 3\r\n45 3\r\n",
            "[FMem]\r\n41 1\r\n40 1\r\n43 2\r\n42 2\r\n45 3\r\n44 3\r\n");
    WriteBytes(conf / "0077001301.ozc", bytes);
}

TEST_F(TruthRoad, ARefusedOpenAfterAnotherConfigurationKeepsTheFaultMemoryOrder)
{
    InstallDevice77Twice(root_ / "conf");
    ASSERT_FALSE(HasFatalFailure());
    // Memory 1 begins at 40 (1), memory 2 at 42 (negative factor: no
    // order), memory 3 at 44 (2): shown 3, 1, 2.
    const fs::path a = root_ / "a.ozr";
    WriteBytes(a, "Veltrano_Parameter-File\r\n\r\n[Kennung]\r\nTree_Test_Unit\r\n77\r\n201\r\n141\r\n\r\n"
                  "[Liste]\r\n1\t77\r\n2\t12\r\n3\t18\r\n\r\n[Text]\r\nA\r\n\r\n[Service]\r\n"
                  "040_00001\r\n041_00003\r\n042_00000\r\n043_00002\r\n044_00002\r\n045_00001\r\n046_00000\r\n");
    // Firmware 13's file lacks its text: refused after its configuration
    // was loaded.
    const fs::path b = root_ / "b.ozr";
    WriteBytes(b, "Veltrano_Parameter-File\r\n\r\n[Kennung]\r\nTree_Test_Unit\r\n77\r\n201\r\n142\r\n\r\n"
                  "[Liste]\r\n1\t77\r\n2\t13\r\n3\t18\r\n\r\n");
    ASSERT_EQ(0, Open(a.string())) << Told();
    const std::string order = Memories();
    ASSERT_EQ("Memory 1:=3 Memory 2:=1 Memory 3:=2 ", order);

    // the refusal, and any box the restore shows
    EXPECT_EQ(-1, Open(b.string(), 4));
    EXPECT_EQ(order, Memories()) << Told();
}

} // namespace
