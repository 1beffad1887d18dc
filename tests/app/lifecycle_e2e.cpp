// The program's life on a desktop: the real program offscreen with a
// simulated device as COM3. It connects by itself while nobody touches it,
// ends through its shutdown on SIGTERM, on a close while the sequencer shows
// a message box and on repeated closes, and hears suspend and resume from a
// private system bus. Needs the built program (ctest runs after a full build).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "devsim/devsim.h"
#include "devsim/frames.h"
#include "platform/registry/registry.h"
#include "support/file_support.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

// Milliseconds of the day of the log entry that holds text, its first (or
// last) one: the entry's "%H:%M:%S:%3f " stamp on the line itself or the
// one before. -1 when there is none.
long StampOf(const std::string &log, const std::string &text, bool last = false)
{
    const size_t at = last ? log.rfind(text) : log.find(text);
    if (at == std::string::npos)
        return -1;
    for (size_t end = at, tries = 0; tries < 2; ++tries) {
        size_t begin = end == 0 ? std::string::npos : log.rfind('\n', end - 1);
        begin = begin == std::string::npos ? 0 : begin + 1;
        int h = 0, m = 0, s = 0, ms = 0;
        if (std::sscanf(log.c_str() + begin, "%d:%d:%d:%d", &h, &m, &s, &ms) == 4)
            return ((h * 60L + m) * 60L + s) * 1000L + ms;
        if (begin == 0)
            break;
        end = begin - 1;
    }
    return -1;
}

// Milliseconds of the day of every log entry that holds text, in order.
std::vector<long> StampsOf(const std::string &log, const std::string &text)
{
    std::vector<long> stamps;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        const long stamp = StampOf(log.substr(0, at + text.size()), text, true);
        if (stamp >= 0)
            stamps.push_back(stamp);
    }
    return stamps;
}

// The last stamp at or before `to` (-1 when none).
long LastUpTo(const std::vector<long> &stamps, long to)
{
    long last = -1;
    for (long s : stamps)
        if (s <= to)
            last = s;
    return last;
}

constexpr const char *kScanEnd = "Suchdurchlauf beendet";
constexpr const char *kMenuEntry = "MENUENTRY: Test_Drive_ZX (FW:34 COM:3)";
constexpr const char *kConnected = "image=8 checked=0 \"Test Drive ZX\" | \"CONNECTED: COM 3\"";
// The program's own clock: while the search thread waits after a scan that
// found devices, it marks every five seconds in the log. A loop woken on
// time reacts before the second mark; a loop that sleeps until input comes
// let six pass here (30 s). Counted in the program's own log, a load that
// slows the program slows the reaction and the marks alike.
constexpr const char *kMark = "Wartezeit von > 5 Sekunden beendet";
constexpr int kMarksOnTime = 1;

int MarksBetween(const std::string &log, long from, long to)
{
    int marks = 0;
    for (long s : StampsOf(log, kMark))
        if (s > from && s < to)
            ++marks;
    return marks;
}
constexpr const char *kNoBusNote = "suspend and resume will not be seen";

