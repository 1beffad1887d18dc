// Roads along which wrong data could reach a device: the same file written
// twice, a device without a configuration after one with it, a set the
// device refused parts of saved, read back and written. The device
// simulator on a pseudo-terminal, the real RS-232 worker and sequencer, real
// files and the commands called as the menu calls them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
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
#include "model/file_funct_write.h"
#include "model/parameter_model.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/uimodel.h"
#include "platform/ui/userint.h"
#include "platform/util/paths.h"
#include "platform/util/utility.h"
#include "record_support.h"
#include "support/app_road.h"
#include "tree_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCom = 6;

bool Cycling()
{
    const int s = Record().timerStep;
    return Record().linkUp == 1 && (s == StepCyclic || s == StepCyclicWait || s == StepCyclicCopy);
}

const ParaListEntry *Entry(unsigned number)
{
    for (const ParaListEntry &e : pParalist)
        if (static_cast<unsigned>(e.paraNumber) == number)
            return &e;
    return nullptr;
}

class DataSafetyRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        approad::MakeRoot("veltrano_safety", &root_);
        ASSERT_FALSE(HasFatalFailure());
        approad::PointConfPath(root_);
        ASSERT_FALSE(HasFatalFailure());

        approad::FreshRecordsAndModel();
        ASSERT_FALSE(HasFatalFailure());
        driver_ = std::make_unique<ui::UiDriver>();
        BuildMainWindow();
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

    void Install(const char *fixture, const char *name)
    {
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozc" / fixture, root_ / "conf" / name,
                      fs::copy_options::overwrite_existing);
    }

    // The same configuration for a 14-bit device: a 16-bit device whose
    // device number sets no complement flag is taken for a 14-bit one.
    void Install14Bit(const char *fixture, const char *name)
    {
        std::string bytes = ReadBytes(fs::path(VELTRANO_FIXTURES) / "ozc" / fixture);
        const std::size_t at = bytes.find("QVMR_16-Bit");
        ASSERT_NE(std::string::npos, at) << fixture;
        bytes.replace(at, 11, "QVMR_14-Bit");
        WriteBytes(root_ / "conf" / name, bytes);
    }

    void StartDevice(devsim::Mode mode, const std::vector<std::pair<int, unsigned>> &values)
    {
        devsim::Options o = approad::SimOptions(mode, kCom);
        for (const auto &[number, value] : values)
            o.devices[devsim::kSingle].params[number].value = value;
        approad::StartSim(o, &sim_);
        ASSERT_FALSE(HasFatalFailure());
        mode_ = mode;
    }

    void Connect()
    {
        ASSERT_GT(StartRs232LinkAndSequencer(kCom), 0);
        ASSERT_TRUE(WaitFor(Cycling)) << "step " << Record().timerStep << OpenTexts();
    }

    static std::string OpenTexts()
    {
        std::string texts;
        for (const ui::PopupRequest &r : ui::OpenPopups())
            texts += "; open: " + r.title + "|" + r.message;
        return texts;
    }

    bool WaitFor(const std::function<bool()> &pred, int timeoutMs = 20000)
    {
        return WaitUntil(*driver_, pred, timeoutMs);
    }

    int Open(const std::string &path)
    {
        driver_->responder().QueueText(path);
        return OpenFiles(mBarHandle, MENU_FILE_OPEN, nullptr, panel1);
    }

    // Requests of the exchange log: reads or writes of one parameter.
    std::vector<unsigned> Asked(bool reads, unsigned number) const
    {
        std::vector<unsigned> data;
        for (const devsim::Exchange &x : sim_->Exchanges()) {
            const devsim::Request r = devsim::ParseRequest(mode_, x.request.data());
            if (r.read == reads && r.number == number)
                data.push_back(r.data);
        }
        return data;
    }
    std::set<unsigned> ReadNumbers() const
    {
        std::set<unsigned> numbers;
        for (const devsim::Exchange &x : sim_->Exchanges()) {
            const devsim::Request r = devsim::ParseRequest(mode_, x.request.data());
            if (r.read)
                numbers.insert(r.number);
        }
        return numbers;
    }

    std::vector<std::string> Messages() const
    {
        std::vector<std::string> shown;
        for (const ui::PopupRequest &r : driver_->responder().Shown())
            if (r.kind == ui::PopupKind::Message)
                shown.push_back(r.title + "|" + r.message);
        return shown;
    }

    fs::path root_;
    devsim::Mode mode_ = devsim::Mode::Rs232_14Bit;
    std::unique_ptr<ui::UiDriver> driver_;
    std::unique_ptr<devsim::Simulator> sim_;
};

