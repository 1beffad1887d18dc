/*
 * Tests the version text, the About panel and the Help command against the headless user-interface
 * model. Each test gets a fresh temporary tree for the home and machine settings, plus a bin
 * directory that can be put first on PATH, so an xdg-open script written there is found before any
 * system one and records the arguments it got. SetUp and TearDown save and restore the working
 * directory, PATH, the model and the registry cache, since the help tests change all of them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/fenmora.h"
#include "app/misc_cvi.h"
#include "app/settings.h"
#include "platform/registry/registry_testing.h"
#include "platform/ui/uimodel.h"
#include "platform/util/opendoc.h"

namespace fs = std::filesystem;

namespace {

class AboutAndHelp : public testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        // A random suffix keeps separate runs from sharing one directory.
        root_ = fs::temp_directory_path() / ("veltrano_about_" + std::to_string(rd()));
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "machine");
        fs::create_directories(root_ / "bin");
        setenv("VELTRANO_HOME", (root_ / "home").c_str(), 1);
        setenv("VELTRANO_MACHINE_DIR", (root_ / "machine").c_str(), 1);
        // The cache is dropped after the environment points at the new directories, so later reads
        // take the files under root_.
        RegForgetCache();
        ui::ResetModel();
        panel1 = NewPanel(0, "Veltrano", 0, 0, 400, 600);
        oldCwd_ = fs::current_path();
        // PATH is saved so that InstallFakeOpener can prepend to it and TearDown can put it back.
        // An unset PATH is saved as empty.
        oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    }
    void TearDown() override
    {
        fs::current_path(oldCwd_);
        setenv("PATH", oldPath_.c_str(), 1);
        ui::ResetModel();
        panel1 = 0;
        RegForgetCache();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // A stand-in opener that writes its argument count and arguments to a file.
    fs::path InstallFakeOpener()
    {
        const fs::path out = root_ / "opened.txt";
        const fs::path script = root_ / "bin" / "xdg-open";
        // The script writes its output to a .tmp file and then renames it, so WaitForFile only
        // ever sees a complete file. The first output line is the argument count, followed by one
        // argument per line.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << out.string()
                              << ".tmp'\nmv '" << out.string() << ".tmp' '" << out.string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        setenv("PATH", ((root_ / "bin").string() + ":" + oldPath_).c_str(), 1);
        return out;
    }

    static std::string WaitForFile(const fs::path &file)
    {
        // This polls up to 500 times at 10 ms, about five seconds. If the file never appears, the
        // empty stream yields an empty string and the caller's comparison fails.
        for (int i = 0; i < 500 && !fs::exists(file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(file);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path root_, oldCwd_;
    std::string oldPath_;
};

// The pack version as start-up takes it from the machine settings.
TEST_F(AboutAndHelp, VersionTextFromThePackSetting)
{
    const struct {
        const char *machineFile;
        const char *version;
    } cases[] = {
        {"", "4.02.xx"},
        {"[HKEY_LOCAL_MACHINE\\Software\\KestrovaleWerke\\Veltrano]\n\"OZCVersion\"=dword:00000011\n",
         "4.02.17"},
    };
    // The first case has no pack setting and yields the xx suffix. In the second, dword 0x11 is 17
    // in decimal, which ends the version text.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        std::ofstream(root_ / "machine" / "machine.reg") << "REGEDIT4\n\n" << c.machineFile;
        RegForgetCache();
        VeltranoSettings s;
        ReadSettingsAtStart(&s);
        // ProgramVersionText reads the global ozcPack, so the value read from the settings is
        // copied there first.
        std::snprintf(ozcPack, sizeof ozcPack, "%s", s.ozcPack.c_str());
        char text[32];
        ProgramVersionText(text, sizeof text);
        EXPECT_STREQ(c.version, text);
    }
}

TEST_F(AboutAndHelp, EachAboutIsItsOwnPanelUntilItsOk)
{
    // Setting the pack directly to "17" gives the 4.02.17 checked below.
    std::strcpy(ozcPack, "17");
    const auto before = ui::Panels();
    EXPECT_GE(ProgramInfo(0, MENU_HELP_ABOUT, nullptr, panel1), 0);
    EXPECT_GE(ProgramInfo(0, MENU_HELP_ABOUT, nullptr, panel1), 0);
    const auto panels = ui::Panels();
    ASSERT_EQ(before.size() + 2, panels.size());
    // The two newest panels are the two About windows, in the order they were opened.
    const int first = panels[panels.size() - 2], second = panels.back();
    for (int about : {first, second}) {
        int parent = 0, visible = 0;
        GetPanelAttribute(about, ATTR_PANEL_PARENT, &parent);
        GetPanelAttribute(about, ATTR_VISIBLE, &visible);
        EXPECT_EQ(panel1, parent);
        EXPECT_EQ(1, visible);
        EXPECT_EQ("4.02.17", ui::CtrlText(about, ABOUT_VERSION));
    }

    // The commit takes effect only once events are processed. Afterwards only the second About
    // remains, so each panel closes on its own.
    ui::PostCommit(first, ABOUT_OK);
    ProcessSystemEvents();
    const auto after = ui::Panels();
    EXPECT_EQ(before.size() + 1, after.size());
    EXPECT_EQ(second, after.back());
}

TEST_F(AboutAndHelp, HelpHandsTheFileToTheViewerAsOneArgument)
{
    auto responder = std::make_shared<ui::ScriptedResponder>();
    ui::SetPopupResponder(responder);
    const fs::path out = InstallFakeOpener();
    // start-up has made the program directory the working directory
    const fs::path programDir = root_ / "prog dir; touch injected";
    fs::create_directories(programDir);
    std::ofstream(programDir / "Veltrano_Help.pdf") << "%PDF-1.4\n";
    fs::current_path(programDir);

    EXPECT_EQ(0, GetHelp(0, MENU_HELP_HELP, nullptr, panel1));
    // Output "1\n<path>\n" means the opener got exactly one argument: the whole path, including
    // its spaces and semicolon.
    EXPECT_EQ("1\n" + (programDir / "Veltrano_Help.pdf").string() + "\n", WaitForFile(out));
    EXPECT_FALSE(fs::exists(programDir / "injected"));
    EXPECT_FALSE(fs::exists(root_ / "injected"));
    ProcessSystemEvents();
    // A help file that opened produces no pop-up.
    EXPECT_TRUE(responder->Shown().empty());
}

// A help file or an opener missing is told in a message, and returned.
TEST_F(AboutAndHelp, HelpThatCannotBeShownIsTold)
{
    auto responder = std::make_shared<ui::ScriptedResponder>();
    ui::SetPopupResponder(responder);
    // Two Yes answers are queued, one for each message pop-up expected below.
    responder->QueueYes();
    responder->QueueYes();
    const fs::path out = InstallFakeOpener();
    fs::current_path(root_);
    const std::string help = (root_ / "Veltrano_Help.pdf").string();
    // No help file exists yet in the working directory, so GetHelp reports OPEN_DOC_NOT_FOUND
    // without running the opener.
    EXPECT_EQ(OPEN_DOC_NOT_FOUND, GetHelp(0, MENU_HELP_HELP, nullptr, panel1));

    std::ofstream(root_ / "Veltrano_Help.pdf") << "%PDF-1.4\n";
    // PATH now names only the empty home directory, so no xdg-open can be found.
    setenv("PATH", (root_ / "home").c_str(), 1);   // no opener anywhere
    EXPECT_EQ(OPEN_DOC_NO_VIEWER, GetHelp(0, MENU_HELP_HELP, nullptr, panel1));
    EXPECT_TRUE(ui::Panels().size() == 1u);   // no window but the messages
    // The opener's output file is absent, so the script ran in neither case.
    EXPECT_FALSE(fs::exists(out));

    std::vector<std::string> shown;
    for (const ui::PopupRequest &r : responder->Shown()) {
        shown.push_back(r.title + ": " + r.message);
        EXPECT_TRUE(r.warning) << r.message << " is shown as a mere information";
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Help: help file " + help + " not found",
                                               "Help: no program to open " + help + " found"}));
}

// xdg-open that finds no viewer for the file ends with status 3, after the
// command has returned: the user hears of it all the same.
TEST_F(AboutAndHelp, AnOpenerThatFindsNoViewerIsTold)
{
    auto responder = std::make_shared<ui::ScriptedResponder>();
    ui::SetPopupResponder(responder);
    responder->QueueYes();
    const fs::path script = root_ / "bin" / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n";
    fs::permissions(script, fs::perms::owner_all);
    setenv("PATH", ((root_ / "bin").string() + ":" + oldPath_).c_str(), 1);
    fs::current_path(root_);
    std::ofstream(root_ / "Veltrano_Help.pdf") << "%PDF-1.4\n";

    // GetHelp returns 0 because the opener fails only later. The loop then pumps events for up to
    // about ten seconds until the warning pop-up arrives.
    EXPECT_EQ(0, GetHelp(0, MENU_HELP_HELP, nullptr, panel1));
    for (int i = 0; i < 1000 && responder->Shown().empty(); ++i) {
        ProcessSystemEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(1u, responder->Shown().size());
    EXPECT_EQ("no program to open " + (root_ / "Veltrano_Help.pdf").string() + " found",
              responder->Shown()[0].message);
    EXPECT_TRUE(responder->Shown()[0].warning);
}

}  // namespace
