// The connection road end to end: the device simulator on a pseudo-terminal,
// the real RS-232 worker, the real sequencer on its asynchronous timer and
// the headless user-interface model. Plus the sequencer's own steps driven
// tick by tick where no device is needed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/device.h"
#include "app/fenmora.h"
#include "app/listboxtools.h"
#include "connection/comm.h"
#include "connection/rs232thread.h"
#include "connection/threadsafe_vars.h"
#include "devsim/devsim.h"
#include "devsim/frames.h"
#include "model/parameter_model.h"
#include "platform/registry/registry.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/userint.h"
#include "platform/util/asynctimer.h"
#include "platform/util/paths.h"
#include "platform/util/utility.h"
#include "record_support.h"
#include "support/model_support.h"
#include "support/app_road.h"
#include "support/com_trace.h"
#include "support/exchange_log.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCom = 3;
// Canvas of the main panel that becomes the online/fault tab.
constexpr int kValuesCanvas = 2;
const char kConfig[] = "0012003405.ozc";
// The fixture configuration with the 14-bit protocol word: a device whose
// number fits seven bits answers without complemented bytes and is taken
// for a 14-bit device.
const char kConfigSource[] = "protocol_14bit.ozc";
constexpr devsim::Mode kMode = devsim::Mode::Rs232_14Bit;

// Identity and values of the device the fixture configuration describes.
void FillDevice(devsim::Options &o)
{
    auto &p = o.devices[devsim::kSingle].params;
    p[1].value = 12;   // device number
    p[2].value = 34;   // software id
    p[3].value = 5;    // hardware id
    p[10].value = 1;   // operating mode "On"
    p[20].value = 0;   // operating hours, high word
    p[21].value = 1234; //                 low word
    p[30].value = 123; // motor current, 0.1 A
    p[31].value = 1500; // speed
    p[40].value = 1;   // last fault "Overcurrent"
    p[41].value = 9;   // fault time
    p[50].value = 77;  // internal, never transferred
}

// Main window as the start-up lays it out, for the parts the road uses: the
// parameter tree page and the tab with the online and fault pages.
void BuildMainWindow()
{
    panel1 = NewPanel(0, "Veltrano", 0, 0, 600, 800);
    panel10 = NewPanel(panel1, "Parameter", 0, 0, 400, 500);
    NewCtrl(panel10, CTRL_TREE, PANEL10_TREE, "", 0, 0);
    InsertTreeColumn(panel10, PANEL10_TREE, -1, "Value");
    InsertTreeColumn(panel10, PANEL10_TREE, -1, "Unit");
    InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, -1, VAL_LAST, kDeviceRootLabel, nullptr, 0);
    InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, -1, VAL_LAST, kParameterHeadLabel, nullptr, 0);

    panel8 = NewPanel(panel1, "Online", 0, 0, 200, 300);
    NewCtrl(panel8, CTRL_TREE, PANEL8_TREE, "", 0, 0);
    InsertTreeColumn(panel8, PANEL8_TREE, -1, "Value");
    InsertTreeColumn(panel8, PANEL8_TREE, -1, "Unit");
    InsertTreeItem(panel8, PANEL8_TREE, VAL_CHILD, -1, VAL_LAST, "Online Values:", nullptr, 0);

    panel7 = NewPanel(panel1, "Fault", 0, 0, 200, 300);
    NewCtrl(panel7, CTRL_TREE, PANEL7_TREE, "", 0, 0);
    InsertTreeColumn(panel7, PANEL7_TREE, -1, "Value");
    InsertTreeColumn(panel7, PANEL7_TREE, -1, "Unit");
    InsertTreeItem(panel7, PANEL7_TREE, VAL_CHILD, -1, VAL_LAST, kErrorMemoryLabel, nullptr, 0);

    NewCtrl(panel1, CTRL_CANVAS, kValuesCanvas, "", 0, 0);
    tabCtrl = EasyTab_ConvertFromCanvas(panel1, kValuesCanvas);
    const int pages[] = {panel8, panel7};
    EasyTab_AddPanels(panel1, tabCtrl, 1, pages, 2);
    DisplayPanel(panel1);
}

