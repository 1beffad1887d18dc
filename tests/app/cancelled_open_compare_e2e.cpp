// A comparison after an Open the user cancelled, as a user meets it: on a
// private X server (with openbox and without a window manager) the real
// program reads the simulator's example device (device number 1234,
// software id 56, hardware id 7) and saves its set with Save As; File >
// Open is opened with the keyboard and closed with Escape, which drops the
// link and leaves the device's values shown offline; Compare, opened with
// the keyboard, then sets those values against the file just saved. The
// file and the values shown belong to the same device: the comparison is
// made, not refused as another device's.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>

#include "support/file_support.h"
#include "support/program_run.h"
#include "support/x_desktop.h"
#include "support/x_program.h"

namespace fs = std::filesystem;

namespace {

class CancelledOpenCompare : public XProgramTest {
protected:
    CancelledOpenCompare() : XProgramTest("cancelcmp") {}

    // The menu opened by its key, then its item's key once the menu shows:
    // a key typed before goes to the window below.
    void ChooseFromMenu(const std::string &menu, const std::string &item)
    {
        unsigned long focus = 0;
        ASSERT_TRUE(AwaitFocus(main_, &focus)) << "the main window does not have the keyboard; " << focus
                                               << " has it";
        Desktop().Run("xdotool key " + menu);
        ASSERT_TRUE(AwaitWhileRunning(pid_, 15, [&] { return !Desktop().ShownPopups(pid_).empty(); }))
            << "no menu shown for " << menu << Told();
        Desktop().Run("xdotool key " + item);
    }

    // The dialog of that title shown, once it has the keyboard.
    void AwaitDialog(const std::string &title)
    {
        const unsigned long dialog = Desktop().AwaitWindow(pid_, title);
        ASSERT_NE(dialog, 0u) << "no dialog " << title << Told();
        Desktop().AwaitPainted(dialog);
        unsigned long focus = 0;
        ASSERT_TRUE(AwaitFocus(dialog, &focus)) << title << " does not have the keyboard; " << focus << " has it";
    }

    // A path typed into the file dialog of that title, and Return.
    void TypeIntoDialog(const std::string &title, const std::string &path)
    {
        ASSERT_NO_FATAL_FAILURE(AwaitDialog(title));
        Desktop().Run("xdotool type --delay 40 '" + path + "'");
        Desktop().Run("xdotool key --delay 150 Return");
        EXPECT_TRUE(AwaitWhileRunning(pid_, 15, [&] { return Desktop().FindWindow(title) == 0; }))
            << title << " did not close";
    }
};

TEST_P(CancelledOpenCompare, TheDeviceValuesShownOfflineCompareWithTheirOwnFile)
{
    ASSERT_NO_FATAL_FAILURE(StartExampleDevice());
    const fs::path saved = root_ / "x1.ozr";
    const fs::path ready = root_ / "ready.txt", before = root_ / "saved.txt", after = root_ / "compared.txt";
    // The script takes the file text box and the compare panel once the
    // test's keys have opened them.
    ASSERT_NO_FATAL_FAILURE(Start({"wait-for \"Example Drive\" | \"CONNECTED: COM 1\"",
                                   "wait-for \"Motor current\" | \"61.5\"", "dump " + ready.string(),
                                   "in Parameter File", "click 4", "in",
                                   "wait-for glFileName=\"" + saved.string() + "\"", "dump " + before.string(),
                                   "in Compare", "click 12", "wait-for value=\"x1.ozr\"", "button Compare",
                                   "wait-for \"013   Brake test\"", "dump " + after.string()}));
    ASSERT_TRUE(AwaitWhileRunning(pid_, 120, [&] { return fs::exists(ready); })) << "not connected" << Told();

    // Save As, typed into its dialog
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu("alt+f", "a"));
    ASSERT_NO_FATAL_FAILURE(TypeIntoDialog("Save As", saved.string()));
    ASSERT_TRUE(AwaitWhileRunning(pid_, 60, [&] { return fs::exists(before); })) << "not saved" << Told();
    ASSERT_NE(ReadBytes(saved).find("[Liste]\r\n1\t1234\r\n2\t56\r\n3\t7\r\n"), std::string::npos)
        << ReadBytes(saved);

    // File > Open, then Escape: the link is dropped and nothing is loaded
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu("alt+f", "o"));
    ASSERT_NO_FATAL_FAILURE(AwaitDialog("Sourcefile"));
    for (int i = 0; i < 3 && Desktop().FindWindow("Sourcefile") != 0; ++i) {
        Desktop().Run("xdotool key Escape");
        AwaitWhileRunning(pid_, 5, [&] { return Desktop().FindWindow("Sourcefile") == 0; });
    }
    ASSERT_EQ(Desktop().FindWindow("Sourcefile"), 0u) << "the dialog did not close on Escape";

    // Compare > Compare with File, the saved file chosen in its dialog
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu("alt+c", "f"));
    ASSERT_NO_FATAL_FAILURE(TypeIntoDialog("Compare File", saved.string()));
    const bool compared = AwaitWhileRunning(pid_, 120, [&] { return fs::exists(after); });
    const std::string shown = ReadBytes(after);
    ASSERT_TRUE(compared) << "no comparison shown" << Told();
    EXPECT_NE(shown.find("OFFLINE: ---"), std::string::npos) << "the link was not dropped\n" << shown;
    EXPECT_EQ(shown.find("different devices"), std::string::npos) << shown << Told();
    EXPECT_EQ(shown.find("popup "), std::string::npos) << shown;
    EXPECT_NE(shown.find("\"010   Speed setpoint\" | \"1500  1/min\" | \"1500  1/min\""), std::string::npos)
        << shown;

    kill(pid_, SIGTERM);
    EXPECT_EQ(FinishProgram(&pid_, 60), 0) << Told();
}

INSTANTIATE_TEST_SUITE_P(WindowManager, CancelledOpenCompare, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Openbox" : "NoWindowManager");
                         });

} // namespace
