// The README's road without hardware: the example tables of the device
// simulator on a pseudo-terminal as COM1 and the configuration files
// shipped beside them, read by the real program offscreen. Every page of
// the window must show something: the device's name, its parameter tree
// with groups and values, its online values and its fault memories. Keeps
// the shipped examples from rotting. Needs the built program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "devsim/devsim.h"
#include "platform/registry/registry.h"
#include "support/file_support.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kExamples = fs::path(VELTRANO_SOURCE_DIR) / "tools" / "devsim" / "examples";

struct Example {
    const char *name;
    const char *table;
    devsim::Mode mode;
    // Rows of the parameter tree (label | value | unit as the dump writes
    // them), then of the online and the fault tree.
    std::vector<std::string> rows;
};

const Example kExamplesTable[] = {
    {"Single",
     "single.txt",
     devsim::Mode::Rs232_16Bit,
     {"\"Example Drive\" | \"CONNECTED: COM 1\"", "\"Software id:\" | \"56\"", "\"Settings\"",
      "\"010     Speed setpoint\" | \"1500\" | \"1/min\"", "\"011     Temperature offset\" | \"-2\" | \"K\"",
      "\"012     Operating mode\" | \"Automatic\"", "\"Online values\"", "\"Fault memory\"",
      // the online page
      "\"Motor current\" | \"61.5\" | \"A\"", "\"Speed\" | \"1480\" | \"1/min\"",
      "\"DC link voltage\" | \"565\" | \"V\"",
      // the fault page: the memory whose fault code is higher first
      "\"Memory 1:\"\n    item level=1 image=1 checked=0 \"Fault code\" | \"Overtemperature\"",
      "\"Operating hours at fault\" | \"1250\" | \"h\"",
      "\"Memory 2:\"\n    item level=1 image=1 checked=0 \"Fault code\" | \"Overcurrent\"",
      "\"Operating hours at fault\" | \"980\" | \"h\""}},
    {"Bus",
     "bus.txt",
     devsim::Mode::Rs485,
     {"\"Example Drive\" | \"CONNECTED: COM 1\"", "\"Software id:\" | \"56\"", "\"Settings\"",
      "\"010     Speed setpoint\" | \"1500\" | \"1/min\"", "\"Motor current\" | \"61.5\" | \"A\"",
      "\"Fault code\" | \"Overtemperature\"", "\"Example_Drive_B (FW:57 COM:1"}},
};

void PrintTo(const Example &example, std::ostream *os)
{
    *os << example.table;
}

class ShippedExample : public ::testing::TestWithParam<Example> {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() /
                ("veltrano_example_" + std::string(GetParam().name) + "_" + std::to_string(::getpid()));
        PrepareProgramRoot(root_, {"home/ports"});
        // As the README says: the configuration folder names the examples.
        ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kKeyConfPath, "Configuration_Path", kExamples.c_str()), 0);

        devsim::Options o;
        o.mode = GetParam().mode;
        o.com = 1;
        o.portDir = (root_ / "home" / "ports").string();
        std::string error;
        ASSERT_TRUE(devsim::ParseTable(ReadBytes(kExamples / GetParam().table), o.mode, o.devices, error))
            << GetParam().table << ": " << error;
        sim_ = std::make_unique<devsim::Simulator>(o);
        ASSERT_TRUE(sim_->Start(&error)) << error;
    }

    void TearDown() override
    {
        KillProgram(&pid_);
        sim_.reset();
        fs::remove_all(root_);
    }

    fs::path root_;
    pid_t pid_ = 0;
    std::unique_ptr<devsim::Simulator> sim_;
};

TEST_P(ShippedExample, EveryPageOfTheWindowShowsTheExampleDevice)
{
    const fs::path dump = root_ / "shown.txt";
    pid_ = StartProgram(root_, WriteScript(root_, {
                                              "wait-for \"Example Drive\" | \"CONNECTED: COM 1\"",
                                              "wait-for \"Motor current\" | \"61.5\"",
                                              "tab Fault memory",
                                              "wait-for \"Fault code\" | \"Overtemperature\"",
                                              
                                              "dump " + dump.string(),
                                              "menu File/Quit",
                                          }));
    ASSERT_TRUE(AwaitWhileRunning(pid_, 90, [&] { return fs::exists(dump); }))
        << "the example device was not shown\n"
        << ReadBytes(root_ / "bin" / "SerialThreadLog.log");
    const std::string shown = ReadBytes(dump);
    EXPECT_EQ(shown.find("no configuration available"), std::string::npos);
    for (const std::string &row : GetParam().rows)
        EXPECT_NE(shown.find(row), std::string::npos) << row << "\n" << shown;
    EXPECT_EQ(FinishProgram(&pid_, 60), 0);
}

INSTANTIATE_TEST_SUITE_P(Examples, ShippedExample, ::testing::ValuesIn(kExamplesTable),
                         [](const ::testing::TestParamInfo<Example> &info) { return std::string(info.param.name); });

} // namespace
