// Where the parameter files' Open dialog starts, as a user finds out: on a
// private X server (with openbox and without a window manager) the real
// program's File > Open is opened with the keyboard, a bare file name is
// typed into the dialog and Return pressed, so that the file of that name
// in the folder the dialog shows is opened. The dialog starts in the chosen
// parameter-file folder while its history is empty, whatever Qt remembers:
// neither a folder the user wandered to in a cancelled dialog before nor
// the last-visited folder in Qt's own settings file decides it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/settings.h"
#include "platform/registry/registry.h"
#include "support/file_support.h"
#include "support/program_run.h"
#include "support/x_desktop.h"

namespace fs = std::filesystem;

namespace {

class FileDialogStart : public ::testing::TestWithParam<bool> {
protected:
    static XDesktop &Desktop() { return SharedXDesktop(GetParam()); }

    void SetUp() override
    {
        if (!Desktop().Usable())
            GTEST_SKIP() << "no Xvfb, openbox, xdotool, x_grab or netpbm";
        root_ = fs::temp_directory_path() /
                ("veltrano_fdstart_" + std::to_string(::getpid()) + (GetParam() ? "_openbox" : "_nowm"));
        PrepareProgramRoot(root_, {"home/ports", "conf", "params", "decoy", "config"});
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozc" / "protocol_14bit.ozc", root_ / "conf" / "0012003405.ozc");
        // the same name in both folders: which one opens tells where the dialog was
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozr" / "valid.ozr", root_ / "params" / "probe.ozr");
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozr" / "other_device.ozr", root_ / "decoy" / "probe.ozr");
        ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kKeyConfPath, "Configuration_Path", (root_ / "conf").c_str()), 0);
        ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kKeyParaPath, "Parameterfile_Path", (root_ / "params").c_str()),
                  0);
        ASSERT_EQ(RegWriteULong(HKEY_CURRENT_USER, kKeyCheckInterval, "check com port interval", 0), 0);
        // Qt's settings file, as another program's run left it
        WriteBytes(root_ / "config" / "QtProject.conf",
                   "[FileDialog]\nhistory=file://" + (root_ / "decoy").string() +
                       "\nlastVisited=file://" + (root_ / "decoy").string() + "\nqtVersion=6.4.2\nviewMode=Detail\n");
    }

    void TearDown() override
    {
        KillProgram(&pid_);
        fs::remove_all(root_);
    }

    // File > Open typed once the main window has the keyboard; the dialog,
    // once it has the keyboard. Nobody activates a window by hand: the
    // program's windows take the keyboard themselves.
    unsigned long OpenDialog(unsigned long main)
    {
        unsigned long focus = 0;
        EXPECT_TRUE(Desktop().AwaitKeyboard(pid_, main, &focus))
            << "the main window does not have the keyboard; " << focus << " has it";
        Desktop().Run("xdotool key --delay 150 alt+f o");
        const unsigned long dialog = Desktop().AwaitWindow(pid_, "Sourcefile");
        if (dialog != 0) {
            Desktop().AwaitPainted(dialog);
            EXPECT_TRUE(Desktop().AwaitKeyboard(pid_, dialog, &focus))
                << "the Open dialog does not have the keyboard; " << focus << " has it, the main window is " << main;
        }
        return dialog;
    }

    void TypeIntoDialog(const std::string &text, const std::string &key)
    {
        Desktop().Run("xdotool type --delay 40 '" + text + "'");
        Desktop().Run("xdotool key --delay 150 " + key);
    }

    std::string Shown(const std::string &dump) const
    {
        return dump + "\n--- stderr ---\n" + ReadBytes(root_ / "stderr.txt") + "\n--- log ---\n" +
               ReadBytes(root_ / "bin" / "SerialThreadLog.log");
    }

    fs::path root_;
    pid_t pid_ = 0;
};

TEST_P(FileDialogStart, OpenStartsInTheParameterFileFolder)
{
    const fs::path dump = root_ / "dump.txt";
    Environment env = Desktop().ProgramEnvironment();
    env.emplace_back("XDG_CONFIG_HOME", (root_ / "config").string());
    pid_ = StartProgram(root_, WriteScript(root_, {"wait-for \"probe.ozr\"", "pause 300", "dump " + dump.string()}),
                        {}, env, root_ / "stderr.txt");
    const unsigned long main = Desktop().AwaitWindow(pid_, "Veltrano");
    ASSERT_NE(main, 0u) << ReadBytes(root_ / "stderr.txt");
    ASSERT_TRUE(Desktop().AwaitPainted(main).Painted());

    // the user wanders to the other folder and cancels: nothing chosen
    unsigned long dialog = OpenDialog(main);
    ASSERT_NE(dialog, 0u) << "no Open dialog\n" << Shown("");
    TypeIntoDialog((root_ / "decoy").string(), "Return");
    // the first Escape may only close the name field's completion list
    for (int i = 0; i < 3 && Desktop().FindWindow("Sourcefile") != 0; ++i) {
        Desktop().Run("xdotool key Escape");
        AwaitWhileRunning(pid_, 5, [&] { return Desktop().FindWindow("Sourcefile") == 0; });
    }
    ASSERT_EQ(Desktop().FindWindow("Sourcefile"), 0u) << "the dialog did not close on Escape";

    dialog = OpenDialog(main);
    ASSERT_NE(dialog, 0u) << "no Open dialog the second time\n" << Shown("");
    TypeIntoDialog("probe.ozr", "Return");
    const bool opened = AwaitWhileRunning(pid_, 60, [&] { return fs::exists(dump); });
    const std::string shown = ReadBytes(dump);
    ASSERT_TRUE(opened) << "no probe.ozr opened\n" << Shown(shown);
    EXPECT_NE(shown.find("Test Drive ZX"), std::string::npos) << "not the parameter folder's file\n" << Shown(shown);
    EXPECT_EQ(shown.find("Other Drive"), std::string::npos) << Shown(shown);
    EXPECT_EQ(shown.find("popup "), std::string::npos) << Shown(shown);
}

INSTANTIATE_TEST_SUITE_P(WindowManager, FileDialogStart, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Openbox" : "NoWindowManager");
                         });

} // namespace
