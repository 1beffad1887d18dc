// The real program (offscreen, driven by its script) given files it must
// not take: a path longer than its buffer, whose cut would name another
// file; a FIFO and a link to /dev/zero as the parameter file; an existing
// file that is no parameter file as the target of Save As. Each is told in
// a box, no file is changed, and SIGTERM ends the program through its
// shutdown while the box is open.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/settings.h"
#include "platform/registry/registry.h"
#include "support/file_support.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

// The longest path the program takes, a file name of 300 characters with
// its end.
constexpr std::size_t kLongestPath = 299;

class FilesRefused : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() /
                ("veltrano_refused_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        PrepareProgramRoot(root_, {"home/ports", "conf", "files"});
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozc" / "protocol_14bit.ozc", root_ / "conf" / "0012003405.ozc");
        ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kKeyConfPath, "Configuration_Path", (root_ / "conf").c_str()), 0);
        ASSERT_EQ(RegWriteULong(HKEY_CURRENT_USER, kKeyCheckInterval, "check com port interval", 0), 0);
    }
    void TearDown() override
    {
        KillProgram(&pid_);
        if (!HasFailure())
            fs::remove_all(root_);
    }

    // Starts the program with the script and arguments; the dump the
    // script's last line writes, once it is there (empty when it never
    // comes: the program then hangs, and what it does is told). The wait
    // outlasts the script's own waits for a box, so that a box that never
    // came still leaves the dump.
    std::string Run(std::vector<std::string> script, const std::vector<std::string> &args = {})
    {
        const fs::path dump = root_ / "dump.txt";
        fs::remove(dump);
        script.push_back("dump " + dump.string());
        pid_ = StartProgram(root_, WriteScript(root_, script), args, {}, root_ / "stderr.txt");
        if (!AwaitWhileRunning(pid_, 90, [&] { return fs::exists(dump); }))
            ADD_FAILURE() << "no window, or the script stopped: " << ProgramStacks(pid_) << Told("");
        return ReadBytes(dump);
    }

    // The program ends through its shutdown on SIGTERM, a box open or not.
    void ExpectEndsOnSigterm(const std::string &dump)
    {
        kill(pid_, SIGTERM);
        EXPECT_EQ(FinishProgram(&pid_, 30), 0) << ProgramStacks(pid_) << Told(dump);
        KillProgram(&pid_);
    }

    std::string Told(const std::string &dump) const
    {
        return "\n--- shown ---\n" + dump + "\n--- stderr ---\n" + ReadBytes(root_ / "stderr.txt") +
               "\n--- log ---\n" + ReadBytes(root_ / "bin" / "SerialThreadLog.log");
    }

    fs::path root_;
    pid_t pid_ = 0;
};