// A child process with its input and output on pipes.
class Child {
public:
    explicit Child(std::vector<std::string> args)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        // made before the fork: the child must not allocate (see ChildEnvironment)
        std::vector<char *> argv = Pointers(args);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = fdopen(in[1], "w");
        output_ = fdopen(out[0], "r");
    }
    ~Child()
    {
        if (input_)
            std::fclose(input_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (output_)
            std::fclose(output_);
    }
    // The next line of its output, without the line end; empty at its end.
    std::string ReadLine()
    {
        char line[1024];
        if (!output_ || !std::fgets(line, sizeof line, output_))
            return {};
        std::string text = line;
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    void WriteLine(const std::string &text)
    {
        std::fprintf(input_, "%s\n", text.c_str());
        std::fflush(input_);
    }

private:
    pid_t pid_ = -1;
    FILE *input_ = nullptr;
    FILE *output_ = nullptr;
};

class ProgramLife : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() /
                ("veltrano_life_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        PrepareProgramRoot(root_, {"home/ports", "conf"});
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozc" / "protocol_14bit.ozc",
                      root_ / "conf" / "0012003405.ozc");
        ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kKeyConfPath, "Configuration_Path",
                                 (root_ / "conf").c_str()),
                  0);
        ASSERT_EQ(RegWriteULong(HKEY_CURRENT_USER, kKeyCheckInterval, "check com port interval", 0), 0);
    }

    void TearDown() override
    {
        KillProgram(&pid_);
        sims_.clear();
        fs::remove_all(root_);
    }

    void StartDevice(int com = 3, int number = 12)
    {
        devsim::Options o;
        o.mode = devsim::Mode::Rs232_14Bit;
        o.com = com;
        o.portDir = (root_ / "home" / "ports").string();
        auto &p = o.devices[devsim::kSingle].params;
        p[1].value = number;
        p[2].value = 34;
        p[3].value = 5;
        p[10].value = 1;
        p[30].value = 400;
        sims_.push_back(std::make_unique<devsim::Simulator>(o));
        std::string error;
        ASSERT_TRUE(sims_.back()->Start(&error)) << error;
        sim_ = sims_.front().get();
    }

    // Starts the program with the script's lines (none: no script at all)
    // and the environment's changes (name, value; an empty value removes
    // the name).
    void Start(const std::vector<std::string> &script, const Environment &env = {})
    {
        const fs::path scriptFile = WriteScript(root_, script);
        pid_ = StartProgram(root_, script.empty() ? fs::path() : scriptFile, {}, env, root_ / "stderr.txt");
    }

    // Exit status once the program ended, -1 after the time-out.
    int Finish(int seconds = 60) { return FinishProgram(&pid_, seconds); }

    // Waits until the file holds text (or the program ended); its text.
    std::string AwaitText(const fs::path &file, const std::string &text, int seconds = 60)
    {
        std::string content;
        AwaitWhileRunning(pid_, seconds, [&] {
            content = ReadBytes(file);
            return content.find(text) != std::string::npos;
        });
        return content;
    }

    // Nobody touches the program and nothing drives it: the device menu
    // and the connection come right after the scan's end all the same, and so do the rescan after the interval and the menu it
    // changes, with the program left alone for more than five seconds.
    // SIGTERM then ends it.
    void ConnectAndRescanAlone(const Environment &env)
    {
        ASSERT_EQ(RegWriteULong(HKEY_CURRENT_USER, kKeyCheckInterval, "check com port interval", 5), 0);
        StartDevice();
        Start({}, env);
        // the scan's two probes, then the worker's connect probe
        ASSERT_TRUE(sim_->WaitForRequests(3, 60000)) << ReadBytes(Log());
        const std::vector<devsim::Exchange> exchanges = sim_->Exchanges();
        ASSERT_GE(exchanges.size(), 3u);
        std::printf("connect probe %lld ms after the scan's last probe\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               exchanges[2].time - exchanges[1].time)
                                               .count()));
        // The menu entry after the end of the scan that found the device
        // (a scan that missed a late answer ends without one).
        std::string log = AwaitText(Log(), kMenuEntry);
        const long menu = StampOf(log, kMenuEntry);
        ASSERT_GE(menu, 0) << log;
        const long found = LastUpTo(StampsOf(log, kScanEnd), menu);
        ASSERT_GE(found, 0) << log;
        EXPECT_LE(MarksBetween(log, found, menu), kMarksOnTime) << "the menu came late\n" << log;
        std::printf("menu entry %ld ms after the scan's end\n", menu - found);

        // a second device, found by the rescan
        StartDevice(4, 77);
        log = AwaitText(Log(), "COM:4)");
        const long menu4 = StampOf(log, "COM:4)");
        ASSERT_GE(menu4, 0) << log;
        const long found4 = LastUpTo(StampsOf(log, kScanEnd), menu4);
        // the interval that asked for the scan, and the port list it got
        const long asked = LastUpTo(StampsOf(log, "Interval von"), found4);
        long listed = -1;
        for (long s : StampsOf(log, "LIST_READY_FOR_NEW_SEARCH"))
            if (s >= asked && listed < 0)
                listed = s;
        ASSERT_GE(asked, 0) << log;
        ASSERT_GE(listed, 0) << log;
        EXPECT_LE(MarksBetween(log, asked, listed), kMarksOnTime) << "the port list came late\n" << log;
        EXPECT_LE(MarksBetween(log, found4, menu4), kMarksOnTime) << "the menu came late\n" << log;
        std::printf("rescan: list %ld ms after the interval, menu %ld ms after its end\n", listed - asked,
                    menu4 - found4);

        kill(pid_, SIGTERM);
        EXPECT_EQ(Finish(), 0) << ReadBytes(Path("stderr.txt"));
    }

    fs::path Log() const { return root_ / "bin" / "SerialThreadLog.log"; }
    fs::path Path(const std::string &name) const { return root_ / name; }

    fs::path root_;
    pid_t pid_ = 0;
    std::vector<std::unique_ptr<devsim::Simulator>> sims_;
    devsim::Simulator *sim_ = nullptr;
};