void ShowTab(int page)
{
    EasyTab_SetAttribute(panel1, tabCtrl, ATTR_EASY_TAB_ACTIVE_PANEL, page);
}

int TreeRow(int panel, int control, int value)
{
    int index = -1;
    GetTreeItemFromValue(panel, control, VAL_ALL, 0, value, &index);
    return index;
}

std::string Cell(int panel, int control, int item, int column)
{
    char text[256] = {};
    if (column == 0)
        GetTreeItemAttribute(panel, control, item, ATTR_LABEL_TEXT, text, sizeof text);
    else
        GetTreeCellAttribute(panel, control, item, column, ATTR_LABEL_TEXT, text, sizeof text);
    return text;
}

std::string ParameterValue(int listPosition)
{
    int row = TreeRow(panel10, PANEL10_TREE, listPosition);
    return row < 0 ? std::string("<no row>") : Cell(panel10, PANEL10_TREE, row, 1);
}

int ListIndex(int number)
{
    unsigned index = 0;
    if (FindNumberInStrucParList(pParalist.data(), static_cast<unsigned>(pParalist.size()), number,
                                 &index) != 0)
        return -1;
    return static_cast<int>(index);
}

// The model as the program starts, in English.
void ResetParameterModel()
{
    ResetModelGlobals();
    lVar = 1;
}

// ---- the whole road --------------------------------------------------------------

class SequencerRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        approad::MakeRoot("veltrano_seq", &root_);
        ASSERT_FALSE(HasFatalFailure());
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozc" / kConfigSource, root_ / "conf" / kConfig);
        ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, "Software\\KestrovaleWerke\\Veltrano\\ConfPath",
                                    "Configuration_Path", (root_ / "conf").c_str()));
        fs::create_directories(PortDirectory());

        ASSERT_EQ(CreateThreadSafeVariablesAndLocks(), 0);
        InitStrucToConnectInfo();
        ResetParameterModel();
        ui::ResetModel();
        driver_ = std::make_unique<ui::UiDriver>();
        BuildMainWindow();
        ShowTab(panel8);

        devsim::Options o = approad::SimOptions(kMode, kCom);
        FillDevice(o);
        approad::StartSim(o, &sim_);
        ASSERT_FALSE(HasFatalFailure());
        comtrace::Start(*sim_);
    }

    void TearDown() override
    {
        // As the program's own end: a box still open, or one a tick opens
        // meanwhile, is answered, so the tick that shows it lets the timer go.
        ui::EndAllWaits();
        StopSequencerAndRs232Worker();
        sim_.reset();
        driver_.reset();
        ui::ResetModel();
        DiscardThreadSafeVariablesAndLocks();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // The start of a connection, as the device menu makes it.
    void Connect()
    {
        ASSERT_GT(StartRs232LinkAndSequencer(kCom), 0);
    }

    // Runs the user-interface loop until pred holds; notes progress dialogs.
    bool WaitFor(const std::function<bool()> &pred, int timeoutMs = 15000)
    {
        const double end = Timer() + timeoutMs / 1000.0;
        while (Timer() < end) {
            for (const auto &d : ui::ProgressDialogs())
                dialogs_.insert(d.title + "/" + d.label);
            if (pred())
                return true;
            driver_->RunFor(5);
        }
        return pred();
    }

    bool WaitForStep(int step, int timeoutMs = 15000)
    {
        return WaitFor([step] { return Record().timerStep == step; }, timeoutMs);
    }

    // The cyclic steps: the tree is filled and values are being read.
    static bool Cycling()
    {
        const int s = Record().timerStep;
        return s == StepCyclic || s == StepCyclicWait || s == StepCyclicCopy;
    }

    // What a command does before it places a request: sequencer off, no
    // tick running, worker idle.
    void PauseSequencer()
    {
        SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, 0);
        ASSERT_TRUE(WaitFor([] {
            ConnectInfo ci = Record();
            return ci.timerBusy == 0 && ci.jobRunning == JobNone;
        }));
    }

    void ResumeSequencer() { SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, 1); }

    void ConnectAndFill()
    {
        Connect();
        ASSERT_TRUE(WaitFor(Cycling)) << "step " << Record().timerStep << OpenPopupTexts();
    }

    static std::string OpenPopupTexts()
    {
        std::string s;
        for (const auto &p : ui::OpenPopups())
            s += "\npopup: " + p.title + ": " + p.message;
        return s;
    }

    // The numbers asked, in order, a request sent again right behind itself
    // counted once when the worker's own trace shows it did not have the
    // first one's answer in hand (the load made it late); a repeat of an
    // answer it had read is named in *refused.
    std::vector<int> RequestedNumbers(std::string *refused = nullptr)
    {
        const std::vector<devsim::Exchange> xs = sim_->Exchanges();
        const std::vector<bool> inHand = comtrace::InHand(xs, comtrace::Events(*sim_), devsim::FrameLength(kMode));
        std::vector<int> numbers;
        for (size_t i = 0; i < xs.size(); ++i) {
            if (xs[i].request.size() != devsim::FrameLength(kMode))
                continue;
            const int number = static_cast<int>(devsim::ParseRequest(kMode, xs[i].request.data()).number);
            if (i > 0 && xs[i].request == xs[i - 1].request) {
                if (!inHand[i - 1])
                    continue;
                if (refused && number != 1) // the probe is answered, then the identity read
                    *refused += "number " + std::to_string(number) + " asked again after its answer was read\n";
            }
            numbers.push_back(number);
        }
        return numbers;
    }

    // Whether the simulator was asked for number.
    bool RequestedNumber(unsigned number) const
    {
        for (const auto &e : sim_->Exchanges())
            if (e.request.size() == devsim::FrameLength(kMode) &&
                devsim::ParseRequest(kMode, e.request.data()).number == number)
                return true;
        return false;
    }

    // Whether number was read after it was written.
    bool ReadAfterWrite(unsigned number) const
    {
        bool written = false;
        for (const auto &e : sim_->Exchanges()) {
            if (e.request.size() != devsim::FrameLength(kMode))
                continue;
            const devsim::Request r = devsim::ParseRequest(kMode, e.request.data());
            if (r.number != number)
                continue;
            if (!r.read)
                written = true;
            else if (written)
                return true;
        }
        return false;
    }

    // Whether number was ever written.
    bool WrittenNumber(unsigned number) const
    {
        for (const auto &e : sim_->Exchanges())
            if (e.request.size() == devsim::FrameLength(kMode) &&
                !devsim::ParseRequest(kMode, e.request.data()).read &&
                devsim::ParseRequest(kMode, e.request.data()).number == number)
                return true;
        return false;
    }

    // The exchanges and the worker's trace of its port, for a failure.
    std::string Line() const { return DescribeExchanges(*sim_, kMode) + comtrace::Describe(*sim_); }

    // The record, the boxes shown and the line, for a failure.
    std::string Report()
    {
        const ConnectInfo ci = Record();
        std::string s = "step " + std::to_string(ci.timerStep) + " link " + std::to_string(ci.linkUp) + " job " +
                        std::to_string(ci.jobRequest) + "/" + std::to_string(ci.jobRunning);
        for (const auto &p : driver_->responder().Shown())
            s += "\nshown: " + p.title + ": " + p.message;
        return s + OpenPopupTexts() + "\n" + Line();
    }

    fs::path root_;
    std::unique_ptr<ui::UiDriver> driver_;
    std::unique_ptr<devsim::Simulator> sim_;
    std::set<std::string> dialogs_;
};

