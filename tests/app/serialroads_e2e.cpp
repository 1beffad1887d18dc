// Serial roads a technician meets first, through the real program run
// offscreen: an adapter plugged in after a start without any port (the
// port directory by hand and the machine's serial devices), echo
// suppression on with a plain RS-232 device, an echoing adapter with echo
// suppression off, and a port another process holds. Needs the built
// program (ctest runs after a full build).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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
#include "support/com_trace.h"
#include "support/file_support.h"
#include "support/port_lock_holder.h"
#include "support/program_run.h"
#include "support/scan_window.h"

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
        o.mode = kMode;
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
        // the program's own record of every port, for the judgement of a scan
        Environment all = env;
        all.push_back({"VELTRANO_COM_TRACE", TraceFile().string()});
        pid_ = StartProgram(root_, WriteScript(root_, script), {}, all);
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

    // Once the first scan without any port was evaluated, the device comes.
    void AwaitFirstEmptyScan()
    {
        EXPECT_TRUE(AwaitWhileRunning(pid_, 60, [&] { return Log().find("Auswertung:") != std::string::npos; }))
            << Log();
    }

    // Found and connected by the search on its own, judged by what the
    // program did rather than by how many scans a loaded machine took: the
    // first port list check that began after the device came (came: the
    // log's length then) saw it, so at most the one empty scan under way
    // went by before the list was taken again; every scan from then on
    // probed its port; and a scan before the one that listed it never had
    // the device's answer in hand (the program's own record of the port).
    // An answer the kernel held up past the scan's window is the load; one
    // the program read and still did not list is a fault.
    void ExpectFoundWithoutClick(size_t came, const devsim::Simulator &sim)
    {
        const std::string log = Log();
        const std::string com = sim.ComName();
        const std::vector<ComTraceEvent> trace = comtrace::FromFile(TraceFile().string(), com);
        const std::string told = log.substr(came) + comtrace::Describe(trace, com, 200) + "the simulator's side:\n" +
                                 scanwindow::Record(sim, came_);
        const size_t listed = log.find("CONNECT: " + com + "|", came);
        ASSERT_NE(listed, std::string::npos) << told;
        EXPECT_EQ(log.find("Interval von"), std::string::npos) << "no periodic rescan was asked";

        const size_t changed = log.find("Portliste geaendert", came);
        ASSERT_LT(changed, listed) << "the port list was not taken again before the listing\n" << told;
        const size_t changedEnd = log.find('\n', changed);
        EXPECT_NE(log.substr(changed, changedEnd - changed).find(com + ";"), std::string::npos) << told;
        EXPECT_LE(CountFrom(log.substr(0, changed), came, "Auswertung:"), 1u)
            << "a port list check that began after the device came did not see it\n" << told;

        // The scans from the port list's change to the listing; the last lists it.
        const std::string begun = "COM-PortThreads are runing";
        std::vector<size_t> scans;
        for (size_t at = log.find(begun, changed); at < listed; at = log.find(begun, at + 1))
            scans.push_back(at);
        ASSERT_FALSE(scans.empty()) << told;
        // each scan but the last was evaluated empty: none went by on the old list
        EXPECT_EQ(CountFrom(log.substr(0, listed), changed, "Auswertung:"), scans.size() - 1)
            << "a scan after the port list was taken again did not scan it\n" << told;
        const std::string probe = "PORT: " + com + " Device Adr:  NO ADRESS  Para Nr: 1";
        for (size_t k = 0; k < scans.size(); ++k) {
            const size_t end = k + 1 < scans.size() ? scans[k + 1] : listed;
            EXPECT_LT(log.find(probe, scans[k]), end) << "scan " << k + 1 << " did not probe " << com << "\n" << told;
        }

        // The simulator's exchanges of the single-device probes, each with
        // whether the program had its answer in hand; the k-th probe of the
        // device number is scan k's (the link asks only after the listing).
        const std::vector<devsim::Exchange> xs = sim.Exchanges();
        const std::vector<bool> inHand = comtrace::InHand(xs, trace, devsim::FrameLength(kMode));
        struct Scan {
            bool numberInHand = false, idAsked = false, idInHand = false;
        };
        std::vector<Scan> seen;
        for (size_t i = 0; i < xs.size(); ++i) {
            if (xs[i].request.size() != devsim::FrameLength(kMode))
                continue;
            const devsim::Request rq = devsim::ParseRequest(kMode, xs[i].request.data());
            if (!rq.checksumOk || !rq.read)
                continue;
            if (rq.number == 1) {
                seen.push_back({inHand[i], false, false});
            } else if (rq.number == 2 && !seen.empty()) {
                seen.back().idAsked = true;
                seen.back().idInHand = inHand[i];
            }
        }
        std::printf("%s listed by scan %zu after the port list was taken again\n", com.c_str(), scans.size());
        for (size_t k = 0; k + 1 < scans.size() && k < seen.size(); ++k)
            EXPECT_FALSE(seen[k].numberInHand && (!seen[k].idAsked || seen[k].idInHand))
                << "scan " << k + 1 << " had the device's answer to parameter " << (seen[k].idAsked ? 2 : 1)
                << " in hand and did not list it\n"
                << told;
    }

    fs::path TraceFile() const { return root_ / "comtrace.txt"; }

    static constexpr devsim::Mode kMode = devsim::Mode::Rs232_14Bit;
    scanwindow::Clock::time_point came_; // when the device came, for the simulator's record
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
    AwaitFirstEmptyScan();
    came_ = scanwindow::Clock::now();
    devsim::Simulator &sim = StartSim(Drive(3));
    const size_t came = Log().size();
    const std::string connected = AwaitDump("connected.txt");
    ASSERT_FALSE(connected.empty()) << Log();
    EXPECT_NE(connected.find("\"Test Drive ZX\" | \"CONNECTED: COM 3\""), std::string::npos)
        << Lines(connected, "item level=0") << Log();
    EXPECT_NE(connected.find("\"Test_Drive_ZX (FW:34 COM:3)\""), std::string::npos);
    ExpectFoundWithoutClick(came, sim);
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
    AwaitFirstEmptyScan();
    came_ = scanwindow::Clock::now();
    devsim::Simulator &sim = StartSim(Drive(1), false);
    fs::create_symlink(sim.SlavePath(), sys / "dev" / "ttyUSB0");
    fs::create_directories(sys / "sys" / "class" / "tty" / "ttyUSB0");
    const size_t came = Log().size();
    const std::string connected = AwaitDump("connected.txt");
    ASSERT_FALSE(connected.empty()) << Log();
    EXPECT_NE(connected.find("\"Test Drive ZX\" | \"CONNECTED: COM 1\""), std::string::npos)
        << Lines(connected, "item level=0") << Log();
    ExpectFoundWithoutClick(came, sim);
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
