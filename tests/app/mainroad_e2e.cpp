// The main road as a user meets it: the real program offscreen, two
// simulated devices linked as COM3 and COM4, their configuration files in
// the configuration directory. The search finds both, the program connects
// to the first by itself, reads the parameters, fills the trees and shows
// changing online values; choosing the other device in the device menu
// switches to it; Disconnect and Connect on the toolbar drop the link and
// read the device again; Cancel drops a connection attempt. Needs the built
// program (ctest runs after a full build).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/settings.h"
#include "devsim/devsim.h"
#include "platform/registry/registry.h"
#include "support/file_support.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

std::string Replace(std::string text, const std::string &from, const std::string &to)
{
    const size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The dump's lines that hold text, joined (for failure messages and checks).
std::string Lines(const std::string &dump, const std::string &text)
{
    std::istringstream in(dump);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos)
            out += line + "\n";
    return out;
}

devsim::Options Device(int com, int number, int softwareId, int current)
{
    devsim::Options o;
    o.mode = devsim::Mode::Rs232_14Bit;
    o.com = com;
    auto &p = o.devices[devsim::kSingle].params;
    p[1].value = number;
    p[2].value = softwareId;
    p[3].value = 5;       // hardware id
    p[10].value = 1;      // operating mode "On"
    p[20].value = 0;      // operating hours, two words
    p[21].value = 1234;
    p[30].value = current; // motor current, 0.1 A, shown to one significant digit
    p[31].value = 1500;
    p[40].value = 1;      // last fault "Overcurrent"
    p[41].value = 9;
    p[50].value = 77;
    return o;
}

class MainRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("veltrano_mainroad_" + std::to_string(::getpid()));
        PrepareProgramRoot(root_, {"home/ports", "conf"});

        // the 14-bit configuration of the first device, and the same one
        // renamed for the second
        const std::string config = ReadBytes(fs::path(VELTRANO_FIXTURES) / "ozc" / "protocol_14bit.ozc");
        std::ofstream(root_ / "conf" / "0012003405.ozc") << config;
        std::string second = Replace(config, "Test_Drive_ZX", "Second_Pump");
        second = Replace(second, "\n12\n34\n", "\n77\n12\n");
        second = Replace(second, "\r\n12\r\n34\r\n", "\r\n77\r\n12\r\n");
        ASSERT_NE(second.find("Second_Pump"), std::string::npos);
        std::ofstream(root_ / "conf" / "0077001200.ozc") << second;
        ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kKeyConfPath, "Configuration_Path",
                                 (root_ / "conf").c_str()),
                  0);
        // no periodic rescan: only the Search command scans again
        ASSERT_EQ(RegWriteULong(HKEY_CURRENT_USER, kKeyCheckInterval, "check com port interval", 0), 0);

        for (auto [com, number, softwareId, current] :
             {std::tuple{3, 12, 34, 400}, std::tuple{4, 77, 12, 200}}) {
            devsim::Options o = Device(com, number, softwareId, current);
            o.portDir = (root_ / "home" / "ports").string();
            sims_.push_back(std::make_unique<devsim::Simulator>(o));
            std::string error;
            ASSERT_TRUE(sims_.back()->Start(&error)) << error;
        }
    }

    void TearDown() override
    {
        KillProgram(&pid_);
        sims_.clear();
        fs::remove_all(root_);
    }

    void Start(const std::vector<std::string> &script) { pid_ = StartProgram(root_, WriteScript(root_, script)); }

    // Exit status once the program ended, -1 after the time-out.
    int Finish(int seconds = 60) { return FinishProgram(&pid_, seconds); }

    // The dump the script wrote under that name, waiting for it; empty when
    // it did not come.
    std::string AwaitDump(const std::string &name, int seconds = 90)
    {
        if (!AwaitWhileRunning(pid_, seconds, [&] { return fs::exists(Path(name)); })) {
            std::cerr << "no " << name << " came; " << ProgramStacks(pid_);
            return {};
        }
        return ReadBytes(Path(name));
    }

    fs::path Path(const std::string &name) const { return root_ / name; }

    fs::path root_;
    pid_t pid_ = 0;
    std::vector<std::unique_ptr<devsim::Simulator>> sims_;
};

