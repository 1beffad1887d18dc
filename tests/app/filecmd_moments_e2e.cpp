// Commands at random moments of the cyclic reading, against a device whose
// bytes take their time on a 9600 baud line: the real RS-232 worker, the
// real sequencer on its timer, the commands chosen from the menu and the
// edit box on the headless user-interface model. A command that set its
// step while a handed-over read had not yet started left the sequencer
// waiting for good.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/device_menu.h"
#include "app/fenmora.h"
#include "app/fenmora_files.h"
#include "app/input.h"
#include "app/listboxtools.h"
#include "app/sequencer_hold.h"
#include "compare/comparepanel_main.h"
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
#include "platform/util/paths.h"
#include "tree_fixture.h"
#include "record_support.h"
#include "support/app_road.h"
#include "support/com_trace.h"
#include "support/exchange_log.h"
#include "support/file_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCom = 6;
constexpr int kTree = PANEL10_TREE;
constexpr devsim::Mode kMode = devsim::Mode::Rs232_14Bit;
constexpr int kRounds = 20;
// A cycle of the online reading lasts a few ticks of 0.1 s.
constexpr int kLongestMomentMs = 350;

// A 14-bit device with value texts (10), an online value (30), a fault
// value (40), a plain value (60) and a signed one (61); a short service list.
const char *const kConfigLines[] = {
    "Konfig-File_v0.1", "",
    "[Geraet]", "Edit_Road", "12", "34", "8", "5", "",
    "[System]", "4B45595A", "",
    "[Protokoll]", "QVMR_14-Bit", "",
    "[Sprachen]", "Deutsch", "English", "",
    "[Pnamen_Deutsch]", "1\tGeraetenummer", "2\tSoftwarekennung", "3\tHardwarekennung",
    "10\tBetriebsart", "10.0\tAus", "10.1\tEin", "10.2\tAutomatik", "30\tMotorstrom",
    "40\tLetzter Fehler", "40.0\tKein Fehler", "40.1\tUeberstrom", "60\tDruck", "61\tVersatz", "",
    "[Pnamen_English]", "1\tDevice number", "2\tSoftware id", "3\tHardware id",
    "10\tOperating mode", "10.0\tOff", "10.1\tOn", "10.2\tAutomatic", "30\tMotor current",
    "40\tLast fault", "40.0\tNo fault", "40.1\tOvercurrent", "60\tPressure", "61\tOffset", "",
    "[Hilfe_Deutsch]", "1\ta", "2\tb", "3\tc", "10\td", "30\te", "40\tf", "60\tg", "61\th", "",
    "[Hilfe_English]", "1\ta", "2\tb", "3\tc", "10\td", "30\te", "40\tf", "60\tg", "61\th", "",
    "[Parameter]",
    "1\t0\t9999\t0\t1\t2\t-\t0\t1",
    "2\t0\t9999\t0\t1\t2\t-\t0\t2",
    "3\t0\t9999\t0\t1\t2\t-\t0\t3",
    "10\t0\t2\t0\t1\t516\t-\t0\t10",
    "30\t0\t10000\t0\t0.1\t256\tA\t3\t30",
    "40\t0\t1\t0\t1\t1028\t-\t0\t40",
    "60\t0\t1000\t0\t0.1\t512\tbar\t3\t60",
    "61\t-500\t500\t0\t0.05\t528\tK\t3\t61",
    "",
    "[Pfile]", "101", "100", "",
    "[FMem]", "40 1", "",
    "[Lparameter]", "12", "",
    "[PGrp_Deutsch]", "5 Antrieb", "",
    "[PGrp_English]", "5 Drive", "",
    "[Pfiles_100]", "10\t0\t1", "",
};

bool Cycling()
{
    const ConnectInfo c = Record();
    return c.linkUp == 1 &&
           (c.timerStep == StepCyclic || c.timerStep == StepCyclicWait || c.timerStep == StepCyclicCopy);
}

bool TimerOn()
{
    int on = 0;
    GetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, &on);
    return on != 0;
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

class CommandMoments : public ::testing::Test {
protected:
    void SetUp() override
    {
        approad::MakeRoot("veltrano_moments", &root_);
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
        o.pace = true;
        o.baud = 9600;
        auto &p = o.devices[devsim::kSingle].params;
        p[1].value = 12;
        p[2].value = 34;
        p[3].value = 5;
        p[10].value = 1;
        p[30].value = 123;
        p[40].value = 0;
        p[60].value = 505;
        p[61].value = 7;
        approad::StartSim(o, &sim_);
        ASSERT_FALSE(HasFatalFailure());

        ASSERT_GT(StartRs232LinkAndSequencer(kCom), 0);
        ASSERT_TRUE(WaitFor(Cycling)) << "step " << Record().timerStep;
        ASSERT_TRUE(WaitFor([] { return Shown(60) == "50.5"; })) << Shown(60);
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
        approad::BuildMainWindow({.editBox = true, .fileText = true, .menuBarOnPanel = true, .treeActive = true});
    }

