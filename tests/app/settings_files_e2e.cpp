// The real program (offscreen, driven by its script) with settings and
// files as hand edits and crashes leave them: a damaged settings file is
// told once in a message naming the file and its first damaged line, a
// comment ending in a backslash costs no setting, a damaged configuration
// file is named with its line, and the temporary files of a crashed write
// go at the next start (the settings) and the next save (a parameter file).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/settings.h"
#include "support/file_support.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

class SettingsFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() /
                ("veltrano_setfiles_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        PrepareProgramRoot(root_, {"home/ports", "conf", "files"});
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozc" / "protocol_14bit.ozc", root_ / "conf" / "0012003405.ozc");
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozr" / "valid.ozr", File());
    }
    void TearDown() override
    {
        KillProgram(&pid_);
        fs::remove_all(root_);
    }

    fs::path File() const { return root_ / "files" / "set.ozr"; }
    fs::path Log() const { return root_ / "bin" / "SerialThreadLog.log"; }

    // user.reg as a hand edit left it: the configuration folder and no rescan.
    void WriteUserReg(const std::string &extraLines)
    {
        WriteBytes(root_ / "home" / "user.reg",
                   "REGEDIT4\r\n\r\n"
                   "[HKEY_CURRENT_USER\\Software\\KestrovaleWerke\\Veltrano\\ConfPath]\r\n" +
                       extraLines + "\"Configuration_Path\"=\"" + (root_ / "conf").string() + "\"\r\n\r\n" +
                       "[HKEY_CURRENT_USER\\Software\\KestrovaleWerke\\Veltrano\\CheckInterval]\r\n"
                       "\"check com port interval\"=dword:00000000\r\n");
    }

    // Starts the program on the parameter file with the script; the dump
    // the script's last line writes, once it is there.
    std::string Run(std::vector<std::string> script)
    {
        const fs::path dump = root_ / "dump.txt";
        script.push_back("dump " + dump.string());
        pid_ = StartProgram(root_, WriteScript(root_, script), {File().string()}, {}, root_ / "stderr.txt");
        AwaitWhileRunning(pid_, 60, [&] { return fs::exists(dump); });
        return ReadBytes(dump);
    }

    std::string Shown(const std::string &dump) const
    {
        return dump + "\n--- stderr ---\n" + ReadBytes(root_ / "stderr.txt") + "\n--- log ---\n" + ReadBytes(Log());
    }

    fs::path root_;
    pid_t pid_ = 0;
};

// The damage is told once, by the first box, with the file and its first
// damaged line; the comment ending in a backslash takes no value with it,
// so the configuration is found and the file is shown.
TEST_F(SettingsFiles, DamagedSettingsAreToldOnceAndACommentCostsNoValue)
{
    WriteUserReg("; was C:\\Veltrano\\conf\\\r\n"
                 "LastAddress=255\r\n");
    const fs::path first = root_ / "first.txt";
    const std::string dump = Run({"wait-for popup \"", "dump " + first.string(), "answer", "wait-for \"File:\"",
                                  "pause 300"});
    const std::string box = ReadBytes(first);
    const std::string user = (root_ / "home" / "user.reg").string();
    EXPECT_NE(box.find("popup \"Warning !\" \"settings file damaged!\\n" + user + "\\nline 5 is not understood:\\n"
                       "LastAddress=255"),
              std::string::npos)
        << Shown(box);
    EXPECT_EQ(CountOf(box, "popup "), 1) << Shown(box);
    EXPECT_NE(dump.find("\"File:\" | \"set.ozr\""), std::string::npos) << Shown(dump);
    EXPECT_EQ(dump.find("popup "), std::string::npos) << "told once\n" << Shown(dump);
    EXPECT_EQ(dump.find("no configuration available"), std::string::npos) << Shown(dump);
}

// The box is a wait like any other: the end request ends it, and the
// program with its shutdown.
TEST_F(SettingsFiles, TheDamageBoxEndsOnTheEndRequest)
{
    WriteUserReg("LastAddress=255\r\n");
    const std::string dump = Run({"wait-for popup \"Warning !\""});
    ASSERT_NE(dump.find("popup \"Warning !\""), std::string::npos) << Shown(dump);
    kill(pid_, SIGTERM);
    EXPECT_EQ(FinishProgram(&pid_, 10), 0) << Shown(dump);
    EXPECT_NE(ReadBytes(Log()).find("Signal 'REQUEST End of Program'"), std::string::npos) << Shown("");
}

