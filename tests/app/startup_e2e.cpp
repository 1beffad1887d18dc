// The real program started offscreen with a settings home of its own: its
// main window, the settings it writes back at the end, a second start that
// restores them, and a parameter file on the command line. Needs the built
// program (ctest runs after a full build).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/PanelAdjustment.h"
#include "app/fenmora.h"
#include "app/settings.h"
#include "platform/registry/regfile.h"
#include "platform/registry/registry.h"
#include "platform/ui/uidriver.h"
#include "support/file_support.h"
#include "support/program_run.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace {

// A settings home and a program directory (a link to the built program, so
// that the communication log lands there) in a fresh temporary folder.
class ProgramRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() /
                ("veltrano_startup_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        PrepareProgramRoot(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Runs the program with the script's lines; its exit status, -1 when it
    // did not end within a minute.
    int Run(const std::vector<std::string> &script, const std::vector<std::string> &args = {})
    {
        pid_t pid = StartProgram(root_, WriteScript(root_, script), args);
        const int status = FinishProgram(&pid);
        KillProgram(&pid);
        return status;
    }

    fs::path Path(const std::string &name) const { return root_ / name; }
    std::string Dump(const std::string &name) const { return ReadBytes(root_ / name); }

    // (section, value) of user.reg in file order: for a home that starts
    // empty, the order in which the values were first written.
    std::vector<std::pair<std::string, std::string>> UserRegOrder() const
    {
        const std::string prefix = "HKEY_CURRENT_USER\\Software\\KestrovaleWerke\\Veltrano";
        std::vector<std::pair<std::string, std::string>> order;
        regfile::Document doc = regfile::Parse(ReadBytes(root_ / "home" / "user.reg"));
        for (const regfile::Section &section : doc.sections) {
            std::string key = section.path.substr(std::min(section.path.size(), prefix.size()));
            if (!key.empty() && key[0] == '\\')
                key.erase(0, 1);
            for (const regfile::Item &item : section.items)
                order.emplace_back(key, item.name);
        }
        return order;
    }

    fs::path root_;
};

// The line of the dump that starts a panel with that title.
std::string PanelLine(const std::string &dump, const std::string &title)
{
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("panel ", 0) == 0 && line.find("\"" + title + "\"") != std::string::npos)
            return line;
    return {};
}

// The value line of a control label, e.g. the digit column's check box.
std::string ControlLine(const std::string &dump, const std::string &label)
{
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);)
        if (line.find("label=\"" + label + "\"") != std::string::npos)
            return line;
    return {};
}

std::string StateLine(const std::string &dump)
{
    const size_t at = dump.find("state ");
    return at == std::string::npos ? std::string() : dump.substr(at, dump.find('\n', at) - at);
}

unsigned long Dword(SettingId id)
{
    unsigned long value = 0xDEAD;
    ReadSettingDword(id, &value);
    return value;
}

