// Where the parameter files' Open dialog starts, as a user finds out: on a
// private X server (with openbox and without a window manager) the real
// program's File > Open is opened with the keyboard, a bare file name is
// typed into the dialog and Return pressed, so that the file of that name
// in the folder the dialog shows is opened. The dialog starts in the chosen
// parameter-file folder while its history is empty, whatever Qt remembers:
// neither a folder the user wandered to in a cancelled dialog before nor
// the last-visited folder in Qt's own settings file decides it.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>

#include "app/settings.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"
#include "support/file_support.h"
#include "support/program_run.h"
#include "support/x_desktop.h"
#include "support/x_program.h"

namespace fs = std::filesystem;

namespace {

class FileDialogStart : public XProgramTest {
protected:
    FileDialogStart() : XProgramTest("fdstart", {"conf", "params", "decoy", "config"}) {}

    void SetUp() override
    {
        XProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozc" / "protocol_14bit.ozc", root_ / "conf" / "0012003405.ozc");
        // the same name in both folders: which one opens tells where the dialog was
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozr" / "valid.ozr", root_ / "params" / "probe.ozr");
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozr" / "other_device.ozr", root_ / "decoy" / "probe.ozr");
        ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kKeyConfPath, "Configuration_Path", (root_ / "conf").c_str()), 0);
        ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kKeyParaPath, "Parameterfile_Path", (root_ / "params").c_str()),
                  0);
        // Qt's settings file, as another program's run left it
        WriteBytes(root_ / "config" / "QtProject.conf",
                   "[FileDialog]\nhistory=file://" + (root_ / "decoy").string() +
                       "\nlastVisited=file://" + (root_ / "decoy").string() + "\nqtVersion=6.4.2\nviewMode=Detail\n");
    }

    // File > Open typed once the main window has the keyboard; the dialog,
    // once it has the keyboard. Nobody activates a window by hand: the
    // program's windows take the keyboard themselves.
    unsigned long OpenDialog()
    {
        unsigned long focus = 0;
        EXPECT_TRUE(AwaitFocus(main_, &focus))
            << "the main window does not have the keyboard; " << focus << " has it";
        Desktop().Run("xdotool key --delay 150 alt+f o");
        const unsigned long dialog = Desktop().AwaitWindow(pid_, "Sourcefile");
        if (dialog != 0) {
            Desktop().AwaitPainted(dialog);
            EXPECT_TRUE(AwaitFocus(dialog, &focus))
                << "the Open dialog does not have the keyboard; " << focus << " has it, the main window is " << main_;
        }
        return dialog;
    }

    void TypeIntoDialog(const std::string &text, const std::string &key)
    {
        Desktop().Run("xdotool type --delay 40 '" + text + "'");
        Desktop().Run("xdotool key --delay 150 " + key);
    }
};

