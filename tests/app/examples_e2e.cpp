// The README's road without hardware: the example tables of the device
// simulator on a pseudo-terminal as COM1 and the configuration files
// shipped beside them, read by the real program offscreen. Every page of
// the window must show something: the device's name, its parameter tree
// with groups and values, its online values and its fault memories; a set
// saved from it and compared with it names and shows the device's identity.
// Keeps the shipped examples from rotting. Needs the built program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "app/password.h"
#include "app/settings.h"
#include "devsim/devsim.h"
#include "platform/registry/registry.h"
#include "support/com_trace.h"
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

// The first word after a section label of a configuration file.
std::string ConfigWord(const fs::path &file, const std::string &label)
{
    std::ifstream in(file);
    std::string word;
    while (in >> word)
        if (word == label)
            return in >> word ? word : std::string();
    return std::string();
}

void PrintTo(const Example &example, std::ostream *os)
{
    *os << example.table;
}

// A test's own bound, inside the one ctest gives it, so that a wait that
// fails still reports what the program did; its waits share it.
class Budget {
public:
    Budget() : end_(std::chrono::steady_clock::now() + std::chrono::seconds(test_time::Scaled(100))) {}
    // What is left, in the unscaled seconds the waits take (at least one).
    int Seconds() const
    {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(end_ - std::chrono::steady_clock::now());
        return std::max<int>(1, static_cast<int>(left.count()) / test_time::Scale());
    }

private:
    std::chrono::steady_clock::time_point end_;
};

class ShippedExample : public ::testing::TestWithParam<Example> {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() /
                ("veltrano_example_" + std::string(GetParam().name) + "_" + std::to_string(::getpid()));
        PrepareProgramRoot(root_, {"home/ports"});
        trace_ = root_ / "trace.txt";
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
    fs::path trace_;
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
    const Budget budget;
    ASSERT_TRUE(AwaitWhileRunning(pid_, budget.Seconds(), [&] { return fs::exists(dump); }))
        << "the example device was not shown\n"
        << ReadBytes(root_ / "bin" / "SerialThreadLog.log");
    // each row as the dump writes it, without the place it has on the screen
    const std::string shown =
        std::regex_replace(ReadBytes(dump), std::regex(" screen=[0-9]+x[0-9]+[+-][0-9-]+[+-][0-9-]+"), "");
    EXPECT_EQ(shown.find("no configuration available"), std::string::npos);
    for (const std::string &row : GetParam().rows)
        EXPECT_NE(shown.find(row), std::string::npos) << row << "\n" << shown;
    if (HasFailure())
        ADD_FAILURE() << "the log:\n" << ReadBytes(root_ / "bin" / "SerialThreadLog.log");
    EXPECT_EQ(FinishProgram(&pid_, budget.Seconds()), 0);
}

// The example device saved with Save As and compared with that file, by a
// user and by the administrator, who also sees parameters 1 to 3 in the
// tree: the file's list names the device number, software id and hardware
// id the device reported, and the tree and the compare show those numbers.
TEST_P(ShippedExample, SaveAsAndCompareKeepTheDeviceIdentity)
{
    std::uint32_t keys[AdminKeyCount];
    ReadAdminKeyTable(keys);
    char password[64] = {};
    BuildAdminReference(ConfigWord(kExamples / "1234005600.ozc", "[System]").c_str(), keys, password,
                        sizeof password);
    ASSERT_NE(password[0], '\0');

    const Budget budget;
    const fs::path &trace = trace_;
    for (const bool administrator : {false, true}) {
        SCOPED_TRACE(administrator ? "administrator" : "user");
        const fs::path saved = root_ / (administrator ? "admin.ozr" : "user.ozr");
        const fs::path dump = root_ / (administrator ? "admin.txt" : "user.txt");
        std::vector<std::string> script = {"wait-for \"Example Drive\" | \"CONNECTED: COM 1\"",
                                           "wait-for \"Motor current\" | \"61.5\""};
        if (administrator)
            script.insert(script.end(), {"menu Options/Password...", "in Password",
                                         "type 2 " + std::string(password) + "\\n", "in",
                                         "wait-for \"003     Hardware id\""});
        script.insert(script.end(),
                      {"menu File/Save File As...", "wait-for popup \"Save As\"", "answer " + saved.string(),
                       "in Parameter File", "click 4", "in", "wait-for glFileName=\"" + saved.string() + "\"",
                       "menu Compare/Compare with File...", "in Compare", "click 12",
                       "wait-for popup \"Compare File\"", "answer " + saved.string(), "button Compare",
                       "wait-for \"013   Brake test\"", "dump " + dump.string(), "in", "menu File/Quit"});
        sim_->ClearExchanges();
        fs::remove(trace);
        fs::remove(root_ / "bin" / "SerialThreadLog.log"); // judged afresh each run
        pid_ = StartProgram(root_, WriteScript(root_, script), {}, {{"VELTRANO_COM_TRACE", trace.string()}});
        const bool compared =
            AwaitWhileRunning(pid_, budget.Seconds(), [&] { return fs::exists(dump); }) && fs::exists(dump);
        const std::string log = ReadBytes(root_ / "bin" / "SerialThreadLog.log");
        const std::string line =
            comtrace::Describe(comtrace::FromFile(trace.string(), sim_->ComName()), sim_->ComName(), 200);
        ASSERT_TRUE(compared) << "no compare shown\n" << log << line;
        EXPECT_EQ(FinishProgram(&pid_, budget.Seconds()), 0);

        const std::string file = ReadBytes(saved);
        EXPECT_NE(file.find("[Kennung]\r\nExample_Drive\r\n1234\r\n100\r\n"), std::string::npos) << file;
        EXPECT_NE(file.find("[Liste]\r\n1\t1234\r\n2\t56\r\n3\t7\r\n10\t"), std::string::npos) << file;
        const std::string shown = ReadBytes(dump);
        std::vector<std::string> rows = {
            "\"Software id:\" | \"56\"", "\"Hardware id:\" | \"7\"",
            // the compare: device and file side by side, the unit a blank
            "\"001   Device number\" | \"1234   \" | \"1234   \"", "\"002   Software id\" | \"56   \" | \"56   \"",
            "\"003   Hardware id\" | \"7   \" | \"7   \""};
        if (administrator)
            rows.insert(rows.end(), {"\"001     Device number\" | \"1234\"", "\"002     Software id\" | \"56\"",
                                     "\"003     Hardware id\" | \"7\""});
        for (const std::string &row : rows)
            EXPECT_NE(shown.find(row), std::string::npos) << row << "\n" << shown << "\n" << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, ShippedExample, ::testing::ValuesIn(kExamplesTable),
                         [](const ::testing::TestParamInfo<Example> &info) { return std::string(info.param.name); });

} // namespace