// A configuration file with a wrong label: the message names the file and
// the line on which the reader stopped.
TEST_F(SettingsFiles, ADamagedConfigurationFileIsNamedWithItsLine)
{
    WriteUserReg("");
    const fs::path conf = root_ / "conf" / "0012003405.ozc";
    std::string text = ReadBytes(conf);
    const size_t at = text.find("[Protokoll]");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 11, "[Protocol]");
    WriteBytes(conf, text);
    const int line = CountOf(text.substr(0, at), "\n") + 1;

    const std::string dump = Run({"wait-for popup \""});
    EXPECT_NE(dump.find("popup \"Error! (file_funct 412)\" \"         invalid label in configfile!\\n\\n" +
                        conf.string() + ", line " + std::to_string(line) + "\""),
              std::string::npos)
        << Shown(dump);
}

// A settings folder that cannot be written, in the ways a root process meets
// too: write-protected, or below a file. The window tells it once, when it
// is up, naming the file; the error output tells it in one line, though
// every setting the end of the program writes fails; the program ends well.
TEST_F(SettingsFiles, ASettingsFolderThatCannotBeWrittenIsToldOnce)
{
    WriteUserReg("");
    const fs::path file = root_ / "file";
    WriteBytes(file, "not a folder");
    const struct {
        const char *name;
        fs::path home;
    } cases[] = {{"write-protected", root_ / "home"}, {"below a file", file / "home"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::permissions(root_ / "home", fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                                            fs::perms::others_exec);
        if (c.home == root_ / "home")
            fs::permissions(c.home, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        const fs::path user = c.home / "user.reg";
        const fs::path dump = root_ / "dump.txt", errors = root_ / "stderr.txt";
        fs::remove(dump);
        pid_ = StartProgram(root_, WriteScript(root_, {"wait-for popup \"", "pause 300", "dump " + dump.string(),
                                                       "answer"}),
                            {}, {{"VELTRANO_HOME", c.home.string()}}, errors);
        AwaitWhileRunning(pid_, 60, [&] { return fs::exists(dump); });
        const std::string shown = ReadBytes(dump);
        kill(pid_, SIGTERM);
        EXPECT_EQ(FinishProgram(&pid_, 60), 0) << Shown(shown);
        const std::string told = ReadBytes(errors);
        EXPECT_EQ(CountOf(shown, "popup "), 1) << Shown(shown);
        EXPECT_NE(shown.find("popup \"Warning !\" \"settings cannot be stored!\\n" + user.string() + "\\n("),
                  std::string::npos)
            << Shown(shown);
        EXPECT_EQ(CountOf(told, user.string()), 1) << told;
    }
    fs::permissions(root_ / "home", fs::perms::owner_all);
}

// Temporary files of crashed writes: the settings' go at the start, the
// parameter file's at its next save; files of other names stay.
TEST_F(SettingsFiles, TemporariesOfACrashedWriteGoAtTheNextStartAndSave)
{
    WriteUserReg("");
    const std::vector<std::string> staleHome = {".user.reg.Q1w2E3"};
    const std::vector<std::string> staleFiles = {".set.ozr.R4t5Y6", ".set.ozr.000000"};
    const std::vector<std::string> kept = {".set.ozr.R4t5Y", ".set.ozr.R4t5Y6.bak", ".set.ozr.R4_5Y6", "set.ozr.R4t5Y6",
                                           ".other.ozr.R4t5Y6"};
    for (const std::string &name : staleHome)
        WriteBytes(root_ / "home" / name, "REGEDIT4\n");
    for (const std::string &name : staleFiles)
        WriteBytes(root_ / "files" / name, "Veltrano_Parameter-File\r\n");
    for (const std::string &name : kept)
        WriteBytes(root_ / "files" / name, "mine");
    const fs::path started = root_ / "started.txt";
    const std::string dump =
        Run({"wait-for \"File:\"", "dump " + started.string(), "menu File/Save File", "pause 100"});
    ASSERT_NE(ReadBytes(started).find("\"File:\" | \"set.ozr\""), std::string::npos) << Shown(ReadBytes(started));

    std::set<std::string> home, files;
    for (const auto &e : fs::directory_iterator(root_ / "home"))
        home.insert(e.path().filename().string());
    for (const auto &e : fs::directory_iterator(root_ / "files"))
        files.insert(e.path().filename().string());
    for (const std::string &name : staleHome)
        EXPECT_EQ(home.count(name), 0u) << name << " left at the start";
    for (const std::string &name : staleFiles)
        EXPECT_EQ(files.count(name), 0u) << name << " left by the save\n" << Shown(dump);
    for (const std::string &name : kept)
        EXPECT_EQ(files.count(name), 1u) << name << " is not the writer's";
    EXPECT_NE(ReadBytes(File()).find("[LISTE]"), std::string::npos) << "saved";
}

} // namespace
