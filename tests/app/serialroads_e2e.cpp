// Serial roads a technician meets first, through the real program run
// offscreen: an adapter plugged in after a start without any port (the
// port directory by hand and the machine's serial devices), echo
// suppression on with a plain RS-232 device, an echoing adapter with echo
// suppression off, and a port another process holds. Needs the built
// program (ctest runs after a full build).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "devsim/devsim.h"
#include "platform/registry/registry.h"
#include "support/file_support.h"
#include "support/port_lock_holder.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

// The dump's lines that hold text, joined (for failure messages).
std::string Lines(const std::string &dump, const std::string &text)
{
    std::istringstream in(dump);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos)
            out += line + "\n";
    return out;
}

size_t CountFrom(const std::string &text, size_t from, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what, from); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class SerialRoads : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("veltrano_serialroads_" + std::to_string(::getpid()));
        PrepareProgramRoot(root_, {"home/ports", "conf"});
        // the 14-bit test drive's configuration: device 12, software id 34
        std::ofstream(root_ / "conf" / "0012003405.ozc")
            << ReadBytes(fs::path(VELTRANO_FIXTURES) / "ozc" / "protocol_14bit.ozc");
        ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kKeyConfPath, "Configuration_Path",
                                 (root_ / "conf").c_str()),
                  0);
        // no periodic rescan and no Search: whatever is found later is
        // found by the search on its own
        ASSERT_EQ(RegWriteULong(HKEY_CURRENT_USER, kKeyCheckInterval, "check com port interval", 0), 0);
    }

    void TearDown() override
    {
        KillProgram(&pid_);
        sims_.clear();
        fs::remove_all(root_);
    }

    static devsim::Options Drive(int com)
    {
        devsim::Options o;
        o.mode = devsim::Mode::Rs232_14Bit;
        o.com = com;
        auto &p = o.devices[devsim::kSingle].params;
        p[1].value = 12;
        p[2].value = 34;
        p[3].value = 5;
        return o;
    }

    devsim::Simulator &StartSim(devsim::Options o, bool linked = true)
    {
        o.portDir = linked ? (root_ / "home" / "ports").string() : "";
        sims_.push_back(std::make_unique<devsim::Simulator>(o));
        std::string error;
        EXPECT_TRUE(sims_.back()->Start(&error)) << error;
        return *sims_.back();
    }

    void Start(const std::vector<std::string> &script, const Environment &env = {})
    {
        pid_ = StartProgram(root_, WriteScript(root_, script), {}, env);
    }
    int Finish(int seconds = 60) { return FinishProgram(&pid_, seconds); }

    std::string Log() const { return ReadBytes(root_ / "bin" / "SerialThreadLog.log"); }
    fs::path Path(const std::string &name) const { return root_ / name; }

    // The dump the script wrote under that name, waiting for it; empty when
    // it did not come.
    std::string AwaitDump(const std::string &name, int seconds = 100)
    {
        if (!AwaitWhileRunning(pid_, seconds, [&] { return fs::exists(Path(name)); }))
            return {};
        return ReadBytes(Path(name));
    }

    // Once the first scan without any port was evaluated, the device comes:
    // the log's length then, so that what followed can be judged.
    size_t AwaitFirstEmptyScan()
    {
        EXPECT_TRUE(AwaitWhileRunning(pid_, 60, [&] { return Log().find("Auswertung:") != std::string::npos; }))
            << Log();
        return Log().size();
    }

    // Found and connected by the search on its own: after the device came,
    // the port list was taken again, and at most the scan running then and
    // the one after it went by before it was listed.
    void ExpectFoundWithoutClick(size_t from, const std::string &com)
    {
        const std::string log = Log();
        const size_t listed = log.find("CONNECT: " + com + "|", from);
        ASSERT_NE(listed, std::string::npos) << log.substr(from);
        EXPECT_NE(log.find("Portliste geaendert", from), std::string::npos) << log.substr(from);
        EXPECT_LE(CountFrom(log.substr(0, listed), from, "COM-PortThreads are runing"), 2u) << log.substr(from);
        EXPECT_EQ(log.find("Interval von"), std::string::npos) << "no periodic rescan was asked";
    }

    fs::path root_;
    pid_t pid_ = 0;
    std::vector<std::unique_ptr<devsim::Simulator>> sims_;
};

TEST_F(SerialRoads, AnAdapterLinkedAfterAStartWithoutPortsIsFoundAndConnected)
{
    Start({
        "wait-for \"Test Drive ZX\" | \"CONNECTED: COM 3\"",
        "dump " + Path("connected.txt").string(),
        "menu File/Quit",
    });
    const size_t from = AwaitFirstEmptyScan();
    StartSim(Drive(3));
    const std::string connected = AwaitDump("connected.txt");
    ASSERT_FALSE(connected.empty()) << Log();
    EXPECT_NE(connected.find("\"Test Drive ZX\" | \"CONNECTED: COM 3\""), std::string::npos)
        << Lines(connected, "item level=0") << Log();
    EXPECT_NE(connected.find("\"Test_Drive_ZX (FW:34 COM:3)\""), std::string::npos);
    ExpectFoundWithoutClick(from, "COM3");
    EXPECT_EQ(Finish(), 0);
}