TEST_F(DataSafetyRoad, AnOlderFileWrittenTwiceGivesTheDeviceTheSameValuesBothTimes)
{
    // The file is of format 100 for firmware 34; the device runs 35, whose
    // configuration converts format 100: parameter 20 becomes
    // 0.5 x 100001 + 10 = 50011 in two 14-bit words (3, 1243), the new 23
    // gets a fixed -2.5 (raw -3).
    Install14Bit("0012003405.ozc", "0012003405.ozc");
    Install14Bit("newer_firmware.ozc", "0012003501.ozc");
    const std::string file = (root_ / "older.ozr").string();
    fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozr" / "older_format.ozr", file);
    StartDevice(devsim::Mode::Rs232_14Bit,
                {{1, 12}, {2, 35}, {3, 7}, {10, 0}, {20, 0}, {21, 0}, {22, 0}, {23, 0}, {30, 0}, {40, 0}});
    Connect();

    struct Written {
        unsigned v10, v20, v21, v23;
    };
    const auto device = [&] {
        return Written{sim_->Value(10).value_or(99), sim_->Value(20).value_or(99), sim_->Value(21).value_or(99),
                       sim_->Value(23).value_or(99)};
    };
    const auto expectConverted = [&](const char *when) {
        const Written w = device();
        EXPECT_EQ(2u, w.v10) << when;
        EXPECT_EQ(50011u, (w.v20 << 14) + w.v21) << when << ": converted once";
        EXPECT_EQ(0x3FFFu & static_cast<unsigned>(-3), w.v23) << when;
    };
    const auto writesOf21 = [&] { return Asked(false, 21).size(); };

    ASSERT_EQ(0, Open(file));
    ASSERT_EQ(0, WriteDrive(mBarHandle, MENU_DEVICE_WRITE_PARAMETER, nullptr, panel1));
    ASSERT_TRUE(WaitFor([&] { return writesOf21() >= 1 && Record().downloadPending == 0 && Cycling(); }))
        << "step " << Record().timerStep;
    expectConverted("first download");

    // Written again while the set is shown: the same values go, once more.
    sim_->SetValue(21, 1);
    sim_->ClearExchanges();
    ASSERT_EQ(0, WriteDrive(mBarHandle, MENU_DEVICE_WRITE_PARAMETER, nullptr, panel1));
    ASSERT_TRUE(WaitFor([&] { return writesOf21() >= 1 && Cycling(); })) << "step " << Record().timerStep;
    expectConverted("written again");

    // The same file opened and downloaded a second time.
    sim_->SetValue(21, 1);
    sim_->ClearExchanges();
    ASSERT_EQ(0, Open(file));
    ASSERT_EQ(0, WriteDrive(mBarHandle, MENU_DEVICE_WRITE_PARAMETER, nullptr, panel1));
    ASSERT_TRUE(WaitFor([&] { return writesOf21() >= 1 && Record().downloadPending == 0 && Cycling(); }))
        << "step " << Record().timerStep;
    expectConverted("second download");
    EXPECT_EQ(std::vector<std::string>{}, Messages());
}