TEST_F(SequencerRoad, ConnectIdentifyLoadReadFillAndCycle)
{
    ConnectAndFill();

    // Identified from parameters 1..3, configuration found in the directory
    // that the registry names.
    EXPECT_EQ(head.deviceNumber, 12);
    EXPECT_EQ(head.softwareId, 34);
    EXPECT_STREQ(pConfig->configFileName, kConfig);
    EXPECT_EQ(dialogs_.count("Read Parameter/Percent Complete"), 1u);
    EXPECT_TRUE(ui::ProgressDialogs().empty()) << "the read dialog is closed once the tree is filled";

    // Root, identity rows and parameter rows with the device's values.
    EXPECT_EQ(Cell(panel10, PANEL10_TREE, 0, 0), "Test Drive ZX");
    EXPECT_EQ(Cell(panel10, PANEL10_TREE, 0, 1), "CONNECTED: COM 3");
    int idRows = 0;
    GetTreeItemNumChildren(panel10, PANEL10_TREE, 0, &idRows);
    EXPECT_EQ(idRows, 2);
    EXPECT_EQ(Cell(panel10, PANEL10_TREE, 1, 1), "34");
    EXPECT_EQ(ParameterValue(10), "On");
    EXPECT_EQ(pParalist[ListIndex(20)].digitValue, 1234) << "two words joined";
    EXPECT_EQ(ParameterValue(40), "Overcurrent");
    EXPECT_EQ(TreeRow(panel10, PANEL10_TREE, 50), -1) << "internal parameters have no row";
    int row10 = TreeRow(panel10, PANEL10_TREE, 10);
    ASSERT_GE(row10, 0);
    EXPECT_EQ(Cell(panel10, PANEL10_TREE, row10, 0), "010     Operating mode");

    // The fault memory is read once, right after the whole list and before
    // any cyclic list.
    ASSERT_EQ(amtFltPar, 2);
    ASSERT_EQ(amtOnlPar, 2);
    const std::vector<int> whole = {1, 1, 2, 3, 1, 2, 3, 10, 20, 21, 30, 31, 40, 41};
    ASSERT_TRUE(WaitFor([&] { return RequestedNumbers().size() >= whole.size() + 3; })) << Line();
    std::string refused;
    std::vector<int> asked = RequestedNumbers(&refused);
    EXPECT_EQ(std::vector<int>(asked.begin(), asked.begin() + whole.size()), whole) << Line();
    EXPECT_EQ(std::vector<int>(asked.begin() + whole.size(), asked.begin() + whole.size() + 3),
              (std::vector<int>{40, 41, 30}))
        << Line();
    EXPECT_EQ(refused, "") << Line();
    EXPECT_EQ(ptrFaultValues[0].digitValue, 1);

    // Cyclic online values follow the device (the motor current keeps one
    // significant digit: 12.3 A shows as 10, 45.6 A as 50).
    const int onlineRow = TreeRow(panel8, PANEL8_TREE, 30);
    ASSERT_GE(onlineRow, 0);
    ASSERT_TRUE(WaitFor([&] { return Cell(panel8, PANEL8_TREE, onlineRow, 1) == "10"; }))
        << Cell(panel8, PANEL8_TREE, onlineRow, 1);
    sim_->SetValue(30, 456);
    ASSERT_TRUE(WaitFor([&] { return Cell(panel8, PANEL8_TREE, onlineRow, 1) == "50"; }))
        << Cell(panel8, PANEL8_TREE, onlineRow, 1);
    EXPECT_EQ(Record().listKind, ListOnline);

    // The fault tab, once shown, is read cyclically too.
    ShowTab(panel7);
    sim_->SetValue(40, 0);
    const int faultRow = TreeRow(panel7, PANEL7_TREE, 40);
    ASSERT_GE(faultRow, 0);
    ASSERT_TRUE(WaitFor([&] { return Cell(panel7, PANEL7_TREE, faultRow, 1) == "No fault"; }))
        << Cell(panel7, PANEL7_TREE, faultRow, 1);
}