TEST_F(ProgramRun, QuitWritesSettingsInExitOrderAndSecondStartRestoresThem)
{
    ASSERT_TRUE(fs::exists(fs::path(VELTRANO_BINARY_DIR) / "src" / "veltrano"))
        << "build the program first";
    ASSERT_EQ(WriteLanguageIndex(2), 0);

    ASSERT_EQ(Run({"dump " + Path("start.txt").string(), "key ctrl+shift+A",
                   "dump " + Path("toggled.txt").string(), "menu File/Quit"}),
                  0);

    const std::string start = Dump("start.txt");
    const std::string mainPanel = PanelLine(start, "Veltrano");
    EXPECT_NE(mainPanel.find("parent=0 visible=1"), std::string::npos) << mainPanel;
    for (const char *menu : {"\"__File\"", "\"__Device\"", "\"__Compare\"", "\"__Options\"",
                             "\"__Help\"", "\"__Quit\"", "\"__Reload File\" dimmed=1"})
        EXPECT_NE(start.find(menu), std::string::npos) << menu;
    // the two tab controls of the main window: online/fault and the tree
    EXPECT_NE(start.find("kind=14 label=\"\" pages=2"), std::string::npos);
    EXPECT_NE(start.find("kind=14 label=\"\" pages=1"), std::string::npos);
    // the device root: offline, since no port names a connection to try
    EXPECT_NE(start.find("\"Device:\" | \"OFFLINE: ---\""), std::string::npos) << start;
    EXPECT_NE(start.find("\"Parameter:\""), std::string::npos);
    EXPECT_NE(start.find("\"Error Memory:\""), std::string::npos);
    EXPECT_NE(StateLine(start).find("lVar=2 tabletoogle=0 wSrcComThrdState=2"), std::string::npos)
        << StateLine(start);
    EXPECT_NE(ControlLine(start, "Show digits").find("value=0"), std::string::npos);

    const std::string toggled = Dump("toggled.txt");
    EXPECT_NE(ControlLine(toggled, "Show digits").find("value=1"), std::string::npos);
    EXPECT_NE(StateLine(toggled).find("tabletoogle=1"), std::string::npos);

    // every value of the exit, in the exit order; "Language" stays as it was,
    // since no languages were loaded
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Language", "Language"},
        {"RS485", "AUTO_COM"}, {"RS485", "DEFAULT"}, {"RS485", "END_ADDRESS"},
        {"RS485", "Echo"},   // the section came first with AUTO_COM
        {"RS232", "AUTO_COM"},
        {"ShowDigits", "Digits"},
        {"Coordinates\\p2", "top"}, {"Coordinates\\p2", "left"},
        {"Coordinates\\p1", "top"}, {"Coordinates\\p1", "left"},
        {"Coordinates\\p1", "width"}, {"Coordinates\\p1", "height"},
        {"ToolTip", "enable ToolTips"},
        {"Protocoll", "Connection"},
        {"ProgDialog", "enable ProgDialog"},
        {"CheckInterval", "check com port interval"},
    };
    EXPECT_EQ(UserRegOrder(), expected);
    EXPECT_EQ(Dword(SET_DIGITS), 1u);
    std::string text;
    ReadSettingText(SET_LANGUAGE, &text);
    EXPECT_EQ(text, "2");
    ReadSettingText(SET_ECHO, &text);
    EXPECT_EQ(text, "inactiv");
    ReadSettingText(SET_CONNECTION, &text);
    EXPECT_EQ(text, "RS232");
    EXPECT_EQ(Dword(SET_END_ADDRESS), 31u);
    int top = 0, left = 0, width = 0, height = 0;
    ASSERT_EQ(ReadMainWindowRect(&top, &left, &width, &height), 0);

    const std::string log = ReadBytes(Path("bin") / "SerialThreadLog.log");
    for (const char *line :
         {"/****** Start Log: *******/", "Create AsyncTimer: \"MyTimer\"",
          "THREAD: \"SearchForPermanentConnection\" created",
          "FUNCT:'CVICALLBACK QuitProgram' Signal 'REQUEST End of Program'",
          "FUNCT:'CVICALLBACK Panel_1' 'SearchForConnectionsThread' signals END",
          "FUNCT:'CVICALLBACK QuitProgram' Discard AsyncTimer: \"MyTimer\"",
          "FUNCT:'CVICALLBACK QuitProgram' Thread Discarded: \"SearchForPermanentConnection\""})
        EXPECT_NE(log.find(line), std::string::npos) << line;

    // a second start, ended by closing the window, with a rectangle of our own
    ASSERT_EQ(WriteMainWindowRect(100, 120, 600, 500), 0);
    ASSERT_EQ(Run({"dump " + Path("second.txt").string(), "close"}), 0);
    const std::string second = Dump("second.txt");
    EXPECT_NE(PanelLine(second, "Veltrano").find("top=100 left=120 width=600 height=500"),
              std::string::npos)
        << PanelLine(second, "Veltrano");
    EXPECT_NE(ControlLine(second, "Show digits").find("value=1"), std::string::npos);
    EXPECT_NE(StateLine(second).find("lVar=2 tabletoogle=1"), std::string::npos);
    ASSERT_EQ(ReadMainWindowRect(&top, &left, &width, &height), 0);
    EXPECT_EQ((std::vector<int>{top, left, width, height}), (std::vector<int>{100, 120, 600, 500}));
    EXPECT_NE(ReadBytes(Path("bin") / "SerialThreadLog.log")
                  .find("FUNCT:'CVICALLBACK Panel_1' Signal 'REQUEST End of Program'"),
              std::string::npos);
}