TEST_F(DataSafetyRoad, ADeviceWithoutConfigurationAfterOneWithItReadsNoOnlineValues)
{
    Install("protocol_14bit.ozc", "0012003405.ozc");
    StartDevice(devsim::Mode::Rs232_14Bit,
                {{1, 12}, {2, 34}, {3, 5}, {10, 2}, {20, 0}, {21, 50}, {30, 400}, {31, 1500}, {40, 0}, {41, 9}});
    Connect();
    ASSERT_TRUE(WaitFor([&] { return !Asked(true, 30).empty(); })) << "the online values are read";
    ASSERT_GT(amtOnlPar, 0);

    // Another firmware, for which no configuration exists, on the same port.
    ASSERT_EQ(0, ReadDrive(mBarHandle, MENU_DEVICE_CONNECT, nullptr, panel1));
    ASSERT_EQ(0, Record().linkUp);
    sim_->SetValue(2, 36);
    ASSERT_EQ(0, ReadDrive(mBarHandle, MENU_DEVICE_CONNECT, nullptr, panel1));
    const int popup = driver_->responder().WaitForOpen(20000);
    ASSERT_NE(0, popup) << "step " << Record().timerStep;
    sim_->ClearExchanges();
    driver_->responder().Answer(popup, ui::PopupAnswer{true, {}, 0});
    const std::vector<std::string> shown = Messages();
    ASSERT_EQ(1u, shown.size());
    EXPECT_NE(std::string::npos, shown[0].find("no configuration available")) << shown[0];

    // The link is kept alive with the identity only, never with the old
    // device's online or fault values.
    ASSERT_TRUE(sim_->WaitForRequests(sim_->Requests() + 9, 20000));
    EXPECT_EQ((std::set<unsigned>{1, 2, 3}), ReadNumbers());
    EXPECT_EQ(0, amtOnlPar);
    EXPECT_EQ(0, amtFltPar);
    EXPECT_EQ(1, Record().linkUp);
}

TEST_F(DataSafetyRoad, AValueTheDeviceRefusedIsNeverWrittenFromTheSavedFile)
{
    Install("protocol_14bit.ozc", "0012003405.ozc");
    StartDevice(devsim::Mode::Rs232_14Bit,
                {{1, 12}, {2, 34}, {3, 5}, {10, 2}, {20, 0}, {21, 50}, {30, 400}, {31, 1500}, {40, 0}, {41, 9}});
    devsim::Param refused;
    refused.unknown = true;
    sim_->SetParam(devsim::kSingle, 10, refused);
    Connect();
    ASSERT_NE(nullptr, Entry(10));
    EXPECT_NE(0u, Entry(10)->listFlags & LF_UNAVAILABLE);

    // Saved with the link up, then opened and written to the device, which
    // now knows parameter 10.
    const std::string file = (root_ / "refused.ozr").string();
    driver_->responder().QueueText(file);
    ui::PostCommit(panel3, FILETEXT_KEEP);
    SaveFileAs(mBarHandle, MENU_FILE_SAVE_AS, nullptr, panel1);
    EXPECT_NE(std::string::npos, ReadBytes(file).find("\r\n10\t" + std::to_string(DIGITS_NOT_READ) + "\r\n"));
    devsim::Param known;
    known.value = 2;
    sim_->SetParam(devsim::kSingle, 10, known);
    ASSERT_EQ(0, Open(file));
    ASSERT_NE(nullptr, Entry(10));
    EXPECT_NE(0u, Entry(10)->listFlags & LF_UNAVAILABLE);
    sim_->ClearExchanges();
    ASSERT_EQ(0, WriteDrive(mBarHandle, MENU_DEVICE_WRITE_PARAMETER, nullptr, panel1));
    ASSERT_TRUE(WaitFor([&] { return !Asked(false, 21).empty() && Record().downloadPending == 0 && Cycling(); }))
        << "step " << Record().timerStep;

    EXPECT_EQ(std::vector<unsigned>{}, Asked(false, 10)) << "the marker never goes to the device";
    EXPECT_EQ(2u, sim_->Value(10).value_or(99));
    const std::vector<unsigned> low = Asked(false, 21);
    ASSERT_FALSE(low.empty());
    for (unsigned v : low)
        EXPECT_EQ(50u, v) << "the rest of the set is written as saved";
    EXPECT_EQ(std::vector<std::string>{}, Messages());
}

} // namespace