    bool WaitFor(const std::function<bool()> &pred, int timeoutMs = 15000)
    {
        return WaitUntil(*driver_, pred, timeoutMs);
    }

    // Every other round the moment the sequencer has handed the worker a
    // read that has not started yet (watched without pause: the worker
    // starts within milliseconds); else a random part of the cycle. The
    // moments met are counted in hits_: a test that never met one did not
    // try what it exists for.
    void Moment(int round)
    {
        if (round % 2 == 0) {
            ++tries_;
            const double end = Timer() + 5.0;
            while (Timer() < end) {
                const ConnectInfo c = Record();
                if (c.timerStep == StepCyclicWait && c.jobRequest == JobReadList && c.jobRunning == JobNone) {
                    ++hits_;
                    return;
                }
                std::this_thread::yield();
            }
            return;
        }
        std::uniform_int_distribution<int> ms(0, kLongestMomentMs);
        driver_->RunFor(ms(random_));
    }

    void ExpectMomentsMet() const
    {
        EXPECT_GT(hits_, 0) << "the handed-over read not yet started was never met in " << tries_ << " tries";
    }

    // Starts the round's record of the line, the simulator's exchanges and
    // the program's own trace of its port.
    void StartRound() { comtrace::Start(*sim_); }

    // Whether the program's trace shows the link lost since the round
    // began: more exchanges in a row than a read job survives whose
    // answers the worker did not have in hand. A failure told while the
    // worker had every answer is the program's fault.
    bool LinkLostInTrace()
    {
        const std::vector<devsim::Exchange> xs = sim_->Exchanges();
        int inARow = 0;
        for (const comtrace::Window &w : comtrace::Windows(xs, comtrace::Events(*sim_))) {
            inARow = comtrace::InHand(w, xs, devsim::FrameLength(kMode)) ? 0 : inARow + 1;
            if (inARow > 5) // an RS-232 read job fails at the 6th failure in a row
                return true;
        }
        return false;
    }

    // How often number was written, by the requests that crossed the line.
    // Writes of number that crossed the line since the round's start. A
    // write sent again straight after itself counts once only where the
    // program's own trace shows it had not read the device's answer to the
    // first: the worker's retry. One whose answer it had in hand is a
    // second write.
    int WritesOf(unsigned number)
    {
        const std::vector<devsim::Exchange> xs = sim_->Exchanges();
        const std::vector<bool> inHand = comtrace::InHand(xs, comtrace::Events(*sim_), devsim::FrameLength(kMode));
        int writes = 0;
        for (size_t i = 0; i < xs.size(); ++i) {
            if (xs[i].request.size() != devsim::FrameLength(kMode))
                continue;
            const devsim::Request r = devsim::ParseRequest(kMode, xs[i].request.data());
            const bool retry = i > 0 && xs[i].request == xs[i - 1].request && !inHand[i - 1];
            if (!r.read && r.number == number && !retry)
                ++writes;
        }
        return writes;
    }

    // What the program showed and where it stands, and what crossed the
    // line: a failure says which of a lost write, a dropped link and a
    // stalled sequencer it was.
    std::string WhatHappened()
    {
        std::string text = "popups:";
        for (const ui::PopupRequest &r : driver_->responder().Shown())
            text += " [" + r.title + ": " + r.message + "]";
        const ConnectInfo c = Record();
        text += "\nrecord: step " + std::to_string(c.timerStep) + ", jobRequest " + std::to_string(c.jobRequest) +
                ", jobRunning " + std::to_string(c.jobRunning) + ", pause " + std::to_string(c.pauseRequest) +
                ", linkUp " + std::to_string(c.linkUp) + ", singleWritePending " +
                std::to_string(c.singleWritePending) + ", timer " + (TimerOn() ? "on" : "off") + "\n";
        text += "device 60 = " + std::to_string(sim_->Value(60).value_or(0)) + ", writes of 60 " +
                std::to_string(WritesOf(60)) + "\n";
        return text + DescribeExchanges(*sim_, kMode) + comtrace::Describe(*sim_);
    }

    // How a command's write ended.
    enum class Ending { Written, ToldFailed, Stalled };

