// The comparison of a connected device with a parameter file: the device
// simulator on a pseudo-terminal, the real RS-232 worker and sequencer, a
// file saved through the Save As command and the compare panel driven
// through its menu item and buttons.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/fenmora.h"
#include "app/fenmora_files.h"
#include "compare/comparepanel_main.h"
#include "compare_rows.h"
#include "connection/connect.h"
#include "devsim/devsim.h"
#include "model/file_funct_write.h"
#include "model/parameter_model.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/uimodel.h"
#include "platform/ui/userint.h"
#include "record_support.h"
#include "support/app_road.h"
#include "support/file_support.h"

namespace fs = std::filesystem;
using comparetest::CompareRows;
using comparetest::Row;

namespace {

constexpr int kCom = 7;

bool Cycling()
{
    const int s = Record().timerStep;
    return Record().linkUp == 1 && (s == StepCyclic || s == StepCyclicWait || s == StepCyclicCopy);
}

const ParaListEntry *Entry(int number)
{
    for (const ParaListEntry &e : pParalist)
        if (e.paraNumber == number)
            return &e;
    return nullptr;
}

class CompareRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        approad::MakeRoot("veltrano_cmp_road", &root_);
        ASSERT_FALSE(HasFatalFailure());
        approad::PointConfPath(root_);
        ASSERT_FALSE(HasFatalFailure());
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozc" / "protocol_14bit.ozc", root_ / "conf" / "0012003405.ozc");
        approad::FreshRecordsAndModel();
        ASSERT_FALSE(HasFatalFailure());
        driver_ = std::make_unique<ui::UiDriver>();
        approad::BuildMainWindow({.editBox = false, .fileText = true, .menuBarOnPanel = true, .treeActive = false});
        ASSERT_FALSE(HasFatalFailure());
        cmp_panel = LoadPanel(0, uirFile, RES_PANEL_COMPARE);
        ASSERT_GT(cmp_panel, 0);
        prog_panel = LoadPanel(cmp_panel, uirFile, RES_PANEL_PROGRESS);
        ASSERT_GT(prog_panel, 0);
        lVar = 1;   // English
    }

    void TearDown() override
    {
        // as the program's end does: a box open now or later is answered,
        // so a tick showing one lets the timer go
        ui::EndAllWaits();
        StopSequencerAndRs232Worker();
        sim_.reset();
        driver_.reset();
        cmp_panel = prog_panel = 0;
        approad::TakeDown(root_);
    }

    bool WaitFor(const std::function<bool()> &pred) { return WaitUntil(*driver_, pred, 20000); }

    std::string Messages() const
    {
        std::string shown;
        for (const ui::PopupRequest &r : driver_->responder().Shown())
            if (r.kind == ui::PopupKind::Message)
                shown += r.title + "|" + r.message + "; ";
        return shown;
    }

    fs::path root_;
    std::unique_ptr<ui::UiDriver> driver_;
    std::unique_ptr<devsim::Simulator> sim_;
};

TEST_F(CompareRoad, AParameterTheDeviceRefusesIsShownAsNotReadAndMarked)
{
    devsim::Options o = approad::SimOptions(devsim::Mode::Rs232_14Bit, kCom);
    for (const auto &[number, value] : std::vector<std::pair<int, unsigned>>{
             {1, 12}, {2, 34}, {3, 5}, {10, 0}, {20, 0}, {21, 50}, {30, 400}, {31, 1500}, {40, 0}, {41, 9}})
        o.devices[devsim::kSingle].params[number].value = value;
    approad::StartSim(o, &sim_);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(StartRs232LinkAndSequencer(kCom), 0);
    ASSERT_TRUE(WaitFor(Cycling)) << "step " << Record().timerStep << " " << Messages();

    // The set saved while the device knew parameter 10: it holds 0 ("Off").
    const std::string file = (root_ / "set.ozr").string();
    driver_->responder().QueueText(file);
    ui::PostCommit(panel3, FILETEXT_KEEP);
    SaveFileAs(mBarHandle, MENU_FILE_SAVE_AS, nullptr, panel1);
    ASSERT_NE(std::string::npos, ReadBytes(file).find("\r\n10\t0\r\n")) << ReadBytes(file);

    // Now the device refuses it: disconnected and connected again, the
    // whole list is read anew.
    devsim::Param refused;
    refused.unknown = true;
    sim_->SetParam(devsim::kSingle, 10, refused);
    ASSERT_EQ(0, ReadDrive(mBarHandle, MENU_DEVICE_CONNECT, nullptr, panel1));
    ASSERT_TRUE(WaitFor([] { return Record().linkUp == 0; }));
    ASSERT_EQ(0, ReadDrive(mBarHandle, MENU_DEVICE_CONNECT, nullptr, panel1));
    ASSERT_TRUE(WaitFor([] { return Cycling() && Entry(10) && (Entry(10)->listFlags & LF_UNAVAILABLE); }))
        << "step " << Record().timerStep << " " << Messages();

    driver_->ChooseMenu(mBarHandle, MENU_COMPARE_FILE, panel1);
    ASSERT_EQ(1, driver_->IntValue(cmp_panel, CMP_DEVICE_BOX)) << "device mode";
    driver_->responder().QueueText(file);
    driver_->Click(cmp_panel, CMP_DEST_CHOOSE);
    driver_->Click(cmp_panel, CMP_COMPARE);
    EXPECT_EQ("", Messages());

    const std::vector<Row> rows = CompareRows();
    const auto row = [&](const std::string &label) {
        for (const Row &r : rows)
            if (r.label == label)
                return r;
        ADD_FAILURE() << "no row " << label << ": " << ::testing::PrintToString(rows);
        return Row{};
    };
    const Row refusedRow = row("010   Operating mode");
    EXPECT_EQ("not read", refusedRow.source) << refusedRow;
    EXPECT_EQ(0u, refusedRow.dest.find("Off")) << refusedRow;
    EXPECT_TRUE(refusedRow.red) << refusedRow;
    // What the device gave is compared as before: equal, not marked.
    for (const char *label : {"002   Software id", "020   Operating hours"})
        EXPECT_FALSE(row(label).red) << row(label);
}

}  // namespace