TEST_F(ProgramLife, ConnectsAndRescansWithoutInput)
{
    ConnectAndRescanAlone({});
}

// The same on a real X server, whose connection is one more thing the
// loop's wait listens to.
TEST_F(ProgramLife, ConnectsAndRescansWithoutInputOnAnXServer)
{
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no Xvfb";
    Child server({"Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
    const std::string display = server.ReadLine();
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    // No session bus here: Qt's try to start one through the X server
    // would leave a buffer of the bus library behind at exit.
    ConnectAndRescanAlone({{"QT_QPA_PLATFORM", "xcb"},
                           {"DISPLAY", ":" + display},
                           {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
}

// SIGTERM, SIGINT and SIGHUP end the program through its shutdown: the
// values written only at exit are kept, the log is written to its end, and
// the exit status is 0. Without a system bus it says so once and runs on.
TEST_F(ProgramLife, EndSignalsRunTheShutdown)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove(root_ / "home" / "user.reg");
        fs::remove(Path("toggled.txt"));
        ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kKeyConfPath, "Configuration_Path",
                                 (root_ / "conf").c_str()),
                  0);
        Start({"key ctrl+shift+A", "dump " + Path("toggled.txt").string()},
              {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + Path("no-bus").string()}});
        ASSERT_NE(AwaitText(Path("toggled.txt"), "tabletoogle=1").find("tabletoogle=1"),
                  std::string::npos);
        kill(pid_, signal);
        EXPECT_EQ(Finish(), 0);
        unsigned long digits = 0;
        EXPECT_EQ(ReadSettingDword(SET_DIGITS, &digits), 0);
        EXPECT_EQ(digits, 1u);
        // the main window's own save, then the values written last
        int top = 0, left = 0, width = 0, height = 0;
        EXPECT_EQ(ReadMainWindowRect(&top, &left, &width, &height), 0);
        EXPECT_GT(width, 0);
        unsigned long tips = 7;
        EXPECT_EQ(ReadSettingDword(SET_TOOL_TIPS, &tips), 0);
        EXPECT_EQ(tips, 1u);
        const std::string log = ReadBytes(Log());
        EXPECT_NE(log.find("FUNCT:'CVICALLBACK Panel_1' Signal 'REQUEST End of Program'"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Thread Discarded: \"SearchForPermanentConnection\""), std::string::npos)
            << log;
        EXPECT_EQ(CountOf(ReadBytes(Path("stderr.txt")), kNoBusNote), 1) << ReadBytes(Path("stderr.txt"));
    }
}

// The shutdown's own end: the settings written only at exit and the log's
// last line, the search thread's discard.
void ExpectShutdownWritten(const fs::path &log)
{
    unsigned long digits = 7;
    EXPECT_EQ(ReadSettingDword(SET_DIGITS, &digits), 0);
    EXPECT_EQ(digits, 0u);
    int top = 0, left = 0, width = 0, height = 0;
    EXPECT_EQ(ReadMainWindowRect(&top, &left, &width, &height), 0);
    EXPECT_GT(width, 0);
    const std::string text = ReadBytes(log);
    EXPECT_NE(text.find("Discard AsyncTimer: \"MyTimer\""), std::string::npos) << text;
    std::string trimmed = text;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r'))
        trimmed.pop_back();
    // the search thread discarded, or the line that it never ran
    const std::string last = trimmed.substr(trimmed.rfind('\n') + 1);
    EXPECT_TRUE(last.ends_with("Thread Discarded: \"SearchForPermanentConnection\"") ||
                last.ends_with("Thread \"SearchForPermanentConnection\" did not exist"))
        << text;
}