// A dump's text of a box's message: line ends as \n.
std::string Quoted(const std::string &text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// victim is a parameter file whose path has the longest length taken;
// wanted has that path and ".ozr" behind it, so that its cut names victim.
// Given on the command line, wanted is refused and nothing is loaded, so
// Save finds no file to write; chosen in Open, it is refused alike.
TEST_F(FilesRefused, APathLongerThanTheBufferIsRefusedAndTheFileItsCutNamesIsKept)
{
    const std::string base = (root_ / "files").string() + "/";
    const std::size_t folder = kLongestPath - base.size() - std::string("/a.ozr").size();
    ASSERT_GT(folder, 0u);
    ASSERT_LE(folder, 255u);
    fs::create_directories(base + std::string(folder, 'd'));
    const std::string victim = base + std::string(folder, 'd') + "/a.ozr";
    ASSERT_EQ(victim.size(), kLongestPath);
    const std::string wanted = victim + ".ozr";
    fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozr" / "valid.ozr", victim);
    fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozr" / "valid.ozr", wanted);
    const std::string before = ReadBytes(victim);
    const std::string told =
        "popup \"Error!\" \"  The path is longer than 299 characters and is not taken:\\n" + wanted + "\"";

    const struct {
        const char *road;
        std::vector<std::string> args, script;
    } cases[] = {
        {"command line", {wanted}, {"wait-for popup \""}},
        {"Open", {}, {"menu File/Open File...", "wait-for popup \"Sourcefile\"", "answer " + wanted, "wait-for popup \""}},
    };
    for (const auto &c : cases) {
        const fs::path box = root_ / "box.txt";
        std::vector<std::string> script = c.script;
        script.insert(script.end(), {"dump " + box.string(), "answer", "menu File/Save File"});
        const std::string dump = Run(script, c.args);
        EXPECT_NE(ReadBytes(box).find(told), std::string::npos) << c.road << Told(ReadBytes(box));
        EXPECT_EQ(dump.find("\"File:\""), std::string::npos) << c.road << Told(dump);
        EXPECT_EQ(ReadBytes(victim), before) << c.road << ": the file the cut names was written" << Told(dump);
        ExpectEndsOnSigterm(dump);
    }
}

// Neither a FIFO (an ordinary open waits for a writer for ever) nor a link
// to /dev/zero (it never ends) is read: the window shows, the box says why,
// and SIGTERM ends the program, on both roads to a file.
TEST_F(FilesRefused, AFifoOrADeviceAsTheParameterFileIsToldAndTheProgramEnds)
{
    const fs::path fifo = root_ / "files" / "pipe.ozr";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = root_ / "files" / "zero.ozr";
    fs::create_symlink("/dev/zero", zero);

    const struct {
        fs::path file;
        const char *why;
    } files[] = {
        {fifo, "it is a FIFO (named pipe), not a regular file"},
        {zero, "it is a device, not a regular file"},
    };
    for (const auto &f : files) {
        const std::string told = "popup \"Error! (file_funct 99)\" \"" +
                                 Quoted("              invalid datafile!\n\n" + f.file.string() + "\n(" + f.why +
                                        ")") +
                                 "\"";
        const struct {
            const char *road;
            std::vector<std::string> args, script;
        } roads[] = {
            {"command line", {f.file.string()}, {"wait-for popup \""}},
            {"Open", {}, {"menu File/Open File...", "wait-for popup \"Sourcefile\"", "answer " + f.file.string(),
                          "wait-for popup \"Error"}},
        };
        for (const auto &r : roads) {
            const std::string dump = Run(r.script, r.args);
            EXPECT_NE(dump.find(told), std::string::npos) << f.file << " by " << r.road << Told(dump);
            EXPECT_EQ(dump.find("\"File:\""), std::string::npos) << f.file << " by " << r.road << Told(dump);
            ExpectEndsOnSigterm(dump);
        }
    }
}

// The user chose an existing file and said to replace it; it is no
// parameter file, so it is left as it was, and that is told.
TEST_F(FilesRefused, SaveAsOntoAFileThatIsNoParameterFileIsTold)
{
    const fs::path set = root_ / "files" / "set.ozr";
    fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozr" / "valid.ozr", set);
    const fs::path notes = root_ / "files" / "notes.ozr";
    WriteBytes(notes, "shopping list\r\nmilk\r\n");

    const std::string dump = Run({"wait-for \"File:\"", "menu File/Save File As...", "wait-for popup \"Save As\"",
                                  "answer " + notes.string(), "wait-for popup \"Error"},
                                 {set.string()});
    EXPECT_NE(dump.find("popup \"Error! (file_funct 905)\" \"    parameterfile could not be written!\\n" +
                        notes.string() + "\\n(it is no parameter file, and it is left as it was)\""),
              std::string::npos)
        << Told(dump);
    EXPECT_EQ(ReadBytes(notes), "shopping list\r\nmilk\r\n");
    EXPECT_NE(dump.find("glFileName=\"" + set.string() + "\""), std::string::npos) << Told(dump);
    ExpectEndsOnSigterm(dump);
}

} // namespace
