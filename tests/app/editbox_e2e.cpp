// The edit box on the whole road: the device simulator on a pseudo-terminal,
// the real RS-232 worker, the real sequencer on its asynchronous timer and
// the box driven through the headless user-interface model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/device.h"
#include "app/fenmora.h"
#include "app/fenmora_files.h"
#include "app/input.h"
#include "app/listboxtools.h"
#include "app/sequencer_hold.h"
#include "connection/rs232thread.h"
#include "connection/threadsafe_vars.h"
#include "devsim/devsim.h"
#include "devsim/frames.h"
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
#include "support/app_road.h"
#include "support/com_trace.h"
#include "support/exchange_log.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCom = 4;
constexpr int kTree = PANEL10_TREE;
constexpr devsim::Mode kMode = devsim::Mode::Rs232_14Bit;

// A 14-bit device with value texts (10), an online value (30), a fault
// value (40), one with an offset (56), a signed value list (57), a plain
// value (60) and a signed one (61).
const char *const kConfigLines[] = {
    "Konfig-File_v0.1", "",
    "[Geraet]", "Edit_Road", "12", "34", "11", "7", "",
    "[System]", "4B45595A", "",
    "[Protokoll]", "QVMR_14-Bit", "",
    "[Sprachen]", "Deutsch", "English", "",
    "[Pnamen_Deutsch]", "1\tGeraetenummer", "2\tSoftwarekennung", "3\tHardwarekennung",
    "10\tBetriebsart", "10.0\tAus", "10.1\tEin", "10.2\tAutomatik", "30\tMotorstrom",
    "40\tLetzter Fehler", "40.0\tKein Fehler", "40.1\tUeberstrom", "56\tTemperatur", "57\tAnschlag",
    "57.16383\tLinks", "57.1\tRechts", "60\tDruck", "61\tVersatz", "62\tWeg", "",
    "[Pnamen_English]", "1\tDevice number", "2\tSoftware id", "3\tHardware id",
    "10\tOperating mode", "10.0\tOff", "10.1\tOn", "10.2\tAutomatic", "30\tMotor current",
    "40\tLast fault", "40.0\tNo fault", "40.1\tOvercurrent", "56\tTemperature", "57\tEnd stop",
    "57.16383\tLeft", "57.1\tRight", "60\tPressure", "61\tOffset", "62\tTravel", "",
    "[Hilfe_Deutsch]", "1\ta", "2\tb", "3\tc", "10\td", "30\te", "40\tf", "56\tj", "57\tk", "60\tg", "61\th", "62\ti", "",
    "[Hilfe_English]", "1\ta", "2\tb", "3\tc", "10\td", "30\te", "40\tf", "56\tj", "57\tk", "60\tg", "61\th", "62\ti", "",
    "[Parameter]",
    "1\t0\t9999\t0\t1\t2\t-\t0\t1",
    "2\t0\t9999\t0\t1\t2\t-\t0\t2",
    "3\t0\t9999\t0\t1\t2\t-\t0\t3",
    "10\t0\t2\t0\t1\t516\t-\t0\t10",
    "30\t0\t10000\t0\t0.1\t256\tA\t3\t30",
    "40\t0\t1\t0\t1\t1028\t-\t0\t40",
    "56\t0\t1000\t-40\t0.5\t512\tdegC\t3\t56",
    "57\t-1\t1\t0\t1\t532\t-\t0\t57",
    "60\t0\t1000\t0\t0.1\t512\tbar\t3\t60",
    "61\t-500\t500\t0\t0.05\t528\tK\t3\t61",
    "62\t0\t16000\t0\t0.1\t512\tmm\t4\t62",
    "",
    "[Pfile]", "101", "100", "",
    "[FMem]", "40 1", "",
    "[Lparameter]", "70", "",
    "[PGrp_Deutsch]", "5 Antrieb", "",
    "[PGrp_English]", "5 Drive", "",
    "[Pfiles_100]", "10\t0\t1", "",
};

