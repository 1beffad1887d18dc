// The program's dialogs and boxes on a real desktop: the program on a
// private X server, with openbox and without a window manager, driven only
// through the X server (xdotool). A dialog that closes hands the keyboard
// back to the window it belongs to, a box raised at start-up lies above the
// main window, and a stored window place keeps the window's frame on the
// screen. What the user sees is judged by the server's pixels (x_grab).
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/settings.h"
#include "platform/registry/registry.h"
#include "support/file_support.h"
#include "support/program_run.h"
#include "support/x_desktop.h"
#include "support/x_program.h"

namespace fs = std::filesystem;

namespace {

constexpr int kScreenWidth = 1024, kScreenHeight = 768;

class XDialogs : public XProgramTest {
protected:
    XDialogs() : XProgramTest("xdialogs", {"conf"}) {}

    void SetUp() override
    {
        XProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // the pointer rests in a corner: without a window manager the
        // keyboard must not follow it
        Desktop().Run("xdotool mousemove 1020 760");
        // the parameter files' configuration
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozc" / "protocol_14bit.ozc", root_ / "conf" / "0012003405.ozc");
        ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kKeyConfPath, "Configuration_Path", (root_ / "conf").c_str()), 0);
    }

    // The program started with that parameter file of the fixtures on its
    // command line; the print dialog's files go below the root.
    void StartWithFile(const std::string &fixture)
    {
        const fs::path file = root_ / "set.ozr";
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozr" / fixture, file);
        ASSERT_NO_FATAL_FAILURE(Start({}, {{"HOME", root_.string()}}, {file.string()}));
    }

    void Keys(const std::string &keys) { Desktop().Run("xdotool key --delay 120 " + keys); }

    // Waits until no window of that title is shown.
    bool AwaitGone(const std::string &title)
    {
        return AwaitWhileRunning(pid_, 15, [&] { return Desktop().FindWindow(title) == 0; });
    }

    // The window of that title, opened with those keys; it has the keyboard.
    unsigned long Open(const std::string &keys, const std::string &title)
    {
        Keys(keys);
        const unsigned long window = Desktop().AwaitWindow(pid_, title);
        EXPECT_NE(window, 0u) << title << " not shown after " << keys;
        if (!window)
            return 0;
        unsigned long focus = 0;
        EXPECT_TRUE(AwaitFocus(window, &focus)) << title << " opened without the keyboard; it is with " << focus;
        return window;
    }

    // The window closed with those keys; the keyboard is back with owner.
    void ExpectClosedBy(const std::string &keys, const std::string &title, unsigned long owner,
                        const std::string &ownerName)
    {
        Keys(keys);
        EXPECT_TRUE(AwaitGone(title)) << keys << " did not close " << title;
        unsigned long focus = 0;
        EXPECT_TRUE(AwaitFocus(owner, &focus)) << "after " << title << " closed with " << keys
                                               << " the keyboard is with " << focus << ", not with " << ownerName
                                               << " " << owner << " (the root window is "
                                               << Desktop().Output("xwininfo -root | grep 'Window id'") << ")";
    }

    // The window's frame on the screen: its client area and the extents
    // the window manager gives it; false while it has none.
    bool Frame(unsigned long window, XRect *frame) const
    {
        const XRect c = Desktop().Geometry(window);
        int left = 0, right = 0, top = 0, bottom = 0;
        const std::string e = Desktop().Output("xprop -id " + std::to_string(window) + " _NET_FRAME_EXTENTS");
        if (std::sscanf(e.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &left, &right, &top, &bottom) != 4)
            return false;
        *frame = {c.x - left, c.y - top, c.width + left + right, c.height + top + bottom};
        return true;
    }
};

// The print dialog and the dialog Qt opens from it hand the keyboard back
// when they close, by Escape or by their Print button: the main window
// then opens its Help menu for Alt+H.
TEST_P(XDialogs, PrintDialogHandsTheKeyboardBack)
{
    ASSERT_NO_FATAL_FAILURE(StartWithFile("valid.ozr"));
    unsigned long focus = 0;
    ASSERT_TRUE(AwaitFocus(main_, &focus)) << "the main window starts without the keyboard; it is with " << focus;
    for (const std::string close : {"Escape", "alt+p"}) {
        SCOPED_TRACE("the print dialog closed with " + close);
        const unsigned long print = Open("alt+f p", "Print");
        ASSERT_NE(print, 0u);
        // its printer's properties, a dialog of Qt's own, give it back to the print dialog
        ASSERT_NE(Open("alt+r", "Printer Properties"), 0u);
        ExpectClosedBy("Escape", "Printer Properties", print, "the print dialog");
        ExpectClosedBy(close, "Print", main_, "the main window");
        ExpectMenuShown("xdotool key alt+h", "dialogs_help_after_print", {"Help", "About..."});
        Keys("Escape");
        EXPECT_TRUE(AwaitWhileRunning(pid_, 15, [&] { return Desktop().ShownPopups(pid_).empty(); }))
            << "Escape did not close the Help menu";
    }
}