    // What a stalled ending was, for its failure's message.
    static const char *StallText(const std::function<bool()> &written)
    {
        return written() ? "the write reached the device but the cycle did not run again"
                         : "neither written nor told failed: the sequencer stalled";
    }
    // Runs action while every pop-up that opens meanwhile is answered (a
    // file dialog with path, anything else with OK), so that a box the
    // action shows on this thread cannot hold it for good; the pop-ups
    // shown meanwhile.
    std::vector<ui::PopupRequest> AnsweringPopups(const std::function<void()> &action, const fs::path &path = {})
    {
        const size_t before = driver_->responder().Shown().size();
        std::atomic<bool> returned{false};
        std::thread watch([&] {
            while (!returned) {
                const int id = driver_->responder().WaitForOpen(100);
                if (id == 0)
                    continue;
                ui::PopupKind kind = ui::PopupKind::Message;
                for (const ui::PopupRequest &r : driver_->responder().Shown())
                    if (r.id == id)
                        kind = r.kind;
                driver_->responder().Answer(
                    id, ui::PopupAnswer{true, kind == ui::PopupKind::FileSelect ? path.string() : std::string(), 0});
            }
        });
        action();
        returned = true;
        watch.join();
        const std::vector<ui::PopupRequest> shown = driver_->responder().Shown();
        return {shown.begin() + static_cast<long>(before), shown.end()};
    }

    // Waits until written() and the cycle runs again, or until the program
    // told that the write failed (the link dropped under it, which a busy
    // machine may do, and the trace must show). Every popup is answered as
    // it opens; one that is not the failure's message is a fault. Stalled:
    // neither within a minute, or the cycle did not come back.
    Ending AwaitWrite(const std::function<bool()> &written)
    {
        bool told = false;
        const bool ended = WaitFor([&] {
            for (const ui::PopupRequest &r : ui::OpenPopups()) {
                // the sequencer's word, or the worker's for a write job
                if (r.message == kWriteFailedText || r.message == "transmission failed!")
                    told = true;
                else
                    ADD_FAILURE() << "unexpected popup " << r.title << ": " << r.message;
                driver_->responder().Answer(r.id, ui::PopupAnswer{});
            }
            return told || written();
        }, 60000);
        if (told) {
            EXPECT_TRUE(LinkLostInTrace()) << "told failed while the link stood\n" << WhatHappened();
            // the cycle is back once the link is made again
            EXPECT_TRUE(WaitFor([] { return Cycling() && TimerOn(); }, 60000)) << WhatHappened();
            return Ending::ToldFailed;
        }
        if (ended && WaitFor([] { return Cycling() && TimerOn(); }))
            return Ending::Written;
        return Ending::Stalled;
    }

    // The entry of number in the read/write list, read under the lock the
    // worker writes it under.
    int ListValue(int number)
    {
        unsigned at = 0;
        GetPointerTostrToConnectInfo();
        const int found =
            FindNumberInStrucParList(pParalist.data(), static_cast<unsigned>(pParalist.size()), number, &at);
        const int value = found == 0 ? pParalist[at].digitValue : -1;
        ReleasePointerTostrToConnectInfo();
        return value;
    }

    // Whether a request crossed the line again right after itself: the
    // worker's retry of an answer it did not see in its time.
    bool RequestRepeated()
    {
        std::vector<uint8_t> previous;
        for (const auto &e : sim_->Exchanges()) {
            if (!previous.empty() && e.request == previous)
                return true;
            previous = e.request;
        }
        return false;
    }

    std::string ExchangeLog()
    {
        std::string text;
        for (const auto &e : sim_->Exchanges())
            text += devsim::Hex(e.request) + " -> " + devsim::Hex(e.answer) + "\n";
        return text;
    }

    // Whether the simulator has seen a read of number since the exchanges
    // were last cleared.
    bool ReadSeen(unsigned number)
    {
        for (const auto &e : sim_->Exchanges()) {
            if (e.request.size() != devsim::FrameLength(kMode))
                continue;
            const devsim::Request r = devsim::ParseRequest(kMode, e.request.data());
            if (r.read && r.number == number)
                return true;
        }
        return false;
    }

    fs::path root_;
    std::mt19937 random_{26};
    int tries_ = 0; // rounds that looked for the handed-over read
    int hits_ = 0;  // of them, the rounds that met it
    std::unique_ptr<ui::UiDriver> driver_;
    std::unique_ptr<devsim::Simulator> sim_;
};

// A write told as failed must have lost its link; most rounds must write.
constexpr int kMostRoundsWrite = kRounds / 2;