TEST_F(SequencerRoad, SingleWriteAndWriteAllAreReadBack)
{
    ConnectAndFill();

    // One value, as the edit box hands it over.
    PauseSequencer();
    const int i10 = ListIndex(10);
    ASSERT_GE(i10, 0);
    pParalist[i10].digitValue = 2;
    pParalist[i10].listFlags |= LF_MODIFIED;
    Change([i10](ConnectInfo &ci) {
        ci.singleIndex = i10;
        ci.singleWritePending = 1;
        ci.timerStep = StepWriteIdentity;
    });
    ResumeSequencer();
    ASSERT_TRUE(WaitFor([] { return Record().singleWritePending == 0 && Cycling(); }));
    EXPECT_EQ(sim_->Value(10).value_or(99), 2u);
    EXPECT_EQ(pParalist[i10].listFlags & LF_MODIFIED, 0u) << "confirmed by the read-back";
    ASSERT_TRUE(WaitFor([] { return ParameterValue(10) == "Automatic"; })) << ParameterValue(10);
    EXPECT_EQ(dialogs_.count("Write Parameter/Percent Complete"), 0u) << "a single write has no dialog";

    // The whole list, as Write Device does while connected; a two-word value
    // travels as two words.
    PauseSequencer();
    pParalist[i10].digitValue = 0;
    const int i20 = ListIndex(20);
    ASSERT_GE(i20, 0);
    pParalist[i20].digitValue = 70000;
    Change([](ConnectInfo &ci) { ci.timerStep = StepWriteIdentity; });
    ResumeSequencer();
    // the read-back, by what crossed the line: the step it runs in may
    // pass between two looks on a loaded machine
    ASSERT_TRUE(WaitFor([&] { return ReadAfterWrite(20) && Cycling(); })) << "step " << Record().timerStep << Line();
    EXPECT_EQ(dialogs_.count("Write Parameter/Percent Complete"), 1u);
    EXPECT_EQ(sim_->Value(10).value_or(99), 0u);
    EXPECT_EQ(sim_->Value(20).value_or(99), 70000u >> 14);
    EXPECT_EQ(sim_->Value(21).value_or(99), 70000u & 0x3FFFu);
    EXPECT_EQ(ParameterValue(10), "Off");
    EXPECT_EQ(pParalist[i20].digitValue, 70000) << "read back from the device";
}

TEST_F(SequencerRoad, IncompatibleDeviceIsNotWritten)
{
    ConnectAndFill();

    // The device changed its firmware under the loaded configuration.
    sim_->SetValue(2, 35);
    PauseSequencer();
    const int i10 = ListIndex(10);
    pParalist[i10].digitValue = 2;
    Change([i10](ConnectInfo &ci) {
        ci.singleIndex = i10;
        ci.singleWritePending = 1;
        ci.timerStep = StepWriteIdentity;
    });
    ResumeSequencer();
    // The box holds the tick that shows it, until the test answers.
    const auto shown = [&](size_t n) { return driver_->responder().Shown().size() >= n; };
    ASSERT_TRUE(WaitFor([&] { return shown(1); }, 20000)) << Report();
    const ui::PopupRequest refused = driver_->responder().Shown().front();
    EXPECT_EQ(refused.title, "Error! (fenmora 3390)");
    EXPECT_EQ(refused.message, "Device and Configurationfile not compatible!");
    ConnectInfo ci = Record();
    EXPECT_EQ(ci.singleWritePending, 0) << Report();
    EXPECT_EQ(ci.downloadPending, 0);
    // the worker, linking afresh meanwhile, may have moved the step on
    EXPECT_NE(ci.timerStep, StepSingleWrite) << Report();
    EXPECT_NE(ci.timerStep, StepWriteAll);
    EXPECT_EQ(ci.connectWanted, 1) << "the link is made afresh";
    ui::AnswerPopup(refused.id, ui::PopupAnswer{true, {}, 0});

    // The link made afresh reads the new identity, for which no
    // configuration lies in the folder.
    ASSERT_TRUE(WaitFor([&] { return shown(2); }, 20000)) << Report();
    const ui::PopupRequest missing = driver_->responder().Shown()[1];
    EXPECT_NE(missing.message.find("Firmware: 035"), std::string::npos) << missing.title << ": " << missing.message;
    ui::AnswerPopup(missing.id, ui::PopupAnswer{true, {}, 0});
    EXPECT_FALSE(WrittenNumber(10)) << Report();
    EXPECT_EQ(sim_->Value(10).value_or(99), 1u) << "nothing was written";
}