// A box raised while the parameter file named on the command line loads
// (a file whose checksum is wrong) lies above the maximised main window,
// also after a click on the main window: its place on the screen shows the
// box, and the main window once a click on the box and Enter answered it.
TEST_P(XDialogs, StartUpBoxLiesAboveTheMainWindow)
{
    const std::string title = "Error! \\(file_funct 167\\)";
    ASSERT_NO_FATAL_FAILURE(StartWithFile("bad_checksum.ozr"));
    const unsigned long box = Desktop().AwaitWindow(pid_, title);
    ASSERT_NE(box, 0u) << "no box for the bad checksum" << Told();
    // the main window has taken the whole screen, its own place painted
    ASSERT_TRUE(AwaitWhileRunning(pid_, 15, [&] { return Desktop().Geometry(main_).width == kScreenWidth; }))
        << "the main window is not maximised: " << ToString(Desktop().Geometry(main_));
    ASSERT_TRUE(Desktop().AwaitPainted(main_).Painted());
    const XRect place = Desktop().Geometry(box);
    // a click on the main window, away from the box
    Desktop().Run("xdotool mousemove 200 " + std::to_string(kScreenHeight - 100) + " click 1");
    XImage24 shown;
    Desktop().AwaitPainted(box, &shown);
    const fs::path picture = XPictureDir() / ("dialogs_" + Manager() + "_startup_box.png");
    XDesktop::SavePng(shown, {0, 0, shown.width, shown.height}, picture);
    // a click on the box (beside its text) gives it the keyboard, Enter answers it
    Desktop().Run("xdotool mousemove " + std::to_string(place.x + 8) + " " + std::to_string(place.y + place.height - 8) +
                  " click 1");
    unsigned long focus = 0;
    EXPECT_TRUE(AwaitFocus(box, &focus)) << "a click on the box's place " << ToString(place)
                                         << " did not reach the box; the keyboard is with " << focus
                                         << ", the main window is " << main_ << "; picture " << picture;
    Keys("Return");
    ASSERT_TRUE(AwaitGone(title)) << "Enter did not answer the box; picture " << picture;
    // the box's place shows the main window now: the pixels before were the box's own
    XImage24 after;
    AwaitWhileRunning(pid_, 15, [&] {
        after = Desktop().Grab();
        return Changed(shown, after, place).width > 0;
    });
    const XRect changed = Changed(shown, after, place);
    EXPECT_TRUE(changed.width * 10 >= place.width * 9 && changed.height * 10 >= place.height * 9)
        << "the box's place " << ToString(place) << " changed only in " << ToString(changed)
        << " when the box closed: it showed the main window; picture " << picture;
}

// A stored place at top 2, left 2 is the client area's, as a start without
// a window manager shows and stores it; under openbox the frame, title bar
// included, stays on the screen, and what the program stores at its end is
// again its client area's place.
TEST_P(XDialogs, StoredPlaceKeepsTheFrameOnTheScreen)
{
    ASSERT_EQ(WriteMainWindowRect(2, 2, 800, 600), 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    XRect client = Desktop().Geometry(main_);
    if (!GetParam()) {
        EXPECT_EQ(ToString(client), ToString(XRect{2, 2, 800, 600}));
    } else {
        XRect frame;
        const bool onScreen = AwaitWhileRunning(pid_, 15, [&] {
            return Frame(main_, &frame) && frame.x >= 0 && frame.y >= 0 && frame.x + frame.width <= kScreenWidth &&
                   frame.y + frame.height <= kScreenHeight;
        });
        EXPECT_TRUE(onScreen) << "the frame lies at " << ToString(frame) << ", the client area at "
                              << ToString(Desktop().Geometry(main_));
        client = Desktop().Geometry(main_);
        EXPECT_EQ(client.width, 800);
        EXPECT_EQ(client.height, 600);
    }
    // the program stores the place it has when it ends
    const std::string moved = ToString(client);
    ASSERT_TRUE(AwaitWhileRunning(pid_, 15, [&] {
        return ToString(Desktop().Geometry(main_)) == moved;
    }));
    kill(pid_, SIGTERM);
    ASSERT_EQ(FinishProgram(&pid_), 0) << Told();
    int top = 0, left = 0, width = 0, height = 0;
    ASSERT_EQ(ReadMainWindowRect(&top, &left, &width, &height), 0);
    EXPECT_EQ(ToString(XRect{left, top, width, height}), ToString(client));
}

INSTANTIATE_TEST_SUITE_P(WindowManager, XDialogs, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Openbox" : "NoWindowManager");
                         });

}  // namespace