TEST_F(CommandMoments, WriteDeviceReachesTheDeviceEveryTime)
{
    int told = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // changed on the device: the write puts the list's value back
        sim_->SetValue(60, 100 + round);
        const unsigned listed = static_cast<unsigned>(ListValue(60));
        StartRound();
        const int before = WritesOf(60);
        Moment(round);
        driver_->ChooseMenu(mBarHandle, MENU_DEVICE_WRITE, panel1);
        const auto written = [&] { return WritesOf(60) > before && sim_->Value(60).value_or(0) == listed; };
        const Ending ending = AwaitWrite(written);
        ASSERT_NE(ending, Ending::Stalled) << StallText(written) << "\n" << WhatHappened();
        if (ending == Ending::ToldFailed) {
            ++told;
            continue;
        }
        ASSERT_EQ(WritesOf(60), before + 1) << WhatHappened();
    }
    EXPECT_LE(told, kRounds - kMostRoundsWrite) << WhatHappened();
    ExpectMomentsMet();
}

TEST_F(CommandMoments, TheEditBoxWriteReachesTheDeviceEveryTime)
{
    int row = -1;
    GetTreeItemFromValue(panel10, kTree, VAL_ALL, 0, 60, &row);
    ASSERT_GE(row, 0);
    driver_->DoubleClickItem(panel10, kTree, row);
    ASSERT_TRUE(driver_->Visible(panel2));
    int told = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        StartRound();
        const int before = WritesOf(60);
        // typed afresh: the field is left and entered again
        driver_->Focus(panel2, EDIT_WRITE);
        driver_->Focus(panel2, EDIT_NUMERIC);
        driver_->Type(panel2, EDIT_NUMERIC, std::to_string(10 + round));
        Moment(round);
        // A link dropped at the click is told by the click itself.
        bool notConnected = false;
        for (const ui::PopupRequest &r : AnsweringPopups([&] { driver_->Click(panel2, EDIT_WRITE); }))
            notConnected = notConnected || r.message.find("Unit not connected!") != std::string::npos;
        if (notConnected) {
            ++told;
            EXPECT_TRUE(LinkLostInTrace()) << "told not connected while the link stood\n" << WhatHappened();
            ASSERT_TRUE(WaitFor([] { return Cycling() && TimerOn(); }, 60000)) << WhatHappened();
            continue;
        }
        const unsigned expected = static_cast<unsigned>(10 + round) * 10;
        const auto written = [&] {
            return Record().singleWritePending == 0 && WritesOf(60) > before && sim_->Value(60) == expected;
        };
        const Ending ending = AwaitWrite(written);
        ASSERT_NE(ending, Ending::Stalled) << StallText(written) << "\n"
                                           << "field " << driver_->DoubleValue(panel2, EDIT_NUMERIC) << "\n"
                                           << WhatHappened();
        ASSERT_EQ(Record().singleWritePending, 0) << WhatHappened();
        if (ending == Ending::ToldFailed) {
            ++told;
            continue;
        }
        ASSERT_EQ(WritesOf(60), before + 1) << WhatHappened();
    }
    EXPECT_LE(told, kRounds - kMostRoundsWrite) << WhatHappened();
    ExpectMomentsMet();
}

TEST_F(CommandMoments, SaveAsReturnsWithTheServiceValuesEveryTime)
{
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const fs::path path = root_ / ("set" + std::to_string(round) + ".ozr");
        driver_->responder().QueueText(path.string());
        // the text dialog is answered as soon as it asks
        ui::PostCommit(panel3, FILETEXT_KEEP);
        Moment(round);
        const int shownBefore = static_cast<int>(driver_->responder().Shown().size());
        sim_->ClearExchanges();
        // A message nobody expects is answered and named, so that the save
        // cannot wait on it for good.
        std::atomic<bool> returned{false};
        std::string unexpected;
        std::thread watch([&] {
            while (!returned) {
                const int id = driver_->responder().WaitForOpen(200);
                if (id == 0)
                    continue;
                for (const ui::PopupRequest &r : driver_->responder().Shown())
                    if (r.id == id)
                        unexpected = r.title + ": " + r.message;
                driver_->responder().Answer(id, ui::PopupAnswer{});
            }
        });
        driver_->ChooseMenu(mBarHandle, MENU_FILE_SAVE_AS, panel1);
        returned = true;
        watch.join();
        if (!unexpected.empty()) {
            // The save refuses, writing nothing, only when the link dropped
            // under its service read: the simulator then saw the worker ask
            // again for what it had answered too late for the worker.
            ASSERT_NE(unexpected.find("service values could not be read"), std::string::npos) << unexpected;
            ASSERT_FALSE(fs::exists(path));
            ASSERT_TRUE(RequestRepeated()) << "the save refused while the device answered every request\n"
                                           << ExchangeLog();
            ASSERT_TRUE(WaitFor([] { return Cycling() && TimerOn(); }, 60000)) << "step " << Record().timerStep;
            continue;
        }
        ASSERT_EQ(static_cast<int>(driver_->responder().Shown().size()), shownBefore + 1) << "only the file dialog";
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_NE(bytes.find("[Service]\r\n001_00012\r\n002_00034\r\n003_00005\r\n010_00001\r\n"),
                  std::string::npos)
            << bytes;
        ASSERT_FALSE(driver_->MenuItemDimmed(mBarHandle, MENU_FILE_SAVE)) << "the menus are back";
        ASSERT_TRUE(WaitFor([] { return Cycling() && TimerOn(); })) << "step " << Record().timerStep;
    }
    ExpectMomentsMet();
}