// An end signal while a box, a dialog or a file dialog is open and nobody
// answers it: the box ends as cancelled, the shutdown runs, and the
// program ends at once with its settings written. A second signal during
// the shutdown starts no second one.
TEST_F(ProgramLife, EndSignalEndsEveryOpenBox)
{
    struct OpenBox {
        const char *name;
        bool device;          // a simulated device on COM3
        bool configuration;   // its configuration file exists
        bool file;            // a parameter file named on the command line
        std::vector<std::string> script;   // up to the box; a dump follows
        const char *shown;    // what the dump holds while it is open
    };
    const std::string saveAs = Path("saved.ozr").string();
    const std::vector<OpenBox> boxes = {
        {"the sequencer's no-configuration box", true, false, false,
         {"wait-for popup \"Error! (file_funct 339) \""}, "popup \"Error! (file_funct 339) \""},
        {"a box of the user-interface thread", false, true, false,
         {"menu Device/Write Device", "wait-for popup \""}, "popup \""},
        {"the Save As file dialog", false, true, true,
         {"menu File/Save File As...", "wait-for popup \"Save As\""}, "popup \"Save As\""},
        {"the file-text dialog", false, true, true,
         {"menu File/Save File As...", "wait-for popup \"Save As\"", "answer " + saveAs, "in Parameter File"},
         "\"Parameter File\""},
        {"the Open file dialog", false, true, false,
         {"menu File/Open File...", "wait-for popup \""}, "popup \""},
    };
    for (const OpenBox &box : boxes) {
        SCOPED_TRACE(box.name);
        fs::remove(root_ / "home" / "user.reg");
        fs::remove(Path("open.txt"));
        ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kKeyConfPath, "Configuration_Path",
                                 (root_ / "conf").c_str()),
                  0);
        ASSERT_EQ(RegWriteULong(HKEY_CURRENT_USER, kKeyCheckInterval, "check com port interval", 0), 0);
        fs::remove(root_ / "conf" / "0012003405.ozc");
        if (box.configuration)
            fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozc" / "protocol_14bit.ozc",
                          root_ / "conf" / "0012003405.ozc");
        sims_.clear();
        sim_ = nullptr;
        if (box.device)
            StartDevice();
        std::vector<std::string> script = box.script;
        script.push_back("dump " + Path("open.txt").string());
        const fs::path scriptFile = WriteScript(root_, script);
        std::vector<std::string> args;
        if (box.file) {
            fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozr" / "valid.ozr", Path("set.ozr"),
                          fs::copy_options::overwrite_existing);
            args.push_back(Path("set.ozr").string());
        }
        pid_ = StartProgram(root_, scriptFile, args, {}, Path("stderr.txt"));
        const std::string open = AwaitText(Path("open.txt"), box.shown);
        ASSERT_NE(open.find(box.shown), std::string::npos) << open << ReadBytes(Log());
        kill(pid_, SIGTERM);
        // a second one while the first shutdown runs
        kill(pid_, SIGTERM);
        EXPECT_EQ(Finish(10), 0) << ReadBytes(Log()) << ReadBytes(Path("stderr.txt"));
        KillProgram(&pid_);
        ExpectShutdownWritten(Log());
        EXPECT_EQ(CountOf(ReadBytes(Log()), "Signal 'REQUEST End of Program'"), 1) << ReadBytes(Log());
    }
}

// A close of the window while the sequencer's tick waits on its box ends
// the box as cancelled too: the shutdown does not wait for an answer.
TEST_F(ProgramLife, CloseWhileTheSequencerShowsAMessageBox)
{
    fs::remove(root_ / "conf" / "0012003405.ozc");   // "no configuration available"
    StartDevice();
    Start({"wait-for popup \"Error! (file_funct 339) \"", "dump " + Path("open.txt").string(), "close"});
    // the box first, however long the loaded machine takes to connect; only
    // the close is timed
    const std::string open = AwaitText(Path("open.txt"), "Error! (file_funct 339)");
    ASSERT_NE(open.find("Error! (file_funct 339)"), std::string::npos) << open << ReadBytes(Log());
    EXPECT_EQ(Finish(10), 0) << ReadBytes(Log());
    ExpectShutdownWritten(Log());
}

// Three closes in a row while connected make one shutdown.
TEST_F(ProgramLife, RepeatedClosesMakeOneShutdown)
{
    StartDevice();
    Start({std::string("wait-for ") + kConnected, "close", "close", "close"});
    EXPECT_EQ(Finish(), 0);
    const std::string log = ReadBytes(Log());
    EXPECT_EQ(CountOf(log, "Signal 'REQUEST End of Program'"), 1) << log;
    EXPECT_EQ(CountOf(log, "Discard AsyncTimer"), 1) << log;
    EXPECT_EQ(CountOf(log, "Thread Discarded"), 1) << log;
}