int Row(int listPosition)
{
    int row = -1;
    GetTreeItemFromValue(panel10, kTree, VAL_ALL, 0, listPosition, &row);
    return row;
}

std::string Cell(int panel, int item, int column)
{
    char text[256] = {};
    GetTreeCellAttribute(panel, PANEL10_TREE, item, column, ATTR_LABEL_TEXT, text, sizeof text);
    return text;
}

std::string Shown(int listPosition)
{
    const int row = Row(listPosition);
    return row < 0 ? std::string("<no row>") : Cell(panel10, row, 1);
}

ParaListEntry Entry(int number)
{
    unsigned at = 0;
    if (FindNumberInStrucParList(pParalist.data(), static_cast<unsigned>(pParalist.size()), number, &at) != 0)
        return {};
    // the worker writes entries under the record's lock
    GetPointerTostrToConnectInfo();
    const ParaListEntry e = pParalist[at];
    ReleasePointerTostrToConnectInfo();
    return e;
}

bool Cycling()
{
    const int s = Record().timerStep;
    return s == StepCyclic || s == StepCyclicWait || s == StepCyclicCopy;
}

class EditBoxRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        approad::MakeRoot("veltrano_editroad", &root_);
        ASSERT_FALSE(HasFatalFailure());
        approad::WriteConfig(root_ / "conf" / "0012003405.ozc", kConfigLines);
        approad::PointConfPath(root_);
        ASSERT_FALSE(HasFatalFailure());

        approad::FreshRecordsAndModel();
        ASSERT_FALSE(HasFatalFailure());
        lVar = 1;
        driver_ = std::make_unique<ui::UiDriver>();
        BuildMainWindow();

        devsim::Options o = approad::SimOptions(kMode, kCom);
        auto &p = o.devices[devsim::kSingle].params;
        p[1].value = 12;
        p[2].value = 34;
        p[3].value = 5;
        p[10].value = 1;
        p[30].value = 123;
        p[40].value = 0;
        p[56].value = 200;                            // 60 degC
        p[57].value = 0x3FFF;                         // -1: "Left"
        p[60].value = 505;
        p[61].value = static_cast<unsigned>(-245) & 0x3FFF;
        p[62].value = 12345;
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

    // The parts of the main window the road and the box use, loaded as the
    // start-up loads them.
    void BuildMainWindow()
    {
        approad::BuildMainWindow({.editBox = true, .fileText = false, .menuBarOnPanel = false, .treeActive = true});
    }

    void ConnectAndFill()
    {
        ASSERT_GT(StartRs232LinkAndSequencer(kCom), 0);
        ASSERT_TRUE(WaitFor(Cycling)) << "step " << Record().timerStep;
        ASSERT_TRUE(WaitFor([] { return Shown(60) == "50.5"; })) << Shown(60);
    }

    bool WaitFor(const std::function<bool()> &pred, int timeoutMs = 15000)
    {
        return WaitUntil(*driver_, pred, timeoutMs);
    }

    void Open(int listPosition)
    {
        const int row = Row(listPosition);
        ASSERT_GE(row, 0);
        driver_->DoubleClickItem(panel10, kTree, row);
        ASSERT_TRUE(driver_->Visible(panel2));
    }

    // Written values of number, in the order they crossed the line.
    std::vector<unsigned> Writes(unsigned number)
    {
        std::vector<unsigned> values;
        for (const auto &e : sim_->Exchanges()) {
            if (e.request.size() != devsim::FrameLength(kMode))
                continue;
            const devsim::Request r = devsim::ParseRequest(kMode, e.request.data());
            if (!r.read && r.number == number)
                values.push_back(r.data);
        }
        return values;
    }

    static bool TimerOn()
    {
        int on = 0;
        GetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, &on);
        return on != 0;
    }

    fs::path root_;
    std::unique_ptr<ui::UiDriver> driver_;
    std::unique_ptr<devsim::Simulator> sim_;
};