// The values of a file's list, by number, identity rows left out.
std::map<int, long long> ListedValues(const std::string &bytes)
{
    std::map<int, long long> values;
    std::size_t at = bytes.find("[Liste]\r\n");
    if (at == std::string::npos)
        at = bytes.find("[LISTE]\r\n");
    if (at == std::string::npos)
        return values;
    at += 9;
    for (std::size_t end; (end = bytes.find("\r\n", at)) != std::string::npos && end > at; at = end + 2) {
        const std::string line = bytes.substr(at, end - at);
        const int number = std::stoi(line);
        if (number > 3)
            values[number] = std::stoll(line.substr(line.find('\t') + 1));
    }
    return values;
}

std::string Described(const std::map<int, long long> &values)
{
    std::string text;
    for (const auto &[number, value] : values)
        text += " " + std::to_string(number) + "=" + std::to_string(value);
    return text;
}

// A file opened and then the device connected: until the first full read
// has ended the list holds part of the device's values and the tree the
// file's. A Save, a Save As or a Write Device then must not take that list
// for a whole set: the opened file keeps its values, the device its own,
// and once the read is done the device's set is saved whole.
class ReadAfterOpenThenConnect : public CommandMoments {
protected:
    // Runs the command, answering its popups as they open: a file dialog
    // with path, anything else with OK. The popups shown meanwhile.
    std::vector<ui::PopupRequest> Answering(int menuItem, const fs::path &path)
    {
        ui::PostCommit(panel3, FILETEXT_KEEP);
        return AnsweringPopups([&] { driver_->ChooseMenu(mBarHandle, menuItem, panel1); }, path);
    }

    // Saves the device's set as a file, changes the device, opens the file
    // and connects; returns once the read after the connection has stored
    // the device's value of 10 and is still under way: the rest of the list
    // answers slowly, well inside the link's window.
    void OpenThenConnectAndReadPart()
    {
        opened_ = root_ / "opened.ozr";
        Answering(MENU_FILE_SAVE_AS, opened_);
        ASSERT_TRUE(fs::exists(opened_)) << WhatHappened();
        fileBytes_ = ReadBytes(opened_);
        ASSERT_EQ(ListedValues(fileBytes_), (std::map<int, long long>{{10, 1}, {60, 505}, {61, 7}}))
            << fileBytes_;
        ASSERT_TRUE(WaitFor([] { return Cycling() && TimerOn(); })) << WhatHappened();

        sim_->SetValue(10, 2);
        sim_->SetValue(60, 300);
        sim_->SetValue(61, 20);
        driver_->responder().QueueText(opened_.string());
        driver_->ChooseMenu(mBarHandle, MENU_FILE_OPEN, panel1);
        ASSERT_EQ(Record().offlineMode, 1) << WhatHappened();
        ASSERT_EQ(ListValue(10), 1) << "the file's value";

        devsim::Fault slow;
        slow.delayMs = 30;
        for (const int number : {30, 40, 60, 61})
            sim_->SetParamFault(devsim::kSingle, number, slow);
        sim_->ClearExchanges();
        driver_->ChooseMenu(mBarHandle, MENU_DEVICE_CONNECT, panel1);
        // the worker asks for 30 once it has stored 10 (the model is not
        // read here: step 3 rebuilt it on the sequencer's thread)
        ASSERT_TRUE(WaitFor([this] { return ReadSeen(30); }, 30000)) << WhatHappened();
        ASSERT_TRUE(StillReading()) << "the read ended before the test could look\n" << WhatHappened();
        ASSERT_EQ(Shown(10), "On") << "the tree shows the file";
    }