TEST_P(FileDialogStart, OpenStartsInTheParameterFileFolder)
{
    const fs::path dump = root_ / "dump.txt";
    ASSERT_NO_FATAL_FAILURE(Start({"wait-for \"probe.ozr\"", "pause 300", "dump " + dump.string()},
                                  {{"XDG_CONFIG_HOME", (root_ / "config").string()}}));

    // the user wanders to the other folder and cancels: nothing chosen
    unsigned long dialog = OpenDialog();
    ASSERT_NE(dialog, 0u) << "no Open dialog";
    TypeIntoDialog((root_ / "decoy").string(), "Return");
    // the first Escape may only close the name field's completion list
    for (int i = 0; i < 3 && Desktop().FindWindow("Sourcefile") != 0; ++i) {
        Desktop().Run("xdotool key Escape");
        AwaitWhileRunning(pid_, 5, [&] { return Desktop().FindWindow("Sourcefile") == 0; });
    }
    ASSERT_EQ(Desktop().FindWindow("Sourcefile"), 0u) << "the dialog did not close on Escape";

    dialog = OpenDialog();
    ASSERT_NE(dialog, 0u) << "no Open dialog the second time";
    TypeIntoDialog("probe.ozr", "Return");
    const bool opened = AwaitWhileRunning(pid_, 60, [&] { return fs::exists(dump); });
    const std::string shown = ReadBytes(dump);
    ASSERT_TRUE(opened) << "no probe.ozr opened\n" << shown;
    EXPECT_NE(shown.find("Test Drive ZX"), std::string::npos) << "not the parameter folder's file\n" << shown;
    EXPECT_EQ(shown.find("Other Drive"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("popup "), std::string::npos) << shown;
}

// The folder history over three starts: it keeps its order, the last
// folder first, whatever a start did with it; a cancelled Open changes
// nothing. A start shows it by the folder its Open dialog starts in: a bare
// name typed there opens the file of that name in the last folder.
TEST_P(FileDialogStart, TheFolderHistoryKeepsItsOrderOverStarts)
{
    for (const char *dir : {"dirA", "dirB"})
        fs::create_directories(root_ / dir);
    fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozr" / "valid.ozr", root_ / "dirA" / "a.ozr");
    fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozr" / "valid.ozr", root_ / "dirB" / "b.ozr");
    const fs::path user = root_ / "home" / "user.reg";
    auto stored = [&](int n) {
        RegForgetCache();
        std::string dir;
        char text[512] = "";
        if (RegReadString(HKEY_CURRENT_USER, kKeyDirList, ("dir_" + std::to_string(n)).c_str(), text, sizeof text,
                          nullptr) == 0)
            dir = text;
        return dir;
    };
    // the file's row once the dump shows it; the program ended by its end request
    auto opened = [&](const std::string &name, const fs::path &dump) {
        const bool shown = AwaitWhileRunning(pid_, 60, [&] { return fs::exists(dump); });
        const std::string text = ReadBytes(dump);
        EXPECT_TRUE(shown) << "no " << name << " opened\n" << text;
        EXPECT_NE(text.find("\"File:\" | \"" + name + "\""), std::string::npos) << text;
    };
    auto end = [&] {
        kill(pid_, SIGTERM);
        EXPECT_EQ(FinishProgram(&pid_, 60), 0) << Told();
    };
    auto escape = [&] {
        for (int i = 0; i < 3 && Desktop().FindWindow("Sourcefile") != 0; ++i) {
            Desktop().Run("xdotool key Escape");
            AwaitWhileRunning(pid_, 5, [&] { return Desktop().FindWindow("Sourcefile") == 0; });
        }
        ASSERT_EQ(Desktop().FindWindow("Sourcefile"), 0u) << "the dialog did not close on Escape";
    };

    // first start: dirB, then dirA
    const fs::path b = root_ / "b.txt", a = root_ / "a.txt";
    ASSERT_NO_FATAL_FAILURE(Start({"wait-for \"b.ozr\"", "dump " + b.string(), "wait-for \"a.ozr\"", "pause 300",
                                   "dump " + a.string()}));
    ASSERT_NE(OpenDialog(), 0u) << "no Open dialog";
    TypeIntoDialog((root_ / "dirB" / "b.ozr").string(), "Return");
    opened("b.ozr", b);
    ASSERT_NE(OpenDialog(), 0u) << "no Open dialog";
    TypeIntoDialog((root_ / "dirA" / "a.ozr").string(), "Return");
    opened("a.ozr", a);
    end();
    EXPECT_EQ(stored(0), (root_ / "dirA").string()) << ReadBytes(user);
    EXPECT_EQ(stored(1), (root_ / "dirB").string()) << ReadBytes(user);

    // second start: an Open cancelled, then one that starts in dirA
    fs::remove(a);
    ASSERT_NO_FATAL_FAILURE(Start({"wait-for \"a.ozr\"", "pause 300", "dump " + a.string()}));
    ASSERT_NE(OpenDialog(), 0u) << "no Open dialog";
    ASSERT_NO_FATAL_FAILURE(escape());
    ASSERT_NE(OpenDialog(), 0u) << "no Open dialog the second time";
    TypeIntoDialog("a.ozr", "Return");
    opened("a.ozr", a);
    if (Desktop().FindWindow("Sourcefile") != 0)
        escape();
    end();
    EXPECT_EQ(stored(0), (root_ / "dirA").string()) << ReadBytes(user);
    EXPECT_EQ(stored(1), (root_ / "dirB").string()) << ReadBytes(user);

    // third start: a cancelled Open only
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NE(OpenDialog(), 0u) << "no Open dialog";
    ASSERT_NO_FATAL_FAILURE(escape());
    end();
    EXPECT_EQ(stored(0), (root_ / "dirA").string()) << ReadBytes(user);
    EXPECT_EQ(stored(1), (root_ / "dirB").string()) << ReadBytes(user);
}

INSTANTIATE_TEST_SUITE_P(WindowManager, FileDialogStart, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Openbox" : "NoWindowManager");
                         });

} // namespace