TEST_F(EditBoxRoad, SingleWriteFromTheBoxReachesTheDeviceAndIsReadBack)
{
    ConnectAndFill();
    Open(60);
    EXPECT_DOUBLE_EQ(driver_->DoubleValue(panel2, EDIT_NUMERIC), 50.5);
    // typed as one burst: every key is queued before the first is handled
    for (char ch : std::string("12,5"))
        ui::PostKeystroke(panel2, EDIT_NUMERIC, ch);
    driver_->Click(panel2, EDIT_WRITE);

    EXPECT_TRUE(driver_->MenuItemDimmed(mBarHandle, MENU_DEVICE_WRITE_PARAMETER));
    EXPECT_TRUE(TimerOn()) << "the sequencer runs on to carry the write out";
    ASSERT_TRUE(WaitFor([] { return Record().singleWritePending == 0 && Cycling(); }));
    EXPECT_EQ(sim_->Value(60).value_or(0), 125u);
    EXPECT_EQ(Writes(60), std::vector<unsigned>{125u});
    ASSERT_TRUE(WaitFor([] { return Shown(60) == "12.5"; })) << Shown(60);
    EXPECT_EQ(Entry(60).digitValue, 125) << "read back";
    EXPECT_EQ(Entry(60).listFlags & LF_MODIFIED, 0u);
    EXPECT_TRUE(driver_->Visible(panel2)) << "the box stays open for the next value";

    // A value beyond the limit reaches the device as the limit. The user
    // leaves the field and comes back to type afresh.
    driver_->Focus(panel2, EDIT_WRITE);
    driver_->Focus(panel2, EDIT_NUMERIC);
    driver_->Type(panel2, EDIT_NUMERIC, "400");
    driver_->Click(panel2, EDIT_WRITE);
    // shown as what is written, before it is written
    EXPECT_DOUBLE_EQ(driver_->DoubleValue(panel2, EDIT_NUMERIC), 100.0);
    EXPECT_EQ(Shown(60), "100");
    ASSERT_TRUE(WaitFor([] { return Record().singleWritePending == 0 && Cycling() && Shown(60) == "100"; }))
        << Shown(60);
    EXPECT_EQ(sim_->Value(60).value_or(0), 1000u);
    EXPECT_TRUE(driver_->responder().Shown().empty());
}

// What the tree shows of a signed value list past the sign bit is the text
// of its raw value; a value with an offset reaches the device as digits
// with the offset taken off: 25 degC at 0.5 degC a digit from -40 degC.
TEST_F(EditBoxRoad, OffsetAndSignedValueListOnTheRoad)
{
    ConnectAndFill();
    EXPECT_EQ(Shown(57), "Left") << "the value text of the raw value 16383";
    ASSERT_EQ(Shown(56), "60");
    Open(56);
    EXPECT_DOUBLE_EQ(driver_->DoubleValue(panel2, EDIT_NUMERIC), 60.0);
    driver_->Type(panel2, EDIT_NUMERIC, "25");
    driver_->Click(panel2, EDIT_WRITE);
    ASSERT_TRUE(WaitFor([this] { return Record().singleWritePending == 0 && Cycling() && !Writes(56).empty(); }))
        << "step " << Record().timerStep;
    EXPECT_EQ(Writes(56), std::vector<unsigned>{130u}) << "(25 - -40) / 0.5 digits";
    EXPECT_EQ(sim_->Value(56).value_or(0), 130u);
    ASSERT_TRUE(WaitFor([] { return Shown(56) == "25"; })) << Shown(56);
    EXPECT_TRUE(driver_->responder().Shown().empty());
}