    // The first full read is under way: the device has not yet been asked
    // for the last entry of the list.
    bool StillReading()
    {
        return Record().timerStep == StepReadAllProgress && !ReadSeen(61);
    }

    void ExpectTheOpenedFileKept(const char *when)
    {
        const std::string now = ReadBytes(opened_);
        EXPECT_EQ(now, fileBytes_) << when << ": the opened file holds" << Described(ListedValues(now))
                                   << ", it held" << Described(ListedValues(fileBytes_)) << "\n"
                                   << WhatHappened();
    }

    // After the read the device's set is saved whole (disconnected first:
    // the service read of a save is another test's).
    void ExpectTheDevicesSetSavedAfterTheRead()
    {
        sim_->ClearFaults();
        ASSERT_TRUE(WaitFor([] { return Cycling() && TimerOn(); }, 60000)) << WhatHappened();
        EXPECT_EQ(Shown(10), "Automatic");
        driver_->ChooseMenu(mBarHandle, MENU_DEVICE_CONNECT, panel1);
        ASSERT_EQ(Record().linkUp, 0) << WhatHappened();
        const fs::path after = root_ / "after.ozr";
        Answering(MENU_FILE_SAVE, after);
        EXPECT_EQ(ListedValues(ReadBytes(after)), (std::map<int, long long>{{10, 2}, {60, 300}, {61, 20}}))
            << ReadBytes(after) << WhatHappened();
        ExpectTheOpenedFileKept("after the read");
    }

    fs::path opened_;
    std::string fileBytes_;
};

TEST_F(ReadAfterOpenThenConnect, SaveAndSaveAsAreRefusedWhileTheReadRuns)
{
    OpenThenConnectAndReadPart();
    ASSERT_FALSE(HasFatalFailure());

    const fs::path other = root_ / "other.ozr";
    for (const int item : {MENU_FILE_SAVE, MENU_FILE_SAVE_AS}) {
        SCOPED_TRACE(item == MENU_FILE_SAVE ? "Save" : "Save As");
        const std::vector<ui::PopupRequest> shown = Answering(item, other);
        ExpectTheOpenedFileKept("saved during the read");
        EXPECT_FALSE(fs::exists(other)) << Described(ListedValues(ReadBytes(other))) << "\n" << WhatHappened();
        // the program's own word that it met the read (which may end
        // meanwhile on a slowed machine)
        ASSERT_FALSE(shown.empty()) << WhatHappened();
        EXPECT_EQ(shown.back().message, kSequencerBusyText) << WhatHappened();
    }
    ExpectTheDevicesSetSavedAfterTheRead();
}

// The read after the connection breaks off (the device falls silent): the
// list keeps the part read, the tree the file, and the link is down. A
// Save then writes nothing until a read has ended.
TEST_F(ReadAfterOpenThenConnect, SaveIsRefusedAfterTheReadBrokeOff)
{
    OpenThenConnectAndReadPart();
    ASSERT_FALSE(HasFatalFailure());
    // the faults of single parameters win over the device's
    sim_->ClearFaults();
    devsim::Fault silent;
    silent.silent = true;
    sim_->SetFault(silent);
    ASSERT_TRUE(WaitFor([] { return Record().linkUp == 0; }, 30000)) << WhatHappened();
    EXPECT_EQ(Shown(10), "On") << "the tree shows the file";

    const fs::path other = root_ / "other.ozr";
    const std::vector<ui::PopupRequest> shown = Answering(MENU_FILE_SAVE, other);
    ExpectTheOpenedFileKept("saved after the read broke off");
    EXPECT_FALSE(fs::exists(other)) << WhatHappened();
    ASSERT_FALSE(shown.empty()) << WhatHappened();
    EXPECT_EQ(shown.back().message, kListNotReadText) << WhatHappened();
    ExpectTheDevicesSetSavedAfterTheRead();
}