TEST_F(MainRoad, FindConnectReadShowSwitchAndCancel)
{
    const fs::path shot = fs::path(VELTRANO_BINARY_DIR) / "mainroad_connected.png";
    fs::remove(shot);
    Start({
        // found, connected by itself, parameters read
        "wait-for text=\"Device (2)\"",
        "wait-for \"Test Drive ZX\" | \"CONNECTED: COM 3\"",
        "wait-for \"Motorstrom\" | \"40\"",
        "dump " + Path("connected.txt").string(),
        "screenshot " + shot.string(),
        // the test changes the motor current on the device now
        "wait-for \"Motorstrom\" | \"70\"",
        "dump " + Path("online.txt").string(),
        // Disconnect and Connect on the toolbar; the test changes a
        // parameter on the device while the link is down
        "toolbar Disconnect",
        "wait-for description=\"Connect\"",
        "dump " + Path("disconnected.txt").string(),
        "pause 1500",
        "dump " + Path("stopped.txt").string(),
        "pause 1000",
        "toolbar Connect",
        "wait-for \"010     Betriebsart\" | \"Automatik\"",
        "wait-for description=\"Disconnect\"",
        "dump " + Path("reconnected.txt").string(),
        // the other device from the device menu
        "menu Device/Devices/Second_Pump (FW:12 COM:4)",
        "wait-for \"Second Pump\" | \"CONNECTED: COM 4\"",
        "wait-for \"Motorstrom\" | \"20\"",
        "dump " + Path("switched.txt").string(),
        // the test silences the device: the link drops and is tried again
        "wait-for | \"CONNECT COM4\"",
        "button Cancel",
        "wait-for description=\"Connect\"",
        "pause 1500",
        "dump " + Path("cancelled.txt").string(),
        "pause 2000",
        "dump " + Path("quiet.txt").string(),
        // the Search button: a rescan that no longer finds the silent device
        "pause 1000",
        "toolbar Trigger Search",
        "wait-for text=\"Device (1)\"",
        "dump " + Path("rescanned.txt").string(),
        "menu File/Quit",
    });

    const std::string connected = AwaitDump("connected.txt");
    ASSERT_FALSE(connected.empty()) << ReadBytes(root_ / "bin" / "SerialThreadLog.log");
    // the device menu in the order of the sorted device list
    EXPECT_NE(connected.find("menu-item 2 \"__Device\""), std::string::npos);
    const size_t first = connected.find("\"Test_Drive_ZX (FW:34 COM:3)\"");
    const size_t second = connected.find("\"Second_Pump (FW:12 COM:4)\"");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    // the toolbar mirrors the link
    EXPECT_NE(connected.find("description=\"Disconnect\" text=\"\" image=\"disconnect\" shown=1"),
              std::string::npos)
        << Lines(connected, "toolbar");
    EXPECT_NE(connected.find("\"__Disconnect Device\""), std::string::npos);
    EXPECT_NE(connected.find("description=\"Devices\" text=\"Device (2)\""), std::string::npos);
    // the parameter tree with its identity rows, groups and values
    for (const char *row : {"\"Softwarekennung:\" | \"34\"", "\"Antrieb\"",
                            "\"010     Betriebsart\" | \"Ein\"", "\"Messwerte\"",
                            "\"040     Letzter Fehler\" | \"Ueberstrom\""})
        EXPECT_NE(connected.find(row), std::string::npos) << row;
    EXPECT_NE(ReadBytes(root_ / "bin" / "SerialThreadLog.log")
                  .find("FUNCT: 'FillMenuDeviceEntries' MENUENTRY: Test_Drive_ZX (FW:34 COM:3)"),
              std::string::npos);

    sims_[0]->SetValue(30, 700);
    const std::string online = AwaitDump("online.txt");
    ASSERT_FALSE(online.empty()) << "the online value did not follow the device";
    EXPECT_NE(online.find("\"Motorstrom\" | \"70\" | \"A\""), std::string::npos)
        << Lines(online, "Motorstrom");

    const std::string disconnected = AwaitDump("disconnected.txt");
    ASSERT_FALSE(disconnected.empty()) << "no disconnect";
    const long untilStopped = sims_[0]->Requests();
    sims_[0]->SetValue(10, 2);   // "Automatik"
    EXPECT_NE(Lines(disconnected, "\"OFFLINE: ---\"").find("item level=0 image=6"), std::string::npos)
        << Lines(disconnected, "item level=0");
    EXPECT_NE(disconnected.find("\"__Connect Device\""), std::string::npos);
    // the sequencer stays stopped: nothing more reaches the device
    const std::string stopped = AwaitDump("stopped.txt");
    ASSERT_FALSE(stopped.empty());
    EXPECT_EQ(sims_[0]->Requests(), untilStopped);
    EXPECT_NE(stopped.find("\"010     Betriebsart\" | \"Ein\""), std::string::npos);
    const std::string reconnected = AwaitDump("reconnected.txt");
    ASSERT_FALSE(reconnected.empty()) << "no reconnect";
    EXPECT_NE(reconnected.find("\"Test Drive ZX\" | \"CONNECTED: COM 3\""), std::string::npos)
        << Lines(reconnected, "item level=0");
    EXPECT_NE(reconnected.find("\"010     Betriebsart\" | \"Automatik\""), std::string::npos)
        << "the tree is read again";

    const std::string switched = AwaitDump("switched.txt");
    ASSERT_FALSE(switched.empty()) << "no switch to the second device";
    EXPECT_NE(switched.find("\"Second Pump\" | \"CONNECTED: COM 4\""), std::string::npos);
    EXPECT_NE(switched.find("text=\"Device (2)\""), std::string::npos);
    // the choice is the last connection now
    unsigned long lastPort = 0;
    EXPECT_EQ(RegReadULong(HKEY_CURRENT_USER, kProductKey, "LastPort", &lastPort), 0);
    EXPECT_EQ(lastPort, 4u);

    devsim::Fault silent;
    silent.silent = true;
    sims_[1]->SetFault(silent);
    const std::string cancelled = AwaitDump("cancelled.txt");
    ASSERT_FALSE(cancelled.empty()) << "the attempt was not dropped";
    const long requests = sims_[1]->Requests();
    // the root shows the link down and no attempt, the toolbar and menu offer Connect
    EXPECT_NE(Lines(cancelled, "\"OFFLINE: ---\"").find("item level=0 image=6"), std::string::npos)
        << Lines(cancelled, "item level=0");
    EXPECT_NE(cancelled.find("description=\"Connect\" text=\"\" image=\"connect\""), std::string::npos)
        << Lines(cancelled, "toolbar");
    EXPECT_NE(cancelled.find("\"__Connect Device\""), std::string::npos);

    // no attempt after Cancel
    ASSERT_FALSE(AwaitDump("quiet.txt").empty());
    EXPECT_EQ(sims_[1]->Requests(), requests);

    const std::string rescanned = AwaitDump("rescanned.txt");
    ASSERT_FALSE(rescanned.empty()) << "no rescan";
    EXPECT_NE(rescanned.find("\"Test_Drive_ZX (FW:34 COM:3)\""), std::string::npos);
    EXPECT_EQ(rescanned.find("\"Second_Pump (FW:12 COM:4)\""), std::string::npos);
    EXPECT_NE(ReadBytes(root_ / "bin" / "SerialThreadLog.log").find("LIST_READY_FOR_NEW_SEARCH"),
              std::string::npos);
    EXPECT_EQ(Finish(), 0);
    EXPECT_GT(fs::file_size(shot), 1000u);
}

}  // namespace