TEST_F(EditBoxRoad, AutoWriteSendsEveryRingChangeAndArrowStep)
{
    ConnectAndFill();
    SetMenuBarAttribute(mBarHandle, MENU_OPTIONS_AUTO_WRITE, ATTR_DIMMED, 0);
    driver_->ChooseMenu(mBarHandle, MENU_OPTIONS_AUTO_WRITE, panel1);
    ASSERT_TRUE(driver_->MenuItemChecked(mBarHandle, MENU_OPTIONS_AUTO_WRITE));

    Open(10);
    ASSERT_TRUE(driver_->Visible(panel2, EDIT_RING));
    driver_->Select(panel2, EDIT_RING, 2);
    ASSERT_TRUE(WaitFor([] { return Record().singleWritePending == 0 && Cycling() && Shown(10) == "Automatic"; }))
        << Shown(10);
    EXPECT_EQ(sim_->Value(10).value_or(0), 2u);

    // A signed value one arrow step down: -12.25 K becomes -12.3 K.
    driver_->ClickItem(panel10, kTree, Row(61));
    Open(61);
    EXPECT_DOUBLE_EQ(driver_->DoubleValue(panel2, EDIT_NUMERIC), -12.25);
    driver_->Key(panel2, EDIT_NUMERIC, VAL_DOWN_ARROW_VKEY);
    ASSERT_TRUE(WaitFor([] { return Record().singleWritePending == 0 && Cycling() && Shown(61) == "-12.3"; }))
        << Shown(61);
    EXPECT_EQ(sim_->Value(61).value_or(0), static_cast<unsigned>(-246) & 0x3FFFu);
    EXPECT_TRUE(driver_->responder().Shown().empty());
}

TEST_F(EditBoxRoad, AcceptingWhileCyclingChangesOnlyTheModel)
{
    ConnectAndFill();
    const long before = sim_->Requests();
    Open(60);
    driver_->Type(panel2, EDIT_NUMERIC, "77");
    driver_->Key(panel2, 0, VAL_ENTER_VKEY);

    EXPECT_FALSE(driver_->Visible(panel2));
    EXPECT_EQ(Shown(60), "77");
    EXPECT_EQ(Entry(60).digitValue, 770);
    EXPECT_NE(Entry(60).listFlags & LF_MODIFIED, 0u);
    EXPECT_EQ(driver_->ItemImage(panel10, kTree, Row(60)), ImageChangedParameter);
    EXPECT_TRUE(TimerOn()) << "the sequencer runs again";

    // The cycle goes on and nothing is written.
    const int onlineRow = [] {
        int row = -1;
        GetTreeItemFromValue(panel8, PANEL8_TREE, VAL_ALL, 0, 30, &row);
        return row;
    }();
    ASSERT_GE(onlineRow, 0);
    sim_->SetValue(30, 456);
    ASSERT_TRUE(WaitFor([&] { return Cell(panel8, onlineRow, 1) == "45.6"; })) << Cell(panel8, onlineRow, 1);
    EXPECT_GT(sim_->Requests(), before);
    EXPECT_TRUE(Writes(60).empty());
    EXPECT_EQ(sim_->Value(60).value_or(0), 505u);
    EXPECT_EQ(Shown(60), "77") << "the cycle leaves the edited row alone";
}

// Write, then a value typed and Enter, all given before the first is
// handled: the write's wait serves the rest, so the Enter comes before the
// write is even queued. The write carries the value of the click, and the
// value accepted after it stands once the write's road has ended.
TEST_F(EditBoxRoad, EnterGivenInTheWritesWaitTakesItsValueAfterTheWrite)
{
    ConnectAndFill();
    Open(60);
    driver_->Type(panel2, EDIT_NUMERIC, "12,5");
    ui::PostCommit(panel2, EDIT_WRITE);
    ui::PostKeystroke(panel2, EDIT_NUMERIC, VAL_MENUKEY_MODIFIER | 'a');
    for (char ch : std::string("77"))
        ui::PostKeystroke(panel2, EDIT_NUMERIC, ch);
    ui::PostKeystroke(panel2, 0, VAL_ENTER_VKEY);
    driver_->RunUntilIdle();

    EXPECT_FALSE(driver_->Visible(panel2));
    ASSERT_TRUE(WaitFor([] { return Record().singleWritePending == 0 && Cycling() && Shown(60) == "77"; }))
        << Shown(60);
    EXPECT_EQ(Writes(60), std::vector<unsigned>{125u});
    EXPECT_EQ(sim_->Value(60).value_or(0), 125u);
    EXPECT_EQ(Entry(60).digitValue, 770);
    EXPECT_NE(Entry(60).listFlags & LF_MODIFIED, 0u);
    EXPECT_TRUE(driver_->responder().Shown().empty());
}