// Cancelled during that read, the program is offline with the file in the
// tree: Write Device would download the part read (the device's own values)
// as if it were the file. It writes nothing and says so; the file opened
// again is written as it stands.
TEST_F(ReadAfterOpenThenConnect, WriteDeviceAfterACancelledReadWritesNothing)
{
    OpenThenConnectAndReadPart();
    ASSERT_FALSE(HasFatalFailure());
    CancelScan(panel1, 0, EVENT_COMMIT, nullptr, 0, 0);
    ASSERT_TRUE(WaitFor([] { return Record().linkUp == 0; })) << WhatHappened();
    EXPECT_EQ(Shown(10), "On") << "the tree shows the file";

    sim_->ClearFaults();
    sim_->ClearExchanges();
    const std::vector<ui::PopupRequest> shown = Answering(MENU_DEVICE_WRITE, root_ / "none.ozr");
    const char *told = "  The parameters have not all been read from the device: nothing is written to the device!";
    EXPECT_TRUE(!shown.empty() && shown.back().message == told) << WhatHappened();
    EXPECT_EQ(Record().downloadPending, 0) << "a download was asked for\n" << WhatHappened();
    ExpectTheOpenedFileKept("written to the device after the cancelled read");

    driver_->responder().QueueText(opened_.string());
    driver_->ChooseMenu(mBarHandle, MENU_FILE_OPEN, panel1);
    ASSERT_EQ(ListValue(60), 505) << WhatHappened();
    driver_->ChooseMenu(mBarHandle, MENU_DEVICE_WRITE, panel1);
    ASSERT_TRUE(WaitFor([] { return Cycling() && Record().downloadPending == 0; }, 60000)) << WhatHappened();
    EXPECT_EQ(sim_->Value(10).value_or(0), 1u) << WhatHappened();
    EXPECT_EQ(sim_->Value(60).value_or(0), 505u) << WhatHappened();
    EXPECT_EQ(sim_->Value(61).value_or(0), 7u) << WhatHappened();
    EXPECT_EQ(Shown(10), "On");
}

// A connect request on a live link that no device answers keeps the worker
// probing for good: a command that needs the worker quiet says the device
// is busy after a few seconds instead of waiting for ever.
TEST_F(CommandMoments, ASilentDeviceMakesTheCommandSayBusy)
{
    ASSERT_NE(HoldSequencerAndWorker(HoldAnyStep), HoldRoadRunning);
    devsim::Fault silent;
    silent.silent = true;
    sim_->SetFault(silent);
    {
        ConnectInfo *ci = GetPointerTostrToConnectInfo();
        ci->jobRequest = JobConnect;
        ReleasePointerTostrToConnectInfo();
    }
    ReleaseSequencerAndWorker(ReleaseStopped);
    ASSERT_TRUE(WaitFor([] { return Record().jobRunning == JobConfirmConnect && Record().linkUp == 1; }))
        << "job " << Record().jobRunning;

    driver_->responder().QueueYes();
    driver_->ChooseMenu(mBarHandle, MENU_DEVICE_WRITE, panel1);
    const std::vector<ui::PopupRequest> shown = driver_->responder().Shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().message, kSequencerBusyText);
    EXPECT_NE(Record().timerStep, StepWriteIdentity) << "nothing was asked of the device";
}

// A command's hold that meets the one-time fault read handed over but not
// yet started lets it run: a paused read would count as done, and the
// fault memory would never be read.
TEST_F(CommandMoments, AHoldDoesNotSkipTheOneTimeFaultRead)
{
    // two fault values, the first answered late: a pause set while it is on
    // the line would end the read before the second
    std::vector<const char *> lines;
    for (const char *line : kConfigLines) {
        const std::string text = line;
        // the parameter count of [Geraet]
        lines.push_back(text == "8" ? "9" : line);
        if (text == "40 1")
            lines.push_back("41 1");
        else if (text == "40.1\tUeberstrom" || text == "40.1\tOvercurrent")
            lines.push_back("41\tZeit");
        else if (text == "40\tf")
            lines.push_back("41\tf");
        else if (text.rfind("40\t0\t1\t", 0) == 0)
            lines.push_back("41\t0\t100\t0\t1\t1024\th\t0\t41");
    }
    approad::WriteConfig(root_ / "conf" / "0012003405.ozc", lines);
    sim_->SetValue(41, 3);
    devsim::Fault late;
    late.delayMs = 40;
    sim_->SetParamFault(devsim::kSingle, 40, late);

    StopSequencerAndRs232Worker();
    // a worker start reads the fault memory once, after the whole list
    ASSERT_GT(StartRs232LinkAndSequencer(kCom), 0);
    const double end = Timer() + 30.0;
    bool met = false;
    while (!met && Timer() < end) {
        const ConnectInfo c = Record();
        met = c.timerStep == StepCyclicWait && c.listKind == ListFaultOnce && c.jobRequest == JobReadList;
        if (!met)
            std::this_thread::yield();
    }
    std::string boxes;
    for (const ui::PopupRequest &r : driver_->responder().Shown())
        boxes += r.title + ": " + r.message + "\n";
    ASSERT_TRUE(met) << "the one-time fault read was not seen handed over\n" << boxes << ExchangeLog();
    sim_->ClearExchanges();
    ASSERT_NE(HoldSequencerAndWorker(HoldAnyStep), HoldRoadRunning);
    EXPECT_TRUE(ReadSeen(41)) << "the hold cut the fault read short\n" << ExchangeLog();
    ReleaseSequencerAndWorker(ReleaseAsBefore);
    ASSERT_TRUE(WaitFor([] { return Cycling() && TimerOn(); })) << "step " << Record().timerStep;
}