// Two instances started from one folder: the first keeps the communication
// log, the second writes one of its own and says so once; both logs hold
// their run from the start line to the shutdown.
TEST_F(ProgramLife, TwoInstancesFromOneFolderKeepWholeLogs)
{
    Start({"dump " + Path("first.txt").string(), "pause 600000"});
    ASSERT_FALSE(AwaitText(Path("first.txt"), "Veltrano").empty()) << ReadBytes(Path("stderr.txt"));
    // The first has read its script already: the second may have its own.
    pid_t second = StartProgram(root_, WriteScript(root_, {"menu File/Quit"}), {}, {},
                                Path("second-stderr.txt"));
    const int secondStatus = FinishProgram(&second);
    KillProgram(&second);
    kill(pid_, SIGTERM);
    EXPECT_EQ(Finish(), 0) << ReadBytes(Path("stderr.txt"));
    EXPECT_EQ(secondStatus, 0) << ReadBytes(Path("second-stderr.txt"));

    std::vector<fs::path> own;
    for (const fs::directory_entry &e : fs::directory_iterator(root_ / "bin")) {
        const std::string name = e.path().filename().string();
        if (name.rfind("SerialThreadLog.", 0) == 0 && name != "SerialThreadLog.log")
            own.push_back(e.path());
    }
    ASSERT_EQ(own.size(), 1u) << "the second instance's own log";
    const std::string secondErrors = ReadBytes(Path("second-stderr.txt"));
    EXPECT_EQ(CountOf(secondErrors, "in use by another instance"), 1) << secondErrors;
    EXPECT_NE(secondErrors.find(own[0].filename().string()), std::string::npos) << secondErrors;
    EXPECT_EQ(CountOf(ReadBytes(Path("stderr.txt")), "in use by another instance"), 0);

    const struct {
        fs::path log;
        const char *ended;
    } runs[] = {
        {Log(), "FUNCT:'CVICALLBACK Panel_1' Signal 'REQUEST End of Program'"},
        {own[0], "FUNCT:'CVICALLBACK QuitProgram' Signal 'REQUEST End of Program'"},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.log.filename().string());
        const std::string log = ReadBytes(run.log);
        // the start line as the first entry, once; the run to its end
        EXPECT_EQ(log.find("/****** Start Log: *******/"), 13u) << log;
        EXPECT_EQ(CountOf(log, "/****** Start Log: *******/"), 1) << log;
        EXPECT_EQ(CountOf(log, "THREAD: \"SearchForPermanentConnection\" created"), 1) << log;
        EXPECT_EQ(CountOf(log, "Signal 'REQUEST End of Program'"), 1) << log;
        EXPECT_NE(log.find(run.ended), std::string::npos) << log;
        EXPECT_EQ(CountOf(log, "Thread Discarded: \"SearchForPermanentConnection\""), 1) << log;
        EXPECT_EQ(log.back(), '\n') << "no entry cut short";
    }
}

// Parameter numbers of the reads the simulator saw after since, in order.
std::vector<unsigned> ReadsAfter(const devsim::Simulator &sim, std::chrono::steady_clock::time_point since)
{
    std::vector<unsigned> numbers;
    for (const devsim::Exchange &e : sim.Exchanges()) {
        if (e.time <= since || e.request.size() != devsim::FrameLength(devsim::Mode::Rs232_14Bit))
            continue;
        const devsim::Request r = devsim::ParseRequest(devsim::Mode::Rs232_14Bit, e.request.data());
        if (r.read)
            numbers.push_back(r.number);
    }
    return numbers;
}

// Requests the simulator saw between from and to.
int RequestsBetween(const devsim::Simulator &sim, std::chrono::steady_clock::time_point from,
                    std::chrono::steady_clock::time_point to)
{
    int n = 0;
    for (const devsim::Exchange &e : sim.Exchanges())
        if (e.time > from && e.time < to)
            ++n;
    return n;
}

// A connection made afresh: probes (a scan's also asks for 2) until the
// identity (1, 2, 3) is read, before anything else, then the whole
// read/write list.
bool ReadAfresh(const std::vector<unsigned> &reads)
{
    size_t at = 0;
    while (at + 2 < reads.size() && !(reads[at] == 1 && reads[at + 1] == 2 && reads[at + 2] == 3)) {
        if (reads[at] != 1 && reads[at] != 2)
            return false;
        ++at;
    }
    if (at + 2 >= reads.size())
        return false;
    for (unsigned number : {10u, 20u, 21u})
        if (std::find(reads.begin() + static_cast<long>(at), reads.end(), number) == reads.end())
            return false;
    return true;
}

std::string Numbers(const std::vector<unsigned> &reads)
{
    std::string text;
    for (unsigned n : reads)
        text += std::to_string(n) + " ";
    return text;
}