// The machine's serial devices, from a made-up device tree: a USB adapter
// appears after the start and gets the first free number.
TEST_F(SerialRoads, AMachineAdapterPluggedInAfterTheStartIsFoundAndConnected)
{
    const fs::path sys = root_ / "sys";
    fs::create_directories(sys / "sys" / "class" / "tty");
    fs::create_directories(sys / "dev");
    Start(
        {
            "wait-for \"Test Drive ZX\" | \"CONNECTED: COM 1\"",
            "dump " + Path("connected.txt").string(),
            "menu File/Quit",
        },
        {{"VELTRANO_SYS_ROOT", sys.string()}});
    const size_t from = AwaitFirstEmptyScan();
    devsim::Simulator &sim = StartSim(Drive(1), false);
    fs::create_symlink(sim.SlavePath(), sys / "dev" / "ttyUSB0");
    fs::create_directories(sys / "sys" / "class" / "tty" / "ttyUSB0");
    const std::string connected = AwaitDump("connected.txt");
    ASSERT_FALSE(connected.empty()) << Log();
    EXPECT_NE(connected.find("\"Test Drive ZX\" | \"CONNECTED: COM 1\""), std::string::npos)
        << Lines(connected, "item level=0") << Log();
    ExpectFoundWithoutClick(from, "COM1");
    EXPECT_EQ(fs::read_symlink(root_ / "home" / "ports" / "COM1"), sys / "dev" / "ttyUSB0");
    EXPECT_EQ(Finish(), 0);
}

TEST_F(SerialRoads, EchoSuppressionOnStillFindsAndConnectsAnRs232Device)
{
    ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kKeyRS485, "Echo", "activ"), 0);
    StartSim(Drive(3));
    Start({
        "wait-for \"Test Drive ZX\" | \"CONNECTED: COM 3\"",
        "dump " + Path("connected.txt").string(),
        "menu File/Quit",
    });
    const std::string connected = AwaitDump("connected.txt");
    ASSERT_FALSE(connected.empty()) << Log();
    EXPECT_NE(connected.find("\"Test Drive ZX\" | \"CONNECTED: COM 3\""), std::string::npos)
        << Lines(connected, "item level=0") << Log();
    EXPECT_NE(Log().find("CONNECT: COM3|ADR:NO_BUS|DEVICE:[12]|FW:[34]|"), std::string::npos);
    EXPECT_EQ(Finish(), 0);
}

// Echo suppression off behind an adapter that echoes: the link could not
// take its answers, so nothing is listed to be tried for ever, and the
// user reads what to switch on.
TEST_F(SerialRoads, AnEchoingAdapterWithoutEchoSuppressionIsToldNotRetried)
{
    devsim::Options o;
    o.mode = devsim::Mode::Rs485;
    o.com = 4;
    o.echo = true;
    o.devices[1].params = {{1, {12}}, {2, {34}}, {3, {5}}};
    devsim::Simulator &sim = StartSim(o);
    Start({
        "wait-for COM4 echoes every request",
        "dump " + Path("told.txt").string(),
        "menu File/Quit",
    });
    const std::string told = AwaitDump("told.txt");
    ASSERT_FALSE(told.empty()) << Log();
    EXPECT_NE(Lines(told, "item level=0").find("COM4 echoes every request: switch \\\"Echo\\\" on (Options, RS485)"),
              std::string::npos)
        << Lines(told, "item level=0");
    EXPECT_EQ(Finish(), 0);
    const std::string log = Log();
    EXPECT_EQ(log.find("CONNECT: COM4"), std::string::npos) << log;
    EXPECT_EQ(log.find("MENUENTRY"), std::string::npos) << "a device was listed\n" << log;
    EXPECT_EQ(log.find("READ COM(TRY CONN)"), std::string::npos) << "a link was tried\n" << log;
    EXPECT_GT(sim.Requests(), 0);
}

// A live lock file on the device's port: the holder is named in the tree
// until it lets go; then the device is found and connected.
TEST_F(SerialRoads, APortHeldByALockFileNamesItsHolderUntilItIsFree)
{
    devsim::Simulator &sim = StartSim(Drive(3));
    auto holder = std::make_unique<PortLockHolder>(sim.SlavePath());
    Start({
        "wait-for held by pid " + holder->Pid(),
        "dump " + Path("held.txt").string(),
        "wait-for \"Test Drive ZX\" | \"CONNECTED: COM 3\"",
        "dump " + Path("connected.txt").string(),
        "menu File/Quit",
    });
    const std::string held = AwaitDump("held.txt");
    ASSERT_FALSE(held.empty()) << Log();
    const std::string root = Lines(held, "item level=0");
    EXPECT_NE(root.find("COM3 cannot be opened: lock file " + holder->File() + " held by pid " + holder->Pid()),
              std::string::npos)
        << root << Log();
    holder.reset();
    const std::string connected = AwaitDump("connected.txt");
    ASSERT_FALSE(connected.empty()) << Log();
    EXPECT_NE(connected.find("\"Test Drive ZX\" | \"CONNECTED: COM 3\""), std::string::npos)
        << Lines(connected, "item level=0");
    EXPECT_EQ(Finish(), 0);
}

}  // namespace