// Enter and Write while the full read after a connection runs: no box
// says the device is busy; each waits until the read has ended, so the
// read fills the tree whole first and the value then stands over it.
TEST_F(EditBoxRoad, AcceptAndWriteWaitUntilTheFullReadHasEnded)
{
    ConnectAndFill();
    // Reconnected with slow answers: the full read runs while the rows of
    // the last one are shown and the box is open.
    devsim::Fault slow;
    slow.delayMs = 60;
    sim_->SetFault(slow);
    const auto reading = [] { return Record().timerStep == StepReadAllProgress && Record().progressPercent > 0; };
    const auto reconnect = [&] {
        ReadDrive(mBarHandle, MENU_DEVICE_CONNECT, nullptr, panel1);
        ReadDrive(mBarHandle, MENU_DEVICE_CONNECT, nullptr, panel1);
        ASSERT_TRUE(WaitFor(reading)) << "step " << Record().timerStep;
    };

    // a box, were one shown, is answered, so that the test goes on to tell
    driver_->responder().QueueYes();
    driver_->responder().QueueYes();
    ASSERT_NO_FATAL_FAILURE(reconnect());
    Open(60);
    ASSERT_TRUE(reading()) << "step " << Record().timerStep;
    driver_->Type(panel2, EDIT_NUMERIC, "77");
    driver_->Key(panel2, 0, VAL_ENTER_VKEY);
    EXPECT_FALSE(driver_->Visible(panel2));
    EXPECT_FALSE(reading()) << "the Enter was taken before the read ended";
    EXPECT_TRUE(ui::ProgressDialogs().empty()) << "the read's dialog is closed";
    EXPECT_EQ(Shown(60), "77") << "the read filled the tree after the value was taken";
    EXPECT_EQ(Entry(60).digitValue, 770);
    EXPECT_NE(Entry(60).listFlags & LF_MODIFIED, 0u);
    EXPECT_EQ(Shown(10), "On");
    EXPECT_TRUE(Writes(60).empty());

    ASSERT_NO_FATAL_FAILURE(reconnect());
    driver_->ClickItem(panel10, kTree, Row(10));
    Open(60);
    ASSERT_TRUE(reading()) << "step " << Record().timerStep;
    driver_->Type(panel2, EDIT_NUMERIC, "88");
    driver_->Click(panel2, EDIT_WRITE);
    EXPECT_FALSE(reading()) << "the write was queued before the read ended";
    ASSERT_TRUE(WaitFor([] { return Record().singleWritePending == 0 && Cycling(); }, 30000))
        << "step " << Record().timerStep;
    EXPECT_EQ(Writes(60), std::vector<unsigned>{880u});
    EXPECT_EQ(sim_->Value(60).value_or(0), 880u);
    EXPECT_TRUE(driver_->responder().Shown().empty()) << driver_->responder().Shown().front().message;
}