TEST_F(SequencerRoad, DeviceUnpluggedMidReadReconnects)
{
    // Slow answers so that the parameter read is caught in the middle: the
    // device is pulled as soon as it is asked for 20 (a list entry; the
    // identity is 1 to 3), by a thread that watches it, whenever the test's
    // own thread runs on a loaded machine.
    devsim::Fault slow;
    slow.delayMs = 40;
    sim_->SetFault(slow);
    std::atomic<bool> done{false};
    std::atomic<int> stepAtPull{-1};
    std::thread puller([&] {
        while (!done && !RequestedNumber(20))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (done)
            return;
        stepAtPull = Record().timerStep;
        sim_->Stop();
    });
    Connect();
    const bool pulled = WaitFor([&] { return stepAtPull != -1; }, 30000);
    done = true;
    puller.join();
    ASSERT_TRUE(pulled) << "20 never asked\n" << Line();
    ASSERT_EQ(stepAtPull, StepReadAllProgress) << "the read was not under way when the device was pulled";

    ASSERT_TRUE(WaitFor([] { return Record().linkUp == 0; }));
    EXPECT_TRUE(WaitFor([] { return ui::ProgressDialogs().empty(); }))
        << "step 0 closes the dialog left open";
    ASSERT_TRUE(WaitFor([] { return Cell(panel10, PANEL10_TREE, 0, 1) == "CONNECT COM3"; }))
        << Cell(panel10, PANEL10_TREE, 0, 1);
    EXPECT_EQ(Record().timerStep, StepOffline);

    // Plugged in again: the worker reconnects by itself and the road runs
    // to the filled tree.
    sim_->ClearFaults();
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    ASSERT_TRUE(WaitFor(Cycling, 20000)) << "step " << Record().timerStep;
    EXPECT_EQ(Cell(panel10, PANEL10_TREE, 0, 1), "CONNECTED: COM 3");
    EXPECT_EQ(ParameterValue(10), "On");
}

TEST_F(SequencerRoad, ServiceTextOfAllAndOfKeptNumbers)
{
    ConnectAndFill();

    // All numbers: the list of [Lparameter] 60 entries, numbered 1..60.
    PauseSequencer();
    std::vector<ParaListEntry> list(60);
    std::vector<char> text(ServiceDumpSize(60));
    Change([&](ConnectInfo &ci) {
        ci.pList = list.data();
        ci.pDumpText = text.data();
        ci.timerStep = StepServiceAll;
    });
    ResumeSequencer();
    ASSERT_TRUE(WaitFor([] { return Record().dumpReady == 1; }));
    EXPECT_EQ(dialogs_.count("Read Parameter/Percent Complete"), 1u);
    EXPECT_STREQ(text.data(), "001_00012\n002_00034\n003_00005\n010_00001\n020_00000\n021_01234\n"
                              "030_00123\n031_01500\n040_00001\n041_00009\n050_00077\n");
    EXPECT_EQ(Record().timerStep, StepServiceAllProgress) << "idles until the writer goes on";

    // Kept numbers, as Save sets them.
    PauseSequencer();
    std::vector<ParaListEntry> kept = {{30, 0, 0}, {99, 0, 0}, {41, 0, 0}};
    std::vector<char> keptText(ServiceDumpSize(3));
    sim_->SetValue(30, 16383);
    Change([&](ConnectInfo &ci) {
        ci.dumpReady = 0;
        ci.pList = kept.data();
        ci.listCount = 3;
        ci.pDumpText = keptText.data();
        ci.timerStep = StepServiceKept;
    });
    ResumeSequencer();
    ASSERT_TRUE(WaitFor([] { return Record().dumpReady == 1; }));
    EXPECT_STREQ(keptText.data(), "030_16383\n041_00009\n");
    EXPECT_EQ(Record().timerStep, StepServiceKeptProgress);

    // The writer takes the text and sends the sequencer back to the cycle.
    Change([](ConnectInfo &ci) {
        ci.pList = nullptr;
        ci.pDumpText = nullptr;
        ci.dumpReady = 0;
        ci.timerStep = StepCyclic;
    });
    EXPECT_TRUE(WaitFor([] { return Record().listKind == ListOnline; }));
}