// A parameter file on the command line is opened offline: Reload File is
// enabled and no search thread starts. Quotes are removed; a relative path
// is taken from where the program was started.
TEST_F(ProgramRun, CommandLineFileStartsOffline)
{
    const struct {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{"\"" + Path("my files/set 1.ozr").string() + "\""}, Path("my files/set 1.ozr").string()},
        {{"my", "set.ozr"}, Path("my set.ozr").string()},
    };
    // the file is loaded at start-up, so it and its configuration exist
    fs::create_directories(Path("conf"));
    fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozc" / "protocol_14bit.ozc", Path("conf") / "0012003405.ozc");
    ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kKeyConfPath, "Configuration_Path", Path("conf").c_str()), 0);
    for (const auto &c : cases) {
        fs::create_directories(fs::path(c.expected).parent_path());
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozr" / "valid.ozr", c.expected);
        ASSERT_EQ(Run({"dump " + Path("cmd.txt").string(), "menu File/Quit"}, c.args), 0);
        const std::string dump = Dump("cmd.txt");
        EXPECT_NE(StateLine(dump).find("wSrcComThrdState=1 glFileName=\"" + c.expected + "\""),
                  std::string::npos)
            << StateLine(dump);
        EXPECT_NE(dump.find("\"__Reload File\" dimmed=0"), std::string::npos);
        EXPECT_NE(dump.find("\"File:\" | \"" + fs::path(c.expected).filename().string() + "\""), std::string::npos);
        const std::string log = ReadBytes(Path("bin") / "SerialThreadLog.log");
        EXPECT_EQ(log.find("THREAD: \"SearchForPermanentConnection\" created"), std::string::npos);
        EXPECT_NE(log.find("Thread \"SearchForPermanentConnection\" did not exist"),
                  std::string::npos);
    }
}

// The user types a new file text in Save As's text dialog of the real
// window and presses OK: the saved file carries that text.
TEST_F(ProgramRun, SaveAsTakesTheTextTypedInTheWindow)
{
    fs::create_directories(Path("conf"));
    fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozc" / "protocol_14bit.ozc", Path("conf") / "0012003405.ozc");
    ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kKeyConfPath, "Configuration_Path", Path("conf").c_str()), 0);
    fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozr" / "valid.ozr", Path("set.ozr"));
    const fs::path saved = Path("new set.ozr");
    const std::string shot = Path("filetext.png").string();
    ASSERT_EQ(Run({"menu File/Save File As...", "wait-for popup \"Save As\"", "answer " + saved.string(),
                   "in Parameter File", "type 2 \\aPump 7 after repair\\nchecked", "screenshot " + shot,
                   "click 4", "in", "wait-for glFileName=\"" + saved.string() + "\"", "menu File/Quit"},
                  {Path("set.ozr").string()}),
              0);
    const std::string text = ReadBytes(saved);
    EXPECT_NE(text.find("[Text]\r\nPump 7 after repair\r\nchecked\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Commissioning set"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(shot));
}

// ---- in-process: the failure report and the main window's restored place ----------

using InProcess = TempHomeTest;

TEST_F(InProcess, StartupFailureIsToldOnStderrAndInAMessageBox)
{
    ui::UiDriver driver;
    driver.responder().QueueYes();
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReportStartupFailure("The main menu bar could not be loaded."), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("The main menu bar could not be loaded."), std::string::npos);
    const auto shown = driver.responder().Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Error! (WinMain Veltrano)");
    EXPECT_EQ(shown[0].message, "The main menu bar could not be loaded.");
}

TEST_F(InProcess, MainWindowRectangleRestoredOnlyWhenItFits)
{
    int sh = 0, sw = 0;
    GetDisplaySize(&sh, &sw);
    const struct {
        int top, left, width, height;
        std::vector<int> shown;   // top, left, width, height; empty: left as it was
    } cases[] = {
        {0, 0, sw - 1, sh - 1, {0, 0, sw - 1, sh - 1}},
        {10, 10, 500, sh - 10, {}},                          // top + height reaches the bottom
        {sh * 8 / 10, 0, 500, 100, {}},                      // too far down
        {10, 10, 100, 100, {sh / 4, sw / 4, sw / 2, sh / 2}},  // too small: half the screen
    };
    for (const auto &c : cases) {
        const int panel = NewPanel(0, "main", 7, 7, 77, 77);
        ASSERT_EQ(WriteMainWindowRect(c.top, c.left, c.width, c.height), 0);
        RestoreSecureMainPanel(panel, 0);
        int top = 0, left = 0, width = 0, height = 0;
        GetPanelAttribute(panel, ATTR_TOP, &top);
        GetPanelAttribute(panel, ATTR_LEFT, &left);
        GetPanelAttribute(panel, ATTR_WIDTH, &width);
        GetPanelAttribute(panel, ATTR_HEIGHT, &height);
        const std::vector<int> expected = c.shown.empty() ? std::vector<int>{7, 7, 77, 77} : c.shown;
        EXPECT_EQ((std::vector<int>{top, left, width, height}), expected) << c.top << "," << c.height;
    }
}

}  // namespace