// The link drops while the box's write is carried out: the user is told,
// nothing of it stays pending, and Write Device then writes the whole list.
// Dropped in the write itself the worker tells ("transmission failed!");
// dropped in the identity read before it the sequencer does.
TEST_F(EditBoxRoad, AWriteLostWithTheLinkIsToldAndTheNextWriteDeviceWritesAll)
{
    struct Case {
        unsigned silentNumber;
        const char *title, *message;
    };
    const Case cases[] = {
        {60, "Error rs232!", "transmission failed!"},
        {2, kWriteFailedTitle, kWriteFailedText},
    };
    ConnectAndFill();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.silentNumber);
        const size_t shownBefore = driver_->responder().Shown().size();
        devsim::Fault silent;
        silent.silent = true;
        sim_->SetParamFault(devsim::kSingle, static_cast<int>(c.silentNumber), silent);
        Open(60);
        driver_->Type(panel2, EDIT_NUMERIC, "12,5");
        driver_->Click(panel2, EDIT_WRITE);

        const int id = driver_->responder().WaitForOpen(30000);
        ASSERT_NE(id, 0) << "step " << Record().timerStep << ", link " << Record().linkUp;
        const ui::PopupRequest told = driver_->responder().Shown().back();
        EXPECT_EQ(told.title, c.title);
        EXPECT_EQ(told.message, c.message);
        sim_->ClearFaults();
        driver_->responder().Answer(id, ui::PopupAnswer{});
        EXPECT_EQ(sim_->Value(60).value_or(0), 505u) << "never stored";

        ASSERT_TRUE(WaitFor([] { return Record().linkUp == 1 && Cycling(); }, 30000))
            << "step " << Record().timerStep;
        EXPECT_EQ(Record().singleWritePending, 0);
        EXPECT_FALSE(driver_->MenuItemDimmed(mBarHandle, MENU_DEVICE_WRITE_PARAMETER));
        EXPECT_EQ(driver_->responder().Shown().size(), shownBefore + 1) << "one message";

        sim_->ClearExchanges();
        EXPECT_EQ(WriteDrive(mBarHandle, MENU_DEVICE_WRITE, nullptr, panel1), 0);
        ASSERT_TRUE(WaitFor([this] { return Record().linkUp == 1 && Cycling() && !Writes(62).empty(); }, 30000))
            << "step " << Record().timerStep;
        int written = 0;
        for (const ParaListEntry &e : pParalist) {
            if (e.listFlags & LF_UNAVAILABLE)
                continue;
            SCOPED_TRACE(e.paraNumber);
            EXPECT_GE(Writes(static_cast<unsigned>(e.paraNumber)).size(), 1u);
            ++written;
        }
        EXPECT_GT(written, 3);
        EXPECT_EQ(driver_->responder().Shown().size(), shownBefore + 1) << "no message more";
        driver_->ClickItem(panel10, kTree, Row(10));
    }
}

// Enter on a value shown rounded, unchanged: the device keeps its digits
// when the list is written back.
TEST_F(EditBoxRoad, EnterOnAnUnchangedRoundedValueKeepsItsDigits)
{
    ConnectAndFill();
    ASSERT_EQ(Shown(62), "1235");
    Open(62);
    driver_->Key(panel2, 0, VAL_ENTER_VKEY);
    EXPECT_FALSE(driver_->Visible(panel2));
    EXPECT_EQ(Entry(62).digitValue, 12345);
    EXPECT_EQ(Entry(62).listFlags & LF_MODIFIED, 0u);

    comtrace::Start(*sim_);
    EXPECT_EQ(WriteDrive(mBarHandle, MENU_DEVICE_WRITE, nullptr, panel1), 0);
    ASSERT_TRUE(WaitFor([this] { return Cycling() && !Writes(62).empty(); }, 30000)) << "step " << Record().timerStep;
    // Every write carries the digits; it goes again only when the device's
    // answer reached the worker too late.
    for (unsigned value : Writes(62))
        EXPECT_EQ(value, 12345u);
    std::vector<devsim::Exchange> written;
    for (const devsim::Exchange &e : sim_->Exchanges())
        if (e.request.size() == devsim::FrameLength(kMode) && !devsim::ParseRequest(kMode, e.request.data()).read &&
            devsim::ParseRequest(kMode, e.request.data()).number == 62)
            written.push_back(e);
    // only these writes are matched to the trace: the online values cycle
    // beside them and may have been asked before the trace began
    const std::vector<bool> inHand = comtrace::InHand(written, comtrace::Events(*sim_), devsim::FrameLength(kMode));
    for (size_t i = 1; i < written.size(); ++i)
        EXPECT_FALSE(inHand[i - 1]) << "a write whose answer the worker read went again\n"
                                    << DescribeExchanges(*sim_, kMode) << comtrace::Describe(*sim_);
    EXPECT_EQ(sim_->Value(62).value_or(0), 12345u);
    EXPECT_TRUE(driver_->responder().Shown().empty());
}

} // namespace