// The login manager's sleep notices on a private system bus, at random
// moments of the cyclic reading: between the suspend and the resume notice
// nothing reaches the device; after each resume the device is identified
// and read in full, as at a new connection, and a device swapped during
// the sleep is shown with its own configuration.
TEST_F(ProgramLife, SuspendAndResumeFromTheSystemBus)
{
    using Clock = std::chrono::steady_clock;
    // the device put in during the last sleep: another number, its own file
    std::string other = ReadBytes(root_ / "conf" / "0012003405.ozc");
    const size_t name = other.find("Test_Drive_ZX");
    ASSERT_NE(name, std::string::npos);
    other.replace(name, std::string("Test_Drive_ZX").size(), "Swapped_Unit");
    const size_t number = other.find("12", name);
    ASSERT_NE(number, std::string::npos);
    other.replace(number, 2, "77");
    std::ofstream(root_ / "conf" / "0077003405.ozc") << other;

    const fs::path config = Path("bus.conf");
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <listen>unix:path=" << Path("bus").string() << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    Child daemon({"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + config.string()});
    const std::string address = daemon.ReadLine();
    ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";
    Child notice({(fs::path(VELTRANO_BINARY_DIR) / "tests" / "sleep_notice").string(), address});
    ASSERT_EQ(notice.ReadLine(), "ready");

    constexpr int kSleeps = 4;
    constexpr const char *kLinkUp = "\"CONNECTED: COM 3\"";
    std::vector<std::string> script;
    for (int k = 0; k < kSleeps; ++k) {
        script.push_back(std::string("wait-for ") + kLinkUp);
        script.push_back("dump " + Path("connected" + std::to_string(k) + ".txt").string());
        script.push_back("wait-for level=0 image=6");
        script.push_back("dump " + Path("asleep" + std::to_string(k) + ".txt").string());
    }
    script.push_back("wait-for \"Swapped Unit\"");
    script.push_back("dump " + Path("swapped.txt").string());
    script.push_back("close");

    StartDevice();
    const Clock::time_point started = Clock::now();
    Start(script, {{"DBUS_SYSTEM_BUS_ADDRESS", address}});
    std::mt19937 random(static_cast<unsigned>(::getpid()));
    Clock::time_point resumed = started;
    for (int k = 0; k < kSleeps; ++k) {
        SCOPED_TRACE("sleep " + std::to_string(k));
        const bool swap = k == kSleeps - 1;
        ASSERT_NE(AwaitText(Path("connected" + std::to_string(k) + ".txt"), kLinkUp).find(kLinkUp),
                  std::string::npos)
            << ReadBytes(Log());
        // the connection stands afresh, the whole list read
        ASSERT_TRUE(AwaitWhileRunning(pid_, 60, [&] { return ReadAfresh(ReadsAfter(*sim_, resumed)); }))
            << Numbers(ReadsAfter(*sim_, resumed)) << "\n" << ReadBytes(Log());
        // a random moment of the cyclic reading
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 600)(random)));
        notice.WriteLine("true");
        ASSERT_EQ(notice.ReadLine(), "sent");
        const std::string asleep = AwaitText(Path("asleep" + std::to_string(k) + ".txt"), "level=0 image=6");
        ASSERT_NE(asleep.find("level=0 image=6"), std::string::npos) << ReadBytes(Log());
        const Clock::time_point dropped = Clock::now();
        devsim::Simulator *before = sim_;
        if (swap) {
            sims_.clear();
            StartDevice(3, 77);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(200, 1200)(random)));
        const Clock::time_point waking = Clock::now();
        if (!swap)
            EXPECT_EQ(RequestsBetween(*before, dropped, waking), 0) << ReadBytes(Log());
        else
            EXPECT_EQ(sim_->Requests(), 0) << ReadBytes(Log());
        notice.WriteLine("false");
        ASSERT_EQ(notice.ReadLine(), "sent");
        resumed = waking;
    }
    ASSERT_NE(AwaitText(Path("swapped.txt"), "Swapped Unit").find("Swapped Unit"), std::string::npos)
        << ReadBytes(Log());
    EXPECT_TRUE(ReadAfresh(ReadsAfter(*sim_, resumed))) << Numbers(ReadsAfter(*sim_, resumed));
    EXPECT_EQ(ReadBytes(Path("swapped.txt")).find("Test Drive ZX"), std::string::npos);
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(ReadBytes(Path("stderr.txt")).find(kNoBusNote), std::string::npos)
        << ReadBytes(Path("stderr.txt"));
}

}  // namespace