// ---- single ticks, no device needed ------------------------------------------------

class SequencerTick : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CreateThreadSafeVariablesAndLocks(), 0);
        InitStrucToConnectInfo();
        ResetParameterModel();
        ui::ResetModel();
        driver_ = std::make_unique<ui::UiDriver>();
        BuildMainWindow();
        ShowTab(panel8);
    }
    void TearDown() override
    {
        driver_.reset();
        ui::ResetModel();
        DiscardThreadSafeVariablesAndLocks();
    }
    static void Tick() { MyTimer(0, 0, EVENT_TIMER_TICK, nullptr, 0, 0); }
    std::unique_ptr<ui::UiDriver> driver_;
};

TEST_F(SequencerTick, ConnectTextFromTheSecondOfflineTick)
{
    struct Case {
        int type, port, address, limit;
        const char *text;
    };
    const Case cases[] = {
        {ConnRs232, 0, 0, 0, "OFFLINE: ---"},          // no port given yet: none to name
        {ConnRs485, 3, 5, 32, "CONNECT COM3...Addr.:5"},
        {ConnRs485, 4, 40, 32, "CONNECT COM4...Addr.:31"}, // above the end address
        {ConnEthernet, 2, 0, 0, "untouched"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        InitStrucToConnectInfo();
        SetTreeCellAttribute(panel10, PANEL10_TREE, 0, 1, ATTR_LABEL_TEXT, "untouched");
        Change([&](ConnectInfo &ci) {
            ci.connectionType = c.type;
            ci.comPort = c.port;
            ci.busAddress = c.address;
            ci.busAddressLimit = c.limit;
        });
        Change([](ConnectInfo &ci) { ci.timerStep = StepConnected; ci.jobRequest = JobNone; });
        Tick(); // step 1 forgets the connect text
        Change([](ConnectInfo &ci) { ci.timerStep = StepOffline; });
        Tick();
        EXPECT_EQ(Cell(panel10, PANEL10_TREE, 0, 1), "untouched") << "first offline tick";
        Tick();
        EXPECT_EQ(Cell(panel10, PANEL10_TREE, 0, 1), c.text);
    }

    // An idle worker writes no connect text.
    InitStrucToConnectInfo();
    SetTreeCellAttribute(panel10, PANEL10_TREE, 0, 1, ATTR_LABEL_TEXT, "OFFLINE: ---");
    Change([](ConnectInfo &ci) { ci.jobRunning = JobNone; });
    Tick();
    Tick();
    EXPECT_EQ(Cell(panel10, PANEL10_TREE, 0, 1), "OFFLINE: ---");
}

TEST_F(SequencerTick, FirstCycleReadsTheFaultMemoryOnly)
{
    ptrFaultValues = {{40, 0, 0}, {41, 0, 0}};
    ptrFaultValuesCpy.assign(2, {});
    amtFltPar = 2;
    pOnlineValues = {{30, 0, 0}, {0, 0, 0}};
    pOnlineValuesCpy.assign(2, {});
    amtOnlPar = 1;
    Change([](ConnectInfo &ci) { ci.timerStep = StepCyclic; });
    Tick();
    ConnectInfo ci = Record();
    EXPECT_EQ(ci.timerStep, StepCyclicWait);
    EXPECT_EQ(ci.listKind, ListFaultOnce);
    EXPECT_EQ(ci.pList, ptrFaultValues.data());
    EXPECT_EQ(ci.listCount, 2);
    EXPECT_EQ(ci.cyclicList, 2) << "left only by the copy step";

    // Worker done; the copy step moves to the shown tab's list.
    Change([](ConnectInfo &c) { c.timerStep = StepCyclicCopy; c.jobRequest = JobNone; });
    Tick();
    EXPECT_EQ(Record().cyclicList, 0);
    EXPECT_EQ(Record().timerStep, StepCyclic);
    Tick();
    EXPECT_EQ(Record().listKind, ListOnline);
    EXPECT_EQ(Record().pList, pOnlineValues.data());
}

TEST_F(SequencerTick, EmptyShownTabKeepsTheLinkAliveWithTheIdentity)
{
    ptrFaultValues = {{40, 0, 0}};
    ptrFaultValuesCpy.assign(1, {});
    amtFltPar = 1;
    amtOnlPar = 0;
    Change([](ConnectInfo &ci) { ci.timerStep = StepCyclic; ci.cyclicList = 0; });
    Tick();
    EXPECT_EQ(Record().timerStep, StepKeepAlive);
    Tick();
    EXPECT_EQ(Record().timerStep, StepKeepAliveWait);
    EXPECT_EQ(Record().listKind, ListIdentity);
    EXPECT_EQ(Record().pList, ptrHeader.data());

    // The fault tab has values: back to the cycle.
    ShowTab(panel7);
    Change([](ConnectInfo &ci) { ci.timerStep = StepKeepAlive; });
    Tick();
    EXPECT_EQ(Record().timerStep, StepCyclic);
}

TEST_F(SequencerTick, StepOutsideTheTableOnlyMarksTheTick)
{
    for (int step : {-1, 31, 99}) {
        Change([step](ConnectInfo &ci) { ci.timerStep = step; });
        ConnectInfo before = Record();
        Tick();
        ConnectInfo after = Record();
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << step;
    }
    // Any other event leaves the record alone.
    Change([](ConnectInfo &ci) { ci.timerStep = StepConnected; });
    MyTimer(0, 0, EVENT_DISCARD, nullptr, 0, 0);
    EXPECT_EQ(Record().timerStep, StepConnected);
}

TEST_F(SequencerTick, ServiceDumpLinesAreNeverCutNorOverrun)
{
    // Numbers above 999, values wider than five digits and negative ones
    // are written whole into a buffer sized for the list.
    std::vector<ParaListEntry> list = {
        {7, 123, 0},
        {1234, 1234567, 0},
        {8, 1, LF_UNAVAILABLE},
        {-2147483647 - 1, -2147483647 - 1, 0},
    };
    const unsigned long size = ServiceDumpSize(static_cast<int>(list.size()));
    std::unique_ptr<char[]> text(new char[size]());
    Change([&](ConnectInfo &ci) {
        ci.pList = list.data();
        ci.listCount = static_cast<int>(list.size());
        ci.pDumpText = text.get();
        ci.progressPercent = 40;
        ci.timerStep = StepServiceKeptDump;
    });
    Tick();
    EXPECT_STREQ(text.get(), "007_00123\n1234_1234567\n-2147483648_-2147483648\n");
    ConnectInfo ci = Record();
    EXPECT_EQ(ci.dumpReady, 1);
    EXPECT_EQ(ci.progressPercent, 0);
    EXPECT_EQ(ci.timerStep, StepServiceKeptProgress);

    // All unknown: an empty text, and still ready.
    std::vector<ParaListEntry> unknown = {{1, 5, LF_UNAVAILABLE}, {2, 6, LF_UNAVAILABLE}};
    std::vector<char> empty(ServiceDumpSize(2), 'x');
    empty[0] = '\0';
    Change([&](ConnectInfo &c) {
        c.pList = unknown.data();
        c.listCount = 2;
        c.pDumpText = empty.data();
        c.dumpReady = 0;
        c.timerStep = StepServiceAllDump;
    });
    Tick();
    EXPECT_STREQ(empty.data(), "");
    EXPECT_EQ(Record().dumpReady, 1);
    EXPECT_EQ(Record().timerStep, StepServiceAllProgress);
}

} // namespace