// The compare window's comparison, pressed while Save As's service read is
// under way, holds the sequencer inside the save's own hold: the inner
// release leaves the save's sequencer running, so the save ends with its
// file, the cyclic reading goes on and Quit ends the program.
TEST_F(CommandMoments, CompareDuringTheServiceReadOfSaveAs)
{
    cmp_panel = LoadPanel(0, uirFile, RES_PANEL_COMPARE);
    ASSERT_GT(cmp_panel, 0);
    prog_panel = LoadPanel(cmp_panel, uirFile, RES_PANEL_PROGRESS);
    ASSERT_GT(prog_panel, 0);

    // a file of this device to compare with, saved the ordinary way
    const fs::path first = root_ / "first.ozr";
    driver_->responder().QueueText(first.string());
    ui::PostCommit(panel3, FILETEXT_KEEP);
    driver_->ChooseMenu(mBarHandle, MENU_FILE_SAVE_AS, panel1);
    ASSERT_TRUE(fs::exists(first));
    ASSERT_TRUE(WaitFor([] { return Cycling() && TimerOn(); })) << "step " << Record().timerStep;

    driver_->ChooseMenu(mBarHandle, MENU_COMPARE_FILE, panel1);
    ASSERT_TRUE(driver_->Visible(cmp_panel));
    if (driver_->IntValue(cmp_panel, CMP_DEVICE_BOX) == 0)
        driver_->SetValue(cmp_panel, CMP_DEVICE_BOX, 1);
    driver_->responder().QueueText(first.string());
    driver_->Click(cmp_panel, CMP_DEST_CHOOSE);
    const size_t shownBefore = driver_->responder().Shown().size();

    // Parameter 5 is in the service list only: its read shows the service
    // read under way. Compare is pressed then, from the loop of the save.
    // The rest of that read answers slowly (well inside the link's window),
    // so the read is still under way when the watcher sees 5 on a busy machine.
    devsim::Fault slow;
    slow.delayMs = 30;
    for (int number = 6; number <= 12; ++number)
        sim_->SetParamFault(devsim::kSingle, number, slow);
    sim_->ClearExchanges();
    const fs::path second = root_ / "second.ozr";
    driver_->responder().QueueText(second.string());
    ui::PostCommit(panel3, FILETEXT_KEEP);
    std::atomic<bool> returned{false};
    std::atomic<bool> pressed{false};
    std::atomic<bool> stillReading{false};
    std::thread watch([&] {
        while (!returned && !ReadSeen(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (returned)
            return;
        stillReading = !ReadSeen(12);
        ui::PostCommit(cmp_panel, CMP_COMPARE);
        pressed = true;
    });
    driver_->ChooseMenu(mBarHandle, MENU_FILE_SAVE_AS, panel1);
    returned = true;
    watch.join();
    ASSERT_TRUE(pressed) << "the service read was never seen\n" << ExchangeLog();
    ASSERT_TRUE(stillReading) << "Compare came only after the service read\n" << ExchangeLog();
    // the comparison ran: its rows stand in its tree
    driver_->RunUntilIdle();
    EXPECT_GT(ui::Items(cmp_panel, CMP_TREE).items.size(), 1u);
    const std::vector<ui::PopupRequest> shown = driver_->responder().Shown();  // a copy
    for (size_t i = shownBefore; i < shown.size(); ++i) {
        const ui::PopupRequest &r = shown[i];
        EXPECT_EQ(r.kind, ui::PopupKind::FileSelect) << r.title << ": " << r.message;
    }

    std::ifstream in(second, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("[Service]\r\n001_00012\r\n"), std::string::npos) << bytes << ExchangeLog();
    EXPECT_FALSE(driver_->MenuItemDimmed(mBarHandle, MENU_FILE_SAVE)) << "the menus are back";
    // the sequencer runs on: the device is read again
    const long before = sim_->Requests();
    ASSERT_TRUE(WaitFor([&] { return Cycling() && TimerOn() && sim_->Requests() > before + 3; }))
        << "step " << Record().timerStep;

    // Quit ends: the shutdown's waits all end and the sequencer is gone
    driver_->ChooseMenu(mBarHandle, MENU_FILE_QUIT, panel1);
    EXPECT_EQ(timerID, 0);
    EXPECT_EQ(ProgramEndRequested(), 1);
}

} // namespace
